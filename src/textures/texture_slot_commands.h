// texture_slot_commands.h: the commands of one texture slot of a module.
// Callers put the slot's child path in front of each entry.
#pragma once

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "module/module_fwd.h"

namespace vsdk {

class Texture;
class TextureEvaluator;

/// "Set " + each registered texture name other than the label of the slot's texture (the
/// null texture's for an empty slot), found through the context's "Linker"; then "Reset"
/// when the slot holds a texture. Without a context or a Linker only "Reset" can appear.
Array<String> GetTextureSlotCommands(const Handle<Texture>& slot, Module* context);

/// The new texture that a slot command "Set " + a registered texture name asks for, made
/// through the context's "Linker"; empty for any other command, without a Linker, or when
/// the name is no registered texture or its object is not a texture.
Handle<Texture> NewSlotTexture(const String& command, Module* context);

/// Binds evaluator to the evaluator part of the slot's texture, as a non-owning handle (the
/// slot owns the texture); empty when the texture has none. The old reference is released,
/// unless it is bound to that part already: then its block stays.
void BindSlotEvaluator(const Handle<Texture>& slot, Handle<TextureEvaluator>& evaluator);

/// Runs a slot command: "Set " + a registered texture name puts a new texture of that kind
/// into the slot and binds evaluator to it; "Reset" empties both. Others bound to the cell
/// keep the old texture (LetGoOfTexture). False, and nothing
/// changed, for any other command, a context without a "Linker", or a texture that cannot
/// be looked up or created.
bool ExecuteTextureSlotCommand(Handle<Texture>& slot, const String& command, Module* context,
                               Handle<TextureEvaluator>& evaluator);

}  // namespace vsdk
