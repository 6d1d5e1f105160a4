// render_module.h: the base of the module kinds that render in a world (the ray tracers and
// the two estimator kinds). A world handed to a module wins over the one its unit is bound to.
#pragma once

#include "module/module.h"

namespace vsdk {

class LogStream;
class RenderContext;

/// A module that renders in a world: the scene, the estimators and the log it reads.
class RenderModule : public Module {
  public:
    /// Hands the module the world of the coming set-up or render (null takes it back); the
    /// kernel hands a tracer its own before each render, a tracer hands its estimators its
    /// own before Initialize. Without one a module uses the kernel its unit was bound to.
    virtual void SetRenderContext(RenderContext* context);
    RenderContext* GetRenderContext() const { return m_renderContext; }
    /// The world in use: the context handed to the module, else its unit's (see
    /// UnitContext); null when there is neither.
    RenderContext* Context() const {
        return m_renderContext != nullptr ? m_renderContext : UnitContext();
    }
    /// The world's log, or a log that drops everything.
    LogStream& Log() const;

  protected:
    /// The world the module's class was bound to (see module/bound_module.h); none here.
    virtual RenderContext* UnitContext() const { return nullptr; }

  private:
    RenderContext* m_renderContext = nullptr;
};

}  // namespace vsdk
