// builtin_modules.h: the registration tables of the 39 built-in module kinds and of the
// extension kinds registered after them. The order is the order of every enumeration and
// the tie-break of every lookup.
#pragma once

#include <cstdint>

#include "module/module_template.h"

namespace vsdk {

inline constexpr uint32_t kBuiltinModuleCount = 39;
/// The image library's credit line is written after this many registrations.
inline constexpr uint32_t kImageLibraryCreditAfter = 32;

/// The record of built-in kind i (0 to 38), built from the module's own entry points.
ModuleTemplate GetBuiltinModuleTemplate(uint32_t index);

/// The extension kinds, registered after the built-ins, grouped by kind.
inline constexpr uint32_t kExtensionModuleCount = 31;

/// The record of extension kind i (0 to kExtensionModuleCount - 1).
ModuleTemplate GetExtensionModuleTemplate(uint32_t index);

}  // namespace vsdk
