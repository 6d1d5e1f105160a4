// diffuse_interreflection.h: the "Diffuse Interreflection" irradiance estimator.
// One final gatherer per render thread; the irradiance caches are shared and can be saved.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "irradiance_estimators/final_gatherer.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

class Kernel;

/// Indirect diffuse light by final gathering with irradiance caches. Parameters:
///   "Enabled" (true), "Max Recursion Depth" (1), "Max Ray Tracing Depth" (5),
///   "Final Gathering Rays" (100), "Light Sampling" (false), "Ambient Lighting" (false),
///   "Accuracy" (Real 0.5, or "Low", "Medium", "High", "Very High", "Perfect"),
///   "Minimum Pixel Reuse" (1.0), "Maximum Pixel Reuse" (0.0) (both accepted and kept),
///   "Radiance Limit" (1.0; 0 does not crop), "Irradiance Gradients" (true), "Gathering
///   Diagnostics" (false), "Secondary Final Gathering" (false), "Secondary Final Gathering
///   Threshold" (0.1), "Secondary Estimator" (""), "./Tracing Criteria/" + "Trace Specularities"
///   (false), "Trace Transparencies", "Trace Reflections", "Trace Refractions" (true).
/// Commands: "Lock Cache" or "Reset Cache", "Load Cache" [name], "Save Cache" [name].
/// The parameters are the gatherers' settings, handed to them by Initialize; the settings this
/// estimator fixes (background, caustics, no gradients, neighbour clamping, pixel reuse 1 to
/// 0) are set there whatever the stored values say.
class DiffuseInterreflection final
    : public NamedModule<DiffuseInterreflection, TabledModule<IrradianceEstimator>>,
      public GatherSettings,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Diffuse Interreflection";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kIrradianceEstimator;

    DiffuseInterreflection();
    ~DiffuseInterreflection() override;

    bool InitializeInWorld(const RenderWorld& world) override;
    bool Shutdown() override;
    bool Stop() override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;

    bool IsInitialized() const override;
    bool EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out, uint32_t flags,
                       RandomGenerator* generator, uint32_t thread) override;
    bool EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                            uint32_t flags, RandomGenerator* generator, uint32_t thread) override;
    void SetThreadCount(uint32_t count) override;

    /// Writes gatherer 0's tree shapes to name + ".cch" ("irradiance.cch" for null).
    bool SaveCache(const char* name);
    /// Reads a cache file into gatherer 0 and shares its caches with every gatherer.
    bool LoadCache(const char* name);
    /// Sets or clears the cache lock; clearing it also drops every gatherer's caches.
    bool LockCache(bool lock);

    uint32_t GetGathererCount() const { return static_cast<uint32_t>(m_gatherers.size()); }
    const FinalGatherer& GetGatherer(uint32_t i) const { return *m_gatherers[i]; }
    uint32_t GetTracingMask() const { return tracingMask; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    // "Accuracy" is a Real or a level's word; the pixel reuse values are accepted and the
    // stored ones reported.
    bool AccuracyValue(ParameterValue& value) const;
    bool ReadAccuracy(const ParameterValue& value);
    bool MinimumPixelReuseValue(ParameterValue& value) const;
    bool MaximumPixelReuseValue(ParameterValue& value) const;
    bool AcceptPixelReuse(const ParameterValue& value);

    void RebuildGatherers();
    FinalGatherer* GathererFor(uint32_t thread, RandomGenerator* generator);
    /// Gatherer 0's secondary estimator, for a stop or a progress poll from any thread.
    Handle<IrradianceEstimator> SecondaryEstimator() const;

    // Stop and GetProgress come from the host's thread while Initialize rebuilds the list:
    // the list is replaced under m_gatherersLock, and they read it only under the lock.
    mutable std::mutex m_gatherersLock;
    std::vector<std::unique_ptr<FinalGatherer>> m_gatherers;
    uint32_t m_threadCount = 1;
    bool m_initialized = false;
    bool m_cacheLock = false;
};

}  // namespace vsdk
