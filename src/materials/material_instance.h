// material_instance.h: "Material Instance", a material standing for a material of the scene.
// Setting its label binds the active scene's material of that label; it stores no label itself.
#pragma once

#include <cstdint>

#include "materials/material.h"

namespace vsdk {

/// A material that answers every material question by asking its instanced material, one
/// of the active scene's "./Instances/Material/" list chosen by label, so several models
/// share one material object. Unbound, it answers like the null material; operations that
/// hand out something writable first give it a private null material, so the shared null
/// material is never changed through it. Copies share the instanced material's handle:
/// replacing the object in that handle changes every copy.
///
/// Binding uses the kernel the instance was made for (its active scene and its log); copies
/// bind from the same kernel. Without a kernel nothing binds and the warning goes to the
/// process log.
class MaterialInstance final : public Material {
  public:
    explicit MaterialInstance(Kernel* kernel = nullptr) : m_kernel(kernel) {}
    MaterialInstance(const MaterialInstance&) = default;
    MaterialInstance& operator=(const MaterialInstance&) = delete;
    ~MaterialInstance() override;

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    /// Another instance of the same material (one more reference, not a copy of it).
    Handle<Module> Clone() const override;
    /// The instanced material's label, or "Material Instance" when that label is empty.
    String GetLabel() const override;
    /// Binds the first material of the active scene's list that matches label; none gives
    /// an unbound instance and a warning. The instance's own label is not changed.
    void SetLabel(const String& label) override;
    /// The instanced material's answer when its label is not empty; else only the exact
    /// text "Material Instance" matches.
    bool MatchesLabel(const String& text) const override;
    String& GetLabelRef() override;
    const String& GetLabelRefConst() const override;

    // Material.
    const BSDF& GetBSDF() const override;
    BSDF& GetBSDF() override;
    uint32_t GetSubMaterialCount() const override;
    Handle<Material> GetSubMaterial(uint32_t index) const override;
    uint32_t GetTextureChannelCount() const override;
    Handle<Texture>* GetTextureChannel(uint32_t index) override;
    const Handle<Texture>* GetTextureChannel(uint32_t index) const override;
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override;
    const Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) const override;
    /// Prepares the instanced material; nothing when unbound.
    void Prepare() override;

    /// The handle the instance shares with its copies and the scene entry it was bound from.
    Handle<Material>& GetInstancedMaterialCell() { return m_material; }
    const Handle<Material>& GetInstancedMaterial() const { return m_material; }

  private:
    /// Gives an unbound instance a private null material.
    Material& Ensure();

    Handle<Material> m_material;
    Kernel* m_kernel;
};

/// The instanced material's handle when material is a Material Instance, else an empty one.
Handle<Material> GetInstancedMaterial(const Material& material);

/// Whether target is from itself, one of its sub-materials at any depth or a material an
/// instance among them stands for. Making such a from part of target would make target's
/// preparation, scattering and copies recurse without end.
bool MaterialLeadsTo(const Material& from, const Material& target);

}  // namespace vsdk
