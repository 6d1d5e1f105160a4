// refraction_enhanced_shadow.cpp: the light let through between a shaded point and a light point.
// One all-hits query per segment; glass filters, refractors and translucent sheets tint.
#include <cmath>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "materials/material.h"
#include "scene/global_settings.h"
#include "scene/model.h"

namespace vsdk {

namespace {

constexpr uint32_t kShadowCastersOnly = 0x80000000u;
constexpr float kShadowEpsilon = 0.001f;

/// The brightening or darkening with which light leaves a refracting surface at hit, an
/// imitation of a caustic's focusing. prev and next are the neighbouring points on the
/// segment; direction is the unit segment direction.
float PseudoCausticFactor(const PathVertex& hit, float eta, const Point3D& direction,
                          const Point3D& prev, const Point3D& next) {
    // The factor divides by the index: a material without a usable one passes the light.
    if (!(eta > 0.0f)) return 1.0f;
    const Point3D& point = hit.hit.Point();
    const float cosTheta = Dot(direction, hit.hit.shadingFrame.Column(2));
    const float s = 1.0f - cosTheta * cosTheta;
    const float sinTheta = s > 0.0f ? std::sqrt(s) : 0.0f;
    const float a = eta > 1.0f ? sinTheta * (eta - 1.0f) : sinTheta * (1.0f / eta - 1.0f);
    const float q = eta > 1.0f ? 1.0f / eta : eta;
    const float g = Length(prev - point);
    const float h = Length(prev - next) + 1e-5f;
    const auto p = static_cast<float>(std::pow(static_cast<double>(q), double(g) / double(h)));
    const float u = std::sqrt(1.0f - p);
    return p >= a ? (1.0f - a / p) / p + u : p * u / a;
}

}  // namespace

bool RefractionEnhanced::TraceShadowTransmittance(const Environment& environment,
                                                  const PathVertex& from, const PathVertex& to,
                                                  RGB& transmittance, bool pseudoCaustics,
                                                  uint32_t thread) const {
    SegmentSource source;
    Environment::PrepareSegmentSource(from, source);
    return TraceShadowTransmittance(environment, source, to, transmittance, pseudoCaustics, thread);
}

bool RefractionEnhanced::TraceShadowTransmittance(const Environment& environment,
                                                  const SegmentSource& source, const PathVertex& to,
                                                  RGB& transmittance, bool pseudoCaustics,
                                                  uint32_t thread) const {
    const PathVertex& from = *source.vertex;
    ShadowScratch* scratch = ScratchOf(thread);
    if (scratch == nullptr) return false;
    Array<PathVertex>& hits = scratch->hits;
    hits.SetSize(0);
    uint32_t mask = kShadowCastersOnly | ScatteringComponent::kStraightTransmission;
    if (m_pseudoTranslucencies) mask |= ScatteringComponent::kTranslucent;
    if (pseudoCaustics) mask |= ScatteringComponent::kSpecularRefraction;
    if (environment.IntersectAllFrom(source, to, hits, static_cast<int32_t>(mask), thread,
                                     kShadowEpsilon)) {
        return false;
    }
    const int32_t count = hits.Size();
    // Most segments meet nothing: no surface tints them and, without media, nothing else does.
    if (count == 0 && !m_volumeTransfer) {
        transmittance = RGB(1, 1, 1);
        return true;
    }
    const Point3D& start = from.hit.Point();
    const Point3D& end = to.hit.Point();
    if (pseudoCaustics || m_volumeTransfer) {
        // Nearest first; of equal distances the earlier entry stays first.
        for (int32_t k = 0; k + 1 < count; ++k) {
            int32_t nearest = k;
            float best = LengthSquared(hits[k].hit.Point() - start);
            for (int32_t j = k + 1; j < count; ++j) {
                const float d = LengthSquared(hits[j].hit.Point() - start);
                if (d < best) {
                    best = d;
                    nearest = j;
                }
            }
            if (nearest != k) std::swap(hits[k], hits[nearest]);
        }
    }
    Point3D direction = end - start;
    if (pseudoCaustics) {
        const float length = Length(direction);
        if (length >= kMinNormalFloat) direction = direction / length;
    }

    // Only the transmittance is asked of the media: it writes nothing, so threads may share it.
    GlobalSettings& settings = *m_settings;
    RGB t(1, 1, 1);
    bool tinted = false;
    for (int32_t k = 0; k < count; ++k) {
        PathVertex& entry = hits[k];
        const Model& model = entry.model ? *entry.model : *Handle<Model>::Default();
        if (!model.HasFlag(Model::kShadowCaster)) continue;
        const BSDF& bsdf = ReadBSDF(model.material);
        HitRecord& hit = entry.hit;
        const Point3D wo = hit.shadingFrame.InverseTransformVector(start - end);
        RGB color;
        const Point3D toStart = hit.shadingFrame.InverseTransformVector(start - hit.Point());
        if (bsdf.Evaluate(wo, hit, -wo, color, ScatteringComponent::kStraightTransmission) != 0) {
            t = t * color;
        } else if (pseudoCaustics &&
                   bsdf.GetComponentColor(toStart, hit, color,
                                          ScatteringComponent::kSpecularRefraction)) {
            const Point3D& prev = k == 0 ? start : hits[k - 1].hit.Point();
            const Point3D& next = k + 1 == count ? end : hits[k + 1].hit.Point();
            const float eta = bsdf.GetRefractiveIndex(nullptr);
            t = t * color * PseudoCausticFactor(entry, eta, direction, prev, next);
        } else if (!m_pseudoTranslucencies) {
            return false;
        } else if (!tinted) {
            // Only the first translucent surface tints the light.
            if (!bsdf.GetComponentColor(toStart, hit, color, ScatteringComponent::kTranslucent)) {
                return false;
            }
            t = t * color;
            tinted = true;
        }
        if (m_volumeTransfer) {
            settings.TransferBetweenHits(k == 0 ? from : hits[k - 1], entry, &t, nullptr, nullptr,
                                         thread);
        }
    }
    if (m_volumeTransfer) {
        settings.TransferBetweenHits(count == 0 ? from : hits[count - 1], to, &t, nullptr, nullptr,
                                     thread);
    }
    transmittance = t;
    return true;
}

}  // namespace vsdk
