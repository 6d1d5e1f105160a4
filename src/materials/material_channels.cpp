// material_channels.cpp: ensure, bind, children, commands, Prepare, Simplify and Clone of channels.
// A material enters the command context for the length of each command request.
#include "materials/material_channels.h"

#include "textures/retained_texture_evaluator.h"
#include "textures/texture_slot_commands.h"

namespace vsdk::material_channels {

namespace {

constexpr const char* kBaseSuffix = "@Base";
constexpr const char* kCurrentFolder = "./";
constexpr uint32_t kCurrentFolderLength = 2;

/// Ensures and binds one channel.
void EnsureAndBind(const ChannelSlot& slot) {
    Ensure(slot.texture);
    BindSlotEvaluator(slot.texture, slot.evaluator);
}

}  // namespace

void LetGo(const ChannelSlot& slot) {
    LetGoOfTexture(slot.texture, slot.evaluator);
}

void Ensure(Handle<Texture>& texture) {
    if (texture.IsEmpty()) texture = Handle<Texture>(new Texture());
}

void Clear(const ChannelSlot& slot) {
    LetGo(slot);
    slot.evaluator.Reset();
    slot.texture.Reset();
}

int32_t Find(std::span<const ChannelSlot> slots, const String& name) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (name.StartsWith(slots[i].prefix)) return static_cast<int32_t>(i);
    }
    return -1;
}

String ChildName(const ChannelSlot& slot) {
    return slot.prefix + slot.texture->GetLabel();
}

bool SetChild(std::span<const ChannelSlot> slots, const String& name,
              const Handle<Module>& replacement) {
    const int32_t index = Find(slots, name);
    if (index < 0) return false;
    const ChannelSlot& slot = slots[static_cast<size_t>(index)];
    if (replacement.IsEmpty()) {
        Clear(slot);
        return true;
    }
    if (replacement->GetType() != ModuleType::kTexture) return false;
    LetGo(slot);
    slot.evaluator.Reset();
    slot.texture = Handle<Texture>::StaticCast(replacement);
    EnsureAndBind(slot);
    return true;
}

Array<String> GetCommandNames(std::span<const ChannelSlot> slots, Module& material,
                              ModuleGroup* context) {
    const ContextEntry entry(context, &material);
    Array<String> names;
    for (const ChannelSlot& slot : slots) {
        const String prefix(slot.prefix);
        for (const String& command : GetTextureSlotCommands(slot.texture, context)) {
            // A command that is itself a path joins the prefix's folder.
            names.Append(command.StartsWith(kCurrentFolder)
                             ? prefix + command.Substring(kCurrentFolderLength, String::kAll)
                             : prefix + command);
        }
    }
    return names;
}

bool ExecuteCommand(std::span<const ChannelSlot> slots, const String& command, Module& material,
                    ModuleGroup* context) {
    const ContextEntry entry(context, &material);
    const int32_t index = Find(slots, command);
    if (index < 0) return false;
    const ChannelSlot& slot = slots[static_cast<size_t>(index)];
    return ExecuteTextureSlotCommand(slot.texture, command.GetPathRemainder(), context,
                                     slot.evaluator);
}

void Prepare(std::span<const ChannelSlot> slots) {
    for (const ChannelSlot& slot : slots)
        EnsureAndBind(slot);
    for (const ChannelSlot& slot : slots) {
        Ensure(slot.texture);
        slot.texture->Prepare();
    }
}

void Simplify(std::span<const ChannelSlot> slots) {
    for (const ChannelSlot& slot : slots) {
        Ensure(slot.texture);
        if (slot.texture->IsVoid()) Clear(slot);
    }
}

void CloneTextures(std::span<const ChannelSlot> slots) {
    for (const ChannelSlot& slot : slots) {
        if (slot.texture.IsEmpty()) continue;
        slot.texture = Handle<Texture>::StaticCast(slot.texture->Clone());
        EnsureAndBind(slot);
    }
}

bool ReadBaseCell(std::span<const BaseCell> cells, const String& name, ParameterValue& value) {
    if (!name.EndsWith(kBaseSuffix)) return false;
    for (const BaseCell& cell : cells) {
        if (cell.prefix == nullptr || name.StartsWith(cell.prefix)) {
            value = ParameterValue::List(cell.cell);
            return true;
        }
    }
    return false;
}

}  // namespace vsdk::material_channels
