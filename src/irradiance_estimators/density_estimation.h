// density_estimation.h: the "Density Estimation" irradiance estimator.
// Photons deposit on subdivided world-space copies of the mesh models; caustics go to a map.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "irradiance_estimators/density_store.h"
#include "irradiance_estimators/photon_shooter.h"

namespace vsdk {

class LogStream;

/// Shoots photons from the sky, the emitting models and the lights in Initialize: a small
/// estimation pass picks the mesh detail, every model with a triangular mesh and a diffuse
/// material gets a DensityMesh, the main pass deposits into them and each mesh smooths
/// its deposits into irradiance per vertex. With "Caustics" on, photons that reached a
/// "Caustics Receiver" over a glossy or specular bounce also go to a caustic PhotonMap.
/// Parameters (in order): "Enabled" (true), "Direct Lighting" (true), "Mesh Detail" (0.0:
/// automatic), "Max Photon Tracing Depth" (5), "Terminating Brightness" (0.01, not used by
/// the tracing), "Samples per Light" (10000), "Sample Sky" (true), "Caustics" (false),
/// "Caustic Count" (512), and in "./Sampling Criteria/": "Diffuse Samples" (1), "Specular
/// Samples" (0), "Dispersion Samples" (true), "Trace Reflections", "Trace Refractions",
/// "Importance Sampling" (true), "Russian Roulette" (false).
/// Commands: "Stop Shooting" while shooting; "Lock Cache" / "Reset Cache"; "Load Cache" and
/// "Save Cache" [base] (files base.irr and base.cau, else photonmap.irr and photonmap.cau);
/// "Build Shaders" (does nothing).
///
/// After Initialize the stores only are read: estimates run on many render threads at
/// once, each with its thread index below the count given to SetThreadCount. Two Density
/// Estimation modules must not initialise at once (the mesh detail is process-wide).
class DensityEstimation final : public NamedModule<DensityEstimation, PhotonShooter>,
                                public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Density Estimation";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kIrradianceEstimator;

    /// The scattering samples one photon may draw over all its branches; "Diffuse Samples"
    /// and "Specular Samples" multiply at every bounce, so a photon ends here whatever
    /// they ask.
    static constexpr uint32_t kMaxSamplesPerPhoton = 1u << 16;

    DensityEstimation();
    ~DensityEstimation() override;

    /// Shoots and builds the meshes unless locked; false (with a warning) when already
    /// initialised. A stop leaves no estimate but still answers true.
    bool InitializeInWorld(const RenderWorld& world) override;
    /// Releases the environment; the meshes and the caustic map stay.
    bool Shutdown() override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    bool IsInitialized() const override;
    /// flags bit 0: the density-mesh term, bit 1: the caustic term. False for a vertex
    /// without element; true with black on a model without a mesh.
    bool EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out, uint32_t flags,
                       RandomGenerator* generator, uint32_t thread) override;
    /// The caustic irradiance; false with "Caustics" off.
    bool EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                            uint32_t flags, RandomGenerator* generator, uint32_t thread) override;
    void SetThreadCount(uint32_t count) override;

    /// Writes base.irr and base.cau (null base: the default names).
    bool SaveCache(const char* base);
    /// Reads both files for the active scene's models; a file that does not fit is refused
    /// whole with one "Error: " line, nothing changed.
    bool LoadCache(const char* base);

    const Array<Handle<DensityStore>>& GetDensityMeshes() const { return m_meshes; }
    const PhotonMap& GetCausticMap() const { return m_causticMap; }
    /// The most photons a shooting stores in the caustic map (PhotonMap::kMaxStored unless
    /// set lower, as tests do to fill the map with few photons).
    void SetCausticMapLimit(int32_t photons) { m_causticMap.SetStoreLimit(photons); }

  protected:
    const ParameterTable& GetParameterTable() const override;
    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             ModuleGroup* context) override;
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override;

  private:
    /// One vertex of a photon path whose components are still being sampled.
    struct TraceFrame {
        PathVertex vertex;
        const BSDF* bsdf = nullptr;
        Point3D wo{0, 0, 0};
        RGB power;
        float density = 0.0f;
        float level = 0.0f;
        uint32_t depth = 0;
        int32_t cursor = 0;
    };
    /// The counts and bar of one shooting pass.
    struct ShootingPass;

    void PrepareMeshes();
    void ShootPhotons(uint32_t count);
    void ShootSky(ShootingPass& pass, GlobalSettings& settings);
    void ShootEmittingModel(ShootingPass& pass, const Model& model, uint32_t index);
    void ShootLight(ShootingPass& pass, const Light& light, uint32_t index);
    void ShootOmniCone(ShootingPass& pass, const Light& light, const Emitter& emitter,
                       HitRecord& record, uint32_t index);
    /// Deposits the photon at vertex and follows its scattering, depth first.
    void TracePhoton(const Ray& ray, const PathVertex& vertex, const RGB& power, float density,
                     float level, uint32_t mask, uint32_t depth);
    void DepositAndPush(const Ray& ray, const PathVertex& vertex, const RGB& power, float density,
                        float level, uint32_t mask, uint32_t depth);
    bool CreateMeshes(float ratio);
    bool BuildMeshes();
    void AdvanceProgressBar(uint32_t& ticks, float fraction);
    /// Whether the caustics shot again hold the running source's share.
    bool CausticRunEnded() const { return m_causticsOnly && m_tally.IsRunFull(); }
    /// Warns when the sample counts and the depth let one photon draw more than
    /// kMaxSamplesPerPhoton samples.
    void WarnOfBranching(LogStream& log) const;
    void ResetScattering();
    /// Gives the store list count cells, all empty.
    void ResizeMeshList(uint32_t count);

    bool m_initialized = false;
    bool m_volumeTransfer = false;
    /// The log of the world being shot in, set by InitializeInWorld.
    LogStream* m_shootingLog = nullptr;
    bool m_directLighting = true;
    bool m_sampleSky = true;
    std::atomic<int32_t> m_phase{0};
    std::atomic<float> m_progress{0.0f};
    float m_meshDetail = 0.0f;
    int32_t m_causticCount = 512;
    bool m_caustics = false;
    /// Whether the photon being traced may be stored as a caustic.
    bool m_causticPhoton = false;
    /// The caustics are shot again to share a full map: the meshes take nothing.
    bool m_causticsOnly = false;
    Array<Handle<DensityStore>> m_meshes;
    /// Whether m_meshes has cells, for command lists asked from other threads while the
    /// list is rebuilt.
    std::atomic<bool> m_hasMeshCells{false};
    std::vector<StoredPhotonHit> m_estimationHits;
    uint32_t m_directEstimationHits = 0;
    bool m_estimating = false;
    PhotonMap m_causticMap;
    /// The active scene's settings during Initialize.
    GlobalSettings* m_settings = nullptr;
    std::vector<TraceFrame> m_stack;
    /// Photons of the current pass that used up kMaxSamplesPerPhoton.
    uint32_t m_cutPhotons = 0;
};

}  // namespace vsdk
