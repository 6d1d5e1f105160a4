// triangle_record.h: precomputed triangle planes, per-thread visit stamps and the query cache.
// Records are written only by a build; afterwards every query thread reads them unlocked.
#pragma once

#include <xmmintrin.h>
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/cache_line_allocator.h"
#include "foundation/point3d.h"

namespace vsdk {

/// The planes of one triangle a, b, c, kept with the corner a so that a test works from
/// the origin's offset to a: its precision follows the size of that offset and of the
/// triangle, not the distance of either from the coordinates' origin. values holds the unit
/// normal n, then the u direction U and the v direction V (U·(P − a) and V·(P − a) are the
/// barycentric weights of b and c at a point P of the plane), each followed by one
/// coordinate of a: {n, a.x, U, a.y, V, a.z}. A degenerate triangle holds a zero normal,
/// which no ray crosses.
struct TriangleRecord {
    std::array<float, 12> values{};

    /// Fills record from the corners in double precision; false (degenerate record) when
    /// the corners span no area.
    static bool Compute(TriangleRecord& record, const Point3D& a, const Point3D& b,
                        const Point3D& c);

    Point3D Corner() const { return {values[3], values[7], values[11]}; }
    /// p − a.
    Point3D FromCorner(const Point3D& p) const {
        return {p.x - values[3], p.y - values[7], p.z - values[11]};
    }
    float NormalDot(const Point3D& p) const {
        return values[0] * p.x + values[1] * p.y + values[2] * p.z;
    }
    /// The weight of b at the point a + offset of the plane.
    float UWeight(const Point3D& offset) const {
        return values[4] * offset.x + values[5] * offset.y + values[6] * offset.z;
    }
    /// The weight of c at the point a + offset of the plane.
    float VWeight(const Point3D& offset) const {
        return values[8] * offset.x + values[9] * offset.y + values[10] * offset.z;
    }
};

/// Whether the Gram determinant of the edges of a, b, c is a normal double: the one test
/// of a proper triangle for both the record and the direct form.
bool IsProperTriangle(const Point3D& a, const Point3D& b, const Point3D& c);

/// One 16-bit visit stamp per element and the stamp of the current pass. An element is
/// taken when its entry is below the stamp; bit 15 excludes it from every pass, set and
/// cleared through Exclude and Readmit, which count the excluded elements. Each query thread
/// owns one, on its own cache line.
struct alignas(64) ElementMailbox {
    static constexpr uint16_t kExcluded = 0x8000;
    static constexpr uint16_t kLastStamp = 0x7FFF;

    // On lines of its own: the other threads' stamps are written as often as these.
    std::vector<uint16_t, CacheLineAllocator<uint16_t>> stamps;
    uint16_t stamp = 0;
    /// Entries with bit 15 set: while there are none, a walk that takes every candidate
    /// need not read the stamps at all.
    uint32_t excludedCount = 0;

    /// Keeps id out of every pass until Readmit (id must have an entry).
    void Exclude(uint32_t id) {
        if ((stamps[id] & kExcluded) != 0) return;
        stamps[id] = static_cast<uint16_t>(stamps[id] | kExcluded);
        ++excludedCount;
    }
    void Readmit(uint32_t id) {
        if ((stamps[id] & kExcluded) == 0) return;
        stamps[id] &= kLastStamp;
        --excludedCount;
    }
    /// Whether id is excluded; an id beyond the entries is not.
    bool Excludes(uint32_t id) const {
        return excludedCount != 0 && id < stamps.size() && (stamps[id] & kExcluded) != 0;
    }

    /// Starts a pass over count ids: grows (entries reduced to bit 15, stamp 1) when there
    /// are fewer entries, else advances the stamp, wrapping after 32767.
    void BeginPass(uint32_t count) {
        if (stamps.size() < count || stamp >= kLastStamp) {
            Restart(count);
            return;
        }
        ++stamp;
    }
    /// Grows to count entries without starting a pass (old entries keep their bit 15).
    void Reserve(uint32_t count);
    /// Takes id for this pass; false when it was taken already or is excluded.
    bool Take(uint32_t id) {
        if (stamps[id] >= stamp) return false;
        stamps[id] = stamp;
        return true;
    }
    void Clear() {
        stamps.clear();
        stamp = 0;
        excludedCount = 0;
    }

  private:
    /// BeginPass's rare part: grows to count entries or wraps the stamp around.
    void Restart(uint32_t count);
};

/// Tables of per-triangle entries that a tree's owner reads for each nearest hit: a nearest
/// query asks for the triangle's line in each as soon as it becomes the nearest hit, so that
/// the owner's reads after the query find them on their way. Two at most; unset ones hold
/// nothing.
class HitTables {
  public:
    static constexpr uint32_t kCount = 2;

    /// Entry id of table (below kCount) lies at base + id · stride; a null base unsets it.
    void Set(uint32_t table, const void* base, uint32_t stride) {
        if (table >= kCount) return;
        m_tables[table] = {reinterpret_cast<uintptr_t>(base), base == nullptr ? 0u : stride};
    }
    /// Asks for the lines of id. An address a prefetch is given need not be valid.
    [[gnu::always_inline]] void Ask(uint32_t id) const {
        for (const Table& table : m_tables)
            __builtin_prefetch(reinterpret_cast<const void*>(table.base + id * table.stride));
    }

  private:
    struct Table {
        uintptr_t base = 0;
        uintptr_t stride = 0;
    };
    std::array<Table, kCount> m_tables{};
};

/// The query data of one tree: a mailbox per query thread, a record per element when the
/// triangles are cached, and otherwise the mesh's vertices and index triples (both set or
/// both null), and the owner's tables that its nearest queries ask lines of.
struct AggregateCache {
    AggregateCache() : mailboxes(1) {}

    std::vector<ElementMailbox> mailboxes;
    std::vector<TriangleRecord> records;
    const Point3D* vertices = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t vertexCount = 0;
    HitTables hitTables;
};

/// Smallest normal float: the parallel-plane and origin tolerance of the record tests.
inline constexpr float kTinyFloat = 1.1754944e-38f;

/// Whether p is the ray's own origin under the per-axis squared-distance rule.
inline bool IsAtOrigin(const Point3D& p, const Point3D& origin) {
    const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
    return dx * dx < kTinyFloat && dy * dy < kTinyFloat && dz * dz < kTinyFloat;
}

/// The single-ray test of a record with t strictly below tMax: t, u (weight of b) and v
/// (weight of c) on a hit; facing receives n·direction. Origin and record share one frame.
inline bool IntersectRecord(const TriangleRecord& r, const Point3D& origin,
                            const Point3D& direction, float tMax, float& t, float& u, float& v,
                            float& facing) {
    const Point3D s = r.FromCorner(origin);
    const float den = r.NormalDot(direction);
    const float num = r.NormalDot(s);
    if (!(den * num < 0.0f)) return false;
    t = num / -den;
    if (!(t < tMax)) return false;
    const Point3D p = s + direction * t;
    u = r.UWeight(p);
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    v = r.VWeight(p);
    if (!(v >= 0.0f && u + v <= 1.0f)) return false;
    if (IsAtOrigin(p, s)) return false;
    facing = den;
    return true;
}

/// The records of four entries of a leaf, value k of entry j at values[k][j], so that one
/// test runs the four side by side.
struct alignas(16) RecordQuad {
    float values[12][4]{};

    void Set(uint32_t lane, const TriangleRecord& record) {
        for (int k = 0; k < 12; ++k)
            values[k][lane] = record.values[static_cast<size_t>(k)];
    }
};

/// A ray against the four records of a RecordQuad, one record to a lane: the origin's
/// offsets from the records' corners and the direction, spread to all lanes.
struct QuadRay {
    [[gnu::always_inline]] QuadRay(const RecordQuad& records, const Point3D& origin,
                                   const Point3D& direction)
        : quad(records),
          sx(_mm_sub_ps(_mm_set1_ps(origin.x), Row(3))),
          sy(_mm_sub_ps(_mm_set1_ps(origin.y), Row(7))),
          sz(_mm_sub_ps(_mm_set1_ps(origin.z), Row(11))),
          dx(_mm_set1_ps(direction.x)),
          dy(_mm_set1_ps(direction.y)),
          dz(_mm_set1_ps(direction.z)) {}

    [[gnu::always_inline]] __m128 Row(int k) const { return _mm_load_ps(quad.values[k]); }
    /// The records' rows at, at + 1 and at + 2 against (x, y, z), the products summed left to
    /// right as the single test sums them.
    [[gnu::always_inline]] __m128 Dot(int at, __m128 x, __m128 y, __m128 z) const {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Row(at), x), _mm_mul_ps(Row(at + 1), y)),
                          _mm_mul_ps(Row(at + 2), z));
    }
    /// The weights u and v of the points at parameter tt along the ray, and the lanes whose
    /// point lies at the origin (as IsAtOrigin tells).
    [[gnu::always_inline]] void PointsAt(__m128 tt, __m128& u, __m128& v, __m128& atOrigin) const {
        const __m128 tiny = _mm_set1_ps(kTinyFloat);
        const __m128 px = _mm_add_ps(sx, _mm_mul_ps(dx, tt));
        const __m128 py = _mm_add_ps(sy, _mm_mul_ps(dy, tt));
        const __m128 pz = _mm_add_ps(sz, _mm_mul_ps(dz, tt));
        u = Dot(4, px, py, pz);
        v = Dot(8, px, py, pz);
        const __m128 ex = _mm_sub_ps(px, sx), ey = _mm_sub_ps(py, sy), ez = _mm_sub_ps(pz, sz);
        atOrigin = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(ex, ex), tiny),
                                         _mm_cmplt_ps(_mm_mul_ps(ey, ey), tiny)),
                              _mm_cmplt_ps(_mm_mul_ps(ez, ez), tiny));
    }

    const RecordQuad& quad;
    __m128 sx, sy, sz;
    __m128 dx, dy, dz;
};

/// IntersectRecord on the four records of quad at once, lane by lane with the same
/// arithmetic: bit j of the answer is set when record j is hit, with t, u, v and facing in
/// lane j of the arrays (which may be left unwritten when no lane is hit). Always inline:
/// the walks call it for every four entries of a leaf.
[[gnu::always_inline]] inline uint32_t IntersectRecordQuad(const RecordQuad& quad,
                                                           const Point3D& origin,
                                                           const Point3D& direction, float tMax,
                                                           float t[4], float u[4], float v[4],
                                                           float facing[4]) {
    const QuadRay ray(quad, origin, direction);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 den = ray.Dot(0, ray.dx, ray.dy, ray.dz);
    const __m128 num = ray.Dot(0, ray.sx, ray.sy, ray.sz);
    const __m128 tt = _mm_div_ps(num, _mm_xor_ps(den, _mm_set1_ps(-0.0f)));
    // Lanes whose plane lies behind or beyond tMax are missed whatever the weights: most
    // quads end here.
    const __m128 ahead =
        _mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(den, num), zero), _mm_cmplt_ps(tt, _mm_set1_ps(tMax)));
    if (_mm_movemask_ps(ahead) == 0) return 0;
    __m128 uu, vv, atOrigin;
    ray.PointsAt(tt, uu, vv, atOrigin);
    __m128 hit = _mm_and_ps(ahead, _mm_and_ps(_mm_cmpge_ps(uu, zero), _mm_cmple_ps(uu, one)));
    hit =
        _mm_and_ps(hit, _mm_and_ps(_mm_cmpge_ps(vv, zero), _mm_cmple_ps(_mm_add_ps(uu, vv), one)));
    hit = _mm_andnot_ps(atOrigin, hit);
    _mm_storeu_ps(t, tt);
    _mm_storeu_ps(u, uu);
    _mm_storeu_ps(v, vv);
    _mm_storeu_ps(facing, den);
    return static_cast<uint32_t>(_mm_movemask_ps(hit));
}

}  // namespace vsdk
