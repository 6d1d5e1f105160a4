// hit_record.h: the surface interaction that environments fill and shading code reads.
// A plain value copied byte for byte; it refers to its shape and channel without owning them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"

namespace vsdk {

/// One intersection of a ray with a surface: the placement of the hit model, the geometric
/// frame (tangents as the shape gives them, unit geometric normal, hit point) and an
/// orthonormal shading frame, the origins for secondary rays on either side, and values
/// computed on demand behind their flags (local point, surface parameters, texture
/// coordinates).
///
/// Recording a hit: start from a copy of the default record; store the shape, the model
/// frame, the model's texture-coordinate channel, the surface parameters (setting
/// parametersValid) and the element; call SetFrame with the shape's frame at the hit and
/// the ray origin; finally let the model's intersection modifier change the record.
struct HitRecord {
    /// Offset of secondary-ray origins from a surface, relative to the coordinates' size.
    static constexpr float kSurfaceOffset = 1e-5f;
    /// The offset at p: kSurfaceOffset times its largest coordinate's size, at least 1, as
    /// the rounding of a point grows with its coordinates, not with its plane's distance
    /// from the origin.
    /// Compared one by one as std::max over the list would (a coordinate that is not a
    /// number is passed over), in a form small enough to inline into every query.
    static float SurfaceOffsetAt(const Point3D& p) {
        float largest = 1.0f;
        if (largest < std::fabs(p.x)) largest = std::fabs(p.x);
        if (largest < std::fabs(p.y)) largest = std::fabs(p.y);
        if (largest < std::fabs(p.z)) largest = std::fabs(p.z);
        return kSurfaceOffset * largest;
    }

    GeometryPrimitive* shape = nullptr;
    Transform modelFrame;
    int32_t element = -1;
    Transform geometricFrame;
    Transform shadingFrame;
    Point3D shadingNormal{0, 0, 1};
    Point3D localPoint{0, 0, 0};
    SurfaceParameters parameters;
    Point2D textureCoordinates{0, 0};
    Point3D rayOrigin{0, 0, 0};
    Point3D differentials[2] = {{0, 0, 0}, {0, 0, 0}};
    Point3D frontOrigin{0, 0, 0};
    Point3D backOrigin{0, 0, 0};
    float textureAreaRatio = 0.0f;
    float defaultFootprint = 0.0f;
    float textureOffset[2] = {0.0f, 0.0f};
    float textureScale[2] = {1.0f, 1.0f};
    float textureRotation = 0.0f;
    int32_t textureProjection = 0;
    uint8_t localPointValid = 0;
    uint8_t parametersValid = 0;
    uint8_t textureCoordinatesValid = 0;
    uint8_t differentialsValid = 0;
    uint8_t normalPerturbed = 0;
    uint8_t frontSide = 1;
    uint8_t frameSet = 0;
    /// The texture coordinates per vertex or per index in use for this hit; not owned.
    const Array<Point2D>* textureChannel = nullptr;

    /// The hit point (the shading frame's translation).
    const Point3D& Point() const { return shadingFrame.translation; }
    /// The unit geometric normal.
    Point3D GeometricNormal() const { return geometricFrame.Column(2); }

    /// The process-wide default record, the start of every recorded hit.
    static const HitRecord& Default();

    /// Records the shape's frame at the hit (translation the hit point, c0 and c1 the
    /// surface tangents, c2 the shape's normal) and the ray origin; builds the geometric
    /// and shading frames, the side and the secondary-ray origins. A shading normal facing
    /// away from the viewer while the surface faces it is bent to the viewer's side.
    void SetFrame(const Transform& frame, const Point3D& rayOrigin);
    /// Whether SetFrame keeps frame as it is (identity and orthonormal frames): neither
    /// bent nor offset, the secondary-ray origins on the hit point.
    static bool KeepsFrame(const Transform& frame) {
        return frame.type == Transform::kIdentity || frame.type == Transform::kOrthonormal;
    }
    /// SetFrame for a frame it keeps; inline, so that a fill writing the whole record
    /// stores each field once.
    void SetKeptFrame(const Transform& frame, const Point3D& origin) {
        rayOrigin = origin;
        frameSet = 1;
        frontSide = Dot(origin - frame.translation, frame.Column(2)) > 0.0f ? 1 : 0;
        geometricFrame = frame;
        shadingFrame = frame;
        frontOrigin = backOrigin = frame.translation;
        if (!normalPerturbed) shadingNormal = frame.Column(2);
    }
    /// Recomputes the front and back origins for secondary rays from the frames.
    void ComputeRayOrigins();
    /// The surface parameters, computed from the shape on first use and cached.
    const SurfaceParameters* GetTextureCoordinates();
    /// The shading frame with its tangent along the texture's u direction where the shape
    /// gives one, rotated about the normal by angle degrees.
    Transform GetRotatedFrame(float angle);
};

/// The default record's texture state, differentials and validity flags, each stored once: for
/// a fill that sets the frame, the shape and the parameters itself, in place of copying the whole
/// default record first and then overwriting most of it.
[[gnu::always_inline]] inline void ResetSurfaceDetail(HitRecord& hit) {
    // Static: a plain local is built whole on the stack at every call, and its fields then
    // read back from there.
    static constexpr HitRecord fresh{};
    hit.localPoint = fresh.localPoint;
    hit.textureCoordinates = fresh.textureCoordinates;
    hit.differentials[0] = fresh.differentials[0];
    hit.differentials[1] = fresh.differentials[1];
    hit.textureAreaRatio = fresh.textureAreaRatio;
    hit.defaultFootprint = fresh.defaultFootprint;
    hit.textureOffset[0] = fresh.textureOffset[0];
    hit.textureOffset[1] = fresh.textureOffset[1];
    hit.textureScale[0] = fresh.textureScale[0];
    hit.textureScale[1] = fresh.textureScale[1];
    hit.textureRotation = fresh.textureRotation;
    hit.textureProjection = fresh.textureProjection;
    hit.localPointValid = fresh.localPointValid;
    hit.textureCoordinatesValid = fresh.textureCoordinatesValid;
    hit.differentialsValid = fresh.differentialsValid;
    hit.normalPerturbed = fresh.normalPerturbed;
}

}  // namespace vsdk
