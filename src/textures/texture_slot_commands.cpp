// texture_slot_commands.cpp: the "Set " and "Reset" commands of a texture slot.
// Setting the texture already in the slot is not offered, so its own name is left out.
#include "textures/texture_slot_commands.h"

#include "kernel/linker.h"
#include "kernel/module_type.h"
#include "textures/texture.h"

namespace vsdk {

Array<String> GetTextureSlotCommands(const Handle<Texture>& slot, Module* context) {
    Array<String> commands;
    if (const Linker* linker = FindContextLinker(context)) {
        const String label = slot->GetLabel();
        for (int32_t index = linker->FindNext(ModuleType::kTexture, -1); index != -1;
             index = linker->FindNext(ModuleType::kTexture, index)) {
            const String name(linker->GetName(static_cast<uint32_t>(index)));
            if (!(name == label)) commands.Append("Set " + name);
        }
    }
    if (!slot.IsEmpty()) commands.Append(String("Reset"));
    return commands;
}

}  // namespace vsdk
