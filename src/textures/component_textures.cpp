// component_textures.cpp: folders, path lookup, slot commands and copying of the component
// textures of a linked object's module. Every evaluator cell follows its texture.
#include "textures/component_textures.h"

#include <algorithm>
#include <cstdio>

#include "module/module.h"
#include "module/module_type.h"
#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {

constexpr const char* kNumberedPrefix = "./Component #";
constexpr const char* kChildPrefix = "./";
constexpr uint32_t kChildPrefixLength = 2;

// Resizes cells to count, keeping the cells both sizes cover.
void ResizeCells(Array<Handle<TextureEvaluator>>& cells, uint32_t count) {
    if (static_cast<uint32_t>(cells.Size()) == count) return;
    Array<Handle<TextureEvaluator>> resized;
    resized.Initialize(static_cast<int32_t>(count), 0);
    const uint32_t kept = std::min(count, static_cast<uint32_t>(cells.Size()));
    for (uint32_t i = 0; i < kept; ++i)
        resized[i] = cells[i];
    cells = resized;
}

}  // namespace

void ComponentTextures::Reset(uint32_t count, Array<Handle<TextureEvaluator>>& evaluators) {
    m_cells = Array<Handle<Texture>>();
    m_cells.Initialize(static_cast<int32_t>(count), 0);
    evaluators = Array<Handle<TextureEvaluator>>();
    evaluators.Initialize(static_cast<int32_t>(count), 0);
}

String ComponentTextures::Folder(const LinkedObject& object, uint32_t index) {
    const String name =
        TakeLinkedText(object, object.GetComponentName(static_cast<int32_t>(index)));
    if (name.IsEmpty()) return kNumberedPrefix + FormatUnsigned(index) + "/";
    return kChildPrefix + name + "/";
}

String ComponentTextures::ChildName(const LinkedObject& object, uint32_t index) const {
    if (index >= Count()) return String();
    return Folder(object, index) + m_cells[index]->GetLabel();
}

uint32_t ComponentTextures::IndexOfPath(const LinkedObject& object, const String& path) const {
    uint32_t index = kNoComponent;
    if (path.StartsWith(kNumberedPrefix)) {
        unsigned number = 0;
        // The closing "/" need not be there.
        if (std::sscanf(path.CStr(), "./Component #%u/", &number) == 1) index = number;
    } else if (path.StartsWith(kChildPrefix)) {
        const uint32_t slash = path.FindChar('/', kChildPrefixLength, String::kAll);
        const String name =
            slash == String::kNotFound ? String() : path.Substring(kChildPrefixLength, slash - 1);
        index = static_cast<uint32_t>(object.FindComponent(name.CStr()));
    }
    return index < Count() ? index : kNoComponent;
}

bool ComponentTextures::SetChildByName(const LinkedObject& object, const String& name,
                                       const Handle<Module>& replacement,
                                       Array<Handle<TextureEvaluator>>& evaluators) {
    if (!replacement.IsEmpty() && replacement->GetType() != ModuleType::kTexture) return false;
    const uint32_t index = IndexOfPath(object, name);
    if (index == kNoComponent) return false;
    // The cell must not outlive the texture it points into.
    evaluators[index].Reset();
    if (replacement.IsEmpty()) {
        m_cells[index].Reset();
        return true;
    }
    m_cells[index] = Handle<Texture>::StaticCast(replacement);
    BindSlotEvaluator(m_cells[index], evaluators[index]);
    return true;
}

Array<String> ComponentTextures::GetCommandNames(const LinkedObject& object,
                                                 Module* context) const {
    Array<String> names;
    for (uint32_t i = 0; i < Count(); ++i) {
        Array<String> commands = GetTextureSlotCommands(m_cells[i], context);
        for (const String& command : PrependPath(commands, Folder(object, i)))
            names.Append(command);
    }
    return names;
}

bool ComponentTextures::ExecuteCommand(const LinkedObject& object, const String& command,
                                       Module* context,
                                       Array<Handle<TextureEvaluator>>& evaluators) {
    const uint32_t index = IndexOfPath(object, command);
    if (index == kNoComponent) return false;
    // Only the folder's own commands; a deeper path is meant for the texture itself.
    const uint32_t folderEnd = command.FindChar('/', kChildPrefixLength, String::kAll);
    String rest;
    if (folderEnd == String::kNotFound) {
        rest = command.Substring(kChildPrefixLength, String::kAll);
    } else {
        rest = command.Substring(folderEnd + 1, String::kAll);
        if (rest.FindChar('/', 0, String::kAll) != String::kNotFound) return false;
    }
    return ExecuteTextureSlotCommand(m_cells[index], rest, context, evaluators[index]);
}

void ComponentTextures::CloneFrom(const ComponentTextures& source, uint32_t count,
                                  Array<Handle<TextureEvaluator>>& evaluators) {
    m_cells = Array<Handle<Texture>>();
    m_cells.Initialize(static_cast<int32_t>(count), 0);
    ResizeCells(evaluators, count);
    // The source's list may be shorter or longer than its object now declares.
    const uint32_t covered = std::min(count, source.Count());
    for (uint32_t i = 0; i < covered; ++i) {
        const Handle<Texture>& original = source.m_cells[i];
        if (original.IsEmpty()) continue;
        const Handle<Module> copy = original->Clone();
        m_cells[i] = !copy.IsEmpty() && copy->GetType() == ModuleType::kTexture
                         ? Handle<Texture>::StaticCast(copy)
                         : Handle<Texture>(new Texture());
        evaluators[i].Reset();
        BindSlotEvaluator(m_cells[i], evaluators[i]);
    }
}

}  // namespace vsdk
