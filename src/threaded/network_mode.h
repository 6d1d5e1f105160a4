// network_mode.h: the process-wide switch that allows the threaded tracer's network mode.
// The kernel start-up switches it off; the threaded tracer then refuses any change of
// "Network Mode".
#pragma once

namespace vsdk {

/// Allows or forbids network rendering for the whole process (allowed at process start).
void SetNetworkModeAllowed(bool allowed);
bool IsNetworkModeAllowed();

}  // namespace vsdk
