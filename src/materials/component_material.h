// component_material.h: the material whose identity and scattering are a linked object's.
// Every scattering query becomes one call of the object with a six-word record on the stack.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "interaction/texture_evaluator.h"
#include "materials/bsdf.h"
#include "materials/material.h"
#include "module/linked_object.h"
#include "textures/component_textures.h"
#include "textures/texture.h"

namespace vsdk {

/// The scattering part of a material implemented by a LinkedMaterialObject. It forwards
/// evaluation, sampling and densities with a MaterialCallWord record whose last word is
/// this part as a BSDF, so that the object can reach the component evaluators. An empty
/// link reads as the default object, which scatters nothing. The part writes only its
/// callers' outputs and the sample's sampleIndex, never itself.
///
/// The object came from a module library, so it goes back through its own ReleaseObject:
/// the part that drops the last reference of an owning link disowns the handle first.
class PluginBSDF : public BSDF {
  public:
    using Link = LinkedMaterialObject;

    PluginBSDF() = default;
    explicit PluginBSDF(Handle<LinkedMaterialObject> link) : m_link(std::move(link)) {}
    PluginBSDF(const PluginBSDF&) = default;
    PluginBSDF& operator=(const PluginBSDF&) = delete;
    ~PluginBSDF() override;

    /// The object's component flags; the mask is not passed on.
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    /// The object gets the sample's sampleIndex as its component index; the index it
    /// leaves is advanced by one unless it is −1. An empty link ends the sequence at once
    /// (the default object never would).
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    /// onlySampled is not passed on.
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
    int32_t GetKind() const override;
    int32_t GetActiveComponents() const override;
    /// The evaluator cell the object names for the component; empty when it names none or
    /// an index past the cells.
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override;

    const Handle<LinkedMaterialObject>& GetLink() const { return m_link; }
    void SetLink(Handle<LinkedMaterialObject> link) { m_link = std::move(link); }
    /// The evaluators of the component textures, in component order.
    const Array<Handle<TextureEvaluator>>& GetComponentEvaluators() const {
        return m_componentEvaluators;
    }
    Array<Handle<TextureEvaluator>>& GetComponentEvaluators() { return m_componentEvaluators; }

  protected:
    Handle<LinkedMaterialObject> m_link;
    Array<Handle<TextureEvaluator>> m_componentEvaluators;
};

/// A material module around a LinkedMaterialObject: the object's name, version,
/// description, parameters and groups, one texture child per component it declares (folder
/// "./" + the component's name + "/", or "./Component #i/" for an unnamed one) and the
/// PluginBSDF part, whose evaluator cells follow those textures. Not registered: it is made
/// from an object and copied by Clone, which gives the copy its own object and textures.
/// Prepare and Simplify leave the components as they are.
class ComponentMaterial final : public LinkedComponentModule<Material, PluginBSDF> {
  public:
    explicit ComponentMaterial(Handle<LinkedMaterialObject> object);
    ~ComponentMaterial() override;

    Handle<Module> Clone() const override;

    // Material.
    const BSDF& GetBSDF() const override;
    BSDF& GetBSDF() override;

    /// "./" + the object's name of component index + "/", or "./Component #index/" when
    /// the object gives none.
    String GetComponentFolder(uint32_t index) const;

  private:
    ComponentMaterial(const ComponentMaterial& other) = default;
};

}  // namespace vsdk
