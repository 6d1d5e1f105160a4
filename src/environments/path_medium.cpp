// path_medium.cpp: the segment medium rule, medium vertices, shadow and connection segments.
// Nothing is logged: every failure is a false result or the neutral transmittance.
#include "environments/path_medium.h"

#include <algorithm>

#include "environments/environment.h"
#include "geometry/ray.h"
#include "interiors/interior.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "lights/light.h"
#include "materials/bsdf.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {
namespace {

// RawEnvironment::IntersectAllBetween pulls both ends of a segment inward by this amount, so the
// surfaces the two vertices lie on don't count as crossings.
constexpr float kSegmentEpsilon = 0.001f;
constexpr float kBackgroundDistance = 10000.0f;
// Floor under the inverse square in EvaluateConnectionScattering: the factor can't exceed 1 /
// 0.00001 = 100000 however close the two vertices are.
constexpr float kMinSquaredDistance = 0.00001f;
// The top bit makes the mask negative as int32_t, and with a negative mask
// RawEnvironment::AppendHits lets only shadow casters block. The other bit, 0x80, equals
// kShadowComponents, the component TraceShadowTransmittance then evaluates.
constexpr int32_t kShadowMask = static_cast<int32_t>(0x80000080u);
constexpr int32_t kShadowComponents = 128;
constexpr int32_t kFarEndComponents = 30;

const Point3D& PositionOf(const PathVertex& v) {
    return v.hit.Point();
}

/// The medium of the segment from → to; null for none. A model's own interior never falls
/// through to the global medium, so a null interior keeps the fog out.
const Interior* SegmentMedium(const GlobalSettings& settings, const PathVertex& from,
                              const PathVertex& to) {
    // A vertex inside a medium settles the question before any surface is asked, and to wins over
    // from when both carry one.
    if (to.medium != nullptr) return to.medium;
    if (from.medium != nullptr) return from.medium;
    const Point3D d = PositionOf(to) - PositionOf(from);
    // d runs along the normal at to when the segment arrives from behind the surface, that is from
    // inside the model. With normal (0, 0, 1), d = (0, 0, 2) gives 2 and picks this interior,
    // while d = (0, 0, -2) leaves the choice to from. At from the sign is reversed, because going
    // inside means leaving against the normal. A product of zero claims neither model.
    if (to.model != nullptr && Dot(d, to.hit.GeometricNormal()) > 0.0f) {
        return to.model->interior.IsEmpty() ? nullptr : to.model->interior.Get();
    }
    if (from.model != nullptr && Dot(d, from.hit.GeometricNormal()) < 0.0f) {
        return from.model->interior.IsEmpty() ? nullptr : from.model->interior.Get();
    }
    const Handle<Interior>& global = settings.GetGlobalMedium();
    return global.IsEmpty() ? nullptr : global.Get();
}

// The hit record is reset before point is stored, so point must not refer into out.hit; both
// callers pass a local. Model, light and both indices are cleared because out may be a reused
// surface vertex.
void MakeMediumVertex(const Interior& medium, const Point3D& point, PathVertex& out) {
    out.medium = const_cast<Interior*>(&medium);
    out.model = nullptr;
    out.light = nullptr;
    out.modelIndex = -1;
    out.elementId = -1;
    out.hit = HitRecord::Default();
    if (out.hit.shadingFrame.type < Transform::kOrthonormal) {
        out.hit.shadingFrame.type = Transform::kOrthonormal;
    }
    out.hit.shadingFrame.translation = point;
    // There is no surface to step off in a medium, so both sides start from the same point.
    out.hit.frontOrigin = point;
    out.hit.backOrigin = point;
}

// A medium that answers false counts as fully clear, and whatever it left in out is dropped.
RGB TransmittanceOf(const Interior* medium, const Point3D& from, const Point3D& to) {
    if (medium == nullptr) return RGB(1, 1, 1);
    RGB out(0, 0, 0);
    return medium->GetTransmittance(from, to, out) ? out : RGB(1, 1, 1);
}

/// A NaN product passes, as the comparison is false.
bool NormalsDisagree(const HitRecord& hit, const Point3D& d) {
    // The two dot products differ in sign only when d lies on opposite sides of the shading and
    // the geometric normal: 0.2 and -0.1 give -0.02 and disagree. A product of zero passes.
    return hit.normalPerturbed &&
           Dot(d, hit.shadingFrame.Column(2)) * Dot(d, hit.GeometricNormal()) < 0.0f;
}

}  // namespace

bool SampleGlobalMediumVertex(const GlobalSettings& settings, const Ray& ray,
                              ScatteringSample& record, RGB& weight, PathVertex& out) {
    const Handle<Interior>& global = settings.GetGlobalMedium();
    if (global.IsEmpty()) return false;
    Point3D point;
    // The point goes to a local, so out is written only once the medium has accepted. Record and
    // weight are handed over directly and shouldn't be relied on after false.
    if (!global->SampleDistance(ray, record, weight, point)) return false;
    MakeMediumVertex(*global, point, out);
    return true;
}

bool SampleMediumVertexOnSegment(const GlobalSettings& settings, const PathVertex& from,
                                 const PathVertex& to, ScatteringSample& record, RGB& weight,
                                 PathVertex& out) {
    const Interior* medium = SegmentMedium(settings, from, to);
    if (medium == nullptr) return false;
    // The ray ends at to, so the distance is sampled within the segment, unlike the caller's ray
    // in SampleGlobalMediumVertex.
    const Ray ray = Ray::Segment(PositionOf(from), PositionOf(to));
    Point3D point;
    if (!medium->SampleDistance(ray, record, weight, point)) return false;
    // Everything of from and to has been read: out may alias to.
    MakeMediumVertex(*medium, point, out);
    return true;
}

RGB GetMediumTransmittance(const GlobalSettings& settings, const PathVertex& from,
                           const PathVertex& to) {
    return TransmittanceOf(SegmentMedium(settings, from, to), PositionOf(from), PositionOf(to));
}

RGB GetMediumTransmittanceThroughHits(const GlobalSettings& settings, const PathVertex& from,
                                      const PathVertex& to, Array<PathVertex>& hits) {
    const int32_t n = hits.Size();
    if (n == 0) return GetMediumTransmittance(settings, from, to);
    // This is a reference, so from must not be an element of hits: the swaps below would move the
    // point the distances are measured from.
    const Point3D& start = PositionOf(from);
    // Insertion sort: segments cross few surfaces, and equal distances keep their order.
    for (int32_t i = 1; i < n; ++i) {
        // Tracing appends hits model by model, not by distance, hence the sort. The strict
        // comparison keeps ties in place: squared distances 9, 4, 4 become 4, 9, 4 and then 4, 4,
        // 9, the two fours never swapping.
        for (int32_t j = i; j > 0 && LengthSquared(PositionOf(hits[j - 1]) - start) >
                                         LengthSquared(PositionOf(hits[j]) - start);
             --j) {
            std::swap(hits[j - 1], hits[j]);
        }
    }
    RGB t = GetMediumTransmittance(settings, from, hits[0]);
    // n hits make n + 1 stretches, each with its own medium. A hit ends one stretch and starts the
    // next, so SegmentMedium looks at both of its sides in turn.
    for (int32_t i = 1; i < n; ++i)
        t = t * GetMediumTransmittance(settings, hits[i - 1], hits[i]);
    return t * GetMediumTransmittance(settings, hits[n - 1], to);
}

bool TraceShadowTransmittance(const PathVertex& from, const PathVertex& to,
                              const Environment& environment, RGB& transmittance,
                              Array<PathVertex>& hits, uint32_t thread) {
    hits.SetSize(0);
    // When blocked, transmittance hasn't been written and hits may hold only part of the
    // crossings.
    if (environment.IntersectAllBetween(from, to, hits, kShadowMask, thread, kSegmentEpsilon)) {
        return false;
    }
    transmittance = RGB(1, 1, 1);
    const Point3D d = PositionOf(to) - PositionOf(from);
    // The hits needn't be sorted here, as the order of the factors doesn't change the product.
    for (int32_t k = 0; k < hits.Size(); ++k) {
        PathVertex& hit = hits[k];
        if (hit.model == nullptr || !hit.model->HasFlag(Model::kShadowCaster)) continue;
        // Straight passage uses one direction for both sides: -l points back towards from and l
        // onwards to to.
        const Point3D l = hit.hit.shadingFrame.InverseTransformVector(d);
        RGB value;
        // A zero here can follow earlier factors, so transmittance may hold a partial product when
        // the result is false.
        if (BSDFOf(hit).Evaluate(-l, hit.hit, l, value, kShadowComponents) == 0) return false;
        transmittance = transmittance * value;
    }
    return true;
}

bool TraceConnectionThroughSurfaces(const PathVertex& from, const PathVertex& to,
                                    const Environment& environment, RGB& transmittance,
                                    ScatteringSample& record, float& pdfProduct,
                                    Array<PathVertex>& hits, uint32_t thread) {
    hits.SetSize(0);
    // The caller's sampled components replace the fixed shadow mask. If the mask isn't negative, a
    // surface that casts no shadow can block as well.
    const int32_t mask = record.sampledComponents;
    if (environment.IntersectAllBetween(from, to, hits, mask, thread, kSegmentEpsilon)) {
        return false;
    }
    transmittance = RGB(1, 1, 1);
    pdfProduct = 1.0f;
    const Point3D d = PositionOf(to) - PositionOf(from);
    for (int32_t k = 0; k < hits.Size(); ++k) {
        PathVertex& hit = hits[k];
        const BSDF& bsdf = BSDFOf(hit);
        const Point3D l = hit.hit.shadingFrame.InverseTransformVector(d);
        RGB value;
        if (bsdf.Evaluate(-l, hit.hit, l, value, mask) == 0) return false;
        transmittance = transmittance * value;
        // Each crossing contributes to both products, without the shadow caster filter of the
        // shadow trace: values 0.5 and 0.8 with densities 0.5 and 1 give 0.4 and 0.5.
        pdfProduct *= bsdf.GetPDF(-l, hit.hit, record, l, 1);
    }
    return true;
}

int32_t EvaluateConnectionScattering(PathVertex& a, PathVertex& b, RGB& throughput, int32_t mask) {
    const Point3D d = PositionOf(b) - PositionOf(a);
    // One d serves both ends, because reversing it flips both dot products and leaves their sign
    // together unchanged.
    if (NormalsDisagree(b.hit, d) || NormalsDisagree(a.hit, d)) return 0;
    const Point3D w = a.hit.rayOrigin - PositionOf(a);
    int32_t flags;
    // The medium takes world space directions, while the BSDF needs them in the shading frame of
    // a. Either one writes throughput, which the far end then multiplies.
    if (a.medium != nullptr) {
        flags = static_cast<int32_t>(
            a.medium->EvaluateScattering(w, PositionOf(a), d, throughput, mask));
    } else {
        const Transform& frame = a.hit.shadingFrame;
        flags = BSDFOf(a).Evaluate(frame.InverseTransformVector(w), a.hit,
                                   frame.InverseTransformVector(d), throughput, mask);
    }
    if (flags == 0) return 0;
    const Transform& frame = b.hit.shadingFrame;
    RGB value;
    // With its frame set, b scatters between its own ray origin and a. Otherwise it is treated as
    // the emitting end, and no inverse square is applied here.
    if (b.hit.frameSet) {
        const Point3D u = b.hit.rayOrigin - PositionOf(b);
        if (BSDFOf(b).Evaluate(frame.InverseTransformVector(u), b.hit,
                               frame.InverseTransformVector(-d), value, kFarEndComponents) == 0) {
            return 0;
        }
        // At distance 2 the factor is 1 / 4 = 0.25; at distance 0.001 the squared length 0.000001
        // is raised to 0.00001.
        throughput = throughput * value * (1.0f / std::max(LengthSquared(d), kMinSquaredDistance));
        return flags;
    }
    const Emittance* emittance = nullptr;
    // A light on b takes precedence over its model, and with neither the default emittance is
    // used.
    if (b.light != nullptr) {
        emittance = b.light->emittance.Get();
    } else {
        emittance = b.model != nullptr ? b.model->emittance.Get() : Handle<Emittance>::Default();
    }
    // Throughput already holds the scattering at a by now, so callers must go by the returned 0
    // and not by its value.
    if (!emittance->GetEmitter().EvaluateEmission(b.hit, frame.InverseTransformVector(-d), value)) {
        return 0;
    }
    throughput = throughput * value;
    return flags;
}

RGB GetBackgroundTransmittance(const GlobalSettings& settings, const Ray& ray) {
    const Handle<Interior>& global = settings.GetGlobalMedium();
    if (global.IsEmpty()) return RGB(1, 1, 1);
    // Normalizing makes the reach 10000 units whatever the length of the direction: from the
    // origin along (0, 0, 2) the end is (0, 0, 10000).
    const Point3D end = ray.origin + Normalize(ray.direction) * kBackgroundDistance;
    return TransmittanceOf(global.Get(), ray.origin, end);
}

}  // namespace vsdk
