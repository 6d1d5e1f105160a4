// reference_bvh.h: a compact tuned BVH over a triangle list, the yardstick the ray benches set the
// engine's environments against in the same run, on the same mesh and rays.
// Binned-SAH build, 8-wide nodes, leaves of 4 triangles tested together; const once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/ray.h"

namespace bench_support {

/// Memory in 2 MB pages where the kernel grants them: a walk touches a few dozen scattered
/// lines per ray across megabytes, and on 4 KB pages nearly each one misses the TLB.
void* AllocateHugePages(size_t bytes);
void FreeHugePages(void* memory);

template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateHugePages(n * sizeof(T))); }
    void deallocate(T* memory, size_t) { FreeHugePages(memory); }
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

struct ReferenceHit {
    float t = 0.0f;
    uint32_t triangle = 0;
};

struct ReferenceStatistics {
    size_t nodes = 0;
    size_t leaves = 0;
    size_t triangles = 0;
    uint32_t depth = 0;
};

class ReferenceBVH {
  public:
    /// Whether this CPU runs the vector instructions the queries were compiled for; the
    /// queries must not be called otherwise. Inline, so it runs in baseline code.
    static bool Supported() {
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }

    /// Builds over triangleCount triangles of indices (three vertex numbers each) into
    /// vertices (x, y, z each); triangle numbers in hits count from 0 in that list. False
    /// when an index is out of range or there are no triangles.
    bool Build(const float* vertices, size_t vertexCount, const uint32_t* indices,
               size_t triangleCount);

    /// Nearest hit with t in the ray's range (see Ray::Accepts); thread-safe.
    bool IntersectNearest(const vsdk::Ray& ray, ReferenceHit& hit) const;
    /// Whether any triangle is hit within the ray's range; stops at the first found.
    bool IsOccluded(const vsdk::Ray& ray) const;

    ReferenceStatistics GetStatistics() const { return m_statistics; }

    static constexpr uint32_t kWidth = 8;
    /// Eight child boxes side by side, one lane per child: rows low x, y, z then high x, y, z.
    /// A child number >= 0 is a node, a negative one is ~leaf; empty slots have inverted
    /// boxes, which no ray enters.
    struct alignas(64) Node {
        float bounds[6][kWidth];
        int32_t child[kWidth];
    };
    /// Up to four triangles lane by lane: v0, v0 - v1, v2 - v0, unused lanes zero.
    struct alignas(32) Leaf {
        float v0[3][4];
        float e1[3][4];
        float e2[3][4];
        uint32_t triangle[4];
    };

    using Nodes = std::vector<Node, HugePageAllocator<Node>>;
    using Leaves = std::vector<Leaf, HugePageAllocator<Leaf>>;

  private:
    Nodes m_nodes;
    Leaves m_leaves;
    int32_t m_root = 0;
    ReferenceStatistics m_statistics;
};

}  // namespace bench_support
