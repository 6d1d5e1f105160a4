// test_tree_environments.cpp: what the Octree and the kDTree Environment must answer alike,
// each case run on both trees beside the Raw Environment: bad rays, refused triangles and
// Exit Blockers, single rays and batches; the hit records of a large mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// Two soups through one box, so that segments meet both; in the tree the second's triangles
// are numbered after the first's.
Array<Handle<Model>> TwoSoupsScene() {
    Array<Handle<Model>> models;
    models.Append(MeshModel(triangle_soup::MakeSoup(400, 10.0f, 1.0f, 3)));
    models.Append(MeshModel(triangle_soup::MakeSoup(400, 10.0f, 1.0f, 4)));
    return models;
}
// The same, the first refusing one triangle, the second an Exit Blocker.
Array<Handle<Model>> JudgedSoupsScene() {
    Array<Handle<Model>> models = TwoSoupsScene();
    models[0]->acceptanceModifier = Handle<HitModifier>(new RefuseTriangle(3));
    models[1]->flags |= Model::kExitBlocker;
    return models;
}

// Between two surface points the owner query names what the full query finds: the same hits
// and misses, model and element, with the tree alone, with hits its models judge and with
// models outside the tree; a miss leaves the owner as it was.
// The queries from a prepared source answer as those between the vertices.
TEST_P(TreeEnvironment, OwnerBetweenSurfacePointsNamesTheNearestBetweenHit) {
    struct Scene {
        const char* name;
        Array<Handle<Model>> (*make)();
    };
    const Scene scenes[] = {{"meshes", TwoSoupsScene},
                            {"judged meshes", JudgedSoupsScene},
                            {"meshes and other shapes", SpheresAndPlanesScene}};
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Built built(GetParam(), scene.make());
        const Environment& environment = *built.environment;
        Point3D low, high;
        environment.GetBounds(low, high);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<PathVertex> points;
        for (int tries = 0; points.size() < 150 && tries < 100000; ++tries) {
            const Point3D o{low.x + (high.x - low.x) * unit(random),
                            low.y + (high.y - low.y) * unit(random),
                            low.z + (high.z - low.z) * unit(random)};
            PathVertex vertex;
            if (environment.IntersectNearest(
                    Ray::FromOrigin(o, triangle_soup::RandomDirection(random)), vertex, 0))
                points.push_back(vertex);
        }
        ASSERT_EQ(points.size(), 150u);
        ExpectOwnersBetweenAsFullQuery(environment, points);
        ExpectSourceQueriesAsVertexQueries(environment, points);
    }
}

// A bumpy grid of 2·n² triangles over [0, size]² moved by −shift along x and y, its
// column nearest x = 0 at −0.
Soup BumpyGrid(uint32_t n, float size, float shift = 0.0f) {
    Soup grid = Grid({-shift, -shift, 0}, n, size);
    for (Point3D& v : grid.vertices) {
        v.z = 0.3f * std::sin(0.7f * v.x) * std::cos(0.5f * v.y);
        if (std::fabs(v.x) < 0.5f * size / static_cast<float>(n)) v.x = -0.0f;
    }
    return grid;
}

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The vertex of a hit on triangle p.element of gathered model index, made as the
// environments made it before they filled flat faces themselves: the shape's own frame.
PathVertex ShapeFilledVertex(const Model& model, int32_t index, int32_t key,
                             const SurfaceParameters& p, const Ray& ray) {
    PathVertex vertex;
    vertex.model = const_cast<Model*>(&model);
    vertex.modelIndex = index;
    vertex.elementId = key;
    HitRecord& hit = vertex.hit;
    hit.shape = model.surface->GetShape();
    hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    hit.modelFrame = model.frame;
    hit.element = p.element;
    hit.parameters = p;
    hit.parametersValid = 1;
    hit.SetFrame(hit.shape->GetTransformedFrameAtParameter(p, model.frame, nullptr), ray.origin);
    return vertex;
}

void ExpectSameVertex(const PathVertex& a, const PathVertex& b) {
    const HitRecord& x = a.hit;
    const HitRecord& y = b.hit;
    const std::pair<const char*, bool> fields[] = {
        {"medium", a.medium == b.medium},
        {"model", a.model == b.model},
        {"light", a.light == b.light},
        {"modelIndex", a.modelIndex == b.modelIndex},
        {"elementId", a.elementId == b.elementId},
        {"shape", x.shape == y.shape},
        {"modelFrame", SameBits(x.modelFrame, y.modelFrame)},
        {"element", x.element == y.element},
        {"geometricFrame", SameBits(x.geometricFrame, y.geometricFrame)},
        {"shadingFrame", SameBits(x.shadingFrame, y.shadingFrame)},
        {"shadingNormal", SameBits(x.shadingNormal, y.shadingNormal)},
        {"localPoint", SameBits(x.localPoint, y.localPoint)},
        {"parameters", SameBits(x.parameters, y.parameters)},
        {"textureCoordinates", SameBits(x.textureCoordinates, y.textureCoordinates)},
        {"rayOrigin", SameBits(x.rayOrigin, y.rayOrigin)},
        {"differentials", SameBits(x.differentials, y.differentials)},
        {"frontOrigin", SameBits(x.frontOrigin, y.frontOrigin)},
        {"backOrigin", SameBits(x.backOrigin, y.backOrigin)},
        {"textureAreaRatio", SameBits(x.textureAreaRatio, y.textureAreaRatio)},
        {"defaultFootprint", SameBits(x.defaultFootprint, y.defaultFootprint)},
        {"textureOffset", SameBits(x.textureOffset, y.textureOffset)},
        {"textureScale", SameBits(x.textureScale, y.textureScale)},
        {"textureRotation", SameBits(x.textureRotation, y.textureRotation)},
        {"textureProjection", x.textureProjection == y.textureProjection},
        {"localPointValid", x.localPointValid == y.localPointValid},
        {"parametersValid", x.parametersValid == y.parametersValid},
        {"textureCoordinatesValid", x.textureCoordinatesValid == y.textureCoordinatesValid},
        {"differentialsValid", x.differentialsValid == y.differentialsValid},
        {"normalPerturbed", x.normalPerturbed == y.normalPerturbed},
        {"frontSide", x.frontSide == y.frontSide},
        {"frameSet", x.frameSet == y.frameSet},
        {"textureChannel", x.textureChannel == y.textureChannel},
    };
    for (const auto& [name, same] : fields)
        EXPECT_TRUE(same) << name;
}

// Vertex normals for a small grid, leaning away from its middle as a dome's would: frames
// that turn with the point.
std::vector<Point3D> LeaningNormals(const Soup& grid) {
    std::vector<Point3D> normals;
    for (const Point3D& v : grid.vertices)
        normals.push_back(Normalize(Point3D{v.x - 2.0f, v.y - 2.0f, 6.0f}));
    return normals;
}

// The hit records of a mesh above the triangle count up to which the trees keep placed
// faces are those the hit model's shape gives, field by field: with the triangles' axes
// kept or worked out at each hit (an octree reading its mesh), under turned and scaled
// placements and under none (the mesh modelled in place), beside a mesh with vertex
// normals (its frames the shape's own), after a locked octree's models moved, and for a
// scene few enough to keep the faces.
TEST(TreeEnvironmentHitRecords, RecordsAreTheShapesOwnFieldByField) {
    struct Case {
        const char* name;
        bool kdTree;
        int32_t cachingSwitch;  // −1: the octree's default
        bool scaled;
        bool moveLocked;
        uint32_t side;          // of the bumpy grid, 2·side² triangles
        bool unplaced = false;  // the grid modelled where it is rendered
    };
    constexpr uint32_t kLarge = 186, kFew = 60;
    const Case cases[] = {
        {"octree, axes kept, scaled", false, -1, true, false, kLarge},
        {"octree, axes kept, unplaced", false, -1, false, false, kLarge, true},
        {"kd-tree, unplaced", true, -1, false, false, kLarge, true},
        {"octree reading its mesh", false, 1000, false, false, kLarge},
        {"octree, locked, moved", false, -1, false, true, kLarge},
        {"kd-tree, scaled", true, -1, true, false, kLarge},
        {"octree, few triangles", false, -1, false, false, kFew},
        {"kd-tree, few triangles", true, -1, false, false, kFew},
    };
    ASSERT_GT(2 * kLarge * kLarge, FaceFrames::kMostPlacedFaces);
    const Soup small = Grid({0, 0, 0}, 8, 4.0f);
    const std::vector<Point3D> normals = LeaningNormals(small);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform turned = Transform::FromEulerAngles(0.3f, -0.2f, 0.5f);
        turned.translation = {-6, -6, 0};
        Transform placement = turned;
        if (c.scaled) {
            for (int k = 0; k < 9; ++k)
                placement.m[k] *= k < 3 ? 1.5f : (k < 6 ? 0.75f : 1.25f);
            placement.type = Transform::kGeneral;
        }
        if (c.unplaced) placement = Transform();
        Array<Handle<Model>> models;
        models.Append(MeshModel(BumpyGrid(c.side, 12.0f, c.unplaced ? 6.0f : 0.0f), placement));
        Transform raised;
        raised.translation = {-2, -2, 4};
        models.Append(MeshModel(small, raised));
        static_cast<MeshShape*>(models[1]->surface->GetShape())
            ->SetNormalList(normals.data(), static_cast<uint32_t>(normals.size()));

        std::unique_ptr<Environment> environment;
        if (c.kdTree) {
            environment.reset(new KDTreeEnvironment());
        } else {
            auto* octree = new OctreeEnvironment();
            environment.reset(octree);
            if (c.cachingSwitch >= 0) {
                octree->SetParameter("Caching Switch", ParameterValue::Integer(c.cachingSwitch),
                                     nullptr);
            }
            if (c.moveLocked) octree->ExecuteCommand(String("Lock Cache"), nullptr);
        }
        ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
        if (c.moveLocked) {
            // The locked tree keeps its triangles; the frames follow the models as they are.
            environment->Shutdown();
            models[0]->frame.translation = {-5.5f, -6.25f, 0.5f};
            ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
        }
        const auto* kd = dynamic_cast<const KDTreeEnvironment*>(environment.get());
        std::mt19937 random(21);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int hits[2] = {0, 0};
        for (int i = 0; i < 600; ++i) {
            // From above and from below, some nearly along the surface.
            const float side = i % 3 == 0 ? -1.0f : 1.0f;
            const Point3D from{14 * unit(random) - 7, 14 * unit(random) - 7,
                               side * (i % 5 == 0 ? 1.5f : 9.0f)};
            const Point3D to{14 * unit(random) - 7, 14 * unit(random) - 7, -side * 3.0f};
            const Ray ray = Ray::FromOrigin(from, to - from);
            PathVertex vertex;
            if (!environment->IntersectNearest(ray, vertex, 0)) continue;
            ASSERT_TRUE(vertex.modelIndex == 0 || vertex.modelIndex == 1);
            SCOPED_TRACE(testing::Message() << "ray " << i << " model " << vertex.modelIndex);
            ++hits[vertex.modelIndex];
            const Model& model = *models[static_cast<uint32_t>(vertex.modelIndex)];
            const int32_t local = vertex.hit.parameters.element;
            int32_t key = environment->GetFirstElementIds()[vertex.modelIndex] + local;
            if (kd != nullptr) {
                // The kd-tree numbers its flattened triangles.
                const SceneElement& entry =
                    kd->GetElementMap()[static_cast<size_t>(vertex.elementId)];
                EXPECT_EQ(entry.model, vertex.modelIndex);
                EXPECT_EQ(entry.element, local);
                key = vertex.elementId;
            }
            ExpectSameVertex(vertex, ShapeFilledVertex(model, vertex.modelIndex, key,
                                                       vertex.hit.parameters, ray));
        }
        EXPECT_GT(hits[0], 200);
        EXPECT_GT(hits[1], 5);
        environment->Shutdown();
    }
}

// A vertex used again, poisoned or holding an earlier hit, gets the record a new vertex
// gets, field by field: on flat faces (placed ones in the small scene, kept axes in the
// large one), on a mesh with vertex normals (whose frames turn with the point), and on a
// model with a texture-coordinate channel.
TEST(TreeEnvironmentHitRecords, AVertexUsedAgainGetsTheRecordOfANewOne) {
    struct Case {
        const char* name;
        bool kdTree;
        uint32_t side;  // of the bumpy grid, 2·side² triangles
    };
    constexpr uint32_t kLarge = 186, kFew = 20;
    const Case cases[] = {
        {"octree, placed faces", false, kFew},
        {"octree, kept axes", false, kLarge},
        {"kd-tree, placed faces", true, kFew},
        {"kd-tree, kept axes", true, kLarge},
    };
    ASSERT_GT(2 * kLarge * kLarge, FaceFrames::kMostPlacedFaces);
    const Soup small = Grid({0, 0, 0}, 8, 4.0f);
    const std::vector<Point3D> normals = LeaningNormals(small);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<Handle<Model>> models;
        models.Append(MeshModel(BumpyGrid(c.side, 12.0f, 6.0f)));
        models[0]->mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
        Transform raised;
        raised.translation = {-2, -2, 4};
        models.Append(MeshModel(small, raised));
        static_cast<MeshShape*>(models[1]->surface->GetShape())
            ->SetNormalList(normals.data(), static_cast<uint32_t>(normals.size()));
        std::unique_ptr<Environment> environment(
            c.kdTree ? static_cast<Environment*>(new KDTreeEnvironment())
                     : static_cast<Environment*>(new OctreeEnvironment()));
        ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
        PathVertex poisoned;
        PathVertex earlier;
        std::memset(static_cast<void*>(&poisoned), 0x5A, sizeof(PathVertex));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int hits[2] = {0, 0};
        for (int i = 0; i < 300; ++i) {
            const float side = i % 3 == 0 ? -1.0f : 1.0f;
            const Point3D from{14 * unit(random) - 7, 14 * unit(random) - 7, side * 9.0f};
            const Point3D to{14 * unit(random) - 7, 14 * unit(random) - 7, -side * 3.0f};
            const Ray ray = Ray::FromOrigin(from, to - from);
            PathVertex fresh;
            if (!environment->IntersectNearest(ray, fresh, 0)) continue;
            SCOPED_TRACE(testing::Message() << "ray " << i << " model " << fresh.modelIndex);
            ASSERT_TRUE(fresh.modelIndex == 0 || fresh.modelIndex == 1);
            ++hits[fresh.modelIndex];
            EXPECT_EQ(fresh.hit.textureChannel,
                      fresh.modelIndex == 0 ? models[0]->mapChannel.Get() : nullptr);
            for (PathVertex* reused : {&poisoned, &earlier}) {
                ASSERT_TRUE(environment->IntersectNearest(ray, *reused, 0));
                ExpectSameVertex(fresh, *reused);
            }
            std::memset(static_cast<void*>(&poisoned), 0x5A, sizeof(PathVertex));
        }
        EXPECT_GT(hits[0], 100);
        EXPECT_GT(hits[1], 5);
        environment->Shutdown();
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
