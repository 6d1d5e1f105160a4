// texture_member_list.cpp: the member list of composite textures and their layer cells.
// Cells are bound anew by Prepare; between binds they may follow another texture's members.
#include "textures/texture_member_list.h"

#include "module/linker.h"
#include "module/module_group.h"

namespace vsdk {

namespace {

// GetCommandNames joins these with module names and labels: a member labelled Wood gives
// "./Wood/Remove".
constexpr const char* kAdd = "Add ";
constexpr const char* kRemoveAll = "Remove All";
constexpr const char* kRemove = "/Remove";

/// A cell referring to the evaluator of texture without owning it.
Handle<TextureEvaluator> EvaluatorCell(Texture& texture) {
    // A texture without an evaluator still gets a cell, an empty one that reads as black, so cells
    // and owners keep matching indices.
    TextureEvaluator* evaluator = texture.GetEvaluator();
    return evaluator != nullptr ? Handle<TextureEvaluator>::Borrow(evaluator)
                                : Handle<TextureEvaluator>();
}

// TextureHolds casts to LayeredEvaluator on this answer, so a kind may be listed only if its class
// derives from it, and a new layered kind has to be added.
bool IsLayeredKind(int kind) {
    return kind == EvaluatorKind::kWeighted || kind == EvaluatorKind::kCombined ||
           kind == EvaluatorKind::kSynthesis;
}

}  // namespace

// Searches the owners because a cell leads only to an evaluator, not to its module. It calls
// TextureHolds, which comes back here for nested layered textures.
bool LayeredEvaluator::LayersHold(const Module* target) const {
    for (const Handle<Texture>& owner : m_owners) {
        if (!owner.IsEmpty() && TextureHolds(*owner, target)) return true;
    }
    return false;
}

bool LayeredEvaluator::AnyLayer(bool (TextureEvaluator::*test)() const) const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if ((GetLayer(i).*test)()) return true;
    }
    return false;
}

// Without layers this is true, while AnyLayer is false; callers have to treat the empty list
// themselves where that matters.
bool LayeredEvaluator::AllLayers(bool (TextureEvaluator::*test)() const) const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (!(GetLayer(i).*test)()) return false;
    }
    return true;
}

void LayeredEvaluator::AppendLayer(const Handle<Texture>& owner) {
    m_cells.Append(EvaluatorCell(*owner));
    m_owners.Append(owner);
}

void LayeredEvaluator::RemoveLayer(uint32_t index) {
    // After a hand-over the cells may be fewer than the members.
    if (index < GetLayerCount()) m_cells.Remove(index, 1);
    if (static_cast<int32_t>(index) < m_owners.Size()) m_owners.Remove(index, 1);
}

void LayeredEvaluator::ClearLayers() {
    m_cells = Array<Handle<TextureEvaluator>>();
    m_owners = Array<Handle<Texture>>();
}

// The borrowed cells keep no texture alive, so the members are stored beside them as owners.
// TakeLayers copies both arrays for the same reason.
void LayeredEvaluator::BindLayers(const Array<Handle<Texture>>& members) {
    Array<Handle<TextureEvaluator>> cells;
    for (const Handle<Texture>& member : members)
        cells.Append(EvaluatorCell(*member));
    m_cells = cells;
    m_owners = members;
}

void LayeredEvaluator::TakeLayers(const LayeredEvaluator& other) {
    if (&other == this) return;
    m_cells = other.m_cells;
    m_owners = other.m_owners;
}

// Looks at the module itself, then its child cells, then the layers its evaluator is bound to,
// which may belong to another texture and so be absent from the children. The recursion ends only
// while no texture holds itself, which CanAppend guards.
bool TextureHolds(const Module& tree, const Module* target) {
    if (&tree == target) return true;
    for (uint32_t i = 0; i < tree.GetChildCount(); ++i) {
        const Handle<Module>* cell = tree.GetChildCellConst(i);
        if (cell != nullptr && !cell->IsEmpty() && TextureHolds(**cell, target)) return true;
    }
    // Only a texture may be cast to Texture and asked for an evaluator.
    if (tree.GetType() != ModuleType::kTexture) return false;
    const TextureEvaluator* evaluator = static_cast<const Texture&>(tree).GetEvaluator();
    return evaluator != nullptr && IsLayeredKind(evaluator->GetKind()) &&
           static_cast<const LayeredEvaluator*>(evaluator)->LayersHold(target);
}

const Handle<Module>* TextureMemberList::Cell(uint32_t index) const {
    return index < Count() ? &m_members[index] : nullptr;
}

Array<String> TextureMemberList::GetCommandNames(ModuleGroup* context) const {
    Array<String> names;
    // Without a linker no "Add" command can be offered, but the removal commands still are.
    if (const Linker* linker = FindContextLinker(context)) {
        for (const String& name : linker->GetModuleNames(ModuleType::kTexture))
            names.Append(kAdd + name);
    }
    names.Append(String(kRemoveAll));
    for (const Handle<Texture>& member : m_members)
        names.Append("./" + member->GetLabel() + kRemove);
    return names;
}

// Refuses self and whatever already contains it. If A holds B, appending A to B fails because
// TextureHolds finds B inside A; accepting it would close a loop.
bool TextureMemberList::CanAppend(const Handle<Module>& child, const Module* self) const {
    return !child.IsEmpty() && child->GetType() == ModuleType::kTexture &&
           !TextureHolds(*child, self);
}

Handle<Texture> TextureMemberList::Create(const String& name, ModuleGroup* context) {
    Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return Handle<Texture>();
    const int32_t index = linker->Lookup(name, ModuleType::kTexture);
    if (index < 0) return Handle<Texture>();
    // The handle takes the object before the kind is tested, so a refused object is released on
    // return.
    const Handle<Module> created(linker->CreateObject(index));
    // The Linker answers by kind, but a module library's object is checked all the same.
    if (created.IsEmpty() || created->GetType() != ModuleType::kTexture) return Handle<Texture>();
    return Handle<Texture>::StaticCast(created);
}

// Find, GetCommandNames and CloneMembers use each member without testing it, so empty cells
// receive a null texture.
void TextureMemberList::FillEmptyCells() {
    for (Handle<Texture>& member : m_members) {
        if (member.IsEmpty()) member = Handle<Texture>(new Texture());
    }
}

// A clone that is missing or of another kind becomes a null texture, which keeps the count and
// positions. Layer cells are not touched and follow the old members until they are bound again.
void TextureMemberList::CloneMembers() {
    for (Handle<Texture>& member : m_members) {
        Handle<Module> clone = member->Clone();
        member = clone.IsEmpty() || clone->GetType() != ModuleType::kTexture
                     ? Handle<Texture>(new Texture())
                     : Handle<Texture>::StaticCast(clone);
    }
}

// Among members with equal labels the first one is found.
int32_t TextureMemberList::Find(const String& label) const {
    for (int32_t i = 0; i < m_members.Size(); ++i) {
        if (m_members[static_cast<uint32_t>(i)]->GetLabel() == label) return i;
    }
    return -1;
}

}  // namespace vsdk
