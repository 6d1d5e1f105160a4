// test_tree_environments.cpp: what the Octree and the kDTree Environment must answer alike,
// each case run on both trees beside the Raw Environment: bad rays, refused triangles and
// Exit Blockers, single rays and batches.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "environment_scenes.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "environments/raw_environment.h"

namespace vsdk {
namespace {

using namespace environment_scenes;

struct TreeCase {
    const char* name;
    Environment* (*make)();
};

/// One tree environment and the Raw Environment, built over the same models.
struct Built {
    Built(const TreeCase& tree, const Array<Handle<Model>>& list)
        : models(list), environment(tree.make()) {
        EXPECT_TRUE(environment->BuildScene(models, nullptr, false));
        EXPECT_TRUE(raw.BuildScene(models, nullptr, false));
    }
    ~Built() {
        environment->Shutdown();
        raw.Shutdown();
    }
    Array<Handle<Model>> models;
    std::unique_ptr<Environment> environment;
    RawEnvironment raw;
};

// The gathered index of a vertex's model: the kDTree Environment numbers the models it
// keeps outside its tree after the gathered list.
int32_t GatheredIndex(const Environment& environment, const PathVertex& vertex) {
    const auto* kd = dynamic_cast<const KDTreeEnvironment*>(&environment);
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    const auto count = static_cast<int32_t>(gathered.Size());
    if (kd == nullptr || vertex.modelIndex < count) return vertex.modelIndex;
    const Model* model = kd->GetUnmeshed()
                             .GetGatheredModels()[static_cast<uint32_t>(vertex.modelIndex - count)]
                             .Get();
    for (int32_t j = 0; j < count; ++j)
        if (gathered[static_cast<uint32_t>(j)].Get() == model) return j;
    return -1;
}

// The hit's model and its local triangle (the scenes here have one mesh model first).
Answer Of(const Environment& environment, const Ray& ray, const PathVertex& vertex, bool hit) {
    Answer answer;
    answer.hit = hit;
    if (hit) {
        answer.model = GatheredIndex(environment, vertex);
        answer.key = vertex.hit.element;
        answer.t = ParameterOf(ray, vertex.hit.Point());
    }
    return answer;
}
Answer NearestOf(const Environment& environment, const Ray& ray) {
    PathVertex vertex;
    const bool hit = environment.IntersectNearest(ray, vertex, 0);
    return Of(environment, ray, vertex, hit);
}

class TreeEnvironment : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeEnvironment, BadRaysAndEmptyScenesFindNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Ray bad[] = {
        Ray::FromOrigin({nan, 0, 0}, {1, 0, 0}), Ray::FromOrigin({0, 0, 0}, {0, inf, 0}),
        Ray::FromOrigin({0.5f, 0.5f, 2}, {0, 0, 0}), Ray::Segment({0, 0, 0}, {nan, 1, 1})};
    const std::unique_ptr<Environment> unbuilt(GetParam().make());
    Point3D low, high;
    EXPECT_FALSE(unbuilt->GetBounds(low, high));
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty scene" : "squares");
        Array<Handle<Model>> models;
        if (!empty) {
            models.Append(MeshModel(TwoSquares()));
            models.Append(SphereModel({0.5f, 0.5f, 0.5f}, 0.2f));
        }
        Built built(GetParam(), models);
        for (const Environment* environment :
             {static_cast<const Environment*>(built.environment.get()),
              static_cast<const Environment*>(&built.raw)}) {
            for (const Ray& ray : bad) {
                PathVertex vertex;
                EXPECT_FALSE(environment->IntersectNearest(ray, vertex, 0));
                EXPECT_FALSE(environment->IsOccluded(ray, 0));
                Array<PathVertex> hits;
                EXPECT_EQ(environment->IntersectAll(PathVertex(), ray, hits, 0, 0.0f), 0u);
            }
            // Inside the squares' box, inside the tree but for the sphere, and above.
            for (const Point3D& origin :
                 {Point3D{0.5f, 0.5f, 0.5f}, Point3D{0.5f, 0.5f, 0.9f}, Point3D{0.5f, 0.5f, 5}}) {
                const Point3D directions[5] = {
                    {0, 0, 0}, {nan, 0, 1}, {0, 0, inf}, {0, 0, 0}, {0, 0, 0}};
                const Point3D targets[5] = {
                    {nan, 0, 0}, {0, inf, 0}, origin, origin, {nan, nan, nan}};
                PathVertex vertices[5];
                for (PathVertex& vertex : vertices)
                    vertex.modelIndex = 77;
                uint8_t blocked[5];
                EXPECT_EQ(environment->IntersectNearestBatch(5, origin, directions, vertices, 0),
                          0u);
                EXPECT_EQ(environment->IsOccludedBatch(5, origin, targets, blocked, 0), 0u);
                for (const PathVertex& vertex : vertices) {
                    // A miss leaves the vertex as it was but for its element.
                    EXPECT_EQ(vertex.hit.element, -1);
                    EXPECT_EQ(vertex.modelIndex, 77);
                }
            }
        }
    }
}

TEST_P(TreeEnvironment, RefusedTriangleIsLookedThroughSingleAndBatched) {
    Array<Handle<Model>> models;
    models.Append(MeshModel(TwoSquares()));
    models[0]->acceptanceModifier = Handle<HitModifier>(new RefuseTriangle(0));
    Built built(GetParam(), models);
    // Triangle 0 of the upper square is the x > y half; triangle 2 lies below it.
    struct Case {
        Point3D origin;
        const char* where;
    };
    for (const Case& c : {Case{{0.5f, 0.5f, 3.0f}, "above the tree: ray by ray"},
                          Case{{0.5f, 0.5f, 0.5f}, "inside the tree: packets"}}) {
        SCOPED_TRACE(c.where);
        const bool above = c.origin.z > 1;
        const float down = above ? -1.0f : 1.0f;
        const Point3D directions[7] = {
            {0.1f, -0.05f, down},  {-0.1f, 0.05f, down}, {0.05f, -0.1f, down}, {-0.05f, 0.1f, down},
            {0.12f, -0.12f, down}, {0.0f, 0.01f, -down}, {0.0f, 0.0f, -down}};
        // From above: through refused triangle 0 onto triangle 2; triangle 1 is accepted.
        const int32_t fromAbove[7] = {2, 1, 2, 1, 2, -1, -1};
        PathVertex vertices[7];
        built.environment->IntersectNearestBatch(7, c.origin, directions, vertices, 0);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const Ray ray = Ray::FromOrigin(c.origin, directions[i]);
            const Answer single = NearestOf(*built.environment, ray);
            const Answer raw = NearestOf(built.raw, ray);
            ExpectSame(single, raw, ray);
            ExpectSame(Of(*built.environment, ray, vertices[i], vertices[i].hit.element != -1), raw,
                       ray);
            if (single.hit) {
                EXPECT_NE(single.key, 0);
            }
            if (above) {
                EXPECT_EQ(single.hit ? single.key : -1, fromAbove[i]);
                EXPECT_EQ(vertices[i].hit.element, fromAbove[i]);
                if (fromAbove[i] >= 0) {
                    EXPECT_EQ(vertices[i].elementId, fromAbove[i]);
                }
            }
        }
    }
}

TEST_P(TreeEnvironment, ExitBlockerIsHitFromTheFrontAndBlocksBothWays) {
    Soup square = TwoSquares();
    square.vertices.resize(4);
    square.indices.resize(6);  // the square at z = 1, facing +z
    Array<Handle<Model>> models;
    models.Append(MeshModel(square));
    models[0]->flags |= Model::kExitBlocker;
    models.Append(SphereModel({0.5f, 0.5f, -3}, 1.0f));
    Built built(GetParam(), models);
    const Ray down = Ray::FromOrigin({0.5f, 0.4f, 3}, {0, 0, -1});
    const Ray up = Ray::FromOrigin({0.5f, 0.4f, 0.5f}, {0, 0, 1});
    const Ray upFromBelow = Ray::FromOrigin({0.5f, 0.4f, -1.5f}, {0, 0, 1});
    for (const Ray& ray : {down, up, upFromBelow})
        ExpectSame(NearestOf(*built.environment, ray), NearestOf(built.raw, ray), ray);
    for (const Environment* environment : {static_cast<const Environment*>(built.environment.get()),
                                           static_cast<const Environment*>(&built.raw)}) {
        EXPECT_EQ(NearestOf(*environment, down).model, 0);
        EXPECT_FALSE(NearestOf(*environment, up).hit);
        EXPECT_FALSE(NearestOf(*environment, upFromBelow).hit);
        EXPECT_TRUE(environment->IsOccluded(Ray::Segment({0.5f, 0.4f, 3}, {0.5f, 0.4f, 0}), 0));
        EXPECT_TRUE(environment->IsOccluded(Ray::Segment({0.5f, 0.4f, 0}, {0.5f, 0.4f, 3}), 0));
    }
    // From just below the square and from further down: only down, onto the sphere.
    for (const Point3D& origin : {Point3D{0.5f, 0.4f, 0.5f}, Point3D{0.5f, 0.4f, 0.99f}}) {
        PathVertex vertices[5];
        const Point3D directions[5] = {
            {0, 0, 1}, {0.1f, 0, 1}, {0, 0.1f, 1}, {0, 0, -1}, {0.05f, 0, 1}};
        built.environment->IntersectNearestBatch(5, origin, directions, vertices, 0);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(vertices[i].hit.element != -1, i == 3);
            if (i == 3) {
                EXPECT_EQ(GatheredIndex(*built.environment, vertices[i]), 1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeEnvironment,
    ::testing::Values(TreeCase{"octree", []() -> Environment* { return new OctreeEnvironment(); }},
                      TreeCase{"kd_tree",
                               []() -> Environment* { return new KDTreeEnvironment(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vsdk
