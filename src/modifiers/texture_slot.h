// texture_slot.h: the one texture child of the mapping modifiers, its commands and images.
// Bump, normal and alpha mapping hold one through TextureSlotModule, which forwards to it.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "textures/texture.h"

namespace vsdk {

class ModuleGroup;

/// The slot's parameters, answered but not listed; each mapping modifier's table ends with
/// them.
inline constexpr ParameterSpec kSlotBitmapSpec{"Bitmap", ParameterType::kList, nullptr, {}, {},
                                               false};
inline constexpr ParameterSpec kSlotFilenameSpec{
    "Filename", ParameterType::kString, nullptr, {}, {}, false};
inline constexpr ParameterSpec kSlotSmoothSpec{"Smooth", ParameterType::kBoolean, nullptr, {}, {},
                                               false};

/// The table rows of a mapping modifier with one parameter of its own: that one, then the
/// slot's.
constexpr std::array<ParameterSpec, 4> SlotRows(const ParameterSpec& own) {
    return {own, kSlotBitmapSpec, kSlotFilenameSpec, kSlotSmoothSpec};
}

/// The child "./Texture/" + the texture's label. Evaluation only reads the slot; every
/// change happens while no render runs. An empty slot reads as the null texture.
class TextureSlot {
  public:
    /// The group item flag of the slot, item 0 of the modifier's group.
    static constexpr uint32_t kItemFlag = 5;

    const Handle<Texture>& Get() const { return m_texture; }
    /// The texture's evaluator, or null for an empty slot or a texture without one.
    const TextureEvaluator* GetEvaluator() const;
    /// Empty, without an evaluator, or with a uniform one: a mapping has no effect then.
    bool IsVoid() const;
    /// Replaces the texture by its own clone, so that the copy of a modifier owns its texture.
    void CloneTexture();

    // Child operations.
    const Handle<Module>* GetCell(uint32_t index) const;
    Handle<Texture>* GetChannel(uint32_t index);
    String GetChildName(uint32_t index) const;
    bool SetChildByName(const String& name, const Handle<Module>& child);

    // Commands; owner is the modifier, seen first by lookups through the context meanwhile.
    Array<String> GetCommandNames(Module& owner, ModuleGroup* context) const;
    bool ExecuteCommand(Module& owner, const String& command, ModuleGroup* context);

    // The images behind the slot.
    /// "Bitmap": the image map behind the texture; a void slot first gets a new Bitmap
    /// Texture. False when there is none.
    bool GetBitmap(ParameterValue& value);
    /// "Bitmap", "Filename" and "Smooth"; false (slot kept) for other names or values.
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup* context);

  private:
    /// Puts a new Bitmap Texture with its default settings into the slot.
    void PutNewBitmapTexture();

    Handle<Texture> m_texture;
};

/// The module side of a mapping modifier Derived of kind Kind: its one child is the slot, whose
/// child operations, commands, texture channel, group item (item 0 of group 0) and unlisted
/// parameters this answers; a copy owns a clone of the slot's texture. Group 0 is named by
/// the label, and by the table's group name while there is none. The modifier keeps its own
/// parameters and its evaluation.
template <class Derived, class Kind>
class TextureSlotModule : public NamedModule<Derived, TabledModule<Kind>> {
    using Base = NamedModule<Derived, TabledModule<Kind>>;

  public:
    Handle<Module> Clone() const override {
        auto* copy = new Derived(static_cast<const Derived&>(*this));
        copy->m_slot.CloneTexture();
        return Handle<Module>(copy);
    }

    uint32_t GetChildCount() const override { return 1; }
    /// The slot changes through the commands and SetChildByName only.
    Handle<Module>* GetChildCell(uint32_t) override { return nullptr; }
    const Handle<Module>* GetChildCellConst(uint32_t index) const override {
        return m_slot.GetCell(index);
    }
    String GetChildName(uint32_t index) const override { return m_slot.GetChildName(index); }
    bool SetChildByName(const String& name, const Handle<Module>& child, uint32_t) override {
        return m_slot.SetChildByName(name, child);
    }
    Array<String> GetCommandNames(ModuleGroup* context) override {
        return m_slot.GetCommandNames(*this, context);
    }
    bool ExecuteCommand(const String& command, ModuleGroup* context) override {
        return m_slot.ExecuteCommand(*this, command, context);
    }
    String GetParameterGroupName(uint32_t group) const override {
        if (group != 0 || this->GetLabelRefConst().IsEmpty())
            return Base::GetParameterGroupName(group);
        return this->GetLabelRefConst();
    }
    /// Group 0 holds at least the slot.
    uint32_t GetParameterGroupSize(uint32_t group) const override {
        const uint32_t size = Base::GetParameterGroupSize(group);
        return group == 0 && size == 0 ? 1 : size;
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        if (group == 0 && item == 0) return TextureSlot::kItemFlag;
        return Base::GetParameterGroupItemFlag(group, item);
    }
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        if (group == 0 && item == 0) return m_slot.GetChildName(0);
        return Base::GetParameterGroupItem(group, item);
    }

    uint32_t GetTextureChannelCount() const override { return 1; }
    Handle<Texture>* GetTextureChannel(uint32_t index) override { return m_slot.GetChannel(index); }
    using Kind::GetTextureChannel;

  protected:
    /// "Bitmap" reads the image behind the slot; "Filename" and "Smooth" are write-only.
    bool GetUnboundParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        return name.Equals(kSlotBitmapSpec.name) && m_slot.GetBitmap(value);
    }
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override {
        return m_slot.SetParameter(name, value, context);
    }

    TextureSlot m_slot;
};

}  // namespace vsdk
