// kernel_startup.h: turning the process's fresh kernel into a working engine.
// Called once by the C interface's initialisation.
#pragma once

namespace vsdk {

class Kernel;

/// Binds the kernel to the process-wide log and Linker, writes the banner, registers the
/// built-in module kinds, switches network rendering off, writes the libraries' credit
/// lines, hands the kernel to every kind and fills the kernel's lists. Always true.
bool StartUpKernel(Kernel& kernel);

}  // namespace vsdk
