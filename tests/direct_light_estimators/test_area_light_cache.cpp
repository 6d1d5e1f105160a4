// test_area_light_cache.cpp: the emitting-triangle records and their visibility classes.
#include "direct_light_estimators/area_light_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <regex>
#include <vector>

#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "geometry/clearance_hull.h"
#include "geometry/ray.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "sampling/mersenne_twister_generator.h"
#include "support/light_scene.h"
#include "surfaces/plane.h"

namespace vsdk {
namespace {

using namespace test_support;

// The unit square centred at (0, 0, 1), emitting downward.
Handle<Model> SquareLight(uint32_t flags = Emitter::kDefaultFlags) {
    Handle<Emittance> emittance = AreaEmittance();
    emittance->GetEmitter().SetFlags(flags);
    return Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, emittance, "Square");
}

struct BuiltCache {
    LightScene scene;
    AreaLightCache cache;
    RecordingLog log;
    void Build() {
        scene.Build();
        cache.Build(scene.GetEnvironment(), log);
    }
};

TEST(AreaLightCache, CachesEachEmittingTriangleInWorldSpace) {
    BuiltCache built;
    built.scene.Add(Rectangle(-5, 5, -5, 5, 0, false, {}, {}, "Floor"));
    Handle<Model> light = built.scene.Add(SquareLight());
    light->frame.translation = {0, 0, 0.5f};  // the corners are placed by the model's frame
    built.Build();

    EXPECT_EQ(built.log.written,
              "Refraction Enhanced DL Estimator: Optimizing area light computation. (cached 2 area "
              "lights)\n");
    ASSERT_EQ(built.cache.Count(), 2u);
    for (uint32_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const CachedAreaFace& face = built.cache[j];
        EXPECT_EQ(face.model.Get(), light.Get());
        EXPECT_EQ(face.lightIndex, 1);
        EXPECT_EQ(face.faceIndex, int32_t(j));
        EXPECT_EQ(face.elementId, 2 + int32_t(j));  // after the floor's two triangles
        EXPECT_EQ(face.twoSided, 0);
        EXPECT_NEAR(face.area, 0.5f, 1e-6f);
        EXPECT_NEAR(face.centroid.z, 1.5f, 1e-6f);
        // Half the diagonal's distance from a right triangle's centroid to its far corners.
        EXPECT_NEAR(face.boundingRadius, std::sqrt(5.0f) / 3.0f, 1e-6f);
        // Heights above the face: the emitting side is below.
        EXPECT_NEAR(face.plane.GetSignedDistance({0.1f, 0.2f, 0.0f}), 1.5f, 1e-6f);
        EXPECT_NEAR(face.plane.GetSignedDistance({0.1f, 0.2f, 2.0f}), -0.5f, 1e-6f);
    }
}

TEST(AreaLightCache, ReportsWhatItCannotUse) {
    {
        SCOPED_TRACE("an emitting plane is infinite");
        BuiltCache built;
        Handle<Model> plane(new Model());
        plane->surface = Handle<Surface>(new Plane());
        plane->emittance = AreaEmittance();
        plane->SetLabel("Sky");
        built.scene.Add(plane);
        built.Build();
        EXPECT_EQ(built.log.written,
                  "Refraction Enhanced DL Estimator: Optimizing area light computation.Warning: "
                  "Light source Sky is infinite - can not treat as area light.\n (cached 0 area "
                  "lights)\n");
    }
    {
        SCOPED_TRACE("a zero-area face is dropped");
        BuiltCache built;
        built.scene.Add(MeshModel({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {2, 2, 1}},
                                  {0, 2, 1, 0, 1, 1, 1, 2, 3}, {}, AreaEmittance(), "Strip"));
        built.Build();
        EXPECT_EQ(built.log.written,
                  "Refraction Enhanced DL Estimator: Optimizing area light computation.Warning: "
                  "Light source Strip contains degenerate faces of zero size! (face:1)\n (cached 2 "
                  "area lights)\n");
        ASSERT_EQ(built.cache.Count(), 2u);
        EXPECT_EQ(built.cache[1].faceIndex, 2);
    }
    {
        SCOPED_TRACE("black emitters and emitters without a side or the emitter bit add nothing");
        BuiltCache built;
        built.scene.Add(Rectangle(0, 1, 0, 1, 1, true, {}, AreaEmittance({0, 0, 0})));
        built.scene.Add(SquareLight(EmitterFlags::kEmitter));
        built.scene.Add(SquareLight(EmitterFlags::kFrontSide));
        built.Build();
        EXPECT_EQ(built.cache.Count(), 0u);
    }
}

TEST(AreaLightCache, BackOnlyEmittersReverseTheirCornersAndTwoSidedOnesNeverFaceAway) {
    BuiltCache built;
    built.scene.Add(SquareLight(EmitterFlags::kEmitter | EmitterFlags::kBackSide));
    built.scene.Add(
        SquareLight(EmitterFlags::kEmitter | EmitterFlags::kBackSide | EmitterFlags::kFrontSide));
    built.Build();
    ASSERT_EQ(built.cache.Count(), 4u);
    const CachedAreaFace& back = built.cache[0];
    EXPECT_EQ(back.twoSided, 0);
    // The mesh faces down; a back-only emitter lights upward.
    EXPECT_GT(Cross(back.vertices[1] - back.vertices[0], back.vertices[2] - back.vertices[0]).z,
              0.0f);
    EXPECT_GT(back.plane.GetSignedDistance({0, 0, 2}), 0.0f);

    RandomGenerator generator;
    PathVertex light;
    const PathVertex below = FloorVertex(nullptr, {0, 0, 0});
    const PathVertex above = FloorVertex(nullptr, {0, 0, 2});
    const Environment& environment = built.scene.GetEnvironment();
    EXPECT_EQ(
        built.cache.ClassifyVisibility(environment, generator, 0, below, 4, false, false, light, 0),
        FaceVisibility::BackFacing);
    EXPECT_EQ(built.cache[2].twoSided, 1);
    for (const PathVertex* shading : {&below, &above}) {
        EXPECT_NE(built.cache.ClassifyVisibility(environment, generator, 2, *shading, 4, false,
                                                 false, light, 0),
                  FaceVisibility::BackFacing);
    }
}

TEST(AreaLightCache, ClassifiesByTheTestRaysThatAreStopped) {
    struct Case {
        const char* name;
        Handle<Model> blocker;
        uint32_t samples;
        bool pseudoCaustics;
        FaceVisibility expected;
    };
    auto glass = [] {
        return Handle<Material>(new ColoredComponentMaterial(
            ScatteringComponent::kSpecularRefraction, {1, 1, 1}, 1.5f));
    };
    auto nonCaster = [] {
        Handle<Model> wall = Rectangle(-2, 2, -2, 2, 0.5f, false);
        wall->flags &= ~Model::kShadowCaster;
        return wall;
    };
    const Case cases[] = {
        {"nothing between", {}, 8, false, FaceVisibility::Unoccluded},
        {"no test rays", Rectangle(-2, 2, -2, 2, 0.5f, false), 0, false,
         FaceVisibility::Unoccluded},
        {"an opaque wall", Rectangle(-2, 2, -2, 2, 0.5f, false), 8, false,
         FaceVisibility::Occluded},
        {"a wall that casts no shadow", nonCaster(), 8, false, FaceVisibility::Unoccluded},
        {"thin glass lets light through",
         Rectangle(-2, 2, -2, 2, 0.5f, false,
                   Handle<Material>(new PaneMaterial({0.8f, 0.8f, 0.8f}))),
         8, false, FaceVisibility::Mixed},
        {"a refractor with pseudo-caustics", Rectangle(-2, 2, -2, 2, 0.5f, false, glass()), 8, true,
         FaceVisibility::Mixed},
        {"a refractor without them", Rectangle(-2, 2, -2, 2, 0.5f, false, glass()), 8, false,
         FaceVisibility::Occluded},
        // Over x ≤ 0 a wall at half height hides the test points with x < 0 of both
        // triangles (they meet along the diagonal through the centre).
        {"a half wall", Rectangle(-2, 0, -2, 2, 0.5f, false), 64, false, FaceVisibility::Mixed},
    };
    // One light vertex for every scene, as a render thread keeps one for all its faces.
    PathVertex light;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltCache built;
        built.scene.Add(SquareLight());
        if (!c.blocker.IsEmpty()) built.scene.Add(c.blocker);
        built.Build();
        TestEnvironment& environment = built.scene.GetEnvironment();
        environment.nearestQueries = 0;
        RandomGenerator generator;
        const PathVertex shading = FloorVertex(nullptr, {0, 0, 0});
        uint32_t classes[4] = {};
        for (uint32_t face = 0; face < 2; ++face) {
            ++classes[int(built.cache.ClassifyVisibility(environment, generator, face, shading,
                                                         c.samples, c.pseudoCaustics, false, light,
                                                         0))];
        }
        EXPECT_EQ(classes[int(c.expected)], 2u);
        if (c.samples == 0) {
            EXPECT_EQ(environment.nearestQueries.load(), 0u);
        }
    }
}

// One tree environment over a model list, logging to a kernel of its own, with a cache over
// it that classifies with or without the hull check.
struct CheckedTree {
    CheckedTree(Environment* tree, const Array<Handle<Model>>& models, bool checks)
        : log(new RecordingLog()),
          kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)),
          environment(tree) {
        kernel.Adopt(*environment);
        EXPECT_TRUE(environment->BuildScene(models, nullptr, false));
        RecordingLog cacheLog;
        cache.Build(*environment, cacheLog);
        cache.SetChecksHulls(checks);
    }
    RecordingLog* log;  // owned by the kernel's log handle
    Kernel kernel;
    std::unique_ptr<Environment> environment;
    AreaLightCache cache;
    MersenneTwisterGenerator generator;
    PathVertex light;
};

// The hull check in front of the test rays changes nothing they answer: on both trees, for
// floor points under a square light that a wall hides wholly, in part or not at all, the
// classes, every later draw and the ray counts logged at shutdown are those of the test rays
// alone, whether each face has a hull of its own or the two share one; the check clears most
// faces where nothing is between, those beside the wall's edge, and none behind it. The
// square is flat, or folded along the diagonal its triangles share.
TEST(AreaLightCache, HullCheckAnswersAsTheTestRays) {
    struct Scene {
        const char* name;
        float wallEnd;  // the wall at half height spans x from −2 to this (none below −2)
        uint32_t leastCleared, mostCleared;  // of the 400 classifications
        uint32_t leastPairs, mostPairs;      // of the 200 points, by one hull for both faces
        int floorCells;                      // along each side: 10 makes the trees walk leaves
        float fold;                          // how far one corner of the square lies below it
        bool cornerBlock;  // a small square just under the corner only the second face holds
    };
    // Points beyond x = 0.5 see the light past the half wall's edge.
    const Scene scenes[] = {
        {"nothing between", -3.0f, 300, 400, 150, 200, 1, 0.0f, false},
        {"a half wall", 0.0f, 100, 300, 50, 150, 1, 0.0f, false},
        {"a whole wall", 2.0f, 0, 0, 0, 0, 1, 0.0f, false},
        {"a half wall over a floor of 200 triangles", 0.0f, 100, 300, 50, 150, 10, 0.0f, false},
        {"nothing between, folded", -3.0f, 300, 400, 150, 200, 1, 0.2f, false},
        {"a half wall, folded", 0.0f, 100, 300, 50, 150, 1, 0.2f, false},
        // The first face's own hull clears it from every point; no hull clears both.
        {"a block under the second face", -3.0f, 150, 250, 0, 0, 1, 0.0f, true},
        {"a block under the second face, folded", -3.0f, 150, 250, 0, 0, 1, 0.2f, true}};
    struct Tree {
        const char* name;
        Environment* (*make)();
    };
    const Tree trees[] = {
        {"octree", []() -> Environment* { return new OctreeEnvironment(); }},
        {"kd-tree", []() -> Environment* { return new KDTreeEnvironment(); }},
    };
    for (const Tree& tree : trees) {
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(std::string(tree.name) + ", " + scene.name);
            Array<Handle<Model>> models;
            std::vector<Point3D> corners;
            std::vector<uint32_t> indices;
            const int n = scene.floorCells;
            for (int j = 0; j <= n; ++j) {
                for (int i = 0; i <= n; ++i)
                    corners.push_back({-2.0f + 4.0f * float(i) / float(n),
                                       -2.0f + 4.0f * float(j) / float(n), 0.0f});
            }
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const auto a = static_cast<uint32_t>(j * (n + 1) + i);
                    const auto b = a + 1, d = a + static_cast<uint32_t>(n + 1), e = d + 1;
                    indices.insert(indices.end(), {a, b, e, a, e, d});
                }
            }
            models.Append(MeshModel(corners, indices, {}, {}, "Floor"));
            // SquareLight's corners and winding, the corner its first triangle alone holds
            // lowered by the fold.
            models.Append(MeshModel({{-0.5f, -0.5f, 1.0f},
                                     {0.5f, -0.5f, 1.0f - scene.fold},
                                     {0.5f, 0.5f, 1.0f},
                                     {-0.5f, 0.5f, 1.0f}},
                                    {0, 2, 1, 0, 3, 2}, {}, AreaEmittance(), "Square"));
            if (scene.wallEnd > -2.0f) {
                models.Append(Rectangle(-2, scene.wallEnd, -2, 2, 0.5f, false, {}, {}, "Wall"));
            }
            if (scene.cornerBlock) {
                models.Append(Rectangle(-0.5f, -0.3f, 0.3f, 0.5f, 0.9f, false, {}, {}, "Block"));
            }
            CheckedTree checked(tree.make(), models, true);
            CheckedTree paired(tree.make(), models, true);
            CheckedTree unchecked(tree.make(), models, false);
            ASSERT_EQ(checked.cache.Count(), 2u);
            EXPECT_EQ(checked.cache[0].pairsWithNext, 1);
            EXPECT_EQ(checked.cache[1].pairsWithNext, 0);

            std::mt19937 random(7);
            std::uniform_real_distribution<float> spread(-1.5f, 1.5f);
            uint32_t cleared = 0, pairs = 0, classes[4] = {};
            for (int i = 0; i < 200; ++i) {
                // A real floor hit, with the origins a render's hit carries.
                const Point3D above{spread(random), spread(random), 0.25f};
                const Ray down = Ray::Segment(above, above - Point3D{0, 0, 1});
                PathVertex shadingA, shadingB, shadingC;
                ASSERT_TRUE(checked.environment->IntersectNearest(down, shadingA, 0));
                ASSERT_TRUE(unchecked.environment->IntersectNearest(down, shadingB, 0));
                ASSERT_TRUE(paired.environment->IntersectNearest(down, shadingC, 0));
                SegmentSource sourceA, sourceB, sourceC;
                Environment::PrepareSegmentSource(shadingA, sourceA);
                Environment::PrepareSegmentSource(shadingB, sourceB);
                Environment::PrepareSegmentSource(shadingC, sourceC);
                FacePairVerdict verdict;
                for (uint32_t face = 0; face < 2; ++face) {
                    // The two faces of a point differ in their test rays as a render's may.
                    const uint32_t samples = 1 + static_cast<uint32_t>((i + 5 * face) % 12);
                    const FaceVisibility a = checked.cache.ClassifyVisibility(
                        *checked.environment, checked.generator, face, sourceA, samples, false,
                        false, checked.light, 0);
                    const FaceVisibility b = unchecked.cache.ClassifyVisibility(
                        *unchecked.environment, unchecked.generator, face, sourceB, samples, false,
                        false, unchecked.light, 0);
                    const FaceVisibility c = paired.cache.ClassifyVisibility(
                        *paired.environment, paired.generator, face, sourceC, samples, false, false,
                        paired.light, 0, &verdict);
                    ASSERT_EQ(a, b) << "point " << i << ", face " << face;
                    ASSERT_EQ(c, b) << "point " << i << ", face " << face;
                    ++classes[int(a)];
                    ClearanceHull hull;
                    if (MakeFaceTestHull(*checked.environment, checked.cache[face], sourceA,
                                         hull) &&
                        checked.environment->ClearsHull(hull, 0, 0)) {
                        ++cleared;
                        EXPECT_EQ(a, FaceVisibility::Unoccluded);
                    }
                }
                ASSERT_EQ(verdict.first, 0) << "point " << i;
                if (verdict.clear) {
                    ++pairs;
                    ClearanceHull hull;
                    ASSERT_TRUE(MakeFacePairHull(*paired.environment, paired.cache[0],
                                                 paired.cache[1], sourceC, hull));
                    EXPECT_TRUE(paired.environment->ClearsHull(hull, 0, 0));
                }
                const float next = unchecked.generator.NextFloat();
                ASSERT_EQ(checked.generator.NextFloat(), next) << "point " << i;
                ASSERT_EQ(paired.generator.NextFloat(), next) << "point " << i;
            }
            EXPECT_GE(cleared, scene.leastCleared);
            EXPECT_LE(cleared, scene.mostCleared);
            EXPECT_GE(pairs, scene.leastPairs);
            EXPECT_LE(pairs, scene.mostPairs);
            if (scene.wallEnd == 0.0f) {
                // The half wall gives every class but the back-facing one.
                EXPECT_GT(classes[int(FaceVisibility::Occluded)], 0u);
                EXPECT_GT(classes[int(FaceVisibility::Mixed)], 0u);
                EXPECT_GT(classes[int(FaceVisibility::Unoccluded)], 0u);
            }
            EXPECT_TRUE(checked.environment->Shutdown());
            EXPECT_TRUE(paired.environment->Shutdown());
            EXPECT_TRUE(unchecked.environment->Shutdown());
            EXPECT_NE(checked.log->written.find("Total Ray Tests"), std::string::npos);
            // The build lines time themselves in whole seconds, which a busy host may tip.
            const std::regex seconds("\\([0-9]+ seconds\\)");
            const std::string expected = std::regex_replace(unchecked.log->written, seconds, "(s)");
            EXPECT_EQ(std::regex_replace(checked.log->written, seconds, "(s)"), expected);
            EXPECT_EQ(std::regex_replace(paired.log->written, seconds, "(s)"), expected);
        }
    }
}

}  // namespace
}  // namespace vsdk
