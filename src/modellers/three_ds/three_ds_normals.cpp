// three_ds_normals.cpp: lib3ds's corner normals, summed once per point and smoothing group.
// A grid over the unit sphere finds repeated normals, so a fan of many faces stays linear.
#include "modellers/three_ds/three_ds_normals.h"

#include <lib3ds/vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace vsdk {

namespace {

/// lib3ds leaves out a normal whose dot product with a summed one is this close to 1.
constexpr double kRepeatTolerance = 1e-5;
/// Normals whose squared length is this close to 1 go in the grid. Face normals are unit
/// vectors to a few ulps, zero or not finite; others are compared one by one.
constexpr double kUnitBand = 1e-5;
/// Two vectors of the band that lib3ds takes as repeats differ by less than this on each
/// axis (|a − b|² < 4.1e-5 there).
constexpr float kRepeatReach = 0.007f;
/// Grid cells are over twice the reach wide, so a look-up meets at most two per axis.
constexpr float kCellsPerUnit = 64.0f;
/// Below this many summed normals a plain scan is cheaper than the grid.
constexpr size_t kScanLimit = 32;
/// Makes a cell coordinate of the band (within ±65) a byte of the cell's key.
constexpr int32_t kCellBias = 128;
constexpr int kKeyBits = 8;

// lib3ds takes its vectors as non-const arrays but does not write the ones read here.
float* Mutable(const float* v) {
    return const_cast<float*>(v);
}

bool IsRepeat(const float* summed, const float* normal) {
    return std::fabs(lib3ds_vector_dot(Mutable(summed), Mutable(normal)) - 1.0) < kRepeatTolerance;
}

/// The normals summed for one point and smoothing group, searchable for repeats.
class SummedNormals {
  public:
    void Clear() {
        m_unit.clear();
        m_odd.clear();
        m_next.clear();
        // A fresh table: clearing a large one would cost its buckets for every small sum.
        if (!m_cells.empty()) std::unordered_map<uint32_t, int32_t>().swap(m_cells);
    }

    /// Whether lib3ds takes normal for one already summed.
    bool Repeats(const float* normal, uint64_t& comparisons) const {
        const Kind kind = Classify(normal);
        // A zero or non-finite vector's dot product is 0 or not a number: never a repeat.
        if (kind == Kind::kInert) return false;
        auto scan = [&](const std::vector<const float*>& list) {
            return std::any_of(list.begin(), list.end(), [&](const float* summed) {
                ++comparisons;
                return IsRepeat(summed, normal);
            });
        };
        if (scan(m_odd)) return true;
        if (kind == Kind::kOdd || m_cells.empty()) return scan(m_unit);
        std::array<int32_t, 3> low{}, high{};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = Cell(normal[axis] - kRepeatReach);
            high[axis] = Cell(normal[axis] + kRepeatReach);
        }
        for (int32_t x = low[0]; x <= high[0]; ++x) {
            for (int32_t y = low[1]; y <= high[1]; ++y) {
                for (int32_t z = low[2]; z <= high[2]; ++z) {
                    const auto cell = m_cells.find(Key(x, y, z));
                    if (cell == m_cells.end()) continue;
                    for (int32_t i = cell->second; i != -1; i = m_next[static_cast<size_t>(i)]) {
                        ++comparisons;
                        if (IsRepeat(m_unit[static_cast<size_t>(i)], normal)) return true;
                    }
                }
            }
        }
        return false;
    }

    void Add(const float* normal) {
        switch (Classify(normal)) {
            case Kind::kInert:
                return;
            case Kind::kOdd:
                m_odd.push_back(normal);
                return;
            case Kind::kUnit:
                m_unit.push_back(normal);
                if (!m_cells.empty()) {
                    Insert(m_unit.size() - 1);
                } else if (m_unit.size() > kScanLimit) {
                    for (size_t i = 0; i < m_unit.size(); ++i)
                        Insert(i);
                }
                return;
        }
    }

  private:
    enum class Kind { kInert, kUnit, kOdd };

    static Kind Classify(const float* v) {
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
            return Kind::kInert;
        }
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) return Kind::kInert;
        const double squared = double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
        return std::fabs(squared - 1.0) <= kUnitBand ? Kind::kUnit : Kind::kOdd;
    }
    static int32_t Cell(float coordinate) {
        return static_cast<int32_t>(std::floor(coordinate * kCellsPerUnit));
    }
    static uint32_t Key(int32_t x, int32_t y, int32_t z) {
        return static_cast<uint32_t>(x + kCellBias) |
               static_cast<uint32_t>(y + kCellBias) << kKeyBits |
               static_cast<uint32_t>(z + kCellBias) << (2 * kKeyBits);
    }
    void Insert(size_t index) {
        const float* v = m_unit[index];
        const auto [cell, fresh] = m_cells.try_emplace(Key(Cell(v[0]), Cell(v[1]), Cell(v[2])), -1);
        m_next.resize(m_unit.size(), -1);
        m_next[index] = cell->second;
        cell->second = static_cast<int32_t>(index);
    }

    std::vector<const float*> m_unit;
    std::vector<const float*> m_odd;
    /// Cell key → the latest unit normal in it; m_next chains the earlier ones.
    std::unordered_map<uint32_t, int32_t> m_cells;
    std::vector<int32_t> m_next;
};

}  // namespace

CornerNormalStats CalculateCornerNormals(const Lib3dsMesh& mesh, Lib3dsVector* normals,
                                         uint64_t workBound) {
    CornerNormalStats stats;
    const size_t points = mesh.points;
    const size_t faces = mesh.faces;
    if (faces == 0) return stats;

    // The faces at each point, the latest corner first: the order of lib3ds's lists.
    std::vector<size_t> start(points + 1, 0);
    for (size_t f = 0; f < faces; ++f) {
        for (const Lib3dsWord point : mesh.faceL[f].points)
            ++start[point + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> around(3 * faces);
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t f = faces; f-- > 0;) {
        for (int c = 2; c >= 0; --c)
            around[fill[mesh.faceL[f].points[c]]++] = static_cast<uint32_t>(f);
    }

    // The smoothing groups asked at each point (its faces' non-zero ones), sorted, and what
    // summing them would cost.
    std::vector<size_t> groupStart(points + 1, 0);
    std::vector<Lib3dsDword> groups;
    std::vector<uint64_t> cost(points, 0);
    uint64_t work = 0;
    for (size_t p = 0; p < points; ++p) {
        const size_t first = groups.size();
        for (size_t i = start[p]; i < start[p + 1]; ++i) {
            const Lib3dsDword smoothing = mesh.faceL[around[i]].smoothing;
            if (smoothing != 0) groups.push_back(smoothing);
        }
        std::sort(groups.begin() + static_cast<long>(first), groups.end());
        groups.erase(std::unique(groups.begin() + static_cast<long>(first), groups.end()),
                     groups.end());
        groupStart[p + 1] = groups.size();
        cost[p] = uint64_t{groups.size() - first} * (start[p + 1] - start[p]);
        work += cost[p];
    }

    std::vector<uint8_t> flat(points, 0);
    if (work > workBound) {
        std::vector<uint32_t> order(points);
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&cost](uint32_t a, uint32_t b) {
            return cost[a] != cost[b] ? cost[a] > cost[b] : a < b;
        });
        for (const uint32_t p : order) {
            if (work <= workBound) break;
            flat[p] = 1;
            work -= cost[p];
            ++stats.flatPoints;
        }
    }

    std::vector<std::array<float, 3>> sums(groups.size());
    SummedNormals summed;
    for (size_t p = 0; p < points; ++p) {
        if (flat[p]) continue;
        for (size_t g = groupStart[p]; g < groupStart[p + 1]; ++g) {
            summed.Clear();
            Lib3dsVector sum = {0.0f, 0.0f, 0.0f};
            for (size_t i = start[p]; i < start[p + 1]; ++i) {
                const Lib3dsFace& other = mesh.faceL[around[i]];
                // The group test first: lib3ds's order of the two tests does not matter.
                if ((groups[g] & other.smoothing) == 0) continue;
                if (summed.Repeats(other.normal, stats.comparisons)) continue;
                lib3ds_vector_add(sum, sum, Mutable(other.normal));
                summed.Add(other.normal);
            }
            std::copy(sum, sum + 3, sums[g].begin());
        }
    }

    for (size_t f = 0; f < faces; ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        for (int c = 0; c < 3; ++c) {
            const size_t p = face.points[c];
            Lib3dsVector n;
            if (face.smoothing == 0 || flat[p]) {
                std::copy(face.normal, face.normal + 3, n);
            } else {
                const auto begin = groups.begin() + static_cast<long>(groupStart[p]);
                const auto end = groups.begin() + static_cast<long>(groupStart[p + 1]);
                const auto g = std::lower_bound(begin, end, face.smoothing) - groups.begin();
                std::copy(sums[static_cast<size_t>(g)].begin(), sums[static_cast<size_t>(g)].end(),
                          n);
            }
            lib3ds_vector_normalize(n);
            std::copy(n, n + 3, normals[3 * f + c]);
        }
    }
    return stats;
}

}  // namespace vsdk
