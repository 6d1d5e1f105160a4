// photon_shooter.h: the base of the irradiance estimators that shoot photons in Initialize.
// The shooting and lock flags are read and toggled from the host's thread during a shooting.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "irradiance_estimators/photon_map.h"
#include "lights/emitter.h"
#include "materials/bsdf.h"
#include "module/bound_module.h"
#include "module/parameter_table.h"
#include "sampling/random_generator.h"

namespace vsdk {

class Environment;
class GlobalSettings;
class Kernel;
class Light;
struct Ray;

/// The photons each source (numbered in shooting order: the sky, the emitting models, the
/// lights) shot while a photon map still took them, and where each run of a source's
/// photons starts in the map. A source's photons carry its power over the photons it was
/// asked for; once the map is full, those of a source that shot fewer are scaled up to its
/// power over the photons it shot, so that a full map reads as bright as a roomy one.
class EmissionTally {
  public:
    /// Forgets the runs and counts; each source is asked for requested photons in all.
    void Begin(uint32_t requested);
    /// Source source shoots a run now; its photons follow those map holds.
    void StartRun(uint32_t source, const PhotonMap& map);
    /// Counts a photon leaving the running source while the map is not full.
    void Emit() {
        if (!m_full && m_source < m_emitted.size()) ++m_emitted[m_source];
    }
    /// The map refused a photon: later photons count for nothing.
    void MarkFull() { m_full = true; }
    bool IsFull() const { return m_full; }
    /// When the map is full, scales each run's photons by requested / emitted of its
    /// source. Before the map's Balance, which reorders the photons.
    void Rescale(PhotonMap& map) const;

  private:
    struct Run {
        uint32_t source;
        /// The map's stored count before the run's first photon.
        int32_t before;
    };
    std::vector<Run> m_runs;
    std::vector<uint32_t> m_emitted;
    uint32_t m_requested = 0;
    uint32_t m_source = 0;
    bool m_full = false;
};

/// What "Photon Mapping" and "Density Estimation" share: the photon sources of the active
/// environment (the sky, the emitting models, the lights) are shot from in Initialize with
/// two generators, a scattering and an emission sample, up to a depth limit; a stop may come
/// from another thread while Initialize shoots, and a locked cache survives renders.
class PhotonShooter : public TabledModule<IrradianceEstimator> {
  public:
    /// Ends a running shooting early; false when idle.
    bool Stop() override;

    bool IsShooting() const { return m_shooting.load(std::memory_order_relaxed); }
    bool IsLocked() const { return m_locked.load(); }

  protected:
    // The shooting's settings.
    uint32_t m_samplesPerLight = 10000;
    uint32_t m_maxDepth = 5;
    float m_terminatingBrightness = 0.01f;

    // The shooting in progress: its flags, the environment and the box of the scene.
    std::atomic<bool> m_shooting{false};
    // Toggled by commands from the host's thread while a render's Initialize reads it.
    std::atomic<bool> m_locked{false};
    Handle<Environment> m_environment;
    Point3D m_boundsMin{0, 0, 0};
    Point3D m_boundsMax{0, 0, 0};

    // Where the photons' numbers come from.
    /// Area-light elements and points, omni-light cone directions.
    RandomGenerator m_firstGenerator;
    /// The records' generator; sky directions.
    RandomGenerator m_secondGenerator;
    ScatteringSample m_scattering;
    EmissionSample m_emission;
    /// The photons each source shot into the map being filled.
    EmissionTally m_tally;
};

}  // namespace vsdk
