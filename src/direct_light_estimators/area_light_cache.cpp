// area_light_cache.cpp: building the emitting-triangle records and classifying their visibility.
// A classification returns at the first test ray that disagrees with the earlier ones.
#include "direct_light_estimators/area_light_cache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "geometry/clearance_hull.h"
#include "interaction/path_vertex.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

/// The test points move this far toward the shading point (relative when closer than 1).
constexpr float kEndOffset = 0.001f;

/// The warp that spreads the draws of a triangle sample toward both ends of the unit range:
/// 2x² up to one half, 1 − 2(1 − x)² beyond, each with the same roundings as written so.
/// The half is picked by selection, not by a branch: the draws fall on either side at
/// random, so a branch on them would be mispredicted half the time.
// w, or 1 − w written as 1 + (−1)·w: the product is exact, the sum rounds as 1 − w does.
constexpr float kWarpBase[2] = {1.0f, 0.0f};
constexpr float kWarpSign[2] = {-1.0f, 1.0f};
float Warp(float x) {
    const int low = x <= 0.5f ? 1 : 0;
    // x itself up to one half, 1 − x (exact there) beyond.
    const float y = std::min(x, 1.0f - x);
    const float w = 2.0f * y * y;
    return kWarpBase[low] + kWarpSign[low] * w;
}

/// The stopper's model; the default model for a stopper without one. Asked only of rays
/// that were stopped: most test rays reach the light.
const Model& StopperModel(const HitOwner& stopper) {
    return stopper.model ? *stopper.model : *Handle<Model>::Default();
}

/// Whether a stopper's material lets light through under the two switches.
bool Transmits(const Model& model, bool pseudoCaustics, bool pseudoTranslucencies) {
    const int32_t components = ReadBSDF(model.material).GetActiveComponents();
    return (components & ScatteringComponent::kStraightTransmission) != 0 ||
           (pseudoCaustics && (components & ScatteringComponent::kSpecularRefraction) != 0) ||
           (pseudoTranslucencies && (components & ScatteringComponent::kTranslucent) != 0);
}

double LargestSize(double x, double y, double z) {
    return std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
}

/// Whether every value lies above tolerance (sign 1) or every one below −tolerance (sign −1);
/// false when they do not agree so clearly.
bool CommonSign(const double* values, int count, double tolerance, int& sign) {
    bool above = true, below = true;
    for (int i = 0; i < count; ++i) {
        above = above && values[i] > tolerance;
        below = below && values[i] < -tolerance;
    }
    sign = above ? 1 : -1;
    return above || below;
}

}  // namespace

namespace {

/// Whether source is a model hit of environment and face one of its gathered models' faces:
/// both ends of the owner queries then leave from off their surfaces.
bool BoundsFaceQueries(const Environment& environment, const CachedAreaFace& face,
                       const SegmentSource& source) {
    return source.vertex != nullptr && environment.IsModelHit(*source.vertex) &&
           face.lightIndex >= 0 &&
           static_cast<uint32_t>(face.lightIndex) < environment.GetModelCount() &&
           face.faceIndex >= 0 && !face.model.IsEmpty();
}

/// The most corners a polygon of test points has here: two triangles sharing an edge.
constexpr int kMostTestCorners = 4;

/// Adds to hull the far ends of the test segments from source to points in the hull of count
/// coplanar corners with unit normal n (the test points' frame axis), and marks in starts the
/// source origins they may leave from; false when they cannot be bounded so.
bool AddTestEnds(const Point3D* corners, int count, const Point3D& n, const SegmentSource& source,
                 ClearanceHull& hull, bool starts[2]) {
    struct Corner {
        double x, y, z;
    };
    const Point3D& p = source.point;
    double size = LargestSize(p.x, p.y, p.z);
    double farthest = 0.0;
    for (int i = 0; i < count; ++i) {
        const Point3D& v = corners[i];
        size = std::max(size, LargestSize(v.x, v.y, v.z));
        const double dx = double(v.x) - p.x, dy = double(v.y) - p.y, dz = double(v.z) - p.z;
        farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // A test point q moves toward p by k of q − p: kEndOffset, or kEndOffset / |q − p| beyond
    // 1, so k lies between these two and q' in the hull of the corners moved by either.
    constexpr double kBelow = 1.0 - 1e-6;
    constexpr double kAbove = 1.0 + 1e-6;
    const double moves[2] = {kEndOffset / std::max(1.0, farthest) * kBelow, kEndOffset * kAbove};
    const int movedCount = 2 * count;
    Corner moved[2 * kMostTestCorners];
    for (int i = 0; i < count; ++i) {
        const Point3D& v = corners[i];
        for (int j = 0; j < 2; ++j) {
            const double k = moves[j];
            moved[2 * i + j] = {v.x + (double(p.x) - v.x) * k, v.y + (double(p.y) - v.y) * k,
                                v.z + (double(p.z) - v.z) * k};
        }
    }
    const double rounding = ClearanceHull::RoundingAt(size);
    // The far end steps off the face along n toward p's side (OffsetOrigin of p − q'), by
    // the surface offset at q': between those at the smallest and largest coordinates.
    double toward[2 * kMostTestCorners];
    double largest = 1.0;
    Corner low{DBL_MAX, DBL_MAX, DBL_MAX}, high{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int i = 0; i < movedCount; ++i) {
        const Corner& m = moved[i];
        toward[i] =
            n.x * (double(p.x) - m.x) + n.y * (double(p.y) - m.y) + n.z * (double(p.z) - m.z);
        largest = std::max(largest, LargestSize(m.x, m.y, m.z));
        low = {std::min(low.x, m.x), std::min(low.y, m.y), std::min(low.z, m.z)};
        high = {std::max(high.x, m.x), std::max(high.y, m.y), std::max(high.z, m.z)};
    }
    int side = 1;
    if (!CommonSign(toward, movedCount, 2.0 * rounding, side)) return false;
    const auto leastSize = [](double a, double b) { return a > 0.0 ? a : (b < 0.0 ? -b : 0.0); };
    const double smallest = std::max(
        {1.0, leastSize(low.x, high.x), leastSize(low.y, high.y), leastSize(low.z, high.z)});
    // The offset's range becomes the ends' radius about its middle.
    const double lowOffset = double(HitRecord::kSurfaceOffset) * smallest * kBelow;
    const double highOffset = double(HitRecord::kSurfaceOffset) * largest * kAbove;
    const double step = side * 0.5 * (lowOffset + highOffset);
    const double normalLength =
        std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    const double radius = rounding + 0.5 * (highOffset - lowOffset) * normalLength;
    for (int i = 0; i < movedCount; ++i) {
        const Corner& m = moved[i];
        if (!hull.AddPoint(m.x + n.x * step, m.y + n.y * step, m.z + n.z * step, radius))
            return false;
    }
    // The start: the source's origin on q''s side of its geometric normal, or both origins
    // where the face reaches both sides.
    double facing[2 * kMostTestCorners];
    for (int i = 0; i < movedCount; ++i) {
        const Corner& m = moved[i];
        const Point3D& s = source.normal;
        facing[i] = s.x * (m.x - p.x) + s.y * (m.y - p.y) + s.z * (m.z - p.z);
    }
    int start = 1;
    if (CommonSign(facing, movedCount, 2.0 * rounding, start)) {
        starts[start > 0 ? 1 : 0] = true;
    } else {
        starts[0] = true;
        starts[1] = true;
    }
    return true;
}

/// Adds the normal of the side of the pyramid from p that runs through the edge a b.
void AddSideNormal(const Point3D& a, const Point3D& b, const Point3D& p, ClearanceHull& hull) {
    const Point3D u = a - p;
    const Point3D v = b - p;
    hull.AddNormal(double(u.y) * v.z - double(u.z) * v.y, double(u.z) * v.x - double(u.x) * v.z,
                   double(u.x) * v.y - double(u.y) * v.x);
}

bool HasCorner(const CachedAreaFace& face, const Point3D& v) {
    return face.vertices[0] == v || face.vertices[1] == v || face.vertices[2] == v;
}

/// Whether the two faces share an edge: two corners of first are corners of second.
bool SharesEdge(const CachedAreaFace& first, const CachedAreaFace& second) {
    int shared = 0;
    for (const Point3D& v : first.vertices)
        shared += HasCorner(second, v) ? 1 : 0;
    return shared == 2;
}

}  // namespace

bool MakeFaceTestHull(const Environment& environment, const CachedAreaFace& face,
                      const SegmentSource& source, ClearanceHull& hull) {
    hull.Clear();
    if (!BoundsFaceQueries(environment, face, source)) return false;
    const Point3D n = face.testFrame.Column(2);
    bool starts[2] = {false, false};
    if (!AddTestEnds(face.vertices, 3, n, source, hull, starts)) return false;
    for (int k = 0; k < 2; ++k) {
        if (starts[k]) hull.AddPoint(source.origins[k], 0.0);
    }
    // The slabs along the faces of the pyramid from p bound the hull closely.
    hull.AddNormal(n.x, n.y, n.z);
    for (int i = 0; i < 3; ++i)
        AddSideNormal(face.vertices[i], face.vertices[(i + 1) % 3], source.point, hull);
    return hull.Finish();
}

bool MakeFacePairHull(const Environment& environment, const CachedAreaFace& first,
                      const CachedAreaFace& second, const SegmentSource& source,
                      ClearanceHull& hull) {
    hull.Clear();
    if (!BoundsFaceQueries(environment, first, source) ||
        !BoundsFaceQueries(environment, second, source) || !SharesEdge(first, second)) {
        return false;
    }
    const Point3D n = first.testFrame.Column(2);
    const Point3D m = second.testFrame.Column(2);
    bool starts[2] = {false, false};
    if (m == n) {
        // One plane: the quadrilateral of the four corners holds both faces' test points.
        Point3D corners[kMostTestCorners] = {first.vertices[0], first.vertices[1],
                                             first.vertices[2], second.vertices[0]};
        for (const Point3D& v : second.vertices) {
            if (!HasCorner(first, v)) corners[3] = v;
        }
        if (!AddTestEnds(corners, kMostTestCorners, n, source, hull, starts)) return false;
    } else if (!AddTestEnds(first.vertices, 3, n, source, hull, starts) ||
               !AddTestEnds(second.vertices, 3, m, source, hull, starts)) {
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        if (starts[k]) hull.AddPoint(source.origins[k], 0.0);
    }
    // Every slab holds all the points whatever its normal: the faces' planes and the sides
    // of the pyramid from p over the pair's outline (the shared edge is inside it).
    hull.AddNormal(n.x, n.y, n.z);
    if (!(m == n)) hull.AddNormal(m.x, m.y, m.z);
    for (const CachedAreaFace* face : {&first, &second}) {
        const CachedAreaFace& other = face == &first ? second : first;
        for (int i = 0; i < 3; ++i) {
            const Point3D& a = face->vertices[i];
            const Point3D& b = face->vertices[(i + 1) % 3];
            if (!HasCorner(other, a) || !HasCorner(other, b))
                AddSideNormal(a, b, source.point, hull);
        }
    }
    return hull.Finish();
}

void PrepareFaceVertex(const CachedAreaFace& face, PathVertex& vertex) {
    const Model& model = *face.model;
    vertex.model = const_cast<Model*>(&model);
    vertex.modelIndex = face.lightIndex;
    vertex.elementId = face.elementId;
    vertex.hit.shape = model.surface->GetShape();
    vertex.hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    vertex.hit.modelFrame = model.frame;
    vertex.hit.element = face.faceIndex;
}

void AreaLightCache::Build(const Environment& environment, LogStream& log) {
    log << "Refraction Enhanced DL Estimator: Optimizing area light computation.";
    Clear();
    const Array<Handle<Model>>& models = environment.GetGatheredModels();
    const FixedArray<int32_t>& firstIds = environment.GetFirstElementIds();
    for (int32_t i = 0; i < models.Size(); ++i) {
        const Model& model = *models[i];
        const Emittance& emittance = *model.emittance;
        const Emitter& emitter = emittance.GetEmitter();
        const uint32_t flags = emitter.GetFlags();
        const bool front = (flags & EmitterFlags::kFrontSide) != 0;
        const bool back = (flags & EmitterFlags::kBackSide) != 0;
        if (emitter.IsBlack() || (flags & EmitterFlags::kEmitter) == 0 || (!front && !back)) {
            continue;
        }
        const GeometryPrimitive& shape = *model.surface->GetShape();
        Point3D min, max;
        if (!shape.GetBounds(min, max)) {
            log << "Warning: Light source " << model.GetLabel()
                << " is infinite - can not treat as area light.\n";
            continue;
        }
        const auto index = static_cast<uint32_t>(i);
        const bool hasFirstId = index < firstIds.Count() && firstIds[index] != -1;
        for (int j = 0; j < shape.GetElementCount(); ++j) {
            Point3D corners[4];
            if (shape.GetFaceVertices(j, corners) != 3) continue;
            for (Point3D& corner : corners)
                corner = model.frame.TransformPoint(corner);
            CachedAreaFace face;
            // A back-only emitter reverses the winding, so that its normal points out of it.
            if (front) {
                face.vertices[0] = corners[0];
                face.vertices[1] = corners[1];
                face.vertices[2] = corners[2];
            } else {
                face.vertices[0] = corners[2];
                face.vertices[1] = corners[1];
                face.vertices[2] = corners[0];
            }
            face.twoSided = front && back ? 1 : 0;
            const Point3D& a = face.vertices[0];
            const Point3D& b = face.vertices[1];
            const Point3D& c = face.vertices[2];
            face.centroid = (a + b + c) / 3.0f;
            face.boundingRadius = std::max(
                {Length(a - face.centroid), Length(b - face.centroid), Length(c - face.centroid)});
            const Point3D normal = Cross(b - a, c - a);
            face.area = Length(normal) * 0.5f;
            face.vertexCount = 3;
            const Transform faceFrame = Transform::FromOriginAndDirection(a, normal);
            face.plane = PlaneShape(faceFrame.Inverse(), faceFrame.translation);
            face.testFrame = face.plane.GetFrame().Inverse();
            face.lightIndex = i;
            face.faceIndex = j;
            face.elementId = hasFirstId ? firstIds[index] + j : -1;
            if (!(face.area > 0.0f)) {
                log << "Warning: Light source " << model.GetLabel()
                    << " contains degenerate faces of zero size! (face:" << static_cast<uint32_t>(j)
                    << ")\n";
                continue;
            }
            face.model = models[i];
            if (m_faces.Size() > 0) {
                CachedAreaFace& previous = m_faces[m_faces.Size() - 1];
                previous.pairsWithNext =
                    previous.model.Get() == face.model.Get() && SharesEdge(previous, face) ? 1 : 0;
            }
            m_faces.Append(face);
        }
    }
    log << " (cached " << Count() << " area lights)\n";
}

void AreaLightCache::Clear() {
    m_faces.Reallocate(0);
    m_faces.SetSize(0);
}

FaceVisibility AreaLightCache::ClassifyVisibility(const Environment& environment,
                                                  RandomGenerator& generator, uint32_t faceIndex,
                                                  const PathVertex& shading, uint32_t samples,
                                                  bool pseudoCaustics, bool pseudoTranslucencies,
                                                  PathVertex& light, uint32_t thread) const {
    SegmentSource source;
    Environment::PrepareSegmentSource(shading, source);
    return ClassifyVisibility(environment, generator, faceIndex, source, samples, pseudoCaustics,
                              pseudoTranslucencies, light, thread);
}

bool AreaLightCache::ClearsTestRays(const Environment& environment, uint32_t faceIndex,
                                    const SegmentSource& source, uint32_t samples, uint32_t thread,
                                    FacePairVerdict* pair) const {
    if (pair != nullptr && pair->first >= 0 &&
        faceIndex == static_cast<uint32_t>(pair->first) + 1) {
        // The second face of a pair asked about: its rays count as a clear answer counts them.
        if (pair->clear) environment.CountClearSegments(samples, thread);
        return pair->clear;
    }
    const CachedAreaFace& face = m_faces[faceIndex];
    ClearanceHull hull;
    if (pair != nullptr && face.pairsWithNext != 0 && faceIndex + 1 < Count() &&
        MakeFacePairHull(environment, face, m_faces[faceIndex + 1], source, hull)) {
        pair->first = static_cast<int32_t>(faceIndex);
        pair->clear = environment.ClearsHull(hull, samples, thread);
        return pair->clear;
    }
    return MakeFaceTestHull(environment, face, source, hull) &&
           environment.ClearsHull(hull, samples, thread);
}

FaceVisibility AreaLightCache::ClassifyVisibility(const Environment& environment,
                                                  RandomGenerator& generator, uint32_t faceIndex,
                                                  const SegmentSource& source, uint32_t samples,
                                                  bool pseudoCaustics, bool pseudoTranslucencies,
                                                  PathVertex& light, uint32_t thread,
                                                  FacePairVerdict* pair) const {
    const CachedAreaFace& face = m_faces[faceIndex];
    const Point3D& p = source.point;
    // A NaN distance is not below 0: such a point is not behind the face.
    if (!face.twoSided && face.plane.GetSignedDistance(p) < 0.0f) {
        return FaceVisibility::BackFacing;
    }
    if (samples == 0) return FaceVisibility::Unoccluded;
    if (m_checksHulls && ClearsTestRays(environment, faceIndex, source, samples, thread, pair)) {
        // Every test ray would reach the face: only their two draws each are made.
        MersenneTwisterGenerator::Skip(generator, samples);
        MersenneTwisterGenerator::Skip(generator, samples);
        return FaceVisibility::Unoccluded;
    }
    // Only the face's fields, the frames and the origins are ever written: the rest holds the
    // default record still.
    PrepareFaceVertex(face, light);
    HitOwner stopper;

    // The test points share the face's axes: only the translations change from ray to ray.
    light.hit.geometricFrame = face.testFrame;
    light.hit.shadingFrame = face.testFrame;
    light.hit.shadingNormal = face.testFrame.Column(2);
    uint32_t blocked = 0;
    for (uint32_t k = 0; k < samples; ++k) {
        const float a = Warp(MersenneTwisterGenerator::Draw(generator));
        const float b = Warp(MersenneTwisterGenerator::Draw(generator));
        const float s = std::sqrt(a);
        Point3D q = face.vertices[0] * (1.0f - s) + face.vertices[1] * (s * (1.0f - b)) +
                    face.vertices[2] * (s * b);
        const Point3D d = q - p;
        const float lengthSquared = LengthSquared(d);
        q -= lengthSquared > 1.0f ? d * (kEndOffset / std::sqrt(lengthSquared)) : d * kEndOffset;
        light.hit.geometricFrame.translation = q;
        light.hit.shadingFrame.translation = q;
        light.hit.frontOrigin = q;
        light.hit.backOrigin = q;

        if (!environment.NearestOwnerFrom(source, light, stopper, thread, kEndOffset) ||
            stopper.elementId == face.elementId ||
            !StopperModel(stopper).HasFlag(Model::kShadowCaster)) {
            if (blocked > 0) return FaceVisibility::Mixed;
            continue;
        }
        ++blocked;
        if (blocked != k + 1) return FaceVisibility::Mixed;
        if (Transmits(StopperModel(stopper), pseudoCaustics, pseudoTranslucencies)) {
            return FaceVisibility::Mixed;
        }
    }
    return blocked == 0 ? FaceVisibility::Unoccluded : FaceVisibility::Occluded;
}

}  // namespace vsdk
