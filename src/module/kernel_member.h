// kernel_member.h: the link from a module to the kernel it belongs to, set by that kernel when
// it makes or adopts the module. Each module has its own link; a copy shares its original's.
#pragma once

#include <memory>

#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "module/kernel_log.h"
#include "module/module_fwd.h"

namespace vsdk {

class RenderContext;

/// What a kernel answers for the modules it holds: itself and itself as a render world. The
/// kernel owns it and empties it as it is destroyed, so a module that outlives its kernel
/// finds none rather than a kernel that is gone.
struct KernelHome {
    Kernel* kernel = nullptr;
    RenderContext* world = nullptr;
};

/// A mixin of a module that logs into, or reads from, the kernel it belongs to (the render
/// kinds, the environments, the fog). A module that no kernel has taken yet has no kernel:
/// its log drops everything.
class KernelMember {
  public:
    /// Makes home the module's kernel (null: none). The kernel calls it with its own when it
    /// makes or adopts the module.
    void JoinKernel(std::shared_ptr<const KernelHome> home) { m_home = std::move(home); }
    const std::shared_ptr<const KernelHome>& GetKernelHome() const { return m_home; }

    /// The kernel the module belongs to, or null.
    Kernel* HomeKernel() const { return m_home ? m_home->kernel : nullptr; }
    /// That kernel as a render world, or null.
    RenderContext* HomeWorld() const { return m_home ? m_home->world : nullptr; }
    /// That kernel's log; a log that drops everything without one.
    LogStream& HomeLog() const {
        Kernel* kernel = HomeKernel();
        return kernel != nullptr ? GetKernelLog(*kernel) : DefaultObject<LogStream>();
    }

  protected:
    KernelMember() = default;
    KernelMember(const KernelMember&) = default;
    KernelMember& operator=(const KernelMember&) = default;
    ~KernelMember() = default;

  private:
    std::shared_ptr<const KernelHome> m_home;
};

}  // namespace vsdk
