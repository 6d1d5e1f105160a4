// texture_slot_commands.cpp: the "Set " and "Reset" commands of a texture slot.
// Setting the texture already in the slot is not offered, so its own name is left out.
#include "textures/texture_slot_commands.h"

#include "module/linker.h"
#include "module/module_type.h"
#include "textures/retained_texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

namespace {
constexpr const char* kSetPrefix = "Set ";
constexpr uint32_t kSetPrefixLength = 4;
constexpr const char* kReset = "Reset";
}  // namespace

Array<String> GetTextureSlotCommands(const Handle<Texture>& slot, Module* context) {
    Array<String> commands;
    if (const Linker* linker = FindContextLinker(context)) {
        const String label = slot->GetLabel();
        for (int32_t index = linker->FindNext(ModuleType::kTexture, -1); index != -1;
             index = linker->FindNext(ModuleType::kTexture, index)) {
            const String name(linker->GetName(static_cast<uint32_t>(index)));
            if (!(name == label)) commands.Append(kSetPrefix + name);
        }
    }
    if (!slot.IsEmpty()) commands.Append(String(kReset));
    return commands;
}

Handle<Texture> NewSlotTexture(const String& command, Module* context) {
    if (!command.StartsWith(kSetPrefix)) return Handle<Texture>();
    Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return Handle<Texture>();
    const String name = command.Substring(kSetPrefixLength, String::kAll);
    const int32_t index = linker->Lookup(name, ModuleType::kTexture);
    // The Linker's own classes (negative indices) are never textures.
    if (index < 0) return Handle<Texture>();
    Handle<Module> created(linker->CreateObject(index));
    // A module library's object is checked all the same: a slot holds textures only.
    if (created.IsEmpty() || created->GetType() != ModuleType::kTexture) return Handle<Texture>();
    return Handle<Texture>::StaticCast(created);
}

void BindSlotEvaluator(const Handle<Texture>& slot, Handle<TextureEvaluator>& evaluator) {
    TextureEvaluator* part = slot->GetEvaluator();
    // A cell bound already keeps its block, so whoever shares it stays in this slot's care.
    if (part != nullptr && !evaluator.IsEmpty() && evaluator.Get() == part) return;
    evaluator = part ? Handle<TextureEvaluator>::Borrow(part) : Handle<TextureEvaluator>();
}

bool ExecuteTextureSlotCommand(Handle<Texture>& slot, const String& command, Module* context,
                               Handle<TextureEvaluator>& evaluator) {
    if (command.StartsWith(kSetPrefix)) {
        Handle<Texture> created = NewSlotTexture(command, context);
        if (created.IsEmpty()) return false;
        // The cell must not outlive the texture it points into, nor must those bound to it.
        LetGoOfTexture(slot, evaluator);
        evaluator.Reset();
        slot = created;
        BindSlotEvaluator(slot, evaluator);
        return true;
    }
    if (command.Equals(kReset)) {
        LetGoOfTexture(slot, evaluator);
        evaluator.Reset();
        slot.Reset();
        return true;
    }
    return false;
}

}  // namespace vsdk
