// test_refraction_enhanced.cpp: the "Refraction Enhanced" estimator: its parameters and life
// cycle, point and soft lights, area lights, shadows through panes, media and threads.
#include "direct_light_estimators/refraction_enhanced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interiors/interior.h"
#include "kernel/builtin_modules.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/light_scene.h"

namespace vsdk {
namespace {

using namespace test_support;

// With this albedo a unit point light 2 above the floor gives 0.8 / (π · 4) = 0.0636620, the
// number most tests below scale.
constexpr float kAlbedo = 0.8f;

// A failed read is reported under the parameter's name but does not stop the test; the caller then
// goes on with a default value.
ParameterValue Read(RefractionEnhanced& estimator, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(estimator.GetParameter(name, value, nullptr)) << name;
    return value;
}

/// A Lambert floor model, an estimator bound to a LightScene and the estimate at a point.
class EstimatorTest : public testing::Test {
  protected:
    // The floor is only the model that shaded vertices refer to. It is not added to the scene, so
    // no shadow ray can meet it.
    EstimatorTest() : floor(Rectangle(-10, 10, -10, 10, 0, false, Lambert(), {}, "Floor")) {
        // The estimator joins the scene's kernel before any set-up, and its warnings are later
        // read back through scene.Log().
        scene.GetKernel().Adopt(estimator);
    }

    static Handle<Material> Lambert() {
        return Handle<Material>(new LambertMaterial({kAlbedo, kAlbedo, kAlbedo}));
    }
    Handle<Light> AddOmni(const Point3D& position) {
        return scene.Add(MakeLight(PointEmittance(), position));
    }
    // Builds the scene first, then binds the estimator to it. A second Start needs a Shutdown in
    // between, since an initialised estimator refuses to initialise again. The assertion inside
    // leaves only this function, not the calling test.
    void Start() {
        scene.Build();
        ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    }
    /// The estimate at p on the floor seen from above; false leaves out untouched.
    bool EstimateAt(const Point3D& p, RGB& out, RandomGenerator* generator = nullptr,
                    uint32_t thread = 0) {
        // A new vertex for every call keeps anything an estimate writes into it from reaching the
        // next one.
        PathVertex vertex = FloorVertex(floor.Get(), p);
        return estimator.Estimate({0, 0, 5}, vertex, out, generator, thread);
    }
    /// The red channel of the estimate, 0 for false.
    float ValueAt(const Point3D& p, RandomGenerator* generator = nullptr) {
        // This folds "no light" into 0, so tests that care about the return value or an untouched
        // output call EstimateAt instead.
        RGB out;
        return EstimateAt(p, out, generator) ? out.r : 0.0f;
    }
    /// The mean of count values at p and its standard error.
    struct Mean {
        double value = 0;
        double error = 0;
    };
    // The error is the square root of (mean of squares − square of mean) / count. Tests allow four
    // of these, so a wider spread of samples widens the tolerance by itself.
    Mean MeanAt(const Point3D& p, int count, RandomGenerator& generator) {
        double sum = 0, sumSquares = 0;
        for (int i = 0; i < count; ++i) {
            const double v = ValueAt(p, &generator);
            sum += v;
            sumSquares += v * v;
        }
        const double mean = sum / count;
        return {mean, std::sqrt((sumSquares / count - mean * mean) / count)};
    }

    // Members are destroyed in reverse order, so the estimator goes before the scene whose kernel
    // adopted it.
    LightScene scene;
    Handle<Model> floor;
    RefractionEnhanced estimator;
};

TEST(RefractionEnhancedModule, TheLinkerCreatesItWithItsDefaults) {
    Linker linker;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    const int32_t index = linker.Lookup("Refraction Enhanced", ModuleType::kDirectLightEstimator);
    ASSERT_GE(index, 0);
    EXPECT_EQ(linker.GetType(uint32_t(index)), 5u);
    EXPECT_STREQ(linker.GetVersion(uint32_t(index)), "1.02");
    std::unique_ptr<Module> module(linker.CreateObject(index));
    // The cast checks that the template creates this very class and not merely a module of the
    // same type.
    auto* estimator = dynamic_cast<RefractionEnhanced*>(module.get());
    ASSERT_NE(estimator, nullptr);
    EXPECT_EQ(estimator->GetLabel(), String("Refraction Enhanced"));
    EXPECT_EQ(estimator->GetType(), 5u);
    EXPECT_TRUE(estimator->IsEnabled());
    EXPECT_FALSE(estimator->IsInitialized());
    EXPECT_EQ(Read(*estimator, "Antialiasing").GetString(), String("Low"));
    // "Low" is stored as 0.25, and the density is 3600 over the stored value: 3600 / 0.25 = 14400.
    EXPECT_EQ(estimator->GetRayDensity(), 14400u);
    // 30 is 2 + 4 + 8 + 16, so all four evaluation switches start on.
    EXPECT_EQ(estimator->GetEvaluationMask(), 30u);
    EXPECT_TRUE(Read(*estimator, "Area Light Evaluation").GetBoolean());
    EXPECT_TRUE(Read(*estimator, "Optimized Area Lights").GetBoolean());
    EXPECT_FALSE(Read(*estimator, "PseudoCaustics").GetBoolean());
    // Cloning is answered with an empty handle, so callers have to check the result before using
    // it.
    EXPECT_TRUE(estimator->Clone().IsEmpty());
}

TEST(RefractionEnhancedModule, AntialiasingLevelsAndTheRayDensity) {
    struct Case {
        ParameterValue value;
        float stored;
        uint32_t density;
        const char* readsAs;  // null: a Real
    };
    // Values from 0 up to 0.001 are raised to 0.001, while negative ones are stored as given, have
    // density 0 and read as "Lowest". The density is 3600 / value cut to an integer: the float
    // nearest 0.001 lies slightly above it, which gives 3599999 and not 3600000. A number equal to
    // a level, such as 0.015625, reads back as that level's name; other positive ones read back as
    // a Real.
    const Case cases[] = {
        {ParameterValue::Real(0.0005f), 0.001f, 3599999, nullptr},
        {ParameterValue::Real(0.0f), 0.001f, 3599999, nullptr},
        {ParameterValue("Lowest"), -1.0f, 0, "Lowest"},
        {ParameterValue::Real(-3.0f), -3.0f, 0, "Lowest"},
        {ParameterValue("Lower"), 1.0f, 3600, "Lower"},
        {ParameterValue("Fine"), 0.0009765625f, 3686400, "Fine"},
        {ParameterValue::Real(0.015625f), 0.015625f, 230400, "High"},
        {ParameterValue::Real(0.3f), 0.3f, 12000, nullptr},
        {ParameterValue::Integer(2), 2.0f, 1800, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RefractionEnhanced estimator;
        EXPECT_TRUE(estimator.SetParameter("Antialiasing", c.value, nullptr));
        EXPECT_EQ(estimator.GetAntialiasing(), c.stored);
        EXPECT_EQ(estimator.GetRayDensity(), c.density);
        const ParameterValue read = Read(estimator, "Antialiasing");
        if (c.readsAs) {
            EXPECT_EQ(read.GetString(), String(c.readsAs));
        } else {
            // The type is asserted before the value is read, so a level name returned by mistake
            // ends the test here.
            ASSERT_EQ(read.GetType(), ParameterType::kReal);
            EXPECT_EQ(read.GetReal(), c.stored);
        }
        // The reported type follows the stored value: it changes between a name and a Real as the
        // setting does.
        EXPECT_EQ(estimator.GetParameterType("Antialiasing", nullptr), read.GetType());
    }
    RefractionEnhanced estimator;
    // "Finest" is not among the levels. The call still returns true, but the value stays at the
    // default 0.25.
    EXPECT_TRUE(estimator.SetParameter("Antialiasing", ParameterValue("Finest"), nullptr));
    EXPECT_EQ(estimator.GetAntialiasing(), 0.25f);
    EXPECT_EQ(estimator.GetRayDensity(), 14400u);
    const Array<ParameterValue> options = estimator.GetParameterOptions("Antialiasing", nullptr);
    const char* const levels[] = {"Lowest", "Lower",  "Low",  "Medium",
                                  "High",   "Higher", "Fine", "Ultra Fine"};
    ASSERT_EQ(options.Size(), 8);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(options[i].GetString(), String(levels[i]));
}

TEST(RefractionEnhancedModule, SwitchesAndTheEvaluationMask) {
    RefractionEnhanced estimator;
    EXPECT_TRUE(
        estimator.SetParameter("./Evaluation/Specular", ParameterValue::Boolean(false), nullptr));
    // Specular is the bit worth 8: 30 − 8 = 22. Turning off Diffuse further down takes 2 more and
    // leaves 20.
    EXPECT_EQ(estimator.GetEvaluationMask(), 22u);
    EXPECT_FALSE(Read(estimator, "./Evaluation/Specular").GetBoolean());
    EXPECT_TRUE(Read(estimator, "./Evaluation/Diffuse").GetBoolean());
    EXPECT_TRUE(
        estimator.SetParameter("./Evaluation/Diffuse", ParameterValue::Integer(0), nullptr));
    EXPECT_EQ(estimator.GetEvaluationMask(), 20u);
    // A name outside the known switches is refused, unlike an unknown level name, which is
    // accepted and ignored.
    EXPECT_FALSE(
        estimator.SetParameter("./Evaluation/Ambient", ParameterValue::Boolean(true), nullptr));
    ParameterValue value;
    // Parameter names are matched with their case, so the lower-case spelling finds nothing.
    EXPECT_FALSE(estimator.GetParameter("pseudocaustics", value, nullptr));
    // Switches take numbers too: any of the nonzero kind, like this 3, reads back as plain true,
    // and the real 0 below turns the estimator off.
    EXPECT_TRUE(estimator.SetParameter("PseudoCaustics", ParameterValue::Integer(3), nullptr));
    EXPECT_TRUE(Read(estimator, "PseudoCaustics").GetBoolean());
    EXPECT_TRUE(estimator.SetParameter("Enabled", ParameterValue::Real(0.0f), nullptr));
    EXPECT_FALSE(estimator.IsEnabled());

    const Array<String> names = estimator.GetParameterNames(nullptr);
    // Asserted rather than expected, because the lines below index up to 10.
    ASSERT_EQ(names.Size(), 11);
    EXPECT_EQ(names[6], String("Antialiasing"));
    EXPECT_EQ(names[10], String("./Evaluation/Transmitted"));
    EXPECT_EQ(estimator.GetParameterDescription("Area Light Evaluation", nullptr), String(""));
    EXPECT_TRUE(estimator.GetParameterDescription("Antialiasing", nullptr)
                    .StartsWith("Used in soft shadows, it is inversely propotional"));
}

TEST_F(EstimatorTest, InitialisesOnceAndShutsDownOnce) {
    scene.Build();
    EXPECT_TRUE(estimator.InitializeInWorld(scene.World()));
    EXPECT_TRUE(estimator.IsInitialized());
    // Emptied so that the comparison below sees the second call's message alone.
    scene.ClearLog();
    EXPECT_FALSE(estimator.InitializeInWorld(scene.World()));
    EXPECT_EQ(scene.Log(), "Warning: Refraction enhanced already initialized.\n");
    // This still succeeds, so the refused second initialisation left the first one in force.
    EXPECT_TRUE(estimator.Shutdown());
    EXPECT_FALSE(estimator.IsInitialized());
    scene.ClearLog();
    EXPECT_FALSE(estimator.Shutdown());
    EXPECT_EQ(scene.Log(), "Warning: Refraction enhanced not properly initialized.\n");
}

TEST_F(EstimatorTest, WithoutAnEnvironmentOrSceneItMakesEmptyOnes) {
    // No environment made active: the estimate sees an empty scene.
    ASSERT_TRUE(scene.GetKernel().GetActiveScene().IsEmpty());
    // Initialisation succeeds without an environment. It warns, and puts a scene with global
    // settings into the kernel's empty cell, which the lines below read back.
    EXPECT_TRUE(estimator.InitializeInWorld(scene.World(WorldCell::kScene)));
    EXPECT_NE(scene.Log().find("Warning: Active environment is null\n"), std::string::npos);
    const Handle<Scene>& active = scene.GetKernel().GetActiveScene();
    ASSERT_FALSE(active.IsEmpty());
    EXPECT_FALSE(active->globalSettings.IsEmpty());
    // The odd starting colour shows whether out was written: when an estimate returns false it
    // must still be there.
    RGB out{7, 7, 7};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, out));
    EXPECT_EQ(out, RGB(7, 7, 7));
}

TEST_F(EstimatorTest, PointLightOnALambertFloor) {
    Handle<Light> light = AddOmni({0, 0, 2});
    light->multiplier = 2.5f;
    Start();
    // 0.8 cos θ / (π r²) times the multiplier.
    EXPECT_NEAR(ValueAt({0, 0, 0}), 2.5f * 0.0636620f, 2.5f * 1e-6f);
    EXPECT_NEAR(ValueAt({1.5f, 0, 0}), 2.5f * 0.0325949f, 2.5f * 1e-6f);
    RGB out;
    ASSERT_TRUE(EstimateAt({0, 0, 0}, out));
    EXPECT_EQ(out.r, out.g);
    EXPECT_EQ(out.r, out.b);

    // The light is moved without another Start, and the estimate follows, as it reads the light's
    // placement at each call. From below the floor no light reaches the upper side.
    light->frame.translation = {0, 0, -2};
    RGB untouched{7, 7, 7};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, untouched));
    EXPECT_EQ(untouched, RGB(7, 7, 7));
}

/// A point emitter that writes into the light's record it is handed, as an emitter may, and
/// counts the first asks of an estimate that found the record other than new.
class ScribblingEmitter final : public Emitter {
  public:
    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const override {
        Scribble(hit);
        // Unit intensity over the squared distance, so the value does not depend on the scribbled
        // record.
        out = RGB(1, 1, 1) / LengthSquared(v);
        return true;
    }
    // The first ask an estimate makes of a point light.
    bool Illuminates(HitRecord& hit, const Point3D&) const override {
        const HitRecord& fresh = HitRecord::Default();
        // The check has to come before the scribbling in this same call, or every record would
        // look used.
        if (hit.element != fresh.element || hit.frontSide != fresh.frontSide) ++usedRecords;
        Scribble(hit);
        return true;
    }
    int GetEmitterKind() const override { return EmitterKind::kOmni; }
    bool IsBlack() const override { return false; }

    // Mutable because the emitter's queries are const.
    mutable int usedRecords = 0;

  private:
    static void Scribble(HitRecord& hit) {
        hit.element = 12345;
        // Taking the opposite of the default makes the field differ from a new record whichever
        // value the default has.
        hit.frontSide = static_cast<uint8_t>(1 - HitRecord::Default().frontSide);
    }
};

TEST_F(EstimatorTest, EveryEstimateHandsTheEmittersANewLightRecord) {
    // The plain pointer is kept to reach the emitter's counter later; the handle given to the
    // scene owns the object.
    auto* emittance = new TestEmittance<ScribblingEmitter>();
    scene.Add(MakeLight(Handle<Emittance>(emittance), {0, 0, 2}));
    Start();
    const auto& emitter = static_cast<const ScribblingEmitter&>(emittance->GetEmitter());
    // 0.8 cos θ / (π r²) with unit intensity, the same at every estimate.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ValueAt({0, 0, 0}), 0.0636620f, 1e-6f);
    EXPECT_EQ(emitter.usedRecords, 0);
}

TEST_F(EstimatorTest, TheSetUpReadsTheWorldItIsHandedNotTheKernelsCells) {
    AddOmni({0, 0, 2});
    scene.Build();
    // A world of its own holds the lit environment; the kernel's cell is emptied after.
    RenderWorld world = FillRenderWorld(nullptr, 0);
    // The environment is copied into the separate world before the kernel's cell is emptied. If
    // the set-up looked at the kernel instead, it would find nothing and the floor would stay
    // dark.
    world.environment = scene.GetKernel().ActiveEnvironment();
    scene.GetKernel().SetActiveEnvironment(Handle<Environment>());
    scene.ClearLog();
    ASSERT_TRUE(estimator.InitializeInWorld(world));
    // Without a scene in the world the set-up takes default settings, silently.
    EXPECT_EQ(scene.Log(), "");
    EXPECT_NEAR(ValueAt({0, 0, 0}), 0.0636620f, 1e-6f);
    ASSERT_TRUE(estimator.Shutdown());

    // The kernel's world, its environment and scene cells empty: both reported, in that order,
    // and nothing is lit.
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    const std::string reported =
        "Warning: Active environment is null\nWarning: Active scene is null\n";
    // Only the start of the log is compared, which leaves room for later lines. As the log was not
    // cleared since the first set-up, this also shows that the shutdown wrote nothing.
    EXPECT_EQ(scene.Log().substr(0, reported.size()), reported);
    RGB untouched{7, 7, 7};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, untouched));
    EXPECT_EQ(untouched, RGB(7, 7, 7));
}

TEST_F(EstimatorTest, HardShadowsTakeTheShadowColour) {
    Handle<Light> light = AddOmni({0, 0, 2});
    Handle<Model> occluder = scene.Add(Rectangle(-1, 1, -1, 1, 1, false));
    Start();
    // The open value comes from a point the occluder does not hide (same distance).
    light->frame.translation = {3, 0, 2};
    RGB open;
    ASSERT_TRUE(EstimateAt({3, 0, 0}, open));
    light->frame.translation = {0, 0, 2};

    // A blocked light is not dropped but multiplied, channel by channel, by its shadow colour.
    // With black nothing is left, and the estimate returns false.
    light->shadowColor = {0.2f, 0.3f, 0.4f};
    RGB shadowed;
    ASSERT_TRUE(EstimateAt({0, 0, 0}, shadowed));
    EXPECT_FLOAT_EQ(shadowed.r, open.r * 0.2f);
    EXPECT_FLOAT_EQ(shadowed.g, open.g * 0.3f);
    EXPECT_FLOAT_EQ(shadowed.b, open.b * 0.4f);

    light->shadowColor = {0, 0, 0};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, shadowed));
    {
        SCOPED_TRACE("no shadow from a light without one, or on a model that receives none");
        // The shadow colour is still black here, so a shadow cast by mistake would give 0 instead
        // of the open value.
        light->shadowless = 1;
        EXPECT_NEAR(ValueAt({0, 0, 0}), 0.0636620f, 1e-6f);
        light->shadowless = 0;
        floor->flags &= ~Model::kShadowReceiver;
        EXPECT_NEAR(ValueAt({0, 0, 0}), 0.0636620f, 1e-6f);
        // Put back because the next block needs the floor to receive shadows again.
        floor->flags |= Model::kShadowReceiver;
    }
    {
        SCOPED_TRACE("a negative light adds light only where the point is shadowed");
        // The rule is turned round: the blocked origin gets the full value. The ray from (3, 0, 0)
        // crosses the occluder's height at x = 1.5, outside its edge, so that point is open and
        // gets nothing.
        light->negativeLight = 1;
        EXPECT_NEAR(ValueAt({0, 0, 0}), 0.0636620f, 1e-6f);
        RGB out{7, 7, 7};
        EXPECT_FALSE(EstimateAt({3, 0, 0}, out));
        EXPECT_EQ(out, RGB(7, 7, 7));
    }
    {
        SCOPED_TRACE("a disabled light adds nothing");
        light->negativeLight = 0;
        // A white shadow colour keeps the shadow from darkening the light, so the 0 below can come
        // only from the light being disabled.
        light->shadowColor = {1, 1, 1};
        light->enabled = 0;
        EXPECT_EQ(ValueAt({0, 0, 0}), 0.0f);
    }
}

TEST_F(EstimatorTest, MaterialsOutsideTheEvaluationMaskGetNothing) {
    AddOmni({0, 0, 2});
    Start();
    // Set after Start, so the mask has to be consulted at each estimate. The Lambert floor answers
    // to the Diffuse switch alone.
    estimator.SetParameter("./Evaluation/Diffuse", ParameterValue::Boolean(false), nullptr);
    RGB out{7, 7, 7};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, out));
    EXPECT_EQ(out, RGB(7, 7, 7));
}

TEST_F(EstimatorTest, PanesFilterTheLightAndModelsWithoutShadowsAreIgnored) {
    AddOmni({0, 0, 2});
    auto pane = [](float z) {
        return Rectangle(-1, 1, -1, 1, z, false,
                         Handle<Material>(new PaneMaterial({0.8f, 0.8f, 0.8f})));
    };
    Handle<Model> first = scene.Add(pane(0.5f));
    Handle<Model> second = scene.Add(pane(1.5f));
    Handle<Model> wall = scene.Add(Rectangle(-1, 1, -1, 1, 1, false));
    // The wall is opaque and lies between the panes. Without this flag change it would block
    // everything.
    wall->flags &= ~Model::kShadowCaster;
    Start();
    // Each pane passes 0.8, so two pass 0.8 · 0.8 = 0.64. Once the second stops casting shadows, a
    // single 0.8 is left, with no rebuild needed.
    EXPECT_NEAR(ValueAt({0, 0, 0}), 0.64f * 0.0636620f, 1e-6f);
    second->flags &= ~Model::kShadowCaster;
    EXPECT_NEAR(ValueAt({0, 0, 0}), 0.8f * 0.0636620f, 1e-6f);
}

/// A medium that lets half of the light through over any stretch.
class HalfMedium final : public Interior {
  public:
    // The end points are ignored, so the result counts stretches, not length: each one crossed
    // halves the light once.
    bool GetTransmittance(const Point3D&, const Point3D&, RGB& out) const override {
        out = {0.5f, 0.5f, 0.5f};
        return true;
    }
};

TEST_F(EstimatorTest, VolumeTransferAttenuatesEachStretchOfAShadowRay) {
    AddOmni({0, 0, 2});
    Handle<Model> pane = scene.Add(
        Rectangle(-1, 1, -1, 1, 1, false, Handle<Material>(new PaneMaterial({0.8f, 0.8f, 0.8f}))));
    // Reached from behind, the pane's own medium fills the stretch below it.
    Handle<Interior> medium(new HalfMedium());
    pane->interior = medium;
    Handle<Scene> active(new Scene());
    active->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    ASSERT_TRUE(active->globalSettings->SetParameter("Compute Volume Transfer",
                                                     ParameterValue::Boolean(true), nullptr));
    // The global settings get the same medium for the stretch that lies outside the pane's own
    // interior. Both stretches then halve the light.
    ASSERT_TRUE(
        active->globalSettings->SetChildByName("", Handle<Module>(medium), ModuleType::kInterior));
    // The scene must be active before Start, because initialisation takes its settings from there.
    scene.GetKernel().SetActiveScene(active);
    Start();
    // Floor to pane, the pane, pane to light.
    EXPECT_NEAR(ValueAt({0, 0, 0}), 0.5f * 0.8f * 0.5f * 0.0636620f, 1e-6f);
}

TEST(RefractionEnhancedShadows, RefractorsAndTranslucentSheets) {
    // p is about 0.8165, so the focusing factor is 1.2247 + 0.4284, about 1.653. It exceeds 1:
    // such glass brightens what lies behind it, and the red channel of 0.5 becomes about 0.83.
    const double p = std::pow(2.0 / 3.0, 1.0 / (2.0 + 1e-5));  // the segment meets glass halfway
    const float focusing = float(1.0 / p + std::sqrt(1.0 - p));
    auto material = [](int32_t component, const RGB& color, float eta = 0.0f) {
        return Handle<Material>(new ColoredComponentMaterial(component, color, eta));
    };
    const int32_t kRefraction = ScatteringComponent::kSpecularRefraction;
    const int32_t kTranslucent = ScatteringComponent::kTranslucent;
    // The field open is the expected return value. When it is false, the expected colour is left
    // empty and is not compared.
    struct Case {
        const char* name;
        std::vector<Handle<Model>> blockers;
        bool caustics, translucencies, open;
        RGB expected;
    };
    // Sheets are met in order from the floor point upwards. In the case with two translucent ones
    // the sheet at 0.5 gives (0.5, 0.5, 1); if the one at 1.5 tinted as well, red would fall to
    // 0.05. Glass with index 0 skips the focusing factor and keeps only its colour.
    const Case cases[] = {
        {"nothing between", {}, false, false, true, {1, 1, 1}},
        {"glass blocks without pseudo-caustics",
         {Rectangle(-1, 1, -1, 1, 1, false, material(kRefraction, {0.5f, 1, 1}, 1.5f))},
         false,
         false,
         false,
         {}},
        {"glass focuses with them",
         {Rectangle(-1, 1, -1, 1, 1, false, material(kRefraction, {0.5f, 1, 1}, 1.5f))},
         true,
         false,
         true,
         RGB(0.5f, 1, 1) * focusing},
        {"glass without an index passes the light",
         {Rectangle(-1, 1, -1, 1, 1, false, material(kRefraction, {0.5f, 1, 1}, 0.0f))},
         true,
         false,
         true,
         {0.5f, 1, 1}},
        {"translucent sheets block without pseudo-translucencies",
         {Rectangle(-1, 1, -1, 1, 0.5f, false, material(kTranslucent, {0.5f, 0.5f, 1}))},
         false,
         false,
         false,
         {}},
        {"only the first translucent sheet tints",
         {Rectangle(-1, 1, -1, 1, 0.5f, false, material(kTranslucent, {0.5f, 0.5f, 1})),
          Rectangle(-1, 1, -1, 1, 1.5f, false, material(kTranslucent, {0.1f, 0.1f, 0.1f}))},
         false,
         true,
         true,
         {0.5f, 0.5f, 1}},
        {"an opaque caster blocks whatever the switches",
         {Rectangle(-1, 1, -1, 1, 1, false)},
         true,
         true,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightScene scene;
        for (const Handle<Model>& blocker : c.blockers)
            scene.Add(blocker);
        scene.Build();
        RefractionEnhanced estimator;
        // Translucency is a parameter of the estimator, while pseudo-caustics are passed with each
        // trace call below.
        estimator.SetParameter("PseudoTranslucencies", ParameterValue::Boolean(c.translucencies),
                               nullptr);
        ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
        PathVertex from = FloorVertex(nullptr, {0, 0, 0});
        PathVertex to;
        // Only the position is filled in, since the end of the segment is taken from the shading
        // frame's translation.
        to.hit.shadingFrame.translation = {0, 0, 2};
        RGB t{7, 7, 7};
        EXPECT_EQ(
            estimator.TraceShadowTransmittance(scene.GetEnvironment(), from, to, t, c.caustics, 0),
            c.open);
        // The mesh normal is not exactly vertical in floats: allow its tiny sine.
        if (c.open) {
            EXPECT_NEAR(t.r, c.expected.r, 1e-3f * c.expected.r);
            EXPECT_NEAR(t.g, c.expected.g, 1e-3f * c.expected.g);
            EXPECT_NEAR(t.b, c.expected.b, 1e-3f * c.expected.b);
        }
    }
}

/// The square light of unit side centred at (0, 0, 1), emitting downward with radiance 1.
Handle<Model> SquareLight() {
    return Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, AreaEmittance(), "Square");
}

/// A regular fan of n triangles of radius r at height 1, emitting downward.
Handle<Model> DiskLight(int n, float r) {
    // Vertex 0 is the centre and the rim takes 1 to n.
    std::vector<Point3D> vertices{{0, 0, 1}};
    std::vector<uint32_t> indices;
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * 3.14159265358979 * k / n;
        vertices.push_back({r * float(std::cos(angle)), r * float(std::sin(angle)), 1});
        // The rim corners are listed backwards, which turns the normals downward. The remainder
        // closes the fan: for n = 64 the last triangle joins vertex 64 to vertex 1.
        indices.insert(indices.end(), {0u, uint32_t(1 + (k + 1) % n), uint32_t(1 + k)});
    }
    return MeshModel(vertices, indices, {}, AreaEmittance(), "Disk");
}

TEST_F(EstimatorTest, FullyVisibleAreaLightsAreIntegratedInClosedForm) {
    scene.Add(SquareLight());
    Start();
    EXPECT_NE(scene.Log().find("Refraction Enhanced DL Estimator: Optimizing area light "
                               "computation. (cached 2 area lights)\n"),
              std::string::npos);
    // The point-to-parallel-rectangle form factors.
    struct Case {
        Point3D p;
        double formFactor;
    } cases[] = {{{0, 0, 0}, 0.2394565}, {{1, 0, 0}, 0.0843537}, {{0.5f, 0.5f, 0}, 0.1385316}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x);
        TestEnvironment& environment = scene.GetEnvironment();
        // The counters are reset for every point, so that building the scene and earlier cases do
        // not add to them.
        environment.nearestQueries = 0;
        environment.shadowQueries = 0;
        RGB out;
        // No generator is passed. Faces seen in full are integrated exactly, so the tolerance can
        // be as tight as one part in 100000.
        ASSERT_TRUE(EstimateAt(c.p, out));
        EXPECT_NEAR(out.r, kAlbedo * c.formFactor, kAlbedo * c.formFactor * 1e-5);
        EXPECT_EQ(out.g, out.r);
        EXPECT_EQ(environment.shadowQueries.load(), 0u);
        // Only below the centre do both triangles look alike by symmetry, which lets one count
        // hold for each of them.
        if (c.p.x == 0) {
            // n = 71 samples per face, so m = 17 test rays each.
            EXPECT_EQ(environment.nearestQueries.load(), 34u);
        }
    }
}

TEST_F(EstimatorTest, AFanDiskApproachesTheRoundDisk) {
    // The shaded point lies straight below the fan's shared centre vertex, so the edges of all 64
    // triangles meet right overhead.
    scene.Add(DiskLight(64, 0.5f));
    Start();
    // The regular 64-gon: F = (N/π)(a/s) atan(b/s), a = R cos(π/N), b = R sin(π/N).
    const double a = 0.5 * std::cos(3.14159265358979 / 64),
                 b = 0.5 * std::sin(3.14159265358979 / 64);
    const double s = std::sqrt(a * a + 1);
    const double f = 64 / 3.14159265358979 * (a / s) * std::atan(b / s);
    // The formula itself is checked first. The result lies just below the round disk's 0.25 / 1.25
    // = 0.2, as an inscribed polygon should.
    EXPECT_NEAR(f, 0.1997430, 1e-7);
    EXPECT_NEAR(ValueAt({0, 0, 0}), kAlbedo * f, kAlbedo * f * 1e-5);
}

TEST_F(EstimatorTest, AreaLightsSampledFromTheirSphereAverageToTheFormFactor) {
    scene.Add(SquareLight());
    // Switched off before Start so that the set-up prepares spheres. The square needs one sphere
    // for the whole light, not one for each triangle.
    estimator.SetParameter("Optimized Area Lights", ParameterValue::Boolean(false), nullptr);
    Start();
    ASSERT_EQ(estimator.GetAreaLightSpheres().Size(), 1);
    SeededGenerator generator(7);
    const Mean mean = MeanAt({0, 0, 0}, 4000, generator);
    // The fixed seed makes the run repeatable, and the mean may miss 0.8 · 0.2394565, about
    // 0.1916, by four standard errors.
    EXPECT_NEAR(mean.value, kAlbedo * 0.2394565, 4 * mean.error);
}

/// The form factor of the unit square light from the point h below its centre.
double SquareFormFactor(double h) {
    // The square is taken as four equal quarters that meet above the point, hence the 4. Height 1
    // gives 0.2394565 and height 2 about 0.0735.
    const double s = std::sqrt(0.25 + h * h);
    return 4 / kPiDouble * (0.5 / s) * std::atan(0.5 / s);
}

// The faces a light samples are placed once per initialisation: after the mesh or its
// placement moved, the samples must come from where the light is now.
TEST_F(EstimatorTest, SampledAreaLightsFollowTheirMovedFaces) {
    // The opaque half-plane x ≤ 0 under the light hides its half x < 0 from the origin at
    // every height, so the cached faces are sampled (seen in part) as well as the spheres.
    scene.Add(Rectangle(-10, 0, -10, 10, 0.5f, false));
    Handle<Model> light = scene.Add(SquareLight());
    // Writes straight into the mesh's vertices. Nothing prepared from them changes until the next
    // Start.
    const auto setHeight = [&](float z) {
        for (Point3D& v : *light->surface->GetShape()->GetVertexData())
            v.z = z;
    };
    SeededGenerator generator(13);
    const auto expectHalfFormFactor = [&](double h) {
        SCOPED_TRACE(h);
        const Mean mean = MeanAt({0, 0, 0}, 400, generator);
        // A nonzero spread proves that the light was really sampled: the closed form would return
        // the same number every time.
        EXPECT_GT(mean.error, 0.0);
        // Half of the square is hidden, so height 1 should give about 0.0958 and height 2 about
        // 0.0294. Samples left at the old height would miss by far more than the tolerance.
        EXPECT_NEAR(mean.value, kAlbedo * SquareFormFactor(h) / 2, 4 * mean.error);
    };
    // The cached faces and the spheres, each after new vertices and after a new placement.
    for (const bool optimized : {true, false}) {
        for (const bool moveVertices : {true, false}) {
            SCOPED_TRACE(std::string(optimized ? "cached faces" : "spheres") +
                         (moveVertices ? ", new vertices" : ", new placement"));
            // The previous round left the light one unit higher, by its vertices or by its frame,
            // so both are reset.
            setHeight(1);
            light->frame = Transform();
            estimator.SetParameter("Optimized Area Lights", ParameterValue::Boolean(optimized),
                                   nullptr);
            Start();
            expectHalfFormFactor(1);
            // One unit higher.
            if (moveVertices) {
                setHeight(2);
            } else {
                light->frame.translation = {0, 0, 1};
            }
            // Needed before the second Start, which would otherwise be refused and leave the old
            // faces in place.
            ASSERT_TRUE(estimator.Shutdown());
            Start();
            expectHalfFormFactor(2);
            ASSERT_TRUE(estimator.Shutdown());
        }
    }
}

TEST_F(EstimatorTest, CachedFacesLightNeitherTheirOwnModelNorPointsBehindThem) {
    Handle<Model> light = scene.Add(SquareLight());
    Start();
    RGB out{7, 7, 7};
    // This point lies below the light on its emitting side and would be lit, were it not on the
    // light's own model.
    PathVertex onLight = FloorVertex(light.Get(), {0, 0, 0});
    EXPECT_FALSE(estimator.Estimate({0, 0, 5}, onLight, out, nullptr, 0));
    // Here the model is another one, but the point is above the square, behind its downward face.
    PathVertex above = FloorVertex(floor.Get(), {0, 0, 2});
    EXPECT_FALSE(estimator.Estimate({0, 0, 5}, above, out, nullptr, 0));
    EXPECT_EQ(out, RGB(7, 7, 7));
}

/// The omni light at (0, 0, 2) with a soft shadow of radius 0.2 over the opaque half-plane
/// z = 1, x ≤ 0.
class PenumbraTest : public EstimatorTest {
  protected:
    // Start is left to each test, so that parameters which shape the set-up can be changed first.
    void SetUp() override {
        Handle<Light> light = AddOmni({0, 0, 2});
        light->softShadow = 1;
        light->radius = 0.2f;
        scene.Add(Rectangle(-10, 0, -10, 10, 1, false));
    }
    /// The estimate at (x, 0, 0) over the unoccluded one.
    float Ratio(float x, RandomGenerator& generator) {
        const float r2 = 4 + x * x;
        // The unshadowed Lambert value, albedo · cos θ / (π r²) with cos θ = 2 / r. Dividing by it
        // leaves only the visible share of the light.
        const float open = kAlbedo * 2 / std::sqrt(r2) / (kPi * r2);
        return ValueAt({x, 0, 0}, &generator) / open;
    }
    // The unblocked share of the disk facing (x, 0, 0), x = −0.15 … 0.15 by 0.05.
    static constexpr float kShares[] = {0.074797f, 0.196531f, 0.342663f, 0.5f,
                                        0.657337f, 0.803469f, 0.925203f};
    static float X(int i) { return -0.15f + 0.05f * float(i); }
};

TEST_F(PenumbraTest, TheSoftShadowIsTheUnblockedShareOfTheDisk) {
    Start();
    SeededGenerator generator(11);
    // At x = −0.25 the edge falls beyond the disk's radius of 0.2 and hides it whole, so the
    // result must be exactly 0. On the other side, at 0.25, the disk is clear of it.
    EXPECT_EQ(Ratio(-0.25f, generator), 0.0f);
    EXPECT_NEAR(Ratio(0.25f, generator), 1.0f, 1e-5f);
    // Adaptive at "Fine" (14 × 14 strata): the mean of a few estimates.
    estimator.SetParameter("Antialiasing", ParameterValue("Fine"), nullptr);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(X(i));
        constexpr int kEstimates = 50;
        double sum = 0, sumSquares = 0;
        for (int k = 0; k < kEstimates; ++k) {
            const double v = Ratio(X(i), generator);
            sum += v;
            sumSquares += v * v;
        }
        const double mean = sum / kEstimates;
        // When the estimates hardly differ, rounding can push the variance slightly below zero.
        // The clamp keeps the root from becoming NaN.
        const double error =
            std::sqrt(std::max(0.0, sumSquares / kEstimates - mean * mean) / kEstimates);
        // The small constant stands in when the estimates agree so closely that four standard
        // errors are almost nothing.
        EXPECT_NEAR(mean, kShares[i], 4 * error + 1e-4);
    }
}

TEST_F(PenumbraTest, PlainSamplingAveragesToTheShare) {
    // This switch also turns the adaptive soft shadows into plain sampling.
    estimator.SetParameter("Optimized Area Lights", ParameterValue::Boolean(false), nullptr);
    estimator.SetParameter("Antialiasing", ParameterValue("High"), nullptr);
    Start();
    SeededGenerator generator(5);
    // These are x = −0.1, 0 and 0.1, with shares of about 0.197, 0.5 and 0.803.
    for (int i : {1, 3, 5}) {
        SCOPED_TRACE(X(i));
        constexpr int kEstimates = 1000;
        double sum = 0, sumSquares = 0;
        for (int k = 0; k < kEstimates; ++k) {
            const double v = Ratio(X(i), generator);
            sum += v;
            sumSquares += v * v;
        }
        const double mean = sum / kEstimates;
        const double error = std::sqrt((sumSquares / kEstimates - mean * mean) / kEstimates);
        // Plain sampling has to scatter inside the penumbra; a spread of zero would mean that no
        // sampling took place.
        EXPECT_GT(error, 0.0);
        EXPECT_NEAR(mean, kShares[i], 4 * error);
    }
}

TEST_F(PenumbraTest, AdaptiveErrorsFallWithTheLevel) {
    Start();
    SeededGenerator generator(3);
    // Larger than any possible error, so the first level always passes.
    double previous = 1e9;
    // The order matters, since each level is compared with the one before it. The densities are
    // 14400, 230400 and 3686400, each 16 times the last.
    for (const char* level : {"Low", "High", "Fine"}) {
        SCOPED_TRACE(level);
        estimator.SetParameter("Antialiasing", ParameterValue(level), nullptr);
        double squares = 0;
        constexpr int kEstimates = 100;
        for (int k = 0; k < kEstimates; ++k) {
            // The error is taken against the exact share at x = 0.05, not against the mean, so a
            // steady bias counts as well as noise.
            const double e = Ratio(X(4), generator) - kShares[4];
            squares += e * e;
        }
        const double rms = std::sqrt(squares / kEstimates);
        EXPECT_LT(rms, previous);
        previous = rms;
    }
}

TEST_F(EstimatorTest, AccurateSoftShadowsSampleTheLightsSphere) {
    Handle<Light> light = AddOmni({0, 0, 2});
    light->softShadow = 1;
    light->shadowless = 1;  // still casts shadows in this mode
    // The blocker covers the whole light. With the default shadow colour nothing is left, although
    // the light is marked shadowless.
    scene.Add(Rectangle(-10, 10, -10, 10, 1, false));
    estimator.SetParameter("Accurate Soft Shadows", ParameterValue::Boolean(true), nullptr);
    Start();
    RGB out{7, 7, 7};
    EXPECT_FALSE(EstimateAt({0, 0, 0}, out));
    // White lets blocked samples through at full strength, so the mean below shows the sampled
    // light alone.
    light->shadowColor = {1, 1, 1};
    SeededGenerator generator(1);
    // A sphere of radius 0.2 about the light: the mean is near the point light's value.
    double sum = 0;
    for (int k = 0; k < 200; ++k)
        sum += ValueAt({0, 0, 0}, &generator);
    EXPECT_NEAR(sum / 200, 0.0636620, 0.0636620 * 0.03);
}

TEST_F(EstimatorTest, PointsInsideAMediumGetTheLightsEmission) {
    Handle<Light> light = AddOmni({0, 0, 2});
    light->multiplier = 2;
    Handle<Model> wall = scene.Add(Rectangle(-1, 1, -1, 1, 1, false));
    wall->flags &= ~Model::kShadowCaster;
    Start();
    MediumPoint point;
    point.position = {0, 0, 0.5f};
    RGB out{7, 7, 7};
    ASSERT_TRUE(estimator.EstimateInMedium(point, out, nullptr, 0));
    // Only multiplier over squared distance: a medium point has no surface, so neither albedo nor
    // cosine enters. The distance is 2 − 0.5 = 1.5, giving 2 / 2.25, about 0.889.
    EXPECT_NEAR(out.r, 2 / (1.5f * 1.5f), 1e-6f);

    wall->flags |= Model::kShadowCaster;
    // Reset because the successful estimate above wrote to it.
    out = {7, 7, 7};
    EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
    EXPECT_EQ(out, RGB(7, 7, 7));
    light->shadowless = 1;
    ASSERT_TRUE(estimator.EstimateInMedium(point, out, nullptr, 0));
    EXPECT_NEAR(out.r, 2 / (1.5f * 1.5f), 1e-6f);
}

TEST_F(EstimatorTest, CachedFacesLightMediumPointsFromTheirCentroids) {
    scene.Add(SquareLight());
    Start();
    MediumPoint point;
    point.position = {0, 0, 0};
    RGB out;
    ASSERT_TRUE(estimator.EstimateInMedium(point, out, nullptr, 0));
    // Each half of the square, area 0.5, seen from its centroid: L cos / d² · area.
    const double d2 = 1 + 2.0 / 36, expected = 2 * 0.5 / d2 / std::sqrt(d2);
    EXPECT_NEAR(out.r, expected, expected * 1e-5);
}

TEST_F(EstimatorTest, ThreadsGiveTheOneThreadResultsForTheSameSeeds) {
    Handle<Light> light = AddOmni({0, 0, 2});
    light->softShadow = 1;
    scene.Add(Rectangle(-10, 0, -10, 10, 1, false));
    scene.Add(SquareLight());
    constexpr uint32_t kThreads = 8;
    // The thread count is set before Start, so that the set-up knows it.
    estimator.SetThreadCount(kThreads);
    Start();
    auto run = [this](uint32_t thread, uint32_t seed, std::vector<float>& results) {
        // Each run owns its generator, so its results depend on the seed and not on the thread
        // number.
        SeededGenerator generator(seed);
        for (int k = 0; k < 40; ++k) {
            RGB out;
            const Point3D p{-0.2f + 0.01f * float(k), 0.1f, 0};
            // Success is expected even where the omni light is hidden, as the square's half over x
            // > 0 stays in view along the whole path.
            EXPECT_TRUE(EstimateAt(p, out, &generator, thread));
            results.push_back(out.r);
            MediumPoint medium;
            medium.position = {p.x, p.y, 0.5f};
            // −1 records a failed estimate, so threads that disagree on success also differ in the
            // results.
            results.push_back(estimator.EstimateInMedium(medium, out, &generator, thread) ? out.r
                                                                                          : -1.0f);
        }
    };
    // Both outer vectors get their full size before any thread starts. Each thread then appends
    // only to its own entry, and no lock is needed.
    std::vector<std::vector<float>> alone(kThreads), together(kThreads);
    // The reference runs go one after another, all on thread 0, with the seeds the threads use
    // later.
    for (uint32_t t = 0; t < kThreads; ++t)
        run(0, 100 + t, alone[t]);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads are running.
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { run(t, 100 + t, together[t]); });
    for (std::thread& thread : threads)
        thread.join();
    // Compared exactly, without a tolerance: any state shared between threads that leaked into a
    // result would show here.
    for (uint32_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(together[t], alone[t]) << "thread " << t;
}

}  // namespace
}  // namespace vsdk
