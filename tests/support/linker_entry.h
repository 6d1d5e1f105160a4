// linker_entry.h: building Linker entries from test functions.
// The creator may be a lambda without captures; it is stored as the entry's plain entry point.
#pragma once

#include <cstdint>

#include "module/module_template.h"

namespace vsdk::test_support {

/// A plain entry: a name, a type code and a creator (none: the entry makes nothing).
inline ModuleTemplate Entry(GetModuleNameFunction name, uint32_t type,
                            GetNewObjectFunction create = nullptr) {
    ModuleTemplate entry;
    entry.getNewObject = reinterpret_cast<EntryPoint>(create);
    entry.getModuleName = name;
    entry.type = type;
    return entry;
}

}  // namespace vsdk::test_support
