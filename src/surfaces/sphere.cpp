// sphere.cpp: the "Sphere" module: name, version, the "Radius" parameter, intersection cost.
// "Radius" is the only state; it is set while no render runs, queries only read it.
#include "surfaces/sphere.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = Sphere::kName;
constexpr const char* kModuleVersion = Sphere::kVersion;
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
    return CloneOf(*this);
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

float Sphere::GetIntersectionCost() const {
    return kIntersectionCost;
}

}  // namespace vsdk
