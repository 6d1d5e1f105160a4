// plane.cpp: the "Plane" module: its name, version and intersection cost.
// Its ray queries are ShapeSurface's over the PlaneShape's closed form, element always 0.
#include "surfaces/plane.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = Plane::kName;
constexpr const char* kModuleVersion = Plane::kVersion;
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
    return CloneOf(*this);
}

float Plane::GetIntersectionCost() const {
    return kIntersectionCost;
}

}  // namespace vsdk
