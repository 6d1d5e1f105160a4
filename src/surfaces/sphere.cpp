// sphere.cpp: the "Sphere" module: the "Radius" parameter and the intersection cost.
// "Radius" is the only state; it is set while no render runs, queries only read it.
#include "surfaces/sphere.h"

namespace vsdk {

namespace {

/// One closed-form test: not worth a bounding-box test first.
constexpr float kIntersectionCost = 1.0f;

}  // namespace

const ParameterTable& Sphere::GetParameterTable() const {
    // GetReal follows references and reads Integer and Boolean values as numbers, anything
    // else as 0.
    static constexpr ParameterSpec kParameters[] = {
        Bound({"Radius", ParameterType::kReal},
              BindAccessors<ParameterRule::kReal, &Sphere::GetRadius, &Sphere::SetRadius, Sphere>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

float Sphere::GetIntersectionCost() const {
    return kIntersectionCost;
}

}  // namespace vsdk
