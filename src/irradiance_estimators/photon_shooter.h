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
#include "module/named_module.h"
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
///
/// A map that filled while later sources were still to shoot holds none of their light: the
/// shooting then starts over with the room shared, each source's run ending at its share of
/// the room the earlier sources left, so that every source shoots until its share is stored.
class EmissionTally {
  public:
    /// Forgets the runs and counts; each source is asked for requested photons in all. With
    /// sources above 0 the room of a map is shared among that many sources.
    void Begin(uint32_t requested, uint32_t sources = 0);
    /// Source source shoots a run now; its photons follow those map holds.
    void StartRun(uint32_t source, const PhotonMap& map);
    /// Counts a photon leaving the running source while the map takes its photons.
    void Emit() {
        if (!m_runFull && m_source < m_emitted.size()) ++m_emitted[m_source];
    }
    /// Whether map takes another photon of the running source: false once the run is full
    /// or, when the room is shared, the run holds its share.
    bool Takes(const PhotonMap& map) const {
        return !m_runFull && (m_sources == 0 || map.GetStoredCount() < m_runEnd);
    }
    /// The map refused a photon of the running source: its later photons count for nothing;
    /// unless the room is shared, neither do those of the sources after it.
    void MarkFull();
    bool IsFull() const { return m_full; }
    /// Whether the running source's photons count for nothing any more.
    bool IsRunFull() const { return m_runFull; }
    /// Whether the map filled before the last of sources sources ran.
    bool FilledBefore(uint32_t sources) const { return m_full && m_filledAt + 1 < sources; }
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
    /// The sources sharing the room (0: not shared) and the count the running one ends at.
    uint32_t m_sources = 0;
    int32_t m_runEnd = 0;
    /// The source running when the map first refused a photon.
    uint32_t m_filledAt = 0;
    bool m_full = false;
    bool m_runFull = false;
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
