// refraction.cpp: Snell's law on unnormalised directions, in single precision.
// The cosine term is taken in double, so that grazing directions keep their accuracy.
#include "interaction/refraction.h"

#include <cmath>

namespace vsdk {

Point3D RefractDirection(const Point3D& d, float eta) {
    const Point3D straight = -d;
    if (eta == 1.0f) return straight;
    const float tangential = d.x * d.x + d.y * d.y;
    const float lengthSquared = tangential + d.z * d.z;
    const float sine = std::sqrt(tangential / lengthSquared) / eta;
    if (sine >= 1.0f) return {straight.x, straight.y, 0.0f};
    const double cosineTerm = static_cast<double>(lengthSquared) *
                              (1.0 - static_cast<double>(sine) * static_cast<double>(sine));
    const auto z = static_cast<float>(std::sqrt(cosineTerm) * static_cast<double>(eta));
    // The refracted direction leaves on the far side of d.
    return {straight.x, straight.y, z * d.z <= 0.0f ? z : -z};
}

}  // namespace vsdk
