// bump_mapping.h: the intersection modifier "Bump Mapping": a texture's normal perturbation.
// The texture sits in the slot "./Texture/"; "Strength" scales the tangential part.
#pragma once

#include <cstdint>

#include "kernel/parameter_table.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/texture_slot.h"

namespace vsdk {

/// Parameters: "Strength" Real 1.0, no range; the slot's "Bitmap", "Filename" and "Smooth"
/// are answered but not listed.
class BumpMapping final : public TabledModule<IntersectionModifier> {
  public:
    BumpMapping() = default;

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    /// Strength exactly 0, or a slot that can have no effect.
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
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Modifier.
    /// Tilts the shading normal by the texture's perturbation; false (hit unchanged) for a
    /// strength not above 0, no evaluator or a perturbation without direction.
    bool Apply(HitRecord& hit) const override;
    uint32_t GetTextureChannelCount() const override { return 1; }
    Handle<Texture>* GetTextureChannel(uint32_t index) override { return m_slot.GetChannel(index); }
    using HitModifier::GetTextureChannel;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    TextureSlot m_slot;
    float m_strength = 1.0f;
};

namespace bump_mapping {
/// A new Bump Mapping with an empty slot and strength 1.
Module* GetNewObject();
const char* GetModuleName();
const char* GetModuleVersion();
uint32_t GetModuleType();
}  // namespace bump_mapping

}  // namespace vsdk
