// texture_slot_commands.h: the commands of one texture slot of a module.
// Callers put the slot's child path in front of each entry.
#pragma once

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "kernel/module_fwd.h"

namespace vsdk {

class Texture;

/// "Set " + each registered texture name other than the label of the slot's texture (the
/// null texture's for an empty slot), found through the context's "Linker"; then "Reset"
/// when the slot holds a texture. Without a context or a Linker only "Reset" can appear.
Array<String> GetTextureSlotCommands(const Handle<Texture>& slot, Module* context);

}  // namespace vsdk
