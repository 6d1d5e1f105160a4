// direct_light_estimator.h: the kind base of the estimators of direct light.
// The view point is where the vertex is seen from; the outgoing direction is derived from it.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "interaction/medium_light.h"
#include "module/kind_module.h"
#include "scene/render_module.h"

namespace vsdk {

struct PathVertex;
class RandomGenerator;
struct RenderWorld;

/// The light sources that an estimator's Estimate brings the light of (GetSampledSources):
/// the environment's lights and the emitting models (area lights).
inline constexpr uint32_t kSamplesLights = 1;
inline constexpr uint32_t kSamplesEmittingModels = 2;

/// A direct-light estimator. The null estimator estimates nothing and starts enabled.
/// Estimates run on many render threads at once: each call brings its own generator (null:
/// the estimator's own one for that thread) and its thread index.
class DirectLightEstimator : public KindModule<ModuleType::kDirectLightEstimator,
                                               "Null Direct Light Estimator", RenderModule>,
                             public MediumLightEstimator {
  public:
    DirectLightEstimator();
    ~DirectLightEstimator() override;

    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    virtual bool IsInitialized() const;
    /// Sets the estimator up for a render in world (its scene, settings, environment and log);
    /// an empty cell the set-up needs is reported through the world. Nothing to set up here.
    virtual bool InitializeInWorld(const RenderWorld& world);
    /// The light arriving at the vertex straight from the light sources and leaving toward
    /// viewPoint; out is written only when the answer is true.
    virtual bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                          RandomGenerator* generator, uint32_t thread) const;
    /// None here.
    bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator* generator,
                          uint32_t thread) const override;
    virtual void SetThreadCount(uint32_t count);
    /// kSamplesLights and kSamplesEmittingModels for the sources whose light Estimate brings;
    /// a caller's irradiance estimate leaves out the light straight from those. None here.
    virtual uint32_t GetSampledSources() const;
    /// Estimate for each vertex that was hit (element ≠ −1); a false answer makes the output
    /// black. Answers the number of true answers.
    virtual uint32_t EstimateBatch(uint32_t count, const Point3D& viewPoint, PathVertex* vertices,
                                   RGB* const* outputs, RandomGenerator* generator,
                                   uint32_t thread) const;

  private:
    int32_t m_enabled = 1;
};

}  // namespace vsdk
