// watertight.h: the watertight ray-triangle test shared by the meshes and the environments.
// Corners go to a frame sheared along the ray, where each edge's function depends on its two
// corners alone: triangles sharing an edge or a vertex leave no gap for a ray to pass.
#pragma once

#include <cmath>

#include "foundation/point3d.h"

namespace vsdk {

/// A ray direction in the sheared frame: the dominant axis kz, the two others kx, ky (swapped
/// when the dominant component is negative, so the winding keeps its sign), and the shear.
struct ShearedRay {
    int kx = 0, ky = 1, kz = 2;
    float sx = 0.0f, sy = 0.0f, sz = 1.0f;
    /// The direction's components along kx, ky, kz, so that per-triangle tests pick none.
    float dx = 0.0f, dy = 0.0f, dz = 1.0f;

    /// Inline and without branches: rays in random directions take each axis in turn,
    /// which a branch on the axis would guess wrong a third of the time.
    /// The axes are worked out in integer arithmetic from the comparisons' bits, which the
    /// compiler keeps as it is, where it turns selects between axes into branches.
    [[gnu::always_inline]] explicit ShearedRay(const Point3D& d) {
        const float c[3] = {d.x, d.y, d.z};
        kz = DominantAxis(d);
        // kz + 1 and kz + 2 modulo 3, two bits for each kz.
        kx = (0b001001 >> (2 * kz)) & 3;
        ky = (0b010010 >> (2 * kz)) & 3;
        dz = c[kz];
        // Swapped where dz is negative, which keeps the triangles' winding.
        const int swap = (kx ^ ky) & -static_cast<int>(dz < 0.0f);
        kx ^= swap;
        ky ^= swap;
        // One division: every triangle the ray meets shares the shear, so its rounding moves
        // the ray, never opens a gap.
        dx = c[kx];
        dy = c[ky];
        sz = 1.0f / dz;
        sx = dx * sz;
        sy = dy * sz;
    }

    /// The axis of d's largest magnitude: the larger of x and y (y on a tie), then z unless
    /// that one is larger.
    [[gnu::always_inline]] static int DominantAxis(const Point3D& d) {
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        const int xy = 1 - static_cast<int>(ax > ay);
        const float axy = ax > ay ? ax : ay;
        const int toZ = 1 - static_cast<int>(axy > az);
        return xy + toZ * (2 - xy);
    }

    static float Axis(const Point3D& p, int k) { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }
};

/// The edge function of the sheared corners (px, py), (qx, qy): the same value, up to sign,
/// for either triangle that shares the edge. Where float rounds it to 0 it is taken again
/// in double, so the edge belongs to one side.
inline float ShearedEdge(float px, float py, float qx, float qy) {
    const float e = px * qy - py * qx;
    if (e != 0.0f) return e;
    return static_cast<float>(static_cast<double>(px) * qy - static_cast<double>(py) * qx);
}

/// A ray from origin along the sheared direction against the corners a, b, c (one frame with
/// origin) on the ray's whole line: false for a miss, a triangle seen edge on or a NaN.
/// On a hit t is the parameter (any sign), u and v the weights of b and c.
inline bool WatertightLineHit(const ShearedRay& ray, const Point3D& origin, const Point3D& a,
                              const Point3D& b, const Point3D& c, float& t, float& u, float& v) {
    const Point3D pa = a - origin, pb = b - origin, pc = c - origin;
    const float az = ShearedRay::Axis(pa, ray.kz), bz = ShearedRay::Axis(pb, ray.kz),
                cz = ShearedRay::Axis(pc, ray.kz);
    const float ax = ShearedRay::Axis(pa, ray.kx) - ray.sx * az;
    const float ay = ShearedRay::Axis(pa, ray.ky) - ray.sy * az;
    const float bx = ShearedRay::Axis(pb, ray.kx) - ray.sx * bz;
    const float by = ShearedRay::Axis(pb, ray.ky) - ray.sy * bz;
    const float cx = ShearedRay::Axis(pc, ray.kx) - ray.sx * cz;
    const float cy = ShearedRay::Axis(pc, ray.ky) - ray.sy * cz;
    const float eu = ShearedEdge(cx, cy, bx, by);
    const float ev = ShearedEdge(ax, ay, cx, cy);
    const float ew = ShearedEdge(bx, by, ax, ay);
    if ((eu < 0.0f || ev < 0.0f || ew < 0.0f) && (eu > 0.0f || ev > 0.0f || ew > 0.0f))
        return false;
    const float det = eu + ev + ew;
    if (!(det != 0.0f) || std::isnan(det)) return false;
    const float scaled = eu * (ray.sz * az) + ev * (ray.sz * bz) + ew * (ray.sz * cz);
    const float inverse = 1.0f / det;
    t = scaled * inverse;
    u = ev * inverse;
    v = ew * inverse;
    return true;
}

}  // namespace vsdk
