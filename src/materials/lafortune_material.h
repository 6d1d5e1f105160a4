// lafortune_material.h: the "Lafortune Material": a diffuse channel plus any number of glossy
// lobes, each with its own coefficients, exponent and texture channel.
#pragma once

#include <cstdint>
#include <vector>

#include "materials/lafortune_scattering.h"
#include "materials/material.h"
#include "materials/material_channels.h"
#include "module/group_layout.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Children: "./Diffuse/", then "./Specular #k/" for lobe k from 0. Parameters:
///   "Index of Refraction"   Real     1.0       used by the "Fresnel" attenuation only
///   "Specular Sampling"     Boolean  false     sample the lobes without the forcing bit
///   "Specular Attenuation"  String   "Cosine"  "Cosine", "Fresnel" or "None"
///   "./Specular #k/Shininess", ".../Cx", ".../Cy", ".../Cz"  Real  lobe k's exponent and
///                           coefficients; writing them for a lobe beyond the last appends
///                           lobes up to k (lobe numbers stop below kMaxLobes)
/// Commands: the channels' "Set "/"Reset", "Specular Lobe Addition", "Specular Lobe Removal".
/// The lobe list and the lobe-channel list always have the same length.
class LafortuneMaterial final
    : public NamedModule<LafortuneMaterial,
                         ScatteringMaterial<LaidOutGroups<TabledModule<Material>>, LafortuneBSDF>> {
  public:
    static constexpr const char* kName = "Lafortune Material";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    /// Lobe numbers read from names must be below this.
    static constexpr uint32_t kMaxLobes = 1024;

    LafortuneMaterial() = default;
    LafortuneMaterial(const LafortuneMaterial& other);
    /// Those bound to a channel's cell keep its texture.
    ~LafortuneMaterial() override;
    LafortuneMaterial& operator=(const LafortuneMaterial&) = delete;

    // Module.
    void Simplify() override;
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    String GetChildName(uint32_t index) const override;
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Material.
    using Material::GetEvaluatorCell;
    using Material::GetTextureChannel;
    uint32_t GetTextureChannelCount() const override;
    Handle<Texture>* GetTextureChannel(uint32_t index) override;
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override;
    void Prepare() override;

    uint32_t GetLobeCount() const;

  protected:
    const ParameterTable& GetParameterTable() const override;
    /// "Diffuse", one "Specular #k" per lobe (its channel, then Cx, Cy, Cz, Shininess), then
    /// the table's "Sampling and Attenuation".
    std::vector<GroupLayout> LayOutGroups() const override;

  private:
    /// The channels as slots, with the prefixes they point into.
    struct SlotList {
        std::vector<String> prefixes;
        std::vector<ChannelSlot> slots;
    };
    SlotList MakeSlots();
    /// Appends default lobes with empty channels until there are count.
    void GrowTo(uint32_t count);
    /// Makes the lobe list as long as the lobe-channel list.
    void RepairLobeCount();
    /// The slot of channel index (0 diffuse, k + 1 lobe k); index must exist.
    ChannelSlot SlotAt(uint32_t index, const char* prefix);

    Handle<Texture> m_diffuseTexture;
    Array<Handle<Texture>> m_lobeTextures;
};

}  // namespace vsdk
