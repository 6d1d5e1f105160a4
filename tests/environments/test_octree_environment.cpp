// test_octree_environment.cpp: the Octree Environment against the Raw Environment and a brute
// force. Scenes mix merged meshes, placed meshes, spheres and planes; queries run on one and on 8
// threads.
#include "environments/octree_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "environment_scenes.h"
#include "environments/raw_environment.h"
#include "geometry/mesh_shape.h"
#include "geometry/ray.h"
#include "geometry/sphere_shape.h"
#include "interaction/path_vertex.h"
#include "modifiers/acceptance_modifier.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "support/tree_build.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"
#include "surfaces/triangular_mesh.h"
#include "triangle_soup.h"

namespace vsdk {
namespace {

using namespace environment_scenes;

/// The octree environment's and the raw environment's builds of one model list.
struct Pair {
    explicit Pair(const Array<Handle<Model>>& list, int32_t instancing = -1, int32_t caching = -1)
        : models(list) {
        if (instancing >= 0)
            octree.SetParameter("Instancing Switch", ParameterValue::Integer(instancing), nullptr);
        if (caching >= 0)
            octree.SetParameter("Caching Switch", ParameterValue::Integer(caching), nullptr);
        EXPECT_TRUE(octree.BuildScene(models, nullptr, false));
        EXPECT_TRUE(raw.BuildScene(models, nullptr, false));
    }
    ~Pair() {
        octree.Shutdown();
        raw.Shutdown();
    }
    void SetThreadCount(uint32_t n) {
        octree.SetThreadCount(n);
        raw.SetThreadCount(n);
    }
    /// The octree environment's element key for a raw hit.
    int32_t KeyOf(const PathVertex& rawHit) const {
        const int32_t first = octree.GetFirstElementIds()[rawHit.modelIndex];
        return first < 0 ? -1 : first + rawHit.hit.element;
    }
    Array<Handle<Model>> models;
    OctreeEnvironment octree;
    RawEnvironment raw;
};

Answer RawNearest(const Pair& pair, const Ray& ray, uint32_t thread) {
    PathVertex vertex;
    Answer answer;
    answer.hit = pair.raw.IntersectNearest(ray, vertex, thread);
    if (answer.hit) {
        answer.model = vertex.modelIndex;
        answer.key = pair.KeyOf(vertex);
        answer.t = ParameterOf(ray, vertex.hit.Point());
    }
    return answer;
}

struct RayCase {
    Ray ray;
    Answer expected;
};

// Far from the world's origin the Raw Environment's rays are rebuilt from rounded end
// points, so there the double brute force over the soup (model 0) is the reference.
const Soup* g_bruteSoup = nullptr;

Answer Expected(const Pair& pair, const Ray& ray) {
    if (g_bruteSoup == nullptr) return RawNearest(pair, ray, 0);
    const auto hits =
        triangle_soup::AllHits(*g_bruteSoup, ray.origin, ray.direction, ray.openEnd ? 1e30 : 1.0);
    const triangle_soup::Hit nearest = triangle_soup::NearestOf(hits);
    Answer answer;
    answer.hit = nearest.triangle >= 0;
    if (answer.hit) {
        answer.model = 0;
        answer.key = nearest.triangle;
        answer.t = static_cast<float>(nearest.t);
    }
    return answer;
}

bool ExpectedOcclusion(const Pair& pair, const Ray& ray) {
    if (g_bruteSoup == nullptr) return pair.raw.IsOccluded(ray, 0);
    return !triangle_soup::AllHits(*g_bruteSoup, ray.origin, ray.direction,
                                   ray.openEnd ? 1e30 : 1.0)
                .empty();
}

std::vector<RayCase> RandomRays(const Pair& pair, uint32_t count, const Point3D& low,
                                const Point3D& high, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<RayCase> cases;
    for (uint32_t i = 0; i < count; ++i) {
        const Point3D o{low.x + (high.x - low.x) * unit(random),
                        low.y + (high.y - low.y) * unit(random),
                        low.z + (high.z - low.z) * unit(random)};
        const Point3D d = triangle_soup::RandomDirection(random) * 3.0f;
        const Ray ray = i % 4 == 0 ? Ray::Segment(o, o + d) : Ray::FromOrigin(o, d);
        cases.push_back({ray, Expected(pair, ray)});
    }
    return cases;
}

void ExpectAgreement(Pair& pair, const std::vector<RayCase>& cases) {
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 5; ++i) {
        SCOPED_TRACE(i);
        const Ray& ray = cases[i].ray;
        const int before =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        ExpectSame(Nearest(pair.octree, ray, 0), cases[i].expected, ray);
        const bool rawOccluded = ExpectedOcclusion(pair, ray);
        const bool occluded = pair.octree.IsOccluded(ray, 0);
        if (occluded != rawOccluded) {
            // Allowed only for a graze: the nearest answers then differ as well.
            EXPECT_EQ(occluded, rawOccluded) << "occlusion";
        }
        if (g_bruteSoup != nullptr) continue;
        Array<PathVertex> octreeHits, rawHits;
        pair.octree.IntersectAll(PathVertex(), ray, octreeHits, 0, 0.0f);
        pair.raw.IntersectAll(PathVertex(), ray, rawHits, 0, 0.0f);
        EXPECT_NEAR(static_cast<double>(octreeHits.Size()), static_cast<double>(rawHits.Size()),
                    1.0);
        std::vector<std::pair<int32_t, int32_t>> a, b;
        for (const PathVertex& v : octreeHits)
            a.push_back({v.modelIndex, v.elementId});
        for (const PathVertex& v : rawHits)
            b.push_back({v.modelIndex, pair.KeyOf(v)});
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a.size() == b.size()) {
            EXPECT_EQ(a, b) << "all hits";
        }
        failures +=
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() >
            before;
    }
}

struct SceneCase {
    const char* name;
    Array<Handle<Model>> (*make)();
    Point3D low, high;
    int32_t instancing;
    int32_t caching;
    uint32_t instances;
};

class OctreeEnvironmentScene : public ::testing::TestWithParam<SceneCase> {};

// Merged meshes behind and between models that are not: a sphere, a soup with two triangles
// naming missing vertices, a cube, a second sphere and a grid, so that each merged model's
// triangles start at an id of their own.
Array<Handle<Model>> MeshesAmongOthersScene() {
    Soup soup = triangle_soup::MakeSoup(600, 10.0f, 1.0f, 5);
    const auto count = static_cast<uint32_t>(soup.vertices.size());
    soup.indices[3 * 7 + 1] = count;
    soup.indices[3 * 31 + 2] = count + 9;
    Array<Handle<Model>> models;
    models.Append(SphereModel({8, 8, 8}, 1.0f));
    models.Append(MeshModel(soup));
    models.Append(MeshModel(Cube({2, 2, 0.5f}, 3.0f)));
    models.Append(SphereModel({1, 8, 3}, 0.5f));
    models.Append(MeshModel(Grid({0, 0, 0}, 12, 10.0f)));
    return models;
}

TEST_P(OctreeEnvironmentScene, AnswersLikeTheRawEnvironmentOnOneAndEightThreads) {
    const SceneCase& c = GetParam();
    const Soup farSoup = triangle_soup::MakeSoup(2000, 10.0f, 1.0f, 3, {1e5f, 1e5f, 1e5f});
    g_bruteSoup = c.make == FarSoupScene ? &farSoup : nullptr;
    Pair pair(c.make(), c.instancing, c.caching);
    EXPECT_EQ(pair.octree.GetOctree().GetInstances().size(), c.instances);
    const std::vector<RayCase> cases = RandomRays(pair, 4000, c.low, c.high, 21);
    ExpectAgreement(pair, cases);

    // Eight threads at once, each with its own index, against the answers above.
    pair.SetThreadCount(8);
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < 8; ++t) {
        workers.emplace_back([&, t]() {
            for (size_t i = t; i < cases.size(); i += 8) {
                const Answer a = Nearest(pair.octree, cases[i].ray, t);
                const Answer& b = cases[i].expected;
                const double tolerance =
                    triangle_soup::Tolerance(cases[i].ray.origin, cases[i].ray.direction, b.t);
                if (a.hit != b.hit || (a.hit && std::fabs(a.t - b.t) > tolerance)) ++mismatches[t];
                (void)pair.octree.IsOccluded(cases[i].ray, t);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    pair.SetThreadCount(1);

    // Batches of rays from one origin, inside and outside the scene.
    std::mt19937 random(4);
    for (const uint32_t size : {1u, 3u, 4u, 5u, 8u, 64u, 300u}) {
        for (const Point3D& origin : {c.low + (c.high - c.low) * 0.37f, c.low - (c.high - c.low)}) {
            std::vector<Point3D> directions, targets;
            for (uint32_t i = 0; i < size; ++i) {
                directions.push_back(triangle_soup::RandomDirection(random) * 2.0f);
                if (i % 7 == 0) directions.back() = (c.high - origin) * 0.5f;
                targets.push_back(origin + directions.back() * 3.0f);
            }
            std::vector<PathVertex> vertices(size);
            pair.octree.IntersectNearestBatch(size, origin, directions.data(), vertices.data(), 0);
            std::vector<uint8_t> blocked(size, 7);
            pair.octree.IsOccludedBatch(size, origin, targets.data(), blocked.data(), 0);
            for (uint32_t i = 0; i < size; ++i) {
                SCOPED_TRACE(testing::Message() << "batch " << size << " ray " << i);
                const Ray ray = Ray::FromOrigin(origin, directions[i]);
                Answer batched;
                batched.hit = vertices[i].hit.element != -1;
                if (batched.hit) {
                    batched.model = vertices[i].modelIndex;
                    batched.key = vertices[i].elementId;
                    batched.t = ParameterOf(ray, vertices[i].hit.Point());
                }
                ExpectSame(batched, Expected(pair, ray), ray);
                EXPECT_EQ(blocked[i] != 0,
                          ExpectedOcclusion(pair, Ray::Segment(origin, targets[i])));
            }
        }
    }
    g_bruteSoup = nullptr;
}

// Between two surface points the owner query names what the full query finds: the same
// hits and misses, model and element, whether the octree answers alone or with the
// embedded environment, and a miss leaves the owner untouched.
// The queries from a prepared source answer as those between the vertices.
TEST_P(OctreeEnvironmentScene, OwnerBetweenSurfacePointsNamesTheNearestBetweenHit) {
    const SceneCase& c = GetParam();
    if (c.make == FarSoupScene)
        GTEST_SKIP() << "the brute force, not the raw scene, is the reference there";
    Pair pair(c.make(), c.instancing, c.caching);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<PathVertex> points;
    while (points.size() < 200) {
        const Point3D o{c.low.x + (c.high.x - c.low.x) * unit(random),
                        c.low.y + (c.high.y - c.low.y) * unit(random),
                        c.low.z + (c.high.z - c.low.z) * unit(random)};
        PathVertex vertex;
        if (pair.octree.IntersectNearest(Ray::FromOrigin(o, triangle_soup::RandomDirection(random)),
                                         vertex, 0)) {
            points.push_back(vertex);
        }
    }
    const Environment* environments[] = {&pair.octree, &pair.raw};
    for (const Environment* environment : environments) {
        SCOPED_TRACE(environment == &pair.raw ? "raw" : "octree");
        ExpectOwnersBetweenAsFullQuery(*environment, points);
        ExpectSourceQueriesAsVertexQueries(*environment, points);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, OctreeEnvironmentScene,
    ::testing::Values(
        SceneCase{"soup", SoupScene, {-1, -1, -1}, {11, 11, 11}, -1, -1, 0},
        SceneCase{"far_soup",
                  FarSoupScene,
                  {1e5f, 1e5f, 1e5f},
                  {1e5f + 10, 1e5f + 10, 1e5f + 10},
                  -1,
                  -1,
                  0},
        SceneCase{"uncached_soup", SoupScene, {-1, -1, -1}, {11, 11, 11}, -1, 10, 0},
        SceneCase{"cube_and_grid", CubeAndGridScene, {-1, -1, -1}, {11, 11, 6}, -1, -1, 0},
        SceneCase{"spheres_and_planes", SpheresAndPlanesScene, {0, 0, 0}, {10, 10, 10}, -1, -1, 0},
        SceneCase{"placed_twice", PackageScene, {0, 0, 0}, {10, 10, 10}, 100, -1, 2},
        SceneCase{
            "meshes_among_others", MeshesAmongOthersScene, {-1, -1, -1}, {11, 11, 11}, -1, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The local element indices an element visitor was called with.
struct SeenElements {
    std::vector<uint32_t> elements;
    static bool Record(uint32_t element, void* data) {
        static_cast<SeenElements*>(data)->elements.push_back(element);
        return true;
    }
};

TEST(OctreeEnvironmentEdges, ElementsNearAPointNeedAModelWithElementIds) {
    Array<Handle<Model>> models;
    models.Append(MeshModel(TwoSquares()));
    models.Append(SphereModel({5, 5, 5}, 1.0f));
    models[1]->flags &= static_cast<uint8_t>(~Model::kVisible);  // no element ids: first id −1
    Pair pair(models);
    ASSERT_EQ(pair.octree.GetFirstElementIds()[1], -1);
    SeenElements seen;
    const auto record = &SeenElements::Record;
    // The one leaf within reach holds all four triangles, each visited once.
    EXPECT_EQ(pair.octree.FindElementsNear(0, {0.5f, 0.5f, 1}, 0.1f, record, &seen, 0), 4u);
    EXPECT_EQ(seen.elements.size(), 4u);
    EXPECT_EQ(pair.octree.FindElementsNear(1, {0.5f, 0.5f, 1}, 10.0f, record, &seen, 0), 0u);
    EXPECT_EQ(pair.octree.FindElementsNear(7, {0.5f, 0.5f, 1}, 10.0f, record, &seen, 0), 0u);
    EXPECT_EQ(pair.octree.FindElementsNear(-1, {0.5f, 0.5f, 1}, 10.0f, record, &seen, 0), 0u);
    EXPECT_FALSE(pair.octree.AreSmoothNeighbours(0, 99));
}

TEST(OctreeEnvironmentEdges, ElementsNearAPointAreTheModelsOwnAfterAPlacedMesh) {
    // The placed mesh comes first: its triangles take scene ids ahead of the squares' but
    // live in their own octree, not among the merged triangles.
    Array<Handle<Model>> models = PackageScene();
    models.Append(MeshModel(TwoSquares()));
    Pair pair(models, 100);
    ASSERT_EQ(pair.octree.GetOctree().GetInstances().size(), 2u);
    const auto squares = static_cast<int32_t>(pair.octree.GetModelCount()) - 1;
    SeenElements seen;
    const auto record = &SeenElements::Record;
    EXPECT_EQ(pair.octree.FindElementsNear(squares, {0.5f, 0.5f, 1}, 0.1f, record, &seen, 0), 4u);
    std::sort(seen.elements.begin(), seen.elements.end());
    EXPECT_EQ(seen.elements, (std::vector<uint32_t>{0, 1, 2, 3}));
    // A placed model's triangles are not among the merged ones: none is answered for it.
    seen.elements.clear();
    EXPECT_EQ(pair.octree.FindElementsNear(0, {0.5f, 0.5f, 1}, 100.0f, record, &seen, 0), 0u);
    EXPECT_TRUE(seen.elements.empty());
}

// A hit's frames are those the hit model's shape gives at the hit's parameters, for a flat
// mesh (frames from the corners) and a mesh with vertex normals, under rotated and scaled
// placements, before and after a rebuild that keeps the locked octree.
TEST(OctreeEnvironmentFrames, HitFramesAreTheShapesFramesAtTheHit) {
    Array<Handle<Model>> models;
    Transform turned = Transform::FromEulerAngles(0.4f, 0.1f, 0.7f);
    turned.translation = {5, 5, 5};
    models.Append(MeshModel(Cube({-1, -1, -1}, 2.0f), turned));
    const Soup grid = Grid({0, 0, 0}, 6, 10.0f);
    Handle<Model> smooth = MeshModel(grid);
    std::vector<Point3D> normals;
    for (const Point3D& v : grid.vertices)
        normals.push_back(Normalize(Point3D{v.x - 5.0f, v.y - 5.0f, 8.0f}));
    auto* mesh = static_cast<MeshShape*>(smooth->surface->GetShape());
    mesh->SetNormalList(normals.data(), static_cast<uint32_t>(normals.size()));
    smooth->frame = Transform::FromEulerAngles(0.0f, 0.2f, 0.0f);
    smooth->frame.translation = {0, 0, -1};
    models.Append(smooth);

    OctreeEnvironment octree;
    octree.ExecuteCommand(String("Lock Cache"), nullptr);
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(testing::Message() << "build " << build);
        ASSERT_TRUE(octree.BuildScene(models, nullptr, false));
        int hits[2] = {0, 0};
        for (int i = 0; i < 1000; ++i) {
            const Point3D from{12 * unit(random) - 1, 12 * unit(random) - 1, 12};
            const Point3D to{12 * unit(random) - 1, 12 * unit(random) - 1, -6};
            const Ray ray = Ray::FromOrigin(from, to - from);
            PathVertex vertex;
            if (!octree.IntersectNearest(ray, vertex, 0)) continue;
            ASSERT_TRUE(vertex.modelIndex == 0 || vertex.modelIndex == 1);
            ++hits[vertex.modelIndex];
            const Model& model = *models[vertex.modelIndex];
            HitRecord expected;
            expected.SetFrame(model.surface->GetShape()->GetTransformedFrameAtParameter(
                                  vertex.hit.parameters, model.frame, nullptr),
                              ray.origin);
            for (int k = 0; k < 4; ++k) {
                const Point3D a = k < 3 ? vertex.hit.geometricFrame.Column(k)
                                        : vertex.hit.geometricFrame.translation;
                const Point3D b =
                    k < 3 ? expected.geometricFrame.Column(k) : expected.geometricFrame.translation;
                EXPECT_EQ(a, b) << "model " << vertex.modelIndex << " column " << k;
                const Point3D c =
                    k < 3 ? vertex.hit.shadingFrame.Column(k) : vertex.hit.shadingFrame.translation;
                const Point3D d =
                    k < 3 ? expected.shadingFrame.Column(k) : expected.shadingFrame.translation;
                EXPECT_EQ(c, d) << "model " << vertex.modelIndex << " column " << k;
            }
        }
        EXPECT_GT(hits[0], 10);
        EXPECT_GT(hits[1], 10);
        octree.Shutdown();
    }
}

// ---- the merged mesh of one model ----

/// A grid across the plane z = 0 centred on the origin, every zero coordinate a negative
/// zero: bounds about the origin put the records' frame there, where −0 and +0 keep their
/// signs in the records.
Soup NegativeZeroGrid() {
    Soup grid = Grid({-1, -1, 0}, 16, 2.0f);
    for (Point3D& v : grid.vertices) {
        for (int k = 0; k < 3; ++k) {
            if (v[k] == 0.0f) v[k] = -0.0f;
        }
    }
    return grid;
}

/// A soup with two triangles naming vertices beyond the list.
Soup SoupWithMissingVertices() {
    Soup soup = triangle_soup::MakeSoup(3000, 10.0f, 0.5f, 43);
    const auto count = static_cast<uint32_t>(soup.vertices.size());
    soup.indices[3 * 5 + 1] = count;
    soup.indices[3 * 17 + 2] = count + 40;
    return soup;
}

Transform Turned() {
    Transform frame = Transform::FromEulerAngles(0.3f, -0.2f, 0.5f);
    frame.translation = {2, -1, 3};
    return frame;
}

struct OwnMeshCase {
    const char* name;
    Soup (*mesh)();
    Transform (*frame)();
};

const OwnMeshCase kOwnMeshCases[] = {
    {"plain soup", [] { return triangle_soup::MakeSoup(3000, 10.0f, 0.5f, 41); },
     [] { return Transform(); }},
    {"negative zeros", NegativeZeroGrid, [] { return Transform(); }},
    {"missing vertices", SoupWithMissingVertices, [] { return Transform(); }},
    {"placed soup", [] { return triangle_soup::MakeSoup(3000, 10.0f, 0.5f, 41); }, Turned},
};

// Whether the build reads a model's own mesh or a placed copy of it, the tree is the one
// built over the mesh as its frame places it, bit for bit; and once built the tree holds no
// mesh, the records standing for the triangles.
TEST(OctreeEnvironmentMergedMesh, OneModelsTreeIsTheTreeOverItsPlacedMesh) {
    for (const OwnMeshCase& c : kOwnMeshCases) {
        SCOPED_TRACE(c.name);
        const Soup soup = c.mesh();
        const Transform frame = c.frame();
        Array<Handle<Model>> models;
        models.Append(MeshModel(soup, frame));
        OctreeEnvironment environment;
        ASSERT_TRUE(environment.BuildScene(models, nullptr, false));
        const Octree& built = environment.GetOctree();
        EXPECT_TRUE(built.GetHeldPrimitive().IsEmpty());

        Soup placed = soup;
        for (Point3D& v : placed.vertices)
            v = frame.TransformPoint(v);
        Octree reference(Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(placed))));
        ASSERT_TRUE(test_support::BuildDefaultOctree(reference, true));

        const Point3D& originA = built.GetRecordOrigin();
        const Point3D& originB = reference.GetRecordOrigin();
        EXPECT_EQ(std::memcmp(&originA, &originB, sizeof originA), 0);
        const auto& walkA = built.GetWalkNodes();
        const auto& walkB = reference.GetWalkNodes();
        ASSERT_EQ(walkA.size(), walkB.size());
        ASSERT_GT(walkA.size(), 8u);
        for (size_t i = 0; i < walkA.size(); ++i)
            ASSERT_EQ(std::memcmp(&walkA[i], &walkB[i], sizeof walkA[i]), 0) << i;
        EXPECT_TRUE(built.GetLeafEntries() == reference.GetLeafEntries());
        const auto& quadsA = built.GetLeafQuads();
        const auto& quadsB = reference.GetLeafQuads();
        ASSERT_EQ(quadsA.size(), quadsB.size());
        EXPECT_EQ(std::memcmp(quadsA.data(), quadsB.data(), quadsA.size() * sizeof(RecordQuad)), 0);
        EXPECT_EQ(built.CountTriangles(), reference.CountTriangles());
        environment.Shutdown();
    }
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

TEST(OctreeEnvironmentOffsets, APathInsideAClosedSphereReachesTheFarSide) {
    // A photon or gather path bouncing inside a sphere: every continuation from a hit on the
    // analytic surface must reach the other side, never its own start again.
    Array<Handle<Model>> models;
    models.Append(SphereModel({0.3f, -0.2f, 0.1f}, 1.0f));
    Pair pair(models);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    const auto draw = [&] {
        return Normalize(Point3D(gauss(random), gauss(random), gauss(random)));
    };
    for (const Environment* environment : {static_cast<const Environment*>(&pair.octree),
                                           static_cast<const Environment*>(&pair.raw)}) {
        int returned = 0;
        for (int i = 0; i < 2000; ++i) {
            PathVertex from;
            ASSERT_TRUE(environment->IntersectNearest(Ray::FromOrigin({0.3f, -0.2f, 0.1f}, draw()),
                                                      from, 0));
            Point3D d = draw();
            const Point3D inward = Point3D(0.3f, -0.2f, 0.1f) - from.hit.Point();
            if (Dot(d, inward) < 0.0f) d = d * -1.0f;
            PathVertex next;
            ASSERT_TRUE(environment->IntersectNearestOffset(
                from, Ray::FromOrigin(from.hit.Point(), d), next, 0, 1e-4f));
            // The chord from the start along d is 2·cos(angle to the inward normal).
            const float chord = 2.0f * Dot(d, inward);
            if (Length(next.hit.Point() - from.hit.Point()) < 0.5f * chord) ++returned;
        }
        EXPECT_EQ(returned, 0);
    }
}

}  // namespace
}  // namespace vsdk
