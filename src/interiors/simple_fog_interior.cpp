// simple_fog_interior.cpp: the "Simple Fog Interior": Beer–Lambert transmittance with a floor,
// closed-form emission, stratified in-scattering and free-flight sampling.
#include "interiors/simple_fog_interior.h"

#include <cmath>

#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/spectrum.h"
#include "interaction/medium_light.h"
#include "interaction/shading_settings.h"
#include "module/kernel_lookup.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"
#include "textures/nk_file.h"

namespace vsdk {

namespace {

constexpr double kLn2 = 0.69314718055994531;
constexpr float kSmallestNormal = 1.17549435e-38f;  // 2^-126
constexpr double kLinearEmissionLimit = 1e-5;

enum : int32_t {
    kAbsorption,
    kFalloff,
    kEmittanceColor,
    kEmittanceIntensity,
    kScatterColor,
    kScatterIntensity,
    kAbsorptionBias,
    kAttenuationDistance,
    kEmittance,
    kScatter,
    kAbsorptionColor,
    kAbsorptionIntensity,
    kNKFile,
};

constexpr const char* kGroupNames[] = {"Fog"};
constexpr ParameterSpec kParameters[] = {
    {"Absorption", ParameterType::kRGB, nullptr, {}, {0, 0}},
    {"Falloff", ParameterType::kRGB, nullptr, {}, {0, 3}},
    {"Emittance Color", ParameterType::kRGB},
    {"Emittance Intensity", ParameterType::kReal},
    {"Scatter Color", ParameterType::kRGB},
    {"Scatter Intensity", ParameterType::kReal},
    {"Absorption Bias", ParameterType::kRGB},
    {"Attenuation Distance", ParameterType::kReal, nullptr, {}, {}, false},
    {"Emittance", ParameterType::kRGB, nullptr, {}, {0, 1}, false},
    {"Scatter", ParameterType::kRGB, nullptr, {}, {0, 2}, false},
    {"Absorption Color", ParameterType::kRGB, nullptr, {}, {}, false},
    {"Absorption Intensity", ParameterType::kReal, nullptr, {}, {}, false},
    {"N-K File", ParameterType::kString, nullptr, {}, {}, false},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

float Channel(const RGB& c, int i) {
    return i == 0 ? c.r : (i == 1 ? c.g : c.b);
}

float& Channel(RGB& c, int i) {
    return i == 0 ? c.r : (i == 1 ? c.g : c.b);
}

double Distance(const Point3D& a, const Point3D& b) {
    const double x = double(b.x) - a.x, y = double(b.y) - a.y, z = double(b.z) - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The number of strata of a segment of length length at step step: the truncated quotient,
// 0 for a negative or undefined one, and never above the cap (a step of 0 would otherwise
// ask the estimator billions of times).
uint32_t StrataCount(double length, double step) {
    const double quotient = length / step;
    if (!(quotient >= 1.0)) return 0;
    if (quotient >= double(SimpleFogInterior::kMaxStrata)) return SimpleFogInterior::kMaxStrata;
    return static_cast<uint32_t>(quotient);
}

}  // namespace

SimpleFogInterior::SimpleFogInterior() : m_self(Handle<Interior>::Borrow(this)) {}

SimpleFogInterior::SimpleFogInterior(const SimpleFogInterior& other)
    : NamedModule(other),
      KernelMember(other),
      m_optics(other.m_optics),
      m_self(Handle<Interior>::Borrow(this)) {}

SimpleFogInterior::~SimpleFogInterior() = default;

const ParameterTable& SimpleFogInterior::GetParameterTable() const {
    return kParameterTable;
}

bool SimpleFogInterior::Scatters() const {
    return m_optics.scatterIntensity != 0.0f && !m_optics.scatterColor.IsBlack();
}

bool SimpleFogInterior::IsVoid() const {
    const Optics& o = m_optics;
    const bool emits = o.emittanceIntensity != 0.0f && !o.emittanceColor.IsBlack();
    return o.falloff.IsBlack() && !emits && !Scatters();
}

Handle<Module> SimpleFogInterior::Clone() const {
    return Handle<Module>(new SimpleFogInterior(*this));
}

bool SimpleFogInterior::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    const Optics& o = m_optics;
    switch (kParameterTable.IndexOf(name)) {
        case kAbsorption:
            value = ParameterValue(o.absorption);
            return true;
        case kFalloff:
            value = ParameterValue(o.falloff);
            return true;
        case kAbsorptionBias:
            value = ParameterValue(o.absorptionBias);
            return true;
        case kAttenuationDistance: {
            const float m = std::max(o.falloff.r, std::max(o.falloff.g, o.falloff.b));
            value = ParameterValue::Real(m != 0.0f ? float(kLn2 / m) : 0.0f);
            return true;
        }
        case kEmittanceColor:
            value = ParameterValue(o.emittanceColor);
            return true;
        case kEmittanceIntensity:
            value = ParameterValue::Real(o.emittanceIntensity);
            return true;
        case kEmittance:
            value = ParameterValue(o.emittanceColor * o.emittanceIntensity);
            return true;
        case kScatterColor:
            value = ParameterValue(o.scatterColor);
            return true;
        case kScatterIntensity:
            value = ParameterValue::Real(o.scatterIntensity);
            return true;
        case kScatter:
            value = ParameterValue(o.scatterColor * o.scatterIntensity);
            return true;
        default:
            return false;
    }
}

bool SimpleFogInterior::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    Optics& o = m_optics;
    // A value of another type reads as black or 0; a text must be the colour or number whole.
    RGB color;
    const bool isColor = ReadAnyColor(value, color);
    float real = 0.0f;
    const bool isReal = ReadAnyReal(value, real);
    switch (kParameterTable.IndexOf(name)) {
        case kAbsorption:
            if (!isColor) return false;
            o.absorption = color;
            return true;
        case kFalloff:
        case kAbsorptionColor:
            if (!isColor) return false;
            o.falloff = color;
            return true;
        case kAbsorptionBias:
            if (!isColor) return false;
            o.absorptionBias = color;
            return true;
        case kAttenuationDistance: {
            if (!isReal) return false;
            const float sigma = real != 0.0f ? float(kLn2 / real) : 0.0f;
            o.falloff = RGB(sigma, sigma, sigma);
            return true;
        }
        case kEmittanceColor:
            if (!isColor) return false;
            o.emittanceColor = color;
            return true;
        case kEmittanceIntensity:
            if (!isReal) return false;
            o.emittanceIntensity = real;
            return true;
        case kEmittance:
            if (!isColor) return false;
            o.emittanceColor = color;
            o.emittanceIntensity = 1.0f;
            return true;
        case kScatterColor:
            if (!isColor) return false;
            o.scatterColor = color;
            return true;
        case kScatterIntensity:
            if (!isReal) return false;
            o.scatterIntensity = real;
            return true;
        case kScatter:
            if (!isColor) return false;
            o.scatterColor = color;
            o.scatterIntensity = 1.0f;
            return true;
        case kAbsorptionIntensity:
            if (!isReal) return false;
            o.falloff *= real;
            return true;
        case kNKFile:
            return value.GetType() == ParameterType::kString && LoadNKFile(value.GetString());
        default:
            return false;
    }
}

bool SimpleFogInterior::LoadNKFile(const String& name) {
    SampledSpectrum n, k;
    if (!ReadNKFile(name, n, k)) return false;
    const uint32_t count = k.GetSampleCount();
    // One sample has no wavelength step.
    if (count < 2) return false;
    const double start = k.GetMinWavelength();
    const double step = (double(k.GetMaxWavelength()) - start) / double(count - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const double wavelength = start + i * step;
        // The absorption coefficient per metre of the extinction index k.
        k.SetSample(i, float(1e9 / wavelength * kFourPiDouble * k.GetSample(i)));
    }
    MatrixRGBSpectrum rgb;
    ConvertSpectrum(k, rgb);
    for (int c = 0; c < 3; ++c) {
        Channel(m_optics.falloff, c) = std::max(0.0f, rgb.GetComponent(uint32_t(c)));
    }
    m_optics.absorption = RGB(1, 1, 1);
    return true;
}

bool SimpleFogInterior::GetTransmittance(const Point3D& from, const Point3D& to, RGB& out) const {
    const Optics& o = m_optics;
    // Without falloff the light passes unchanged: absorption and bias have no effect.
    if (o.falloff.IsBlack()) return false;
    const double d = Distance(from, to);
    for (int c = 0; c < 3; ++c) {
        const double bias = Channel(o.absorptionBias, c);
        const double attenuated = std::exp(-double(Channel(o.falloff, c)) * d);
        Channel(out, c) = float((1.0 - bias) * Channel(o.absorption, c) * attenuated + bias);
    }
    return true;
}

bool SimpleFogInterior::IntegrateVolume(const Point3D& from, const Point3D& to, RGB& out,
                                        RandomGenerator* generator, uint32_t thread) const {
    const Optics& o = m_optics;
    if (o.emittanceIntensity == 0.0f && o.scatterIntensity == 0.0f) return false;
    const double length = Distance(from, to);
    RGB sum;
    if (o.emittanceIntensity != 0.0f && !o.emittanceColor.IsBlack()) {
        for (int c = 0; c < 3; ++c) {
            const double sigma = Channel(o.falloff, c);
            // Emission along the segment, attenuated on its way to the start point.
            const double integral = sigma >= kLinearEmissionLimit
                                        ? (1.0 - std::exp(-sigma * length)) / sigma
                                        : length - sigma * length * length / 2.0;
            Channel(sum, c) = float(o.emittanceIntensity * Channel(o.emittanceColor, c) * integral);
        }
    }
    if (Scatters()) {
        sum +=
            GatherInScattering(from, to, generator, thread) * o.scatterColor * o.scatterIntensity;
    }
    out = sum;
    return true;
}

RGB SimpleFogInterior::GatherInScattering(const Point3D& from, const Point3D& to,
                                          RandomGenerator* generator, uint32_t thread) const {
    Kernel* kernel = HomeKernel();
    if (kernel == nullptr) return RGB();
    // Reading accessors only: render threads create nothing.
    const MediumLightEstimator* estimator = ReadActiveMediumLightEstimator(*kernel);
    if (estimator == nullptr) {
        // Every segment of every worker comes here: the kernel writes the warning once per
        // render, counting the one the tracer's set-up wrote.
        ReportMissingDirectLightEstimator(*kernel);
        return RGB();
    }
    const ShadingSettings& settings = ReadActiveShadingSettings(kernel);
    const uint32_t strata = StrataCount(Distance(from, to), settings.GetScatterDensity());
    if (strata == 0) return RGB();

    RandomGenerator processWide;
    RandomGenerator& random = generator != nullptr ? *generator : processWide;
    const Point3D span = to - from;
    const Optics& o = m_optics;
    MediumPoint point;
    point.medium = m_self;
    RGB accumulated;
    for (uint32_t i = 0; i < strata; ++i) {
        const float t = (random.NextFloat() + float(i)) / float(strata);
        const Point3D offset = span * t;
        point.position = from + offset;
        const double r = std::sqrt(double(LengthSquared(offset)));
        RGB transmittance;
        for (int c = 0; c < 3; ++c) {
            Channel(transmittance, c) =
                float(std::max(0.0, std::exp(-double(Channel(o.falloff, c)) * r)));
        }
        if (transmittance.r + transmittance.g + transmittance.b < kSmallestNormal) break;
        RGB light;
        if (estimator->EstimateInMedium(point, light, generator, thread)) {
            accumulated += transmittance * light;
        }
    }
    return accumulated * (1.0f / float(strata));
}

uint32_t SimpleFogInterior::EvaluateScattering(const Point3D&, const Point3D&, const Point3D&,
                                               RGB& out, uint32_t mask) const {
    if ((mask & ScatteringComponent::kVolumeScattering) == 0) return 0;
    out = m_optics.scatterColor * m_optics.scatterIntensity;
    return ScatteringComponent::kVolumeScattering;
}

bool SimpleFogInterior::SampleDistance(const Ray& ray, ScatteringSample& sample, RGB& weight,
                                       Point3D& point) const {
    const Optics& o = m_optics;
    const double density = o.falloff.Luminance();
    sample.survivalProbability = 0.0f;
    // Without a positive density the free flight never ends: no interaction.
    if (!Scatters() || !(density > 0.0) || !std::isfinite(density)) return false;
    RandomGenerator processWide;
    const float xi = (sample.random != nullptr ? *sample.random : processWide).NextFloat();
    if (!(xi < 1.0f)) return false;
    const double t = -std::log(1.0 - double(xi)) / density;
    const double length = std::sqrt(double(LengthSquared(ray.direction)));
    sample.survivalProbability = ray.openEnd ? 1.0f : float(1.0 - std::exp(-density * length));
    sample.pdf = float(density * std::exp(-density * t));
    if (t == 0.0) return false;
    if (!ray.openEnd && t * t >= length * length) return false;
    const double scale = length < kSmallestNormal ? t : t / length;
    point = ray.origin + ray.direction * float(scale);
    for (int c = 0; c < 3; ++c) {
        // e^(−σc·t) / (σ̄·e^(−σ̄·t)), as one exponential so that long flights stay finite.
        Channel(weight, c) =
            float(std::exp((density - double(Channel(o.falloff, c))) * t) / density);
    }
    return true;
}

bool SimpleFogInterior::SampleDirection(const Point3D&, ScatteringSample& sample, RGB& weight,
                                        Point3D& direction) const {
    sample.survivalProbability = 0.0f;
    if (!Scatters()) return false;
    const float p = sample.rouletteCap;
    sample.survivalProbability = p;
    RandomGenerator processWide;
    RandomGenerator& random = sample.random != nullptr ? *sample.random : processWide;
    if (!(random.NextFloat() < p)) return false;
    direction = SampleUniformSphere(random);
    sample.sampledComponents = ScatteringComponent::kVolumeScattering;
    // The uniform phase density times the continuation probability.
    sample.pdf = p * kInverseFourPi;
    weight = m_optics.scatterColor * (m_optics.scatterIntensity / p);
    return true;
}

float SimpleFogInterior::GetPhasePDF(const Point3D&, const Point3D&) const {
    return kInverseFourPi;
}

float SimpleFogInterior::GetScatteringProbability(const Point3D&, const Point3D&,
                                                  const ScatteringSample& sample) const {
    return sample.rouletteCap;
}

SimpleFogInterior* SimpleFogInterior::NewObject() {
    auto* fog = new SimpleFogInterior();
    fog->SetLabel(kName);
    return fog;
}

}  // namespace vsdk
