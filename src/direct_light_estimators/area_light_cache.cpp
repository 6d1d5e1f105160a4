// area_light_cache.cpp: building the emitting-triangle records and classifying their visibility.
// A classification returns at the first test ray that disagrees with the earlier ones.
#include "direct_light_estimators/area_light_cache.h"

#include <algorithm>
#include <cmath>

#include "environments/environment.h"
#include "foundation/log_stream.h"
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

}  // namespace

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

FaceVisibility AreaLightCache::ClassifyVisibility(const Environment& environment,
                                                  RandomGenerator& generator, uint32_t faceIndex,
                                                  const SegmentSource& source, uint32_t samples,
                                                  bool pseudoCaustics, bool pseudoTranslucencies,
                                                  PathVertex& light, uint32_t thread) const {
    const CachedAreaFace& face = m_faces[faceIndex];
    const Point3D& p = source.point;
    // A NaN distance is not below 0: such a point is not behind the face.
    if (!face.twoSided && face.plane.GetSignedDistance(p) < 0.0f) {
        return FaceVisibility::BackFacing;
    }
    if (samples == 0) return FaceVisibility::Unoccluded;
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
