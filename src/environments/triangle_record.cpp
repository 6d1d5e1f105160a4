// triangle_record.cpp: triangle records (normals in double precision) and stamp passes.
#include "environments/triangle_record.h"

#include <cfloat>
#include <cmath>

namespace vsdk {

namespace {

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
// Equals the squared length of the edges' cross product, four times the squared area: edges (3, 0,
// 0) and (0, 4, 0) give 9 · 16 − 0 = 144, for an area of 6.
double GramDeterminant(const Vec& e1, const Vec& e2) {
    const double d12 = DotV(e1, e2);
    return DotV(e1, e1) * DotV(e2, e2) - d12 * d12;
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
    std::array<float, 12>& f = record.values;
    if (!IsProperTriangle(a, b, c)) {
        // A zero normal makes both num and den 0 in PlaneAhead, so no record test can report a hit
        // here.
        f = {0, 0, 0, a.x, a.x, a.x, a.y, a.y, a.y, a.z, a.z, a.z};
        return false;
    }
    Vec n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double length = std::sqrt(DotV(n, n));
    // Rounding can let a sliver past the determinant test with a cross product of length 0; it
    // then stays unscaled rather than being divided by zero.
    if (length >= DBL_MIN) n = Scale(n, 1.0 / length);
    // The corners as given: a vertex's floats are the same in every record holding it.
    f = {static_cast<float>(n.x),
         static_cast<float>(n.y),
         static_cast<float>(n.z),
         a.x,
         b.x,
         c.x,
         a.y,
         b.y,
         c.y,
         a.z,
         b.z,
         c.z};
    return true;
}

void ElementMailbox::Restart(uint32_t count) {
    // Only bit 15 survives, 0x8005 becoming 0x8000, so excludedCount still holds and excluded
    // entries stay above every stamp up to 0x7FFF.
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
        // The next BeginPass raises this to 1, above the cleared entries; until then Take refuses
        // every id.
        stamp = 0;
    }
}

}  // namespace vsdk
