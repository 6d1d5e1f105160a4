// child_boxes.h: the nodes of the walks that go down a tree through its children's boxes,
// eight children to a node, shared by the octree and the kd-tree.
#pragma once

#include <array>
#include <cstdint>

namespace vsdk {

/// What one child of an inner node is, for the walks that go down a tree through the
/// children's boxes: an inner node (the index of its ChildBoxes), a leaf that holds elements
/// (the complement of where its data starts, with its element count) or nothing.
struct BoxChild {
    int32_t code = 0;
    uint32_t count = 0;

    bool IsLeaf() const { return code < 0; }
    /// Where a leaf's data starts: the octree's first record quad, the kd-tree's first line.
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

}  // namespace vsdk
