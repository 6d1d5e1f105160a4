// render_module.h: the base of the module kinds that render in a world (the ray tracers and
// the two estimator kinds). A world handed to a module wins over the kernel it belongs to.
#pragma once

#include "module/kernel_member.h"
#include "module/module.h"

namespace vsdk {

class LogStream;
class RenderContext;

/// A module that renders in a world: the scene, the estimators and the log it reads.
class RenderModule : public Module, public KernelMember {
  public:
    /// Hands the module the world of the coming set-up or render (null takes it back); the
    /// kernel hands a tracer its own before each render, a tracer hands its estimators its
    /// own before Initialize. Without one a module uses the kernel it belongs to.
    virtual void SetRenderContext(RenderContext* context);
    RenderContext* GetRenderContext() const { return m_renderContext; }
    /// The world in use: the context handed to the module, else its kernel's (see
    /// KernelMember); null when there is neither.
    RenderContext* Context() const {
        return m_renderContext != nullptr ? m_renderContext : HomeWorld();
    }
    /// The world's log, or a log that drops everything.
    LogStream& Log() const;

  private:
    RenderContext* m_renderContext = nullptr;
};

}  // namespace vsdk
