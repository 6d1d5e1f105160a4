// kernel_unit.h: the kernel a module class (its unit) is handed at registration, and its log.
// Each class that derives from KernelUnit<Itself> keeps a binding of its own.
#pragma once

#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "module/kernel_log.h"
#include "module/module_fwd.h"

namespace vsdk {

/// A mixin of module class Unit that keeps the kernel of its SetModuleKernel:
///   class RawEnvironment : public Environment, public KernelUnit<RawEnvironment> { ... };
/// The kernel is used only for what the unit asks of it (its log, its lists); the unit
/// never owns it.
template <class Unit>
class KernelUnit {
  public:
    /// Binds the unit to kernel (null unbinds); answers whether a kernel was given.
    static bool SetModuleKernel(Kernel* kernel) {
        s_kernel = kernel;
        return kernel != nullptr;
    }
    /// The bound kernel, or null.
    static Kernel* ModuleKernel() { return s_kernel; }
    /// The bound kernel's log; a null log, which drops everything, while none is bound.
    static LogStream& UnitLog() {
        return s_kernel != nullptr ? GetKernelLog(*s_kernel) : DefaultObject<LogStream>();
    }

  private:
    static inline Kernel* s_kernel = nullptr;
};

}  // namespace vsdk
