// named_module.h: the identity a module class states once, as its kName and kVersion.
// The name and version operations, and for modules that copy as plain values Clone, follow.
#pragma once

#include <type_traits>

#include "foundation/handle.h"
#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

class Kernel;

/// The base of module class Derived on its kind Base (Texture, TabledModule<Camera>, ...):
///   class OmniLight final : public NamedModule<OmniLight, Light> { ... kName, kVersion ... };
/// GetName and GetVersion answer Derived::kName and Derived::kVersion; Clone is a copy of the
/// whole module by Derived's copy constructor. A module whose copy must deepen a child (or
/// that cannot be copied) overrides Clone; one whose name depends on its state overrides
/// GetName. The kind base keeps answering GetType.
template <class Derived, class Base>
class NamedModule : public Base {
  public:
    using Base::Base;

    String GetName() const override { return Derived::kName; }
    String GetVersion() const override { return Derived::kVersion; }
    Handle<Module> Clone() const override {
        if constexpr (std::is_copy_constructible_v<Derived>) {
            return Handle<Module>(new Derived(static_cast<const Derived&>(*this)));
        } else {
            return Handle<Module>();
        }
    }
};

/// The kernel entry point of a module class that keeps no kernel of its own: each of its
/// modules belongs to the kernel that made or adopted it, or works for the kernel it is
/// handed. It answers whether a kernel was given; the class takes it as a further base:
///   class SimpleShadow final : public NamedModule<...>, public KernelEntryPoint { ... };
struct KernelEntryPoint {
    static bool SetModuleKernel(Kernel* kernel) { return kernel != nullptr; }
};

}  // namespace vsdk
