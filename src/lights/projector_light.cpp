// projector_light.cpp: the "Projector Light": window test, window texture lookup and
// sampling of points uniform on the window.
#include "lights/projector_light.h"

#include <cmath>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr uint32_t kProjectorFlags = EmitterFlags::kFrontSide | EmitterFlags::kEmitter;
constexpr uint32_t kChildItem = 0;

constexpr const char* kGroupNames[] = {"Radiance"};
// Window sizes; any value reads as a number, 0 for the types that are none.
constexpr ParameterSpec kWidth{"Width", ParameterType::kReal, nullptr, {}, {0, 2, 1}};
constexpr ParameterSpec kHeight{"Height", ParameterType::kReal, nullptr, {}, {0, 3, 1}};
constexpr ParameterSpec kFocalLength{"Focal Length", ParameterType::kReal, nullptr, {}, {}};

}  // namespace

ProjectorLight::ProjectorLight() : RadianceLight(EmitterAttenuation::None(), kProjectorFlags) {}

String ProjectorLight::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    if (group == 0 && item == kChildItem) return GetChildName(0);
    return RadianceEmittance::GetParameterGroupItem(group, item);
}

bool ProjectorLight::CrossesWindow(const Point3D& v, float& u, float& w) const {
    if (!(v.z > 0.0f)) return false;
    const double k = static_cast<double>(m_focalLength) / v.z;
    const double x = k * v.x;
    const double y = k * v.y;
    const double halfWidth = 0.5 * m_width;
    const double halfHeight = 0.5 * m_height;
    if (!(-halfWidth < x && x < halfWidth && -halfHeight < y && y < halfHeight)) return false;
    u = static_cast<float>((halfWidth + x) / m_width);
    w = static_cast<float>((halfHeight + y) / m_height);
    return true;
}

RGB ProjectorLight::WindowColor(float u, float w) const {
    RGB color;
    m_radiance->EvaluateAt(u, w, 0.0f, color);
    DecodeEmittanceColor(color);
    return color;
}

bool ProjectorLight::EvaluateEmission(HitRecord&, const Point3D& v, RGB& out) const {
    float u = 0.0f;
    float w = 0.0f;
    if (!CrossesWindow(v, u, w)) return false;
    out = WindowColor(u, w) * (m_multiplier * Attenuation(Length(v)));
    return true;
}

bool ProjectorLight::Illuminates(HitRecord&, const Point3D& v) const {
    float u = 0.0f;
    float w = 0.0f;
    return CrossesWindow(v, u, w);
}

bool ProjectorLight::SampleEmission(HitRecord&, EmissionSample& sample, Point3D& direction,
                                    RGB& out) const {
    const float area = m_width * m_height;
    const float f = m_focalLength;
    if (!(area > 0.0f) || !(f > 0.0f)) return false;
    RandomGenerator fallback;
    RandomGenerator& random = GeneratorOf(sample, fallback);
    const float u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    direction = {(u1 - 0.5f) * m_width, (u2 - 0.5f) * m_height, f};
    const float cosine = f / Length(direction);
    const float cubed = cosine * cosine * cosine;
    sample.pdf = f * f / (cubed * area);
    out = WindowColor(u1, u2) * (m_multiplier * cubed * area / (f * f));
    return true;
}

float ProjectorLight::GetEmissionPDF(HitRecord&, const EmissionSample&, const Point3D& v) const {
    const float area = m_width * m_height;
    const float f = m_focalLength;
    float u = 0.0f;
    float w = 0.0f;
    if (!(area > 0.0f) || !(f > 0.0f) || !CrossesWindow(v, u, w)) return 0.0f;
    const float cosine = v.z / Length(v);
    return f * f / (cosine * cosine * cosine * area);
}

int ProjectorLight::GetEmitterKind() const {
    return EmitterKind::kProjector;
}

const ParameterTable& ProjectorLight::GetParameterTable() const {
    using T = ProjectorLight;
    static constexpr ParameterSpec kParameters[] = {
        {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames, {0, 1, 1}},
        Bound(kWidth, BindMember<ParameterRule::kReal, &T::m_width>),
        Bound(kHeight, BindMember<ParameterRule::kReal, &T::m_height>),
        Bound(kFocalLength, BindMember<ParameterRule::kReal, &T::m_focalLength>),
        {"Color", ParameterType::kRGB, nullptr, {}, {0, kChildItem, 5}, false},
        kRadianceParameter,
    };
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
