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

float DepthValue(float d) {
    return -1.0f / (d + 1.0f) + 1.0f;
}

}  // namespace

DepthRayTracer::DepthRayTracer() : BoundModule("Depth ray tracer") {}

DepthRayTracer::~DepthRayTracer() {
    m_filter.Reset();
}

namespace {

constexpr ParameterSpec kNormalizationParameter{"Normalization", ParameterType::kBoolean, ""};

}  // namespace

const ParameterTable& DepthRayTracer::GetParameterTable() const {
    using T = DepthRayTracer;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        AntialiasingParameter(),
        Bound(kAntialiasingThresholdParameter, BindMember<kReal, &T::m_threshold>),
        Bound(kPathDepthParameter, BindMember<kInteger, &T::m_maxDepth>),
        Bound(kMaxIterationsParameter, BindMember<kInteger, &T::m_maxIterations>),
        Bound(kNormalizationParameter, BindMember<kSwitch, &T::m_normalization>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

bool DepthRayTracer::SetFilter(const Handle<Filter>& filter) {
    m_filter = filter;
    return true;
}

bool DepthRayTracer::TraceRay(const Ray& ray, RGB& out) {
    PathVertex vertex;
    float value = 1.0f;
    if (PassEnvironment().HasHit(ray, vertex, 0)) {
        value = DepthValue(Length(vertex.hit.Point() - ray.origin));
    }
    out = RGB(value, value, value);
    return true;
}

RGB DepthRayTracer::Sample(const Ray& ray) {
    PathVertex vertex;
    if (!PassEnvironment().HasHit(ray, vertex, 0)) return RGB(1.0f, 1.0f, 1.0f);
    float v = DepthValue(PassCamera().GetPointDepth(vertex.hit.Point()));
    if (m_dithering && !m_normalization) v += GetProcessGenerator().NextFloat() * kDitherScale;
    m_depthMin = std::min(m_depthMin, v);
    m_depthMax = std::max(m_depthMax, v);
    return RGB(v, v, v);
}

void DepthRayTracer::BeginRender() {
    m_depthMin = FLT_MAX;
    m_depthMax = -FLT_MAX;
}

void DepthRayTracer::EndMainPass() {
    const float range = m_depthMax - m_depthMin;
    m_scale = range >= FLT_MIN ? 1.0f / range : 1.0f;
}

bool DepthRayTracer::IsAliased(const RGB& p, const RGB& q) const {
    const float a = (p.r - m_depthMin) * m_scale;
    const float b = (q.r - m_depthMin) * m_scale;
    RGB ca(a, a, a);
    RGB cb(b, b, b);
    if (!m_filter.IsEmpty()) {
        ca = m_filter->MapColor(ca);
        cb = m_filter->MapColor(cb);
    }
    const float contrast = std::fabs(std::min(ca.r, 1.0f) - std::min(cb.r, 1.0f)) +
                           std::fabs(std::min(ca.g, 1.0f) - std::min(cb.g, 1.0f)) +
                           std::fabs(std::min(ca.b, 1.0f) - std::min(cb.b, 1.0f));
    return contrast > m_threshold;
}

void DepthRayTracer::Finish(AccumulationBuffer& image) {
    if (m_normalization) Normalize(image);
}

void DepthRayTracer::Normalize(AccumulationBuffer& image) const {
    if (!(m_depthMin < m_depthMax)) return;
    const float s = 1.0f / (m_depthMax - m_depthMin);
    // The image's own pixels only: a borrowed view's row padding belongs to its owner.
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            RGB& pixel = image.Pixel(x, y);
            float v = (pixel.r - m_depthMin) * s;
            if (m_dithering) v += GetProcessGenerator().NextFloat() * kDitherScale;
            pixel = RGB(v, v, v);
        }
    }
}

}  // namespace vsdk
