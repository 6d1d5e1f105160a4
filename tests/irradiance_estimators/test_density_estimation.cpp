// test_density_estimation.cpp: the "Density Estimation" estimator on scenes of known light.
// Sky over a floor, a point light in a closed mesh sphere, a mirror's caustic, cache files.
#include "irradiance_estimators/density_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "environments/octree_environment.h"
#include "irradiance_estimators/density_mesh.h"
#include "irradiance_estimators/shooting_fixture.h"
#include "lights/diffuse_light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "materials/mirror_material.h"
#include "sampling/direction_sampling.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/estimator_scene.h"
#include "support/fifo_guard.h"
#include "support/gate.h"
#include "support/icosphere.h"
#include "support/light_scene.h"
#include "support/parameter_cases.h"
#include "surfaces/sphere.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using namespace shooting_test;
using namespace test_support;

constexpr double kPiD = 3.14159265358979323846;

Handle<Material> Mirror() {
    auto* material = new MirrorMaterial();
    EXPECT_TRUE(material->SetChildByName(
        "./Reflectance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    material->Prepare();
    return Handle<Material>(material);
}

/// The closed unit icosphere of 1280 triangles, wound outwards.
Handle<Model> Icosphere(const Handle<Material>& material) {
    std::vector<Point3D> v;
    std::vector<uint32_t> f;
    IcosphereMesh(v, f);
    return MeshModel(v, f, material);
}

/// A Lambertian of albedo ρ that, as the diffuse material does, takes "Diffuse Samples"
/// cosine samples per vertex, each carrying ρ / n. Counts them; at the first it opens first
/// and, when given a hold, waits there until the hold opens.
class CountingLambert final : public TestMaterial {
  public:
    explicit CountingLambert(float albedo) : m_albedo(albedo, albedo, albedo) {}
    int32_t GetActiveComponents() const override { return ScatteringComponent::kDiffuse; }
    bool CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi, int32_t mask) const override {
        return (mask & ScatteringComponent::kDiffuse) != 0 && wo.z * wi.z > 0.0f;
    }
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override {
        if (!CanScatter(wo, hit, wi, mask)) return 0;
        out = m_albedo * (std::fabs(wi.z) / Length(wi) / static_cast<float>(kPiD));
        return ScatteringComponent::kDiffuse;
    }
    bool GetComponentColor(const Point3D&, HitRecord&, RGB& out, int32_t component) const override {
        if (component != ScatteringComponent::kDiffuse) return false;
        out = m_albedo;
        return true;
    }
    bool SampleComponent(const Point3D& wo, HitRecord&, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override {
        if (drawn.fetch_add(1) == 0) {
            first.Open();
            if (hold != nullptr) hold->WaitFor();
        }
        const uint32_t n = sample.diffuseSamples;
        const auto index = static_cast<uint32_t>(sample.sampleIndex);
        if (index >= n) {
            sample.sampleIndex = -1;
            return false;
        }
        direction = SampleCosineHemisphere(*sample.random);
        if (wo.z < 0.0f) direction.z = -direction.z;
        weight = m_albedo * (1.0f / static_cast<float>(n));
        sample.sampledComponents = ScatteringComponent::kDiffuse;
        sample.sampleIndex = index + 1 >= n ? -1 : static_cast<int32_t>(index + 1);
        return true;
    }

    mutable std::atomic<uint64_t> drawn{0};
    mutable Gate first;
    Gate* hold = nullptr;

  private:
    RGB m_albedo;
};

std::string Bar(const char* label) {
    return std::string(label) + R"( : \|(ooooooo\|){5} \([0-9]+ seconds\)\n)";
}

std::vector<std::string> Commands(DensityEstimation& estimator) {
    std::vector<std::string> list;
    for (const String& name : estimator.GetCommandNames(nullptr))
        list.emplace_back(name.CStr());
    return list;
}

class DensityEstimationTest : public ShootingTest<DensityEstimation> {
  protected:
    ~DensityEstimationTest() override { SetMeshDetail(0.5f); }

    void Set(DensityEstimation& e, const char* name, const ParameterValue& value) {
        ASSERT_TRUE(e.SetParameter(name, value, nullptr)) << name;
    }
    void Shoot(int32_t samples, DensityEstimation* e = nullptr) {
        DensityEstimation& target = e ? *e : estimator;
        Set(target, "Samples per Light", ParameterValue::Integer(samples));
        Prepare();
        log->written.clear();
        ASSERT_TRUE(target.InitializeInWorld(World()));
    }
    /// The mean green radiance leaving the hits toward each point, seen from its viewer.
    double MeanRadiance(DensityEstimation& e, const std::vector<Point3D>& points,
                        const Point3D& offset, bool fromCentre = false) {
        double sum = 0;
        for (const Point3D& p : points) {
            const Point3D viewer = fromCentre ? Point3D{0, 0, 0} : p + offset;
            PathVertex vertex = HitToward(viewer, p);
            RGB out(-1, -1, -1);
            EXPECT_TRUE(e.EstimateAtHit(viewer, vertex, out, 3, nullptr, 0));
            sum += out.g;
        }
        return sum / points.size();
    }
};

TEST_F(DensityEstimationTest, SampleCountTextsAreReadWhole) {
    ASSERT_TRUE(estimator.SetParameter("./Sampling Criteria/Diffuse Samples", ParameterValue("12"),
                                       nullptr));
    ParameterValue value;
    ASSERT_TRUE(estimator.GetParameter("./Sampling Criteria/Diffuse Samples", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 12);
    test_support::ExpectOddTextsRefused(
        estimator, {"./Sampling Criteria/Diffuse Samples", "./Sampling Criteria/Specular Samples"});
}

TEST_F(DensityEstimationTest, ParametersTextsAndCommands) {
    EXPECT_EQ(estimator.GetLabel(), String("Density Estimation"));
    EXPECT_EQ(estimator.GetVersion(), String("1.02"));
    EXPECT_EQ(estimator.GetType(), ModuleType::kIrradianceEstimator);
    const char* const names[] = {"Enabled",
                                 "Direct Lighting",
                                 "Mesh Detail",
                                 "Max Photon Tracing Depth",
                                 "Terminating Brightness",
                                 "Samples per Light",
                                 "Sample Sky",
                                 "Caustics",
                                 "Caustic Count",
                                 "./Sampling Criteria/Diffuse Samples",
                                 "./Sampling Criteria/Specular Samples",
                                 "./Sampling Criteria/Dispersion Samples",
                                 "./Sampling Criteria/Trace Reflections",
                                 "./Sampling Criteria/Trace Refractions",
                                 "./Sampling Criteria/Importance Sampling",
                                 "./Sampling Criteria/Russian Roulette"};
    const float defaults[] = {1, 1, 0, 5, 0.01f, 10000, 1, 0, 512, 1, 0, 1, 1, 1, 1, 0};
    const Array<String> listed = estimator.GetParameterNames(nullptr);
    ASSERT_EQ(listed.Size(), 16);
    ParameterValue value;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(listed[i], String(names[i]));
        ASSERT_TRUE(estimator.GetParameter(names[i], value, nullptr)) << names[i];
        EXPECT_EQ(value.GetReal(), defaults[i]) << names[i];
    }
    EXPECT_FALSE(estimator.GetParameter("mesh detail", value, nullptr));
    EXPECT_FALSE(estimator.SetParameter("Final Gathering", ParameterValue::Integer(1), nullptr));

    // Help texts keep their spelling; six answers belong to no parameter.
    auto help = [&](const char* name) {
        return std::string(estimator.GetParameterDescription(name, nullptr).CStr());
    };
    EXPECT_NE(help("Mesh Detail").find("be carefull as"), std::string::npos);
    EXPECT_NE(help("Max Photon Tracing Depth").find("Note than max"), std::string::npos);
    EXPECT_NE(help("Terminating Brightness").find("immediatelly"), std::string::npos);
    EXPECT_NE(help("./Sampling Criteria/Diffuse Samples").find("tranclucent"), std::string::npos);
    EXPECT_NE(help("./Final Gathering/Caustics").find("substancially"), std::string::npos);
    EXPECT_EQ(help("Caustics"), "");
    EXPECT_EQ(help("./Sampling Criteria/Trace Diffusers"), "");
    for (const char* name :
         {"Final Gathering", "Mesh Subdivision", "./Final Gathering/Final Gathering Rays",
          "./Final Gathering/Accuracy", "./Final Gathering/Hardware Rendering",
          "./Final Gathering/Crop Intensity (HR)"})
        EXPECT_NE(help(name), "") << name;
    EXPECT_EQ(help("Final Gathering").substr(0, 30), "If true, then an extra gatheri");
    const Array<ParameterValue> accuracy =
        estimator.GetParameterOptions("./Final Gathering/Accuracy", nullptr);
    ASSERT_EQ(accuracy.Size(), 5);
    EXPECT_EQ(accuracy[3].GetString(), String("Very High"));
    EXPECT_TRUE(estimator.GetParameterOptions("Caustics", nullptr).IsEmpty());

    // Conversions and the hidden paths.
    Set(estimator, "./Sampling Criteria/Dispersion Samples", ParameterValue::Boolean(false));
    ASSERT_TRUE(estimator.GetParameter("./Sampling Criteria/Dispersion Samples", value, nullptr));
    EXPECT_FALSE(value.GetBoolean());
    Set(estimator, "./Sampling Criteria/Dispersion Samples", ParameterValue::Boolean(true));
    ASSERT_TRUE(estimator.GetParameter("./Sampling Criteria/Dispersion Samples", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    Set(estimator, "Sample Sky", ParameterValue::Integer(0));
    ASSERT_TRUE(estimator.GetParameter("Sample Sky", value, nullptr));
    EXPECT_FALSE(value.GetBoolean());
    Set(estimator, "./Final Gathering/Caustic Count", ParameterValue::Integer(77));
    ASSERT_TRUE(estimator.GetParameter("Caustic Count", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 77);
    Set(estimator, "./Sampling Criteria/Trace Refractions", ParameterValue::Boolean(false));
    ASSERT_TRUE(estimator.GetParameter("./Sampling Criteria/Trace Refractions", value, nullptr));
    EXPECT_FALSE(value.GetBoolean());
    Set(estimator, "./Sampling Criteria/Trace Diffusers", ParameterValue::Real(0));
    ASSERT_TRUE(estimator.GetParameter("./Sampling Criteria/Trace Diffusers", value, nullptr));
    EXPECT_FALSE(value.GetBoolean());
    EXPECT_FALSE(estimator.SetParameter("Samples per Light", ParameterValue::Integer(-1), nullptr));
    EXPECT_NE(log->written.find("Warning: "), std::string::npos);
    // Values of other types: every one is taken, read as a number or a truth.
    struct Odd {
        const char* name;
        ParameterValue value;
        const char* readName;
        float read;
    };
    const Odd odd[] = {
        {"Mesh Detail", ParameterValue("3"), "Mesh Detail", 3},
        {"Terminating Brightness", ParameterValue::Integer(2), "Terminating Brightness", 2},
        {"Caustic Count", ParameterValue::Real(3.7f), "Caustic Count", 3},
        {"./Final Gathering/Caustics", ParameterValue::Real(0.5f), "Caustics", 1},
        {"Direct Lighting", ParameterValue("0"), "Direct Lighting", 0},
    };
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(estimator.SetParameter(o.name, o.value, nullptr));
        ASSERT_TRUE(estimator.GetParameter(o.readName, value, nullptr));
        EXPECT_EQ(value.GetReal(), o.read);
    }
    // Texts that are not wholly the number are refused and the value stays.
    EXPECT_FALSE(estimator.SetParameter("Mesh Detail", ParameterValue("fine"), nullptr));
    EXPECT_FALSE(estimator.SetParameter("Direct Lighting", ParameterValue("true"), nullptr));
    ASSERT_TRUE(estimator.GetParameter("Mesh Detail", value, nullptr));
    EXPECT_EQ(value.GetReal(), 3);

    // Idle: no phase, the cache commands, nothing to stop, no shaders to build.
    String phase("x");
    EXPECT_EQ(estimator.GetProgress(&phase), 0.0f);
    EXPECT_EQ(phase, String(""));
    EXPECT_EQ(Commands(estimator),
              (std::vector<std::string>{"Lock Cache", "Load Cache", "Save Cache"}));
    EXPECT_FALSE(estimator.ExecuteCommand("Stop Shooting", nullptr));
    EXPECT_FALSE(estimator.Stop());
    EXPECT_FALSE(estimator.ExecuteCommand("Build Shaders", nullptr));
    EXPECT_TRUE(estimator.ExecuteCommand("Lock Cache", nullptr));
    EXPECT_EQ(Commands(estimator)[0], "Reset Cache");
    EXPECT_TRUE(estimator.ExecuteCommand("Reset Cache", nullptr));
    EXPECT_FALSE(estimator.IsLocked());

    log->written.clear();
    EXPECT_FALSE(estimator.Shutdown());
    EXPECT_EQ(log->written, "Warning: Density estimation not properly initialized.\n");
}

TEST_F(DensityEstimationTest, BatchesSkipVerticesWithoutAnElement) {
    Handle<Model> floor = AddFloor(1);
    PathVertex vertices[2] = {FloorVertex(floor.Get(), {0, 0, 0}), PathVertex()};
    RGB colors[2] = {{1, 1, 1}, {1, 1, 1}};
    RGB* outputs[2] = {&colors[0], &colors[1]};
    // Before any Initialize there is no mesh: black, but an answer.
    EXPECT_EQ(estimator.EstimateBatch(2, {0, 0, 5}, vertices, outputs, 3, nullptr, 0), 1u);
    EXPECT_TRUE(colors[0].IsBlack());
    EXPECT_EQ(colors[1].r, 1.0f);  // not written
    EXPECT_EQ(estimator.EstimateBatch(1, {0, 0, 5}, &vertices[1], &outputs[1], 3, nullptr, 0), 0u);
    EXPECT_FALSE(estimator.EstimateAtHit({0, 0, 5}, vertices[1], colors[1], 3, nullptr, 0));
    EXPECT_EQ(colors[1].r, 1.0f);
}

TEST_F(DensityEstimationTest, UniformSkyOverAFloorGivesAlbedoTimesRadiance) {
    WhiteSky();
    Handle<Model> floor = AddFloor(10);
    Shoot(100000);
    const std::regex expected(
        Bar("Mesh Estimation") +
        R"(Density Estimation: Using ([0-9.]+)m detail in mesh generation\.\n)" +
        Bar("Photon Shooting") + Bar("Building Meshes"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log->written, match, expected)) << log->written;
    // √(0.03 · 400 / (10 · √h)) with h the sky photons that reach the floor directly in the
    // estimation pass: about a third of 10000 here.
    EXPECT_NEAR(std::stod(match[2].str()), 0.146, 0.02);
    EXPECT_NEAR(GetMeshDetail(), std::stod(match[2].str()), 1e-4);
    EXPECT_NEAR(MeanRadiance(estimator, GridPoints(5), {0, 0, 3}), 0.5, 0.05 * 0.5);
    EXPECT_FALSE(estimator.IsShooting());
    EXPECT_EQ(Commands(estimator).back(), "Build Shaders");

    // Seen from below the floor's back side received nothing.
    EXPECT_EQ(MeanRadiance(estimator, GridPoints(5), {0, 0, -3}), 0.0);
    log->written.clear();
    EXPECT_FALSE(estimator.InitializeInWorld(World()));
    EXPECT_EQ(log->written, "Warning: Density estimation already initialized.\n");
}

TEST_F(DensityEstimationTest, PointLightInsideAClosedMeshSphere) {
    scene->models.Append(Icosphere(Diffuse(0.5f)));
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 0});
    light->multiplier = static_cast<float>(kPiD);
    scene->lights.Append(light);
    Shoot(100000);
    // Six hits of albedo 0.5: L = 0.5 (1 − 0.5⁶) / 0.5 = 0.984.
    const double expected = 1.0 - std::pow(0.5, 6);
    EXPECT_NEAR(MeanRadiance(estimator, SpherePoints(), {}, true), expected, 0.05 * expected);
}

TEST_F(DensityEstimationTest, HugeTracingDepthStopsAtItsBound) {
    // Inside a closed sphere only the depth ends a path: the largest would never end.
    scene->models.Append(Icosphere(Diffuse(1.0f)));
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 0});
    light->multiplier = static_cast<float>(kPiD);
    scene->lights.Append(light);
    Set(estimator, "Max Photon Tracing Depth",
        ParameterValue::Integer(std::numeric_limits<int32_t>::max()));
    Shoot(200);
    EXPECT_NE(log->written.find("Warning: Density Estimation \"Max Photon Tracing Depth\" "),
              std::string::npos)
        << log->written;
    EXPECT_TRUE(estimator.IsInitialized());
}

TEST_F(DensityEstimationTest, HugeSampleCountsAreBoundedPerPhoton) {
    // Inside a closed sphere every sample finds a wall: one photon would branch into
    // (2³¹ − 1)⁵ paths.
    auto* walls = new CountingLambert(0.5f);
    scene->models.Append(Icosphere(Handle<Material>(walls)));
    scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, 0}));
    Set(estimator, "./Sampling Criteria/Diffuse Samples",
        ParameterValue::Integer(std::numeric_limits<int32_t>::max()));
    // One photon, in the estimation pass; the main pass shoots none.
    Shoot(1);
    const std::string limit = std::to_string(DensityEstimation::kMaxSamplesPerPhoton);
    EXPECT_TRUE(std::regex_search(
        log->written,
        std::regex("Warning: Density Estimation \"Diffuse Samples\" 2147483647 and \"Specular "
                   "Samples\" 0 over 5 bounces ask for more than " +
                   limit + " scattering samples per photon; each photon stops after " + limit +
                   "\n")))
        << log->written;
    EXPECT_NE(log->written.find("Warning: Density Estimation: 1 photons drew " + limit +
                                " scattering samples and were cut short"),
              std::string::npos)
        << log->written;
    EXPECT_EQ(walls->drawn.load(), DensityEstimation::kMaxSamplesPerPhoton);
    EXPECT_TRUE(estimator.IsInitialized());
    ASSERT_TRUE(estimator.Shutdown());

    // Counts whose paths stay under the bound draw every sample and warn of nothing: with
    // 3 samples over 5 bounces, 3 + 9 + 27 + 81 + 243 per photon.
    DensityEstimation modest;
    kernel.Adopt(modest);
    walls->drawn.store(0);
    Set(modest, "./Sampling Criteria/Diffuse Samples", ParameterValue::Integer(3));
    Shoot(1, &modest);
    EXPECT_EQ(log->written.find("Warning: "), std::string::npos) << log->written;
    EXPECT_EQ(walls->drawn.load(), 3u + 9 + 27 + 81 + 243);
}

TEST_F(DensityEstimationTest, StopEndsAPhotonThatBranchesWithoutEnd) {
    auto* walls = new CountingLambert(0.5f);
    Gate hold;
    walls->hold = &hold;
    scene->models.Append(Icosphere(Handle<Material>(walls)));
    scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, 0}));
    Set(estimator, "./Sampling Criteria/Diffuse Samples",
        ParameterValue::Integer(std::numeric_limits<int32_t>::max()));
    Set(estimator, "Samples per Light", ParameterValue::Integer(100000000));
    Prepare();
    Gate returned;
    bool result = false;
    std::thread shooting([&] {
        result = estimator.InitializeInWorld(World());
        returned.Open();
    });
    // The first photon's first sample waits until the stop is in.
    EXPECT_TRUE(walls->first.WaitFor()) << "no photon reached the walls";
    EXPECT_TRUE(estimator.ExecuteCommand("Stop Shooting", nullptr));
    hold.Open();
    if (!returned.WaitFor()) {
        ADD_FAILURE() << "Initialize did not return after the stop";
        std::abort();  // the shooting thread still uses this fixture
    }
    shooting.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(estimator.IsShooting());
    EXPECT_TRUE(estimator.GetDensityMeshes().IsEmpty());
    // The photon draws no sample after the stop.
    EXPECT_EQ(walls->drawn.load(), 1u);
}

TEST_F(DensityEstimationTest, LightsOutsideAndAboveTheFloor) {
    struct Case {
        const char* name;
        float height;
        float half;
    } cases[] = {{"wide cone", 2, 2}, {"narrow cone", 30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->models.SetSize(0);
        scene->lights.SetSize(0);
        AddFloor(c.half);
        scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, c.height}));
        DensityEstimation e;
        kernel.Adopt(e);
        Set(e, "Max Photon Tracing Depth", ParameterValue::Integer(0));
        Shoot(100000, &e);
        // L = ρ I cos θ / (π r²) with ρ = 0.5.
        double ratio = 0;
        const std::vector<Point3D> grid = GridPoints(0.5f * c.half);
        for (const Point3D& p : grid) {
            const double r2 = LengthSquared(p) + c.height * c.height;
            const double expected = 0.5 * c.height / std::sqrt(r2) / r2 / kPiD;
            ratio += MeanRadiance(e, {p}, {0, 0, 0.5f}) / expected / grid.size();
        }
        EXPECT_NEAR(ratio, 1.0, 0.05);
    }
}

TEST_F(DensityEstimationTest, EmittingSquareOverAFloor) {
    AddFloor(10);
    auto* square = new DiffuseLight();
    ASSERT_TRUE(square->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    ASSERT_TRUE(square->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr));
    scene->models.Append(
        Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, Handle<Emittance>(square)));
    Set(estimator, "Max Photon Tracing Depth", ParameterValue::Integer(0));
    Set(estimator, "Mesh Detail", ParameterValue::Real(0.1f));
    Shoot(400000);
    // L = ρ L_e × the square's form factor at each point, ρ = 0.5.
    struct Point {
        Point3D p;
        double formFactor;
    } points[] = {{{0, 0, 0}, 0.2394565}, {{1, 0, 0}, 0.0843537}, {{0.5f, 0.5f, 0}, 0.1385316}};
    double ratio = 0;
    for (const Point& point : points)
        ratio += MeanRadiance(estimator, {point.p}, {0, 0.1f, 0.3f}) / (0.5 * point.formFactor) / 3;
    EXPECT_NEAR(ratio, 1.0, 0.05);
}

TEST_F(DensityEstimationTest, MirrorCausticMatchesTheImageSource) {
    Handle<Model> floor = AddFloor(2, 0.0f);
    scene->models.Append(Rectangle(-2, 2, -2, 2, 2, true, Mirror()));
    scene->lights.Append(MakeLight(InverseSquareOmni(), {0, 0, 1}));
    Set(estimator, "Caustics", ParameterValue::Boolean(true));
    Shoot(200000);
    EXPECT_GT(estimator.GetCausticMap().GetStoredCount(), 0);
    double ratio = 0;
    const std::vector<Point3D> grid = GridPoints(1);
    for (const Point3D& p : grid) {
        RGB out;
        ASSERT_TRUE(estimator.EstimateIrradiance(p, {0, 0, 1}, out, 0, nullptr, 0));
        const double r2 = LengthSquared(p) + 9.0;
        ratio += out.g / (3.0 / std::sqrt(r2) / r2) / grid.size();
    }
    EXPECT_NEAR(ratio, 1.0, 0.05);
    Set(estimator, "Caustics", ParameterValue::Boolean(false));
    RGB out;
    EXPECT_FALSE(estimator.EstimateIrradiance({0, 0, 0}, {0, 0, 1}, out, 0, nullptr, 0));
}

/// The solid angle of the floor's square of half size half seen from q above it.
double FloorSolidAngle(const Point3D& q, double half) {
    const double h = q.z;
    const auto corner = [h](double x, double y) {
        return std::atan(x * y / (h * std::sqrt(x * x + y * y + h * h)));
    };
    const double x1 = -half - q.x, x2 = half - q.x, y1 = -half - q.y, y2 = half - q.y;
    return corner(x2, y2) - corner(x1, y2) - corner(x2, y1) + corner(x1, y1);
}

/// The irradiance on the floor at p from a unit point light at q above it.
double FloorIrradiance(const Point3D& p, const Point3D& q) {
    const double r2 = LengthSquared(q - p);
    return q.z / std::sqrt(r2) / r2;
}

TEST_F(DensityEstimationTest, AFullCausticMapReadsAsBrightAsARoomyOne) {
    // Unit lights at height 1 between a floor of albedo 0.5 and a mirror at height 2, one
    // bounce: the caustic is the light of the lights' images at height 3, the floor's mesh
    // holds the lights' and the images' light. A small caustic map fills part way through
    // the shooting, which goes on.
    // Of 200000 photons a light sends about 20000 to the caustic, a tenth of them in the
    // estimation pass. A map that fills before the last light's turn is shared: the lights'
    // caustics are shot again, each light stopping at its share.
    struct Case {
        const char* name;
        std::vector<Point3D> lights;
        int32_t limit;
        /// Enough photons are left for the caustic's estimates at the grid's points.
        bool points;
    } cases[] = {
        {"during the main pass", {{0, 0, 1}}, 8000, true},
        {"during the estimation pass", {{0, 0, 1}}, 500, false},
        {"during the first of two lights", {{-0.5f, 0, 1}, {0.5f, 0, 1}}, 8000, false},
        // Nothing of the second light's caustic was stored before the sharing.
        {"during the first light's estimation pass", {{-0.5f, 0, 1}, {0.5f, 0, 1}}, 500, false},
    };
    constexpr float kHalf = 2.0f;
    const std::vector<Point3D> grid = GridPoints(1.0f, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->models.SetSize(0);
        scene->lights.SetSize(0);
        AddFloor(kHalf);
        scene->models.Append(Rectangle(-kHalf, kHalf, -kHalf, kHalf, 2, true, Mirror()));
        double flux = 0;
        for (const Point3D& q : c.lights) {
            scene->lights.Append(MakeLight(InverseSquareOmni(), q));
            flux += FloorSolidAngle(q + Point3D(0, 0, 2), kHalf);
        }
        Estimate caustics[2], totals[2], meshes[2];
        for (const bool full : {false, true}) {
            DensityEstimation e;
            kernel.Adopt(e);
            e.SetCausticMapLimit(full ? c.limit : PhotonMap::kMaxStored);
            Set(e, "Caustics", ParameterValue::Boolean(true));
            Set(e, "Caustic Count", ParameterValue::Integer(64));
            Set(e, "Max Photon Tracing Depth", ParameterValue::Integer(1));
            Set(e, "Mesh Detail", ParameterValue::Real(0.1f));
            Shoot(200000, &e);
            const std::string warning =
                "Warning: Caustic photon map is full - this will "
                "probably result in dim or missing caustics!\n";
            const size_t at = log->written.find(warning);
            EXPECT_EQ(at != std::string::npos, full) << log->written;
            if (full) {
                EXPECT_EQ(log->written.find(warning, at + 1), std::string::npos);
                EXPECT_EQ(e.GetCausticMap().GetStoredCount(), c.limit);
            }
            std::vector<double> caustic, mesh;
            for (const Point3D& p : grid) {
                double image = 0, direct = 0;
                for (const Point3D& q : c.lights) {
                    image += FloorIrradiance(p, q + Point3D(0, 0, 2));
                    direct += FloorIrradiance(p, q);
                }
                RGB out;
                EXPECT_TRUE(e.EstimateIrradiance(p, {0, 0, 1}, out, 0, nullptr, 0));
                caustic.push_back(out.g / image);
                PathVertex vertex = HitToward(p + Point3D(0, 0.1f, 0.3f), p);
                ASSERT_TRUE(
                    e.EstimateAtHit(p + Point3D(0, 0.1f, 0.3f), vertex, out, 1, nullptr, 0));
                mesh.push_back(out.g / (0.5 / kPiD * (direct + image)));
            }
            caustics[full] = MeanOf(caustic);
            meshes[full] = MeanOf(mesh);
            totals[full] = TotalPowerOf(e.GetCausticMap());
        }
        // The caustic's flux: the floor's solid angle from each image.
        EXPECT_TRUE(Agree(totals[true], totals[false]))
            << totals[true].value << " ± " << totals[true].error << " against "
            << totals[false].value << " ± " << totals[false].error;
        for (const Estimate& t : totals)
            EXPECT_NEAR(t.value, flux, 4 * t.error);
        // The 64 nearest photons of a point lie apart from the other points' (N / (N − 1) is
        // the bias of N photons over their disc).
        if (c.points) {
            EXPECT_TRUE(Agree(caustics[true], caustics[false]))
                << caustics[true].value << " ± " << caustics[true].error << " against "
                << caustics[false].value << " ± " << caustics[false].error;
            for (const Estimate& ratio : caustics)
                EXPECT_NEAR(ratio.value, 64.0 / 63.0, 4 * ratio.error);
        }
        // The meshes take every photon whatever the caustic map holds.
        EXPECT_TRUE(Agree(meshes[true], meshes[false]));
        for (const Estimate& ratio : meshes)
            EXPECT_NEAR(ratio.value, 1.0, 0.05);
    }
}

TEST_F(DensityEstimationTest, StopInTheMainPassLeavesNoEstimate) {
    WhiteSky();
    AddFloor(10);
    Set(estimator, "Samples per Light", ParameterValue::Integer(100000000));
    Prepare();
    log->written.clear();
    bool result = false;
    std::thread shooting([&] { result = estimator.InitializeInWorld(World()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    String phase;
    while (std::chrono::steady_clock::now() < deadline) {
        estimator.GetProgress(&phase);
        if (phase == String("Shooting Photons")) break;
        std::this_thread::yield();
    }
    ASSERT_EQ(phase, String("Shooting Photons"));
    EXPECT_EQ(Commands(estimator)[0], "Stop Shooting");
    EXPECT_TRUE(estimator.ExecuteCommand("Stop Shooting", nullptr));
    shooting.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(estimator.GetDensityMeshes().IsEmpty());
    EXPECT_EQ(estimator.GetCausticMap().GetStoredCount(), 0);
    EXPECT_FALSE(estimator.Stop());
    ASSERT_TRUE(estimator.Shutdown());

    // Fewer samples than the estimation pass takes: the main pass shoots none.
    Shoot(50);
    EXPECT_EQ(estimator.GetDensityMeshes().Size(), 1);
    EXPECT_NE(log->written.find("Building Meshes : |"), std::string::npos);
    ASSERT_TRUE(estimator.Shutdown());

    // A locked Initialize shoots nothing and leaves nothing to stop.
    ASSERT_TRUE(estimator.ExecuteCommand("Lock Cache", nullptr));
    Shoot(1000);
    EXPECT_EQ(log->written, "");
    EXPECT_FALSE(estimator.IsShooting());
    EXPECT_FALSE(estimator.Stop());
    EXPECT_EQ(Commands(estimator), (std::vector<std::string>{"Reset Cache", "Load Cache",
                                                             "Save Cache", "Build Shaders"}));
}

TEST_F(DensityEstimationTest, CacheCommandsFromTheHostMeetRendersThatSetUp) {
    constexpr uint32_t kRenders = 4;
    WhiteSky();
    AddFloor(10);
    Set(estimator, "Samples per Light", ParameterValue::Integer(500));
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
    // The host toggles the lock and lists the commands as long as the renders run.
    bool lock = true;
    while (!done.load()) {
        ASSERT_TRUE(estimator.ExecuteCommand(lock ? "Lock Cache" : "Reset Cache", nullptr));
        EXPECT_FALSE(Commands(estimator).empty());
        lock = !lock;
        std::this_thread::yield();
    }
    render.join();
    EXPECT_EQ(initialized, kRenders);

    // The command given last holds for the next set-up: reset, it shoots again.
    ASSERT_TRUE(estimator.ExecuteCommand("Reset Cache", nullptr));
    log->written.clear();
    ASSERT_TRUE(estimator.InitializeInWorld(World()));
    EXPECT_NE(log->written.find("Photon Shooting : |"), std::string::npos);
    EXPECT_EQ(Commands(estimator)[0], "Lock Cache");
    ASSERT_TRUE(estimator.Shutdown());
}

/// The estimates at the floor grid, seen from above.
std::vector<RGB> FloorEstimates(DensityEstimation& e, Environment& environment) {
    std::vector<RGB> out;
    for (const Point3D& p : GridPoints(5)) {
        PathVertex vertex;
        vertex.hit = HitRecord::Default();
        const Point3D viewer = p + Point3D(0, 0, 3);
        EXPECT_TRUE(environment.IntersectNearest(Ray::FromOrigin(viewer, p - viewer), vertex, 0));
        RGB color(-1, -1, -1);
        e.EstimateAtHit(viewer, vertex, color, 3, nullptr, 0);
        out.push_back(color);
    }
    return out;
}

TEST_F(DensityEstimationTest, CacheFilesRoundTripAndRefuseWhatDoesNotFit) {
    WhiteSky();
    AddFloor(10);
    Handle<Model> ball(new Model());
    ball->surface = Handle<Surface>(new Sphere());
    ball->material = Diffuse(0.5f);
    ball->frame.translation = {0, 0, 30};
    scene->models.Append(ball);
    Shoot(20000);
    EXPECT_NE(log->written.find("Warning: Surface 1 is not a mesh\n"), std::string::npos);
    const std::vector<RGB> saved = FloorEstimates(estimator, *environment);
    const std::string base = testing::TempDir() + "dx";
    ASSERT_TRUE(estimator.ExecuteCommand(("Save Cache  " + base).c_str(), nullptr));
    EXPECT_FALSE(estimator.IsLocked());
    const auto& floorMesh = static_cast<const DensityMesh&>(*estimator.GetDensityMeshes()[0]);
    const int vertices = floorMesh.GetMesh()->GetVertexCount();

    // The layout as a reader that shares no code with the engine sees it.
    const std::string script = R"(
import struct, sys
irr = open(sys.argv[1] + '.irr', 'rb').read()
assert irr[:4] == b'VI01'
detail, n = struct.unpack_from('<fI', irr, 4)
assert abs(detail - float(sys.argv[2])) < 1e-6 and n == 2, (detail, n)
at = 12
kind, = struct.unpack_from('<I', irr, at); at += 4
assert kind == 2
front, = struct.unpack_from('<I', irr, at); at += 4 + 24 * front
assert front == int(sys.argv[3]), front
back, = struct.unpack_from('<I', irr, at); at += 4 + 24 * back
assert back == 0
kind, = struct.unpack_from('<I', irr, at); at += 4
assert kind == 0 and at == len(irr), (kind, at, len(irr))
cau = open(sys.argv[1] + '.cau', 'rb').read()
assert cau[:4] == b'VP01'
count, half = struct.unpack_from('<II', cau, 28)
assert len(cau) == 4 + 32 + 28 * count and half == count // 2
)";
    const std::string scriptPath = testing::TempDir() + "density_cache.py";
    std::ofstream(scriptPath) << script;
    EXPECT_EQ(std::system(("python3 " + scriptPath + " " + base + " " +
                           std::to_string(GetMeshDetail()) + " " + std::to_string(vertices))
                              .c_str()),
              0);
    std::remove(scriptPath.c_str());

    // Another estimator, as in a new process: the meshes are rebuilt at the file's detail.
    const float detail = GetMeshDetail();
    SetMeshDetail(0.7f);
    DensityEstimation fresh;
    kernel.Adopt(fresh);
    log->written.clear();
    ASSERT_TRUE(fresh.ExecuteCommand(("Load Cache  " + base).c_str(), nullptr)) << log->written;
    EXPECT_EQ(GetMeshDetail(), detail);
    EXPECT_EQ(Commands(fresh)[0], "Reset Cache");
    Prepare();
    log->written.clear();
    ASSERT_TRUE(fresh.InitializeInWorld(World()));
    EXPECT_EQ(log->written, "");
    const std::vector<RGB> loaded = FloorEstimates(fresh, *environment);
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(loaded[i].r, saved[i].r) << i;
        EXPECT_EQ(loaded[i].b, saved[i].b) << i;
    }
    ASSERT_TRUE(fresh.Shutdown());

    // One model more than when saved: refused, nothing changed.
    const DensityStore* before = estimator.GetDensityMeshes()[0].Get();
    auto refused = [&](const std::string& name) {
        SCOPED_TRACE(name);
        log->written.clear();
        EXPECT_FALSE(estimator.ExecuteCommand(("Load Cache  " + name).c_str(), nullptr));
        EXPECT_EQ(log->written.rfind("Error: ", 0), 0u) << log->written;
        EXPECT_EQ(std::count(log->written.begin(), log->written.end(), '\n'), 1);
        EXPECT_NE(log->written.find(name), std::string::npos) << log->written;
        EXPECT_FALSE(estimator.IsLocked());
        ASSERT_EQ(estimator.GetDensityMeshes().Size(), 2);
        EXPECT_EQ(estimator.GetDensityMeshes()[0].Get(), before);
        EXPECT_EQ(GetMeshDetail(), detail);
    };
    scene->models.Append(Rectangle(-1, 1, -1, 1, 5, true, Diffuse(0.5f)));
    refused(base);
    scene->models.Remove(2, 1);

    // Damaged copies of the ".irr" beside a good ".cau".
    std::ifstream in(base + ".irr", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream cauIn(base + ".cau", std::ios::binary);
    const std::string cau((std::istreambuf_iterator<char>(cauIn)),
                          std::istreambuf_iterator<char>());
    auto word = [](uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); };
    auto real = [](float f) { return std::string(reinterpret_cast<const char*>(&f), 4); };
    struct Damage {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"magic", "VXXX" + good.substr(4)},
        {"kind1", good.substr(0, 12) + word(1) + good.substr(16)},
        {"huge", good.substr(0, 16) + word(0xFFFFFFF0u) + good.substr(20)},
        {"zero", good.substr(0, 4) + real(0.0f) + good.substr(8)},
        {"nan", good.substr(0, 4) + real(NAN) + good.substr(8)},
        {"short", good.substr(0, good.size() - 30)},
        {"nokinds", good.substr(0, 12)},
        {"header", good.substr(0, 7)},
    };
    for (const Damage& d : damaged) {
        const std::string name = testing::TempDir() + d.name;
        std::ofstream(name + ".irr", std::ios::binary) << d.bytes;
        std::ofstream(name + ".cau", std::ios::binary) << cau;
        refused(name);
        std::remove((name + ".irr").c_str());
        std::remove((name + ".cau").c_str());
    }
    const std::string badCau = testing::TempDir() + "badcau";
    std::ofstream(badCau + ".irr", std::ios::binary) << good;
    std::ofstream(badCau + ".cau", std::ios::binary) << cau.substr(0, cau.size() - 5);
    refused(badCau);
    refused(testing::TempDir() + "missing");

    // A FIFO or a folder in place of either file: warned of and passed over at once, as an
    // absent cache; the estimator keeps what it had.
    for (const char* extension : {".irr", ".cau"}) {
        for (const bool fifo : {true, false}) {
            const std::string name = testing::TempDir() + (fifo ? "fifo" : "folder");
            const std::string odd = name + extension;
            SCOPED_TRACE(odd);
            if (std::string(extension) == ".cau")
                std::ofstream(name + ".irr", std::ios::binary) << good;
            std::optional<test_support::FifoGuard> guard;
            if (fifo)
                guard.emplace(odd);
            else
                ASSERT_TRUE(std::filesystem::create_directory(odd));
            log->written.clear();
            EXPECT_FALSE(estimator.ExecuteCommand(("Load Cache  " + name).c_str(), nullptr));
            EXPECT_EQ(log->written, "Warning: " +
                                        std::string(std::string(extension) == ".irr"
                                                        ? "Density estimation cache file "
                                                        : "Caustic photon cache file ") +
                                        odd + (fifo ? " is not a regular file" : " is a folder") +
                                        "; it is not read.\n");
            EXPECT_EQ(estimator.GetDensityMeshes()[0].Get(), before);
            EXPECT_EQ(GetMeshDetail(), detail);
            guard.reset();
            std::filesystem::remove(odd);
            std::remove((name + ".irr").c_str());
        }
    }

    // Fewer records than vertices: loads, and answers black where records are missing.
    const std::string few = testing::TempDir() + "few";
    std::ofstream(few + ".irr", std::ios::binary)
        << good.substr(0, 16) + word(3) + good.substr(20, 72) + word(0) + word(0);
    std::ofstream(few + ".cau", std::ios::binary) << cau;
    ASSERT_TRUE(estimator.ExecuteCommand(("Load Cache  " + few).c_str(), nullptr)) << log->written;
    for (const RGB& color : FloorEstimates(estimator, *environment))
        EXPECT_TRUE(color.IsBlack());
    for (const std::string& name : {base, few, badCau}) {
        std::remove((name + ".irr").c_str());
        std::remove((name + ".cau").c_str());
    }
}

}  // namespace
}  // namespace vsdk
