// tree_build.h: the tree environments' default cell limits, an octree build with them, and a
// mesh that raises a build's stop flag part way through reading its triangles.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "environments/octree.h"
#include "foundation/point3d.h"
#include "geometry/mesh_shape.h"

namespace vsdk::test_support {

/// "Max Objects per Cell" as both tree environments default it.
constexpr uint32_t kCellObjects = 20;
/// The Octree Environment's other defaults: instances a cell holds, the re-binning budget,
/// and the smallest cell volume and node size relative to the root's.
constexpr uint32_t kOctreeInstances = 4 * kCellObjects;
constexpr uint32_t kOctreeBudget = 8;
constexpr float kOctreeMinVolume = 1e-12f;
constexpr float kOctreeSmallNode = 1e-6f;

/// Builds octree with the Octree Environment's defaults, polling stop (null: never).
inline bool BuildDefaultOctree(Octree& octree, bool caching,
                               const std::atomic<bool>* stop = nullptr) {
    return octree.Build(kOctreeInstances, kCellObjects, kOctreeBudget, kOctreeMinVolume,
                        kOctreeSmallNode, caching, stop);
}

/// A mesh that raises the stop flag at its stopAt-th triangle read (0: never), from
/// whichever thread reads it, and counts the reads after it: how far a build goes on once
/// stopped.
class StoppingMesh final : public MeshShape {
  public:
    StoppingMesh(const std::vector<Point3D>& vertices, const std::vector<uint32_t>& indices) {
        SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
        SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    }
    int GetFaceVertices(int face, Point3D* out) const override {
        if (stop.load()) {
            ++readsAfterStop;
        } else if (++reads == stopAt) {
            stop.store(true);
        }
        return MeshShape::GetFaceVertices(face, out);
    }

    uint64_t stopAt = 0;
    mutable std::atomic<uint64_t> reads{0};
    mutable std::atomic<uint64_t> readsAfterStop{0};
    mutable std::atomic<bool> stop{false};
};

}  // namespace vsdk::test_support
