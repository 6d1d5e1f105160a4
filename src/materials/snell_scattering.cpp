// snell_scattering.cpp: Fresnel-weighted reflection and refraction, with and without dispersion.
// Every call reads the material only; the one state Sample keeps is the caller's wavelength.
#include "materials/snell_scattering.h"

#include <algorithm>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kReflection = ScatteringComponent::kSpecularReflection;
constexpr int32_t kRefraction = ScatteringComponent::kSpecularRefraction;
constexpr int32_t kStraight = ScatteringComponent::kStraightTransmission;
constexpr int32_t kAnySpecular = kReflection | kRefraction | kStraight;

constexpr float kRedWavelength = 656.3f;
constexpr float kGreenWavelength = 589.3f;
constexpr float kBlueWavelength = 486.1f;
constexpr float kShortestWavelength = 400.0f;
constexpr float kLongestWavelength = 700.0f;

struct FresnelFactors {
    float reflectance = 1.0f;
    float transmittance = 1.0f;
};

/// The unpolarised dielectric Fresnel factors of wo and its refraction t, transmittance from
/// its own formula.
FresnelFactors ComputeFresnel(const Point3D& wo, const Point3D& t, float eta) {
    const float w = wo.z == 0.0f ? 1.0f : std::fabs((Length(wo) * t.z) / (wo.z * Length(t)));
    const float s = (1.0f - eta * w) / (1.0f + eta * w);
    const float p = (eta - w) / (eta + w);
    FresnelFactors f;
    f.reflectance = (s * s + p * p) * 0.5f;
    f.transmittance =
        w <= 0.0f
            ? 0.0f
            : 2.0f * eta * w *
                  (1.0f / ((1.0f + eta * w) * (1.0f + eta * w)) + 1.0f / ((eta + w) * (eta + w)));
    return f;
}

}  // namespace

struct SnellBSDF::Terms {
    RGB reflection;  // decoded
    RGB refraction;  // decoded; black under total reflection
    float yr = 0.0f;
    float yt = 0.0f;
    Point3D refracted;
    FresnelFactors fresnel;
    float Total() const { return yr + yt; }
};

float IndexAtWavelength(const Handle<DispersionIndices>& dispersion, float wavelength) {
    const DispersionIndices& d = *dispersion;
    if (wavelength > kGreenWavelength) {
        return d.green + (d.red - d.green) * (wavelength - kGreenWavelength) / 67.0f;
    }
    return d.green + (d.blue - d.green) * (wavelength - kGreenWavelength) / -103.19998f;
}

RGB WavelengthColor(float l) {
    if (!(l >= kShortestWavelength && l <= kLongestWavelength)) return {};
    float intensity = 1.0f;
    if (l < 420.0f) {
        intensity = 0.3f + 0.0175f * (l - 380.0f);
    } else if (l > 650.0f) {
        intensity = 0.3f + 0.005384615f * (780.0f - l);
    }
    constexpr float kRed = 1.79f;
    constexpr float kGreen = 2.03344f;
    constexpr float kBlue = 3.0967f;
    if (l < 440.0f)
        return {kRed * 1.7f * intensity * (440.0f - l) / 60.0f, 0.0f, kBlue * intensity};
    if (l < 490.0f) return {0.0f, kGreen * 0.02f * (l - 440.0f), kBlue};
    if (l < 510.0f) return {0.0f, kGreen, kBlue * 0.05f * (510.0f - l)};
    if (l < 580.0f) return {kRed * 0.014285714f * (l - 510.0f), kGreen, 0.0f};
    if (l < 645.0f) return {kRed, kGreen * 0.015384615f * (645.0f - l), 0.0f};
    return {kRed * intensity, 0.0f, 0.0f};
}

bool SnellBSDF::IsStraight() const {
    return m_innerIndex == m_outerIndex && m_innerDispersion.IsEmpty() &&
           m_outerDispersion.IsEmpty();
}

int32_t SnellBSDF::RefractionBit() const {
    return IsStraight() ? kStraight : kRefraction;
}

float SnellBSDF::BaseEta(const Point3D& wo) const {
    return wo.z > 0.0f ? m_innerIndex / m_outerIndex : m_outerIndex / m_innerIndex;
}

void SnellBSDF::ComputeTerms(const Point3D& wo, HitRecord& hit, int32_t mask, float eta,
                             Terms& terms) const {
    const bool totalReflection = IsTotallyReflected(wo, eta);
    if ((mask & kReflection) != 0) {
        terms.reflection = EvaluateCell(m_reflection, wo, hit);
        terms.yr = Luminance(terms.reflection);
        DecodeMaterialColor(terms.reflection);
    }
    if ((mask & kRefraction) != 0 && !totalReflection) {
        terms.refraction = EvaluateCell(m_refraction, wo, hit);
        terms.yt = Luminance(terms.refraction);
        DecodeMaterialColor(terms.refraction);
    }
    terms.refracted = RefractDirection(wo, eta);
    if (m_fresnel && !totalReflection) {
        terms.fresnel = ComputeFresnel(wo, terms.refracted, eta);
        terms.yr *= terms.fresnel.reflectance;
        terms.yt *= terms.fresnel.transmittance;
    }
}

namespace {

/// Survival and the two selection probabilities for a positive total.
struct Selection {
    float survival;
    float reflection;
    float refraction;
};

Selection Select(float yr, float yt, const ScatteringSample& sample) {
    const float total = yr + yt;
    if (sample.russianRoulette && total <= 1.0f) return {total, yr, yt};
    const float cap = sample.specularRouletteCap;
    return {cap, yr * cap / total, yt * cap / total};
}

}  // namespace

int32_t SnellBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D&, RGB& out,
                            int32_t mask) const {
    if ((mask & kAnySpecular) == 0) return 0;
    out = RGB();
    int32_t flags = 0;
    const float eta = BaseEta(wo);
    const bool totalReflection = IsTotallyReflected(wo, eta);
    FresnelFactors fresnel;
    if (m_fresnel && !totalReflection) fresnel = ComputeFresnel(wo, RefractDirection(wo, eta), eta);
    if ((mask & kReflection) != 0 && !m_reflection.IsEmpty()) {
        out = Decoded(EvaluateCell(m_reflection, wo, hit)) * fresnel.reflectance;
        flags = kReflection;
    }
    if (m_refraction.IsEmpty()) return flags;
    const bool straight = (mask & kStraight) != 0 && IsStraight();
    if (!straight && ((mask & kRefraction) == 0 || totalReflection)) return flags;
    out += Decoded(EvaluateCell(m_refraction, wo, hit)) * fresnel.transmittance;
    return flags | (straight ? kStraight : kRefraction);
}

bool SnellBSDF::CanScatter(const Point3D& wo, HitRecord&, const Point3D&, int32_t mask) const {
    if ((mask & kAnySpecular) == 0) return false;
    if ((mask & kReflection) != 0 && !m_reflection.IsEmpty()) return true;
    if (m_refraction.IsEmpty()) return false;
    if ((mask & kRefraction) != 0 && !IsTotallyReflected(wo, BaseEta(wo))) return true;
    return (mask & kStraight) != 0 && IsStraight();
}

bool SnellBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                  int32_t component) const {
    const Handle<TextureEvaluator> cell = GetComponentEvaluator(component);
    return ReadCellColor(cell, wo, hit, out);
}

bool SnellBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                       Point3D& direction, RGB& weight) const {
    const float entryWavelength = sample.wavelength;
    float ratio = m_innerIndex / m_outerIndex;
    float wavelength = entryWavelength;
    if (!m_innerDispersion.IsEmpty() || !m_outerDispersion.IsEmpty()) {
        if (entryWavelength < 0.0f) {
            wavelength = kShortestWavelength + (kLongestWavelength - kShortestWavelength) *
                                                   GetGenerator(sample).NextFloat();
            sample.wavelength = wavelength;
        }
        const float inner = m_innerDispersion.IsEmpty()
                                ? m_innerIndex
                                : IndexAtWavelength(m_innerDispersion, wavelength);
        const float outer = m_outerDispersion.IsEmpty()
                                ? m_outerIndex
                                : IndexAtWavelength(m_outerDispersion, wavelength);
        ratio = inner / outer;
    }
    const float eta = wo.z > 0.0f ? ratio : 1.0f / ratio;
    Terms terms;
    ComputeTerms(wo, hit, sample.componentMask, eta, terms);
    if (!(terms.Total() > 0.0f)) {
        sample.survivalProbability = 0.0f;
        return false;
    }
    const Selection selection = Select(terms.yr, terms.yt, sample);
    sample.survivalProbability = selection.survival;
    const float u = GetGenerator(sample).NextFloat();
    if (u < selection.reflection) {
        direction = MirrorDirection(wo);
        weight = terms.reflection * (terms.fresnel.reflectance / selection.reflection);
        sample.pdf = selection.reflection;
        sample.sampledComponents = kReflection;
    } else if (u < selection.reflection + selection.refraction) {
        direction = terms.refracted;
        const float density =
            sample.lightTransport ? selection.refraction : eta * eta * selection.refraction;
        weight = terms.refraction * (terms.fresnel.transmittance / density);
        // A wavelength the path already carried was tinted where it was drawn.
        if (!m_innerDispersion.IsEmpty() && !(entryWavelength > 0.0f)) {
            weight = weight * WavelengthColor(wavelength);
        }
        sample.pdf = selection.refraction;
        sample.sampledComponents = RefractionBit();
    } else {
        return false;
    }
    if (sample.reversePdfs) sample.forwardPdf = sample.reversePdf = sample.pdf;
    return true;
}

float SnellBSDF::SelectDispersionChannel(ScatteringSample& sample, RGB& weight) const {
    // Without path weights every channel carries light.
    const RGB paths = sample.channelWeights ? *sample.channelWeights : RGB(1.0f, 1.0f, 1.0f);
    const DispersionIndices& indices = *m_innerDispersion;
    const float channelIndex[3] = {indices.red, indices.green, indices.blue};
    int32_t count = 0;
    int chosen = -1;
    for (int c = 0; c < 3; ++c) {
        if (!(paths[c] > 0.0f)) continue;
        ++count;
        if (count == sample.sampleIndex) chosen = c;
    }
    sample.sampleCount = static_cast<uint32_t>(count);
    if (chosen < 0) return 0.0f;
    for (int c = 0; c < 3; ++c) {
        if (c != chosen) weight[c] = 0.0f;
    }
    return channelIndex[chosen];
}

bool SnellBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                Point3D& direction, RGB& weight) const {
    const float eta = BaseEta(wo);
    Terms terms;
    ComputeTerms(wo, hit, sample.componentMask, eta, terms);
    const bool channelMode = sample.dispersionSamples != 0 &&
                             (!m_innerDispersion.IsEmpty() || !m_outerDispersion.IsEmpty());
    int32_t& index = sample.sampleIndex;
    if (!(terms.yr > 0.0f) && !(terms.yt > 0.0f)) {
        index = -1;
        return false;
    }
    float scale = 1.0f;
    if (sample.russianRoulette) {
        const float total = terms.Total();
        if (!(total > GetGenerator(sample).NextFloat())) {
            if (channelMode) {
                index = index <= 2 && terms.yt > 0.0f ? index + 1 : -1;
            } else {
                index = index == 0 && terms.yt > 0.0f ? 1 : -1;
            }
            return false;
        }
        // A total above 1 always survives: dividing by it would darken the sample.
        scale = std::min(total, 1.0f);
    }
    if (index == 0 && terms.yr > 0.0f) {
        direction = MirrorDirection(wo);
        weight = terms.reflection * (terms.fresnel.reflectance / scale);
        index = terms.yt > 0.0f ? 1 : -1;
        sample.sampledComponents = kReflection;
        sample.sampleCount = 1;
        return true;
    }
    weight = terms.refraction;
    float refractionEta = eta;
    if (!channelMode) {
        direction = terms.refracted;
        index = -1;
        sample.sampleCount = 1;
    } else {
        if (index == 0) index = 1;
        const float channelIndex = SelectDispersionChannel(sample, weight);
        index = index < static_cast<int32_t>(sample.sampleCount) ? index + 1 : -1;
        if (!(channelIndex > 0.0f)) return false;
        refractionEta = wo.z > 0.0f ? channelIndex : 1.0f / channelIndex;
        direction = RefractDirection(wo, refractionEta);
        // Each channel is refracted once and carries only itself: no division by the count.
    }
    if (!sample.lightTransport) scale *= refractionEta * refractionEta;
    weight = weight * (terms.fresnel.transmittance / scale);
    sample.sampledComponents = RefractionBit();
    return true;
}

float SnellBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                        const Point3D&, bool onlySampled) const {
    if (!onlySampled) return 0.0f;
    Terms terms;
    ComputeTerms(wo, hit, sample.componentMask, BaseEta(wo), terms);
    if (!(terms.Total() > 0.0f)) return 0.0f;
    const Selection selection = Select(terms.yr, terms.yt, sample);
    if (sample.sampledComponents == kReflection) return selection.reflection;
    if (sample.sampledComponents == kRefraction || sample.sampledComponents == kStraight) {
        return selection.refraction;
    }
    return 0.0f;
}

float SnellBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                          const ScatteringSample& sample) const {
    Terms terms;
    ComputeTerms(wo, hit, sample.componentMask, BaseEta(wo), terms);
    if (!(terms.Total() > 0.0f)) return 0.0f;
    return Select(terms.yr, terms.yt, sample).survival;
}

int32_t SnellBSDF::GetKind() const {
    return ScatteringKind::kSnell;
}

int32_t SnellBSDF::GetActiveComponents() const {
    int32_t bits = m_reflection.IsEmpty() ? 0 : kReflection;
    if (!m_refraction.IsEmpty()) bits |= IsStraight() ? kRefraction | kStraight : kRefraction;
    return bits;
}

Handle<TextureEvaluator> SnellBSDF::GetComponentEvaluator(int32_t component) const {
    if (component == kReflection) return m_reflection;
    if (component == kRefraction || (component == kStraight && IsStraight())) return m_refraction;
    return {};
}

bool SnellBSDF::IsUniform() const {
    return m_reflection->IsUniform() && m_refraction->IsUniform();
}

float SnellBSDF::GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const {
    if (m_refraction.IsEmpty()) return 0.0f;
    if (dispersion != nullptr) *dispersion = m_innerDispersion;
    return m_innerIndex;
}

bool SnellBSDF::SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) {
    if (dispersion != nullptr) m_outerDispersion = *dispersion;
    m_outerIndex = index;
    return true;
}

SnellBSDF& SnellBSDF::SetIndexOfRefraction(float index) {
    if (!m_innerDispersion.IsEmpty()) {
        DispersionIndices& d = *m_innerDispersion;
        const float shift = index - m_innerIndex;
        d.red += shift;
        d.green += shift;
        d.blue += shift;
    }
    m_innerIndex = index;
    return *this;
}

bool SnellBSDF::SetAbbeNumber(float abbe) {
    if (m_innerIndex == 1.0f || abbe == 0.0f) return false;
    DispersionIndices& d = *m_innerDispersion.GetOrCreate();
    const float n = m_innerIndex;
    const float slope = (n - 1.0f) / ((kBlueWavelength - kRedWavelength) * abbe);
    d.green = n;
    d.red = n + slope * (kRedWavelength - kGreenWavelength);
    d.blue = n + slope * (kBlueWavelength - kGreenWavelength);
    return true;
}

float SnellBSDF::GetAbbeNumber() const {
    if (m_innerDispersion.IsEmpty()) return 0.0f;
    const DispersionIndices& d = *m_innerDispersion;
    return d.blue - d.red > 0.0f ? (d.green - 1.0f) / (d.blue - d.red) : 0.0f;
}

void SnellBSDF::SetDispersionIndices(const Handle<DispersionIndices>& dispersion) {
    m_innerDispersion = dispersion;
    if (!dispersion.IsEmpty()) m_innerIndex = dispersion->green;
}

}  // namespace vsdk
