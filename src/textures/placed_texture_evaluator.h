// placed_texture_evaluator.h: the evaluators placed in space by a scale and an offset.
// The procedural patterns derive from it and share its finite-difference normal.
#pragma once

#include "foundation/point3d.h"
#include "interaction/texture_evaluator.h"

namespace vsdk {

/// The base of the procedural, three-dimensional evaluators. Its placement maps a point p
/// (world space, or the local space of the hit's model when local is set) to texture space
/// by q = p·scale + offset, component by component.
class PlacedTextureEvaluator : public TextureEvaluator {
  public:
    /// The finite-difference normal at the hit: from the hit point and its surface tangents,
    /// in world space or (local) the model's, with the hit's footprint and texture-area
    /// ratio (its texture coordinates are computed first when it has none).
    Point3D EvaluateNormal(HitRecord& hit) const override;
    bool HasPlacement() const override;

    /// Pattern features per unit of texture space along an axis; the finite-difference
    /// normal divides its step by it. 1.0 unless a pattern says otherwise.
    virtual float GetFeatureScale() const;

    const Point3D& GetOffset() const { return m_offset; }
    const Point3D& GetScale() const { return m_scale; }
    bool IsLocal() const { return m_local; }
    void SetOffset(const Point3D& offset) { m_offset = offset; }
    void SetScale(const Point3D& scale) { m_scale = scale; }
    void SetLocal(bool local) { m_local = local; }

    /// The point the placement starts from at a hit: the hit point, or with local the hit
    /// point in the model's space (cached in the hit, whose flag stays as it was).
    const Point3D& GetSourcePoint(HitRecord& hit) const;
    /// The hit's texture coordinates brought up to date, then the source point and the two
    /// surface tangents in the space the placement starts from.
    void GetSourceFrame(HitRecord& hit, Point3D& point, Point3D& tangent1, Point3D& tangent2) const;

    /// p in texture space: scaled first, then offset.
    Point3D ToTextureSpace(const Point3D& p) const {
        return {p.x * m_scale.x + m_offset.x, p.y * m_scale.y + m_offset.y,
                p.z * m_scale.z + m_offset.z};
    }

    /// The finite-difference normal from the hit's values: point and the two tangent axes
    /// in the space the placement starts from, the footprint area of the hit and its
    /// texture-area ratio. The step is √(area·ratio), or 0.001 when that product is not
    /// above 1e-6; luminance differences are taken over step / GetFeatureScale() through
    /// EvaluateAt, and z is step·|scale|.
    Point3D FiniteDifferenceNormal(const Point3D& point, const Point3D& tangent1,
                                   const Point3D& tangent2, float footprintArea,
                                   float areaRatio) const;

  protected:
    Point3D m_offset{0, 0, 0};
    Point3D m_scale{1, 1, 1};
    bool m_local = true;
};

}  // namespace vsdk
