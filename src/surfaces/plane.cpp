// plane.cpp: the "Plane" module: its intersection cost.
// Its ray queries are ShapeSurface's over the PlaneShape's closed form, element always 0.
#include "surfaces/plane.h"

namespace vsdk {

namespace {

/// Cheaper than a box test, so the environments never pre-test bounds for a plane.
constexpr float kIntersectionCost = 0.5f;

}  // namespace

float Plane::GetIntersectionCost() const {
    return kIntersectionCost;
}

}  // namespace vsdk
