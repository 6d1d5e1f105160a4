// final_gatherer.h: the per-thread final-gathering engine behind "Diffuse Interreflection".
// Each gatherer owns its level buffers; only the irradiance caches are shared between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "foundation/transform.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_cache.h"
#include "materials/bsdf.h"
#include "module/module_fwd.h"
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {

class DirectLightEstimator;
class Environment;
class GlobalSettings;
class IrradianceEstimator;
class RenderContext;
struct RenderWorld;
class RandomGenerator;

/// The working set of one gathering depth: the stratified rays first, then the vertices
/// that specular continuation appends.
struct GatherLevel {
    uint32_t rayCount = 0;
    uint32_t phiStrata = 0;
    uint32_t thetaStrata = 0;
    float accuracy = 0.0f;
    /// 2π / N, the solid angle of one ray.
    float rayWeight = 0.0f;
    std::vector<PathVertex> hits;
    std::vector<Point3D> directions;
    std::vector<RGB> throughput;
    /// From the gather origin to the hit (the largest float for a miss), summed along a
    /// straight chain; −1 where none applies.
    std::vector<float> distances;
    std::vector<RGB> radiance;
    std::vector<RGB> secondary;
    std::vector<RGB*> secondaryCells;
    /// The first-generation ray an entry descends from.
    std::vector<int32_t> rootIndex;

    /// Sizes every array to n; the first n entries start as first-generation rays.
    void Resize(uint32_t n);
};

/// Factors a ray count into φ × θ strata close to n with φ ≈ π θ.
void ChooseStrata(uint32_t n, uint32_t& phiStrata, uint32_t& thetaStrata);
/// A cosine-distributed direction about +z in cell (j, m) of nj azimuth by nm cos²θ strata.
Point3D SampleStratifiedCosineDirection(RandomGenerator& generator, uint32_t j, uint32_t m,
                                        uint32_t nj, uint32_t nm);
/// The frame for gathering at a hit seen from a viewpoint: the normal turned toward the
/// viewpoint, the origin moved 0.1 % of the way toward it.
Transform MakeQueryFrame(const Point3D& viewpoint, const PathVertex& hit);

/// What the module sets before Initialize.
struct GatherSettings {
    /// The services of the set-up's world (its log and estimator list); set by Initialize.
    RenderContext* context = nullptr;
    bool ambientLighting = true;
    bool background = true;
    bool lightSampling = false;
    bool caustics = false;
    bool secondaryFinalGathering = false;
    /// Gradient mode: records carry irradiance gradients in the gradient trees.
    bool gradients = true;
    bool neighbourClamping = true;
    bool gatheringDiagnostics = false;
    uint32_t maxGatheringDepth = 1;
    uint32_t maxTracingDepth = 5;
    float radianceLimit = 0.0f;
    float minimumPixelReuse = 2.5f;
    float maximumPixelReuse = 0.0f;
    float secondaryThreshold = 0.1f;
    uint32_t tracingMask = 224;
    uint32_t rays = 500;
    float accuracy = 0.25f;
    String secondaryEstimatorName;
};

/// One render thread's gatherer. Initialize (gatherer 0) or CopySetup (the others) and
/// Shutdown run on the configuring thread; the estimates run on the gatherer's own thread.
class FinalGatherer {
  public:
    /// The deepest gathering or tracing depth Initialize keeps.
    static constexpr uint32_t kMaxDepth = 30;
    /// The most rays one gather casts.
    static constexpr uint32_t kMaxRays = 1u << 20;

    FinalGatherer();
    ~FinalGatherer();
    FinalGatherer(const FinalGatherer&) = delete;
    FinalGatherer& operator=(const FinalGatherer&) = delete;

    /// Set-up of gatherer 0 in world; false when already initialised or when the world has no
    /// services.
    bool Initialize(const RenderWorld& world);
    /// Set-up of a further gatherer from gatherer 0: the same settings and caches.
    bool CopySetup(const FinalGatherer& first);
    void SetupLevel(uint32_t k);
    /// Fresh caches boxed to the scene, one per level, unless the caches are kept; kept
    /// caches are completed to one per level and loaded ones get their boxes.
    void PrepareCaches();
    bool Shutdown();
    void MergeCounters(const FinalGatherer& other);

    /// Irradiance at a point (caustics flag: add the secondary estimator's caustics).
    RGB EstimateIrradiance(const Point3D& position, const Point3D& normal, bool caustics);
    RGB EstimateAtHit(const Point3D& viewpoint, const PathVertex& hit, bool caustics);
    RGB Estimate(const Transform& frame, bool caustics);
    /// The gather at depth k: irradiance at the frame's origin, stored as a record.
    RGB Gather(const Transform& frame, uint32_t k);

    GatherSettings settings;
    bool keepCaches = false;
    bool multithreaded = false;
    uint32_t thread = 0;
    /// The estimate's generator; the gatherer's own when the caller brings none.
    RandomGenerator* random = nullptr;
    CacheList caches;

    bool IsInitialized() const { return m_initialized; }
    uint32_t GetGatherings() const { return m_gatherings; }
    uint32_t GetInterpolations() const { return m_interpolations; }
    uint32_t GetMaxGatheringDepth() const { return m_maxGatheringDepth; }
    uint32_t GetMaxTracingDepth() const { return m_maxTracingDepth; }
    uint32_t GetLevelCount() const { return static_cast<uint32_t>(m_levels.size()); }
    const GatherLevel& GetLevel(uint32_t k) const { return m_levels[k]; }
    const Handle<IrradianceEstimator>& GetSecondaryEstimator() const { return m_secondary; }
    /// The secondary estimator for a thread other than the one that initialises and shuts
    /// the gatherer down (a stop or a progress poll during that set-up).
    Handle<IrradianceEstimator> CopySecondaryEstimator() const;
    RandomGenerator& OwnGenerator() { return m_ownGenerator; }

  private:
    /// The switches in effect after Initialize has weighed the scene.
    struct Effective {
        bool ambientLighting = true;
        bool background = true;
        bool lightSampling = false;
        bool lastLevelLightSampling = false;
        bool secondaryFinalGathering = false;
        bool caustics = false;
        bool constantBackground = false;
        bool gradients = true;
        /// The estimate flags for the sources that the direct-light estimator samples: with
        /// last-level light sampling it brings their light, which the secondary leaves out.
        uint32_t withoutDirectFlags = 0;
    };

    void ResolveSecondaryEstimator(const RenderWorld& world, LogStream& log);
    void SetupLevels();
    void WriteStatistics(LogStream& log) const;
    IrradianceCache* CacheAt(uint32_t k) const;
    /// Irradiance at depth k from its cache, or gathered there on a miss.
    RGB IrradianceAt(const Transform& frame, uint32_t k);
    bool LookUp(const IrradianceCache& cache, const Transform& frame, float accuracy, RGB& out);
    void TraceSpecular(GatherLevel& level, uint32_t entry, uint32_t depth);
    RGB BackgroundRadiance(const Point3D& direction) const;
    void CapAndSum(GatherLevel& level, RGB& sum) const;
    void StoreRecord(uint32_t k, const Transform& frame, const RGB& irradiance,
                     float inverseRadius);
    float ApplyPixelReuse(const Point3D& x, const Point3D& n, float accuracy,
                          float inverseRadius) const;

    Handle<Environment> m_environment;
    // Replaced under m_secondaryLock by the set-up and shut-down, read freely by them and by
    // the render threads; other threads copy it under the lock.
    mutable std::mutex m_secondaryLock;
    Handle<IrradianceEstimator> m_secondary;
    Handle<DirectLightEstimator> m_directLight;
    Handle<GlobalSettings> m_globalSettings;
    bool m_initialized = false;
    Effective m_effective;
    RGB m_backgroundColor;
    RGB m_ambientColor;
    uint32_t m_maxGatheringDepth = 1;
    uint32_t m_maxTracingDepth = 5;
    Transform m_cameraFrame;
    float m_focalLengthInPixels = 0.0f;
    std::vector<GatherLevel> m_levels;
    uint32_t m_gatherings = 0;
    uint32_t m_interpolations = 0;
    ScatteringSample m_specularSample;
    MersenneTwisterGenerator m_ownGenerator;
};

}  // namespace vsdk
