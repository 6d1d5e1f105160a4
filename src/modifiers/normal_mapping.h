// normal_mapping.h: the intersection modifier "Normal Mapping": a tangent-space normal map.
// The colour of the texture in the slot "./Texture/" gives the normal; not registered.
#pragma once

#include <cstdint>

#include "kernel/parameter_table.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/texture_slot.h"

namespace vsdk {

/// No parameters of its own: the slot's "Bitmap", "Filename" and "Smooth" are answered but
/// not listed.
class NormalMapping final : public TabledModule<IntersectionModifier> {
  public:
    NormalMapping() = default;

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    /// A slot that can have no effect.
    bool IsVoid() const override;
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override { return 1; }
    /// The slot changes through the commands and SetChildByName only.
    Handle<Module>* GetChildCell(uint32_t) override { return nullptr; }
    const Handle<Module>* GetChildCellConst(uint32_t index) const override {
        return m_slot.GetCell(index);
    }
    String GetChildName(uint32_t index) const override { return m_slot.GetChildName(index); }
    bool SetChildByName(const String& name, const Handle<Module>& child, uint32_t) override {
        return m_slot.SetChildByName(name, child);
    }
    Array<String> GetCommandNames(ModuleGroup* context) override {
        return m_slot.GetCommandNames(*this, context);
    }
    bool ExecuteCommand(const String& command, ModuleGroup* context) override {
        return m_slot.ExecuteCommand(*this, command, context);
    }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Modifier.
    /// Replaces the shading normal by the one decoded from the texture's colour; false (hit
    /// unchanged) when void or when the colour decodes to no direction.
    bool Apply(HitRecord& hit) const override;
    uint32_t GetTextureChannelCount() const override { return 1; }
    Handle<Texture>* GetTextureChannel(uint32_t index) override { return m_slot.GetChannel(index); }
    using HitModifier::GetTextureChannel;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    TextureSlot m_slot;
};

}  // namespace vsdk
