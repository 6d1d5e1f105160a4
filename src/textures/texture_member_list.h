// texture_member_list.h: composite textures: ordered member textures and their evaluators.
// Shared by the Weighted, Combined and Synthesis textures; evaluation reads only the cells.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "interaction/texture_evaluator.h"
#include "module/module_type.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "textures/texture.h"

namespace vsdk {

/// An evaluator over an ordered list of layer evaluators. Each cell refers to the evaluator
/// part of a texture without owning it; beside it the evaluator keeps a reference to that
/// texture, so a copy stays valid after the composite dropped the member. An empty cell
/// reads as the base evaluator (black, uniform, normal (0, 0, 1)).
class LayeredEvaluator : public TextureEvaluator {
  public:
    uint32_t GetLayerCount() const { return static_cast<uint32_t>(m_cells.Size()); }
    /// Layer i (below GetLayerCount()).
    const TextureEvaluator& GetLayer(uint32_t i) const { return *m_cells[i]; }
    /// The cell of layer i (below GetLayerCount()).
    Handle<TextureEvaluator>& GetLayerCell(uint32_t i) { return m_cells[i]; }
    bool IsLayerEmpty(uint32_t i) const { return m_cells[i].IsEmpty(); }
    /// Whether the textures behind the cells hold target (the cells then reach it).
    bool LayersHold(const Module* target) const;
    /// Whether test answers true for some layer; false without layers.
    bool AnyLayer(bool (TextureEvaluator::*test)() const) const;
    /// Whether test answers true for every layer; true without layers.
    bool AllLayers(bool (TextureEvaluator::*test)() const) const;

    // The changes of the layer list, in step with the member list. Weighted evaluators
    // hide these to keep their weights in step too.
    /// Appends a cell for owner's evaluator (an empty cell when it has none).
    void AppendLayer(const Handle<Texture>& owner);
    void RemoveLayer(uint32_t index);
    void ClearLayers();
    /// One cell per member, each bound to the member's current evaluator.
    void BindLayers(const Array<Handle<Texture>>& members);
    /// Takes over other's cells (and the references behind them).
    void TakeLayers(const LayeredEvaluator& other);

  protected:
    Array<Handle<TextureEvaluator>> m_cells;
    /// owners[i] is the texture whose evaluator cells[i] refers to.
    Array<Handle<Texture>> m_owners;
};

/// A layered evaluator of kind Kind whose colours fold the layers' colours one way, whatever
/// the colour asked for (at a hit, at a point or the average): Derived answers
///   template <class LayerColor> void Combine(RGB& out, LayerColor color) const;
/// where color(layer, out) writes one layer's colour.
template <class Derived, int32_t Kind>
class CombiningEvaluator : public LayeredEvaluator {
  public:
    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override {
        Self().Combine(out, [&](const TextureEvaluator& layer, RGB& color) {
            layer.Evaluate(direction, hit, color);
        });
    }
    void EvaluateAt(float x, float y, float z, RGB& out) const override {
        Self().Combine(out, [&](const TextureEvaluator& layer, RGB& color) {
            layer.EvaluateAt(x, y, z, color);
        });
    }
    void GetAverageColor(RGB& out) const override {
        Self().Combine(
            out, [](const TextureEvaluator& layer, RGB& color) { layer.GetAverageColor(color); });
    }
    int GetKind() const override { return Kind; }

  private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

/// Whether tree is target or holds it through its children or its layer cells.
bool TextureHolds(const Module& tree, const Module* target);

/// The shared module part of the composite textures: members created by "Add " + name
/// through the context's Linker, appended by SetChildByName, removed by "./" + label +
/// "/Remove" or "Remove All"; read-only child cells; Prepare rebinds the cells and prepares
/// every member; Clone copies every member.
class TextureMemberList {
  public:
    uint32_t Count() const { return static_cast<uint32_t>(m_members.Size()); }
    const Array<Handle<Texture>>& Members() const { return m_members; }
    const Handle<Module>* Cell(uint32_t index) const;

    /// The "Add " commands (with the context's Linker), "Remove All" and each member's
    /// "./" + label + "/Remove".
    Array<String> GetCommandNames(ModuleGroup* context) const;

    /// Only a texture that neither is self nor holds it: a loop would evaluate forever.
    bool CanAppend(const Handle<Module>& child, const Module* self) const;
    /// A new texture of the registered name, or an empty handle.
    static Handle<Texture> Create(const String& name, ModuleGroup* context);

    void Append(const Handle<Texture>& member) { m_members.Append(member); }
    void Remove(uint32_t index) { m_members.Remove(index, 1); }
    void Clear() { m_members = Array<Handle<Texture>>(); }
    /// Fills each empty member cell with a new null texture.
    void FillEmptyCells();
    /// Replaces every member by its clone (an empty clone by a new null texture).
    void CloneMembers();
    /// The index of the member labelled label, or −1.
    int32_t Find(const String& label) const;

  private:
    Array<Handle<Texture>> m_members;
};

/// A composite texture module over Evaluator (a LayeredEvaluator): the member commands,
/// children, Prepare, Clone and the evaluator hand-over of its kind. Derived is the final
/// module class; it states its kName, and its name, version and type word follow from it.
template <class Derived, class Evaluator>
class CompositeTexture : public NamedModule<Derived, TabledModule<Texture>>, public Evaluator {
  public:
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    /// Every member cloned, so the copy shares none of them.
    Handle<Module> Clone() const override {
        auto* copy = new Derived(static_cast<const Derived&>(*this));
        copy->m_list.CloneMembers();
        copy->Evaluator::BindLayers(copy->m_list.Members());
        return Handle<Module>(copy);
    }
    uint32_t GetChildCount() const override { return m_list.Count(); }
    /// Members are changed through the commands only.
    Handle<Module>* GetChildCell(uint32_t) override { return nullptr; }
    const Handle<Module>* GetChildCellConst(uint32_t index) const override {
        return m_list.Cell(index);
    }
    bool SetChildByName(const String&, const Handle<Module>& child, uint32_t) override {
        if (!m_list.CanAppend(child, this)) return false;
        AppendMember(Handle<Texture>::StaticCast(child));
        return true;
    }
    Array<String> GetCommandNames(ModuleGroup* context) override {
        return m_list.GetCommandNames(context);
    }
    bool ExecuteCommand(const String& command, ModuleGroup* context) override {
        if (command.StartsWith("./")) {
            const int32_t index = m_list.Find(GetPathHead(command));
            if (index < 0 || !command.GetPathRemainder().Equals("Remove")) return false;
            m_list.Remove(static_cast<uint32_t>(index));
            Evaluator::RemoveLayer(static_cast<uint32_t>(index));
            return true;
        }
        if (command.StartsWith("Add ")) {
            const Handle<Texture> created =
                TextureMemberList::Create(String(command.CStr() + 4), context);
            if (created.IsEmpty()) return false;
            AppendMember(created);
            return true;
        }
        if (command.Equals("Remove All")) {
            Evaluator::ClearLayers();
            m_list.Clear();
            return true;
        }
        return false;
    }

    TextureEvaluator* GetEvaluator() override { return static_cast<Evaluator*>(this); }
    /// Only an evaluator of the same kind whose layers do not reach this texture.
    bool AssignEvaluator(const TextureEvaluator& other) override {
        if (other.GetKind() != Evaluator::GetKind()) return false;
        const auto& layered = static_cast<const Evaluator&>(other);
        if (&layered != static_cast<const Evaluator*>(this) && layered.LayersHold(this)) {
            return false;
        }
        Evaluator::TakeLayers(layered);
        return true;
    }
    void Prepare() override {
        m_list.FillEmptyCells();
        Evaluator::BindLayers(m_list.Members());
        for (const Handle<Texture>& member : m_list.Members())
            member->Prepare();
    }
    Handle<TextureEvaluator> CreateEvaluator() const override {
        return Handle<TextureEvaluator>(new Evaluator(*this));
    }

  protected:
    const ParameterTable& GetParameterTable() const override {
        static constexpr ParameterTable kNoParameters{std::span<const ParameterSpec>()};
        return kNoParameters;
    }
    void AppendMember(const Handle<Texture>& member) {
        m_list.Append(member);
        Evaluator::AppendLayer(member);
    }

    TextureMemberList m_list;
};

}  // namespace vsdk
