// perlin_noise_texture.cpp: the Perlin noise pattern and its module.
// Evaluation at a hit limits the octaves by the hit's footprint (k = −32).
#include "textures/perlin_noise_texture.h"

#include "interaction/hit_record.h"
#include "module/module_type.h"
#include "textures/noise.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Blends two colours by fractal noise, either signed noise shifted to a positive range or the sum
// of absolute octaves. PatternColor picks the octave count, calls FractalNoise and mixes the
// colours; the feature scale reports the same base frequency to the shared finite-difference
// normal.
constexpr float kFrequency = 8.0f;
constexpr float kFootprintFactor = -32.0f;

constexpr const char* kGroupNames[] = {"Perlin Noise Options", kCoordinatesGroupName};

}  // namespace

RGB PerlinNoiseEvaluator::PatternColor(const Point3D& q, HitRecord* hit) const {
    float octaves = static_cast<float>(m_octaves);
    // The steep factor makes a sharp cut: 8 octaves start to drop at a squared differential of
    // about 0.86 and reach 0 at about 1.02.
    if (hit != nullptr) octaves = OctaveLimit(*hit, kFootprintFactor, octaves);
    float n = FractalNoise(q, m_omega, octaves, kFrequency, m_turbulence);
    // Signed noise of 0, as when no octaves are left, becomes the even mix 0.5; turbulence of 0
    // gives the low colour.
    if (!m_turbulence) n = (n + 1.0f) * 0.5f;
    return m_low * (1.0f - n) + m_high * n;
}

float PerlinNoiseEvaluator::GetFeatureScale() const {
    // FiniteDifferenceNormal divides its step by this, so its fallback step of 0.001 becomes
    // 0.000125.
    return kFrequency;
}

template <>
const ParameterTable& PerlinNoiseTexture::GetParameterTable() const {
    using T = PerlinNoiseTexture;
    static constexpr auto kNoise = NoiseParameters<T, &T::m_octaves, &T::m_omega>();
    static constexpr auto kParameters = ProceduralParameters<T, 2, 4>(
        BlendColorParameters<T>(), {{kNoise[0], kNoise[1],
                                     PartRow<T, ParameterRule::kSwitch, &T::m_turbulence>(
                                         "Turbulence", ParameterType::kBoolean, {0, 4}),
                                     HighColorAlias<T>()}});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
