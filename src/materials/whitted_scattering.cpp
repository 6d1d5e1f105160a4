// whitted_scattering.cpp: Whitted evaluation, densities, component queries and glossy shares.
// The samplers are in whitted_scattering_sampling.cpp; both share the steps defined here.
#include "materials/whitted_scattering.h"

#include <cmath>

namespace vsdk {

namespace {

/// Lobe widths: the angles at which cos^e falls to a quarter of its peak, for exponents 128
/// and 1.
constexpr float kLobeWidth128 = 0.1469107f;
constexpr float kLobeWidth1 = 1.3181161f;
constexpr float kLobeWidthScale = 1.0f / (kLobeWidth1 - kLobeWidth128);
constexpr double kQuarter = 0.25;
/// The largest root whose square still fits a 32-bit count.
constexpr double kMaxCountRoot = 65535.0;

/// Adds a component's value to out, or stores it when nothing contributed yet.
void Accumulate(RGB& out, int32_t result, const RGB& value) {
    if (result == 0) {
        out = value;
    } else {
        out += value;
    }
}

/// The Phong lobe value (e + 2)/(2π)·cos^e for cosine c (c > 0).
float LobeValue(float e, float c) {
    return (e + 2.0f) * kInverseTwoPi * Power(c, e);
}

}  // namespace

bool WhittedBSDF::IndicesEqual() const {
    // A not-a-number index counts as different.
    return m_indexOfRefraction == m_outerIndexOfRefraction;
}

uint16_t WhittedBSDF::SpecularAttenuation() const {
    return (m_flags >> kSpecularAttenuationShift) & kAttenuationMask;
}

uint16_t WhittedBSDF::TransmittedAttenuation() const {
    return (m_flags >> kTransmittedAttenuationShift) & kAttenuationMask;
}

WhittedBSDF::Geometry WhittedBSDF::MakeGeometry(const Point3D& wo, HitRecord& hit) const {
    Geometry geometry;
    geometry.eta = wo.z > 0.0f ? m_indexOfRefraction / m_outerIndexOfRefraction
                               : m_outerIndexOfRefraction / m_indexOfRefraction;
    geometry.totallyReflected = IsTotallyReflected(wo, geometry.eta);
    geometry.mirror = MirrorDirection(wo);
    geometry.refracted = RefractDirection(wo, geometry.eta);
    float n = m_shininess;
    if (!m_shininessMap.IsEmpty()) n += Luminance(EvaluateCell(m_shininessMap, wo, hit));
    float nt = m_transmittedShininess;
    if (!m_transmittedShininessMap.IsEmpty()) {
        nt += Luminance(EvaluateCell(m_transmittedShininessMap, wo, hit));
    }
    // Below −1 a lobe's normalisation turns negative and its weights infinite.
    geometry.n = std::fmax(n, 0.0f);
    geometry.nt = std::fmax(nt, 0.0f);
    geometry.wo = wo;
    return geometry;
}

float WhittedBSDF::ReflectionAttenuation(const Geometry& geometry, const Point3D& d) const {
    switch (SpecularAttenuation()) {
        case kCosine:
            return AbsCosine(d);
        case kFresnel: {
            const float eta = geometry.eta;
            const float c2 = (Dot(Normalize(geometry.wo), Normalize(d)) + 1.0f) * 0.5f;
            const float t = (c2 - 1.0f) / (eta * eta) + 1.0f;
            // g = 0 is total internal reflection: everything is reflected.
            const float g = t > 0.0f || std::isnan(t) ? std::sqrt(t / c2) : 0.0f;
            const float rs = (1.0f - eta * g) / (eta * g + 1.0f);
            const float rp = (eta - g) / (g + eta);
            return (rs * rs + rp * rp) * 0.5f;
        }
        default:
            return 1.0f;
    }
}

float WhittedBSDF::TransmissionAttenuation(const Geometry& geometry, const Point3D& d) const {
    switch (TransmittedAttenuation()) {
        case kCosine:
            return AbsCosine(d);
        case kFresnel: {
            const float eta = geometry.eta;
            const float c = Dot(Normalize(geometry.wo), Normalize(d));
            const float x = (eta - c) / (1.0f - c * eta);
            // An infinite x (c = 1/η) is the limit where nothing is transmitted.
            if (!(x > 0.0f) || std::isinf(x)) return 0.0f;
            const float a = eta * x + 1.0f;
            const float b = x + eta;
            return 2.0f * eta * x * (1.0f / (a * a) + 1.0f / (b * b));
        }
        default:
            return 1.0f;
    }
}

WhittedBSDF::Weights WhittedBSDF::MakeWeights(const Point3D& wo, HitRecord& hit,
                                              const Geometry& geometry,
                                              const ScatteringSample& sample) const {
    const int32_t mask = sample.componentMask;
    const bool forceGlossy = (mask & kForceGlossy) != 0;
    const bool equal = IndicesEqual();
    Weights w;
    if ((mask & kDiffuse) != 0) {
        w.diffuse = EvaluateCell(m_diffuse, wo, hit);
        w.pd = Luminance(w.diffuse);
    }
    if ((mask & kReflection) != 0) {
        w.reflection = EvaluateCell(m_reflection, wo, hit);
        w.pr = Luminance(w.reflection);
    }
    const bool refracts = (mask & kRefraction) != 0 && !equal && !geometry.totallyReflected;
    const bool straight = (mask & kStraight) != 0 && equal;
    if (refracts || straight) {
        w.refraction = EvaluateCell(m_refraction, wo, hit);
        (refracts ? w.pf : w.pp) = Luminance(w.refraction);
    }
    if ((mask & kGlossy) != 0 && ((m_flags & kSpecularSampling) != 0 || forceGlossy)) {
        w.specular = EvaluateCell(m_specular, wo, hit);
        w.pg = Luminance(w.specular);
    }
    if ((mask & kTranslucent) != 0) {
        w.translucent = EvaluateCell(m_translucent, wo, hit);
        w.ptl = Luminance(w.translucent);
    }
    if ((mask & kGlossyTransmission) != 0 &&
        ((m_flags & kTransmittedSampling) != 0 || forceGlossy)) {
        w.transmitted = EvaluateCell(m_transmitted, wo, hit);
        w.pt = Luminance(w.transmitted);
    }
    return w;
}

float WhittedBSDF::ToProbabilities(Weights& w, const ScatteringSample& sample) {
    const float sum = w.Sum();
    if (!(sum > 0.0f)) return 0.0f;
    if (sample.russianRoulette && sum <= sample.rouletteCap) return sum;
    const float scale = sample.rouletteCap / sum;
    const float specularScale = sample.specularRouletteCap / sum;
    w.pd *= scale;
    w.pg *= scale;
    w.ptl *= scale;
    w.pt *= scale;
    w.pr *= specularScale;
    w.pf *= specularScale;
    w.pp *= specularScale;
    return w.Sum();
}

int32_t WhittedBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                              int32_t mask) const {
    int32_t result = 0;
    if ((mask & (kDiffuse | kTranslucent | kGlossy | kGlossyTransmission)) != 0) {
        const int32_t f = mask & GetActiveComponents() &
                          (kDiffuse | kTranslucent | kGlossy | kGlossyTransmission);
        const float p = wo.z * wi.z;
        if (p > 0.0f && (f & (kDiffuse | kGlossy)) != 0) {
            if ((f & kDiffuse) != 0) {
                out = Decoded(EvaluateCell(m_diffuse, wo, hit)) * (AbsCosine(wi) * kInversePi);
                result = kDiffuse;
            }
            const Point3D r = MirrorDirection(wo);
            if ((f & kGlossy) != 0 && Dot(r, wi) > 0.0f) {
                const Geometry geometry = MakeGeometry(wo, hit);
                const float cosAlpha = Dot(r, wi) / (Length(wo) * Length(wi));
                const float lobe =
                    ReflectionAttenuation(geometry, wi) * LobeValue(geometry.n, cosAlpha);
                Accumulate(out, result, Decoded(EvaluateCell(m_specular, wo, hit)) * lobe);
                result |= kGlossy;
            }
        } else if (p < 0.0f && (f & (kTranslucent | kGlossyTransmission)) != 0) {
            if ((f & kTranslucent) != 0) {
                out = Decoded(EvaluateCell(m_translucent, wo, hit)) * (AbsCosine(wi) * kInversePi);
                result = kTranslucent;
            }
            if ((f & kGlossyTransmission) != 0) {
                const Geometry geometry = MakeGeometry(wo, hit);
                const Point3D& t = geometry.refracted;
                if (Dot(t, wi) > 0.0f) {
                    const float cosBeta = Dot(t, wi) / (Length(t) * Length(wi));
                    const float lobe =
                        TransmissionAttenuation(geometry, wi) * LobeValue(geometry.nt, cosBeta);
                    Accumulate(out, result, Decoded(EvaluateCell(m_transmitted, wo, hit)) * lobe);
                    result |= kGlossyTransmission;
                }
            }
        }
    }
    // The specular components have no direction to test: they answer for any wi.
    if ((mask & kReflection) != 0 && !m_reflection.IsEmpty()) {
        Accumulate(out, result, Decoded(EvaluateCell(m_reflection, wo, hit)));
        result |= kReflection;
    }
    if (!m_refraction.IsEmpty()) {
        const bool equal = IndicesEqual();
        int32_t bit = 0;
        if ((mask & kStraight) != 0 && equal) {
            bit = kStraight;
        } else if ((mask & kRefraction) != 0 && !equal) {
            const float eta = wo.z > 0.0f ? m_indexOfRefraction / m_outerIndexOfRefraction
                                          : m_outerIndexOfRefraction / m_indexOfRefraction;
            if (!IsTotallyReflected(wo, eta)) bit = kRefraction;
        }
        if (bit != 0) {
            Accumulate(out, result, Decoded(EvaluateCell(m_refraction, wo, hit)));
            result |= bit;
        }
    }
    return result;
}

bool WhittedBSDF::CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi, int32_t mask) const {
    const bool equal = IndicesEqual();
    if ((mask & kReflection) != 0 && !m_reflection.IsEmpty()) return true;
    if (!m_refraction.IsEmpty()) {
        if ((mask & kStraight) != 0 && equal) return true;
        if ((mask & kRefraction) != 0 && !equal) {
            const float eta = wo.z > 0.0f ? m_indexOfRefraction / m_outerIndexOfRefraction
                                          : m_outerIndexOfRefraction / m_indexOfRefraction;
            if (!IsTotallyReflected(wo, eta)) return true;
        }
    }
    const int32_t f = mask & GetActiveComponents();
    const float p = wo.z * wi.z;
    if (p > 0.0f) {
        return (f & kDiffuse) != 0 || ((f & kGlossy) != 0 && Dot(MirrorDirection(wo), wi) > 0.0f);
    }
    if (p < 0.0f) {
        if ((f & kTranslucent) != 0) return true;
        if ((f & kGlossyTransmission) != 0) {
            const float eta = wo.z > 0.0f ? m_indexOfRefraction / m_outerIndexOfRefraction
                                          : m_outerIndexOfRefraction / m_indexOfRefraction;
            return Dot(RefractDirection(wo, eta), wi) > 0.0f;
        }
    }
    return false;
}

const Handle<TextureEvaluator>* WhittedBSDF::ComponentCell(int32_t component) const {
    switch (component) {
        case kAmbient:
            return &m_ambient;
        case kDiffuse:
            return &m_diffuse;
        case kTranslucent:
            return &m_translucent;
        case kGlossy:
            return &m_specular;
        case kGlossyTransmission:
            return &m_transmitted;
        case kReflection:
            return &m_reflection;
        case kRefraction:
            return IndicesEqual() ? nullptr : &m_refraction;
        case kStraight:
            return IndicesEqual() ? &m_refraction : nullptr;
        default:
            return nullptr;
    }
}

bool WhittedBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                    int32_t component) const {
    const Handle<TextureEvaluator>* cell = ComponentCell(component);
    return cell != nullptr && ReadCellColor(*cell, wo, hit, out);
}

float WhittedBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                            const ScatteringSample& sample) const {
    const Geometry geometry = MakeGeometry(wo, hit);
    Weights weights = MakeWeights(wo, hit, geometry, sample);
    return ToProbabilities(weights, sample);
}

float WhittedBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                          const Point3D& wi, bool onlySampled) const {
    const Geometry geometry = MakeGeometry(wo, hit);
    Weights w = MakeWeights(wo, hit, geometry, sample);
    if (!(ToProbabilities(w, sample) > 0.0f)) return 0.0f;
    if (onlySampled) {
        const int32_t sampled = sample.sampledComponents;
        if ((sampled & (kReflection | kRefraction | kStraight)) != 0) {
            // A specular sample's probability is that of choosing its component.
            if (sampled == kRefraction) return w.pf;
            if (sampled == kStraight) return w.pp;
            if (sampled == kReflection) return w.pr;
            return 0.0f;
        }
        if ((sampled & kDiffuse) == 0) w.pd = 0.0f;
        if ((sampled & kGlossy) == 0) w.pg = 0.0f;
        if ((sampled & kTranslucent) == 0) w.ptl = 0.0f;
        if ((sampled & kGlossyTransmission) == 0) w.pt = 0.0f;
    }
    const auto lambert = [&sample, &wi](float p) {
        if (!(p > 0.0f)) return 0.0f;
        return sample.importanceSampling ? p * AbsCosine(wi) * kInversePi : p * kInverseTwoPi;
    };
    if (wo.z * wi.z > 0.0f) {
        float density = lambert(w.pd);
        const float along = Dot(geometry.mirror, wi);
        if (w.pg > 0.0f && along > 0.0f) {
            const float cosAlpha = along / (Length(wo) * Length(wi));
            density += (geometry.n + 1.0f) * kInverseTwoPi * w.pg * Power(cosAlpha, geometry.n);
        }
        return density;
    }
    float density = lambert(w.ptl);
    const float along = Dot(geometry.refracted, wi);
    if (w.pt > 0.0f && along > 0.0f) {
        const float cosBeta = along / (Length(geometry.refracted) * Length(wi));
        density += (geometry.nt + 1.0f) * kInverseTwoPi * w.pt * Power(cosBeta, geometry.nt);
    }
    return density;
}

int32_t WhittedBSDF::GetKind() const {
    return ScatteringKind::kWhitted;
}

int32_t WhittedBSDF::GetActiveComponents() const {
    int32_t bits = 0;
    if (!m_diffuse.IsEmpty()) bits |= kDiffuse;
    if (!m_specular.IsEmpty()) bits |= kGlossy;
    if (!m_translucent.IsEmpty()) bits |= kTranslucent;
    if (!m_transmitted.IsEmpty()) bits |= kGlossyTransmission;
    if (!m_reflection.IsEmpty()) bits |= kReflection;
    if (!m_refraction.IsEmpty()) bits |= IndicesEqual() ? kStraight : kRefraction;
    return bits;
}

Handle<TextureEvaluator> WhittedBSDF::GetComponentEvaluator(int32_t component) const {
    const Handle<TextureEvaluator>* cell = ComponentCell(component);
    return cell ? *cell : Handle<TextureEvaluator>();
}

bool WhittedBSDF::IsUniform() const {
    return m_ambient->IsUniform() && m_diffuse->IsUniform() && m_specular->IsUniform() &&
           m_translucent->IsUniform() && m_transmitted->IsUniform() && m_reflection->IsUniform() &&
           m_refraction->IsUniform();
}

// The six colours of the glossy share, in the order diffuse, translucent, specular,
// transmitted, reflection, refraction.
float WhittedBSDF::GlossyShare(const RGB colors[6], int32_t mask) const {
    constexpr int32_t kBits[6] = {kDiffuse,    kTranslucent, kGlossy, kGlossyTransmission,
                                  kReflection, kRefraction};
    float l[6];
    float total = 0.0f;
    for (int i = 0; i < 6; ++i) {
        l[i] = (mask & kBits[i]) != 0 ? Luminance(Decoded(colors[i])) : 0.0f;
        total += l[i];
    }
    if (!(total > 0.0f)) return 0.0f;
    const float ns = std::fmax(m_shininess, 0.0f);
    const float nts = std::fmax(m_transmittedShininess, 0.0f);
    const float glossy = ns / (ns + 2.0f) * l[2] + nts / (nts + 2.0f) * l[3] + l[4] + l[5];
    return glossy / total;
}

float WhittedBSDF::GetGlossyShareMasked(int32_t mask) const {
    RGB colors[6];
    const Handle<TextureEvaluator>* cells[6] = {&m_diffuse,     &m_translucent, &m_specular,
                                                &m_transmitted, &m_reflection,  &m_refraction};
    for (int i = 0; i < 6; ++i)
        (*cells[i])->GetAverageColor(colors[i]);
    return GlossyShare(colors, mask);
}

float WhittedBSDF::GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const {
    RGB colors[6];
    const Handle<TextureEvaluator>* cells[6] = {&m_diffuse,     &m_translucent, &m_specular,
                                                &m_transmitted, &m_reflection,  &m_refraction};
    for (int i = 0; i < 6; ++i)
        colors[i] = EvaluateCell(*cells[i], kGlossyShareDirection, hit);
    return GlossyShare(colors, mask);
}

float WhittedBSDF::GetRefractiveIndex(Handle<DispersionIndices>*) const {
    const bool transmits = !m_refraction.IsEmpty() || !m_transmitted.IsEmpty();
    return transmits ? m_indexOfRefraction : 0.0f;
}

bool WhittedBSDF::SetOuterMedium(float index, const Handle<DispersionIndices>*) {
    m_outerIndexOfRefraction = index;
    return (GetActiveComponents() & (kGlossyTransmission | kRefraction | kStraight)) != 0;
}

uint32_t WhittedBSDF::LobeSampleCount(float e, uint32_t wideCount, uint32_t count128, uint32_t& k) {
    const auto theta = static_cast<float>(std::acos(std::pow(kQuarter, 1.0 / e)));
    float x;
    if (theta > kLobeWidth128) {
        const float d = std::fmin((theta - kLobeWidth128) * kLobeWidthScale, 1.0f);
        x = d * static_cast<float>(wideCount) + (1.0f - d) * static_cast<float>(count128);
    } else {
        x = static_cast<float>(count128) * theta / kLobeWidth128;
    }
    const double root = std::sqrt(static_cast<double>(x)) + 0.5;
    // NaN and negative roots give no samples, which the rule raises to one.
    k = root >= 1.0 ? static_cast<uint32_t>(std::fmin(root, kMaxCountRoot)) : 0u;
    if (k == 0) {
        k = 1;
        return 1;
    }
    return k * k;
}

}  // namespace vsdk
