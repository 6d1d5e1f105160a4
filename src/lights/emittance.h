// emittance.h: the kind base of the emittances (light sources) and the null emittance.
// A concrete emittance emits through its Emitter part; the null one emits nothing.
#pragma once

#include <cstdint>

#include "kernel/module.h"
#include "lights/emitter.h"
#include "textures/texture_evaluator.h"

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

/// An emittance: emission of light, through its Emitter part, texture channels and their
/// evaluator cells.
class Emittance : public Module {
  public:
    Emittance();
    ~Emittance() override;

    uint32_t GetType() const override;
    String GetName() const override;
    /// Empty for a void emittance, otherwise Clone(), not simplified.
    Handle<Module> CloneSimplified() const override;

    virtual bool SetEmitterArea(float area);
    /// The emission interface; the shared default emitter when the emittance has none.
    virtual const Emitter& GetEmitter() const;
    /// The emission interface, first creating an own default one when there is none.
    virtual Emitter& GetEmitter();
    virtual uint32_t GetSubEmittanceCount() const;
    virtual Handle<Emittance> GetSubEmittance(uint32_t index) const;
    virtual uint32_t GetTextureChannelCount() const;
    virtual Handle<Texture>* GetTextureChannel(uint32_t index);
    virtual const Handle<Texture>* GetTextureChannel(uint32_t index) const;
    virtual Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index);
    virtual const Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) const;
    virtual uint32_t MapComponent(uint32_t components) const;
    /// Sets the decoding that every emittance applies to the colours it reads from its
    /// textures (one setting for all emittances).
    virtual void SetColorDecoding(ColorCorrection correction, float exponent, bool square);

    int32_t GetPowerUnit() const { return m_powerUnit; }
    void SetPowerUnit(int32_t unit) { m_powerUnit = unit; }

  private:
    Handle<Emitter> m_emitter;
    int32_t m_powerUnit = PowerUnit::kRadiance;
};

}  // namespace vsdk
