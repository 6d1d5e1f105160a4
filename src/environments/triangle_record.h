// triangle_record.h: triangle records for the watertight test, per-thread visit stamps and the
// query cache. Records are written only by a build; afterwards every query thread reads them
// unlocked.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/cache_line_allocator.h"
#include "foundation/point3d.h"
#include "foundation/processor_features.h"
#include "geometry/watertight.h"

namespace vsdk {

/// One triangle a, b, c for the watertight test: the unit normal n, then the corners axis
/// by axis, {n, a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z}. A shared vertex is stored with
/// the same floats in every record that holds it, so the test's edges match exactly between
/// neighbours. The records of a tree share one frame with the origins given to their tests,
/// so precision follows the size of the scene near the ray, not the distance from the
/// coordinates' origin. A degenerate triangle holds a zero normal and three copies of a,
/// which no ray crosses.
struct TriangleRecord {
    /// Where axis k of the corners starts in values: a, b, c follow.
    static constexpr int kCornerRow = 3;

    std::array<float, 12> values{};

    /// Fills record from the corners (normal in double precision); false (degenerate record)
    /// when the corners span no area.
    static bool Compute(TriangleRecord& record, const Point3D& a, const Point3D& b,
                        const Point3D& c);

    /// Corner j (0 for a, 1 for b, 2 for c).
    Point3D Corner(int j = 0) const {
        return {values[static_cast<size_t>(kCornerRow + j)],
                values[static_cast<size_t>(kCornerRow + 3 + j)],
                values[static_cast<size_t>(kCornerRow + 6 + j)]};
    }
    float NormalDot(const Point3D& p) const {
        return values[0] * p.x + values[1] * p.y + values[2] * p.z;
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

/// Smallest normal float: the origin tolerance of the record tests.
inline constexpr float kTinyFloat = 1.1754944e-38f;

/// Whether p is the ray's own origin under the per-axis squared-distance rule.
inline bool IsAtOrigin(const Point3D& p, const Point3D& origin) {
    const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
    return dx * dx < kTinyFloat && dy * dy < kTinyFloat && dz * dz < kTinyFloat;
}

/// Slack of the plane's parameter against tMax in PlaneAhead: far beyond its rounding.
inline constexpr float kPlaneReach = 1.001f;

/// Whether the record's plane lies ahead of the origin and before tMax (with slack), from
/// num = n·(a − origin) and den = n·direction: the cheap test before the edges. A crossing it
/// refuses lies behind, beyond or within rounding of the origin, never at an edge
/// between two triangles that a ray clearly crosses.
inline bool PlaneAhead(float num, float den, float tMax) {
    return num * den > 0.0f && std::fabs(num) < tMax * kPlaneReach * std::fabs(den);
}

/// The single-ray test of a record with t strictly between 0 and tMax, watertight: t, u
/// (weight of b) and v (weight of c) on a hit; facing receives n·direction. Origin and record
/// share one frame; sheared is direction's shear. A hit at the origin itself, or whose plane
/// PlaneAhead refuses, is refused.
inline bool IntersectRecord(const TriangleRecord& r, const ShearedRay& sheared,
                            const Point3D& origin, const Point3D& direction, float tMax, float& t,
                            float& u, float& v, float& facing) {
    const Point3D a = r.Corner(0);
    const Point3D n{r.values[0], r.values[1], r.values[2]};
    const auto axis = [](const Point3D& p, int k) { return ShearedRay::Axis(p, k); };
    const float num = axis(n, sheared.kx) * (axis(a, sheared.kx) - axis(origin, sheared.kx)) +
                      axis(n, sheared.ky) * (axis(a, sheared.ky) - axis(origin, sheared.ky)) +
                      axis(n, sheared.kz) * (axis(a, sheared.kz) - axis(origin, sheared.kz));
    const float den = axis(n, sheared.kx) * axis(direction, sheared.kx) +
                      axis(n, sheared.ky) * axis(direction, sheared.ky) +
                      axis(n, sheared.kz) * axis(direction, sheared.kz);
    if (!PlaneAhead(num, den, tMax)) return false;
    float hitT, hitU, hitV;
    if (!WatertightLineHit(sheared, origin, a, r.Corner(1), r.Corner(2), hitT, hitU, hitV))
        return false;
    if (!(hitT > 0.0f && hitT < tMax)) return false;
    if (IsAtOrigin(direction * hitT, Point3D{0.0f, 0.0f, 0.0f})) return false;
    t = hitT;
    u = hitU;
    v = hitV;
    facing = den;
    return true;
}
inline bool IntersectRecord(const TriangleRecord& r, const Point3D& origin,
                            const Point3D& direction, float tMax, float& t, float& u, float& v,
                            float& facing) {
    return IntersectRecord(r, ShearedRay(direction), origin, direction, tMax, t, u, v, facing);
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

/// What the four-lane test needs of a ray, made once per ray rather than per group: the
/// origin, shear and direction along the axes that follow the dominant axis kz in turn
/// (kz + 1, then kz + 2, then kz itself), one axis to a lane, and which rows of a record hold
/// the normal's and the corners' values along those three axes. The two axes across kz are
/// those of the ray's ShearedRay, or the same two swapped, which negates every edge function
/// exactly and leaves the hits, parameters and weights as they are wherever no edge function
/// is 0 (the case taken again in the ShearedRay's own frame, which Sheared makes again). The
/// rows being data, one compiled test serves every direction, without a branch on the axis.
struct QuadShear {
    /// Where the normal's rows along the three axes (kz + 1, kz + 2, kz) start among the
    /// four-lane rows, in floats (four to a row), then the first corner rows (a's; b's and
    /// c's follow, a row each).
    ptrdiff_t nx = 0, ny = 4, nz = 8;
    ptrdiff_t cx = 4 * TriangleRecord::kCornerRow, cy = 4 * (TriangleRecord::kCornerRow + 3),
              cz = 4 * (TriangleRecord::kCornerRow + 6);
    /// The origin, the shear (dx / dz and dy / dz as the ShearedRay rounds them, then 1 / dz)
    /// and the direction along kz + 1, kz + 2 and kz, each in all four lanes.
    __m128 ox, oy, oz;
    __m128 sx, sy, sz;
    __m128 dx, dy, dz;

    /// reciprocals, where given, holds 1 / direction's component along each axis as a float
    /// division rounds it, for a direction other than 0: the one along kz is the shear's.
    [[gnu::always_inline]] QuadShear(const Point3D& direction, const Point3D& origin,
                                     const float* reciprocals = nullptr) {
        // By kz, the offsets of the normal's and the corners' rows along kz + 1, kz + 2, kz:
        // read from a table, the set-up of every ray being a few loads.
        struct Offsets {
            ptrdiff_t nx, ny, nz, cx, cy, cz;
        };
        static constexpr auto kOffsets = [] {
            std::array<Offsets, 3> table{};
            for (int kz = 0; kz < 3; ++kz) {
                const int kx = (kz + 1) % 3, ky = (kz + 2) % 3;
                table[static_cast<size_t>(kz)] = {4 * kx,
                                                  4 * ky,
                                                  4 * kz,
                                                  4 * (TriangleRecord::kCornerRow + 3 * kx),
                                                  4 * (TriangleRecord::kCornerRow + 3 * ky),
                                                  4 * (TriangleRecord::kCornerRow + 3 * kz)};
            }
            return table;
        }();
        const int kz = ShearedRay::DominantAxis(direction);
        const Offsets& at = kOffsets[static_cast<size_t>(kz)];
        nx = at.nx;
        ny = at.ny;
        nz = at.nz;
        cx = at.cx;
        cy = at.cy;
        cz = at.cz;
        // Each of direction and origin written twice, end to end, and read back from axis
        // kz + 1 on: its components along kz + 1, kz + 2 and kz, with no choice per axis.
        alignas(16) float twice[2][8];
        const __m128 d = _mm_setr_ps(direction.x, direction.y, direction.z, 0.0f);
        const __m128 o = _mm_setr_ps(origin.x, origin.y, origin.z, 0.0f);
        _mm_store_ps(twice[0], d);
        _mm_storeu_ps(twice[0] + 3, d);
        _mm_store_ps(twice[1], o);
        _mm_storeu_ps(twice[1] + 3, o);
        const __m128 turned = _mm_loadu_ps(twice[0] + kz + 1);
        const __m128 from = _mm_loadu_ps(twice[1] + kz + 1);
        // The ShearedRay's one division and products.
        const float inverse = reciprocals != nullptr ? reciprocals[kz] : 1.0f / twice[0][kz];
        const __m128 shear = _mm_mul_ps(turned, _mm_set1_ps(inverse));
        ox = Spread<0>(from);
        oy = Spread<1>(from);
        oz = Spread<2>(from);
        sx = Spread<0>(shear);
        sy = Spread<1>(shear);
        sz = _mm_set1_ps(inverse);
        dx = Spread<0>(turned);
        dy = Spread<1>(turned);
        dz = Spread<2>(turned);
    }

    /// The origin and the direction in x, y, z order again.
    Point3D Origin() const { return InAxisOrder(ox, oy, oz); }
    Point3D Direction() const { return InAxisOrder(dx, dy, dz); }
    /// The ray's own sheared frame, for the rare tests taken again in it.
    ShearedRay Sheared() const { return ShearedRay(Direction()); }

  private:
    template <int k>
    [[gnu::always_inline]] static __m128 Spread(__m128 lanes) {
        return _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(k, k, k, k));
    }
    Point3D InAxisOrder(__m128 x, __m128 y, __m128 z) const {
        const float lanes[3] = {_mm_cvtss_f32(x), _mm_cvtss_f32(y), _mm_cvtss_f32(z)};
        const int kz = static_cast<int>(nz / 4);
        // Axis k lies in lane (k - kz + 2) mod 3.
        return {lanes[(5 - kz) % 3], lanes[(6 - kz) % 3], lanes[(7 - kz) % 3]};
    }
};

/// A walk's QuadShear, made at the first record group the walk tests and kept for the rest
/// of it: most rays that enter a tree pass it by empty cells, or by contents they miss, and
/// never test a record, and the shear costs a division, the axis choice and three four-lane
/// values. It is made in place, known by a flag: assigning it would copy its bytes, and an
/// optional is cleared whole on every walk. It needs no destruction. A walk over triangles
/// without records takes the ShearedRay alone, the same way.
class LazyQuadShear {
  public:
    LazyQuadShear() = default;
    LazyQuadShear(const LazyQuadShear&) = delete;
    LazyQuadShear& operator=(const LazyQuadShear&) = delete;

    /// The shear of the ray along direction from origin (the records' frame): the same
    /// arguments at every call of one walk (reciprocals as QuadShear takes them).
    [[gnu::always_inline]] const QuadShear& Get(const Point3D& direction, const Point3D& origin,
                                                const float* reciprocals = nullptr) {
        // Once a walk, against every group it tests.
        if (!m_made) [[unlikely]] {
            new (m_bytes) QuadShear(direction, origin, reciprocals);
            m_made = true;
        }
        return *std::launder(reinterpret_cast<const QuadShear*>(m_bytes));
    }
    /// The ShearedRay of direction: the same at every call of one walk.
    [[gnu::always_inline]] const ShearedRay& GetSheared(const Point3D& direction) {
        if (!m_shearedMade) {
            new (m_shearedBytes) ShearedRay(direction);
            m_shearedMade = true;
        }
        return *std::launder(reinterpret_cast<const ShearedRay*>(m_shearedBytes));
    }

  private:
    static_assert(std::is_trivially_destructible_v<QuadShear>);
    static_assert(std::is_trivially_destructible_v<ShearedRay>);
    alignas(QuadShear) unsigned char m_bytes[sizeof(QuadShear)];
    alignas(ShearedRay) unsigned char m_shearedBytes[sizeof(ShearedRay)];
    bool m_made = false;
    bool m_shearedMade = false;
};

/// The edge functions of the four records whose rows values holds (as IntersectFourRows's)
/// against the ray, lane by lane in the ray's own sheared frame with ShearedEdge, which takes
/// an edge function of exactly 0 again in double: the rare case, kept out of the walks' code,
/// which reads the rows again rather than keep them.
[[gnu::noinline, gnu::cold]] inline void RedoEdgesInDouble(const float* values, const QuadShear& q,
                                                           __m128 edges[3]) {
    constexpr int c0 = TriangleRecord::kCornerRow;
    const ShearedRay s = q.Sheared();
    const Point3D origin = q.Origin();
    const auto value = [values](int row, int lane) { return values[4 * row + lane]; };
    const float o[3] = {origin.x, origin.y, origin.z};
    alignas(16) float f[3][4];
    for (int k = 0; k < 4; ++k) {
        float x[3], y[3];
        for (int j = 0; j < 3; ++j) {
            const float z = value(c0 + 3 * s.kz + j, k) - o[s.kz];
            x[j] = (value(c0 + 3 * s.kx + j, k) - o[s.kx]) - s.sx * z;
            y[j] = (value(c0 + 3 * s.ky + j, k) - o[s.ky]) - s.sy * z;
        }
        f[0][k] = ShearedEdge(x[2], y[2], x[1], y[1]);
        f[1][k] = ShearedEdge(x[0], y[0], x[2], y[2]);
        f[2][k] = ShearedEdge(x[1], y[1], x[0], y[0]);
    }
    for (int j = 0; j < 3; ++j)
        edges[j] = _mm_load_ps(f[j]);
}

/// The watertight test of one ray against four records side by side, one record to a lane;
/// values holds the records' twelve rows of four lanes (value k of the four at values + 4k,
/// 16-byte aligned). Lane by lane the arithmetic of IntersectRecord, so every lane answers
/// exactly as the single test would: bit j of the answer is set when record j is hit, with t,
/// u, v and facing in lane j of the arrays (which may be left unwritten when no lane is hit).
/// Always inline: the walks call it for every four entries of a leaf.
[[gnu::always_inline]] inline uint32_t IntersectFourRows(const float* values, const QuadShear& q,
                                                         float tMax, float t[4], float u[4],
                                                         float v[4], float facing[4]) {
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    // The rows of an axis lie one after another from the ray's offset for it: each load
    // takes the group's address, that offset and a fixed step.
    const float* xs = values + q.cx;
    const float* ys = values + q.cy;
    const float* zs = values + q.cz;
    const auto row = [](const float* at, int k) __attribute__((always_inline)) {
        return _mm_load_ps(at + 4 * k);
    };
    // Corner j sheared: its offset from the origin along kz, and across it.
    const __m128 ax = _mm_sub_ps(row(xs, 0), q.ox), ay = _mm_sub_ps(row(ys, 0), q.oy);
    const __m128 z0 = _mm_sub_ps(row(zs, 0), q.oz), z1 = _mm_sub_ps(row(zs, 1), q.oz),
                 z2 = _mm_sub_ps(row(zs, 2), q.oz);
    const __m128 x0 = _mm_sub_ps(ax, _mm_mul_ps(q.sx, z0));
    const __m128 y0 = _mm_sub_ps(ay, _mm_mul_ps(q.sy, z0));
    const __m128 x1 = _mm_sub_ps(_mm_sub_ps(row(xs, 1), q.ox), _mm_mul_ps(q.sx, z1));
    const __m128 y1 = _mm_sub_ps(_mm_sub_ps(row(ys, 1), q.oy), _mm_mul_ps(q.sy, z1));
    const __m128 x2 = _mm_sub_ps(_mm_sub_ps(row(xs, 2), q.ox), _mm_mul_ps(q.sx, z2));
    const __m128 y2 = _mm_sub_ps(_mm_sub_ps(row(ys, 2), q.oy), _mm_mul_ps(q.sy, z2));
    const auto edge =
        [](__m128 px, __m128 py, __m128 qx, __m128 qy) __attribute__((always_inline)) {
        return _mm_sub_ps(_mm_mul_ps(px, qy), _mm_mul_ps(py, qx));
    };
    __m128 eu = edge(x2, y2, x1, y1);
    __m128 ev = edge(x0, y0, x2, y2);
    __m128 ew = edge(x1, y1, x0, y0);
    // No sign on both sides: all three at least 0 or all at most 0 (the same lanes in either
    // frame). A NaN lane may pass here; its determinant is NaN, which the hit test refuses.
    const auto sides = [zero](__m128 a, __m128 b, __m128 c) __attribute__((always_inline)) {
        return _mm_or_ps(_mm_cmpge_ps(_mm_min_ps(_mm_min_ps(a, b), c), zero),
                         _mm_cmple_ps(_mm_max_ps(_mm_max_ps(a, b), c), zero));
    };
    // The edge functions first: the four triangles of a group whose box the ray meets lie
    // ahead of its origin nearly always, so the plane would refuse few groups (one in twenty
    // of random rays through a mesh), while the edges refuse most.
    __m128 inside = sides(eu, ev, ew);
    if (_mm_movemask_ps(inside) == 0) return 0;
    // The plane (PlaneAhead), its sums those of the single test whichever way the two axes
    // come, additions being commutative.
    const __m128 nx = _mm_load_ps(values + q.nx), ny = _mm_load_ps(values + q.ny),
                 nz = _mm_load_ps(values + q.nz);
    const __m128 num =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, ax), _mm_mul_ps(ny, ay)), _mm_mul_ps(nz, z0));
    const __m128 den =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, q.dx), _mm_mul_ps(ny, q.dy)), _mm_mul_ps(nz, q.dz));
    const __m128 ahead = _mm_and_ps(
        _mm_cmpgt_ps(_mm_mul_ps(num, den), zero),
        _mm_cmplt_ps(_mm_andnot_ps(sign, num),
                     _mm_mul_ps(_mm_set1_ps(tMax * kPlaneReach), _mm_andnot_ps(sign, den))));
    inside = _mm_and_ps(ahead, inside);
    if (_mm_movemask_ps(inside) == 0) return 0;
    // An edge function of exactly 0 is taken again in double, as the single test does, in
    // the ray's own frame; lanes with all three 0 see their triangle edge on and miss
    // whatever the double says.
    const __m128 zeros = _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(eu, zero), _mm_cmpeq_ps(ev, zero)),
                                   _mm_cmpeq_ps(ew, zero));
    if (_mm_movemask_ps(_mm_and_ps(inside, zeros)) != 0) [[unlikely]] {
        __m128 edges[3];
        RedoEdgesInDouble(values, q, edges);
        eu = edges[0];
        ev = edges[1];
        ew = edges[2];
        inside = _mm_and_ps(ahead, sides(eu, ev, ew));
    }
    const __m128 det = _mm_add_ps(_mm_add_ps(eu, ev), ew);
    const __m128 scaled = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(eu, _mm_mul_ps(q.sz, z0)), _mm_mul_ps(ev, _mm_mul_ps(q.sz, z1))),
        _mm_mul_ps(ew, _mm_mul_ps(q.sz, z2)));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), det);
    const __m128 tt = _mm_mul_ps(scaled, inverse);
    // A zero or NaN determinant leaves tt NaN or infinite, which the range refuses.
    __m128 hit = _mm_and_ps(inside, _mm_and_ps(_mm_cmpneq_ps(det, zero), _mm_cmpord_ps(det, det)));
    hit = _mm_and_ps(hit, _mm_and_ps(_mm_cmpgt_ps(tt, zero), _mm_cmplt_ps(tt, _mm_set1_ps(tMax))));
    if (_mm_movemask_ps(hit) == 0) return 0;
    const __m128 tiny = _mm_set1_ps(kTinyFloat);
    const __m128 ex = _mm_mul_ps(q.dx, tt), ey = _mm_mul_ps(q.dy, tt), ez = _mm_mul_ps(q.dz, tt);
    const __m128 atOrigin = _mm_and_ps(
        _mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(ex, ex), tiny), _mm_cmplt_ps(_mm_mul_ps(ey, ey), tiny)),
        _mm_cmplt_ps(_mm_mul_ps(ez, ez), tiny));
    hit = _mm_andnot_ps(atOrigin, hit);
    _mm_storeu_ps(t, tt);
    _mm_storeu_ps(u, _mm_mul_ps(ev, inverse));
    _mm_storeu_ps(v, _mm_mul_ps(ew, inverse));
    _mm_storeu_ps(facing, den);
    return static_cast<uint32_t>(_mm_movemask_ps(hit));
}

/// IntersectRecord on the four records of quad at once (see IntersectFourRows).
[[gnu::always_inline]] inline uint32_t IntersectRecordQuad(const RecordQuad& quad,
                                                           const QuadShear& q, float tMax,
                                                           float t[4], float u[4], float v[4],
                                                           float facing[4]) {
    return IntersectFourRows(&quad.values[0][0], q, tMax, t, u, v, facing);
}
[[gnu::always_inline]] inline uint32_t IntersectRecordQuad(const RecordQuad& quad,
                                                           const Point3D& origin,
                                                           const Point3D& direction, float tMax,
                                                           float t[4], float u[4], float v[4],
                                                           float facing[4]) {
    return IntersectRecordQuad(quad, QuadShear(direction, origin), tMax, t, u, v, facing);
}

#if defined(VSDK_WIDE_COPIES)
/// The records of eight triangles, value k of triangle j at values[k][j]: the form of the
/// eight-lane test, for the processors that run the wide copies.
struct alignas(32) RecordOct {
    float values[12][8]{};

    void Set(uint32_t lane, const TriangleRecord& record) {
        for (int k = 0; k < 12; ++k)
            values[k][lane] = record.values[static_cast<size_t>(k)];
    }
};

namespace record_detail {

// The pieces of the eight-lane test, each the four-lane one's operation on eight lanes.
[[VSDK_WIDE_TARGET, gnu::always_inline]] inline __m256 Spread(__m128 lanes) {
    return _mm256_broadcastss_ps(lanes);
}
[[VSDK_WIDE_TARGET, gnu::always_inline]] inline __m256 Edge8(__m256 px, __m256 py, __m256 qx,
                                                             __m256 qy) {
    return _mm256_sub_ps(_mm256_mul_ps(px, qy), _mm256_mul_ps(py, qx));
}
[[VSDK_WIDE_TARGET, gnu::always_inline]] inline __m256 Sides8(__m256 a, __m256 b, __m256 c) {
    const __m256 zero = _mm256_setzero_ps();
    return _mm256_or_ps(_mm256_cmp_ps(_mm256_min_ps(_mm256_min_ps(a, b), c), zero, _CMP_GE_OS),
                        _mm256_cmp_ps(_mm256_max_ps(_mm256_max_ps(a, b), c), zero, _CMP_LE_OS));
}

// The edge functions of the four records of half (0: lanes 0-3, 1: lanes 4-7) of oct,
// taken again as the four-lane test takes them (RedoEdgesInDouble).
[[gnu::noinline, gnu::cold]] inline void RedoOctHalf(const RecordOct& oct, int half,
                                                     const QuadShear& q, __m128 edges[3]) {
    // The half's rows laid out four lanes to a row, as the four-lane test reads them.
    alignas(16) float rows[12][4];
    for (int k = 0; k < 12; ++k)
        _mm_store_ps(rows[k], _mm_load_ps(&oct.values[k][4 * half]));
    RedoEdgesInDouble(&rows[0][0], q, edges);
}

}  // namespace record_detail

/// A QuadShear's lanes spread to eight, made once per query.
struct OctShear {
    const QuadShear* quad;
    __m256 ox, oy, oz, sx, sy, sz, dx, dy, dz;

    [[VSDK_WIDE_TARGET, gnu::always_inline]] explicit OctShear(const QuadShear& q) : quad(&q) {
        using record_detail::Spread;
        ox = Spread(q.ox);
        oy = Spread(q.oy);
        oz = Spread(q.oz);
        sx = Spread(q.sx);
        sy = Spread(q.sy);
        sz = Spread(q.sz);
        dx = Spread(q.dx);
        dy = Spread(q.dy);
        dz = Spread(q.dz);
    }
};

/// IntersectRecordQuad on the eight records of oct at once: lane by lane the four-lane
/// test's operations in its order, with no product fused into a sum, so every lane answers
/// bit for bit as the four-lane test (and the single one) would. Only for the wide copies.
[[VSDK_WIDE_TARGET, gnu::always_inline]] inline uint32_t IntersectRecordOct(const RecordOct& oct,
                                                                            const OctShear& wide,
                                                                            float tMax, float t[8],
                                                                            float u[8], float v[8],
                                                                            float facing[8]) {
    using namespace record_detail;
    // No lambdas: they would not take the function's instruction set.
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    const QuadShear& q = *wide.quad;
    const __m256 ox = wide.ox, oy = wide.oy, oz = wide.oz;
    const __m256 sx = wide.sx, sy = wide.sy;
    // The shear's row offsets count four floats to a row; an oct's rows hold eight.
    const float* values = &oct.values[0][0];
    const float* xs = values + 2 * q.cx;
    const float* ys = values + 2 * q.cy;
    const float* zs = values + 2 * q.cz;
    const __m256 ax = _mm256_sub_ps(_mm256_load_ps(xs), ox),
                 ay = _mm256_sub_ps(_mm256_load_ps(ys), oy);
    const __m256 z0 = _mm256_sub_ps(_mm256_load_ps(zs), oz),
                 z1 = _mm256_sub_ps(_mm256_load_ps(zs + 8), oz),
                 z2 = _mm256_sub_ps(_mm256_load_ps(zs + 16), oz);
    const __m256 x0 = _mm256_sub_ps(ax, _mm256_mul_ps(sx, z0));
    const __m256 y0 = _mm256_sub_ps(ay, _mm256_mul_ps(sy, z0));
    const __m256 x1 =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_load_ps(xs + 8), ox), _mm256_mul_ps(sx, z1));
    const __m256 y1 =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_load_ps(ys + 8), oy), _mm256_mul_ps(sy, z1));
    const __m256 x2 =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_load_ps(xs + 16), ox), _mm256_mul_ps(sx, z2));
    const __m256 y2 =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_load_ps(ys + 16), oy), _mm256_mul_ps(sy, z2));
    __m256 eu = Edge8(x2, y2, x1, y1);
    __m256 ev = Edge8(x0, y0, x2, y2);
    __m256 ew = Edge8(x1, y1, x0, y0);
    __m256 inside = Sides8(eu, ev, ew);
    if (_mm256_movemask_ps(inside) == 0) return 0;
    const __m256 nx = _mm256_load_ps(values + 2 * q.nx), ny = _mm256_load_ps(values + 2 * q.ny),
                 nz = _mm256_load_ps(values + 2 * q.nz);
    const __m256 num = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, ax), _mm256_mul_ps(ny, ay)),
                                     _mm256_mul_ps(nz, z0));
    const __m256 den =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, wide.dx), _mm256_mul_ps(ny, wide.dy)),
                      _mm256_mul_ps(nz, wide.dz));
    const __m256 ahead = _mm256_and_ps(
        _mm256_cmp_ps(_mm256_mul_ps(num, den), zero, _CMP_GT_OS),
        _mm256_cmp_ps(
            _mm256_andnot_ps(sign, num),
            _mm256_mul_ps(_mm256_set1_ps(tMax * kPlaneReach), _mm256_andnot_ps(sign, den)),
            _CMP_LT_OS));
    inside = _mm256_and_ps(ahead, inside);
    if (_mm256_movemask_ps(inside) == 0) return 0;
    // As the four-lane test, the half holding an edge function of exactly 0 in a lane still
    // in the running takes all its four lanes again.
    const __m256 zeros = _mm256_or_ps(
        _mm256_or_ps(_mm256_cmp_ps(eu, zero, _CMP_EQ_OQ), _mm256_cmp_ps(ev, zero, _CMP_EQ_OQ)),
        _mm256_cmp_ps(ew, zero, _CMP_EQ_OQ));
    const int redo = _mm256_movemask_ps(_mm256_and_ps(inside, zeros));
    if (redo != 0) [[unlikely]] {
        for (int half = 0; half < 2; ++half) {
            if (((redo >> (4 * half)) & 15) == 0) continue;
            __m128 edges[3];
            RedoOctHalf(oct, half, q, edges);
            if (half == 0) {
                eu = _mm256_insertf128_ps(eu, edges[0], 0);
                ev = _mm256_insertf128_ps(ev, edges[1], 0);
                ew = _mm256_insertf128_ps(ew, edges[2], 0);
            } else {
                eu = _mm256_insertf128_ps(eu, edges[0], 1);
                ev = _mm256_insertf128_ps(ev, edges[1], 1);
                ew = _mm256_insertf128_ps(ew, edges[2], 1);
            }
        }
        inside = _mm256_and_ps(ahead, Sides8(eu, ev, ew));
    }
    const __m256 sz = wide.sz;
    const __m256 det = _mm256_add_ps(_mm256_add_ps(eu, ev), ew);
    const __m256 scaled = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(eu, _mm256_mul_ps(sz, z0)),
                                                      _mm256_mul_ps(ev, _mm256_mul_ps(sz, z1))),
                                        _mm256_mul_ps(ew, _mm256_mul_ps(sz, z2)));
    const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 tt = _mm256_mul_ps(scaled, inverse);
    __m256 hit = _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(det, zero, _CMP_NEQ_UQ),
                                                     _mm256_cmp_ps(det, det, _CMP_ORD_Q)));
    hit = _mm256_and_ps(hit, _mm256_and_ps(_mm256_cmp_ps(tt, zero, _CMP_GT_OS),
                                           _mm256_cmp_ps(tt, _mm256_set1_ps(tMax), _CMP_LT_OS)));
    if (_mm256_movemask_ps(hit) == 0) return 0;
    const __m256 tiny = _mm256_set1_ps(kTinyFloat);
    const __m256 ex = _mm256_mul_ps(wide.dx, tt), ey = _mm256_mul_ps(wide.dy, tt),
                 ez = _mm256_mul_ps(wide.dz, tt);
    const __m256 atOrigin =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_mul_ps(ex, ex), tiny, _CMP_LT_OS),
                                    _mm256_cmp_ps(_mm256_mul_ps(ey, ey), tiny, _CMP_LT_OS)),
                      _mm256_cmp_ps(_mm256_mul_ps(ez, ez), tiny, _CMP_LT_OS));
    hit = _mm256_andnot_ps(atOrigin, hit);
    _mm256_storeu_ps(t, tt);
    _mm256_storeu_ps(u, _mm256_mul_ps(ev, inverse));
    _mm256_storeu_ps(v, _mm256_mul_ps(ew, inverse));
    _mm256_storeu_ps(facing, den);
    return static_cast<uint32_t>(_mm256_movemask_ps(hit));
}
#endif

}  // namespace vsdk
