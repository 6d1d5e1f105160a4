// interior.h: the kind base of the interiors (media inside models) and the null interior.
// Render threads call the interior operations concurrently; a medium is not written then.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "geometry/ray.h"
#include "materials/bsdf.h"
#include "module/kind_module.h"

namespace vsdk {

class RandomGenerator;

/// An interior: the participating medium inside a model. The null interior neither absorbs
/// nor scatters.
class Interior : public KindModule<ModuleType::kInterior, "Null Interior"> {
  public:
    Interior();
    ~Interior() override;

    /// Empty for a void interior, otherwise Clone(), not simplified.
    Handle<Module> CloneSimplified() const override;

    /// The share of light that passes from from to to; false (out untouched) when the
    /// medium does not attenuate.
    virtual bool GetTransmittance(const Point3D& from, const Point3D& to, RGB& out) const;
    /// The light scattered into the segment from the lights; draws from generator (null: the
    /// process-wide generator) and passes thread on to the direct-light estimator.
    virtual bool IntegrateVolume(const Point3D& from, const Point3D& to, RGB& out,
                                 RandomGenerator* generator, uint32_t thread) const;
    virtual uint32_t EvaluateScattering(const Point3D& wo, const Point3D& point, const Point3D& wi,
                                        RGB& out, uint32_t mask) const;
    /// Draws a scattering point along ray; the null interior sets the density to 0.
    virtual bool SampleDistance(const Ray& ray, ScatteringSample& sample, RGB& weight,
                                Point3D& point) const;
    /// Draws a scattered direction; the null interior sets the density to 0.
    virtual bool SampleDirection(const Point3D& wo, ScatteringSample& sample, RGB& weight,
                                 Point3D& direction) const;
    virtual float GetPhasePDF(const Point3D& wo, const Point3D& wi) const;
    virtual float GetScatteringProbability(const Point3D& wo, const Point3D& point,
                                           const ScatteringSample& sample) const;
};

}  // namespace vsdk
