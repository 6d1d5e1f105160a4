// photon_mapping.h: the "Photon Mapping" irradiance estimator.
// Photons shot from the sky, emitting models and lights answer indirect light from a photon map.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "irradiance_estimators/photon_shooter.h"

namespace vsdk {

/// Shoots "Samples per Light" photons from every light source of the active environment
/// (the sky, each emitting model, each light that casts global photons) in Initialize,
/// stores one photon at every surface hit of their paths and balances the map; estimates
/// then read the nearest "Global Photon Count" photons. Parameters: "Enabled" (Boolean),
/// "Samples per Light" (10000), "Max Photon Tracing Depth" (5), "Global Photon Count" (256),
/// "Global Photon Radius" (1.0, kept but not used: the map adapts its own radius).
/// Commands: "Stop Shooting" while shooting; "Lock Cache" (keep the map across renders),
/// or "Reset Cache" while locked.
///
/// Estimates run on many render threads at once, each with its own thread index below the
/// count given to SetThreadCount; Stop may come from another thread while Initialize shoots.
class PhotonMapping final : public NamedModule<PhotonMapping, PhotonShooter>,
                            public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Photon Mapping";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kIrradianceEstimator;

    PhotonMapping();
    ~PhotonMapping() override;

    /// Takes the active environment and, unless locked, shoots a new photon map. Always true.
    bool InitializeInWorld(const RenderWorld& world) override;
    /// Releases the environment; the photon map stays for later estimates.
    bool Shutdown() override;
    /// While shooting: the fraction of the photons shot, with the phase "Shooting Photons";
    /// otherwise 0 with the phase left as it was.
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    /// The diffuse light leaving the hit toward viewPoint: diffuse colour / π × irradiance
    /// (normal turned to the viewer). With kEstimateWithoutDirect in flags the photons that
    /// came straight from a light or an emitting model add nothing, with
    /// kEstimateWithoutLightDirect those from a light. False for a vertex without a hit.
    bool EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out, uint32_t flags,
                       RandomGenerator* generator, uint32_t thread) override;
    /// The irradiance from the side normal points to (flags as for EstimateAtHit); always
    /// true.
    bool EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                            uint32_t flags, RandomGenerator* generator, uint32_t thread) override;
    void SetThreadCount(uint32_t count) override;
    /// EstimateAtHit for every vertex (missed ones give black); answers the true answers.
    uint32_t EstimateBatch(uint32_t count, const Point3D& viewPoint, PathVertex* vertices,
                           RGB* const* outputs, uint32_t flags, RandomGenerator* generator,
                           uint32_t thread) override;

    /// Stores the photon that arrived along ray at vertex with power / "Samples per Light"
    /// (when the map fills, its source's photons are scaled to those it shot once the
    /// shooting ends), then follows its scattering through the environment, depth first,
    /// one stored photon per hit, branching where the material yields several components.
    /// depth is 0 at the first hit. Uses an explicit stack, so a large depth limit needs no
    /// call stack.
    void TracePhoton(const Ray& ray, const PathVertex& vertex, const Environment& environment,
                     const RGB& power, uint32_t depth);

    const PhotonMap& GetPhotonMap() const { return m_photonMap; }
    /// The most photons a shooting stores (PhotonMap::kMaxStored unless set lower, as tests
    /// do to fill the map with few photons).
    void SetMapLimit(int32_t photons) { m_photonMap.SetStoreLimit(photons); }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    // "Enabled" takes a Boolean, Integer or Real; the counts refuse negative numbers.
    bool EnabledValue(ParameterValue& value) const;
    bool ReadEnabled(const ParameterValue& value);
    bool SamplesPerLightValue(ParameterValue& value) const;
    bool ReadSamplesPerLight(const ParameterValue& value);
    bool MaxDepthValue(ParameterValue& value) const;
    bool ReadMaxDepth(const ParameterValue& value);

    /// One vertex of a photon path whose components are still being sampled.
    struct TraceFrame {
        PathVertex vertex;
        const BSDF* bsdf = nullptr;
        /// −(direction of arrival) in the hit's shading frame.
        Point3D wo{0, 0, 0};
        RGB power;
        uint32_t depth = 0;
        /// This vertex's position in its material's component sequence.
        int32_t cursor = 0;
    };

    /// Everything one shooting pass shares between its sources.
    struct ShootingPass;

    /// Stores the photon that arrived along ray at vertex; true when it scatters further
    /// (depth below the limit, at most 1024). A photon the full map refuses ends the
    /// shooting: false, with a warning; the photons shot count as the source's photons.
    bool StorePhoton(const Ray& ray, const PathVertex& vertex, const RGB& power, uint32_t depth);
    /// Readies frame, whose vertex is set, for sampling its material's components.
    void BeginScattering(TraceFrame& frame, const Ray& ray, const RGB& power, uint32_t depth) const;
    void ShootSky(ShootingPass& pass, const GlobalSettings& settings);
    void ShootEmittingModel(ShootingPass& pass, const Model& model, uint32_t index);
    void ShootLight(ShootingPass& pass, const Light& light, uint32_t index);
    void ShootOmniCone(ShootingPass& pass, const Light& light, const Emitter& emitter,
                       HitRecord& record, uint32_t index);
    /// Brings the bar up to the shooting's progress after a photon.
    void UpdateProgress(ShootingPass& pass, uint32_t done, uint32_t before);
    void WriteBarTo(ShootingPass& pass, uint32_t ticks);

    /// Written by the shooting, read by GetProgress from the host's thread.
    std::atomic<float> m_progress{0.0f};
    int32_t m_photonCount = 256;
    float m_photonRadius = 1.0f;
    PhotonMap m_photonMap;
    /// The map refused a photon during this shooting; set by StorePhoton, cleared by Initialize.
    bool m_mapFull = false;
    /// The full map's warning was given in this shooting.
    bool m_mapWarned = false;
    /// The log of the world being shot in, set by InitializeInWorld.
    LogStream* m_shootingLog = nullptr;
    /// The marks of the first hits of the source being shot: kDirectPhoton for a light,
    /// with kEmitterPhoton for an emitting model, none for the sky.
    uint8_t m_firstHitFlags = 0;
    /// The vertices of the photon path being traced; kept between photons.
    std::vector<TraceFrame> m_stack;
};

}  // namespace vsdk
