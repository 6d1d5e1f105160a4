// test_threaded_build.cpp: a tree built on several threads is the tree built on one, node for
// node and answer for answer, for both trees and their environments; a stop ends a threaded
// build as it ends a single one. The meshes are long enough that the threads share the
// first splits, the binning of the largest cells and the subtrees.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "environment_scenes.h"
#include "environments/kd_tree.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree.h"
#include "environments/octree_environment.h"
#include "geometry/mesh_shape.h"
#include "scene/model_package.h"
#include "support/tree_build.h"
#include "triangle_soup.h"

namespace vsdk {
namespace {

using test_support::BuildDefaultOctree;
using test_support::kCellObjects;
using test_support::StoppingMesh;
using triangle_soup::Soup;

// Thread counts set beside one: fewer and more threads than the first splits have parts.
constexpr uint32_t kThreadCounts[] = {2, 3, 8};

/// Small triangles through a cube with a dense ball in one corner and a closed tube round
/// the middle: the cells and subtrees the threads share are of very different sizes.
Soup MixedMesh() {
    Soup soup = triangle_soup::MakeSoup(52000, 10.0f, 0.3f, 17);
    const Soup ball = triangle_soup::MakeSoup(16000, 1.5f, 0.1f, 23, {0.5f, 0.5f, 0.5f});
    for (const uint32_t index : ball.indices)
        soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()) + index);
    soup.vertices.insert(soup.vertices.end(), ball.vertices.begin(), ball.vertices.end());
    constexpr uint32_t kAlong = 60, kAround = 40;
    const auto first = static_cast<uint32_t>(soup.vertices.size());
    for (uint32_t i = 0; i < kAlong; ++i) {
        const float s = 6.2831853f * static_cast<float>(i) / kAlong;
        for (uint32_t j = 0; j < kAround; ++j) {
            const float a = 6.2831853f * static_cast<float>(j) / kAround;
            const float r = 3.0f + 0.8f * std::cos(a);
            soup.vertices.push_back(
                {5.0f + r * std::cos(s), 5.0f + r * std::sin(s), 5.0f + 0.8f * std::sin(a)});
        }
    }
    for (uint32_t i = 0; i < kAlong; ++i) {
        for (uint32_t j = 0; j < kAround; ++j) {
            const uint32_t a = first + i * kAround + j;
            const uint32_t b = first + (i + 1) % kAlong * kAround + j;
            const uint32_t c = first + (i + 1) % kAlong * kAround + (j + 1) % kAround;
            const uint32_t d = first + i * kAround + (j + 1) % kAround;
            soup.indices.insert(soup.indices.end(), {a, b, c, a, c, d});
        }
    }
    return soup;
}

const Soup& Mesh() {
    static const Soup mesh = MixedMesh();
    return mesh;
}

/// Rays from points through the cube in every direction, and rays from outside it.
std::vector<Ray> RayTable() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Ray> rays;
    for (uint32_t i = 0; i < 3000; ++i) {
        const float z = 2.0f * unit(random) - 1.0f, phi = 6.2831853f * unit(random);
        const float r = std::sqrt(1.0f - z * z);
        const Point3D direction{r * std::cos(phi), r * std::sin(phi), z};
        const Point3D origin =
            i % 3 == 0 ? Point3D{5.0f, 5.0f, 5.0f} - direction * 20.0f
                       : Point3D{10.0f * unit(random), 10.0f * unit(random), 10.0f * unit(random)};
        rays.push_back(Ray::FromOrigin(origin, direction));
    }
    return rays;
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- kd-tree ----

std::unique_ptr<KDTree> BuildKDTree(const Soup& soup, uint32_t threads) {
    auto tree = std::make_unique<KDTree>(
        Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(soup))));
    EXPECT_TRUE(tree->Build(kCellObjects, 40, 0.0f, threads));
    return tree;
}

/// The nodes in depth-first order, each numbered by its place.
void Number(const KDTree& node, std::vector<const KDTree*>& order,
            std::unordered_map<const KDTree*, int>& place) {
    place[&node] = static_cast<int>(order.size());
    order.push_back(&node);
    for (uint32_t c = 0; c < node.childCount; ++c)
        Number(*node.children[c], order, place);
}

void ExpectSameKDTrees(const KDTree& one, const KDTree& other) {
    std::vector<const KDTree*> a, b;
    std::unordered_map<const KDTree*, int> placeA, placeB;
    Number(one, a, placeA);
    Number(other, b, placeB);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 1000u);
    const auto placeOf = [](const std::unordered_map<const KDTree*, int>& place,
                            const KDTree* node) { return node == nullptr ? -1 : place.at(node); };
    for (size_t i = 0; i < a.size(); ++i) {
        const KDTree& x = *a[i];
        const KDTree& y = *b[i];
        ASSERT_EQ(x.childCount, y.childCount) << i;
        ASSERT_EQ(x.elements, y.elements) << i;
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT_TRUE(SameBits(x.boxMin[k], y.boxMin[k]) && SameBits(x.boxMax[k], y.boxMax[k]))
                << i;
        }
        if (x.childCount != 0) {
            ASSERT_EQ(x.splitAxis, y.splitAxis) << i;
            ASSERT_TRUE(SameBits(x.splitPosition, y.splitPosition)) << i;
        }
        for (uint32_t face = 0; face < 6; ++face)
            ASSERT_EQ(placeOf(placeA, x.links[face]), placeOf(placeB, y.links[face])) << i;
    }
}

TEST(ThreadedBuild, KDTreeIsTheSameNodeForNodeAndAnswerForAnswer) {
    const std::unique_ptr<KDTree> single = BuildKDTree(Mesh(), 1);
    const std::vector<Ray> rays = RayTable();
    for (const uint32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::unique_ptr<KDTree> threaded = BuildKDTree(Mesh(), threads);
        ExpectSameKDTrees(*single, *threaded);
        // The walk form (nodes, leaf lines, child boxes) comes out the same byte for byte:
        // the threads fill the lines and the child boxes in place.
        const std::vector<uint8_t> walkA = single->CopyWalkForm();
        const std::vector<uint8_t> walkB = threaded->CopyWalkForm();
        ASSERT_EQ(walkA.size(), walkB.size());
        EXPECT_TRUE(walkA == walkB);
        EXPECT_EQ(threaded->GetThreadCount(), threads);
        uint32_t hits = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            SurfaceParameters a, b;
            Point3D p, q;
            const bool hitA = single->IntersectNearest(rays[i], a, p, 0);
            ASSERT_EQ(threaded->IntersectNearest(rays[i], b, q, 0), hitA) << i;
            if (!hitA) continue;
            ++hits;
            EXPECT_EQ(a.element, b.element) << i;
            EXPECT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z)) << i;
            SurfaceParameters blocked;
            EXPECT_TRUE(threaded->IsOccluded(rays[i], blocked, 0)) << i;
        }
        EXPECT_GT(hits, rays.size() / 2);
        // A rebuild lets the old nodes go on the threads first, and comes out the same tree.
        ASSERT_TRUE(threaded->Build(kCellObjects, 40, 0.0f, threads));
        ExpectSameKDTrees(*single, *threaded);
        EXPECT_TRUE(threaded->CopyWalkForm() == walkA);
        threaded->Clear(threads);
        EXPECT_EQ(threaded->CountNodes(), 1u);
        EXPECT_TRUE(threaded->CopyWalkForm().empty());
        SurfaceParameters none;
        Point3D at;
        EXPECT_FALSE(threaded->IntersectNearest(rays[0], none, at, 0));
    }
}

TEST(ThreadedBuild, KDTreeWithLeavesAboveAndBelowItsSharedPartsComesOutTheSame) {
    // A few hundred triangles through a cube, and a dense cluster in one corner: the
    // sparse cells end as leaves above the levels the threads share, the cluster's below.
    Soup soup = triangle_soup::MakeSoup(300, 10.0f, 0.5f, 29);
    const Soup cluster = triangle_soup::MakeSoup(4000, 0.5f, 0.02f, 31, {1.0f, 1.0f, 1.0f});
    for (const uint32_t index : cluster.indices)
        soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()) + index);
    soup.vertices.insert(soup.vertices.end(), cluster.vertices.begin(), cluster.vertices.end());
    const std::unique_ptr<KDTree> single = BuildKDTree(soup, 1);
    ASSERT_GT(single->GetDepth(), 12u);
    const std::vector<uint8_t> walk = single->CopyWalkForm();
    ASSERT_FALSE(walk.empty());
    for (const uint32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::unique_ptr<KDTree> threaded = BuildKDTree(soup, threads);
        EXPECT_EQ(threaded->CountNodes(), single->CountNodes());
        EXPECT_TRUE(threaded->CopyWalkForm() == walk);
    }
}

// ---- octree ----

std::unique_ptr<Octree> BuildOctree(const Soup& soup, uint32_t threads) {
    auto octree = std::make_unique<Octree>(
        Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(soup))));
    octree->SetThreadCount(threads);
    EXPECT_TRUE(BuildDefaultOctree(*octree, true));
    return octree;
}

TEST(ThreadedBuild, OctreeIsTheSameNodeForNodeAndAnswerForAnswer) {
    const std::unique_ptr<Octree> single = BuildOctree(Mesh(), 1);
    const std::vector<Ray> rays = RayTable();
    for (const uint32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::unique_ptr<Octree> threaded = BuildOctree(Mesh(), threads);
        // The walk form holds every node's cube, links, box and leaf run in place order.
        const auto& a = single->GetWalkNodes();
        const auto& b = threaded->GetWalkNodes();
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 1000u);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << i;
        ASSERT_TRUE(single->GetLeafEntries() == threaded->GetLeafEntries());
        // The child boxes, made on the threads group by group, byte for byte.
        const auto& boxesA = single->GetChildBoxes();
        const auto& boxesB = threaded->GetChildBoxes();
        ASSERT_EQ(boxesA.size(), boxesB.size());
        ASSERT_GT(boxesA.size(), 1024u);
        for (size_t i = 0; i < boxesA.size(); ++i)
            ASSERT_EQ(std::memcmp(&boxesA[i], &boxesB[i], sizeof boxesA[i]), 0) << i;
        // Each triangle's record is found at the same leaf entry.
        const std::vector<TriangleRecord> recordsA = single->CopyRecords();
        const std::vector<TriangleRecord> recordsB = threaded->CopyRecords();
        ASSERT_EQ(recordsA.size(), recordsB.size());
        EXPECT_EQ(
            std::memcmp(recordsA.data(), recordsB.data(), recordsA.size() * sizeof(TriangleRecord)),
            0);
        // Every lane of the leaf quads, the records made and copied on the threads and the lanes
        // between runs, byte for byte.
        const auto& quadsA = single->GetLeafQuads();
        const auto& quadsB = threaded->GetLeafQuads();
        ASSERT_EQ(quadsA.size(), quadsB.size());
        EXPECT_EQ(std::memcmp(quadsA.data(), quadsB.data(), quadsA.size() * sizeof(RecordQuad)), 0);
        EXPECT_EQ(single->CountNodes(), threaded->CountNodes());
        EXPECT_EQ(single->CountLeaves(), threaded->CountLeaves());
        EXPECT_EQ(single->CountTriangles(), threaded->CountTriangles());
        // The memory the build reports, leaves' lists made by every thread included.
        EXPECT_EQ(single->GetStatistics().storageBytes, threaded->GetStatistics().storageBytes);
        EXPECT_EQ(threaded->GetThreadCount(), threads);
        uint32_t hits = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            OctreeHit x, y;
            Point3D p, q;
            float s = 0.0f, t = 0.0f;
            const bool hitA = single->IntersectNearest(rays[i], x, p, s, nullptr, nullptr, -1, 0);
            // The last thread's stamps: each thread queries a tree of its own.
            ASSERT_EQ(
                threaded->IntersectNearest(rays[i], y, q, t, nullptr, nullptr, -1, threads - 1),
                hitA)
                << i;
            if (!hitA) continue;
            ++hits;
            EXPECT_EQ(x.element, y.element) << i;
            EXPECT_TRUE(SameBits(s, t)) << i;
        }
        EXPECT_GT(hits, rays.size() / 2);
    }
}

// ---- environments: the render's thread count is the build's ----

/// The scenes of the environment cases: the mesh beside a sphere, or placed twice by a
/// package, whose placements the octree makes instances of a shared octree when asked to.
Array<Handle<Model>> EnvironmentScene(bool placed) {
    Array<Handle<Model>> models;
    if (placed) {
        auto* package = new ModelPackage();
        package->SetPackagedModel(environment_scenes::MeshModel(Mesh()));
        Transform first, second = Transform::FromEulerAngles(0.0f, 0.0f, 1.0f);
        second.translation = {12, 3, 2};
        package->instanceFrames.Append(first);
        package->instanceFrames.Append(second);
        models.Append(Handle<Model>(package));
    } else {
        models.Append(environment_scenes::MeshModel(Mesh()));
    }
    models.Append(environment_scenes::SphereModel({5.0f, 5.0f, 5.0f}, 1.0f));
    return models;
}

struct EnvironmentCase {
    const char* name;
    bool kd;
    bool placed;
};

const EnvironmentCase kEnvironmentCases[] = {
    {"octree", false, false},
    {"octree, instances", false, true},
    {"kd-tree", true, false},
};

TEST(ThreadedBuild, EnvironmentsBuildAlikeOnTheRendersThreads) {
    const std::vector<Ray> rays = RayTable();
    for (const EnvironmentCase& c : kEnvironmentCases) {
        SCOPED_TRACE(c.name);
        auto make = [&](uint32_t threads) -> std::unique_ptr<Environment> {
            std::unique_ptr<Environment> environment(
                c.kd ? static_cast<Environment*>(new KDTreeEnvironment())
                     : static_cast<Environment*>(new OctreeEnvironment()));
            if (c.placed) {
                EXPECT_TRUE(environment->SetParameter("Instancing Switch",
                                                      ParameterValue::Integer(0), nullptr));
            }
            environment->SetThreadCount(threads);
            EXPECT_TRUE(environment->BuildScene(EnvironmentScene(c.placed), nullptr, false));
            return environment;
        };
        const std::unique_ptr<Environment> single = make(1);
        const std::unique_ptr<Environment> threaded = make(4);
        if (c.placed) {
            EXPECT_FALSE(static_cast<const OctreeEnvironment&>(*threaded)
                             .GetOctree()
                             .GetInstances()
                             .empty());
        }
        uint32_t hits = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            const environment_scenes::Answer a = environment_scenes::Nearest(*single, rays[i], 0);
            const environment_scenes::Answer b = environment_scenes::Nearest(*threaded, rays[i], 3);
            ASSERT_EQ(a.hit, b.hit) << i;
            if (!a.hit) continue;
            ++hits;
            EXPECT_EQ(a.model, b.model) << i;
            EXPECT_EQ(a.key, b.key) << i;
            EXPECT_TRUE(SameBits(a.t, b.t)) << i;
        }
        EXPECT_GT(hits, rays.size() / 2);
        EXPECT_TRUE(single->Shutdown());
        EXPECT_TRUE(threaded->Shutdown());
    }
}

// The kd-tree environment copies its meshes into one in runs of faces on the threads: faces
// it drops (no area, a missing vertex) at and beside the runs' ends, and a second model after
// the first, must leave the same faces in the same order on any thread count.
TEST(ThreadedBuild, KDTreeEnvironmentKeepsItsFacesInOrderOnAnyThreadCount) {
    Soup first = Mesh();
    const auto faces = static_cast<uint32_t>(first.indices.size() / 3);
    const auto vertexCount = static_cast<uint32_t>(first.vertices.size());
    ASSERT_GT(faces, 4u * 16384u);
    std::vector<bool> dropped(faces, false);
    for (const uint32_t f : {0u, 16383u, 16384u, 16385u, 32767u, 49152u, faces - 1}) {
        uint32_t* corners = &first.indices[3 * f];
        if (f % 2 == 0) {
            corners[2] = corners[0];
        } else {
            corners[1] = vertexCount;
        }
        dropped[f] = true;
    }
    const Soup second = environment_scenes::Cube({2, 3, 4}, 1.5f);
    Transform moved = Transform::FromEulerAngles(0.3f, -0.2f, 0.7f);
    moved.translation = {1.0f, -2.0f, 0.5f};
    Array<Handle<Model>> models;
    models.Append(environment_scenes::MeshModel(first, moved));
    models.Append(environment_scenes::MeshModel(second));
    // What the copy must hold: the kept faces in order, the second model's corners after the
    // first model's vertices.
    std::vector<std::pair<int32_t, int32_t>> expected;
    std::vector<uint32_t> expectedIndices;
    for (uint32_t f = 0; f < faces; ++f) {
        if (dropped[f]) continue;
        expected.emplace_back(0, static_cast<int32_t>(f));
        expectedIndices.insert(expectedIndices.end(), &first.indices[3 * f],
                               &first.indices[3 * f] + 3);
    }
    for (uint32_t f = 0; f < second.indices.size() / 3; ++f) {
        expected.emplace_back(1, static_cast<int32_t>(f));
        for (uint32_t k = 0; k < 3; ++k)
            expectedIndices.push_back(vertexCount + second.indices[3 * f + k]);
    }
    const auto build = [&](uint32_t threads) {
        auto environment = std::make_unique<KDTreeEnvironment>();
        environment->SetThreadCount(threads);
        EXPECT_TRUE(environment->BuildScene(models, nullptr, false));
        return environment;
    };
    const std::unique_ptr<KDTreeEnvironment> single = build(1);
    const auto& flat = static_cast<const MeshShape&>(*single->GetTree().GetHeldPrimitive());
    const ElementMap& map = single->GetElementMap();
    ASSERT_EQ(map.size(), expected.size());
    for (size_t i = 0; i < map.size(); ++i) {
        ASSERT_EQ(map[i].model, expected[i].first) << i;
        ASSERT_EQ(map[i].element, expected[i].second) << i;
    }
    ASSERT_EQ(static_cast<size_t>(flat.GetIndexList().Size()), expectedIndices.size());
    for (size_t i = 0; i < expectedIndices.size(); ++i)
        ASSERT_EQ(flat.GetIndexList()[static_cast<uint32_t>(i)], expectedIndices[i]) << i;
    ASSERT_EQ(static_cast<size_t>(flat.GetVertexList().Size()),
              vertexCount + second.vertices.size());
    for (uint32_t v = 0; v < static_cast<uint32_t>(flat.GetVertexList().Size()); ++v) {
        const Point3D want = v < vertexCount ? moved.TransformPoint(first.vertices[v])
                                             : second.vertices[v - vertexCount];
        const Point3D got = flat.GetVertexList()[v];
        ASSERT_TRUE(SameBits(got.x, want.x) && SameBits(got.y, want.y) && SameBits(got.z, want.z))
            << v;
    }
    const std::vector<uint8_t> walk = single->GetTree().CopyWalkForm();
    for (const uint32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::unique_ptr<KDTreeEnvironment> threaded = build(threads);
        const auto& copy = static_cast<const MeshShape&>(*threaded->GetTree().GetHeldPrimitive());
        const ElementMap& threadedMap = threaded->GetElementMap();
        ASSERT_EQ(threadedMap.size(), map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            ASSERT_EQ(threadedMap[i].model, map[i].model) << i;
            ASSERT_EQ(threadedMap[i].element, map[i].element) << i;
        }
        ASSERT_EQ(copy.GetIndexList().Size(), flat.GetIndexList().Size());
        EXPECT_EQ(std::memcmp(copy.GetIndexList().Data(), flat.GetIndexList().Data(),
                              static_cast<size_t>(flat.GetIndexList().Size()) * sizeof(uint32_t)),
                  0);
        ASSERT_EQ(copy.GetVertexList().Size(), flat.GetVertexList().Size());
        EXPECT_EQ(std::memcmp(copy.GetVertexList().Data(), flat.GetVertexList().Data(),
                              static_cast<size_t>(flat.GetVertexList().Size()) * sizeof(Point3D)),
                  0);
        EXPECT_TRUE(threaded->GetTree().CopyWalkForm() == walk);
        EXPECT_TRUE(threaded->Shutdown());
    }
    EXPECT_TRUE(single->Shutdown());
}

// ---- stops ----

// Each thread looks at the flag every few thousand triangles at the most, and finishes the
// triangle it is binning: a sliver may cross many cells, never thousands of them here.
constexpr uint64_t kPromptReadsPerThread = 2 * 4096;
constexpr uint32_t kStopThreads = 4;

TEST(ThreadedBuild, StopsEndThreadedBuildsPromptlyAndKeepNothing) {
    const uint64_t triangles = Mesh().TriangleCount();
    // The octree stopped while reading the triangles, and later, while binning the root.
    for (const uint64_t stopAt : {triangles / 2, triangles + triangles / 3}) {
        SCOPED_TRACE(stopAt);
        auto* mesh = new StoppingMesh(Mesh().vertices, Mesh().indices);
        mesh->stopAt = stopAt;
        Octree octree{Handle<GeometryPrimitive>(mesh)};
        octree.SetThreadCount(kStopThreads);
        EXPECT_FALSE(BuildDefaultOctree(octree, true, &mesh->stop));
        ASSERT_TRUE(mesh->stop.load());
        EXPECT_LE(mesh->readsAfterStop.load(), kStopThreads * kPromptReadsPerThread);
        EXPECT_FALSE(octree.IsBuilt());
        EXPECT_EQ(octree.GetStatistics().leaves, 0u);
    }
    // The kd-tree reads the triangles once, in chunks on every thread.
    auto* mesh = new StoppingMesh(Mesh().vertices, Mesh().indices);
    mesh->stopAt = triangles / 2;
    KDTree tree{Handle<GeometryPrimitive>(mesh)};
    EXPECT_FALSE(tree.Build(kCellObjects, 40, 0.0f, kStopThreads, &mesh->stop));
    ASSERT_TRUE(mesh->stop.load());
    EXPECT_LE(mesh->readsAfterStop.load(), kStopThreads * kPromptReadsPerThread);
    EXPECT_EQ(tree.childCount, 0u);
    EXPECT_TRUE(tree.elements.empty());
    // A stop raised before the build leaves nothing built on any thread count.
    std::atomic<bool> stopped{true};
    const Handle<GeometryPrimitive> plain(new MeshShape(triangle_soup::ToMesh(Mesh())));
    KDTree early{plain};
    EXPECT_FALSE(early.Build(kCellObjects, 40, 0.0f, kStopThreads, &stopped));
    EXPECT_EQ(early.childCount, 0u);
    Octree earlyOctree{plain};
    earlyOctree.SetThreadCount(kStopThreads);
    EXPECT_FALSE(BuildDefaultOctree(earlyOctree, true, &stopped));
    EXPECT_FALSE(earlyOctree.IsBuilt());
}

}  // namespace
}  // namespace vsdk
