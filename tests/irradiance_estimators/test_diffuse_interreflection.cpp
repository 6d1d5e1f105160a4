// test_diffuse_interreflection.cpp: the "Diffuse Interreflection" estimator in scenes of
// known indirect light, its messages and statistics, parameters, commands and cache files.
#include "irradiance_estimators/diffuse_interreflection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "environments/environment_preparation.h"
#include "gather_scenes.h"
#include "interaction/vertex_batch.h"
#include "irradiance_estimators/photon_mapping.h"
#include "module/module_template.h"
#include "support/fifo_guard.h"
#include "support/light_scene.h"

namespace vsdk {
namespace {

constexpr double kPi = 3.14159265358979323846;

using gather_scenes::GatherScene;

// The whole file is read as raw bytes, so saved caches can be compared exactly. A file that can't
// be opened yields an empty string instead of an error, so a caller that needs the file to exist
// has to check the size or the contents itself.
std::string ReadBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class Furnace : public GatherScene {
  protected:
    // The base set-up runs first because MakeFurnace works on the scene and estimator that the
    // base fixture holds. A test on the plain GatherScene fixture can call MakeFurnace itself, as
    // the test with a cache from another scene does after emptying its models.
    void SetUp() override {
        GatherScene::SetUp();
        MakeFurnace();
    }
};

// Every wall radiates its ambient 0.5 plus ρ/π times the irradiance one depth further in,
// so depth D gives π · 0.5 · (1 − 0.5^D) / 0.5.
TEST_F(Furnace, IrradianceAndHitEstimatesFollowTheDepth) {
    // Each row is a position and a normal. The positions lie 0.01 inside a wall of the room and
    // the normals point into it, so the gathered hemisphere sees only the other walls.
    const Point3D points[][2] = {
        {{0, 0, -0.99f}, {0, 0, 1}}, {{0.99f, 0, 0}, {-1, 0, 0}}, {{0, 0.99f, 0.3f}, {0, -1, 0}}};
    const Point3D directions[] = {{0, 0, 1}, {0.3f, -0.2f, -1}, {1, 0.7f, 0.1f}};
    for (const int depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        // A second initialisation without a shutdown is refused, so from the second pass on the
        // previous set-up has to be ended before the depth changes. The first pass finds nothing
        // to shut down.
        if (estimator->IsInitialized()) {
            ASSERT_TRUE(estimator->Shutdown());
        }
        SetEstimator("Max Recursion Depth", ParameterValue::Integer(depth));
        Start();
        // Depths 1, 2 and 3 give shares of 0.5, 0.75 and 0.875. The irradiance is then π times the
        // share, about 1.571, 2.356 and 2.749.
        const double share = 1.0 - std::pow(0.5, depth);
        for (const auto& point : points) {
            const RGB e = Irradiance(point[0], point[1]);
            EXPECT_NEAR(e.g, kPi * share, 0.005 * kPi * share);
        }
        for (const Point3D& direction : directions) {
            const RGB radiance = AtHit({0, 0, 0}, direction);
            // A hit estimate returns the reflected part alone, ρ/π · E = 0.5 · share, which is
            // 0.25, 0.375 and 0.4375 for the three depths. The wall's own ambient 0.5 is not in
            // it; the render test further down sees both together.
            EXPECT_NEAR(radiance.r, 0.5 * share, 0.005 * 0.5 * share);
        }
    }
}

TEST_F(Furnace, InitializeExplainsTheSwitchesAndShutdownReportsTheCounters) {
    ASSERT_TRUE(
        estimator->SetParameter("Ambient Lighting", ParameterValue::Boolean(false), nullptr));
    // The estimates below use thread indices 0 to 3, so the estimator needs four gatherers, and
    // the environment they trace through is given the same thread count.
    estimator->SetThreadCount(4);
    octree->SetThreadCount(4);
    Start();
    // This must stay a reference: text logged later is read through it, both the warning of the
    // second initialisation and the report that Shutdown appends.
    const std::string& log = LogText();
    const char* messages[] = {
        "Final Gathering: Switching to 1 max gathering depth (no light sampling).\n",
        "Final Gathering: Switching to 0 max tracing depth (no mirror / glasses in the scene).\n",
        "Final Gathering: Unsupported caustics sampling by secondary estimator.\n"};
    // Each search starts just after the previous match, so the three messages have to appear in
    // this order and not merely somewhere in the log.
    size_t at = 0;
    for (const char* message : messages) {
        const size_t found = log.find(message, at);
        ASSERT_NE(found, std::string::npos) << message << log;
        at = found + 1;
    }
    EXPECT_FALSE(estimator->InitializeInWorld(World()));
    EXPECT_NE(log.find("Warning: Diffuse interreflection already initialized.\n"),
              std::string::npos);

    // Four threads with 25 directions each make 100 estimates. The angle runs from 0 to 6 radians,
    // just under a full turn, and the slope rises by 0.2 per thread, so neighbouring rays land
    // close enough on the walls for some estimates to reuse earlier records.
    uint32_t estimates = 0;
    for (uint32_t thread = 0; thread < 4; ++thread) {
        for (int i = 0; i < 25; ++i) {
            const float a = 0.25f * static_cast<float>(i);
            AtHit({0, 0, 0}, {std::cos(a), std::sin(a), 0.2f * static_cast<float>(thread)}, thread);
            ++estimates;
        }
    }
    // A thread without a gatherer gets no answer.
    RGB out;
    PathVertex vertex = HitFrom({0, 0, 0}, {0, 0, 1});
    // With four threads the valid indices end at 3, so index 4 is the first one refused. The call
    // is left out of the estimate count, so the sum checked below also shows that a refused call
    // adds nothing to the statistics.
    EXPECT_FALSE(estimator->EstimateAtHit({0, 0, 0}, vertex, out, 3, nullptr, 4));
    const size_t before = log.size();
    ASSERT_TRUE(estimator->Shutdown());
    const std::string report = log.substr(before);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // report begins with these lines. The depths 1 and 0 are the ones the switching messages
    // announced, not the parameter values.
    EXPECT_EQ(report.rfind("Final Gathering Statistics and Information\n"
                           "Max Gathering Depth : 1, Max Tracing Depth : 0\n"
                           "Gathering Rays : 100, Interpolation Accuracy : 0.5\n"
                           "Total Gatherings : ",
                           0),
              0u)
        << report;
    unsigned gatherings = 0, interpolations = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + report.find("Total Gatherings"),
                          "Total Gatherings : %u, Total Interpolations : %u", &gatherings,
                          &interpolations),
              2);
    // Both counters must be above zero before their sum means much: a cache that never
    // interpolated would still add up to 100. Every answered estimate is counted as exactly one of
    // the two.
    EXPECT_GE(gatherings, 1u);
    EXPECT_GE(interpolations, 1u);
    EXPECT_EQ(gatherings + interpolations, estimates);
    EXPECT_FALSE(estimator->Shutdown());
}

/// Writes black for every vertex it is given, as a photon estimate does for rays that
/// found no surface; optionally it names a parameter "Caustics".
class BlackEstimator final : public IrradianceEstimator {
  public:
    bool EstimateAtHit(const Point3D&, PathVertex&, RGB& out, uint32_t, RandomGenerator*,
                       uint32_t) override {
        out = RGB();
        return true;
    }
    // Returning the full count claims an answer for every vertex, black ones included. The gather
    // therefore has to keep the sky's light for escaped rays by itself and must not let these
    // zeros replace it. Only batch calls are counted, which lets a test tell how often a gather
    // really ran.
    uint32_t EstimateBatch(uint32_t count, const Point3D&, PathVertex*, RGB* const* outputs,
                           uint32_t, RandomGenerator*, uint32_t) override {
        for (uint32_t i = 0; i < count; ++i)
            *outputs[i] = RGB();
        ++batches;
        return count;
    }
    uint32_t batches = 0;
};

TEST_F(GatherScene, ASkyOverAFloorReachesThePointThroughASecondaryEstimator) {
    scene->models.Append(gather_scenes::MeshModel({{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}},
                                                  {0, 1, 2, 0, 2, 3},
                                                  gather_scenes::AmbientDiffuse(0.0f, 0.5f)));
    SetSetting("Background Type", ParameterValue("Sky Color"));
    SetSetting("Background Color", ParameterValue(RGB(1, 1, 1)));
    // The raw pointer is kept beside the handle given to the kernel's list so that the test can
    // still read the batch counter. The label is what the \"Secondary Estimator\" parameter is
    // matched against.
    auto* black = new BlackEstimator();
    black->SetLabel("Black");
    kernel->IrradianceEstimators().Append(Handle<IrradianceEstimator>(black));
    SetEstimator("Secondary Estimator", ParameterValue("Black"));
    Start();
    EXPECT_NE(LogText().find("Final Gathering: Using secondary irradiance estimator Black\n"),
              std::string::npos);
    // Every ray escapes to the sky of radiance 1: E = π, and no record is made.
    const RGB e = Irradiance({0, 0, 0.01f}, {0, 0, 1});
    EXPECT_NEAR(e.b, kPi, 0.001 * kPi);
    EXPECT_GE(black->batches, 1u);
    // Asking again at the very same point would be answered from a record if one existed. The
    // batch counter rising to 2 and the report of 2 gatherings with 0 interpolations show that it
    // was gathered afresh.
    const RGB again = Irradiance({0, 0, 0.01f}, {0, 0, 1});
    EXPECT_NEAR(again.b, kPi, 0.001 * kPi);
    EXPECT_EQ(black->batches, 2u);
    ASSERT_TRUE(estimator->Shutdown());
    EXPECT_NE(LogText().find("Total Gatherings : 2, Total Interpolations : 0\n"),
              std::string::npos);

    // The same with the engine's photon estimator, which also writes black for misses.
    Handle<IrradianceEstimator> photons(
        static_cast<IrradianceEstimator*>(ModuleTemplate::NewObjectOf<PhotonMapping>()));
    kernel->Adopt(*photons);
    ASSERT_TRUE(photons->SetParameter("Samples per Light", ParameterValue::Integer(2000), nullptr));
    kernel->IrradianceEstimators().Append(photons);
    SetEstimator("Secondary Estimator", ParameterValue("Photon Mapping"));
    ASSERT_TRUE(estimator->InitializeInWorld(World()));
    EXPECT_NEAR(Irradiance({1, -2, 0.01f}, {0, 0, 1}).b, kPi, 0.001 * kPi);
    ASSERT_TRUE(estimator->Shutdown());
}

TEST_F(GatherScene, RadianceLimitCropsBrightCellsAndZeroKeepsThemAll) {
    // A point facing sideways above a black floor under a sky of radiance L: the upper half
    // of its hemisphere sees the sky, so E = π L / 2, linear in L. A limit of 0.5 lowers the
    // sky cells next to the floor's to 0.5, and their neighbours in turn, well below that.
    scene->models.Append(
        gather_scenes::MeshModel({{-500, -500, 0}, {500, -500, 0}, {500, 500, 0}, {-500, 500, 0}},
                                 {0, 1, 2, 0, 2, 3}, gather_scenes::AmbientDiffuse(0.0f, 0.5f)));
    SetSetting("Background Type", ParameterValue("Sky Color"));
    SetEstimator("Accuracy", ParameterValue::Real(0));
    // The expected values are analytic, π · 1 / 2 = 1.571 for radiance 1 and 15.71 for radiance
    // 10, and this ray count has to bring the estimate within 2 percent of them.
    SetEstimator("Final Gathering Rays", ParameterValue::Integer(2000));
    struct Case {
        // The first two rows use limit 0, which must leave both the dim and the bright sky
        // uncropped. The limit of 20 lies above the radiance of 10 and so changes nothing either.
        // Only the limit of 0.5 bites, and it must pull the result below 0.9 · 15.71 = 14.14.
        float radiance, limit;
        bool cropped;
    } cases[] = {{1, 0, false}, {10, 0, false}, {10, 0.5f, true}, {10, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "L " << c.radiance << ", limit " << c.limit);
        SetSetting("Background Color", ParameterValue(RGB(c.radiance, c.radiance, c.radiance)));
        SetEstimator("Radiance Limit", ParameterValue::Real(c.limit));
        Start();
        const double e = Irradiance({0, 0, 1}, {1, 0, 0}).g;
        const double expected = kPi * c.radiance / 2.0;
        if (c.cropped) {
            EXPECT_LT(e, 0.9 * expected);
        } else {
            EXPECT_NEAR(e, expected, 0.02 * expected);
        }
        // Each case needs its own set-up, because the limit and the background are changed before
        // Start and a running estimator refuses to be initialised again.
        ASSERT_TRUE(estimator->Shutdown());
    }
}

TEST_F(GatherScene, AnEstimatorNamingItselfIsNoSecondary) {
    scene->models.Append(gather_scenes::Cube(1.0f, gather_scenes::AmbientDiffuse(0.5f, 0.5f)));
    SetEstimator("Secondary Estimator", ParameterValue("Diffuse Interreflection"));
    Start();
    EXPECT_EQ(LogText().find("Using secondary irradiance estimator"), std::string::npos);
    // The log line could be missing for other reasons, so the gatherer's own handle is checked
    // too: the name is ignored and no estimator ends up calling itself.
    EXPECT_TRUE(estimator->GetGatherer(0).GetSecondaryEstimator().IsEmpty());
    const RGB e = Irradiance({0, 0, -0.99f}, {0, 0, 1});
    // Exact black is expected, not merely a small value. Light sampling and ambient lighting are
    // off by default, so at a depth of 1 the walls have no source of light to pass on.
    EXPECT_EQ(e, RGB());
}

// Initialize hands gatherer 0 the module's parameters as they stand, and the settings the
// module fixes whatever was asked: background and caustics on, no gradients, neighbour
// clamping, pixel reuse 1 to 0.
TEST_F(GatherScene, InitializeHandsTheParametersToTheGatherer) {
    struct Case {
        bool changed;
        // The masks differ by 32, from 224 to 192, because the changed case turns reflections off
        // and leaves the other tracing switches alone.
        uint32_t rays, depth, tracingDepth, mask;
        bool lightSampling, ambientLighting, diagnostics, secondary;
        float radianceLimit, threshold, accuracy;
    } cases[] = {
        {false, 100, 1, 5, 224, false, false, false, false, 1.0f, 0.1f, 0.5f},
        {true, 37, 2, 3, 192, true, true, true, true, 0.75f, 0.2f, 0.1f},
    };
    scene->models.Append(gather_scenes::Cube(1.0f, gather_scenes::AmbientDiffuse(0.5f, 0.5f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        // The default case has to come first: parameters set here stay on the estimator, so a
        // later pass could no longer read the defaults.
        if (c.changed) {
            SetEstimator("Final Gathering Rays", ParameterValue::Integer(37));
            SetEstimator("Max Recursion Depth", ParameterValue::Integer(2));
            SetEstimator("Max Ray Tracing Depth", ParameterValue::Integer(3));
            SetEstimator("./Tracing Criteria/Trace Reflections", ParameterValue::Boolean(false));
            SetEstimator("Light Sampling", ParameterValue::Boolean(true));
            SetEstimator("Ambient Lighting", ParameterValue::Boolean(true));
            SetEstimator("Gathering Diagnostics", ParameterValue::Boolean(true));
            SetEstimator("Secondary Final Gathering", ParameterValue::Boolean(true));
            SetEstimator("Radiance Limit", ParameterValue::Real(0.75f));
            SetEstimator("Secondary Final Gathering Threshold", ParameterValue::Real(0.2f));
            SetEstimator("Accuracy", ParameterValue("High"));
            // Gradients and both pixel reuse values are asked for only to show that asking has no
            // effect. The checks below expect the same fixed values in both cases: no gradients,
            // and a reuse of 1 to 0 instead of 4 to 8.
            SetEstimator("Irradiance Gradients", ParameterValue::Boolean(true));
            SetEstimator("Minimum Pixel Reuse", ParameterValue::Real(4.0f));
            SetEstimator("Maximum Pixel Reuse", ParameterValue::Real(8.0f));
        }
        Start();
        const GatherSettings& s = estimator->GetGatherer(0).settings;
        EXPECT_EQ(std::tuple(s.rays, s.maxGatheringDepth, s.maxTracingDepth, s.tracingMask),
                  std::tuple(c.rays, c.depth, c.tracingDepth, c.mask));
        EXPECT_EQ(std::tuple(s.lightSampling, s.ambientLighting, s.gatheringDiagnostics,
                             s.secondaryFinalGathering),
                  std::tuple(c.lightSampling, c.ambientLighting, c.diagnostics, c.secondary));
        EXPECT_EQ(std::tuple(s.radianceLimit, s.secondaryThreshold, s.accuracy),
                  std::tuple(c.radianceLimit, c.threshold, c.accuracy));
        EXPECT_EQ(std::tuple(s.background, s.caustics, s.gradients, s.neighbourClamping,
                             s.minimumPixelReuse, s.maximumPixelReuse),
                  std::tuple(true, true, false, true, 1.0f, 0.0f));
        EXPECT_TRUE(s.secondaryEstimatorName.IsEmpty());
        EXPECT_NE(s.context, nullptr);
        ASSERT_TRUE(estimator->Shutdown());
    }
}

TEST_F(GatherScene, PolledAndStoppedWhileSetUpsReplaceTheGatherers) {
    using Polled = tracer_doubles::PolledEstimator<IrradianceEstimator>;
    constexpr uint32_t kSetUps = 6;
    constexpr uint32_t kThreads = 3;
    scene->models.Append(gather_scenes::Cube(1.0f, gather_scenes::AmbientDiffuse(0.5f, 0.5f)));
    auto* polled = new Polled();
    polled->SetLabel("Polled");
    kernel->IrradianceEstimators().Append(Handle<IrradianceEstimator>(polled));
    SetEstimator("Secondary Estimator", ParameterValue("Polled"));
    estimator->SetThreadCount(kThreads);
    // The environment is prepared once, before the second thread starts, since that thread calls
    // only InitializeInWorld and Shutdown.
    ASSERT_TRUE(PrepareEnvironment(*scene, octree));

    std::atomic<bool> done{false};
    // A plain counter is enough because only the configuring thread writes it and the test reads
    // it after the join. The flag polled in the meantime has to be atomic.
    uint32_t setUps = 0;
    std::thread configuring([&] {
        for (uint32_t i = 0; i < kSetUps; ++i) {
            const bool initialized = estimator->InitializeInWorld(World());
            // Shutdown stands first in the condition so that it runs even when the initialisation
            // failed; with the order reversed, the short circuit would skip it. A round counts
            // only if both calls succeeded.
            setUps += estimator->Shutdown() && initialized ? 1 : 0;
        }
        done.store(true);
    });
    // Each set-up of the secondary estimator waits for a poll or a stop, so this loop ends
    // once the last set-up has.
    bool setUpShown = true;
    while (!done.load()) {
        // The phase starts empty on each round, and progress is judged only when the phase is the
        // secondary estimator's own. A poll that falls between two set-ups may report something
        // else and leaves the flag as it was.
        String phase;
        const float progress = estimator->GetProgress(&phase);
        if (phase == String(Polled::kPhase))
            setUpShown = setUpShown && progress == Polled::kProgress;
        // Stop must succeed at any moment, also between a shutdown and the next set-up, while the
        // other thread may be replacing the gatherers.
        EXPECT_TRUE(estimator->Stop());
        std::this_thread::yield();
    }
    // The join comes before the checks: it ends the thread and makes its last writes visible here,
    // so the counters can be read without a lock.
    configuring.join();
    EXPECT_EQ(setUps, kSetUps);
    EXPECT_EQ(polled->met, kSetUps);
    EXPECT_TRUE(setUpShown);
    // The gatherers outlive the last Shutdown. The cache tests rely on this, as they save caches
    // after the estimator has been shut down.
    EXPECT_EQ(estimator->GetGathererCount(), kThreads);
}

/// A radius-1 diffuse sphere (ρ = 0.5) with an omni light of intensity π at its centre:
/// every point of the wall receives E = π directly.
class LitSphere : public GatherScene {
  protected:
    void SetUp() override {
        GatherScene::SetUp();
        Handle<Model> model(new Model());
        model->surface = Handle<Surface>(new Sphere());
        auto* diffuse = new DiffuseMaterial();
        ASSERT_TRUE(diffuse->SetChildByName(
            "./Reflectance/", Handle<Module>(gather_scenes::Gray(0.5f)), ModuleType::kAny));
        diffuse->Prepare();
        model->material = Handle<Material>(diffuse);
        scene->models.Append(model);
        auto* omni = new OmniLight();
        ASSERT_TRUE(omni->SetChildByName("./Radiance/", Handle<Module>(gather_scenes::Gray(1.0f)),
                                         ModuleType::kAny));
        // On the radius-1 wall the inverse square divides by 1 and the light arrives along the
        // normal. A gray of 1 times the multiplier π therefore gives E = π, without any distance
        // or cosine factor.
        ASSERT_TRUE(omni->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr));
        Handle<Light> light(new Light());
        light->emittance = Handle<Emittance>(omni);
        light->multiplier = static_cast<float>(kPi);
        scene->lights.Append(light);
    }
};

TEST_F(LitSphere, LightSamplingCountsThePointLightOnceAtEveryDepth) {
    kernel->SetActiveDirectLightEstimator(Handle<DirectLightEstimator>(new RefractionEnhanced()));
    SetEstimator("Light Sampling", ParameterValue::Boolean(true));
    ASSERT_TRUE(PrepareEnvironment(*scene, octree));
    // The direct light estimator is initialised after the environment is ready and before the
    // interreflection estimator, whose gathers use it to sample the light. It stays up through all
    // three depths while only the irradiance estimator is set up anew, and it is shut down once at
    // the end.
    ASSERT_TRUE(kernel->ActiveDirectLightEstimator()->InitializeInWorld(World()));
    // The wall leaves radiance 0.5 · π / π = 0.5 of the direct light, and each further bounce
    // half of the one before: depth d returns ρ · (0.5 + … + 0.5ᵈ).
    for (const int depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        SetEstimator("Max Recursion Depth", ParameterValue::Integer(depth));
        ASSERT_TRUE(estimator->InitializeInWorld(World()));
        // The expected values are 0.25, 0.375 and 0.4375. Counting the light twice would already
        // give 0.5 at depth 1, far outside the tolerance of half a percent.
        const double expected = 0.5 * (1.0 - std::pow(0.5, depth));
        for (const Point3D& d : {Point3D(0, 0, 1), Point3D(1, 1, 0), Point3D(-0.2f, 0.4f, -1)})
            EXPECT_NEAR(AtHit({0, 0, 0}, d).g, expected, 0.005 * expected);
        ASSERT_TRUE(estimator->Shutdown());
    }
    kernel->ActiveDirectLightEstimator()->Shutdown();
}

TEST_F(LitSphere, PhotonMappingAsTheSecondaryEstimator) {
    Handle<IrradianceEstimator> photons(
        static_cast<IrradianceEstimator*>(ModuleTemplate::NewObjectOf<PhotonMapping>()));
    kernel->Adopt(*photons);
    ASSERT_TRUE(
        photons->SetParameter("Samples per Light", ParameterValue::Integer(100000), nullptr));
    kernel->IrradianceEstimators().Append(photons);
    SetEstimator("Secondary Estimator", ParameterValue("Photon Mapping"));
    // The exact scan over the scene's shapes, as the photon estimator's own sphere test uses.
    octree = Handle<Environment>(new test_support::TestEnvironment());
    octree->BuildScene(scene->models, &scene->lights, false);
    kernel->SetActiveEnvironment(octree);
    ASSERT_TRUE(estimator->InitializeInWorld(World()));
    const std::string& log = LogText();
    const size_t using_ =
        log.find("Final Gathering: Using secondary irradiance estimator Photon Mapping\n");
    ASSERT_NE(using_, std::string::npos) << log;
    // The search starts at the announcement, so this text must come after it; the same text
    // earlier in the log would not count.
    EXPECT_NE(log.find(" : |", using_), std::string::npos) << log;
    // Photons stored over six bounces give the wall 0.5/π · π · (1 + … + 0.5⁵) = 0.984 of
    // radiance, and the gather returns ρ times that.
    for (const Point3D& d : {Point3D(0, 0, 1), Point3D(1, 1, 0), Point3D(-0.2f, 0.4f, -1)})
        EXPECT_NEAR(AtHit({0, 0, 0}, d).g, 0.492, 0.05 * 0.492);
    ASSERT_TRUE(estimator->Shutdown());
}

TEST_F(Furnace, RendersAverageTheirRadianceAlsoOnEightThreads) {
    struct Case {
        int depth;
        uint32_t threads;
        // A pixel sees the wall's ambient 0.5 plus the reflected 0.5 · (1 − 0.5^D). Depth 1 gives
        // 0.5 + 0.25 = 0.75 and depth 3 gives 0.5 + 0.4375 = 0.9375, whatever the number of
        // threads.
        double mean;
    } cases[] = {{1, 1, 0.75}, {3, 1, 0.9375}, {1, 8, 0.75}, {3, 8, 0.9375}};
    for (const Case& c : cases) {
        // Depth and thread count are packed into one number for the failure message: 38 means
        // depth 3 on eight threads.
        SCOPED_TRACE(c.depth * 10 + c.threads);
        SetEstimator("Max Recursion Depth", ParameterValue::Integer(c.depth));
        AccumulationBuffer image;
        ASSERT_TRUE(c.threads == 1 ? tracer.Render(image) : RenderThreaded(c.threads, image));
        EXPECT_NEAR(Mean(image), c.mean, 0.01 * c.mean);
        // A render sets the estimator up and shuts it down again by itself, so the loop can change
        // the depth for the next case without a shutdown of its own.
        EXPECT_FALSE(estimator->IsInitialized());
    }
}

// The file of a D = 3 render, checked by an independent reader.
constexpr const char* kShapeReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'VC01'
count, = struct.unpack_from('<I', data, 4)
assert count == 3, count
at, expected = 8, 8
for c in range(count):
    n, = struct.unpack_from('<I', data, at); at += 4
    assert n >= 1
    links = 0
    for node in range(n):
        k, = struct.unpack_from('<I', data, at); at += 4
        assert k in (0, 8), k
        positions = struct.unpack_from('<%di' % k, data, at); at += 4 * k
        for p in positions:
            assert node < p < n
        links += k
    assert links == n - 1
    expected += 8 * n
assert at == len(data) == expected
print('ok')
)";

// A file holds the magic, a count of caches, and for each cache a node count N followed by its
// nodes. A node is a child count k of 0 or 8 and then k positions, always later than the node
// itself. Every node but the root is linked once, so a cache takes 4 + 4N + 4(N − 1) = 8N bytes.
// The reader checks the file's length against the sum of these.
TEST_F(Furnace, SavedCachesLoadBackAndAreCheckedByAnotherReader) {
    SetEstimator("Max Recursion Depth", ParameterValue::Integer(3));
    AccumulationBuffer image;
    ASSERT_TRUE(tracer.Render(image));
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache", nullptr));
    const std::string saved = ReadBytes("irradiance.cch");
    // Three caches of a lone root would take 8 + 3 · 8 = 32 bytes. A longer file proves that at
    // least one tree was subdivided, so the comparisons below have some structure to compare.
    ASSERT_GT(saved.size(), 8u + 3 * 8u);

    {
        // The inner block closes the stream, which flushes the script to disk before Python opens
        // it.
        std::ofstream script("shape_reader.py");
        script << kShapeReader;
    }
    // The second reader is optional: on a machine without python3 this check is skipped and the
    // rest of the test still runs.
    if (std::system("python3 --version > /dev/null 2>&1") == 0) {
        FILE* pipe = popen("python3 shape_reader.py irradiance.cch 2>&1", "r");
        ASSERT_NE(pipe, nullptr);
        // The buffer starts zeroed, so if nothing is read the comparison sees an empty string and
        // not garbage. Error output is merged into the pipe, so a failing reader's first line
        // shows up in the comparison.
        char line[256] = {};
        const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
        pclose(pipe);
        EXPECT_TRUE(read);
        EXPECT_STREQ(line, "ok\n");
    }

    // Without a name, both loading and saving use irradiance.cch. With one, the name follows the
    // command after two spaces and gets the ending .cch.
    ASSERT_TRUE(estimator->ExecuteCommand("Load Cache", nullptr));
    Array<String> commands = estimator->GetCommandNames(nullptr);
    ASSERT_EQ(commands.Size(), 3);
    // \"Reset Cache\" takes the place of \"Lock Cache\" in the list once the cache is locked, so
    // this shows that a successful load also locks it.
    EXPECT_EQ(commands[0], "Reset Cache");
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  again", nullptr));
    EXPECT_EQ(ReadBytes("again.cch"), saved);

    // Bad files: refused, the caches as they were.
    struct Bad {
        const char* what;
        // Every variant damages the valid file in one place. The first cache's N sits at bytes 8
        // to 11 and its root's k at 12 to 15, so those four bytes are swapped out. The explicit
        // length of 4 keeps the zero bytes, which would otherwise end the string. The cut removes
        // 3 bytes and so splits the last integer.
        std::string bytes;
    } bad[] = {
        {"magic", "VC02" + saved.substr(4)},
        {"k = 3", saved.substr(0, 12) + std::string("\x03\0\0\0", 4) + saved.substr(16)},
        {"N = 0xFFFFFFFF",
         saved.substr(0, 8) + std::string("\xFF\xFF\xFF\xFF", 4) + saved.substr(12)},
        {"cut", saved.substr(0, saved.size() - 3)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        {
            std::ofstream file("bad.cch", std::ios::binary);
            file << b.bytes;
        }
        const size_t before = LogText().size();
        EXPECT_FALSE(estimator->ExecuteCommand("Load Cache  bad", nullptr));
        EXPECT_EQ(LogText().substr(before).rfind("Error: ", 0), 0u);
        // Saving again and comparing the bytes is how the test sees that a refused file left
        // nothing behind, not even the part read before the error.
        ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  again", nullptr));
        EXPECT_EQ(ReadBytes("again.cch"), saved);
    }
    // A FIFO or a folder of the cache's name: warned of and passed over at once, as an absent
    // cache, and the render goes on with the caches it had.
    for (const bool fifo : {true, false}) {
        const std::string odd = fifo ? "fifo.cch" : "folder.cch";
        SCOPED_TRACE(odd);
        // The optional creates the FIFO in that case only and keeps it in place until the end of
        // the pass, through the load and the render. Opening a FIFO for reading normally blocks
        // until a writer appears, so a load that did not check the file type would hang here.
        std::optional<test_support::FifoGuard> guard;
        if (fifo)
            guard.emplace(odd);
        else
            ASSERT_TRUE(std::filesystem::create_directory(odd));
        const size_t before = LogText().size();
        EXPECT_FALSE(estimator->ExecuteCommand(
            ("Load Cache  " + odd.substr(0, odd.size() - 4)).c_str(), nullptr));
        EXPECT_EQ(LogText().substr(before), "Warning: Irradiance cache file " + odd +
                                                (fifo ? " is not a regular file" : " is a folder") +
                                                "; it is not read.\n");
        AccumulationBuffer again;
        // The render runs with the caches loaded earlier, and the save after it must give the same
        // bytes again. Neither the refused load nor the render may alter them.
        ASSERT_TRUE(tracer.Render(again));
        ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  again", nullptr));
        EXPECT_EQ(ReadBytes("again.cch"), saved);
    }
    // All of it went into the test's own folder, which goes with the test.
    for (const char* name : {"irradiance.cch", "shape_reader.py", "again.cch", "bad.cch"})
        EXPECT_TRUE(std::filesystem::exists(scratch.Path() / name)) << name;
}

TEST_F(GatherScene, ACacheSavedInAnotherSceneServesARender) {
    // A one-cache file from a room of another size and shade.
    scene->models.Append(gather_scenes::Cube(3.0f, gather_scenes::AmbientDiffuse(0.2f, 0.7f)));
    SetSetting("Ambient Light", ParameterValue(RGB(1, 1, 1)));
    SetEstimator("Ambient Lighting", ParameterValue::Boolean(true));
    Start();
    for (int i = 0; i < 40; ++i) {
        const float a = 0.3f * static_cast<float>(i);
        // The results are not needed; the calls only fill the cache. The angle makes almost two
        // turns while the height falls from 0.5 to −0.475, which spreads the hits over the walls.
        AtHit({0, 0, 0}, {std::cos(a), std::sin(a), 0.5f - 0.025f * static_cast<float>(i)});
    }
    ASSERT_TRUE(estimator->Shutdown());
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  other", nullptr));

    // A new estimator starts without caches, so anything the render uses from the first room can
    // only have come through the file. The handle, the raw pointer and the kernel's active
    // estimator must all be switched to it.
    estimatorHandle = Handle<IrradianceEstimator>(new DiffuseInterreflection());
    estimator = static_cast<DiffuseInterreflection*>(estimatorHandle.Get());
    kernel->SetActiveIrradianceEstimator(estimatorHandle);
    scene->models.Reallocate(0);
    scene->models.SetSize(0);
    // The old octree was built for the first room, so the furnace gets a new one, and the kernel
    // has to be told of it as well.
    octree = Handle<Environment>(new OctreeEnvironment());
    kernel->SetActiveEnvironment(octree);
    MakeFurnace();
    ASSERT_TRUE(estimator->ExecuteCommand("Load Cache  other", nullptr));
    for (const uint32_t threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        AccumulationBuffer image;
        ASSERT_TRUE(threads == 1 ? tracer.Render(image) : RenderThreaded(threads, image));
        // 0.75 is the furnace's own value at depth 1. The file stores only node counts and
        // positions, no light, so a foreign cache must not shift the brightness. The file's single
        // cache must also serve a render with eight gatherers.
        EXPECT_NEAR(Mean(image), 0.75, 0.01 * 0.75);
    }
}

TEST(DiffuseInterreflection, ParametersReadTheirDefaultsAndConvertWhatIsSet) {
    DiffuseInterreflection module;
    const Array<String> names = module.GetParameterNames(nullptr);
    const char* expected[] = {"Enabled",
                              "Max Recursion Depth",
                              "Max Ray Tracing Depth",
                              "Final Gathering Rays",
                              "Light Sampling",
                              "Ambient Lighting",
                              "Accuracy",
                              "Minimum Pixel Reuse",
                              "Maximum Pixel Reuse",
                              "Radiance Limit",
                              "Irradiance Gradients",
                              "Gathering Diagnostics",
                              "Secondary Final Gathering",
                              "Secondary Final Gathering Threshold",
                              "Secondary Estimator",
                              "./Tracing Criteria/Trace Specularities",
                              "./Tracing Criteria/Trace Transparencies",
                              "./Tracing Criteria/Trace Reflections",
                              "./Tracing Criteria/Trace Refractions"};
    ASSERT_EQ(names.Size(), 19);
    for (int32_t i = 0; i < 19; ++i)
        EXPECT_EQ(names[static_cast<uint32_t>(i)], expected[i]);

    struct Read {
        const char* name;
        float value;
    } defaults[] = {{"Accuracy", 0.5f},
                    {"Final Gathering Rays", 100},
                    {"Max Recursion Depth", 1},
                    {"Max Ray Tracing Depth", 5},
                    {"Secondary Final Gathering Threshold", 0.1f},
                    {"Irradiance Gradients", 1},
                    {"Enabled", 1},
                    {"./Tracing Criteria/Trace Specularities", 0},
                    {"./Tracing Criteria/Trace Refractions", 1},
                    {"Radiance Limit", 1}};
    for (const Read& r : defaults) {
        SCOPED_TRACE(r.name);
        ParameterValue value;
        ASSERT_TRUE(module.GetParameter(r.name, value, nullptr));
        // Switches and counts are both read through GetInteger, so a boolean compares as 1 or 0
        // and one float column covers all types.
        EXPECT_FLOAT_EQ(value.GetType() == ParameterType::kReal
                            ? value.GetReal()
                            : static_cast<float>(value.GetInteger()),
                        r.value);
    }

    // The rows run in order on the same module, so a refused row expects what an earlier one
    // stored: the text \"bright\" leaves the radiance limit at the 5 set several rows before.
    // Moving a row can change what later rows should read.
    struct Set {
        const char* name;
        ParameterValue value;
        bool accepted;
        // The value read back can differ from the one set even when it was accepted. The pixel
        // reuse settings take a 3 but still read 1 and 0, a depth of 2.7 is cut to 2, and a switch
        // set to 0.5 reads 1, since anything but zero is on.
        float read;
    } sets[] = {
        {"Accuracy", ParameterValue("Very High"), true, 0.05f},
        {"Accuracy", ParameterValue::Integer(1), false, 0.05f},
        {"Accuracy", ParameterValue("Coarse"), false, 0.05f},
        {"Accuracy", ParameterValue("Perfect"), true, 0.0f},
        {"Accuracy", ParameterValue::Real(0.3f), true, 0.3f},
        {"Radiance Limit", ParameterValue::Real(5), true, 5.0f},
        {"Minimum Pixel Reuse", ParameterValue::Real(3), true, 1.0f},
        {"Maximum Pixel Reuse", ParameterValue::Real(3), true, 0.0f},
        {"Secondary Final Gathering Threshold", ParameterValue::Boolean(true), true, 1.0f},
        {"Max Recursion Depth", ParameterValue::Real(2.7f), true, 2.0f},
        {"Enabled", ParameterValue::Real(0), true, 0.0f},
        {"Unknown", ParameterValue::Real(0), false, 0.0f},
        // Values of other types read as they always have: any type is taken, but a text
        // must be wholly the number.
        {"Radiance Limit", ParameterValue("bright"), false, 5.0f},
        {"Radiance Limit", ParameterValue("0"), true, 0.0f},
        {"Final Gathering Rays", ParameterValue::Boolean(true), true, 1.0f},
        {"Light Sampling", ParameterValue::Real(0.5f), true, 1.0f},
        {"Gathering Diagnostics", ParameterValue("true"), false, 0.0f},
        {"Max Ray Tracing Depth", ParameterValue(RGB(1, 1, 1)), true, 0.0f},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(module.SetParameter(s.name, s.value, nullptr), s.accepted);
        ParameterValue value;
        // A name the module doesn't know has nothing to read back, so that row only checks that
        // setting it was refused.
        if (!module.GetParameter(s.name, value, nullptr)) continue;
        const float read = value.GetType() == ParameterType::kReal
                               ? value.GetReal()
                               : static_cast<float>(value.GetInteger());
        EXPECT_FLOAT_EQ(read, s.read);
    }
    // The secondary estimator is a label: other types store none.
    ParameterValue label;
    EXPECT_TRUE(
        module.SetParameter("Secondary Estimator", ParameterValue("Photon Mapping"), nullptr));
    // A number is accepted but clears the label. The name stored just before makes this visible,
    // since an untouched parameter could have been empty anyway.
    EXPECT_TRUE(module.SetParameter("Secondary Estimator", ParameterValue::Integer(1), nullptr));
    ASSERT_TRUE(module.GetParameter("Secondary Estimator", label, nullptr));
    EXPECT_EQ(label.GetType(), ParameterType::kString);
    EXPECT_TRUE(label.GetString().IsEmpty());
    EXPECT_EQ(module.GetTracingMask(), 224u);
    EXPECT_TRUE(module.SetParameter("./Tracing Criteria/Trace Specularities",
                                    ParameterValue::Boolean(true), nullptr));
    // Turning specularities on adds 24 to the mask, so this one switch sets more than a single
    // bit.
    EXPECT_EQ(module.GetTracingMask(), 248u);
    // A tracing switch reads any type as on or off and reports whether its bits are set.
    struct Switch {
        const char* name;
        ParameterValue value;
        bool on;
        // The mask carries over from row to row, starting at 248: reflections off takes 32 and
        // leaves 216, transparencies off takes 128 and leaves 88, specularities off takes 24 and
        // leaves 64, and reflections on again gives 96.
        uint32_t mask;
    } switches[] = {
        {"./Tracing Criteria/Trace Reflections", ParameterValue("0"), false, 216u},
        {"./Tracing Criteria/Trace Transparencies", ParameterValue::Real(0.0f), false, 88u},
        {"./Tracing Criteria/Trace Specularities", ParameterValue::Integer(0), false, 64u},
        {"./Tracing Criteria/Trace Reflections", ParameterValue::Real(0.5f), true, 96u},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(module.SetParameter(s.name, s.value, nullptr));
        EXPECT_EQ(module.GetTracingMask(), s.mask);
        ParameterValue value;
        ASSERT_TRUE(module.GetParameter(s.name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
        EXPECT_EQ(value.GetBoolean(), s.on);
    }
    EXPECT_FALSE(
        module.SetParameter("./Tracing Criteria/Trace Reflections", ParameterValue("on"), nullptr));
    // The refused text must leave the mask as the last row of the table set it.
    EXPECT_EQ(module.GetTracingMask(), 96u);
    EXPECT_TRUE(
        module.GetParameterDescription("./Tracing Criteria/Trace Reflections", nullptr).IsEmpty());
    const Array<ParameterValue> words = module.GetParameterOptions("Accuracy", nullptr);
    ASSERT_EQ(words.Size(), 5);
    EXPECT_EQ(words[3].GetString(), "Very High");
}

TEST_F(GatherScene, CommandsLockResetAndNameTheirFiles) {
    // The names are joined into one string so that a single comparison checks both which commands
    // are offered and their order.
    auto commands = [&] {
        std::string list;
        for (const String& name : estimator->GetCommandNames(nullptr))
            list += std::string(name.CStr()) + ";";
        return list;
    };
    EXPECT_EQ(commands(), "Lock Cache;Load Cache;Save Cache;");
    // Options name the other estimators only.
    Array<ParameterValue> options = estimator->GetParameterOptions("Secondary Estimator", nullptr);
    ASSERT_EQ(options.Size(), 1);
    // The one option is the empty text, which stands for no secondary estimator. The estimator's
    // own label is not offered.
    EXPECT_TRUE(options[0].GetString().IsEmpty());
    // Nothing to save before an initialisation or a load.
    const size_t before = LogText().size();
    EXPECT_FALSE(estimator->ExecuteCommand("Save Cache  never", nullptr));
    EXPECT_FALSE(std::ifstream("never.cch").good());
    EXPECT_EQ(LogText().substr(before).rfind("Error: ", 0), 0u);
    EXPECT_FALSE(estimator->ExecuteCommand("Load Cache  missing", nullptr));
    // A failed load must not lock the cache, so the list still begins with \"Lock Cache\".
    EXPECT_EQ(commands(), "Lock Cache;Load Cache;Save Cache;");
    // Resetting is accepted even while the list does not offer it, and locking twice is accepted
    // too: the list shows what is useful at the moment, not what is allowed.
    EXPECT_TRUE(estimator->ExecuteCommand("Reset Cache", nullptr));
    EXPECT_TRUE(estimator->ExecuteCommand("Lock Cache", nullptr));
    EXPECT_EQ(commands(), "Reset Cache;Load Cache;Save Cache;");
    EXPECT_TRUE(estimator->ExecuteCommand("Lock Cache", nullptr));
    EXPECT_FALSE(estimator->ExecuteCommand("Unlock", nullptr));

    // With no threads the estimator still initialises, but has no gatherers. Stop, progress and
    // shutdown must cope with that, and the phase keeps its earlier text because there is nothing
    // to report.
    estimator->SetThreadCount(0);
    ASSERT_TRUE(estimator->InitializeInWorld(World()));
    EXPECT_EQ(estimator->GetGathererCount(), 0u);
    EXPECT_TRUE(estimator->Stop());
    String phase = "untouched";
    EXPECT_EQ(estimator->GetProgress(&phase), 0.0f);
    EXPECT_EQ(phase, "untouched");
    ASSERT_TRUE(estimator->Shutdown());

    estimator->SetThreadCount(2);
    scene->models.Append(gather_scenes::Cube(1.0f, gather_scenes::AmbientDiffuse(0.5f, 0.5f)));
    Start();
    ASSERT_TRUE(estimator->Shutdown());
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  box", nullptr));
    const std::string box = ReadBytes("box.cch");
    EXPECT_EQ(box.substr(0, 4), "VC01");
    // Two spaces with nothing behind them count as a given but empty name, so the file is just
    // \".cch\" and not the default irradiance.cch.
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  ", nullptr));
    EXPECT_EQ(ReadBytes(".cch"), box);
    // Resetting drops the caches of both gatherers.
    EXPECT_TRUE(estimator->ExecuteCommand("Reset Cache", nullptr));
    // Besides emptying the caches, a reset also lifts the lock taken earlier in this test, so
    // \"Lock Cache\" is offered again.
    EXPECT_EQ(commands(), "Lock Cache;Load Cache;Save Cache;");
    ASSERT_TRUE(estimator->ExecuteCommand("Save Cache  box", nullptr));
    // After the reset the file is only its 8-byte header, the magic and a cache count of 0. The
    // explicit length is needed because the zero bytes would otherwise cut the expected string to
    // 4 characters.
    EXPECT_EQ(ReadBytes("box.cch"), std::string("VC01\0\0\0\0", 8));
    EXPECT_TRUE(estimator->GetGatherer(1).caches.empty());
}

}  // namespace
}  // namespace vsdk
