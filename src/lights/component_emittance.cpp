// component_emittance.cpp: the record layouts of the emitter bridge's forwarded queries, and
// the module around it. Words a query has no argument for stay null; the last is the bridge.
#include "lights/component_emittance.h"

#include "interaction/hit_record.h"
#include "module/linked_object_access.h"

namespace vsdk {

PluginEmitter::~PluginEmitter() {
    ReleaseLinkedObject(m_link);
}

bool PluginEmitter::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    const CallWord record[EmissionCallWord::kCount] = {
        nullptr, ToCallWord(hit), ToCallWord(v), ToCallWord(out),
        ToCallWord(static_cast<const Emitter&>(*this))};
    return m_link->EvaluateEmission(record);
}

bool PluginEmitter::EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    const CallWord record[EmissionCallWord::kCount] = {
        nullptr, ToCallWord(hit), ToCallWord(v), ToCallWord(out),
        ToCallWord(static_cast<const Emitter&>(*this))};
    return m_link->EvaluateScaledEmission(record);
}

bool PluginEmitter::Illuminates(HitRecord& hit, const Point3D& v) const {
    // Only the answer counts: the emission goes to a colour of our own and is dropped.
    RGB scratch{0, 0, 0};
    const CallWord record[EmissionCallWord::kCount] = {
        nullptr, ToCallWord(hit), ToCallWord(v), ToCallWord(scratch),
        ToCallWord(static_cast<const Emitter&>(*this))};
    return m_link->EvaluateEmission(record);
}

bool PluginEmitter::GetIntensity(HitRecord&, RGB&) const {
    return false;
}

bool PluginEmitter::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                                   RGB& out) const {
    const CallWord record[EmissionCallWord::kCount] = {
        ToCallWord(sample), ToCallWord(hit), ToCallWord(direction), ToCallWord(out),
        ToCallWord(static_cast<const Emitter&>(*this))};
    return m_link->SampleEmission(record);
}

float PluginEmitter::GetEmissionPDF(HitRecord& hit, const EmissionSample& sample,
                                    const Point3D& v) const {
    const CallWord record[EmissionCallWord::kCount] = {
        ToCallWord(sample), ToCallWord(hit), ToCallWord(v), nullptr,
        ToCallWord(static_cast<const Emitter&>(*this))};
    return m_link->GetEmissionPDF(record);
}

int PluginEmitter::GetEmitterKind() const {
    return EmitterKind::kComponent;
}

float PluginEmitter::Attenuation(float distance) const {
    return m_attenuation.Factor(distance);
}

bool PluginEmitter::IsInverseSquare() const {
    return m_attenuation.IsInverseSquare();
}

bool PluginEmitter::IsUniform() const {
    return false;
}

bool PluginEmitter::IsBlack() const {
    return m_multiplier == 0.0f;
}

ComponentEmittance::ComponentEmittance(Handle<LinkedEmittanceObject> object)
    : LinkedComponentModule(std::move(object)) {
    m_flags = EmitterFlags::kFrontSide | EmitterFlags::kEmitter;
}

// The textures go first (last to first), then the object, then the evaluator cells, which
// only borrow from the textures.
ComponentEmittance::~ComponentEmittance() = default;

Handle<Module> ComponentEmittance::Clone() const {
    return Handle<Module>(new ComponentEmittance(*this));
}

}  // namespace vsdk
