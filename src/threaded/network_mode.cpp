// network_mode.cpp: the process-wide network-rendering switch.
#include "threaded/network_mode.h"

#include <atomic>

namespace vsdk {

namespace {
std::atomic<bool>& NetworkModeAllowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
}  // namespace

void SetNetworkModeAllowed(bool allowed) {
    NetworkModeAllowed().store(allowed);
}
bool IsNetworkModeAllowed() {
    return NetworkModeAllowed().load();
}

}  // namespace vsdk
