// bound_module.h: a named module whose class (its unit) is bound to one world, the one its
// modules render in when no context is handed to them.
#pragma once

#include "module/named_module.h"

namespace vsdk {

class RenderContext;

/// The base of a render module class Derived on its kind Base, whose kind asks its modules
/// for their unit's world through UnitContext (RayTracer, the estimator kinds):
///   class SimpleShadow final : public BoundModule<SimpleShadow, DirectLightEstimator> { ... };
/// Each Derived has a binding of its own, set when the unit is registered with a kernel
/// (and by tests); a context handed to a module takes precedence over it.
template <class Derived, class Base>
class BoundModule : public NamedModule<Derived, Base> {
  public:
    using NamedModule<Derived, Base>::NamedModule;

    /// Binds every module of Derived to context (null unbinds).
    static void BindContext(RenderContext* context) { s_bound = context; }
    static RenderContext* BoundContext() { return s_bound; }

  protected:
    RenderContext* UnitContext() const override { return s_bound; }

  private:
    static inline RenderContext* s_bound = nullptr;
};

}  // namespace vsdk
