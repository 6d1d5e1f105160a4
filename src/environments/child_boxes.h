// child_boxes.h: the nodes of the walks that go down a tree through its children's boxes,
// eight children to a node, shared by the octree and the kd-tree.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// What one child of an inner node is, for the walks that go down a tree through the
/// children's boxes: an inner node (the index of its ChildBoxes), a leaf that holds elements
/// (the complement of where its data starts, with its element count) or nothing.
struct BoxChild {
    int32_t code = 0;
    uint32_t count = 0;

    bool IsLeaf() const { return code < 0; }
    /// Where a leaf's data starts: the octree's first entry, the kd-tree's first line.
    uint32_t First() const { return static_cast<uint32_t>(~code); }
};

/// The entry boxes of an inner node's eight children, one child to a lane: rows low x, y, z,
/// then high x, y, z, in the tree's frame. A child that holds nothing has an inverted box,
/// which no ray enters.
struct alignas(64) ChildBoxes {
    static constexpr uint32_t kWidth = 8;
    float bounds[6][kWidth]{};
    std::array<int32_t, kWidth> code{};
    std::array<uint32_t, kWidth> count{};

    BoxChild Child(uint32_t k) const { return {code[k], count[k]}; }
};
static_assert(sizeof(ChildBoxes) == 256, "a node's child boxes fill four cache lines");

/// The least speed along any axis that the box tests of a tree extent box sizes across take:
/// with origins within 16 box sizes, the parameters stay below 2^100 and a widening of the
/// boxes by a fixed share of their size stays above the spacing of subnormal floats.
inline float LeastBoxSpeed(float extent) {
    return 16.0f * extent * 0x1p-100f;
}

/// Whether the box tests take a ray along direction: every axis moves at leastSpeed or more,
/// and at 2^100 or less.
inline bool BoxesTakeSpeeds(const Point3D& direction, float leastSpeed) {
    constexpr float kMostSpeed = 0x1p100f;
    const float x = std::fabs(direction.x), y = std::fabs(direction.y);
    const float z = std::fabs(direction.z);
    return std::min({x, y, z}) >= leastSpeed && std::max({x, y, z}) <= kMostSpeed;
}

}  // namespace vsdk
