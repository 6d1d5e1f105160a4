// kernel_log.h: the log of the kernel that a module kind was handed.
// A kind keeps the kernel of its SetModuleKernel only to write there; it needs nothing else of it.
#pragma once

#include "foundation/log_stream.h"
#include "module/module_fwd.h"

namespace vsdk {

/// The stream kernel writes its messages to, made on first use (the kernel's own log).
LogStream& GetKernelLog(Kernel& kernel);

}  // namespace vsdk
