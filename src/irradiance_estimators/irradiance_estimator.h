// irradiance_estimator.h: the kind base of the estimators of indirect light.
// The view point is where the vertex is seen from; the outgoing direction is derived from it.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "module/module.h"

namespace vsdk {

class LogStream;
class RenderContext;
struct PathVertex;
class RandomGenerator;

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
class IrradianceEstimator : public Module {
  public:
    IrradianceEstimator();
    ~IrradianceEstimator() override;

    uint32_t GetType() const override;
    String GetName() const override;
    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    virtual bool IsInitialized() const;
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

    /// Hands the estimator the world of the coming set-up (null takes it back); the ray
    /// tracer hands its own before Initialize. Without one an estimator uses the kernel its
    /// unit was bound to.
    virtual void SetRenderContext(RenderContext* context);
    RenderContext* GetRenderContext() const { return m_renderContext; }
    /// The world of the set-up: the context handed to the estimator, else its unit's (see
    /// UnitContext); null when there is neither.
    RenderContext* Context() const {
        return m_renderContext != nullptr ? m_renderContext : UnitContext();
    }
    /// The world's log, or a log that drops everything.
    LogStream& Log() const;

  protected:
    /// The world the estimator's class was bound to (see module/bound_module.h); none here.
    virtual RenderContext* UnitContext() const { return nullptr; }

  private:
    RenderContext* m_renderContext = nullptr;
    uint8_t m_enabled = 1;
};

}  // namespace vsdk
