// marble_texture.cpp: the marble pattern, its footprint-limited normal and its module.
// Four control greys per vein segment make two quadratic Bézier blends.
#include "textures/marble_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "module/module_type.h"
#include "textures/image_map.h"
#include "textures/noise.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Computes a veined colour for a point by bending a sine along z with fractal noise and using the
// result to walk a fixed table of greys. MarbleColor does that work for a given octave count;
// PatternColor and EvaluateNormal differ in how they choose the count before calling it. The
// normal comes from luminance differences between three such colours, taken at a point and at
// small steps along two tangents.
constexpr float kFrequency = 16.0f;
constexpr float kFootprintFactor = -0.5f;
constexpr float kTint = 1.5f;
constexpr float kLastSegment = 6.0f;
constexpr float kMinFootprint = 1e-6f;
constexpr float kFallbackStep = 6.25e-5f;
constexpr float kFallbackFootprint = 1.0000001e-6f;

// Segment f reads entries f to f + 3, so segments 0 to 6 need exactly ten entries. The last entry
// is reached only at c = 6, where t is 0 and so is its weight.
constexpr RGB kMarbleColors[10] = {
    {0.58f, 0.58f, 0.6f}, {0.58f, 0.58f, 0.6f}, {0.58f, 0.58f, 0.6f}, {0.5f, 0.5f, 0.5f},
    {0.6f, 0.59f, 0.58f}, {0.58f, 0.58f, 0.6f}, {0.58f, 0.58f, 0.6f}, {0.2f, 0.2f, 0.33f},
    {0.58f, 0.58f, 0.6f}, {0.0f, 0.0f, 0.0f},
};

constexpr const char* kGroupNames[] = {"Marble Options", kCoordinatesGroupName};

RGB Lerp(float t, const RGB& a, const RGB& b) {
    return a * (1.0f - t) + b * t;
}

}  // namespace

RGB MarbleEvaluator::MarbleColor(const Point3D& p, float octaves) const {
    const float n = FractalNoise(p, m_omega, octaves, kFrequency, false);
    float c = (std::sin(kFrequency * p.z + m_variation * n) * 0.5f + 0.5f) * 6.0f;
    // A non-finite z has no sine: the first segment then.
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > kLastSegment) c = kLastSegment;
    const uint32_t f = SaturateToUnsigned(c);
    const float t = c - static_cast<float>(f);
    const RGB& e0 = kMarbleColors[f];
    const RGB& e1 = kMarbleColors[f + 1];
    const RGB& e2 = kMarbleColors[f + 2];
    const RGB& e3 = kMarbleColors[f + 3];
    // Repeated Lerp builds each quadratic: at t = 0.5 its three greys weigh 0.25, 0.5 and 0.25.
    const RGB b012 = Lerp(t, Lerp(t, e0, e1), Lerp(t, e1, e2));
    const RGB b123 = Lerp(t, Lerp(t, e1, e2), Lerp(t, e2, e3));
    return (b012 * m_high * (1.0f - t) + b123 * m_low * t) * kTint;
}

RGB MarbleEvaluator::PatternColor(const Point3D& q, HitRecord* hit) const {
    const float octaves = static_cast<float>(m_octaves);
    // With a largest squared differential of 1/256 the limit is 1 + 0.5 · 8 = 5 octaves. Without a
    // hit the full count is used.
    return MarbleColor(q, hit ? OctaveLimit(*hit, kFootprintFactor, octaves) : octaves);
}

Point3D MarbleEvaluator::EvaluateNormal(HitRecord& hit) const {
    Point3D point, tangent1, tangent2;
    GetSourceFrame(hit, point, tangent1, tangent2);
    const float footprint = GetFootprintArea(hit) * hit.textureAreaRatio;
    // Used when the footprint is tiny or NaN: the step is 0.001 / 16 and q about 0.001 squared, so
    // the differences below are never taken over a zero step.
    float step = kFallbackStep, q = kFallbackFootprint;
    if (footprint > kMinFootprint) {
        const float r = std::sqrt(footprint);
        step = r / kFrequency;
        q = r * r;
    }
    // The step is added before ToTextureSpace, so the squared scale is applied to its size here.
    // All three samples share one octave count; otherwise a change of octaves would show up as
    // slope.
    const float scaled = LengthSquared(m_scale) * q;
    const float octaves =
        FootprintOctaveLimit(scaled, kFootprintFactor, static_cast<float>(m_octaves));
    const RGB k0 = MarbleColor(ToTextureSpace(point), octaves);
    const RGB k1 = MarbleColor(ToTextureSpace(point + tangent1 * step), octaves);
    const RGB k2 = MarbleColor(ToTextureSpace(point + tangent2 * step), octaves);
    const float l0 = k0.Luminance();
    return {k1.Luminance() - l0, k2.Luminance() - l0, std::sqrt(scaled)};
}

float MarbleEvaluator::GetFeatureScale() const {
    return kFrequency;
}

template <>
const ParameterTable& MarbleTexture::GetParameterTable() const {
    using T = MarbleTexture;
    static constexpr auto kNoise = NoiseParameters<T, &T::m_octaves, &T::m_omega>();
    static constexpr auto kParameters = ProceduralParameters<T, 2, 4>(
        BlendColorParameters<T>(), {{kNoise[0], kNoise[1],
                                     PartRow<T, ParameterRule::kReal, &T::m_variation>(
                                         "Variation", ParameterType::kReal, {0, 4}),
                                     HighColorAlias<T>()}});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
