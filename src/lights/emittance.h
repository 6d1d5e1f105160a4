// emittance.h: the emittance kind base (the null emittance) and the radiance lights' base.
// A concrete emittance emits through its Emitter part; the null one emits nothing.
#pragma once

#include <cstdint>

#include "interaction/texture_channel_module.h"
#include "interaction/texture_evaluator.h"
#include "lights/emitter.h"
#include "module/kind_module.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// The power units of an emittance: how a light's power turns into radiance once its
/// emitting area is known.
struct PowerUnit {
    static constexpr int32_t kWatts = 0;
    static constexpr int32_t kWattsPerSquareMetre = 1;
    static constexpr int32_t kRadiance = 2;  // "Watts/sr/m2"
    static constexpr int32_t kLumens = 3;
    static constexpr int32_t kLumensPerSquareMetre = 4;
    static constexpr int32_t kCandelasPerSquareMetre = 5;
};

/// The version every built-in emittance module reports.
inline constexpr const char* kEmittanceVersion = "1.02";

/// An emittance: emission of light, through its Emitter part, texture channels and their
/// evaluator cells.
class Emittance
    : public KindModule<ModuleType::kEmittance, "Null Emittance", TextureChannelModule<Module>> {
  public:
    /// The type word and version of every built-in emittance module.
    static constexpr uint32_t kType = ModuleType::kEmittance;
    static constexpr const char* kVersion = kEmittanceVersion;

    Emittance();
    ~Emittance() override;

    /// Empty for a void emittance, otherwise Clone(), not simplified.
    Handle<Module> CloneSimplified() const override;

    virtual bool SetEmitterArea(float area);
    /// The emission interface; the shared default emitter when the emittance has none.
    virtual const Emitter& GetEmitter() const;
    /// The emission interface, first creating an own default one when there is none.
    virtual Emitter& GetEmitter();
    virtual uint32_t GetSubEmittanceCount() const;
    virtual Handle<Emittance> GetSubEmittance(uint32_t index) const;
    /// Sets the decoding that every emittance applies to the colours it reads from its
    /// textures (one setting for all emittances).
    virtual void SetColorDecoding(ColorCorrection correction, float exponent, bool square);

    int32_t GetPowerUnit() const { return m_powerUnit; }
    void SetPowerUnit(int32_t unit) { m_powerUnit = unit; }

  private:
    Handle<Emitter> m_emitter;
    int32_t m_powerUnit = PowerUnit::kRadiance;
};

/// The named attenuation settings, the options of every "Attenuation" parameter.
inline constexpr const char* kAttenuationNames[] = {"None", "Inverse", "Inverse Square"};

/// The module side shared by the lights with a radiance texture: the texture is the one
/// child "./Radiance/" + its label, replaced by "./Radiance/Set <texture>" and
/// "./Radiance/Reset" or by SetChildByName; "Attenuation" (a name or "c:l:q [min [max]]"),
/// "Color" (the colour of a constant radiance texture) and "<anything>@Base" (the address
/// of the radiance evaluator cell, for another light's "Radiance" binding). The mutable
/// child cell is never handed out: the texture changes only through these operations,
/// which keep the evaluator cell bound to it.
class RadianceEmittance : public TabledModule<Emittance>, public RadianceEmitter {
  public:
    ~RadianceEmittance() override;

    // Module.
    String GetVersion() const override;
    bool IsVoid() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    String GetChildName(uint32_t index) const override;
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    // Emittance.
    const Emitter& GetEmitter() const override { return *this; }
    Emitter& GetEmitter() override { return *this; }
    uint32_t GetTextureChannelCount() const override;
    Handle<Texture>* GetTextureChannel(uint32_t index) override;
    const Handle<Texture>* GetTextureChannel(uint32_t index) const override;
    Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) override;
    const Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) const override;

    /// The attenuation as "None", "Inverse", "Inverse Square" or "c:l:q [min [max]]".
    String GetAttenuationText() const;
    /// Sets the attenuation from such a text; false (nothing changed) for anything else,
    /// for fewer than three numbers and for numbers that would make the factor NaN.
    bool SetAttenuationText(const ParameterValue& value);

    /// "Radiance": shares the evaluator cell whose address a List value holds (as "@Base"
    /// gives it); the texture child stays. False for any other value.
    bool BindRadiance(const ParameterValue& value);

  protected:
    RadianceEmittance(const EmitterAttenuation& attenuation, uint32_t flags);
    /// A copy as Clone makes it: the texture cloned and the evaluator bound to the clone's;
    /// without a texture the evaluator reference is shared.
    RadianceEmittance(const RadianceEmittance& other);
    RadianceEmittance& operator=(const RadianceEmittance&) = delete;

    /// Group item 0 of the lights that show the texture: "Color" while the radiance is a
    /// constant colour, else the child name.
    bool HasConstantRadiance() const;

    // Module.
    /// "@Base", "Attenuation" and "Color"; the lights state their own names as bound rows.
    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             ModuleGroup* context) override;
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override;

  private:
    /// Replaces the texture (an empty handle removes it) and binds its evaluator.
    void SetTexture(const Handle<Texture>& texture);
    /// Before the texture goes or the radiance cell is bound elsewhere: when other lights
    /// (or clones) are bound to the block this light borrowed from the texture's evaluator,
    /// gives that block an owned evaluator that keeps the texture alive for them.
    void LetGoOfTexture();

    Handle<Texture> m_texture;
};

/// A built-in light with a radiance texture: its name is Derived::kName and Clone copies it
/// with its copy constructor (a light whose copy constructor is private befriends this base).
template <class Derived>
class RadianceLight : public RadianceEmittance {
  public:
    String GetName() const override { return Derived::kName; }
    Handle<Module> Clone() const override {
        return Handle<Module>(new Derived(static_cast<const Derived&>(*this)));
    }

  protected:
    using RadianceEmittance::RadianceEmittance;
};

/// A radiance light whose group item 0 is "Color" (flag 1) while the radiance is a constant
/// colour, else the texture's child name (flag 6).
template <class Derived>
class ColorItemLight : public RadianceLight<Derived> {
  public:
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        if (group == 0 && item == 0 && !this->HasConstantRadiance()) return this->GetChildName(0);
        return RadianceLight<Derived>::GetParameterGroupItem(group, item);
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        if (group == 0 && item == 0 && !this->HasConstantRadiance()) return kTextureItemFlag;
        return RadianceLight<Derived>::GetParameterGroupItemFlag(group, item);
    }

  protected:
    using RadianceLight<Derived>::RadianceLight;

  private:
    static constexpr uint32_t kTextureItemFlag = 6;
};

/// The unlisted "Radiance" row of the lights that share another light's radiance cell.
inline constexpr ParameterSpec kRadianceParameter{
    "Radiance",
    ParameterType::kList,
    nullptr,
    {},
    {},
    false,
    BindValue<nullptr, &RadianceEmittance::BindRadiance>};

}  // namespace vsdk
