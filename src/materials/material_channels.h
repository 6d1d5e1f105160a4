// material_channels.h: the texture channels every material module shares, written once.
// A material lists its channels in a table of {folder prefix, evaluator cell}; this does the rest.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "materials/material.h"
#include "module/module_group.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "textures/texture.h"

namespace vsdk {

/// One texture channel: its folder ("./Reflectance/"), the handle that owns its texture and
/// the scattering cell bound to that texture's evaluator.
struct ChannelSlot {
    const char* prefix;
    Handle<Texture>& texture;
    Handle<TextureEvaluator>& evaluator;
};

/// The operations on a material's channels. Every change of a channel rebinds or empties its
/// evaluator cell in the same step, so the cell never outlives the texture it points into;
/// others bound to the cell (a light's "Radiance" bound through "@Base") are first handed
/// the texture they read, which they then keep alive.
namespace material_channels {

/// Before the channel's texture goes, or the material with it: see LetGoOfTexture.
void LetGo(const ChannelSlot& slot);
/// Puts a new null texture into an empty channel.
void Ensure(Handle<Texture>& texture);
/// Empties the channel and its cell.
void Clear(const ChannelSlot& slot);
/// The first channel whose prefix begins name (case-sensitive), or −1.
int32_t Find(std::span<const ChannelSlot> slots, const String& name);
/// The channel prefix followed by the label of its texture (the null texture's when empty).
String ChildName(const ChannelSlot& slot);
/// A texture (kind 17) replaces the channel; an empty handle clears it. False, nothing
/// changed, for a name outside the channels or a module of another kind.
bool SetChild(std::span<const ChannelSlot> slots, const String& name,
              const Handle<Module>& replacement);
/// Each channel's texture-slot commands behind its prefix.
Array<String> GetCommandNames(std::span<const ChannelSlot> slots, Module& material,
                              ModuleGroup* context);
/// Runs a channel's "Set " or "Reset" command.
bool ExecuteCommand(std::span<const ChannelSlot> slots, const String& command, Module& material,
                    ModuleGroup* context);
/// Fills empty channels with null textures, binds every cell and prepares the textures.
void Prepare(std::span<const ChannelSlot> slots);
/// Drops void textures (null or black) with their cells.
void Simplify(std::span<const ChannelSlot> slots);
/// After a field-by-field copy: gives the copy its own clone of every texture it shares
/// with the source and binds the cells to the clones. Channels empty in the source stay
/// empty and keep the shared cell.
void CloneTextures(std::span<const ChannelSlot> slots);

/// The "@Base" reading: names ending in "@Base" whose beginning is prefix (any name for a
/// null prefix) give a List value holding the address of the cell.
struct BaseCell {
    const char* prefix;
    Handle<TextureEvaluator>* cell;
};
/// True with the value of the first matching cell; false for any other name.
bool ReadBaseCell(std::span<const BaseCell> cells, const String& name, ParameterValue& value);

}  // namespace material_channels

/// How a row of material module T reaches an attenuation code: the Mask bits of the
/// integer member Field from bit Shift up. Set reads the code as ReadCodedChoice does (a
/// String names one of the row's options, an Integer gives its bits under Mask, other
/// values leave it); get reports the option's text, "Unknown" for a code without one.
template <class T, auto Field, int Shift, int32_t Mask>
struct BoundAttenuation {
    static int32_t Code(const Module& module) {
        return static_cast<int32_t>(static_cast<const T&>(module).*Field >> Shift) & Mask;
    }
    static void Put(Module& module, int32_t code) {
        auto& field = static_cast<T&>(module).*Field;
        using Type = std::remove_reference_t<decltype(field)>;
        field = static_cast<Type>((field & ~(Mask << Shift)) | (code << Shift));
    }
    static bool Get(const ParameterSpec& row, const Module& module, ParameterValue& value) {
        const char* option = ChoiceName(Code(module), row.options);
        value = ParameterValue(option != nullptr ? option : "Unknown");
        return true;
    }
    static bool Set(const ParameterSpec& row, Module& module, const ParameterValue& value) {
        int32_t code = Code(module);
        if (!ReadCodedChoice(value, row.options, Mask, code)) return false;
        Put(module, code);
        return true;
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) { Put(to, Code(from)); }
};

template <class T, auto Field, int Shift, int32_t Mask>
inline constexpr ParameterBinding BindAttenuation{&BoundAttenuation<T, Field, Shift, Mask>::Get,
                                                  &BoundAttenuation<T, Field, Shift, Mask>::Set,
                                                  &BoundAttenuation<T, Field, Shift, Mask>::Copy};

/// Where a material's channels show besides its children, as the Material channel queries
/// (GetTextureChannelCount, GetTextureChannel, GetEvaluatorCell) answer.
enum class ChannelAccess : uint8_t {
    /// Nowhere: the queries keep their defaults (no channels, no cells).
    kChildrenOnly,
    /// The queries give channel i's texture and evaluator cells; the count stays 0.
    kCells,
    /// The queries give the count and the cells.
    kCounted,
};

/// A material module whose scattering part is Scattering (its second base) and whose
/// texture channels are N handles, in channel order. Derived states its name (kName) and
/// its channels as a public static table of member pointers, defined in its source file:
///   static const Channel kChannels[N];
/// and, when its "@Base" cells are not its channels, static const BaseCellSpec
/// kBaseCells[...]. A material with parameters states them with GetParameterTable. It may
/// also shadow kChannelAccess and kChannelsLeadFirstGroup below.
template <class Derived, class Scattering, uint32_t N>
class ChannelMaterial
    : public NamedModule<Derived, ScatteringMaterial<TabledModule<Material>, Scattering>> {
    using Tabled = TabledModule<Material>;

  public:
    using EvaluatorCell = Handle<TextureEvaluator> Scattering::*;
    struct Channel {
        const char* prefix;
        EvaluatorCell evaluator;
    };
    /// For "@Base" names: a null prefix matches any name ending in "@Base".
    using BaseCellSpec = Channel;

    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kChildrenOnly;
    /// Whether the channels are the first items of the first parameter group, in channel
    /// order, flagged as channels (kChannelItemFlag) and named by their child names.
    static constexpr bool kChannelsLeadFirstGroup = false;
    static constexpr uint32_t kChannelItemFlag = 5;

    ChannelMaterial() = default;
    ChannelMaterial(const ChannelMaterial&) = default;
    ChannelMaterial& operator=(const ChannelMaterial&) = delete;
    /// Those bound to a channel's cell keep its texture.
    ~ChannelMaterial() override {
        for (const ChannelSlot& slot : Slots())
            material_channels::LetGo(slot);
    }

    // Module.
    void Simplify() override { material_channels::Simplify(Slots()); }
    Handle<Module> Clone() const override {
        auto* copy = new Derived(static_cast<const Derived&>(*this));
        material_channels::CloneTextures(copy->Slots());
        return Handle<Module>(copy);
    }
    uint32_t GetChildCount() const override { return N; }
    /// Channels change only through the operations that keep their cells in step.
    Handle<Module>* GetChildCell(uint32_t) override { return nullptr; }
    const Handle<Module>* GetChildCellConst(uint32_t index) const override {
        return index < N ? &m_channels[index] : nullptr;
    }
    String GetChildName(uint32_t index) const override {
        return index < N ? material_channels::ChildName(Slots()[index]) : String();
    }
    bool SetChildByName(const String& name, const Handle<Module>& replacement, uint32_t) override {
        return material_channels::SetChild(Slots(), name, replacement);
    }
    Array<String> GetCommandNames(ModuleGroup* context) override {
        return material_channels::GetCommandNames(Slots(), *this, context);
    }
    bool ExecuteCommand(const String& command, ModuleGroup* context) override {
        return material_channels::ExecuteCommand(Slots(), command, *this, context);
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        if (LeadsFirstGroup(group, item)) return kChannelItemFlag;
        return Tabled::GetParameterGroupItemFlag(group, item);
    }
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        if (LeadsFirstGroup(group, item)) return GetChildName(item);
        return Tabled::GetParameterGroupItem(group, item);
    }

    // Material.
    using Material::GetEvaluatorCell;
    using Material::GetTextureChannel;
    void Prepare() override { material_channels::Prepare(Slots()); }
    uint32_t GetTextureChannelCount() const override {
        if (Derived::kChannelAccess == ChannelAccess::kCounted) return N;
        return Material::GetTextureChannelCount();
    }
    Handle<Texture>* GetTextureChannel(uint32_t index) override {
        if (Derived::kChannelAccess == ChannelAccess::kChildrenOnly) {
            return Material::GetTextureChannel(index);
        }
        return index < N ? &m_channels[index] : nullptr;
    }
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override {
        if (Derived::kChannelAccess == ChannelAccess::kChildrenOnly) {
            return Material::GetEvaluatorCell(index);
        }
        return index < N ? &Slots()[index].evaluator : nullptr;
    }

  protected:
    /// Rows the anisotropic glossy materials (Ward, Ashikhmin) share, at slot: "Specular
    /// Sampling", sampling the lobe without the forcing bit, and "Rotation", the degrees the
    /// frame turns about the normal.
    static constexpr ParameterSpec SpecularSamplingRow(ParameterGroupSlot slot) {
        return {"Specular Sampling",
                ParameterType::kBoolean,
                "",
                {},
                slot,
                true,
                BindMember<ParameterRule::kSwitch, &Derived::m_specularSampling, Derived>};
    }
    static constexpr ParameterSpec RotationRow(ParameterGroupSlot slot) {
        return {"Rotation",
                ParameterType::kReal,
                "The rotation (in degrees) in the uv local frame. This can be used to control "
                "anisotropy direction.",
                {},
                slot,
                true,
                BindMember<ParameterRule::kReal, &Derived::m_rotation, Derived>};
    }

    /// "@Base" names; bound rows of the module's table are answered before this.
    bool GetUnboundParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        return ReadBaseCell(name, value);
    }
    /// The channels as slots on this object.
    std::array<ChannelSlot, N> Slots() const {
        auto* self = const_cast<ChannelMaterial*>(this);
        const std::span<const Channel> channels = Derived::kChannels;
        return MakeSlots(self, channels, std::make_index_sequence<N>());
    }
    bool ReadBaseCell(const String& name, ParameterValue& value) const {
        auto* self = const_cast<ChannelMaterial*>(this);
        const std::span<const BaseCellSpec> specs = BaseCellSpecs();
        material_channels::BaseCell cells[kMaxBaseCells];
        size_t count = 0;
        for (const BaseCellSpec& entry : specs) {
            if (count == kMaxBaseCells) break;
            cells[count++] = {entry.prefix, &(static_cast<Scattering*>(self)->*entry.evaluator)};
        }
        return material_channels::ReadBaseCell({cells, count}, name, value);
    }

    Handle<Texture> m_channels[N];

    /// No parameters unless the material states its own table.
    const ParameterTable& GetParameterTable() const override {
        static constexpr ParameterTable kNoParameters({});
        return kNoParameters;
    }

  private:
    static constexpr size_t kMaxBaseCells = 16;

    static std::span<const BaseCellSpec> BaseCellSpecs() {
        if constexpr (requires { Derived::kBaseCells; }) {
            return Derived::kBaseCells;
        } else {
            return Derived::kChannels;
        }
    }

    static bool LeadsFirstGroup(uint32_t group, uint32_t item) {
        return Derived::kChannelsLeadFirstGroup && group == 0 && item < N;
    }

    template <size_t... I>
    static std::array<ChannelSlot, N> MakeSlots(ChannelMaterial* self,
                                                std::span<const Channel> channels,
                                                std::index_sequence<I...>) {
        Scattering* scattering = self;
        return {ChannelSlot{channels[I].prefix, self->m_channels[I],
                            scattering->*(channels[I].evaluator)}...};
    }
};

}  // namespace vsdk
