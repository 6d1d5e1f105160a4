// test_path_space_engine_metropolis.cpp: single-technique paths, the light-hit weight and the
// strategy probabilities of the Metropolis tracer, against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>

#include "environments/environment.h"
#include "geometry/ray.h"
#include "path_space/path_space_engine.h"
#include "path_space_scenes.h"

namespace vsdk {
namespace {

using namespace path_space_test;

// Checks paths made by one technique at a time, where the same light can be reached either by a
// sampled light point or by a ray that happens to hit the emitter. Those two ways must share the
// energy, so one test expects the hit weight w and another its complement 1 − w for the same
// geometry. The fixture provides the eye path and the light point, and the tests extend or shorten
// copies of them. The final test covers the probability of choosing a strategy and ending the
// subpaths where they ended.
constexpr float kPi = 3.14159265f;

/// Default pinhole camera at the origin, a Lambert (ρ = 0.5) square at z = 2 facing it, a
/// 1 × 1 Diffuse Light square at z = 1 facing the square, centred on (1, 0, 1); eye path
/// camera → x1 = (0, 0, 2), light point L = (1, 0, 1).
class SinglePaths : public testing::Test {
  protected:
    // Leaves the sampling densities of the nodes unset; the weight test passes the light point
    // density as an argument. Unit throughputs make a path's result equal to its contribution.
    void SetUp() override {
        fixture.AddCamera(64, 64);
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        fixture.scene->AddModel(
            Rectangle(0.5f, 1.5f, -0.5f, 0.5f, 1, false, Lambert(0.0f), WhiteDiffuseLight()));
        fixture.Build();
        engine.SetScene(fixture.scene, fixture.environment);
        const Environment& environment = *fixture.environment;

        eye.Initialize(2, 0);
        eyeNodes.Initialize(2, 0);
        RecordPathStart(fixture.scene->activeCamera->GetFrame(), eye[0].hit);
        eyeNodes[0].kind = PathNode::kCameraPoint;
        eyeNodes[0].throughput = RGB(1, 1, 1);
        ASSERT_TRUE(environment.IntersectNearest(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), eye[1], 0));
        eyeNodes[1].kind = PathNode::kCameraRay;
        eyeNodes[1].direction = {0, 0, 1};
        eyeNodes[1].throughput = RGB(1, 1, 1);

        // Looks back at the emitter from half a unit in front of it, so the recorded point is (1,
        // 0, 1) with the emitter's normal and material.
        ASSERT_TRUE(
            environment.IntersectNearest(Ray::FromOrigin({1, 0, 1.5f}, {0, 0, -1}), lightPoint, 0));
        lightPoint.hit.frameSet = 0;  // a light point emits only
        lightNode.kind = PathNode::kVisibleLightPoint;
        lightNode.throughput = RGB(1, 1, 1);
    }

    SceneFixture fixture;
    PathSpaceEngine engine;
    Array<PathVertex> eye;
    Array<PathNode> eyeNodes;
    PathVertex lightPoint;
    PathNode lightNode;
};

// x1 toward L: Lambert density cos/π at 45° times the roulette survival of ρ = 0.5, times
// |d·n|/|d|³ at L for d = (1, 0, −1); the light point density is 1 / (A · sources) = 1.
const float kHitDensity = 0.70710678f / kPi * 0.5f * (1.0f / (1.41421356f * 2.0f));
// Squared densities again: 0.0397887² / (0.0397887² + 1) is about 0.00158, so a sampled light
// point keeps about 0.99842 of the contribution.
const float kHitWeight = kHitDensity * kHitDensity / (kHitDensity * kHitDensity + 1.0f);

TEST_F(SinglePaths, ALightPointOnAVisibleEmitterIsWeightedAgainstHittingIt) {
    // The arguments are the last eye vertex, the light point and the density of having sampled
    // that point.
    EXPECT_NEAR(engine.GetLightHitWeight(1, eye, lightPoint, 1.0f), kHitWeight, 1e-6f);

    // f(x1) = ρ/π · cos, Le toward x1 = cos / |d|², both cosines 1/√2, |d|² = 2.
    const float unweighted = 0.5f / kPi * 0.25f;
    struct Case {
        int32_t kind;
        float factor;
    };
    // Only a visible emitter can also be hit by a scattered ray. A plain light point has no
    // competing technique and keeps its full value.
    for (const Case c : {Case{PathNode::kVisibleLightPoint, 1.0f - kHitWeight},
                         Case{PathNode::kLightPoint, 1.0f}}) {
        SCOPED_TRACE(c.kind);
        lightNode.kind = c.kind;
        RGB result, contribution;
        uint32_t components = 0;
        ASSERT_TRUE(engine.EvaluateUnidirectionalPath(eye, eyeNodes, &lightPoint, lightNode, result,
                                                      contribution, components));
        EXPECT_NEAR(result.g, unweighted * c.factor, 1e-4f * unweighted);
        EXPECT_EQ(result, contribution);  // the eye throughput is 1
        EXPECT_EQ(components, uint32_t(ScatteringComponent::kDiffuse));
    }
}

// Extends the path from x1 = (0, 0, 2) along (1, 0, −1) to (1, 0, 1), the same point the fixture
// sampled, so the weight must be the very one subtracted in the previous test.
TEST_F(SinglePaths, AnEmitterHitAfterADiffuseBounceTakesTheComplementaryWeight) {
    Array<PathVertex> path = eye;
    Array<PathNode> nodes = eyeNodes;
    path.Append(PathVertex());
    nodes.Append(PathNode());
    const Point3D toLight = Normalize(Point3D{1, 0, -1});
    // The ray starts on a surface, so the offset form is given the vertex it leaves, which keeps
    // it from meeting the same surface again.
    ASSERT_TRUE(fixture.environment->IntersectNearestOffset(
        path[1], Ray::FromOrigin({0, 0, 2}, toLight), path[2], 0, 0.001f));
    nodes[2].kind = PathNode::kScatteredRay;
    // The component of the last bounce decides the weight: after a diffuse one a light point could
    // have been sampled instead, so the hit has to share.
    nodes[2].components = ScatteringComponent::kDiffuse;
    nodes[2].direction = toLight;
    nodes[2].throughput = RGB(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(engine.GetUnidirectionalHitWeight(2, path, nodes), kHitWeight, 1e-6f);
    // At index 1 the ray comes straight from the camera, with no surface before it from which a
    // light point could have been joined, so nothing competes.
    EXPECT_EQ(engine.GetUnidirectionalHitWeight(1, path, nodes), 1.0f);  // seen directly

    RGB result, contribution;
    uint32_t components = 0;
    // A null light point asks for the emitter hit by the last eye vertex. The contribution leaves
    // out the eye throughput and the result includes it, hence the factor 0.5 between them below.
    ASSERT_TRUE(engine.EvaluateUnidirectionalPath(path, nodes, nullptr, lightNode, result,
                                                  contribution, components));
    // The emitter's radiance is 1 whatever the angle.
    EXPECT_NEAR(contribution.r, kHitWeight, 1e-6f);
    EXPECT_NEAR(result.r, 0.5f * kHitWeight, 1e-6f);

    // Not a valid pair: light nodes and vertices differ in number; the camera alone.
    Array<PathVertex> light;
    Array<PathNode> lightNodes;
    lightNodes.Append(PathNode());
    float column = 0, row = 0;
    EXPECT_FALSE(engine.EvaluatePath(path, nodes, light, lightNodes, result, column, row));
    lightNodes.SetSize(0);
    // With the light subpath empty as well, a lone camera vertex forms no path.
    path.SetSize(1);
    nodes.SetSize(1);
    EXPECT_FALSE(engine.EvaluatePath(path, nodes, light, lightNodes, result, column, row));
}

TEST(PathSpaceEngineMetropolis, AnEmitterSeenDirectlyHasWeightOne) {
    SceneFixture fixture;
    fixture.AddCamera(8, 8);
    fixture.scene->AddModel(Rectangle(-1, 1, -1, 1, 2, true, Lambert(0.0f), WhiteDiffuseLight()));
    fixture.Build();
    PathSpaceEngine engine;
    engine.SetScene(fixture.scene, fixture.environment);
    Array<PathVertex> eye, light;
    Array<PathNode> eyeNodes, lightNodes;
    eye.Initialize(2, 0);
    eyeNodes.Initialize(2, 0);
    RecordPathStart(fixture.scene->activeCamera->GetFrame(), eye[0].hit);
    ASSERT_TRUE(
        fixture.environment->IntersectNearest(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), eye[1], 0));
    eyeNodes[1].kind = PathNode::kCameraRay;
    eyeNodes[1].throughput = RGB(0.25f, 0.25f, 0.25f);
    RGB contribution;
    float column = 0, row = 0;
    ASSERT_TRUE(engine.EvaluatePath(eye, eyeNodes, light, lightNodes, contribution, column, row));
    // Radiance 1 times throughput 0.25 with no reduction, in contrast to the hit after a bounce.
    EXPECT_NEAR(contribution.r, 0.25f, 1e-6f);
}

// The probability is that of the strategy times 1 − survival for a subpath that was ended by
// roulette: 0.75 on the eye side and 0.6 on the light side. The kind of path is read from the
// array lengths.
TEST_F(SinglePaths, StrategyProbabilitiesMultiplyTheStrategyAndTheTerminations) {
    Array<PathVertex> light, none;
    Array<PathNode> lightNodes, noNodes;
    light.Append(lightPoint);
    light.Append(eye[1]);
    lightNodes.Append(lightNode);
    lightNodes.Append(PathNode());
    lightNodes[1].survival = 0.4f;
    eyeNodes[1].survival = 0.25f;
    Array<PathVertex> lightOnly = light, camera = eye, pointOnly;
    lightOnly.SetSize(1);
    pointOnly.Append(lightPoint);
    Array<PathNode> pointNodes;
    pointNodes.Append(lightNode);
    // A lone camera vertex with a longer light subpath means light tracing. No eye termination
    // applies there, so custom gives 0.6 · 0.2 = 0.12.
    camera.SetSize(1);
    Array<PathNode> cameraNodes = eyeNodes;
    cameraNodes.SetSize(1);
    Array<PathNode> escapedNodes = eyeNodes;
    // Three nodes over two vertices mark an escape. The path ended by leaving the scene, not by
    // roulette, so no termination factor enters.
    escapedNodes.Append(PathNode());

    struct Case {
        const char* name;
        // These are references, so the arrays declared above must outlive the table.
        const Array<PathVertex>& eye;
        const Array<PathNode>& eyeNodes;
        const Array<PathVertex>& light;
        const Array<PathNode>& lightNodes;
        float defaults, custom;  // with (1, 0, 0) and with (0.5, 0.3, 0.2)
    };
    const Case cases[] = {
        {"escaped", eye, escapedNodes, none, noNodes, 1.0f, 0.5f},
        {"light point", eye, eyeNodes, pointOnly, pointNodes, 0.75f, 0.75f * 0.5f},
        {"bidirectional", eye, eyeNodes, light, lightNodes, 0.0f, 0.6f * 0.75f * 0.3f},
        {"light tracing", camera, cameraNodes, light, lightNodes, 0.0f, 0.6f * 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is shared by the cases and still holds the custom values from the previous
        // pass, so the defaults are written again.
        engine.unidirectionalStrategyProbability = 1.0f;
        engine.bidirectionalStrategyProbability = engine.lightTracingStrategyProbability = 0.0f;
        EXPECT_NEAR(engine.GetStrategyProbability(c.eye, c.eyeNodes, c.light, c.lightNodes),
                    c.defaults, 1e-6f);
        engine.unidirectionalStrategyProbability = 0.5f;
        engine.bidirectionalStrategyProbability = 0.3f;
        engine.lightTracingStrategyProbability = 0.2f;
        EXPECT_NEAR(engine.GetStrategyProbability(c.eye, c.eyeNodes, c.light, c.lightNodes),
                    c.custom, 1e-6f);
    }
}

}  // namespace
}  // namespace vsdk
