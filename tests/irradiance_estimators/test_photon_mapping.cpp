// test_photon_mapping.cpp: the "Photon Mapping" estimator on small scenes with closed-form light.
// Sky over a floor, a point light inside a sphere and over floors, an emitting square.
#include "irradiance_estimators/photon_mapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "environments/octree_environment.h"
#include "geometry/ray.h"
#include "irradiance_estimators/shooting_fixture.h"
#include "lights/diffuse_light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "sampling/direction_sampling.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/estimator_scene.h"
#include "support/gate.h"
#include "support/light_scene.h"
#include "support/photon_map_checks.h"
#include "surfaces/sphere.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using namespace shooting_test;
using namespace test_support;

constexpr double kPiD = 3.14159265358979323846;

/// Two diffuse lobes per hit, each carrying half the power: every vertex branches in two.
class SplittingMaterial final : public TestMaterial {
  public:
    bool SampleComponent(const Point3D& wo, HitRecord&, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override {
        direction = SampleCosineHemisphere(*sample.random);
        if (wo.z < 0.0f) direction.z = -direction.z;
        weight = RGB(0.5f, 0.5f, 0.5f);
        sample.sampleIndex = sample.sampleIndex == 0 ? 1 : -1;
        return true;
    }
};

struct Handover {
    Gate stored;
    Gate released;
    /// The photon (counted from 1) whose scattering holds the shooting thread.
    std::atomic<int> holding{1};
};

/// Scatters nothing. Asked to scatter the photon handover holds at (stored by then), it
/// opens stored and holds the shooting thread until released opens, so that a stop from
/// another thread lands at a known point of the shooting.
class HandoverMaterial final : public TestMaterial {
  public:
    explicit HandoverMaterial(Handover& handover) : m_handover(handover) {}
    bool SampleComponent(const Point3D&, HitRecord&, ScatteringSample& sample, Point3D&,
                         RGB&) const override {
        if (m_handover.holding.fetch_sub(1) == 1) {
            m_handover.stored.Open();
            m_handover.released.WaitFor();
        }
        sample.sampleIndex = -1;
        return false;
    }

  private:
    Handover& m_handover;
};

const std::regex kFullBar(R"(Photon Shooting : \|(ooooooo\|){5} \([0-9]+ seconds\)\n)");

class PhotonMappingTest : public ShootingTest<PhotonMapping> {
  protected:
    void Set(const char* name, const ParameterValue& value) {
        ASSERT_TRUE(estimator.SetParameter(name, value, nullptr)) << name;
    }
    void Shoot(int32_t samples, int32_t depth = 5, bool bruteForce = false) {
        Set("Samples per Light", ParameterValue::Integer(samples));
        Set("Max Photon Tracing Depth", ParameterValue::Integer(depth));
        Prepare(bruteForce);
        log->written.clear();
        ASSERT_TRUE(estimator.InitializeInWorld(World()));
    }
    double MeanIrradiance(const std::vector<Point3D>& points, const Point3D& normal) {
        double sum = 0;
        for (const Point3D& p : points) {
            RGB out(-1, -1, -1);
            EXPECT_TRUE(estimator.EstimateIrradiance(p, normal, out, 0, nullptr, 0));
            sum += out.g;
        }
        return sum / points.size();
    }
};

TEST_F(PhotonMappingTest, ParametersAndCommands) {
    EXPECT_EQ(estimator.GetLabel(), String("Photon Mapping"));
    EXPECT_EQ(estimator.GetType(), ModuleType::kIrradianceEstimator);
    const Array<String> names = estimator.GetParameterNames(nullptr);
    const char* const expected[] = {"Enabled", "Samples per Light", "Max Photon Tracing Depth",
                                    "Global Photon Count", "Global Photon Radius"};
    ASSERT_EQ(names.Size(), 5);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(names[i], String(expected[i]));
    ParameterValue value;
    struct Default {
        const char* name;
        float number;
    } defaults[] = {{"Enabled", 1},
                    {"Samples per Light", 10000},
                    {"Max Photon Tracing Depth", 5},
                    {"Global Photon Count", 256},
                    {"Global Photon Radius", 1}};
    for (const Default& d : defaults) {
        ASSERT_TRUE(estimator.GetParameter(d.name, value, nullptr)) << d.name;
        EXPECT_EQ(value.GetReal(), d.number) << d.name;
    }
    EXPECT_FALSE(estimator.GetParameter("enabled", value, nullptr));
    EXPECT_FALSE(estimator.SetParameter("Photon Count", ParameterValue::Integer(1), nullptr));

    // Conversions: the radius takes any number or flag or its whole text, other types read 0.
    Set("Global Photon Radius", ParameterValue::Boolean(true));
    ASSERT_TRUE(estimator.GetParameter("Global Photon Radius", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kReal);
    EXPECT_EQ(value.GetReal(), 1.0f);
    EXPECT_FALSE(estimator.SetParameter("Global Photon Radius", ParameterValue("wide"), nullptr));
    ASSERT_TRUE(estimator.GetParameter("Global Photon Radius", value, nullptr));
    EXPECT_EQ(value.GetReal(), 1.0f);
    Set("Global Photon Radius", ParameterValue(RGB(1, 1, 1)));
    ASSERT_TRUE(estimator.GetParameter("Global Photon Radius", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.0f);
    EXPECT_FALSE(estimator.SetParameter("Enabled", ParameterValue("no"), nullptr));
    Set("Enabled", ParameterValue::Real(0.0f));
    EXPECT_FALSE(estimator.IsEnabled());
    // A negative count would shoot billions of photons: refused with a warning.
    EXPECT_FALSE(estimator.SetParameter("Samples per Light", ParameterValue::Integer(-1), nullptr));
    EXPECT_NE(log->written.find("Warning: "), std::string::npos);
    ASSERT_TRUE(estimator.GetParameter("Samples per Light", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 10000);

    auto commands = [&] {
        std::vector<std::string> list;
        for (const String& name : estimator.GetCommandNames(nullptr))
            list.emplace_back(name.CStr());
        return list;
    };
    EXPECT_EQ(commands(), std::vector<std::string>{"Lock Cache"});
    EXPECT_FALSE(estimator.ExecuteCommand("Stop Shooting", nullptr));
    EXPECT_FALSE(estimator.ExecuteCommand("Lock", nullptr));
    EXPECT_TRUE(estimator.ExecuteCommand("Reset Cache", nullptr));
    EXPECT_TRUE(estimator.ExecuteCommand("Lock Cache", nullptr));
    EXPECT_EQ(commands(), std::vector<std::string>{"Reset Cache"});
    EXPECT_TRUE(estimator.ExecuteCommand("Reset Cache", nullptr));
    EXPECT_EQ(commands(), std::vector<std::string>{"Lock Cache"});
}

TEST_F(PhotonMappingTest, EstimatesBeforeAnyShootingAreBlack) {
    Handle<Model> floor = AddFloor(1);
    PathVertex vertices[2] = {FloorVertex(floor.Get(), {0, 0, 0}), PathVertex()};
    RGB colors[2] = {{1, 1, 1}, {1, 1, 1}};
    RGB* outputs[2] = {&colors[0], &colors[1]};
    EXPECT_EQ(estimator.EstimateBatch(2, {0, 0, 5}, vertices, outputs, 3, nullptr, 0), 1u);
    EXPECT_TRUE(colors[0].IsBlack());
    EXPECT_TRUE(colors[1].IsBlack());
    EXPECT_FALSE(estimator.EstimateAtHit({0, 0, 5}, vertices[1], colors[0], 3, nullptr, 0));
    EXPECT_EQ(estimator.EstimateBatch(0, {0, 0, 5}, nullptr, nullptr, 3, nullptr, 0), 0u);
    RGB out(1, 1, 1);
    EXPECT_TRUE(estimator.EstimateIrradiance({0, 0, 0}, {0, 0, 1}, out, 0, nullptr, 0));
    EXPECT_TRUE(out.IsBlack());
    EXPECT_FALSE(estimator.IsInitialized());
}

TEST_F(PhotonMappingTest, NothingToShoot) {
    // Without an active environment: the kernel's warning, then a full bar at once.
    ASSERT_TRUE(estimator.InitializeInWorld(World()));
    EXPECT_EQ(log->written.rfind("Warning: Active environment is null\n", 0), 0u) << log->written;
    EXPECT_TRUE(std::regex_match(log->written.substr(36), kFullBar)) << log->written;
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 0);

    WhiteSky();
    AddFloor(10);
    Shoot(0);
    EXPECT_TRUE(std::regex_match(log->written, kFullBar)) << log->written;
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 0);
    EXPECT_FALSE(estimator.IsShooting());
}

TEST_F(PhotonMappingTest, UniformSkyOverAFloor) {
    WhiteSky();
    Handle<Model> floor = AddFloor(10);
    Shoot(200000);
    EXPECT_TRUE(std::regex_match(log->written, kFullBar)) << log->written;
    ExpectTreeInvariant(estimator.GetPhotonMap());

    const std::vector<Point3D> grid = GridPoints(5);
    EXPECT_NEAR(MeanIrradiance(grid, {0, 0, 1}), kPiD, 0.03 * kPiD);
    EXPECT_EQ(MeanIrradiance(grid, {0, 0, -1}), 0.0);

    // The diffuse light leaving the floor, on eight render threads at once.
    constexpr uint32_t kThreads = 8;
    estimator.SetThreadCount(kThreads);
    std::vector<double> means(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            double sum = 0;
            for (const Point3D& p : grid) {
                PathVertex vertex = FloorVertex(floor.Get(), p, p + Point3D(0, 0, 3));
                RGB out;
                if (estimator.EstimateAtHit(p + Point3D(0, 0, 3), vertex, out, 3, nullptr, t))
                    sum += out.r;
            }
            means[t] = sum / grid.size();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The start radius depends on the threads' order; the answers hardly do.
    for (uint32_t t = 0; t < kThreads; ++t)
        EXPECT_NEAR(means[t], 0.5, 0.03 * 0.5) << t;
}

TEST_F(PhotonMappingTest, SkyPhotonsComeFromTheSkyFramesZenith) {
    // The sky frame turns the zenith to +x; a wall facing +x sees the whole sky.
    WhiteSky();
    Transform frame;
    frame.SetColumn(0, {0, 0, -1});
    frame.SetColumn(1, {0, 1, 0});
    frame.SetColumn(2, {1, 0, 0});
    ASSERT_TRUE(scene->globalSettings->SetParameter("Sky Frame",
                                                    ParameterValue::FromTransform(frame), nullptr));
    scene->models.Append(MeshModel({{0, -10, -10}, {0, 10, -10}, {0, 10, 10}, {0, -10, 10}},
                                   {0, 1, 2, 0, 2, 3}, Diffuse(0.5f)));
    Shoot(100000);
    std::vector<Point3D> points;
    for (const Point3D& p : GridPoints(5))
        points.emplace_back(0.0f, p.x, p.y);
    EXPECT_NEAR(MeanIrradiance(points, {1, 0, 0}), kPiD, 0.03 * kPiD);
    // Only grazing photons whose direction bytes round across the wall count from behind.
    EXPECT_LT(MeanIrradiance(points, {-1, 0, 0}), 0.001 * kPiD);
}

TEST_F(PhotonMappingTest, PointLightInsideAClosedSphere) {
    Handle<Model> sphere(new Model());
    sphere->surface = Handle<Surface>(new Sphere());
    sphere->material = Diffuse(0.5f);
    scene->models.Append(sphere);
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 0});
    light->multiplier = static_cast<float>(kPiD);
    scene->lights.Append(light);
    std::vector<Point3D> wall = SpherePoints();

    Shoot(100000, 0, true);
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 100000);
    double sum = 0;
    for (const Point3D& p : wall)
        sum += MeanIrradiance({p}, -p);
    EXPECT_NEAR(sum / wall.size(), kPiD, 0.03 * kPiD);

    // Five more bounces on walls of albedo 0.5: E = π (1 − 0.5⁶) / 0.5.
    estimator.Shutdown();
    Shoot(100000, 5, true);
    const double expected = kPiD * (1 - std::pow(0.5, 6)) / 0.5;
    sum = 0;
    double leaving = 0;
    for (const Point3D& p : wall) {
        sum += MeanIrradiance({p}, -p);
        PathVertex vertex = HitToward({0, 0, 0}, p);
        RGB out;
        ASSERT_TRUE(estimator.EstimateAtHit({0, 0, 0}, vertex, out, 3, nullptr, 0));
        leaving += out.b;
    }
    EXPECT_NEAR(sum / wall.size(), expected, 0.03 * expected);
    EXPECT_NEAR(leaving / wall.size(), 0.5 / kPiD * expected, 0.03 * 0.5 / kPiD * expected);
}

TEST_F(PhotonMappingTest, HugeTracingDepthStopsAtItsBound) {
    // White walls around the light: nothing but the depth ends a photon's path, so the
    // largest depth would bounce (and grow the trace stack) until memory ran out.
    Handle<Model> sphere(new Model());
    sphere->surface = Handle<Surface>(new Sphere());
    sphere->material = Diffuse(1.0f);
    scene->models.Append(sphere);
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 0});
    light->multiplier = static_cast<float>(kPiD);
    scene->lights.Append(light);
    Shoot(3, std::numeric_limits<int32_t>::max(), true);
    EXPECT_NE(log->written.find("Warning: Photon Mapping \"Max Photon Tracing Depth\" "),
              std::string::npos)
        << log->written;
    // The first hit and 1024 bounces for each photon.
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 3 * 1025);
    ParameterValue value;
    ASSERT_TRUE(estimator.GetParameter("Max Photon Tracing Depth", value, nullptr));
    EXPECT_EQ(value.GetInteger(), std::numeric_limits<int32_t>::max());

    // Ordinary depths are followed as asked, without a word.
    estimator.Shutdown();
    Shoot(3, 1024, true);
    EXPECT_EQ(log->written.find("Warning: "), std::string::npos) << log->written;
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 3 * 1025);
}

TEST_F(PhotonMappingTest, EveryComponentOfEveryVertexIsFollowed) {
    // Two half-power lobes per hit inside a closed sphere: each depth adds the light's full
    // irradiance π, and each photon leaves 1 + 2 + 4 stored photons at depth 2.
    Handle<Model> sphere(new Model());
    sphere->surface = Handle<Surface>(new Sphere());
    sphere->material = Handle<Material>(new SplittingMaterial());
    scene->models.Append(sphere);
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 0});
    light->multiplier = static_cast<float>(kPiD);
    scene->lights.Append(light);
    Shoot(20000, 2, true);
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 7 * 20000);
    double sum = 0;
    const std::vector<Point3D> wall = SpherePoints();
    for (const Point3D& p : wall)
        sum += MeanIrradiance({p}, -p);
    EXPECT_NEAR(sum / wall.size(), 3 * kPiD, 0.03 * 3 * kPiD);
}

TEST_F(PhotonMappingTest, AFullMapReadsAsBrightAsARoomyOne) {
    // Lights at the centre of closed unit spheres: each level of bounces adds E = π × the
    // multipliers of a sphere's lights on its wall, and the map holds 4π × the multipliers
    // per level in all. A small map fills part way through the shooting; when it fills
    // before the last light, the lights share its room, so none is left dark.
    struct Case {
        const char* name;
        std::vector<float> multipliers;
        int32_t samples;
        int32_t depth;
        bool splitting;
        int32_t limit;
        double levels;
        /// Each light in a sphere of its own, centred this far along x from the last.
        float apart;
    } cases[] = {
        {"during the only light", {1}, 160000, 0, false, 40000, 1, 0},
        {"during the second light", {1, 2}, 80000, 0, false, 120000, 1, 0},
        // Seven photons per path: the map fills inside the path of photon 10001.
        {"inside a photon's path", {1}, 20000, 2, true, 70003, 3, 0},
        {"during the first of two lights", {1, 2}, 80000, 0, false, 40000, 1, 0},
        // The second sphere sees only the second light.
        {"during the first of two lights apart", {1, 2}, 80000, 0, false, 40000, 1, 3},
        {"during the second of three lights apart", {1, 1, 2}, 40000, 0, false, 60000, 1, 3},
        {"inside a path, first of two lights", {2, 1}, 20000, 2, true, 70003, 3, 0},
    };
    const std::vector<Point3D> wall = SpherePoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->models.SetSize(0);
        scene->lights.SetSize(0);
        // The spheres' centres and the multipliers of the lights each one holds.
        std::vector<Point3D> centres;
        std::vector<double> sphereMultipliers;
        double multipliers = 0;
        for (const float m : c.multipliers) {
            if (centres.empty() || c.apart > 0.0f) {
                centres.push_back({c.apart * static_cast<float>(centres.size()), 0, 0});
                sphereMultipliers.push_back(0);
                Handle<Model> sphere(new Model());
                sphere->surface = Handle<Surface>(new Sphere());
                sphere->material =
                    c.splitting ? Handle<Material>(new SplittingMaterial()) : Diffuse(0.5f);
                sphere->frame.translation = centres.back();
                scene->models.Append(sphere);
            }
            Handle<Light> light = MakeLight(InverseSquareOmni(), centres.back());
            light->multiplier = static_cast<float>(kPiD) * m;
            scene->lights.Append(light);
            multipliers += light->multiplier;
            sphereMultipliers.back() += light->multiplier;
        }
        std::vector<Estimate> estimates[2];
        Estimate totals[2];
        for (const bool full : {false, true}) {
            PhotonMapping shooter;
            kernel.Adopt(shooter);
            shooter.SetMapLimit(full ? c.limit : PhotonMap::kMaxStored);
            ASSERT_TRUE(shooter.SetParameter("Samples per Light",
                                             ParameterValue::Integer(c.samples), nullptr));
            ASSERT_TRUE(shooter.SetParameter("Max Photon Tracing Depth",
                                             ParameterValue::Integer(c.depth), nullptr));
            // Lights off the origin need the scene's box, which only the octree has.
            Prepare(c.apart == 0.0f);
            log->written.clear();
            ASSERT_TRUE(shooter.InitializeInWorld(World()));
            const std::string warning = "Warning: Global photon map is full (" +
                                        std::to_string(c.limit) +
                                        " photons) - shooting stops early, which will "
                                        "probably result in dim indirect light!\n";
            const size_t at = log->written.find(warning);
            EXPECT_EQ(at != std::string::npos, full) << log->written;
            if (full) {
                // Once, however the room was shared; each light's share but the last is
                // rounded down.
                EXPECT_EQ(log->written.find("Warning: ", at + 1), std::string::npos)
                    << log->written;
                const int32_t stored = shooter.GetPhotonMap().GetStoredCount();
                EXPECT_LE(stored, c.limit);
                EXPECT_GE(stored, c.limit - static_cast<int32_t>(7 * c.multipliers.size()));
            }
            for (size_t s = 0; s < centres.size(); ++s) {
                std::vector<double> values;
                for (const Point3D& p : wall) {
                    RGB out;
                    EXPECT_TRUE(shooter.EstimateIrradiance(centres[s] + p, -p, out, 0, nullptr, 0));
                    values.push_back(out.g);
                }
                estimates[full].push_back(MeanOf(values));
            }
            totals[full] = TotalPowerOf(shooter.GetPhotonMap());
        }
        for (size_t s = 0; s < centres.size(); ++s) {
            SCOPED_TRACE(s);
            // Each point's 256 nearest photons lie apart from the other points', so the
            // points' spread gives the mean's error; N / (N − 1) is the bias of N photons
            // over their disc.
            const double irradiance = c.levels * sphereMultipliers[s];
            const double expected = irradiance * 256.0 / 255.0;
            const Estimate& filled = estimates[true][s];
            const Estimate& roomy = estimates[false][s];
            EXPECT_TRUE(Agree(filled, roomy)) << filled.value << " ± " << filled.error
                                              << " against " << roomy.value << " ± " << roomy.error;
            for (const Estimate& e : {filled, roomy})
                EXPECT_NEAR(e.value, expected, 4 * e.error) << "E = " << irradiance;
        }
        // Every photon path is the same here but for its directions: the power is exact,
        // but for the paths that the full map or a light's share cut short.
        for (const Estimate& t : totals)
            EXPECT_NEAR(t.value, 4 * kPiD * multipliers * c.levels,
                        1e-3 * 4 * kPiD * multipliers * c.levels);
    }
}

TEST_F(PhotonMappingTest, PointLightAboveAFloorShootsIntoTheSceneBox) {
    struct Case {
        float height;
        float half;
    } cases[] = {{2, 2}, {30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        scene->models.SetSize(0);
        scene->lights.SetSize(0);
        AddFloor(c.half);
        scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, c.height}));
        Shoot(100000);
        double sum = 0;
        const std::vector<Point3D> grid = GridPoints(1);
        for (const Point3D& p : grid) {
            const double r2 = LengthSquared(p) + c.height * c.height;
            const double direct = c.height / std::sqrt(r2) / r2;
            sum += MeanIrradiance({p}, {0, 0, 1}) / (c.height == 2 ? direct : 1.0);
        }
        // A far light sends parallel photons from a disc around the box: E = Ω I / (π r²)
        // with the cone's solid angle Ω and the disc's radius r = √2.
        const double expected = c.height == 2 ? 1.0 : 1.0 - 30.0 / std::sqrt(902.0);
        EXPECT_NEAR(sum / grid.size(), expected, 0.03 * expected);
        estimator.Shutdown();
    }
}

TEST_F(PhotonMappingTest, EmittingSquareOverAFloor) {
    AddFloor(10);
    auto* square = new DiffuseLight();
    ASSERT_TRUE(square->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    ASSERT_TRUE(square->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr));
    scene->models.Append(
        Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, Handle<Emittance>(square)));
    Set("Global Photon Count", ParameterValue::Integer(2048));
    Shoot(400000, 0);
    // E = π L × the square's form factor at each point.
    struct Point {
        Point3D p;
        double formFactor;
    } points[] = {{{0, 0, 0}, 0.2394565}, {{1, 0, 0}, 0.0843537}, {{0.5f, 0.5f, 0}, 0.1385316}};
    double ratio = 0;
    for (const Point& point : points)
        ratio += MeanIrradiance({point.p}, {0, 0, 1}) / (kPiD * point.formFactor) / 3;
    EXPECT_NEAR(ratio, 1.0, 0.05);
}

TEST_F(PhotonMappingTest, LockedCacheKeepsTheMapUntilReset) {
    WhiteSky();
    AddFloor(10);
    Shoot(5000);
    const std::vector<unsigned char> body = BodyOf(estimator.GetPhotonMap());
    ASSERT_GT(estimator.GetPhotonMap().GetStoredCount(), 0);
    ASSERT_TRUE(estimator.ExecuteCommand("Lock Cache", nullptr));
    estimator.Shutdown();
    Shoot(100);
    EXPECT_EQ(log->written, "");
    EXPECT_EQ(BodyOf(estimator.GetPhotonMap()), body);

    ASSERT_TRUE(estimator.ExecuteCommand("Reset Cache", nullptr));
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 0);
    Shoot(100);
    EXPECT_TRUE(std::regex_match(log->written, kFullBar)) << log->written;
    EXPECT_GT(estimator.GetPhotonMap().GetStoredCount(), 0);
}

TEST_F(PhotonMappingTest, ALockFromTheHostMeetsRendersThatSetUp) {
    constexpr uint32_t kRenders = 4;
    WhiteSky();
    AddFloor(10);
    Set("Samples per Light", ParameterValue::Integer(500));
    Prepare();
    std::atomic<bool> done{false};
    uint32_t initialized = 0;
    std::thread render([&] {
        for (uint32_t i = 0; i < kRenders; ++i) {
            if (estimator.InitializeInWorld(World())) ++initialized;
            estimator.Shutdown();
        }
        done.store(true);
    });
    // The host locks the cache and lists the commands as long as the renders run.
    do {
        EXPECT_TRUE(estimator.ExecuteCommand("Lock Cache", nullptr));
        const Array<String> commands = estimator.GetCommandNames(nullptr);
        EXPECT_EQ(commands[commands.Size() - 1], String("Reset Cache"));
        std::this_thread::yield();
    } while (!done.load());
    render.join();
    EXPECT_EQ(initialized, kRenders);

    // Locked, the next set-up keeps the map it has.
    const std::vector<unsigned char> body = BodyOf(estimator.GetPhotonMap());
    log->written.clear();
    ASSERT_TRUE(estimator.InitializeInWorld(World()));
    EXPECT_EQ(log->written, "");
    EXPECT_EQ(BodyOf(estimator.GetPhotonMap()), body);
    estimator.Shutdown();
}

TEST_F(PhotonMappingTest, StopShootingFromAnotherThread) {
    WhiteSky();
    Handover handover;
    scene->models.Append(
        Rectangle(-10, 10, -10, 10, 0, false, Handle<Material>(new HandoverMaterial(handover))));
    Set("Samples per Light", ParameterValue::Integer(100000000));
    Prepare();
    log->written.clear();
    std::thread shooting([&] { estimator.InitializeInWorld(World()); });
    // The shooting thread waits in the floor's material with its first photon stored.
    const bool stored = handover.stored.WaitFor();
    EXPECT_TRUE(stored) << "no photon reached the floor";
    EXPECT_TRUE(estimator.IsShooting());
    const Array<String> commands = estimator.GetCommandNames(nullptr);
    EXPECT_EQ(commands.Size(), 2);
    if (commands.Size() > 0) {
        EXPECT_EQ(commands[0], String("Stop Shooting"));
    }
    EXPECT_TRUE(estimator.ExecuteCommand("Stop Shooting", nullptr));
    handover.released.Open();
    shooting.join();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(estimator.IsShooting());
    EXPECT_FALSE(estimator.Stop());
    EXPECT_TRUE(std::regex_match(log->written, kFullBar)) << log->written;
    // The stop lands after the first photon of the first path: that path's photon is kept,
    // and no further photon is shot.
    const PhotonMap& map = estimator.GetPhotonMap();
    EXPECT_EQ(map.GetStoredCount(), 1);
    ExpectTreeInvariant(map);
}

TEST_F(PhotonMappingTest, StopWhileTheLightsShareAFullMap) {
    // Two lights in a closed sphere of a 100-photon map, one stored photon per path: the map
    // fills during the first light, and the lights shoot again, 50 photons each. The stop
    // lands at the 20th photon of that second shooting.
    Handover handover;
    handover.holding = 100 + 20;
    Handle<Model> sphere(new Model());
    sphere->surface = Handle<Surface>(new Sphere());
    sphere->material = Handle<Material>(new HandoverMaterial(handover));
    scene->models.Append(sphere);
    for (int i = 0; i < 2; ++i)
        scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, 0}));
    estimator.SetMapLimit(100);
    Set("Samples per Light", ParameterValue::Integer(1000));
    Prepare(true);
    log->written.clear();
    std::thread shooting([&] { estimator.InitializeInWorld(World()); });
    const bool stored = handover.stored.WaitFor();
    EXPECT_TRUE(stored) << "the shooting did not start over";
    EXPECT_TRUE(estimator.IsShooting());
    EXPECT_TRUE(estimator.Stop());
    handover.released.Open();
    shooting.join();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(estimator.IsShooting());
    const std::string warning =
        "Warning: Global photon map is full (100 photons) - shooting stops early, which will "
        "probably result in dim indirect light!\n";
    const size_t at = log->written.find(warning);
    ASSERT_NE(at, std::string::npos) << log->written;
    std::string rest = log->written;
    rest.erase(at, warning.size());
    EXPECT_TRUE(std::regex_match(rest, kFullBar)) << log->written;
    EXPECT_EQ(estimator.GetPhotonMap().GetStoredCount(), 20);
    ExpectTreeInvariant(estimator.GetPhotonMap());
}

TEST_F(PhotonMappingTest, WrittenBodyReadsWithAnIndependentReader) {
    WhiteSky();
    AddFloor(10);
    Shoot(3000);
    const std::vector<unsigned char> body = BodyOf(estimator.GetPhotonMap());
    const std::string path = testing::TempDir() + "photon_body.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()),
               static_cast<std::streamsize>(body.size()));
    // The layout as a reader that shares no code with the engine sees it: 32 bytes of
    // header, 28 per photon, half the count, every node splitting its two subtrees.
    const std::string script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
n, half = struct.unpack_from('<II', data, 24)
assert len(data) == 32 + 28 * n, (len(data), n)
assert half == n // 2 and n > 0
ph = [struct.unpack_from('<6f4B', data, 32 + 28 * i) for i in range(n)]
def sub(i):
    s = [i]
    while s:
        j = s.pop()
        if j <= n:
            yield j
            s += [2 * j, 2 * j + 1]
for i in range(1, half + 1):
    axis = ph[i - 1][8]
    assert axis <= 2
    c = ph[i - 1][axis]
    assert all(ph[j - 1][axis] <= c for j in sub(2 * i))
    assert all(ph[j - 1][axis] >= c for j in sub(2 * i + 1))
)";
    const std::string scriptPath = testing::TempDir() + "photon_body.py";
    std::ofstream(scriptPath) << script;
    EXPECT_EQ(std::system(("python3 " + scriptPath + " " + path).c_str()), 0);
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
}

}  // namespace
}  // namespace vsdk
