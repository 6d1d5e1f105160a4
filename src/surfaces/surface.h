// surface.h: the kind base of the surfaces, the geometry of a model.
// A surface answers ray queries in its own coordinates through its shape.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "geometry/ray.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

/// A surface: a module over a geometric shape. The null surface has no shape (it reads as
/// the null shape) and is never hit.
class Surface : public KindModule<ModuleType::kSurface, "Null Surface"> {
  public:
    Surface();
    ~Surface() override;

    /// For a surface instance, the cell of the surface it stands for; null otherwise.
    virtual Handle<Surface>* GetInstancedSurfaceCell();
    /// The shape; the null shape when the surface has none.
    virtual GeometryPrimitive* GetShape() const;
    virtual bool SetShape(const Handle<GeometryPrimitive>& shape);
    virtual bool GetBounds(Point3D& min, Point3D& max) const;
    /// The nearest hit in the ray's range: the local frame there and the element hit.
    virtual bool IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const;
    /// Every hit in the ray's range; the two lists are refilled from their start.
    virtual uint32_t IntersectAll(const Ray& ray, Array<Transform>& frames,
                                  Array<int32_t>& elements) const;
    virtual bool IsOccluded(const Ray& ray) const;
    virtual float GetIntersectionCost() const;
    virtual bool ApplyTransform(const Transform& t);
    /// Mesh editing; the texture-coordinate channel, when given, is kept in step.
    virtual bool Subdivide(Array<Point2D>* channel);
    virtual bool FlipNormals(Array<Point2D>* channel);
    virtual bool WeldVertices(float tolerance, Array<Point2D>* channel);
    virtual bool AreSmoothNeighbours(int32_t a, int32_t b) const;

  protected:
    Handle<GeometryPrimitive> m_shape;
};

}  // namespace vsdk
