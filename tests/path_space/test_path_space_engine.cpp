// test_path_space_engine.cpp: the engine's scene binding, a hand-computed three-vertex path
// (area densities, extension densities, join weights), the crop and the escaped-path term.
#include "path_space/path_space_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "environments/environment.h"
#include "geometry/ray.h"
#include "path_space_scenes.h"

namespace vsdk {
namespace {

using namespace path_space_test;

// Runs PathSpaceEngine on scenes and paths small enough to work out by hand. Scene-based tests
// configure a SceneFixture, build it and bind it with SetScene; the others fill vertex and node
// arrays directly and need no scene. Node k describes the ray that arrives at vertex k, so its
// density and components belong to the sampling done at vertex k − 1. ComputeAreaPdfs turns those
// densities into area densities, which the cross densities and the join weights then build on. A
// subpath with one node more than it has vertices stands for a ray that left the scene.
constexpr float kPi = 3.14159265f;

TEST(PathSpaceEngine, BindingClassifiesTheBackground) {
    struct Case {
        const char* type;
        RGB color;
        float intensity;
        bool visible, plain;
    };
    // A sky counts as visible only if both its colour and its intensity are non-zero, and a sky
    // that gives no light is classed as plain. A background colour is plain whether or not it is
    // black.
    const Case cases[] = {
        {"Sky Color", RGB(0, 0, 0), 1.0f, false, true},
        {"Sky Color", RGB(1, 1, 1), 0.0f, false, true},
        {"Sky Color", RGB(1, 1, 1), 1.0f, true, false},
        {"Background Color", RGB(0.2f, 0.2f, 0.2f), 1.0f, true, true},
        {"Background Color", RGB(0, 0, 0), 1.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.color.IsBlack() ? " black" : " lit"));
        SceneFixture fixture;
        GlobalSettings& settings = fixture.Settings();
        ASSERT_TRUE(settings.SetParameter("Background Type", ParameterValue(c.type), nullptr));
        ASSERT_TRUE(settings.SetParameter("Background Color", ParameterValue(c.color), nullptr));
        ASSERT_TRUE(
            settings.SetParameter("Sky Intensity", ParameterValue::Real(c.intensity), nullptr));
        fixture.AddCamera(64, 32);
        fixture.Build();
        PathSpaceEngine engine;
        ASSERT_TRUE(engine.SetScene(fixture.scene, fixture.environment));
        EXPECT_EQ(engine.backgroundVisible, c.visible);
        EXPECT_EQ(engine.plainBackground, c.plain);
        EXPECT_EQ(engine.cameraWidth, 64u);
        EXPECT_EQ(engine.cameraHeight, 32u);
        // Releasing the scene must also drop the light sampler that SetScene installed.
        EXPECT_TRUE(engine.ReleaseScene());
        EXPECT_TRUE(engine.lightSampler.IsEmpty());
    }
}

TEST(PathSpaceEngine, ACopyResetKeepsTheSamplerAndRestartsTheGenerator) {
    SceneFixture fixture;
    fixture.Build();
    PathSpaceEngine engine;
    engine.SetScene(fixture.scene, fixture.environment);
    engine.walkSample.rouletteCap = 0.7f;
    // Moves the source generator on, so a copy that merely continued its sequence would not give
    // the first value expected below.
    for (int k = 0; k < 5; ++k)
        engine.generator->NextFloat();
    PathSpaceEngine copy(engine);
    copy.ResetSettings();
    EXPECT_EQ(copy.lightSampler.Get(), engine.lightSampler.Get());
    EXPECT_FLOAT_EQ(copy.walkSample.rouletteCap, 0.7f);
    EXPECT_NE(copy.generator.Get(), engine.generator.Get());
    // The walk sampler holds its own pointer to the generator; after the reset it must point to
    // the copy's new one, not to the one the source engine still uses.
    EXPECT_EQ(copy.walkSample.random, copy.generator.Get());
    EXPECT_NEAR(copy.generator->NextFloat(), 0.81472367f, 1e-7f);
}

/// Default pinhole camera at the origin, a Lambert (ρ = 0.5) square at z = 2 facing it and a
/// 1 × 1 Diffuse Light square at z = 1 facing +z, centred on (1, 0, 1).
class ThreeVertexPath : public testing::Test {
  protected:
    // Fills the two subpaths by tracing real rays, so positions, normals and materials come from
    // the scene, and then sets the node fields that a random walk would have written. The scene
    // has to be built and bound first, because the camera density and the light point density are
    // read from it.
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
        // The ray along the axis meets the square at x1 = (0, 0, 2).
        ASSERT_TRUE(environment.IntersectNearest(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), eye[1], 0));
        eyeNodes[1].kind = PathNode::kCameraRay;
        eyeNodes[1].direction = {0, 0, 1};
        eyeNodes[1].misPdf = fixture.scene->activeCamera->GetDirectionDensity({0, 0, 2});
        eyeNodes[1].throughput = RGB(1, 1, 1);

        light.Initialize(1, 0);
        lightNodes.Initialize(1, 0);
        // Starts half a unit in front of the emitter and looks back at it, which puts the light
        // point at (1, 0, 1).
        ASSERT_TRUE(
            environment.IntersectNearest(Ray::FromOrigin({1, 0, 1.5f}, {0, 0, -1}), light[0], 0));
        light[0].hit.frameSet = 0;  // a light point emits only
        lightNodes[0].kind = PathNode::kVisibleLightPoint;
        lightNodes[0].misPdf = engine.lightSampler->GetLightPointPdf(light[0]);
        lightNodes[0].throughput = RGB(1, 1, 1);
    }

    SceneFixture fixture;
    PathSpaceEngine engine;
    Array<PathVertex> eye, light;
    Array<PathNode> eyeNodes, lightNodes;
};

// With v = (1, 0, −1) between x1 and the light point, both cosines are 1/√2 and |v|³ = 2√2. The
// eye area density at x1 is the camera density 1 times cos 1 over 2², which is 0.25.
TEST_F(ThreeVertexPath, DensitiesMatchTheHandComputedValues) {
    ASSERT_NEAR(eyeNodes[1].misPdf, 1.0f, 1e-5f);
    ASSERT_NEAR(lightNodes[0].misPdf, 1.0f, 1e-5f);  // 1 / (A_e m n) = 1 / (0.5 · 2 · 1)
    engine.ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
    EXPECT_NEAR(eyeNodes[1].eyeAreaPdf.Value(), 0.25f, 1e-6f);
    EXPECT_NEAR(lightNodes[0].lightAreaPdf.Value(), 1.0f, 1e-6f);

    // x2 from x1: cos/π · survival 0.5 at x1, times |v·n| / |v|³ at x2.
    int64_t index = 2;
    // Works out as 0.70711/π · 0.5 · 1/(2√2) = 0.03979. The index counts vertices from the camera,
    // so 2 is the light point; on return it names the vertex the density was sampled from, here
    // x1.
    EXPECT_NEAR(engine.EyeSideDensity(index, 1, 0, eye, eyeNodes, light, lightNodes), 0.0397888f,
                1e-6f);
    EXPECT_EQ(index, 1);
    // x1 from the light point: cos/π emission, times the joining factor at x1.
    index = 2 - 1;
    // On the light side the index counts from the light point, so 1 is x1. There is no survival
    // factor at an emission, which makes this twice the value above.
    EXPECT_NEAR(engine.LightSideDensity(index, 1, 0, eye, eyeNodes, light, lightNodes), 0.0795775f,
                1e-6f);
    EXPECT_EQ(index, 0);
    index = 2;
    // Index 2 from the light is the pinhole camera, which a scattered ray cannot hit. The density
    // is therefore zero, and −1 reports that there is no source vertex to go on from.
    EXPECT_EQ(engine.LightSideDensity(index, 1, 0, eye, eyeNodes, light, lightNodes), 0.0f);
    EXPECT_EQ(index, -1);

    engine.ComputeCrossPdfs(1, eye, eyeNodes, 0, light, lightNodes);
    // A cross density chains the area density of the source vertex with the extension density:
    // 0.25 · 0.0397888 = 0.00994719 at the light point and 1 · 0.0795775 at x1.
    EXPECT_NEAR(lightNodes[0].eyeAreaPdf.Value(), 0.00994719f, 1e-7f);
    EXPECT_NEAR(eyeNodes[1].lightAreaPdf.Value(), 0.0795775f, 1e-6f);
    EXPECT_EQ(eyeNodes[0].lightAreaPdf.Value(), 0.0f);
}

// The weights follow from squared path densities. Joining at x1 has 0.25 · 1, hitting the emitter
// 0.25 · 0.0397888 = 0.00994719, and light tracing 1 · 0.0795775. Without light tracing the weight
// is 0.0625 / (0.0625 + 0.0000989) = 0.998419; adding 0.0795775² = 0.0063326 to the denominator
// lowers it to 0.906697.
TEST_F(ThreeVertexPath, TheJoinAtX1IsWeightedOverItsTechniques) {
    // f(x1) = ρ/π · cos, Le at x1 = cos / |v|²: 0.5/π · 0.5 / 2.
    const float unweighted = 0.5f / kPi * 0.25f;
    struct Case {
        bool lightTracing;
        float weight;
    };
    for (const Case c : {Case{true, 0.906697f}, Case{false, 0.998419f}}) {
        SCOPED_TRACE(c.lightTracing);
        // Turning off the connection to the camera removes light tracing from the competing
        // techniques, so its density must leave the denominator too.
        engine.connectToCamera = c.lightTracing;
        engine.ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
        RGB contribution;
        ASSERT_TRUE(engine.ConnectVertices(1, eye, eyeNodes, 0, light, lightNodes, contribution));
        EXPECT_NEAR(contribution.r, unweighted * c.weight, 1e-4f * unweighted);
    }
}

TEST(PathSpaceEngine, ExtensionDensityExamples) {
    PathSpaceEngine engine;
    Array<PathVertex> eye, light;
    Array<PathNode> eyeNodes, lightNodes;
    eye.Initialize(1, 0);
    eyeNodes.Initialize(1, 0);
    light.Initialize(2, 0);
    lightNodes.Initialize(2, 0);
    // A target 2 units from its non-specular source, |cos| 0.5, stored density 0.3.
    light[1].hit.shadingFrame.translation = {0, 0, 2};
    light[1].hit.geometricFrame.SetColumn(2, Normalize(Point3D{0, std::sqrt(3.0f), 1}));
    lightNodes[1].kind = PathNode::kEmissionRay;
    lightNodes[1].direction = {0, 0, 1};
    lightNodes[1].misPdf = 0.3f;
    int64_t index = 1;
    // The stored solid-angle density becomes an area density as 0.3 · 0.5 / 2² = 0.0375.
    EXPECT_NEAR(engine.LightSideDensity(index, -1, 1, eye, eyeNodes, light, lightNodes), 0.0375f,
                1e-6f);
    EXPECT_EQ(index, 0);
    // The joining edge v = (0, 0, 2) onto a normal (0, 0, 1), from the camera (density 1).
    light[1].hit.geometricFrame.SetColumn(2, {0, 0, 1});
    lightNodes[0].kind = PathNode::kVisibleLightPoint;
    auto* camera = new PinholeCamera();
    // No scene is bound in this test, so the camera is set by hand; the handle takes the new
    // object.
    engine.camera = Handle<Camera>(camera);
    index = 1;
    // The vertex after the camera here is light[1], the last of the light subpath, reached across
    // the joining edge: 1 · 1 / 2² = 0.25.
    EXPECT_NEAR(engine.EyeSideDensity(index, 0, 1, eye, eyeNodes, light, lightNodes), 0.25f, 1e-6f);
    EXPECT_EQ(index, 0);
    // Camera joined straight to the light point, and a point light seen by the eye: none.
    index = 1;
    EXPECT_EQ(engine.EyeSideDensity(index, 0, 0, eye, eyeNodes, light, lightNodes), 0.0f);
    EXPECT_EQ(index, -1);
    lightNodes[0].kind = PathNode::kLightPoint;
    index = 1;
    EXPECT_EQ(engine.EyeSideDensity(index, 0, 0, eye, eyeNodes, light, lightNodes), 0.0f);
    EXPECT_EQ(index, -1);
    // No eye vertex at all: density 1.
    index = 0;
    EXPECT_EQ(engine.EyeSideDensity(index, -1, 1, eye, eyeNodes, light, lightNodes), 1.0f);
    EXPECT_EQ(index, -1);
}

TEST(PathSpaceEngine, SpecularChainsAreBridgedAsOneSegment) {
    // Camera x0, mirrors x1 and x2, target x3: the eye subpath reaches x3 through both.
    struct Case {
        const char* name;
        uint32_t atSecondMirror;  // components of the ray sampled at x2
        float expected;
    };
    const float half = std::sqrt(0.5f);
    // Two mirrors give 0.25 · 0.5 · 0.5 / 16 = 0.00390625. A pass-through at x2 contributes no
    // cosine there, so one factor √0.5 drops out and the result rises to about 0.005524.
    const Case cases[] = {
        {"two mirrors", ScatteringComponent::kSpecularReflection,
         0.25f * 1.0f * half * 0.5f * half * 1.0f / 16.0f},
        {"mirror then pass-through", ScatteringComponent::kStraightTransmission,
         0.25f * 1.0f * 0.5f * half * 1.0f / 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathSpaceEngine engine;
        Array<PathVertex> eye, light;
        Array<PathNode> nodes, lightNodes;
        eye.Initialize(4, 0);
        nodes.Initialize(4, 0);
        const Point3D positions[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 3}};
        const Point3D normals[4] = {
            {0, 0, 1}, Normalize(Point3D{1, 0, -1}), Normalize(Point3D{-1, 0, 1}), {0, 0, -1}};
        const Point3D directions[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}};
        const float densities[4] = {1.0f, 1.0f, 0.5f, 0.25f};
        for (uint32_t k = 0; k < 4; ++k) {
            eye[k].hit.shadingFrame.translation = positions[k];
            eye[k].hit.geometricFrame.SetColumn(2, normals[k]);
            nodes[k].direction = directions[k];
            nodes[k].misPdf = densities[k];
            nodes[k].kind = k == 0   ? PathNode::kCameraPoint
                            : k == 1 ? PathNode::kCameraRay
                                     : PathNode::kScatteredRay;
        }
        nodes[2].components = ScatteringComponent::kSpecularReflection;
        nodes[3].components = c.atSecondMirror;
        int64_t index = 3;
        EXPECT_NEAR(engine.EyeSideDensity(index, 3, -1, eye, nodes, light, lightNodes), c.expected,
                    1e-7f);
        // The index jumps from 3 to 0 in one call, so a caller does not visit the mirrors
        // separately.
        EXPECT_EQ(index, 0);
    }
}

// The factor is (q − c) / 9c, clamped to the range 0 to 1: q = 5 and c = 1 give 4/9. A threshold
// of zero switches the crop off instead of dividing by zero, and a NaN density gives 0.
TEST(PathSpaceEngine, CropRisesLinearlyFromCToTenC) {
    struct Case {
        float q, c, factor;
    };
    const Case cases[] = {
        {5.0f, 1.0f, 4.0f / 9.0f},  // the product form gave 2.2 here
        {1.0f, 1.0f, 0.0f},        {0.5f, 1.0f, 0.0f},   {10.0f, 1.0f, 1.0f},
        {9.99f, 1.0f, 0.998889f},  {50.0f, 1.0f, 1.0f},  {1.0f, 0.1f, 1.0f},
        {0.5f, 0.1f, 0.4f / 0.9f}, {0.001f, 0.0f, 1.0f}, {NAN, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.q) + " over " + std::to_string(c.c));
        EXPECT_NEAR(PathSpaceEngine::CropFactor(c.q, c.c), c.factor, 1e-5f);
    }
}

/// An eye subpath of the camera vertex, optionally one surface vertex, and an escaping ray.
class EscapedPath : public testing::Test {
  protected:
    // Has to run before a path is evaluated: the settings are applied first, then the scene is
    // built, and only then is the engine bound to it.
    void Bind(const char* type, const RGB& color) {
        GlobalSettings& settings = fixture.Settings();
        settings.SetParameter("Background Type", ParameterValue(type), nullptr);
        settings.SetParameter("Background Color", ParameterValue(color), nullptr);
        fixture.AddCamera(8, 8);
        fixture.Build();
        engine.SetScene(fixture.scene, fixture.environment);
    }
    // Makes one node more than vertices, which is how an escaped path is recognised. One
    // scattering gives two vertices and three nodes, the last being the ray into the background.
    void Path(int32_t scatterings, uint32_t components) {
        // A test may call this more than once, so both arrays start anew and keep nothing from the
        // previous path.
        eye = Array<PathVertex>();
        nodes = Array<PathNode>();
        eye.Initialize(1 + scatterings, 0);
        nodes.Initialize(2 + scatterings, 0);
        for (int32_t k = 0; k < nodes.Size(); ++k) {
            PathNode& node = nodes[static_cast<uint32_t>(k)];
            node.kind = k == 0   ? PathNode::kCameraPoint
                        : k == 1 ? PathNode::kCameraRay
                                 : PathNode::kScatteredRay;
            // The first two nodes were not produced by scattering at a surface, so they carry no
            // components.
            node.components = k >= 2 ? components : 0;
            node.direction = {0, 0, 1};
            node.pdf = 1.0f;
            node.throughput = RGB(0.5f, 1.0f, 2.0f);
        }
    }
    SceneFixture fixture;
    PathSpaceEngine engine;
    Array<PathVertex> eye;
    Array<PathNode> nodes;
};

TEST_F(EscapedPath, AConstantSkyGivesThroughputTimesItsRadiance) {
    Bind("Sky Color", RGB(0.2f, 0.4f, 0.6f));
    Path(1, ScatteringComponent::kDiffuse);
    RGB contribution, factor;
    ASSERT_TRUE(engine.EvaluateEscapedPath(eye, nodes, contribution, factor));
    // Channel by channel, throughput times sky: 0.5 · 0.2, 1 · 0.4 and 2 · 0.6.
    EXPECT_NEAR(contribution.r, 0.1f, 1e-6f);
    EXPECT_NEAR(contribution.g, 0.4f, 1e-6f);
    EXPECT_NEAR(contribution.b, 1.2f, 1e-6f);
    // A path that ended on a surface did not escape.
    nodes.SetSize(eye.Size());
    EXPECT_FALSE(engine.EvaluateEscapedPath(eye, nodes, contribution, factor));
}

// After a mirror reflection the plain background gives nothing, but a path that only passed
// straight through still sees it, with blue 2 · 0.25 = 0.5.
TEST_F(EscapedPath, APlainBackgroundIsSeenOnlyThroughPassThroughSurfaces) {
    Bind("Background Color", RGB(0.25f, 0.25f, 0.25f));
    RGB contribution, factor;
    Path(1, ScatteringComponent::kSpecularReflection);
    EXPECT_FALSE(engine.EvaluateEscapedPath(eye, nodes, contribution, factor));
    Path(1, ScatteringComponent::kStraightTransmission);
    ASSERT_TRUE(engine.EvaluateEscapedPath(eye, nodes, contribution, factor));
    EXPECT_NEAR(contribution.b, 0.5f, 1e-6f);
    // A crop of 1 drops a path whose sampling densities multiply to 1.
    engine.lowPdfCrop = 1.0f;
    EXPECT_FALSE(engine.EvaluateEscapedPath(eye, nodes, contribution, factor));
}

}  // namespace
}  // namespace vsdk
