// triangle_record.cpp: record planes in double precision, stamp passes and the four-ray leaf test.
// The four-ray test shares each triangle's origin distance among its rays.
#include "environments/triangle_record.h"

#include <cfloat>
#include <cmath>

namespace vsdk {

namespace {

constexpr float kLeafTolerance = 1e-5f;

struct Vec {
    double x, y, z;
};

Vec ToVec(const Point3D& p) {
    return {p.x, p.y, p.z};
}
Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double DotV(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Scale(const Vec& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec Add(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double GramDeterminant(const Vec& e1, const Vec& e2) {
    const double d12 = DotV(e1, e2);
    return DotV(e1, e1) * DotV(e2, e2) - d12 * d12;
}

bool InsideWidened(const Point3D& p, const Point3D& low, const Point3D& high) {
    return p.x >= low.x - kLeafTolerance && p.x <= high.x + kLeafTolerance &&
           p.y >= low.y - kLeafTolerance && p.y <= high.y + kLeafTolerance &&
           p.z >= low.z - kLeafTolerance && p.z <= high.z + kLeafTolerance;
}

}  // namespace

bool IsProperTriangle(const Point3D& a, const Point3D& b, const Point3D& c) {
    const Vec va = ToVec(a);
    const double g = GramDeterminant(Sub(ToVec(b), va), Sub(ToVec(c), va));
    return !(g > -DBL_MIN && g < DBL_MIN);
}

bool TriangleRecord::Compute(TriangleRecord& record, const Point3D& a, const Point3D& b,
                             const Point3D& c) {
    const Vec va = ToVec(a);
    const Vec e1 = Sub(ToVec(b), va), e2 = Sub(ToVec(c), va);
    const double d11 = DotV(e1, e1), d12 = DotV(e1, e2), d22 = DotV(e2, e2);
    const double det = d11 * d22 - d12 * d12;
    std::array<float, 12>& f = record.values;
    if (det > -DBL_MIN && det < DBL_MIN) {
        f = {0, 0, 0, a.x, 0, 0, 0, a.y, 0, 0, 0, a.z};
        return false;
    }
    Vec n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double length = std::sqrt(DotV(n, n));
    if (length >= DBL_MIN) n = Scale(n, 1.0 / length);
    const Vec u = Scale(Add(Scale(e1, d22), Scale(e2, -d12)), 1.0 / det);
    const Vec v = Scale(Add(Scale(e2, d11), Scale(e1, -d12)), 1.0 / det);
    const auto put = [&f](int at, const Vec& w, float corner) {
        f[at] = static_cast<float>(w.x);
        f[at + 1] = static_cast<float>(w.y);
        f[at + 2] = static_cast<float>(w.z);
        f[at + 3] = corner;
    };
    put(0, n, a.x);
    put(4, u, a.y);
    put(8, v, a.z);
    return true;
}

void ElementMailbox::Restart(uint32_t count) {
    for (uint16_t& entry : stamps)
        entry &= kExcluded;
    if (stamps.size() < count) stamps.resize(count, 0);
    stamp = 1;
}

void ElementMailbox::Reserve(uint32_t count) {
    if (stamps.size() < count) {
        for (uint16_t& entry : stamps)
            entry &= kExcluded;
        stamps.resize(count, 0);
        stamp = 0;
    }
}

void IntersectLeafFourRays(const uint32_t* elements, uint32_t count, const TriangleRecord* records,
                           const ElementMailbox& mailbox, const Point3D& origin,
                           const Point3D* const directions[4], LeafHit* const hits[4],
                           const Point3D& boxMin, const Point3D& boxMax, const uint32_t rays[4],
                           uint32_t* continuing, uint32_t& continuingCount) {
    float best[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    float bestU[4] = {0, 0, 0, 0}, bestV[4] = {0, 0, 0, 0};
    int32_t bestElement[4] = {-1, -1, -1, -1};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t element = elements[i];
        if ((mailbox.stamps[element] & ElementMailbox::kExcluded) != 0) continue;
        const TriangleRecord& r = records[element];
        const Point3D offset = r.FromCorner(origin);
        const float s = -r.NormalDot(offset);
        if (s > -kTinyFloat && s < kTinyFloat) continue;
        for (int k = 0; k < 4; ++k) {
            const Point3D& d = *directions[k];
            const float t = s / r.NormalDot(d);
            if (!(t > 0.0f && t < best[k])) continue;
            const Point3D p = offset + d * t;
            const float u = r.UWeight(p);
            if (!(u >= 0.0f)) continue;
            const float v = r.VWeight(p);
            if (!(v >= 0.0f && u + v <= 1.0f)) continue;
            if (IsAtOrigin(p, offset)) continue;
            best[k] = t;
            bestU[k] = u;
            bestV[k] = v;
            bestElement[k] = static_cast<int32_t>(element);
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (bestElement[k] >= 0 &&
            InsideWidened(origin + *directions[k] * best[k], boxMin, boxMax)) {
            *hits[k] = {1.0f - bestU[k] - bestV[k], bestU[k], bestElement[k], 1u};
        } else {
            continuing[continuingCount++] = rays[k];
        }
    }
}

}  // namespace vsdk
