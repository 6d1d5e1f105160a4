// component_emittance.h: the emittance whose identity and emission are a linked object's.
// Every emission query becomes one call of the object with a five-word record on the stack.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "interaction/texture_evaluator.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "module/linked_object.h"
#include "textures/component_textures.h"

namespace vsdk {

/// The emission part of an emittance implemented by a LinkedEmittanceObject. It forwards
/// emission, sampling and densities with an EmissionCallWord record whose last word is
/// this part as an Emitter, through which the object reaches the multiplier, the flags and
/// the component evaluators. An empty link reads as the default object, which emits
/// nothing. Only the attenuation is computed here.
///
/// The object came from a module library, so it goes back through its own ReleaseObject:
/// the part that drops the last reference of an owning link disowns the handle first.
class PluginEmitter : public Emitter {
  public:
    using Link = LinkedEmittanceObject;

    PluginEmitter() = default;
    explicit PluginEmitter(Handle<LinkedEmittanceObject> link) : m_link(std::move(link)) {}
    PluginEmitter(const PluginEmitter&) = default;
    PluginEmitter& operator=(const PluginEmitter&) = delete;
    ~PluginEmitter() override;

    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;
    bool EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;
    /// The object's EvaluateEmission into a colour of the bridge's own.
    bool Illuminates(HitRecord& hit, const Point3D& v) const override;
    /// Always false: the object has no intensity query.
    bool GetIntensity(HitRecord& hit, RGB& out) const override;
    bool SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                        RGB& out) const override;
    float GetEmissionPDF(HitRecord& hit, const EmissionSample& sample,
                         const Point3D& v) const override;
    int GetEmitterKind() const override;
    float Attenuation(float distance) const override;
    bool IsInverseSquare() const override;
    bool IsUniform() const override;
    /// Only a zero multiplier (−0.0 included) makes it black.
    bool IsBlack() const override;

    const Handle<LinkedEmittanceObject>& GetLink() const { return m_link; }
    void SetLink(Handle<LinkedEmittanceObject> link) { m_link = std::move(link); }
    /// The evaluators of the component textures, in component order.
    const Array<Handle<TextureEvaluator>>& GetComponentEvaluators() const {
        return m_componentEvaluators;
    }
    EmitterAttenuation& GetAttenuationLaw() { return m_attenuation; }
    const EmitterAttenuation& GetAttenuationLaw() const { return m_attenuation; }

  protected:
    Handle<LinkedEmittanceObject> m_link;
    Array<Handle<TextureEvaluator>> m_componentEvaluators;
    EmitterAttenuation m_attenuation;
};

/// An emittance module around a LinkedEmittanceObject: the object's name, version,
/// description, parameters and groups, one texture child per component it declares and the
/// PluginEmitter part, whose evaluator cells follow those textures. Not registered: it is
/// made from an object (flags 5, attenuation "None") and copied by Clone, which gives the
/// copy its own object and textures.
class ComponentEmittance final : public LinkedComponentModule<Emittance, PluginEmitter> {
  public:
    explicit ComponentEmittance(Handle<LinkedEmittanceObject> object);
    ~ComponentEmittance() override;

    Handle<Module> Clone() const override;
    const Emitter& GetEmitter() const override { return *this; }
    Emitter& GetEmitter() override { return *this; }

  private:
    ComponentEmittance(const ComponentEmittance& other) = default;
};

}  // namespace vsdk
