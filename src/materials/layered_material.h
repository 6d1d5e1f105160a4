// layered_material.h: the "Layered Material": a weighted mix of other materials, its layers.
// Layer i is scaled by weight texture i; the scattering is LayeredBSDF.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "materials/layered_scattering.h"
#include "materials/material.h"
#include "module/group_layout.h"
#include "module/named_module.h"
#include "textures/texture.h"

namespace vsdk {

/// Layers are complete materials, weights textures; weight i scales layer i, layers past
/// the weights count fully. Children: the layers, then the weights, each named by its
/// label, which also addresses it in commands ("./" + label + "/" + command). The
/// scattering part's lists always have one entry per layer and per weight, bound to the
/// layer's scattering part and the weight's evaluator.
///
/// Commands: "Add " + a material module name (the layer is labelled "#" + one more than
/// the largest "#" number among the layers, and gets a white weight when weights exist),
/// "Remove All", "Fill Weights" (one white Constant Texture per layer, "Weight #i"),
/// "Remove Weights", "./" + layer label + "/Remove", and per weight "./" + label + "/" +
/// "Set " + a texture module name or "Reset"; other commands below a label go to that
/// layer or weight. "Fill Weights" and "Remove Weights" are also parameters that run the
/// command when set. Creating by name needs a Linker reachable through the context.
class LayeredMaterial final
    : public NamedModule<LayeredMaterial,
                         ScatteringMaterial<LaidOutGroups<Material>, LayeredBSDF>> {
  public:
    static constexpr const char* kName = "Layered Material";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    LayeredMaterial() = default;
    LayeredMaterial& operator=(const LayeredMaterial&) = delete;
    ~LayeredMaterial() override;

    // Module.
    /// Drops the layers whose weight is void (and void layers), with their weights.
    void Simplify() override;
    /// Every layer and weight cloned, so the copy shares none of them.
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    /// Layers and weights change only through operations that keep the cells in step.
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    /// A material replaces the first layer of that label or is appended; a texture the same
    /// among the weights. Refused: other kinds, and a material that holds this one (its
    /// preparation and scattering would recurse without end).
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    /// The own list followed by the weights' path commands: the own list names the layers'.
    Array<String> GetCommandNamesAtPath(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Material.
    uint32_t GetSubMaterialCount() const override;
    Handle<Material> GetSubMaterial(uint32_t index) const override;
    uint32_t GetTextureChannelCount() const override;
    Handle<Texture>* GetTextureChannel(uint32_t index) override;
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override;
    void Prepare() override;

  protected:
    /// "Weighting" (the weights) while weights exist, then "Commands" ("Fill Weights", and
    /// "Remove Weights" while weights exist) while layers or weights exist.
    std::vector<GroupLayout> LayOutGroups() const override;

  private:
    /// The copy of Clone: shares everything, then clones each layer and weight.
    LayeredMaterial(const LayeredMaterial& source);

    uint32_t LayerCount() const { return static_cast<uint32_t>(m_materials.Size()); }
    uint32_t WeightCount() const { return static_cast<uint32_t>(m_weightTextures.Size()); }
    Material& EnsureLayer(uint32_t index);
    Texture& EnsureWeight(uint32_t index);
    void BindLayer(uint32_t index);
    /// The scattering entry that follows the instance in layer index's cell (made once).
    BSDF& InstanceLayer(uint32_t index);
    /// Frees the instance entries no layer points to any more.
    void DropUnusedInstanceLayers();
    void BindWeight(uint32_t index);
    /// Brings the scattering part's lists to one entry per layer and per weight.
    void RepairCounts();
    /// RepairCounts, then every layer and weight made and bound.
    void BindAll();
    /// The first layer (or weight) whose label is label; −1 for none.
    int32_t FindLayer(const String& label);
    int32_t FindWeight(const String& label);
    void RemoveLayer(uint32_t index);
    void RemoveWeights();
    /// Appends a white Constant Texture labelled label as a new bound weight.
    void AppendWhiteWeight(const String& label);
    bool AddLayer(const String& moduleName, ModuleGroup* context);
    bool ExecuteMemberCommand(const String& command, ModuleGroup* context);

    Array<Handle<Material>> m_materials;
    Array<Handle<Texture>> m_weightTextures;
    /// One entry per layer that is a Material Instance: it asks the instance for its
    /// current scattering part at each call, as the instance may be rebound at any time.
    std::vector<std::unique_ptr<BSDF>> m_instanceLayers;
};

}  // namespace vsdk
