// simple_shadow.h: the "Simple Shadow" direct-light estimator.
// Every light is a point at its frame's origin; one hard shadow segment per light decides.
#pragma once

#include <cstdint>

#include "direct_light_estimators/direct_light_estimator.h"
#include "foundation/handle.h"
#include "geometry/ray.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

class Environment;
class Kernel;
class Light;

/// Sums the environment's lights as point lights weighted by the diffuse, translucent and
/// glossy components, each behind one hard shadow segment. Parameter: "Enabled".
/// The set-up takes the world's environment (an empty one when there is none); the
/// estimates then only read.
class SimpleShadow final : public NamedModule<SimpleShadow, TabledModule<DirectLightEstimator>>,
                           public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Simple Shadow";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kDirectLightEstimator;

    SimpleShadow();
    /// Not copied: Clone answers no module.
    SimpleShadow(const SimpleShadow&) = delete;
    ~SimpleShadow() override;

    bool InitializeInWorld(const RenderWorld& world) override;
    bool Shutdown() override;

    bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                  RandomGenerator* generator, uint32_t thread) const override;
    /// The environment's lights; emitting models are not sampled.
    uint32_t GetSampledSources() const override { return kSamplesLights; }
    bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator* generator,
                          uint32_t thread) const override;

    /// The segment from x to the light at l, both ends moved toward each other by 0.001
    /// (by 0.1 % of the distance when it is at most 1).
    static Ray ShadowSegment(const Point3D& x, const Point3D& l);

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Whether the light passes the shadow test along segment, which ends at the light.
    bool Passes(const Light& light, const Ray& segment, uint32_t thread) const;

    Handle<Environment> m_environment;
};

}  // namespace vsdk
