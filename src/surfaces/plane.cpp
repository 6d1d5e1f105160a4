// plane.cpp: the "Plane" module, its surface operations answered by its own PlaneShape.
// Ray queries are the shape's closed form plus element 0: a plane has one element.
#include "surfaces/plane.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = "Plane";
constexpr const char* kModuleVersion = "1.02";
/// Cheaper than a box test, so the environments never pre-test bounds for a plane.
constexpr float kIntersectionCost = 0.5f;

}  // namespace

String Plane::GetName() const {
    return kModuleName;
}
String Plane::GetVersion() const {
    return kModuleVersion;
}

Handle<Module> Plane::Clone() const {
    return Handle<Module>(static_cast<Surface*>(new Plane(*this)));
}

GeometryPrimitive* Plane::GetShape() const {
    // The surface hands out its own shape part; callers only query it.
    return const_cast<Plane*>(this);
}

bool Plane::GetBounds(Point3D& min, Point3D& max) const {
    return PlaneShape::GetBounds(min, max);
}

bool Plane::IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const {
    if (!PlaneShape::IntersectNearest(ray, frame)) return false;
    element = 0;
    return true;
}

uint32_t Plane::IntersectAll(const Ray& ray, Array<Transform>& frames,
                             Array<int32_t>& elements) const {
    const int count = PlaneShape::IntersectAll(ray, frames);
    if (elements.Capacity() < static_cast<uint32_t>(count))
        elements.Reallocate(static_cast<uint32_t>(count));
    elements.SetSize(count);
    for (int32_t& element : elements)
        element = 0;
    return static_cast<uint32_t>(count);
}

bool Plane::IsOccluded(const Ray& ray) const {
    return PlaneShape::IsOccluded(ray);
}
float Plane::GetIntersectionCost() const {
    return kIntersectionCost;
}

namespace plane {

Module* GetNewObject() {
    return static_cast<Surface*>(new Plane());
}
const char* GetModuleName() {
    return kModuleName;
}
const char* GetModuleVersion() {
    return kModuleVersion;
}
uint32_t GetModuleType() {
    return ModuleType::kSurface;
}

}  // namespace plane

}  // namespace vsdk
