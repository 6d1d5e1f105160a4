// placeholder_modules.h: stand-ins for built-in module kinds whose modules are not built yet.
// Each has its module's exact name, version and kind and behaves as its kind's null module.
#pragma once

#include "kernel/module.h"

namespace vsdk {

/// A stand-in registered under a built-in module name until the real module replaces it.
template <class Kind>
class PlaceholderModule final : public Kind {
  public:
    explicit PlaceholderModule(const char* name) : m_name(name) {}
    String GetName() const override { return m_name; }
    String GetVersion() const override { return "1.02"; }

  private:
    const char* m_name;
};

}  // namespace vsdk
