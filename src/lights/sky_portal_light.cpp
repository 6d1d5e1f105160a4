// sky_portal_light.cpp: the "Sky Portal Light": sky radiance through an opening, sampled
// uniformly over the hemisphere in front of it.
#include "lights/sky_portal_light.h"

#include <utility>

#include "foundation/math_constants.h"
#include "interaction/hit_record.h"
#include "interaction/shading_settings.h"
#include "module/kernel_lookup.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = SkyPortalLight::kName;

}  // namespace

void SkyPortalLight::ShowSkyOf(std::shared_ptr<const ShadingSettingsSource> source) {
    m_sky = std::move(source);
}

String SkyPortalLight::GetName() const {
    return kModuleName;
}

String SkyPortalLight::GetVersion() const {
    return kEmittanceVersion;
}

bool SkyPortalLight::IsVoid() const {
    return false;
}

Handle<Module> SkyPortalLight::Clone() const {
    return Handle<Module>(new SkyPortalLight(*this));
}

const ShadingSettings& SkyPortalLight::Settings() const {
    const ShadingSettings* shown = m_sky ? m_sky->Current() : nullptr;
    // Without a kernel the lookup answers the shared default settings.
    return shown != nullptr ? *shown : ReadActiveShadingSettings(nullptr);
}

RGB SkyPortalLight::SkyBehind(HitRecord& hit, const Point3D& v) const {
    const Transform& frame = hit.shadingFrame;
    const Point3D w = -(frame.Column(0) * v.x + frame.Column(1) * v.y + frame.Column(2) * v.z);
    return Settings().GetSkyRadiance(w);
}

bool SkyPortalLight::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    if (!(v.z > 0.0f)) return false;
    const float length = Length(v);
    out = SkyBehind(hit, v) * (v.z / (length * length * length));
    return true;
}

bool SkyPortalLight::EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    if (!(v.z > 0.0f)) return false;
    out = SkyBehind(hit, v);
    return true;
}

bool SkyPortalLight::Illuminates(HitRecord&, const Point3D& v) const {
    return v.z > 0.0f;
}

bool SkyPortalLight::GetIntensity(HitRecord&, RGB& out) const {
    out = Settings().GetSkyAmbientColor();
    return true;
}

bool SkyPortalLight::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                                    RGB& out) const {
    RandomGenerator fallback;
    direction = SampleUniformHemisphere(sample.random != nullptr ? *sample.random : fallback);
    sample.pdf = kInverseTwoPi;
    out = SkyBehind(hit, direction) * kTwoPi;
    return true;
}

float SkyPortalLight::GetEmissionPDF(HitRecord&, const EmissionSample&, const Point3D& v) const {
    return v.z > 0.0f ? kInverseTwoPi : 0.0f;
}

int SkyPortalLight::GetEmitterKind() const {
    return EmitterKind::kSkyPortal;
}

float SkyPortalLight::AttenuationOfVector(const Point3D& v) const {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float SkyPortalLight::Attenuation(float distance) const {
    return distance * distance;
}

bool SkyPortalLight::IsInverseSquare() const {
    return true;
}

bool SkyPortalLight::IsUniform() const {
    return false;
}

bool SkyPortalLight::IsBlack() const {
    return !Settings().SkySendsLight();
}

}  // namespace vsdk
