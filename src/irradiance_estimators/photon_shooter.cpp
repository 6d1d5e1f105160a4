// photon_shooter.cpp: the stop and the emission tally shared by the photon-shooting
// estimators.
#include "irradiance_estimators/photon_shooter.h"

#include <algorithm>

namespace vsdk {

bool PhotonShooter::Stop() {
    // Only the shooting thread sets the flag: clearing it twice is harmless.
    if (!IsShooting()) return false;
    m_shooting.store(false, std::memory_order_relaxed);
    return true;
}

void EmissionTally::Begin(uint32_t requested, uint32_t sources) {
    m_runs.clear();
    std::fill(m_emitted.begin(), m_emitted.end(), 0u);
    m_requested = requested;
    m_source = 0;
    m_sources = sources;
    m_runEnd = 0;
    m_filledAt = 0;
    m_full = false;
    m_runFull = false;
}

void EmissionTally::StartRun(uint32_t source, const PhotonMap& map) {
    if (source >= m_emitted.size()) m_emitted.resize(static_cast<size_t>(source) + 1, 0u);
    m_source = source;
    const int32_t stored = map.GetStoredCount();
    m_runs.push_back({source, stored});
    if (m_sources == 0) {
        // One map for all: once full, it takes no source's photons.
        m_runFull = m_full;
        return;
    }
    // This source's share of the room left: the room over the sources from it to the last.
    const int64_t room = std::max<int64_t>(int64_t{map.GetStoreLimit()} - stored, 0);
    const int64_t left = source < m_sources ? int64_t{m_sources} - source : 1;
    m_runEnd = static_cast<int32_t>(stored + room / left);
    m_runFull = false;
}

void EmissionTally::MarkFull() {
    if (!m_full) m_filledAt = m_source;
    m_full = true;
    m_runFull = true;
}

void EmissionTally::Rescale(PhotonMap& map) const {
    if (!m_full) return;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const Run& run = m_runs[i];
        const int32_t last = i + 1 < m_runs.size() ? m_runs[i + 1].before : map.GetStoredCount();
        const uint32_t emitted = m_emitted[run.source];
        // A run holds photons only when its source shot some.
        if (last <= run.before || emitted == 0 || emitted >= m_requested) continue;
        const double factor = static_cast<double>(m_requested) / emitted;
        map.ScalePower(run.before + 1, last, static_cast<float>(factor));
    }
}

}  // namespace vsdk
