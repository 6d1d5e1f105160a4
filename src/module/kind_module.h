// kind_module.h: the identity a module kind's base class states once, in its base clause.
// GetType and GetName follow; concrete modules name themselves by NamedModule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

/// A module name as a template argument: KindModule<ModuleType::kCamera, "Null Camera">.
template <std::size_t N>
struct KindName {
    constexpr KindName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = name[i];
        }
    }

    char text[N];
};

/// The base of a module kind's base class on Base (Module, or a tabled or render form of
/// it): GetType answers kType, which every module of the kind keeps, and GetName kName,
/// the name of the kind's own default (null) module:
///   class Camera : public KindModule<ModuleType::kCamera, "Null Camera"> { ... };
template <uint32_t kType, KindName kName, class Base = Module>
class KindModule : public Base {
  public:
    using Base::Base;

    uint32_t GetType() const override { return kType; }
    String GetName() const override { return kName.text; }
};

}  // namespace vsdk
