// builtin_modules.h: the registration tables of the built-in module kinds and of the
// extension kinds registered after them. The tables in builtin_modules.cpp are the one place
// the order is stated: it is the order of every enumeration and the tie-break of every
// lookup, and the tests read it from here.
#pragma once

#include <cstdint>

#include "module/module_template.h"

namespace vsdk {

/// The number of built-in kinds: the entries of the built-in table, counted by the compiler.
extern const uint32_t kBuiltinModuleCount;

/// The record of built-in kind i (0 to kBuiltinModuleCount - 1), built from the module's own
/// entry points; an empty record past the table.
ModuleTemplate GetBuiltinModuleTemplate(uint32_t index);

/// The number of extension kinds, registered after the built-ins and grouped by kind: the
/// entries of the extension table, counted by the compiler.
extern const uint32_t kExtensionModuleCount;

/// The record of extension kind i (0 to kExtensionModuleCount - 1); an empty record past the
/// table.
ModuleTemplate GetExtensionModuleTemplate(uint32_t index);

}  // namespace vsdk
