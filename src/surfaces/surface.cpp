// surface.cpp: the defaults of the surface kind.
// The null surface hits nothing; its shape reads as the shared null shape.
#include "surfaces/surface.h"

namespace vsdk {

Surface::Surface() = default;
Surface::~Surface() = default;

Handle<Surface>* Surface::GetInstancedSurfaceCell() {
    return nullptr;
}
GeometryPrimitive* Surface::GetShape() const {
    return m_shape.Get();
}

bool Surface::SetShape(const Handle<GeometryPrimitive>& shape) {
    m_shape = shape;
    return true;
}

bool Surface::GetBounds(Point3D&, Point3D&) const {
    return false;
}
bool Surface::IntersectNearest(const Ray&, Transform&, int32_t&) const {
    return false;
}
uint32_t Surface::IntersectAll(const Ray&, Array<Transform>&, Array<int32_t>&) const {
    return 0;
}
bool Surface::IsOccluded(const Ray&) const {
    return false;
}
float Surface::GetIntersectionCost() const {
    return 0.0f;
}
bool Surface::ApplyTransform(const Transform&) {
    return false;
}
bool Surface::Subdivide(Array<Point2D>*) {
    return false;
}
bool Surface::FlipNormals(Array<Point2D>*) {
    return false;
}
bool Surface::WeldVertices(float, Array<Point2D>*) {
    return false;
}
bool Surface::AreSmoothNeighbours(int32_t a, int32_t b) const {
    return a == b;
}

}  // namespace vsdk
