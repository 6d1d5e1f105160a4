// emitter.cpp: the base answers of the emission interface, the attenuation law and decoding.
// A plain Emitter emits nothing; the default emitter of empty emittance cells is one.
#include "lights/emitter.h"

#include "interaction/hit_record.h"

namespace vsdk {

namespace {

// Constant-initialised, so it is valid before any static constructor runs.
ColorDecoding emittanceColorDecoding;

}  // namespace

ColorDecoding& GetEmittanceColorDecoding() {
    return emittanceColorDecoding;
}

// The denominator is evaluated first, then clamped. An inverse-square law at distance 2 gives 1 /
// (2 * (2 * 1)) = 0.25, and a maximum of 0.2 would reduce that to 0.2. At distance 0 the quotient
// is infinite and the maximum is returned. Should the limits cross, a factor below the minimum
// still yields the minimum, because that test comes first.
float EmitterAttenuation::Factor(float distance) const {
    const float factor = 1.0f / (linear * distance + constant + distance * (distance * quadratic));
    if (minimum > factor) return minimum;
    if (maximum < factor) return maximum;
    return factor;
}

// Compares exactly, without tolerance: a quadratic term of 2 or a lowered maximum already makes
// this false, since the factor times the squared distance would then no longer be 1 everywhere.
bool EmitterAttenuation::IsInverseSquare() const {
    return quadratic == 1.0f && linear == 0.0f && constant == 0.0f && minimum == 0.0f &&
           maximum >= std::numeric_limits<float>::max();
}

Emitter::~Emitter() = default;

// Returns without touching the output, so the caller's colour keeps its earlier value.
bool Emitter::EvaluateEmission(HitRecord&, const Point3D&, RGB&) const {
    return false;
}

bool Emitter::EvaluateScaledEmission(HitRecord&, const Point3D&, RGB&) const {
    return false;
}

bool Emitter::Illuminates(HitRecord&, const Point3D&) const {
    return false;
}

bool Emitter::GetIntensity(HitRecord&, RGB&) const {
    return false;
}

bool Emitter::SampleEmission(HitRecord&, EmissionSample&, Point3D&, RGB&) const {
    return false;
}

float Emitter::GetEmissionPDF(HitRecord&, const EmissionSample&, const Point3D&) const {
    return 0.0f;
}

int Emitter::GetEmitterKind() const {
    return EmitterKind::kPlain;
}

float Emitter::AttenuationOfVector(const Point3D& v) const {
    return Attenuation(Length(v));
}

// The neutral factor, so that multiplying by it leaves the emission unchanged.
float Emitter::Attenuation(float) const {
    return 1.0f;
}

bool Emitter::IsInverseSquare() const {
    return false;
}

float Emitter::GetConeCosine() const {
    return 0.0f;
}

float Emitter::GetConeCosineConst() const {
    return 0.0f;
}

bool Emitter::IsUniform() const {
    return true;
}

bool Emitter::IsBlack() const {
    return true;
}

bool RadianceEmitter::GetIntensity(HitRecord& hit, RGB& out) const {
    out = EvaluateRadiance({0, 0, 1}, hit) * m_multiplier;
    return true;
}

float RadianceEmitter::Attenuation(float distance) const {
    return m_attenuation.Factor(distance);
}

bool RadianceEmitter::IsInverseSquare() const {
    return m_attenuation.IsInverseSquare();
}

bool RadianceEmitter::IsUniform() const {
    return m_radiance->IsUniform();
}

// The multiplier is tested first, which spares the evaluator call for a light switched off by a
// zero scale.
bool RadianceEmitter::IsBlack() const {
    return m_multiplier == 0.0f || m_radiance->IsBlack();
}

// Decoding happens here, once per lookup, so callers must not decode the result again.
RGB RadianceEmitter::EvaluateRadiance(const Point3D& direction, HitRecord& hit) const {
    RGB color;
    m_radiance->Evaluate(direction, hit, color);
    DecodeEmittanceColor(color);
    return color;
}

}  // namespace vsdk
