// component_material.h: the BSDF bridge through which a linked material object scatters.
// Every query becomes one call of the object with a six-word record built on the stack.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "kernel/linked_object.h"
#include "materials/bsdf.h"
#include "textures/texture_evaluator.h"

namespace vsdk {

/// The scattering part of a material implemented by a LinkedMaterialObject. It forwards
/// evaluation, sampling and densities with a MaterialCallWord record whose last word is
/// this part as a BSDF, so that the object can reach the component evaluators. An empty
/// link reads as the default object, which scatters nothing. The part writes only its
/// callers' outputs and the sample's sampleIndex, never itself.
class PluginBSDF : public BSDF {
  public:
    PluginBSDF() = default;
    explicit PluginBSDF(Handle<LinkedMaterialObject> link) : m_link(std::move(link)) {}

    /// The object's component flags; the mask is not passed on.
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    /// The object gets the sample's sampleIndex as its component index; the index it
    /// leaves is advanced by one unless it is −1.
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    /// onlySampled is not passed on.
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
    int32_t GetKind() const override;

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

}  // namespace vsdk
