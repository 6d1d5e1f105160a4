// importer_support.h: helpers the scene importers share.
// Labels from file names, template look-ups through the Linker and timed log lines.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/module.h"

namespace vsdk {

class Kernel;

/// The file's base name: the text after the last "/" or "\", without its last extension.
String ImportLabel(const String& file);

/// The template index of name and type, or -1 after logging warning (when not null).
int32_t LookupTemplate(Kernel& kernel, const char* name, uint32_t type, const char* warning);

/// A new module of the template at index, empty for -1.
Handle<Module> CreateFromTemplate(Kernel& kernel, int32_t index);

/// Whole seconds of the wall clock.
uint32_t WallSeconds();

}  // namespace vsdk
