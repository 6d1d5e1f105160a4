// light.h: the light settings object that places one emittance in a scene.
// A light with sub-lights is a group; its own emittance and multiplier are then not used.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/rgb.h"
#include "foundation/transform.h"
#include "module/kind_module.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Where an emittance sits in the scene and how the renderer treats it: used or not,
/// shadows, photon maps and a multiplier of its emission.
///
/// Parameters (every known name accepts any value type, storing its conversion):
///   "Enabled" Boolean 1, "Shadow" Boolean 1 (the negation of shadowless), "Soft Shadow"
///   Boolean 0, "Negative Light" Boolean 0, "Global Photons" Boolean 1, "Caustic Photons"
///   Boolean 1, "Multiplier" Real 1, "Frame" Transform identity, "Focus Distance" Real 4,
///   "Radius" Real 0.2, "Shadow Color" RGB black.
/// Children: 0 the emittance, 1 to n the sub-lights. Commands "./<emittance label>/Set
/// <emittance module>" and "./<emittance label>/Reset" ("Null Emittance" when there is none).
/// Paths "./#<kind>/<name>" address the emittances of that emitter kind in the light's tree
/// (the light, then its sub-lights' trees depth first); the groups "Flags" and "Measures" are
/// followed by the groups of the emittances.
class Light : public KindModule<ModuleType::kLight, "Default Light", TabledModule<Module>> {
  public:
    Light();
    Light(const Handle<Emittance>& emittance, const Transform& frame, const RGB& shadowColor,
          bool enabled, bool shadowless, bool softShadow, float multiplier, bool negativeLight,
          bool globalPhotons, bool causticPhotons, float focusDistance, float radius);
    ~Light() override;

    // Module.
    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    /// A Light is appended as a sub-light (unless its tree holds this light), an emittance
    /// replaces the emittance; anything else is refused.
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    bool GetParameterAtPath(const String& path, ParameterValue& value,
                            ModuleGroup* context) override;
    bool SetParameterAtPath(const String& path, const ParameterValue& value,
                            ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptionsAtPath(const String& path,
                                                    ModuleGroup* context) override;
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    /// Moves every sub-light, and theirs in turn, by the change from the current frame to
    /// newFrame (newFrame ∘ frame⁻¹). The light's own frame is the caller's to set.
    void TransformSubLights(const Transform& newFrame);

    /// The emitter kind of the emittance, or −1 without one.
    int32_t GetEmitterKind() const;
    /// One emittance per emitter kind other than 0 found in the tree, in the order met.
    Array<Handle<Emittance>> CollectEmittances() const;
    /// Whether light is this light or lies anywhere in its tree.
    bool TreeHolds(const Light* light) const;
    /// "Shadow": the negation of shadowless.
    bool CastsShadow() const { return shadowless == 0; }
    void SetCastsShadow(bool casts) { shadowless = casts ? 0 : 1; }

    Handle<Emittance> emittance;
    Transform frame;
    RGB shadowColor;
    uint8_t enabled = 1;
    uint8_t shadowless = 0;
    uint8_t softShadow = 0;
    uint8_t negativeLight = 0;
    uint8_t globalPhotons = 1;
    uint8_t causticPhotons = 1;
    float multiplier = 1.0f;
    float focusDistance = 4.0f;
    float radius = 0.2f;
    Array<Handle<Light>> subLights;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The emittance owning group g ≥ 2 and its own index of that group, or an empty
    /// handle beyond the emittances' groups.
    Handle<Emittance> FindGroupOwner(uint32_t group, uint32_t& ownGroup) const;
};

}  // namespace vsdk
