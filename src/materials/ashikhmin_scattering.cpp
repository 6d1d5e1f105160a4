// ashikhmin_scattering.cpp: Ashikhmin-Shirley evaluation, half-vector sampling, sequences,
// densities and glossy shares. Lobe choice uses undecoded luminances; values decoded colours.
#include "materials/ashikhmin_scattering.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;
/// Keeps the exponent finite at the mirror direction (hn = 1).
constexpr double kExponentGuard = 1.00001;
constexpr float kRotationMapScale = 360.0f;
constexpr double kFresnelExponent = 0.55;

/// Schlick's attenuation for the specular luminance y at kh = cos of the half angle.
float Schlick(float y, float kh) {
    const float f = 1.0f - kh;
    const float f2 = f * f;
    return y + f2 * f2 * f * (1.0f - y);
}

}  // namespace

AshikhminBSDF::LobeFrame AshikhminBSDF::GetLobeFrame(const Point3D& wo, HitRecord& hit) const {
    float nu = m_shininessX;
    float nv = m_shininessY;
    float angle = m_rotation;
    if (!m_shininessXMap.IsEmpty()) nu += Luminance(EvaluateCell(m_shininessXMap, wo, hit));
    if (!m_shininessYMap.IsEmpty()) nv += Luminance(EvaluateCell(m_shininessYMap, wo, hit));
    if (!m_rotationMap.IsEmpty()) {
        angle += kRotationMapScale * Luminance(EvaluateCell(m_rotationMap, wo, hit));
    }
    return {std::fmax(nu, 0.0f), std::fmax(nv, 0.0f), GetTangentFrames(hit, angle)};
}

double AshikhminBSDF::HalfVectorTerm(const LobeFrame& lobe, const Point3D& h) {
    const double hu = h.x;
    const double hv = h.y;
    const double hn = h.z;
    const double e = (lobe.nu * hu * hu + lobe.nv * hv * hv) / (kExponentGuard - hn * hn);
    const double norm = std::sqrt((lobe.nu + 1.0) * (lobe.nv + 1.0));
    return norm * std::pow(std::fabs(hn), e) / kEightPiDouble;
}

bool AshikhminBSDF::DrawLobe(RandomGenerator& random, const LobeFrame& lobe, const Point3D& v,
                             Point3D& k, float& kh, double& pdfTerm) {
    const double u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    const float phi = kTwoPi * u2;
    const float x = std::sqrt(lobe.nv + 1.0f) * std::cos(phi);
    const float y = std::sqrt(lobe.nu + 1.0f) * std::sin(phi);
    const float length = std::sqrt(x * x + y * y);
    const float cosPhi = x / length;
    const float sinPhi = y / length;
    const double e = lobe.nu * cosPhi * cosPhi + lobe.nv * sinPhi * sinPhi;
    const auto cosTheta = static_cast<float>(std::pow(u1, 1.0 / (e + 1.0)));
    const float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
    const Point3D h{sinTheta * cosPhi, sinTheta * sinPhi, cosTheta};
    k = Normalize(h * (2.0f * Dot(h, v) / LengthSquared(h)) - v);
    if (!(v.z * k.z > 0.0f)) return false;
    kh = std::fabs(Dot(h, k));
    // cos^e θh of the drawn half vector, from the number that drew it.
    pdfTerm = std::sqrt((lobe.nu + 1.0) * (lobe.nv + 1.0)) * std::pow(u1, e / (e + 1.0)) /
              (kh * kEightPiDouble);
    return true;
}

RGB AshikhminBSDF::ConductorFresnel(const Point3D& wo) const {
    const ColorDecoding& decoding = GetMaterialColorDecoding();
    const double exponent =
        kFresnelExponent * (decoding.GetCorrection() != nullptr ? decoding.GetValue() : 1.0);
    const double c = AbsCosine(wo);
    const double c2 = c * c;
    const double outer = m_outerIndex > 0.0f ? m_outerIndex : 1.0;
    RGB result;
    for (int i = 0; i < 3; ++i) {
        const double n = m_n[i] / outer;
        const double k = m_k[i];
        const double s = n * n + k * k;
        const double b = 2.0 * c * n;
        const double rs = (c2 * s - b + 1.0) / (c2 * s + b + 1.0);
        const double rp = (s - b + c2) / (s + b + c2);
        result[i] = static_cast<float>(std::pow((rs + rp) * 0.5, exponent));
    }
    return result;
}

int32_t AshikhminBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                                int32_t mask) const {
    if ((mask & (kDiffuse | kGlossy)) == 0) return 0;
    if (!(wi.z * wo.z > 0.0f)) return 0;
    const float c = AbsCosine(wi);
    int32_t flags = 0;
    if ((mask & kDiffuse) != 0) {
        out = Decoded(EvaluateCell(m_diffuse, wo, hit)) * (c / kPi);
        flags = kDiffuse;
    }
    if ((mask & kGlossy) == 0) return flags;
    const LobeFrame lobe = GetLobeFrame(wo, hit);
    const Point3D v = Normalize(wo);
    const Point3D l = Normalize(wi);
    const Point3D h = Normalize(v + l);
    const float kh = Dot(l, h);
    const double m = std::max(std::fabs(v.z), std::fabs(l.z));
    auto value = static_cast<float>(c * HalfVectorTerm(lobe, lobe.frames.ToRotated(h)) / (kh * m));
    RGB specular = Decoded(EvaluateCell(m_specular, wo, hit));
    if (m_attenuation == AshikhminAttenuation::kSchlick) {
        value *= Schlick(Luminance(specular), kh);
    } else if (m_attenuation == AshikhminAttenuation::kFresnel) {
        specular = specular * ConductorFresnel(wo);
    }
    return AddGlossy(flags, specular * value, out);
}

bool AshikhminBSDF::SampleGlossyLobe(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                     float ps, RandomGenerator& random, ScatteringSample& sample,
                                     Point3D& direction, RGB& weight) const {
    const LobeFrame lobe = GetLobeFrame(wo, hit);
    const Point3D v = Normalize(lobe.frames.ToRotated(wo));
    Point3D k;
    float kh = 0.0f;
    double pdfTerm = 0.0;
    if (!DrawLobe(random, lobe, v, k, kh, pdfTerm)) return false;
    float w = std::fabs(k.z) / (std::max(std::fabs(v.z), std::fabs(k.z)) * ps);
    RGB color = Decoded(lobes.glossy);
    if (m_attenuation == AshikhminAttenuation::kSchlick) {
        // The undecoded luminance that chose the lobe.
        w *= Schlick(lobes.ys, kh);
    } else if (m_attenuation == AshikhminAttenuation::kFresnel) {
        color = color * ConductorFresnel(wo);
    }
    sample.pdf = static_cast<float>(ps * pdfTerm);
    sample.sampledComponents = kGlossy;
    weight = color * w;
    direction = lobe.frames.ToLocal(k);
    return true;
}

void AshikhminBSDF::AddGlossyDensities(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                                       float ps, float& forward, float& reverse) const {
    const LobeFrame lobe = GetLobeFrame(wo, hit);
    const Point3D v = Normalize(wo);
    const Point3D k = Normalize(wi);
    const Point3D h = Normalize(v + k);
    const double p = ps * HalfVectorTerm(lobe, lobe.frames.ToRotated(h));
    forward += static_cast<float>(p / std::fabs(Dot(v, h)));
    reverse += static_cast<float>(p / std::fabs(Dot(k, h)));
}

bool AshikhminBSDF::SampleGlossyStep(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                     float scale, bool importanceSampling, RandomGenerator& random,
                                     Point3D& direction, RGB& weight) const {
    const LobeFrame lobe = GetLobeFrame(wo, hit);
    RGB color = Decoded(lobes.glossy);
    float w = 0.0f;
    float kh = 0.0f;
    if (importanceSampling) {
        const Point3D v = Normalize(lobe.frames.ToRotated(wo));
        Point3D k;
        double pdfTerm = 0.0;
        if (!DrawLobe(random, lobe, v, k, kh, pdfTerm)) return false;
        w = std::fabs(k.z) / std::max(std::fabs(v.z), std::fabs(k.z)) * scale;
        direction = lobe.frames.ToLocal(k);
    } else {
        direction = SampleUniformHemisphere(random);
        ReflectToSideOf(wo, direction);
        const Point3D v = Normalize(wo);
        const Point3D h = Normalize(v + direction);
        kh = Dot(h, direction);
        const double m = std::max(std::fabs(v.z), std::fabs(direction.z));
        w = static_cast<float>(std::fabs(direction.z) *
                               HalfVectorTerm(lobe, lobe.frames.ToRotated(h)) / (kh * m)) *
            kTwoPi * scale;
    }
    if (m_attenuation == AshikhminAttenuation::kSchlick) {
        w *= Schlick(lobes.ys, kh);
    } else if (m_attenuation == AshikhminAttenuation::kFresnel) {
        color = color * ConductorFresnel(wo);
    }
    weight = color * w;
    return true;
}

float AshikhminBSDF::GlossyDensity(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                                   float ps) const {
    const LobeFrame lobe = GetLobeFrame(wo, hit);
    const Point3D v = Normalize(wo);
    const Point3D h = Normalize(v + Normalize(wi));
    return static_cast<float>(ps * HalfVectorTerm(lobe, lobe.frames.ToRotated(h)) / Dot(h, v));
}

int32_t AshikhminBSDF::GetKind() const {
    return ScatteringKind::kAshikhmin;
}

float AshikhminBSDF::GetRefractiveIndex(Handle<DispersionIndices>*) const {
    return m_attenuation == AshikhminAttenuation::kFresnel ? m_indexOfRefraction : 0.0f;
}

bool AshikhminBSDF::SetOuterMedium(float index, const Handle<DispersionIndices>*) {
    m_outerIndex = index;
    return m_attenuation == AshikhminAttenuation::kFresnel;
}

}  // namespace vsdk
