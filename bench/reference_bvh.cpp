// reference_bvh.cpp: binned-SAH build of the 8-wide BVH and its single-ray queries.
// Compiled for AVX2 and FMA (see bench/CMakeLists.txt), as a library would pick on this CPU.
#include "reference_bvh.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace bench_support {
namespace {

// Turns a triangle list into a tree of 8-wide nodes and 4-triangle leaves, then walks it one ray
// at a time. ReferenceBVH::Build makes a box and centre per triangle and hands them to Builder,
// which reorders that array in place while it appends nodes and leaves. A query first puts the ray
// into a Traversal, whose Enter tests a node's eight boxes and whose Hit tests a leaf's four
// triangles; Traverse alternates between them with a local stack. Node and leaf numbers share one
// signed integer, with leaves stored as the complement. Build has to finish before queries run,
// and queries change nothing in the tree.
constexpr uint32_t kWidth = ReferenceBVH::kWidth;
// Equal to the lane count of a Leaf and of the __m128 tests in Hit, so these have to change
// together.
constexpr uint32_t kLeafSize = 4;
constexpr uint32_t kBins = 32;
// Below this depth splits fall back to halving the largest child, which bounds the depth
// (and so the traversal stack) whatever the SAH picks.
constexpr uint32_t kSahDepth = 32;
// Halving by count divides a range by about 8 per level, so even 2^31 triangles need only about
// ten more levels past kSahDepth, well inside this limit.
constexpr uint32_t kMaxDepth = 64;
// Each level leaves at most 7 siblings waiting. The extra slot is for the sorted case in Traverse,
// which pushes all 8 entered children before popping the nearest: 7 * 63 + 8 = 449 = 7 * 64 + 1.
constexpr uint32_t kStackSize = (kWidth - 1) * kMaxDepth + 1;
// Direction components closer to zero are replaced so that reciprocals stay finite and box
// slabs never multiply zero by infinity.
constexpr float kMinDirection = 1e-18f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Starts inverted, so the first Grow sets both corners and growing by an empty box changes
// nothing.
struct Box {
    float low[3] = {kInfinity, kInfinity, kInfinity};
    float high[3] = {-kInfinity, -kInfinity, -kInfinity};

    void Grow(const float p[3]) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    void Grow(const Box& b) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], b.low[a]);
            high[a] = std::max(high[a], b.high[a]);
        }
    }
    // Half the surface area, zero for an empty box.
    float HalfArea() const {
        // For an empty box the differences are minus infinity, and the test on x returns zero
        // before they can be multiplied into a huge positive area. A 1 x 2 x 3 box gives 2 + 6 + 3
        // = 11.
        const float x = high[0] - low[0], y = high[1] - low[1], z = high[2] - low[2];
        return x < 0.0f ? 0.0f : x * y + y * z + z * x;
    }
};

// What the build sorts and partitions in place of the index list. The triangle field keeps the
// caller's number, which would otherwise be lost once the array is reordered.
struct Primitive {
    Box box;
    float centre[3];
    uint32_t triangle;
};

// A half-open slice [begin, end) of the primitive array. The box bounds whole triangles and ends
// up in the parent node; centres bounds only their centres and steers the choice of split axis and
// bins.
struct Range {
    uint32_t begin = 0, end = 0;
    Box box, centres;

    uint32_t Count() const { return end - begin; }
};

// SAH intersection cost of n triangles, counted in blocks of four since a leaf tests four at once.
float Blocks(uint32_t n) {
    // Integer division rounds up: 4 triangles cost 1, 5 cost (5 + 3) / 4 = 2, and 0 cost 0.
    return static_cast<float>((n + kLeafSize - 1) / kLeafSize);
}

// Holds references to the caller's arrays and output vectors, so these must outlive it. Sibling
// ranges never overlap, which lets one subtree reorder its slice without disturbing another.
class Builder {
  public:
    Builder(std::vector<Primitive>& primitives, const float* vertices, const uint32_t* indices,
            ReferenceBVH::Nodes& nodes, ReferenceBVH::Leaves& leaves)
        : m_primitives(primitives),
          m_vertices(vertices),
          m_indices(indices),
          m_nodes(nodes),
          m_leaves(leaves) {}

    Range Whole() const {
        Range range;
        range.end = static_cast<uint32_t>(m_primitives.size());
        Bound(range);
        return range;
    }

    // Builds the subtree over range in depth-first order; answers its child number.
    int32_t Build(const Range& range, uint32_t depth) {
        // Depth counts levels, leaves included: a tree that is a single leaf reports 1.
        m_depth = std::max(m_depth, depth + 1);
        if (range.Count() <= kLeafSize) return MakeLeaf(range);
        // Open the child of largest area until there are kWidth (the largest in count past
        // the SAH depth, which guarantees progress).
        std::array<Range, kWidth> children;
        // The range holds more than kLeafSize triangles here, so the first pass always splits it
        // and a node never has fewer than two children.
        children[0] = range;
        uint32_t count = 1;
        while (count < kWidth) {
            int best = -1;
            // Below any real area, so a child whose box has zero area can still be opened.
            float bestKey = -1.0f;
            for (uint32_t i = 0; i < count; ++i) {
                // A child that already fits a leaf is left whole. Five triangles split 2 and 3
                // thus give a node with two children and six empty slots.
                if (children[i].Count() <= kLeafSize) continue;
                // Past the SAH depth the count decides: 1000 triangles become two of 500, four of
                // 250 and, after seven splits, eight of 125.
                const float key = depth < kSahDepth ? children[i].box.HalfArea()
                                                    : static_cast<float>(children[i].Count());
                if (key > bestKey) {
                    bestKey = key;
                    best = static_cast<int>(i);
                }
            }
            if (best < 0) break;
            Range left, right;
            Split(children[best], depth < kSahDepth, left, right);
            // The left half takes the place of the opened child and the right half goes to the
            // end, so children[0..count) still cover the range exactly once.
            children[best] = left;
            children[count++] = right;
        }
        // The slot is taken before the children are built, so a parent comes before its
        // descendants and the root node, when there is one, gets number 0.
        const int32_t index = static_cast<int32_t>(m_nodes.size());
        m_nodes.emplace_back();
        ReferenceBVH::Node& node = m_nodes.back();
        for (uint32_t i = 0; i < kWidth; ++i) {
            for (int a = 0; a < 3; ++a) {
                // Slots beyond count keep these inverted bounds, which is what makes Enter reject
                // them; their child number 0 is never followed.
                node.bounds[a][i] = kInfinity;
                node.bounds[3 + a][i] = -kInfinity;
            }
            node.child[i] = 0;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t child = Build(children[i], depth + 1);
            // Looked up again after the recursion, because the call may have grown m_nodes and
            // moved its storage, leaving the earlier reference dangling.
            ReferenceBVH::Node& self = m_nodes[index];
            for (int a = 0; a < 3; ++a) {
                self.bounds[a][i] = children[i].box.low[a];
                self.bounds[3 + a][i] = children[i].box.high[a];
            }
            self.child[i] = child;
        }
        return index;
    }

    uint32_t Depth() const { return m_depth; }

  private:
    // Recomputes both boxes from the primitives now in the slice, so it must run after the array
    // has been reordered for that slice.
    void Bound(Range& range) const {
        range.box = Box();
        range.centres = Box();
        for (uint32_t i = range.begin; i < range.end; ++i) {
            range.box.Grow(m_primitives[i].box);
            range.centres.Grow(m_primitives[i].centre);
        }
    }

    int32_t MakeLeaf(const Range& range) {
        // Zeroed so that unused lanes have zero edges. Their normal and determinant are then zero,
        // and Hit drops the lane on its den != 0 test.
        ReferenceBVH::Leaf leaf{};
        for (uint32_t i = 0; i < range.Count(); ++i) {
            const uint32_t triangle = m_primitives[range.begin + i].triangle;
            const float* p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = m_vertices + 3 * size_t{m_indices[3 * size_t{triangle} + k]};
            for (int a = 0; a < 3; ++a) {
                leaf.v0[a][i] = p[0][a];
                // Stored as v0 - v1, not v1 - v0; the signs in Hit depend on this direction.
                leaf.e1[a][i] = p[0][a] - p[1][a];
                leaf.e2[a][i] = p[2][a] - p[0][a];
            }
            leaf.triangle[i] = triangle;
        }
        m_leaves.push_back(leaf);
        // The complement keeps leaf 0 apart from node 0: leaf 0 becomes -1, leaf 5 becomes -6, and
        // applying ~ again restores the number.
        return ~static_cast<int32_t>(m_leaves.size() - 1);
    }

    // Splits range in two at the cheapest of the binned planes over the three axes, or at the
    // median of the widest centre axis when sah is false or no plane separates anything.
    void Split(const Range& range, bool sah, Range& left, Range& right) {
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (range.centres.high[a] - range.centres.low[a] >
                range.centres.high[axis] - range.centres.low[axis])
                axis = a;
        }
        Primitive* first = m_primitives.data() + range.begin;
        Primitive* last = m_primitives.data() + range.end;
        Primitive* middle = nullptr;
        if (sah) middle = SahPartition(range, first, last);
        // Equality with first or last would mean an empty side, and the recursion would then not
        // shrink the range.
        if (middle == nullptr || middle == first || middle == last) {
            // The range has more than four primitives, so both halves are non-empty. This also
            // separates triangles with identical centres, since the cut is by position and not by
            // value.
            middle = first + range.Count() / 2;
            // Only the order around the middle matters, so a partial sort is enough: nothing left
            // of it has a larger centre on the axis than anything right of it.
            std::nth_element(first, middle, last, [axis](const Primitive& a, const Primitive& b) {
                return a.centre[axis] < b.centre[axis];
            });
        }
        left.begin = range.begin;
        left.end = right.begin = static_cast<uint32_t>(middle - m_primitives.data());
        right.end = range.end;
        Bound(left);
        Bound(right);
    }

    // Bins the centres on each axis, prices the 31 planes between bins, and partitions the slice
    // at the cheapest. Returns the first primitive of the right side, or null when the centres
    // coincide on all axes and there is nothing to separate.
    Primitive* SahPartition(const Range& range, Primitive* first, Primitive* last) const {
        float scale[3];
        for (int a = 0; a < 3; ++a) {
            const float extent = range.centres.high[a] - range.centres.low[a];
            // The factor just under 1 keeps the highest centre in the last bin: with an extent of
            // 2 the scale is 15.99984, so offset 2 gives 31.99968 and bin 31. A zero extent gets
            // scale 0, which marks the axis as unusable below.
            scale[a] = extent > 0.0f ? kBins * 0.99999f / extent : 0.0f;
        }
        const auto bin = [&](const Primitive& p, int a) {
            const int k = static_cast<int>((p.centre[a] - range.centres.low[a]) * scale[a]);
            // Catches rounding that would push a centre one bin past either end of the arrays.
            return std::clamp(k, 0, static_cast<int>(kBins) - 1);
        };
        std::array<std::array<Box, kBins>, 3> boxes;
        std::array<std::array<uint32_t, kBins>, 3> counts{};
        for (const Primitive* p = first; p != last; ++p) {
            for (int a = 0; a < 3; ++a) {
                const int k = bin(*p, a);
                // Bins collect whole triangle boxes although centres choose the bin, so boxes of
                // neighbouring bins may overlap and the areas stay true to the geometry.
                boxes[a][k].Grow(p->box);
                ++counts[a][k];
            }
        }
        float bestCost = kInfinity;
        int bestAxis = -1;
        uint32_t bestBin = 0;
        for (int a = 0; a < 3; ++a) {
            if (scale[a] == 0.0f) continue;
            // rightArea[k], rightCount[k]: bins k and above.
            std::array<float, kBins> rightArea;
            std::array<uint32_t, kBins> rightCount;
            Box box;
            uint32_t n = 0;
            // Sweeping from the top bin down gives the right side of all planes in one pass; the
            // forward sweep below then grows the left side as it prices each plane. The unsigned
            // loop tests k before decrementing it, so it ends after bin 0.
            for (uint32_t k = kBins; k-- > 0;) {
                box.Grow(boxes[a][k]);
                n += counts[a][k];
                rightArea[k] = box.HalfArea();
                rightCount[k] = n;
            }
            box = Box();
            n = 0;
            for (uint32_t k = 1; k < kBins; ++k) {
                box.Grow(boxes[a][k - 1]);
                n += counts[a][k - 1];
                // Plane k puts bins 0 to k - 1 on the left. The parent's area and the cost of
                // visiting the node are left out, as they are the same for all planes compared
                // here.
                const float cost =
                    box.HalfArea() * Blocks(n) + rightArea[k] * Blocks(rightCount[k]);
                // Planes with an empty side are refused, and on equal cost the earlier plane
                // stays.
                if (n > 0 && rightCount[k] > 0 && cost < bestCost) {
                    bestCost = cost;
                    bestAxis = a;
                    bestBin = k;
                }
            }
        }
        if (bestAxis < 0) return nullptr;
        // Uses the same bin function as the counting pass, so the two sides receive exactly the
        // triangles that were priced, with no rounding difference at the plane.
        return std::partition(first, last, [&](const Primitive& p) {
            return bin(p, bestAxis) < static_cast<int>(bestBin);
        });
    }

    std::vector<Primitive>& m_primitives;
    const float* m_vertices;
    const uint32_t* m_indices;
    ReferenceBVH::Nodes& m_nodes;
    ReferenceBVH::Leaves& m_leaves;
    uint32_t m_depth = 0;
};

// A ray prepared for the slab tests: origin times reciprocal, and which row of a node holds
// the entry plane on each axis.
struct Traversal {
    __m256 reciprocal[3];
    __m256 scaledOrigin[3];
    __m128 origin[3];
    __m128 direction[3];
    int nearRow[3];
    int farRow[3];
    float tNear;
    float tFar;

    explicit Traversal(const vsdk::Ray& ray) {
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        for (int a = 0; a < 3; ++a) {
            const float safe =
                std::fabs(d[a]) < kMinDirection ? std::copysign(kMinDirection, d[a]) : d[a];
            const float r = 1.0f / safe;
            // A plane p is reached at t = p * r - o * r. For origin 1 and direction 2, r = 0.5,
            // and plane 5 gives 2.5 - 0.5 = 2, as 1 + 2 * 2 = 5.
            reciprocal[a] = _mm256_set1_ps(r);
            scaledOrigin[a] = _mm256_set1_ps(o[a] * r);
            origin[a] = _mm_set1_ps(o[a]);
            // The triangle test takes the true direction; only the box test uses the adjusted one.
            direction[a] = _mm_set1_ps(d[a]);
            // A ray going down an axis meets the high plane first, so for negative x the entry row
            // is 3 and the exit row 0. Choosing rows once per ray spares Enter a min and max per
            // axis.
            nearRow[a] = r >= 0.0f ? a : 3 + a;
            farRow[a] = r >= 0.0f ? 3 + a : a;
        }
        // A segment runs over t in (0, 1); an open end extends it to the largest finite float.
        tNear = ray.openStart ? -std::numeric_limits<float>::max() : 0.0f;
        tFar = ray.openEnd ? std::numeric_limits<float>::max() : 1.0f;
    }

    // The children's entry parameters into entry, and the mask of those entered within
    // [tNear, far].
    int Enter(const ReferenceBVH::Node& node, float far, __m256& entry) const {
        const __m256 x0 = _mm256_fmsub_ps(_mm256_load_ps(node.bounds[nearRow[0]]), reciprocal[0],
                                          scaledOrigin[0]);
        const __m256 y0 = _mm256_fmsub_ps(_mm256_load_ps(node.bounds[nearRow[1]]), reciprocal[1],
                                          scaledOrigin[1]);
        const __m256 z0 = _mm256_fmsub_ps(_mm256_load_ps(node.bounds[nearRow[2]]), reciprocal[2],
                                          scaledOrigin[2]);
        const __m256 x1 =
            _mm256_fmsub_ps(_mm256_load_ps(node.bounds[farRow[0]]), reciprocal[0], scaledOrigin[0]);
        const __m256 y1 =
            _mm256_fmsub_ps(_mm256_load_ps(node.bounds[farRow[1]]), reciprocal[1], scaledOrigin[1]);
        const __m256 z1 =
            _mm256_fmsub_ps(_mm256_load_ps(node.bounds[farRow[2]]), reciprocal[2], scaledOrigin[2]);
        // Clamping to tNear makes the entry of a box that contains the origin equal to tNear
        // instead of a point behind it.
        entry = _mm256_max_ps(_mm256_max_ps(x0, y0), _mm256_max_ps(z0, _mm256_set1_ps(tNear)));
        const __m256 exit =
            _mm256_min_ps(_mm256_min_ps(x1, y1), _mm256_min_ps(z1, _mm256_set1_ps(far)));
        // Equality counts as entered, so a flat box around an axis-aligned triangle is not lost.
        // An empty slot yields entry +infinity and exit -infinity for either direction sign, and
        // fails.
        return _mm256_movemask_ps(_mm256_cmp_ps(entry, exit, _CMP_LE_OQ));
    }

    // Möller–Trumbore on four triangles: the lanes hit strictly inside (tNear, far), with
    // their parameters in t.
    int Hit(const ReferenceBVH::Leaf& leaf, float far, __m128& t) const {
        const __m128 e1x = _mm_load_ps(leaf.e1[0]), e1y = _mm_load_ps(leaf.e1[1]),
                     e1z = _mm_load_ps(leaf.e1[2]);
        const __m128 e2x = _mm_load_ps(leaf.e2[0]), e2y = _mm_load_ps(leaf.e2[1]),
                     e2z = _mm_load_ps(leaf.e2[2]);
        // With triangle (0,0,0), (1,0,0), (0,1,0), origin (0.25, 0.25, 1) and direction (0, 0,
        // -2), the normal is (0, 0, 1) and den is -2. After the sign flip u = v = 0.5 against
        // absDen = 2, scaled is 1, and t = 1 / 2 = 0.5.
        const __m128 cx = _mm_sub_ps(_mm_load_ps(leaf.v0[0]), origin[0]);
        const __m128 cy = _mm_sub_ps(_mm_load_ps(leaf.v0[1]), origin[1]);
        const __m128 cz = _mm_sub_ps(_mm_load_ps(leaf.v0[2]), origin[2]);
        // Normal (v1 - v0) x (v2 - v0) = e2 x e1, and r = c x d.
        const __m128 nx = _mm_fmsub_ps(e2y, e1z, _mm_mul_ps(e2z, e1y));
        const __m128 ny = _mm_fmsub_ps(e2z, e1x, _mm_mul_ps(e2x, e1z));
        const __m128 nz = _mm_fmsub_ps(e2x, e1y, _mm_mul_ps(e2y, e1x));
        const __m128 rx = _mm_fmsub_ps(cy, direction[2], _mm_mul_ps(cz, direction[1]));
        const __m128 ry = _mm_fmsub_ps(cz, direction[0], _mm_mul_ps(cx, direction[2]));
        const __m128 rz = _mm_fmsub_ps(cx, direction[1], _mm_mul_ps(cy, direction[0]));
        const __m128 den = _mm_fmadd_ps(
            nx, direction[0], _mm_fmadd_ps(ny, direction[1], _mm_mul_ps(nz, direction[2])));
        const __m128 signMask = _mm_set1_ps(-0.0f);
        // Moving the sign of den onto u, v and the scaled distance lets triangles be hit from both
        // sides, and lets the tests compare against absDen without dividing.
        const __m128 sign = _mm_and_ps(den, signMask);
        const __m128 absDen = _mm_andnot_ps(signMask, den);
        const __m128 u =
            _mm_xor_ps(_mm_fmadd_ps(rx, e2x, _mm_fmadd_ps(ry, e2y, _mm_mul_ps(rz, e2z))), sign);
        const __m128 v =
            _mm_xor_ps(_mm_fmadd_ps(rx, e1x, _mm_fmadd_ps(ry, e1y, _mm_mul_ps(rz, e1z))), sign);
        const __m128 zero = _mm_setzero_ps();
        // Rejects rays parallel to the plane as well as unused lanes. The barycentric tests are
        // inclusive, so a point on an edge counts as inside.
        __m128 valid = _mm_and_ps(_mm_cmpneq_ps(den, zero), _mm_cmpge_ps(u, zero));
        valid = _mm_and_ps(valid, _mm_cmpge_ps(v, zero));
        valid = _mm_and_ps(valid, _mm_cmple_ps(_mm_add_ps(u, v), absDen));
        if (_mm_movemask_ps(valid) == 0) return 0;
        const __m128 scaled =
            _mm_xor_ps(_mm_fmadd_ps(nx, cx, _mm_fmadd_ps(ny, cy, _mm_mul_ps(nz, cz))), sign);
        // Both limits are multiplied by absDen instead of dividing scaled. The strict upper test
        // means a triangle at exactly the current best distance does not replace it.
        valid = _mm_and_ps(valid, _mm_cmplt_ps(_mm_mul_ps(absDen, _mm_set1_ps(tNear)), scaled));
        valid = _mm_and_ps(valid, _mm_cmplt_ps(scaled, _mm_mul_ps(absDen, _mm_set1_ps(far))));
        const int mask = _mm_movemask_ps(valid);
        // The one division waits until a lane has passed; when the mask is zero t is left
        // unwritten, so callers must test the mask first.
        if (mask != 0) t = _mm_div_ps(scaled, absDen);
        return mask;
    }
};

// Asks for all cache lines of a node or leaf.
template <class Block>
void Prefetch(const Block* block) {
    constexpr size_t kLine = 64;
    const char* bytes = reinterpret_cast<const char*>(block);
    for (size_t offset = 0; offset < sizeof(Block); offset += kLine)
        _mm_prefetch(bytes + offset, _MM_HINT_T0);
}

// The child number uses the node's signed encoding, and entry is the parameter at which the ray
// enters that child's box.
struct StackEntry {
    int32_t child;
    float entry;
};

// Single-ray walk. The nearest hit visits entered children near to far and skips stacked
// ones entered beyond the hit so far; the occlusion test takes them as they come and stops at
// the first hit.
template <bool kAnyHit>
bool Traverse(const ReferenceBVH::Nodes& nodes, const ReferenceBVH::Leaves& leaves, int32_t root,
              const vsdk::Ray& ray, ReferenceHit& hit) {
    // An unbuilt or failed tree has no leaves, and the root number would then point at nothing.
    if (leaves.empty()) return false;
    const Traversal traversal(ray);
    // Shrinks with each nearer hit and is passed to Enter and Hit, so later boxes and triangles
    // beyond it drop out.
    float far = traversal.tFar;
    bool found = false;
    // Left uninitialised; only entries below size are meaningful.
    std::array<StackEntry, kStackSize> stack;
    uint32_t size = 0;
    int32_t current = root;
    for (;;) {
        if (current >= 0) {
            const ReferenceBVH::Node& node = nodes[current];
            __m256 entry;
            int mask = traversal.Enter(node, far, entry);
            if (mask != 0) {
                alignas(32) float distance[kWidth];
                _mm256_store_ps(distance, entry);
                // Fetch every entered child now: their lines arrive together while the
                // walk goes on, instead of one memory latency per stacked child later.
                for (int bits = mask; bits != 0; bits &= bits - 1) {
                    const int32_t next = node.child[__builtin_ctz(bits)];
                    if (next >= 0) {
                        Prefetch(&nodes[next]);
                    } else {
                        Prefetch(&leaves[~next]);
                    }
                }
                const int first = __builtin_ctz(mask);
                mask &= mask - 1;
                // With one child entered the walk goes straight on without touching the stack.
                if (mask == 0) {
                    current = node.child[first];
                    continue;
                }
                if constexpr (kAnyHit) {
                    while (mask != 0) {
                        const int next = __builtin_ctz(mask);
                        mask &= mask - 1;
                        stack[size++] = {node.child[next], distance[next]};
                    }
                    current = node.child[first];
                    continue;
                }
                const int second = __builtin_ctz(mask);
                mask &= mask - 1;
                if (mask == 0) {
                    // Two children need one comparison: the farther is stacked and the nearer is
                    // visited at once.
                    const bool firstNearer = distance[first] <= distance[second];
                    const int nearer = firstNearer ? first : second;
                    const int farther = firstNearer ? second : first;
                    stack[size++] = {node.child[farther], distance[farther]};
                    current = node.child[nearer];
                    continue;
                }
                // Marks where this node's entries begin, so the sort leaves those of its ancestors
                // alone.
                const uint32_t base = size;
                stack[size++] = {node.child[first], distance[first]};
                stack[size++] = {node.child[second], distance[second]};
                while (mask != 0) {
                    const int next = __builtin_ctz(mask);
                    mask &= mask - 1;
                    stack[size++] = {node.child[next], distance[next]};
                }
                // Farthest at the bottom: an insertion sort of the few entries.
                for (uint32_t i = base + 1; i < size; ++i) {
                    const StackEntry moved = stack[i];
                    uint32_t j = i;
                    // Entries 3, 1, 2 end up as 3, 2, 1 from base upwards, so the pop below takes
                    // the child entered at 1.
                    for (; j > base && stack[j - 1].entry < moved.entry; --j)
                        stack[j] = stack[j - 1];
                    stack[j] = moved;
                }
                current = stack[--size].child;
                continue;
            }
        } else {
            const ReferenceBVH::Leaf& leaf = leaves[~current];
            __m128 t;
            int mask = traversal.Hit(leaf, far, t);
            if (mask != 0) {
                if constexpr (kAnyHit) return true;
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, t);
                for (; mask != 0; mask &= mask - 1) {
                    const int lane = __builtin_ctz(mask);
                    // Hit compared the lanes with the old far, not with each other. If lanes at
                    // 0.6 and 0.4 both pass, this test leaves far at 0.4 whichever comes first.
                    if (lanes[lane] < far) {
                        far = lanes[lane];
                        hit = {far, leaf.triangle[lane]};
                        found = true;
                    }
                }
            }
        }
        // Reached after a leaf or a node with no entered child. An entry may have been stacked
        // before far shrank, so it is checked again here; the occlusion walk never shrinks far and
        // takes each entry as it is.
        do {
            if (size == 0) return found;
            --size;
        } while (!kAnyHit && stack[size].entry > far);
        current = stack[size].child;
    }
}

}  // namespace

void* AllocateHugePages(size_t bytes) {
    constexpr size_t kHugePage = size_t{2} << 20;
    // aligned_alloc wants a size that is a multiple of the alignment, so 3 MB is rounded up to 4
    // MB. Whole pages also suit the madvise call.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    // Advice only: without huge pages the walk is slower, not wrong.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

// Pairs with the aligned_alloc above, whose memory is released by plain free.
void FreeHugePages(void* memory) {
    std::free(memory);
}

bool ReferenceBVH::Build(const float* vertices, size_t vertexCount, const uint32_t* indices,
                         size_t triangleCount) {
    // Clearing first means a Build that returns false leaves an empty tree, on which queries
    // answer false, and not the previous mesh.
    m_nodes.clear();
    m_leaves.clear();
    m_statistics = ReferenceStatistics();
    // The upper limit keeps node and leaf numbers within int32_t, whose negative half is needed
    // for leaves.
    if (triangleCount == 0 || triangleCount > std::numeric_limits<int32_t>::max()) return false;
    std::vector<Primitive> primitives(triangleCount);
    for (size_t i = 0; i < triangleCount; ++i) {
        Primitive& p = primitives[i];
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = indices[3 * i + k];
            // Checked before the vertex is read, so a bad index never reaches the vertex array
            // here or later in MakeLeaf.
            if (index >= vertexCount) return false;
            p.box.Grow(vertices + 3 * size_t{index});
        }
        for (int a = 0; a < 3; ++a)
            p.centre[a] = 0.5f * (p.box.low[a] + p.box.high[a]);
        p.triangle = static_cast<uint32_t>(i);
    }
    // A starting size only; the vectors still grow if a mesh needs more.
    m_nodes.reserve(triangleCount / 2);
    m_leaves.reserve(triangleCount / 2);
    Builder builder(primitives, vertices, indices, m_nodes, m_leaves);
    // A mesh of up to four triangles has no node at all: the root is then ~0 = -1, which Traverse
    // takes as leaf 0.
    m_root = builder.Build(builder.Whole(), 0);
    m_statistics.nodes = m_nodes.size();
    m_statistics.leaves = m_leaves.size();
    m_statistics.triangles = triangleCount;
    m_statistics.depth = builder.Depth();
    return true;
}

// On a miss hit keeps whatever the caller had in it.
bool ReferenceBVH::IntersectNearest(const vsdk::Ray& ray, ReferenceHit& hit) const {
    return Traverse<false>(m_nodes, m_leaves, m_root, ray, hit);
}

bool ReferenceBVH::IsOccluded(const vsdk::Ray& ray) const {
    // The shared walk needs an argument here, but the any-hit form returns before writing to it.
    ReferenceHit unused;
    return Traverse<true>(m_nodes, m_leaves, m_root, ray, unused);
}

}  // namespace bench_support
