// irradiance_estimator.h: the kind base of the estimators of indirect light.
// The view point is where the vertex is seen from; the outgoing direction is derived from it.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "module/kind_module.h"
#include "scene/render_module.h"

namespace vsdk {

struct PathVertex;
class RandomGenerator;
struct RenderWorld;

/// Estimate flags: bit 0 (1) and bit 1 (2) select an estimator's own terms; this bit says
/// that the caller adds the light that arrives straight from the light sources itself (its
/// direct-light estimator), so the estimate leaves that light out and answers only the
/// light that was scattered on the way (and the sky's, which no direct-light estimator
/// samples).
inline constexpr uint32_t kEstimateWithoutDirect = 4;
/// As kEstimateWithoutDirect for the environment's lights only: the light straight from
/// emitting models stays in the estimate (the caller's estimator does not sample them).
inline constexpr uint32_t kEstimateWithoutLightDirect = 8;

class DirectLightEstimator;
/// The estimate flag for a caller that adds estimator's direct light itself (null: none):
/// kEstimateWithoutDirect when it samples the lights and the emitting models,
/// kEstimateWithoutLightDirect when only the lights, else 0 (an estimator that samples no
/// light source, such as an ambient evaluation, leaves the estimate whole).
uint32_t WithoutDirectFlags(const DirectLightEstimator* estimator);

/// An irradiance estimator. The null estimator estimates nothing and starts enabled.
/// Estimates run on many render threads at once: each call brings its own generator (null:
/// the estimator's own) and its thread index.
class IrradianceEstimator : public KindModule<ModuleType::kIrradianceEstimator,
                                              "Null Irradiance Estimator", RenderModule> {
  public:
    IrradianceEstimator();
    ~IrradianceEstimator() override;

    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    virtual bool IsInitialized() const;
    /// Sets the estimator up for a render in world (its scene, settings, environment, direct
    /// light estimator, camera and log); an empty cell the set-up needs is reported through
    /// the world. Nothing to set up here.
    virtual bool InitializeInWorld(const RenderWorld& world);
    virtual bool EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                               uint32_t flags, RandomGenerator* generator, uint32_t thread);
    virtual bool EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                                    uint32_t flags, RandomGenerator* generator, uint32_t thread);
    virtual void SetThreadCount(uint32_t count);
    /// EstimateAtHit for each vertex that was hit (element ≠ −1); a false answer makes the
    /// output black. Answers the number of true answers.
    virtual uint32_t EstimateBatch(uint32_t count, const Point3D& viewPoint, PathVertex* vertices,
                                   RGB* const* outputs, uint32_t flags, RandomGenerator* generator,
                                   uint32_t thread);
    /// EstimateBatch seen from the view vertex's hit point.
    virtual uint32_t EstimateAtVertex(uint32_t count, const PathVertex& viewVertex,
                                      PathVertex* vertices, RGB* const* outputs, uint32_t flags,
                                      RandomGenerator* generator, uint32_t thread);

  private:
    uint8_t m_enabled = 1;
};

}  // namespace vsdk
