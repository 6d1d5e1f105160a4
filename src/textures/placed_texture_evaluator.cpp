// placed_texture_evaluator.cpp: the placement of procedural evaluators and their normal.
// The normal is a finite difference of luminance over a step that follows the footprint.
#include "textures/placed_texture_evaluator.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "textures/image_map.h"

namespace vsdk {

namespace {

/// Below this footprint (in texture-space area) the finite-difference normal falls back to
/// a fixed step, so that a missing footprint does not give a zero step.
constexpr float kMinFootprint = 1e-6f;
constexpr float kFallbackStep = 0.001f;

}  // namespace

const Point3D& PlacedTextureEvaluator::GetSourcePoint(HitRecord& hit) const {
    if (!m_local) return hit.Point();
    if (!hit.localPointValid) hit.localPoint = hit.modelFrame.InverseTransformPoint(hit.Point());
    return hit.localPoint;
}

void PlacedTextureEvaluator::GetSourceFrame(HitRecord& hit, Point3D& point, Point3D& tangent1,
                                            Point3D& tangent2) const {
    UpdateTextureCoordinates(hit);
    point = GetSourcePoint(hit);
    tangent1 = hit.geometricFrame.Column(0);
    tangent2 = hit.geometricFrame.Column(1);
    if (m_local) {
        tangent1 = hit.modelFrame.InverseTransformVector(tangent1);
        tangent2 = hit.modelFrame.InverseTransformVector(tangent2);
    }
}

Point3D PlacedTextureEvaluator::EvaluateNormal(HitRecord& hit) const {
    Point3D point, tangent1, tangent2;
    GetSourceFrame(hit, point, tangent1, tangent2);
    return FiniteDifferenceNormal(point, tangent1, tangent2, GetFootprintArea(hit),
                                  hit.textureAreaRatio);
}

bool PlacedTextureEvaluator::HasPlacement() const {
    return true;
}

float PlacedTextureEvaluator::GetFeatureScale() const {
    return 1.0f;
}

Point3D PlacedTextureEvaluator::FiniteDifferenceNormal(const Point3D& point,
                                                       const Point3D& tangent1,
                                                       const Point3D& tangent2, float footprintArea,
                                                       float areaRatio) const {
    const float footprint = footprintArea * areaRatio;
    const float step = footprint > kMinFootprint ? std::sqrt(footprint) : kFallbackStep;
    const float h = step / GetFeatureScale();
    const Point3D p1 = point + tangent1 * h;
    const Point3D p2 = point + tangent2 * h;
    RGB k0, k1, k2;
    EvaluateAt(point.x, point.y, point.z, k0);
    EvaluateAt(p1.x, p1.y, p1.z, k1);
    EvaluateAt(p2.x, p2.y, p2.z, k2);
    const float l0 = k0.Luminance();
    return {k1.Luminance() - l0, k2.Luminance() - l0, step * Length(m_scale)};
}

}  // namespace vsdk
