// test_standard_render.cpp: renders of the Standard Ray Tracer driven through the C
// interface: a Whitted sphere under ambient light over a background, a white furnace,
// an endless progressive render watched, paused, continued and stopped, a Lambert plane
// under an Omni Light, and a floor lit by the sky through "Photon Mapping".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "scene/global_settings.h"
#include "sdk_fixtures.h"
#include "support/icosphere.h"
#include "vsdk.h"

namespace {

using vsdk::sdk_fixtures::AddOmniLight;
using vsdk::sdk_fixtures::EngineWithScene;
using vsdk::sdk_fixtures::SetWhittedDiffuse;
using vsdk::sdk_fixtures::StdoutCapture;

constexpr const char* kTracer = "./Ray Tracers/Standard Ray Tracer/";

std::string TracerPath(const char* name) {
    return std::string(kTracer) + name;
}

/// The pass number of "Ray Tracing n/4294967295", 0 for any other text.
unsigned ProgressivePass() {
    char text[128] = {};
    VSDK_GetProgress(text, sizeof text);
    unsigned pass = 0;
    unsigned limit = 0;
    if (std::sscanf(text, "Ray Tracing %u/%u", &pass, &limit) != 2 || limit != 4294967295u) {
        return 0;
    }
    return pass;
}

/// Waits until done(), polling; false once a bound that only a stuck render reaches runs out.
template <class Done>
bool WaitUntil(Done done) {
    constexpr auto kBound = std::chrono::seconds(120);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitForPass(unsigned pass) {
    return WaitUntil([pass] { return ProgressivePass() >= pass; });
}

class StandardRender : public EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 1);
        ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Image Filename").c_str(), ""), 1);
    }
    /// A unit "Sphere" at (0, 0, 5) in a "Whitted Material" with one channel set.
    void AddBall(const char* channel, const float* color) {
        ASSERT_EQ(VSDK_AddModel("Ball"), 0);
        const float frame[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5};
        ASSERT_EQ(VSDK_SetModelFrame(0, frame), 1);
        ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Ball/Null Surface/Set Sphere"), 1);
        ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Ball/Null Material/Set Whitted Material"),
                  1);
        const std::string material = "./Scenes/S/Models/Ball/Whitted Material/";
        ASSERT_EQ(VSDK_ParseMessage((material + channel + "/Set Constant Texture").c_str()), 1);
        ASSERT_EQ(
            VSDK_SetRGBParameter((material + channel + "/Constant Texture/Color").c_str(), color),
            1);
    }
    static vsdk::GlobalSettings& Settings() {
        vsdk::EnsureGlobalSettings(TheScene().globalSettings);
        return *TheScene().globalSettings;
    }
    static void SetSetting(const char* name, const vsdk::ParameterValue& value) {
        ASSERT_TRUE(Settings().SetParameter(name, value, nullptr)) << name;
    }
    /// The rendered pixels, row 0 first.
    static std::vector<vsdk::RGB> Image() {
        int width = 0;
        int height = 0;
        float* pixels = nullptr;
        float scale = 0.0f;
        EXPECT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        std::vector<vsdk::RGB> image;
        for (int i = 0; i < width * height; ++i) {
            image.emplace_back(pixels[3 * i] * scale, pixels[3 * i + 1] * scale,
                               pixels[3 * i + 2] * scale);
        }
        return image;
    }
    static bool Near(const vsdk::RGB& a, const vsdk::RGB& b, float tolerance) {
        return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
               std::fabs(a.b - b.b) <= tolerance;
    }
};

const vsdk::RGB kLit{0.4f, 0.2f, 0.1f};
const vsdk::RGB kBackground{0.1f, 0.2f, 0.3f};

TEST_F(StandardRender, AmbientSphereIsExactOverAnExactBackground) {
    const float ambient[3] = {0.8f, 0.4f, 0.2f};
    AddBall("Ambient", ambient);
    SetSetting("Ambient Light", vsdk::ParameterValue(vsdk::RGB(0.5f, 0.5f, 0.5f)));
    SetSetting("Background Type", vsdk::ParameterValue("Background Color"));
    SetSetting("Background Color", vsdk::ParameterValue(kBackground));
    StdoutCapture capture;
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::string log = capture.Take();
    EXPECT_TRUE(std::regex_search(
        log, std::regex("Ray Tracing     : \\|(ooooooo\\|){5} \\([0-9]+ seconds\\)\n")))
        << log;
    const std::vector<vsdk::RGB> image = Image();
    int lit = 0;
    for (const vsdk::RGB& pixel : image) {
        if (pixel == kLit) {
            ++lit;
        } else {
            ASSERT_EQ(pixel, kBackground);
        }
    }
    EXPECT_EQ(lit, 300);
    const std::string file = ::testing::TempDir() + "ball.png";
    ASSERT_EQ(VSDK_SaveImage(file.c_str()), 1);
    std::ifstream png(file, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[1], 'P');
    EXPECT_EQ((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19], 64);
    EXPECT_EQ((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23], 48);

    // The 3x3 pass changes only pixels near the silhouette, with 9 rays per aliased pixel.
    ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Antialiasing").c_str(), "Extra Pass 3x3"), 1);
    StdoutCapture second;
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::string antialiased = second.Take();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(antialiased, match,
                                  std::regex("Antialiasing 1\\+ : \\|.* AA rays\\)\n")));
    ASSERT_TRUE(std::regex_search(antialiased, match, std::regex("seconds, ([0-9]+) AA rays")));
    EXPECT_EQ(std::stoi(match[1]) % 9, 0);
    const std::vector<vsdk::RGB> smoothed = Image();
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool mixed = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= 64 || ny >= 48) continue;
                    mixed |= image[ny * 64 + nx] != image[y * 64 + x];
                }
            if (!mixed) {
                EXPECT_TRUE(Near(smoothed[y * 64 + x], image[y * 64 + x], 1e-6f)) << x << "," << y;
            }
        }
    }
}

TEST_F(StandardRender, WhiteFurnaceSphereShowsItsAlbedo) {
    const float diffuse[3] = {0.5f, 0.5f, 0.5f};
    AddBall("Diffuse", diffuse);
    SetSetting("Background Type", vsdk::ParameterValue("Sky Color"));
    SetSetting("Background Color", vsdk::ParameterValue(vsdk::RGB(1, 1, 1)));
    ASSERT_EQ(
        VSDK_SetBooleanParameter(TracerPath("Sampling Criteria/Trace Diffusers").c_str(), true), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    double sum = 0.0;
    int count = 0;
    for (const vsdk::RGB& pixel : Image()) {
        if (pixel == vsdk::RGB(1, 1, 1)) continue;
        sum += pixel.g;
        ++count;
    }
    ASSERT_EQ(count, 300);
    EXPECT_NEAR(sum / count, 0.5, 0.005);

    // Without models the production pass moves no pixel.
    ASSERT_EQ(VSDK_RemoveModel(0), 1);
    ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Antialiasing").c_str(), "Production AA"), 1);
    StdoutCapture capture;
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    EXPECT_NE(capture.Take().find("[HC 1]\n"), std::string::npos);
    for (const vsdk::RGB& pixel : Image())
        ASSERT_TRUE(Near(pixel, vsdk::RGB(1, 1, 1), 1e-6f));
}

// The white furnace on a flat-faced mesh sphere: every bounce ray leaves the convex mesh
// and sees the sky of 1, so every sample, and so every pixel, is the albedo or the sky. A
// bounce that met the triangle it leaves, or a neighbour at its start, would bounce again
// and darken its pixel. Far from the origin a step along a bounce ray is below the
// coordinates' rounding for most directions.
TEST_F(StandardRender, WhiteFurnaceMeshSphereShowsItsAlbedoInEveryPixel) {
    std::vector<vsdk::Point3D> corners;
    std::vector<uint32_t> triangles;
    vsdk::test_support::IcosphereMesh(corners, triangles);
    const std::vector<int> indices(triangles.begin(), triangles.end());
    ASSERT_EQ(VSDK_AddModel("Ball"), 0);
    ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
    ASSERT_EQ(VSDK_SetMeshIndexList(0, static_cast<unsigned>(indices.size()), indices.data()), 1);
    const float albedo[3] = {0.8f, 0.8f, 0.8f};
    ASSERT_NO_FATAL_FAILURE(SetWhittedDiffuse("Ball", albedo));
    SetSetting("Background Type", vsdk::ParameterValue("Sky Color"));
    SetSetting("Background Color", vsdk::ParameterValue(vsdk::RGB(1, 1, 1)));
    ASSERT_EQ(
        VSDK_SetBooleanParameter(TracerPath("Sampling Criteria/Trace Diffusers").c_str(), true), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter(TracerPath("Sampling Criteria/Diffuse Samples").c_str(), 16),
              1);
    ASSERT_EQ(VSDK_ParseMessage("./Environments/Add kDTree Environment"), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Environments/Add Raw Environment"), 1);
    const vsdk::Point3D places[] = {{0, 0, 0}, {3000, -2000, 1000}};
    for (const vsdk::Point3D& o : places) {
        SCOPED_TRACE(std::to_string(o.x));
        // The camera at o looks along +z at the sphere of radius 1.6 five units ahead.
        const float cameraFrame[12] = {1, 0, 0, o.x, 0, 1, 0, o.y, 0, 0, 1, o.z};
        ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
        std::vector<float> points;
        for (const vsdk::Point3D& p : corners)
            points.insert(points.end(), {o.x + 1.6f * p.x, o.y + 1.6f * p.y, o.z + 5 + 1.6f * p.z});
        ASSERT_EQ(VSDK_SetMeshVertexList(0, static_cast<unsigned>(corners.size()),
                                         reinterpret_cast<const float(*)[3]>(points.data())),
                  1);
        for (const char* environment :
             {"Octree Environment", "kDTree Environment", "Raw Environment"}) {
            SCOPED_TRACE(environment);
            ASSERT_EQ(VSDK_SetStringParameter("./Environments/Active", environment), 1);
            ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
            int onBall = 0;
            for (const vsdk::RGB& pixel : Image()) {
                if (pixel == vsdk::RGB(1, 1, 1)) continue;
                ++onBall;
                ASSERT_TRUE(Near(pixel, vsdk::RGB(0.8f, 0.8f, 0.8f), 1e-5f))
                    << pixel.r << " " << pixel.g << " " << pixel.b;
            }
            EXPECT_GT(onBall, 400);
        }
    }
}

TEST_F(StandardRender, LambertPlaneUnderAnOmniLightFollowsTheInverseSquareLaw) {
    // Camera at (0, 0, 4) looking down; a Whitted Diffuse 0.5 plane z = 0; an Omni Light of
    // (4, 4, 4), "Inverse Square", at (0, 0, 2): each pixel is 0.5 · 4 · 2 / (π d³).
    const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
    ASSERT_EQ(VSDK_AddModel("Floor"), 0);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Floor/Null Surface/Set Plane"), 1);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_NO_FATAL_FAILURE(SetWhittedDiffuse("Floor", grey));
    const float intensity[3] = {4, 4, 4};
    ASSERT_NO_FATAL_FAILURE(AddOmniLight(2, intensity));
    const std::string light = "./Scenes/S/Lights/l/Omni Light/";
    ASSERT_EQ(VSDK_SetStringParameter((light + "Attenuation").c_str(), "Inverse Square"), 1);
    struct Pixel {
        int x, y;
        float value;
    };
    const Pixel anchors[] = {{32, 24, 0.158948f}, {48, 12, 0.0716609f}, {0, 0, 0.0225318f}};
    for (const float multiplier : {1.0f, 2.0f}) {
        SCOPED_TRACE(multiplier);
        ASSERT_EQ(VSDK_SetRealParameter("./Scenes/S/Lights/l/Multiplier", multiplier), 1);
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        const std::vector<vsdk::RGB> image = Image();
        for (const Pixel& p : anchors) {
            const float expected = multiplier * p.value;
            EXPECT_NEAR(image[p.y * 64 + p.x].r, expected, 0.01f * expected) << p.x << "," << p.y;
        }
    }
}

TEST_F(StandardRender, PhotonMappingLightsAFloorUnderAWhiteSky) {
    // Camera at (0, 0, 4) looking down on a 20 × 20 floor of diffuse 0.5 under a sky of
    // radiance 1: irradiance π, so the floor leaves 0.5 / π × π = 0.5.
    const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
    ASSERT_EQ(VSDK_AddModel("Floor"), 0);
    ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
    const float corners[4][3] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    const int triangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(VSDK_SetMeshVertexList(0, 4, corners), 1);
    ASSERT_EQ(VSDK_SetMeshIndexList(0, 6, triangles), 1);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_NO_FATAL_FAILURE(SetWhittedDiffuse("Floor", grey));
    SetSetting("Background Type", vsdk::ParameterValue("Sky Color"));
    SetSetting("Background Color", vsdk::ParameterValue(vsdk::RGB(1, 1, 1)));
    SetSetting("Linear Lightflow", vsdk::ParameterValue::Boolean(false));
    for (const char* name : {"Ambient Lighting", "Sky Lighting", "Linear Lightflow"})
        ASSERT_EQ(VSDK_SetBooleanParameter(TracerPath(name).c_str(), false), 1) << name;

    ASSERT_EQ(VSDK_ParseMessage("./Irradiance Estimators/Add Photon Mapping"), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter("./Irradiance Estimators/Photon Mapping/Samples per Light",
                                       200000),
              1);
    StdoutCapture capture;
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::string log = capture.Take();
    EXPECT_TRUE(std::regex_search(
        log, std::regex("Photon Shooting : \\|(ooooooo\\|){5} \\([0-9]+ seconds\\)\n")))
        << log;
    double sum = 0.0;
    const std::vector<vsdk::RGB> image = Image();
    for (const vsdk::RGB& pixel : image)
        sum += pixel.g;
    EXPECT_NEAR(sum / image.size(), 0.5, 0.05 * 0.5);
}

TEST_F(StandardRender, EndlessProgressiveRenderPausesContinuesAndStops) {
    // That a pause holds the render until a continue or a stop is checked where the hook can
    // be watched (the render-control and ray-tracer tests); here the engine's own tracer
    // takes the calls and goes on or ends as they ask.
    ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Rasterization").c_str(), "Progressive"), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter(TracerPath("Max Iterations").c_str(), -1), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, true), 1);
    EXPECT_TRUE(WaitForPass(2));
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    const unsigned paused = ProgressivePass();
    ASSERT_EQ(VSDK_ContinueRendering(), 1);
    EXPECT_TRUE(WaitForPass(paused + 2));
    // Stopped while paused: the answer is that the render stops, and it does.
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    EXPECT_EQ(VSDK_StopRendering(), 1);
    ASSERT_TRUE(WaitUntil([] { return VSDK_IsRendering() == 0; })) << "the render kept going";
    int width = 0;
    int height = 0;
    float* pixels = nullptr;
    float scale = 0.0f;
    ASSERT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

}  // namespace

// Colours at the edge of the float range, or slightly negative, render finite images under
// the tone-mapping filter and the production antialiasing; infinite and undefined ones are
// refused with an error line.
TEST_F(StandardRender, ExtremeBackgroundsRenderFiniteImages) {
    const char* const background = "./Scenes/S/Default Global Settings/Background Color";
    SetSetting("Background Type", vsdk::ParameterValue("Background Color"));
    ASSERT_EQ(VSDK_ParseMessage("./Filters/Add Simple Tone Mapping"), 1);
    constexpr float kLargest = std::numeric_limits<float>::max();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float kept[3] = {0.1f, 0.2f, 0.3f};
    const float refused[][3] = {
        {-kInfinity, 0, 0}, {0, kInfinity, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& color : refused) {
        SCOPED_TRACE(color[0]);
        ASSERT_EQ(VSDK_SetRGBParameter(background, kept), 1);
        StdoutCapture capture;
        EXPECT_EQ(VSDK_SetRGBParameter(background, color), 0);
        EXPECT_EQ(capture.Take(), "Error: Parameter \"" + std::string(background) +
                                      "\" takes only finite colour channels; it is left as it "
                                      "was.\n");
        float now[3] = {};
        ASSERT_EQ(VSDK_GetRGBParameter(background, now), 1);
        EXPECT_TRUE(now[0] == kept[0] && now[1] == kept[1] && now[2] == kept[2]);
    }

    struct Case {
        const char* antialiasing;
        float color[3];
    };
    const Case cases[] = {
        {"None", {-0.01f, 0.5f, 0.5f}},
        {"None", {3.4e38f, kLargest, 0.5f}},
        {"Production AA", {-kLargest, 3.4e38f, -0.01f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.antialiasing);
        ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Antialiasing").c_str(), c.antialiasing), 1);
        ASSERT_EQ(VSDK_SetRGBParameter(background, c.color), 1);
        StdoutCapture capture;
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        capture.Take();
        size_t notFinite = 0;
        for (const vsdk::RGB& pixel : Image())
            notFinite +=
                std::isfinite(pixel.r) && std::isfinite(pixel.g) && std::isfinite(pixel.b) ? 0 : 1;
        EXPECT_EQ(notFinite, 0u);
    }
}
