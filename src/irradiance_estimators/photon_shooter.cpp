// photon_shooter.cpp: the stop shared by the photon-shooting estimators.
#include "irradiance_estimators/photon_shooter.h"

namespace vsdk {

bool PhotonShooter::Stop() {
    // Only the shooting thread sets the flag: clearing it twice is harmless.
    if (!IsShooting()) return false;
    m_shooting.store(false, std::memory_order_relaxed);
    return true;
}

}  // namespace vsdk
