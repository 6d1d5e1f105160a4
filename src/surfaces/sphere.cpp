// sphere.cpp: the "Sphere" module, its surface operations answered by its own SphereShape.
// "Radius" is the only state; it is set while no render runs, queries only read it.
#include "surfaces/sphere.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = "Sphere";
constexpr const char* kModuleVersion = "1.02";
constexpr const char* kRadius = "Radius";
/// One closed-form test: not worth a bounding-box test first.
constexpr float kIntersectionCost = 1.0f;

}  // namespace

String Sphere::GetName() const {
    return kModuleName;
}
String Sphere::GetVersion() const {
    return kModuleVersion;
}

Handle<Module> Sphere::Clone() const {
    return Handle<Module>(static_cast<Surface*>(new Sphere(*this)));
}

Array<String> Sphere::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    names.Append(kRadius);
    return names;
}

bool Sphere::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name != String(kRadius)) return false;
    value = ParameterValue::Real(GetRadius());
    return true;
}

bool Sphere::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (name != String(kRadius)) return false;
    // GetReal follows references and reads Integer and Boolean values as numbers, anything
    // else as 0.
    SetRadius(value.GetReal());
    return true;
}

GeometryPrimitive* Sphere::GetShape() const {
    // The surface hands out its own shape part; callers only query it.
    return const_cast<Sphere*>(this);
}

bool Sphere::GetBounds(Point3D& min, Point3D& max) const {
    return SphereShape::GetBounds(min, max);
}

bool Sphere::IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const {
    if (!SphereShape::IntersectNearest(ray, frame)) return false;
    element = 0;
    return true;
}

uint32_t Sphere::IntersectAll(const Ray& ray, Array<Transform>& frames,
                              Array<int32_t>& elements) const {
    const int count = SphereShape::IntersectAll(ray, frames);
    if (elements.Capacity() < static_cast<uint32_t>(count))
        elements.Reallocate(static_cast<uint32_t>(count));
    elements.SetSize(count);
    for (int32_t& element : elements)
        element = 0;
    return static_cast<uint32_t>(count);
}

bool Sphere::IsOccluded(const Ray& ray) const {
    return SphereShape::IsOccluded(ray);
}
float Sphere::GetIntersectionCost() const {
    return kIntersectionCost;
}

namespace sphere {

Module* GetNewObject() {
    return static_cast<Surface*>(new Sphere());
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

}  // namespace sphere

}  // namespace vsdk
