// component_textures.h: the texture children of the modules built around a linked object.
// One texture per component the object declares; an evaluator cell beside each, in step.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "interaction/texture_evaluator.h"
#include "module/linked_object.h"
#include "module/linked_object_access.h"
#include "module/module_group.h"
#include "textures/texture.h"

namespace vsdk {

/// The component textures of a linked object's module, with the operations that keep the
/// evaluator cells of its bridge bound to them. Component i lives under the folder
/// "./" + the object's name of i + "/", or "./Component #i/" when the object names none.
class ComponentTextures {
  public:
    static constexpr uint32_t kNoComponent = 0xFFFFFFFF;

    /// count empty components; evaluators is resized to match.
    void Reset(uint32_t count, Array<Handle<TextureEvaluator>>& evaluators);
    uint32_t Count() const { return static_cast<uint32_t>(m_cells.Size()); }
    /// Cell index, or null past the count.
    Handle<Texture>* Cell(uint32_t index) { return index < Count() ? &m_cells[index] : nullptr; }
    const Handle<Texture>* Cell(uint32_t index) const {
        return index < Count() ? &m_cells[index] : nullptr;
    }

    static String Folder(const LinkedObject& object, uint32_t index);
    /// The folder and the label of the texture (the null texture's when empty); "" past
    /// the count.
    String ChildName(const LinkedObject& object, uint32_t index) const;
    /// The component a path names: "./Component #n" (the number), else "./" + a name + "/"
    /// (the object's component of that name); kNoComponent when none is in range.
    uint32_t IndexOfPath(const LinkedObject& object, const String& path) const;

    /// An empty handle empties the component, a texture replaces it; false for a module
    /// that is no texture or a name that addresses no component.
    bool SetChildByName(const LinkedObject& object, const String& name,
                        const Handle<Module>& replacement,
                        Array<Handle<TextureEvaluator>>& evaluators);
    /// Each component's slot commands behind its folder, in component order.
    Array<String> GetCommandNames(const LinkedObject& object, Module* context) const;
    /// "<folder>Set <texture>" and "<folder>Reset"; false for anything else.
    bool ExecuteCommand(const LinkedObject& object, const String& command, Module* context,
                        Array<Handle<TextureEvaluator>>& evaluators);

    /// The components of a copy: count empty cells, then over the first components that
    /// both source and count cover, a clone of each set texture (a null texture when it
    /// cannot be cloned) with its evaluator cell rebound. Cells of empty source components
    /// keep the evaluator cells as copied.
    void CloneFrom(const ComponentTextures& source, uint32_t count,
                   Array<Handle<TextureEvaluator>>& evaluators);

  private:
    Array<Handle<Texture>> m_cells;
};

/// The module side of a module around a linked object: Kind is the module kind base
/// (Emittance, Material), Bridge the part that forwards the kind's queries to the object
/// (it holds the object as m_link and the evaluator cells as m_componentEvaluators). The
/// module's name, version, description, parameters and groups are the object's; its
/// children are the component textures. The derived class supplies Clone.
template <class Kind, class Bridge>
class LinkedComponentModule : public Kind, public Bridge {
  public:
    using Link = typename Bridge::Link;

    /// Takes the object (an empty handle reads as the default object) and sizes the
    /// components from its count.
    explicit LinkedComponentModule(Handle<Link> object) : Bridge(std::move(object)) {
        m_components.Reset(ObjectComponentCount(), this->m_componentEvaluators);
    }
    LinkedComponentModule& operator=(const LinkedComponentModule&) = delete;

    // Module.
    String GetName() const override { return TakeLinkedText(Object(), Object().GetName()); }
    String GetVersion() const override { return TakeLinkedText(Object(), Object().GetVersion()); }
    String GetDescription() const override {
        return TakeLinkedText(Object(), Object().GetDescription());
    }
    bool IsVoid() const override { return false; }
    uint32_t GetChildCount() const override { return m_components.Count(); }
    /// Components change only through operations that keep their evaluator cells in step.
    Handle<Module>* GetChildCell(uint32_t) override { return nullptr; }
    const Handle<Module>* GetChildCellConst(uint32_t index) const override {
        return m_components.Cell(index);
    }
    String GetChildName(uint32_t index) const override {
        return m_components.ChildName(Object(), index);
    }
    bool SetChildByName(const String& name, const Handle<Module>& replacement, uint32_t) override {
        return m_components.SetChildByName(Object(), name, replacement,
                                           this->m_componentEvaluators);
    }
    Array<String> GetCommandNames(ModuleGroup* context) override {
        const ContextEntry entry(context, this);
        return m_components.GetCommandNames(Object(), context);
    }
    bool ExecuteCommand(const String& command, ModuleGroup* context) override {
        const ContextEntry entry(context, this);
        return m_components.ExecuteCommand(Object(), command, context, this->m_componentEvaluators);
    }
    Array<String> GetParameterNames(ModuleGroup*) override {
        return GetLinkedParameterNames(Object());
    }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        const int32_t index = FindLinkedParameter(Object(), name);
        return index >= 0 && GetLinkedParameter(Object(), index, value);
    }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        const int32_t index = FindLinkedParameter(Object(), name);
        return index >= 0 && SetLinkedParameter(*this->m_link, index, value);
    }
    String GetParameterDescription(const String& name, ModuleGroup*) override {
        return GetLinkedParameterDescription(Object(), name);
    }
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup*) override {
        return GetLinkedParameterOptions(Object(), name);
    }
    uint32_t GetParameterGroupCount() const override { return GetLinkedGroupCount(Object()); }
    String GetParameterGroupName(uint32_t group) const override {
        return GetLinkedGroupName(Object(), group);
    }
    uint32_t GetParameterGroupSize(uint32_t group) const override {
        return GetLinkedGroupSize(Object(), group);
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        return GetLinkedGroupItemFlag(Object(), group, item);
    }
    /// A component item is its child name ("" past the components), a parameter item the
    /// parameter's name.
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        const int32_t code =
            Object().GetParameterGroupItem(static_cast<int32_t>(group), static_cast<int32_t>(item));
        if (code < 0) return String();
        if ((code & LinkedObject::kComponentItemFlag) == 0) {
            return TakeLinkedText(Object(), Object().GetParameterName(code));
        }
        return GetChildName(static_cast<uint32_t>(code & ~LinkedObject::kComponentItemFlag));
    }

    // The kind's texture channels are the components.
    uint32_t GetTextureChannelCount() const override { return m_components.Count(); }
    Handle<Texture>* GetTextureChannel(uint32_t index) override { return m_components.Cell(index); }
    const Handle<Texture>* GetTextureChannel(uint32_t index) const override {
        return m_components.Cell(index);
    }
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override {
        return index < m_components.Count() &&
                       index < static_cast<uint32_t>(this->m_componentEvaluators.Size())
                   ? &this->m_componentEvaluators[index]
                   : nullptr;
    }
    const Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) const override {
        return const_cast<LinkedComponentModule*>(this)->GetEvaluatorCell(index);
    }

  protected:
    /// A copy as Clone makes it: the object's own copy (CreateNew; none leaves the copy
    /// without one), the evaluator cells copied, then the components cloned over as many
    /// as the source object declares.
    LinkedComponentModule(const LinkedComponentModule& other) : Kind(other), Bridge(other) {
        this->m_link = Handle<Link>(other.Object().CreateNew());
        m_components.CloneFrom(other.m_components, other.ObjectComponentCount(),
                               this->m_componentEvaluators);
    }

    const Link& Object() const { return *this->m_link; }

  private:
    uint32_t ObjectComponentCount() const {
        const int32_t count = Object().GetComponentCount();
        return count > 0 ? static_cast<uint32_t>(count) : 0;
    }

    ComponentTextures m_components;
};

}  // namespace vsdk
