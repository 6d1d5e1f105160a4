// depth_ray_tracer.cpp: the "Depth Ray Tracer" module: parameters, the depth of one ray, the
// contrast test on scaled depths and the final normalisation.
#include "ray_tracers/depth_ray_tracer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "foundation/mersenne_twister.h"
#include "interaction/path_vertex.h"

namespace vsdk {

namespace {

/// The dither stays below one step of an 8-bit channel.
constexpr float kDitherScale = 1.0f / 256.0f;

// Carries no member binding of its own; GetParameterTable attaches m_normalization to it through
// Bound.
constexpr ParameterSpec kNormalizationParameter{"Normalization", ParameterType::kBoolean, ""};

// Grows with d for d above −1 and approaches 1 without a limit on the depth: 0 gives 0, 1 gives
// 0.5, 9 gives 0.9. A miss, written as 1, therefore lies at the far end.
float DepthValue(float d) {
    return -1.0f / (d + 1.0f) + 1.0f;
}

/// A render of the depths: the range the main pass found scales the contrast test.
class DepthRender final : public PrimaryRender, private DepthSettings {
  public:
    // The settings are copied into the render, so a parameter or filter changed on the module
    // later does not reach a render already made.
    DepthRender(PrimaryControl& control, const PrimarySettings& primary,
                const DepthSettings& settings)
        : PrimaryRender(control, primary, true), DepthSettings(settings) {}

    // Uses the straight distance from the ray's origin, where Sample uses the camera's depth, and
    // leaves range and dither alone. A hit at distance 3 gives 1 − 1/4 = 0.75.
    RGB TraceRay(const Ray& ray) const override {
        PathVertex vertex;
        float value = 1.0f;
        if (PassEnvironment().HasHit(ray, vertex, 0)) {
            value = DepthValue(Length(vertex.hit.Point() - ray.origin));
        }
        return RGB(value, value, value);
    }

  protected:
    RGB Sample(const Ray& ray, PrimaryRange& found,
               SharedMersenneTwister& generator) const override {
        PathVertex vertex;
        // Returns before the range is updated, so the background's 1 does not stretch the range of
        // the depths.
        if (!PassEnvironment().HasHit(ray, vertex, 0)) return RGB(1.0f, 1.0f, 1.0f);
        float v = DepthValue(PassCamera().GetPointDepth(vertex.hit.Point()));
        // With normalisation on, the dither waits for Normalize; added here, it would be stretched
        // along with the depths.
        if (m_dithering && !m_normalization) v += generator.NextFloat() * kDitherScale;
        found.low = std::min(found.low, v);
        found.high = std::max(found.high, v);
        return RGB(v, v, v);
    }

    // Reads the red channel alone, since Sample writes three equal ones. For a range of 0.5 to 0.9
    // the scale is 2.5, so depths 0.6 and 0.75 become 0.25 and 0.625; without a filter the
    // contrast is 3 × 0.375 = 1.125, well above a threshold of 0.3.
    bool IsAliased(const RGB& p, const RGB& q) const override {
        const float a = (p.r - m_found.low) * m_scale;
        const float b = (q.r - m_found.low) * m_scale;
        RGB ca(a, a, a);
        RGB cb(b, b, b);
        if (!m_filter.IsEmpty()) {
            ca = m_filter->MapColor(ca);
            cb = m_filter->MapColor(cb);
        }
        // Values above 1 count as 1. In the range 0.5 to 0.9 a miss scales to 1.25, and the clamp
        // treats it like the deepest hit.
        const float contrast = std::fabs(std::min(ca.r, 1.0f) - std::min(cb.r, 1.0f)) +
                               std::fabs(std::min(ca.g, 1.0f) - std::min(cb.g, 1.0f)) +
                               std::fabs(std::min(ca.b, 1.0f) - std::min(cb.b, 1.0f));
        return contrast > m_threshold;
    }

    void EndMainPass() override {
        const float range = m_found.high - m_found.low;
        // A zero, negative or tiny range keeps the scale at 1, so the division cannot give
        // infinity.
        m_scale = range >= FLT_MIN ? 1.0f / range : 1.0f;
    }

    void Finish(AccumulationBuffer& image) override {
        if (m_normalization) Normalize(image);
    }

  private:
    /// Maps the depth range found to 0 … 1; nothing when it is empty or a single value.
    void Normalize(AccumulationBuffer& image) const {
        // Written as a negated comparison so that a NaN bound also ends here, before the division.
        if (!(m_found.low < m_found.high)) return;
        const float s = 1.0f / (m_found.high - m_found.low);
        SharedMersenneTwister& generator = GetProcessGenerator();
        // The image's own pixels only: a borrowed view's row padding belongs to its owner.
        for (uint32_t y = 0; y < image.Height(); ++y) {
            for (uint32_t x = 0; x < image.Width(); ++x) {
                RGB& pixel = image.Pixel(x, y);
                float v = (pixel.r - m_found.low) * s;
                // Added after the stretch, so its size does not depend on the range.
                if (m_dithering) v += generator.NextFloat() * kDitherScale;
                pixel = RGB(v, v, v);
            }
        }
    }

    // Set by EndMainPass and read by IsAliased, so contrast tests belong after the main pass.
    float m_scale = 1.0f;
};

}  // namespace

DepthRayTracer::DepthRayTracer() : NamedModule("Depth ray tracer") {}

const ParameterTable& DepthRayTracer::GetParameterTable() const {
    using T = DepthRayTracer;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        AntialiasingParameter(),
        Bound(kAntialiasingThresholdParameter, BindMember<kReal, &T::m_threshold, T>),
        Bound(kPathDepthParameter, BindMember<kInteger, &T::m_maxDepth, T>),
        Bound(kMaxIterationsParameter, BindMember<kInteger, &T::m_maxIterations, T>),
        Bound(kNormalizationParameter, BindMember<kSwitch, &T::m_normalization, T>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

// An empty handle is accepted too; the contrast test then compares the scaled depths directly.
bool DepthRayTracer::SetFilter(const Handle<Filter>& filter) {
    m_filter = filter;
    return true;
}

std::unique_ptr<PrimaryRender> DepthRayTracer::MakeRender(PrimaryControl& control) const {
    // The module is passed twice, once as the primary settings and once as the depth settings.
    return std::make_unique<DepthRender>(control, *this, *this);
}

}  // namespace vsdk
