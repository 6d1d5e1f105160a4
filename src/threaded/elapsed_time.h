// elapsed_time.h: the finish line written after a render.
#pragma once

#include <cstdint>

#include "foundation/log_stream.h"

namespace vsdk {

/// "Finished in " … " seconds!\n", with minutes, hours and days as the time needs them.
void WriteElapsedTime(LogStream& log, uint32_t seconds);

}  // namespace vsdk
