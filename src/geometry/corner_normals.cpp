// corner_normals.cpp: angle-weighted corner normals summed once per position and group.
// Positions are joined through a hash table of their bit patterns; work stays near-linear.
#include "geometry/corner_normals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace vsdk {

namespace {

/// Two unit normals within this cosine (67.5 degrees) of one axis are at most 135 degrees
/// apart: no pair of them is back to back.
constexpr double kConeCosine = 0.38268343236508977;
/// A sum shorter than this part of its weights has cancelled out; its direction is noise.
constexpr double kCancelled = 1e-6;
constexpr uint32_t kNone = 0xFFFFFFFFu;
/// Marks a vertex a smooth corner uses before its position is looked up.
constexpr uint32_t kUsed = 0xFFFFFFFEu;
constexpr size_t kFirstTableSize = 16;

struct Vector {
    double x = 0.0, y = 0.0, z = 0.0;

    Vector() = default;
    Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit Vector(const Point3D& p) : x(p.x), y(p.y), z(p.z) {}

    Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    void AddScaled(const Vector& v, double s) {
        x += v.x * s;
        y += v.y * s;
        z += v.z * s;
    }
};

double Dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Vector& v) {
    return std::sqrt(Dot(v, v));
}

bool Smooths(SmoothingRule rule, uint32_t a, uint32_t b) {
    return rule == SmoothingRule::kEqual ? a == b : (a & b) != 0;
}

bool IsFinite(const Point3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The bits of f, with −0 taken as +0: the two compare equal.
uint64_t Bits(float f) {
    if (f == 0.0f) f = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

uint64_t Hash(const Point3D& p) {
    uint64_t h = Bits(p.x) * 0x9E3779B97F4A7C15ull;
    h ^= Bits(p.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= Bits(p.z) * 0x165667B19E3779F9ull;
    return h ^ (h >> 29);
}

/// The first vertex looked up at each finite position, by open addressing.
class PositionTable {
  public:
    PositionTable(const Point3D* positions, size_t expected) : m_positions(positions) {
        size_t size = kFirstTableSize;
        while (size < 2 * expected)
            size <<= 1;
        m_slots.assign(size, kNone);
        m_mask = size - 1;
    }

    uint32_t Find(uint32_t vertex) {
        const Point3D& p = m_positions[vertex];
        for (size_t slot = Hash(p) & m_mask;; slot = (slot + 1) & m_mask) {
            uint32_t& entry = m_slots[slot];
            if (entry == kNone) {
                entry = vertex;
                return vertex;
            }
            if (m_positions[entry] == p) return entry;
        }
    }

  private:
    const Point3D* m_positions;
    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
};

/// Per triangle: its unit normal, whether it has area, and its corners' angles.
struct Faces {
    std::vector<Vector> normal;
    std::vector<uint8_t> hasArea;
    std::vector<double> weight;
};

/// The normalised sum, or the face's normal when the sum cancelled out or leans away.
Point3D Finish(const Vector& sum, double weights, const Faces& faces, size_t t) {
    const double length = Length(sum);
    const Vector& own = faces.normal[t];
    const Point3D fallback = faces.hasArea[t]
                                 ? Point3D{static_cast<float>(own.x), static_cast<float>(own.y),
                                           static_cast<float>(own.z)}
                                 : kDegenerateNormal;
    if (!(length > kCancelled * weights) || !std::isfinite(length)) return fallback;
    const Vector unit{sum.x / length, sum.y / length, sum.z / length};
    if (faces.hasArea[t] && !(Dot(unit, own) > 0.0)) return fallback;
    return Point3D{static_cast<float>(unit.x), static_cast<float>(unit.y),
                   static_cast<float>(unit.z)};
}

}  // namespace

CornerNormalStats ComputeCornerNormals(const SmoothingMesh& mesh, Point3D* normals,
                                       uint64_t workBound) {
    CornerNormalStats stats;
    const size_t triangles = mesh.triangleCount;
    const uint32_t* indices = mesh.indices;
    const uint32_t* groups = mesh.groups;
    const Point3D* positions = mesh.positions;

    // Face normals in double precision; the corner angles only where a face smooths.
    Faces faces;
    faces.normal.resize(triangles);
    faces.hasArea.assign(triangles, 0);
    faces.weight.assign(3 * triangles, 0.0);
    size_t smoothCorners = 0;
    for (size_t t = 0; t < triangles; ++t) {
        const Vector a(positions[indices[3 * t]]), b(positions[indices[3 * t + 1]]),
            c(positions[indices[3 * t + 2]]);
        const Vector ab = b - a, bc = c - b, ca = a - c;
        const Vector n = Cross(ab, c - a);
        const double twiceArea = Length(n);
        if (groups[t] != 0) smoothCorners += 3;
        if (!(twiceArea > 0.0) || !std::isfinite(twiceArea)) continue;
        faces.hasArea[t] = 1;
        faces.normal[t] = Vector{n.x / twiceArea, n.y / twiceArea, n.z / twiceArea};
        if (groups[t] == 0) continue;
        // Every pair of edges spans twice the area: only the cosines differ.
        faces.weight[3 * t] = std::atan2(twiceArea, -Dot(ab, ca));
        faces.weight[3 * t + 1] = std::atan2(twiceArea, -Dot(bc, ab));
        faces.weight[3 * t + 2] = std::atan2(twiceArea, -Dot(ca, bc));
    }
    for (size_t t = 0; t < triangles; ++t) {
        const Point3D n = faces.hasArea[t] ? Point3D{static_cast<float>(faces.normal[t].x),
                                                     static_cast<float>(faces.normal[t].y),
                                                     static_cast<float>(faces.normal[t].z)}
                                           : kDegenerateNormal;
        normals[3 * t] = normals[3 * t + 1] = normals[3 * t + 2] = n;
    }
    if (smoothCorners == 0) return stats;

    // The position of each vertex a smooth corner uses: the first vertex found there.
    const size_t vertexCount = mesh.positionCount;
    std::vector<uint32_t> position(vertexCount, kNone);
    size_t used = 0;
    for (size_t t = 0; t < triangles; ++t) {
        if (groups[t] == 0) continue;
        for (int c = 0; c < 3; ++c) {
            uint32_t& p = position[indices[3 * t + c]];
            if (p == kNone) {
                p = kUsed;
                ++used;
            }
        }
    }
    PositionTable table(positions, used);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (position[v] != kUsed) continue;
        // A non-finite coordinate equals nothing, itself included.
        position[v] = IsFinite(positions[v]) ? table.Find(v) : v;
    }

    // The smooth corners at each position, in corner order.
    std::vector<size_t> start(vertexCount + 1, 0);
    for (size_t t = 0; t < triangles; ++t) {
        if (groups[t] == 0) continue;
        for (int c = 0; c < 3; ++c)
            ++start[position[indices[3 * t + c]] + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> around(smoothCorners);
    {
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t t = 0; t < triangles; ++t) {
            if (groups[t] == 0) continue;
            for (int c = 0; c < 3; ++c)
                around[fill[position[indices[3 * t + c]]]++] = static_cast<uint32_t>(3 * t + c);
        }
    }

    // Each position's cost: one sum per group when its normals lie in one cone, else one
    // per corner, each over all corners there.
    std::vector<uint8_t> coherent(vertexCount, 0);
    std::vector<uint64_t> cost(vertexCount, 0);
    std::vector<uint32_t> distinct;
    uint64_t work = 0;
    auto distinctGroups = [&](size_t p) {
        distinct.clear();
        for (size_t i = start[p]; i < start[p + 1]; ++i)
            distinct.push_back(groups[around[i] / 3]);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    };
    for (size_t p = 0; p < vertexCount; ++p) {
        const uint64_t k = start[p + 1] - start[p];
        if (k == 0) continue;
        Vector axis;
        bool withArea = false;
        for (size_t i = start[p]; i < start[p + 1]; ++i) {
            const size_t t = around[i] / 3;
            if (!faces.hasArea[t]) continue;
            axis.AddScaled(faces.normal[t], 1.0);
            withArea = true;
        }
        const double reach = kConeCosine * Length(axis);
        bool inCone = !withArea || reach > 0.0;
        for (size_t i = start[p]; inCone && i < start[p + 1]; ++i) {
            const size_t t = around[i] / 3;
            inCone = !faces.hasArea[t] || Dot(faces.normal[t], axis) >= reach;
        }
        coherent[p] = inCone;
        if (inCone) {
            distinctGroups(p);
            cost[p] = distinct.size() * k;
        } else {
            cost[p] = k * k;
        }
        work += cost[p];
    }

    std::vector<uint8_t> flat(vertexCount, 0);
    if (work > workBound) {
        std::vector<uint32_t> order;
        for (size_t p = 0; p < vertexCount; ++p) {
            if (cost[p] != 0) order.push_back(static_cast<uint32_t>(p));
        }
        std::sort(order.begin(), order.end(), [&cost](uint32_t a, uint32_t b) {
            return cost[a] != cost[b] ? cost[a] > cost[b] : a < b;
        });
        for (const uint32_t p : order) {
            if (work <= workBound) break;
            flat[p] = 1;
            work -= cost[p];
            ++stats.flatPositions;
        }
    }
    stats.work = work;

    std::vector<Vector> sums;
    std::vector<double> weights;
    for (size_t p = 0; p < vertexCount; ++p) {
        if (cost[p] == 0 || flat[p]) continue;
        const size_t begin = start[p], end = start[p + 1];
        if (coherent[p]) {
            distinctGroups(p);
            sums.assign(distinct.size(), Vector{});
            weights.assign(distinct.size(), 0.0);
            for (size_t g = 0; g < distinct.size(); ++g) {
                for (size_t j = begin; j < end; ++j) {
                    const uint32_t corner = around[j];
                    if (!Smooths(mesh.rule, distinct[g], groups[corner / 3])) continue;
                    sums[g].AddScaled(faces.normal[corner / 3], faces.weight[corner]);
                    weights[g] += faces.weight[corner];
                }
            }
            for (size_t i = begin; i < end; ++i) {
                const uint32_t corner = around[i];
                const size_t t = corner / 3;
                const size_t g = static_cast<size_t>(
                    std::lower_bound(distinct.begin(), distinct.end(), groups[t]) -
                    distinct.begin());
                normals[corner] = Finish(sums[g], weights[g], faces, t);
            }
            continue;
        }
        for (size_t i = begin; i < end; ++i) {
            const uint32_t corner = around[i];
            const size_t t = corner / 3;
            Vector sum;
            double weight = 0.0;
            for (size_t j = begin; j < end; ++j) {
                const uint32_t other = around[j];
                const size_t u = other / 3;
                if (!Smooths(mesh.rule, groups[t], groups[u])) continue;
                if (faces.hasArea[t] && faces.hasArea[u] &&
                    Dot(faces.normal[t], faces.normal[u]) < kBackToBackLimit) {
                    continue;
                }
                sum.AddScaled(faces.normal[u], faces.weight[other]);
                weight += faces.weight[other];
            }
            normals[corner] = Finish(sum, weight, faces, t);
        }
    }
    return stats;
}

}  // namespace vsdk
