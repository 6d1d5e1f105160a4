// triangle_soup.h: random triangle scenes and a double-precision brute-force reference.
// The reference is the plain Möller–Trumbore test over every triangle, in double.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "foundation/point3d.h"
#include "geometry/mesh_shape.h"

namespace vsdk::triangle_soup {

struct Soup {
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    uint32_t TriangleCount() const { return static_cast<uint32_t>(indices.size() / 3); }
};

/// count triangles of edge about size scattered through the cube [0, extent]³, moved by
/// offset.
inline Soup MakeSoup(uint32_t count, float extent, float size, uint32_t seed,
                     const Point3D& offset = {0, 0, 0}) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Soup soup;
    for (uint32_t i = 0; i < count; ++i) {
        const Point3D centre{unit(random) * extent, unit(random) * extent, unit(random) * extent};
        for (int k = 0; k < 3; ++k) {
            const Point3D jitter{(unit(random) - 0.5f) * size, (unit(random) - 0.5f) * size,
                                 (unit(random) - 0.5f) * size};
            soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()));
            soup.vertices.push_back(centre + jitter + offset);
        }
    }
    return soup;
}

inline MeshShape ToMesh(const Soup& soup) {
    MeshShape mesh;
    mesh.SetVertexList(soup.vertices.data(), static_cast<uint32_t>(soup.vertices.size()));
    mesh.SetIndexList(soup.indices.data(), static_cast<uint32_t>(soup.indices.size()));
    return mesh;
}

struct Hit {
    int32_t triangle = -1;
    double t = 0.0;
    /// Distance in barycentric terms from the triangle's border (small: an edge hit).
    double border = 0.0;
    /// The same in units of length across the line (see EdgeDistance), and how far t moves
    /// per unit of length the line is shifted sideways (grows at grazing incidence).
    double across = 0.0;
    double slope = 0.0;
};

/// The Möller–Trumbore test in double; border receives the smallest barycentric weight.
inline bool HitTriangle(const Point3D& pa, const Point3D& pb, const Point3D& pc, const Point3D& po,
                        const Point3D& pd, double& t, double& border) {
    const double a[3] = {pa.x, pa.y, pa.z}, b[3] = {pb.x, pb.y, pb.z}, c[3] = {pc.x, pc.y, pc.z};
    const double o[3] = {po.x, po.y, po.z}, d[3] = {pd.x, pd.y, pd.z};
    double e1[3], e2[3], s[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = b[k] - a[k];
        e2[k] = c[k] - a[k];
        s[k] = o[k] - a[k];
    }
    const auto cross = [](const double* x, const double* y, double* z) {
        z[0] = x[1] * y[2] - x[2] * y[1];
        z[1] = x[2] * y[0] - x[0] * y[2];
        z[2] = x[0] * y[1] - x[1] * y[0];
    };
    const auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    double p[3], q[3];
    cross(d, e2, p);
    const double det = dot(e1, p);
    if (det == 0.0) return false;
    cross(s, e1, q);
    t = dot(e2, q) / det;
    const double u = dot(s, p) / det, v = dot(d, q) / det;
    border = std::min({u, v, 1.0 - u - v});
    return border >= 0.0;
}

/// How far inside its border, in units of length across the line, the line from po along
/// pd meets the triangle's plane (negative outside): no shift of the line by less than
/// this takes its hit over an edge.
inline double EdgeDistance(const Point3D& pa, const Point3D& pb, const Point3D& pc,
                           const Point3D& po, const Point3D& pd) {
    const double c[3][3] = {{pa.x, pa.y, pa.z}, {pb.x, pb.y, pb.z}, {pc.x, pc.y, pc.z}};
    const double o[3] = {po.x, po.y, po.z}, d[3] = {pd.x, pd.y, pd.z};
    const auto sub = [](const double* x, const double* y, double* z) {
        for (int k = 0; k < 3; ++k)
            z[k] = x[k] - y[k];
    };
    const auto cross = [](const double* x, const double* y, double* z) {
        z[0] = x[1] * y[2] - x[2] * y[1];
        z[1] = x[2] * y[0] - x[0] * y[2];
        z[2] = x[0] * y[1] - x[1] * y[0];
    };
    const auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    double e1[3], e2[3], n[3], s[3];
    sub(c[1], c[0], e1);
    sub(c[2], c[0], e2);
    cross(e1, e2, n);
    const double den = dot(n, d);
    if (den == 0.0) return -std::numeric_limits<double>::infinity();
    sub(c[0], o, s);
    const double t = dot(n, s) / den;
    const double p[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
    const double area = std::sqrt(dot(n, n));
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        double edge[3], to[3], side[3];
        sub(c[(k + 1) % 3], c[k], edge);
        sub(p, c[k], to);
        cross(edge, to, side);
        nearest = std::min(nearest, dot(side, n) / area / std::sqrt(dot(edge, edge)));
    }
    // Seen along the line, the plane's distances shrink by the cosine of the incidence.
    return nearest * std::fabs(den) / (area * std::sqrt(dot(d, d)));
}

/// How far the hit's t moves per unit of length that the line along pd is shifted sideways
/// against the triangle's plane: 1 / (|d| cos incidence).
inline double ShiftSlope(const Point3D& pa, const Point3D& pb, const Point3D& pc,
                         const Point3D& pd) {
    const double e1[3] = {double(pb.x) - pa.x, double(pb.y) - pa.y, double(pb.z) - pa.z};
    const double e2[3] = {double(pc.x) - pa.x, double(pc.y) - pa.y, double(pc.z) - pa.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double den = std::fabs(n[0] * pd.x + n[1] * pd.y + n[2] * pd.z);
    return den > 0.0 ? std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / den
                     : std::numeric_limits<double>::infinity();
}

/// Whether a hit lies clear of its triangle's edges: more than 1e-5 inside in barycentric
/// terms, and more than slack (units of length across the line) inside its border.
inline bool ClearOfEdges(const Hit& hit, double slack) {
    return hit.border > 1e-5 && hit.across > slack;
}

/// Every hit with 0 < t < limit, nearest first is not guaranteed.
inline std::vector<Hit> AllHits(const Soup& soup, const Point3D& o, const Point3D& d,
                                double limit) {
    std::vector<Hit> hits;
    for (uint32_t i = 0; i < soup.TriangleCount(); ++i) {
        double t, border;
        if (!HitTriangle(soup.vertices[soup.indices[3 * i]], soup.vertices[soup.indices[3 * i + 1]],
                         soup.vertices[soup.indices[3 * i + 2]], o, d, t, border))
            continue;
        if (!(t > 0.0 && t < limit)) continue;
        const Point3D& a = soup.vertices[soup.indices[3 * i]];
        const Point3D& b = soup.vertices[soup.indices[3 * i + 1]];
        const Point3D& c = soup.vertices[soup.indices[3 * i + 2]];
        hits.push_back({static_cast<int32_t>(i), t, border, EdgeDistance(a, b, c, o, d),
                        ShiftSlope(a, b, c, d)});
    }
    return hits;
}

inline Hit NearestOf(const std::vector<Hit>& hits) {
    Hit best;
    best.t = std::numeric_limits<double>::infinity();
    for (const Hit& hit : hits) {
        if (hit.t < best.t) best = hit;
    }
    return best;
}

/// The accepted difference of ray parameters: 1e-5 relative to the size of the coordinates
/// the hit is computed from (float rounding of those bounds any float answer).
inline double Tolerance(const Point3D& o, const Point3D& d, double t) {
    const double length = std::sqrt(static_cast<double>(LengthSquared(d)));
    const double scale = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)}) / length;
    return 1e-5 * std::max({1.0, std::fabs(t), scale});
}

/// The accepted difference of ray parameters for a ray from far outside a scene whose
/// coordinates reach magnitude: a few float steps of t itself, plus 1e-5 relative to the
/// scene's coordinates (the float rounding of a hit computed near the scene).
inline double FarTolerance(double magnitude, const Point3D& d, double t) {
    const double length = std::sqrt(static_cast<double>(LengthSquared(d)));
    return 1e-5 * std::max(1.0, magnitude) / length + 2.5e-7 * std::fabs(t);
}

/// Two small triangles at the corners low and high: the tree's box spans them.
inline void AddCornerTriangles(Soup& soup, const Point3D& low, const Point3D& high, float size) {
    for (const Point3D& corner : {low, high}) {
        for (const Point3D& step : {Point3D{0, 0, 0}, Point3D{size, 0, 0}, Point3D{0, size, 0}}) {
            soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()));
            soup.vertices.push_back(corner + step);
        }
    }
}

/// A unit direction uniform on the sphere.
inline Point3D RandomDirection(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float z = 2.0f * unit(random) - 1.0f;
    const float phi = 6.2831855f * unit(random);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace vsdk::triangle_soup
