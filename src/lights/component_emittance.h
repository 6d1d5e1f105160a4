// component_emittance.h: the emitter bridge through which a linked emittance object emits.
// Every query becomes one call of the object with a five-word record built on the stack.
#pragma once

#include <utility>

#include "foundation/handle.h"
#include "kernel/linked_object.h"
#include "lights/emitter.h"

namespace vsdk {

/// The emission part of an emittance implemented by a LinkedEmittanceObject. It forwards
/// emission, sampling and densities with an EmissionCallWord record whose last word is
/// this part as an Emitter. An empty link reads as the default object, which emits
/// nothing. The multiplier and flags are the Emitter's own; the object reads them through
/// the record if it wants them.
class PluginEmitter : public Emitter {
  public:
    PluginEmitter() = default;
    explicit PluginEmitter(Handle<LinkedEmittanceObject> link) : m_link(std::move(link)) {}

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

    const Handle<LinkedEmittanceObject>& GetLink() const { return m_link; }
    void SetLink(Handle<LinkedEmittanceObject> link) { m_link = std::move(link); }

  protected:
    Handle<LinkedEmittanceObject> m_link;
};

}  // namespace vsdk
