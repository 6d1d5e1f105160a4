// test_extension_modules.cpp: the modules registered after the built-ins, reached through the
// C interface alone: each is created by name where its kind lives and keeps a parameter, and
// small scenes rendered with them meet bounds of their own (a Lambert plane under a point
// light, a furnace, the kd-tree against the octree, a checker of two colours).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vsdk.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr float kPi = 3.14159265f;

void Send(const std::string& message) {
    ASSERT_EQ(VSDK_ParseMessage(message.c_str()), 1) << message;
}

struct Pixel {
    float r, g, b;
};

/// The rendered pixels, row 0 first; none when the image is not the camera's size or a
/// multiple of it.
std::vector<Pixel> Image() {
    int width = 0;
    int height = 0;
    float* pixels = nullptr;
    float scale = 0.0f;
    EXPECT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
    std::vector<Pixel> image;
    // A super-sampling tracer may hand out its image at the sampled size.
    if (width % kWidth != 0 || height % kHeight != 0 || pixels == nullptr) return image;
    for (int i = 0; i < width * height; ++i)
        image.push_back(
            {pixels[3 * i] * scale, pixels[3 * i + 1] * scale, pixels[3 * i + 2] * scale});
    return image;
}

double MeanGreen(const std::vector<Pixel>& image) {
    double sum = 0.0;
    for (const Pixel& p : image)
        sum += p.g;
    return image.empty() ? -1.0 : sum / image.size();
}

template <class Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// An engine with an empty scene "S" and a camera at (0, 0, 4) looking down the -z axis.
class Extensions : public testing::Test {
  protected:
    static constexpr const char* kModel = "./Scenes/S/Models/m/";
    static constexpr const char* kSettings = "./Scenes/S/Default Global Settings/";

    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "32x24"), 1);
        const float frame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
        ASSERT_EQ(VSDK_SetCameraFrame(0, frame), 1);
        ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""),
                  1);
        // A parameterised test's name holds a '/': the folder must still be one level deep,
        // or TearDown would leave its parent behind.
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        folder = fs::temp_directory_path() /
                 ("vsdk_extensions_" + std::to_string(::getpid()) + "_" + test);
        fs::create_directories(folder);
    }
    void TearDown() override {
        VSDK_Shutdown();
        fs::remove_all(folder);
    }

    /// A model "m": a plane z = 0 in the named material.
    static void AddFloor(const std::string& material) {
        ASSERT_EQ(VSDK_AddModel("m"), 0);
        Send(std::string(kModel) + "Null Surface/Set Plane");
        Send(std::string(kModel) + "Null Material/Set " + material);
    }
    /// A constant colour in a channel folder ("./Scenes/.../Reflectance/").
    static void SetConstant(const std::string& channel, float r, float g, float b) {
        Send(channel + "Set Constant Texture");
        const float color[3] = {r, g, b};
        ASSERT_EQ(VSDK_SetRGBParameter((channel + "Constant Texture/Color").c_str(), color), 1);
    }
    /// A white sky of radiance 1 and no other light.
    static void WhiteSky() {
        ASSERT_EQ(VSDK_SetStringParameter((std::string(kSettings) + "Background Type").c_str(),
                                          "Sky Color"),
                  1);
        const float white[3] = {1, 1, 1};
        ASSERT_EQ(
            VSDK_SetRGBParameter((std::string(kSettings) + "Background Color").c_str(), white), 1);
    }
    static void UseTracer(const std::string& name) {
        Send("./Ray Tracers/Add " + name);
        Send("./Ray Tracers/" + name + "/Make Active");
        char* active = nullptr;
        ASSERT_EQ(VSDK_GetStringParameter("./Ray Tracers/Active", &active), 1);
        EXPECT_EQ(std::string(active), name);
        VSDK_Free(active);
        ASSERT_EQ(
            VSDK_SetStringParameter(("./Ray Tracers/" + name + "/Image Filename").c_str(), ""), 1);
    }
    std::string Path(const char* name) const { return (folder / name).string(); }

    fs::path folder;
};

// ---- Every extension module by name, with one parameter read back ----

struct NamedCase {
    const char* module;
    /// Commands run in order; "M" stands for the model folder, "L" for the light folder.
    std::vector<std::string> commands;
    /// The parameter path (same abbreviations), its type ('i', 'r', 'b', 's', 'c') and value;
    /// no path: the module has no parameter of its own.
    std::string parameter;
    char type;
    float number;
    const char* text;
};

std::string Expand(std::string text) {
    const std::string model = "./Scenes/S/Models/m/";
    const std::string light = "./Scenes/S/Lights/l/";
    if (text.rfind("M/", 0) == 0) text = model + text.substr(2);
    if (text.rfind("L/", 0) == 0) text = light + text.substr(2);
    return text;
}

const std::vector<NamedCase>& NamedCases() {
    const std::string diffuse = "M/Diffuse Material/Reflectance/";
    static const std::vector<NamedCase> cases = {
        {"Bidirectional Path Tracer",
         {"./Ray Tracers/Add Bidirectional Path Tracer",
          "./Ray Tracers/Bidirectional Path Tracer/Make Active"},
         "./Ray Tracers/Bidirectional Path Tracer/Max Ray Tracing Depth",
         'i',
         7,
         nullptr},
        {"Metropolis Light Transport",
         {"./Ray Tracers/Add Metropolis Light Transport",
          "./Ray Tracers/Metropolis Light Transport/Make Active"},
         "./Ray Tracers/Metropolis Light Transport/Seed Paths",
         'i',
         1234,
         nullptr},
        {"Minimal Ray Tracer",
         {"./Ray Tracers/Add Minimal Ray Tracer", "./Ray Tracers/Minimal Ray Tracer/Make Active"},
         "./Ray Tracers/Active",
         's',
         0,
         "Minimal Ray Tracer"},
        {"Clay Ray Tracer",
         {"./Ray Tracers/Add Clay Ray Tracer", "./Ray Tracers/Clay Ray Tracer/Make Active"},
         "./Ray Tracers/Clay Ray Tracer/Base Ray Tracer",
         's',
         0,
         "Standard Ray Tracer"},
        {"Depth Ray Tracer",
         {"./Ray Tracers/Add Depth Ray Tracer", "./Ray Tracers/Depth Ray Tracer/Make Active"},
         "./Ray Tracers/Depth Ray Tracer/Max Ray Tracing Depth",
         'i',
         3,
         nullptr},
        {"Mask Ray Tracer",
         {"./Ray Tracers/Add Mask Ray Tracer", "./Ray Tracers/Mask Ray Tracer/Make Active"},
         "./Ray Tracers/Mask Ray Tracer/Antialiasing",
         's',
         0,
         "Extra Pass 3x3"},
        {"Ambient Evaluation",
         {"./Direct Light Estimators/Add Ambient Evaluation"},
         "./Direct Light Estimators/Ambient Evaluation/Enabled",
         'b',
         0,
         nullptr},
        {"Simple Shadow",
         {"./Direct Light Estimators/Add Simple Shadow"},
         "./Direct Light Estimators/Simple Shadow/Enabled",
         'b',
         0,
         nullptr},
        {"kDTree Environment",
         {"./Environments/Add kDTree Environment"},
         "./Environments/kDTree Environment/Max Objects per Cell",
         'i',
         24,
         nullptr},
        {"Animation Camera",
         {"./Scenes/S/Cameras/Add Animation Camera"},
         "./Scenes/S/Cameras/Animation Camera/Duration",
         'r',
         4,
         nullptr},
        {"Ambient Material",
         {"M/Diffuse Material/Set Ambient Material",
          "M/Ambient Material/Reflectance/Set Constant Texture"},
         "M/Ambient Material/Reflectance/Constant Texture/Color",
         'c',
         0.25f,
         nullptr},
        {"Diffuse Material",
         {"M/Diffuse Material/Set Diffuse Material", diffuse + "Set Constant Texture"},
         diffuse + "Constant Texture/Color",
         'c',
         0.5f,
         nullptr},
        {"Mirror Material",
         {"M/Diffuse Material/Set Mirror Material",
          "M/Mirror Material/Reflectance/Set Constant Texture"},
         "M/Mirror Material/Reflectance/Constant Texture/Color",
         'c',
         0.75f,
         nullptr},
        {"Phong Material",
         {"M/Diffuse Material/Set Phong Material"},
         "M/Phong Material/Shininess",
         'r',
         20,
         nullptr},
        {"Ashikhmin Material",
         {"M/Diffuse Material/Set Ashikhmin Material"},
         "M/Ashikhmin Material/Shininess X",
         'r',
         50,
         nullptr},
        {"IES Light",
         {"L/Null Emittance/Set IES Light"},
         "L/IES Light/Attenuation",
         's',
         0,
         "Inverse Square"},
        {"Projector Light",
         {"L/Null Emittance/Set Projector Light"},
         "L/Projector Light/Width",
         'r',
         2,
         nullptr},
        {"Sky Portal Light", {"L/Null Emittance/Set Sky Portal Light"}, "", 0, 0, nullptr},
        {"Normal Mapping",
         {"M/Null Intersection Modifier/Set Normal Mapping",
          "M/Normal Mapping/Texture/Set Constant Texture"},
         "M/Normal Mapping/Texture/Constant Texture/Color",
         'c',
         0.5f,
         nullptr},
        {"Bevel Mapping",
         {"M/Null Intersection Modifier/Set Bevel Mapping"},
         "M/Bevel Mapping/Thickness",
         'r',
         0.125f,
         nullptr},
        {"Fluorescence",
         {"M/Null Radiance Modifier/Set Fluorescence"},
         "M/Fluorescence/Red",
         'c',
         0.5f,
         nullptr},
        {"Checker Texture",
         {diffuse + "Set Checker Texture"},
         diffuse + "Checker Texture/Low Color",
         'c',
         0.25f,
         nullptr},
        {"Voronoi Texture",
         {diffuse + "Set Voronoi Texture"},
         diffuse + "Voronoi Texture/Cell Color",
         'c',
         0.25f,
         nullptr},
        {"Ramp Texture",
         {diffuse + "Set Ramp Texture"},
         diffuse + "Ramp Texture/Scale X",
         'r',
         2,
         nullptr},
        {"Normal Ramp Texture",
         {diffuse + "Set Normal Ramp Texture"},
         diffuse + "Normal Ramp Texture/High Color",
         'c',
         0.75f,
         nullptr},
        {"Fresnel Ramp Texture",
         {diffuse + "Set Fresnel Ramp Texture"},
         diffuse + "Fresnel Ramp Texture/Index of Refraction",
         'r',
         1.5f,
         nullptr},
        {"Fresnel Conductor Texture",
         {diffuse + "Set Fresnel Conductor Texture"},
         diffuse + "Fresnel Conductor Texture/Absorption",
         'c',
         0.5f,
         nullptr},
        {"Wireframe Texture",
         {diffuse + "Set Wireframe Texture"},
         diffuse + "Wireframe Texture/Wire Color",
         'c',
         0.25f,
         nullptr},
        {"Combined Texture",
         {diffuse + "Set Combined Texture", diffuse + "Combined Texture/Add Constant Texture"},
         diffuse + "Combined Texture/Constant Texture/Color",
         'c',
         0.25f,
         nullptr},
        {"Synthesis Texture",
         {diffuse + "Set Synthesis Texture", diffuse + "Synthesis Texture/Add Constant Texture"},
         diffuse + "Synthesis Texture/Constant Texture/Color",
         'c',
         0.25f,
         nullptr},
    };
    return cases;
}

TEST_F(Extensions, EachIsCreatedByNameWhereItsKindLivesAndKeepsAParameter) {
    for (const NamedCase& c : NamedCases()) {
        SCOPED_TRACE(c.module);
        // Each module in an engine of its own, on a sphere in a Diffuse Material and a light.
        VSDK_Shutdown();
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ASSERT_EQ(VSDK_AddModel("m"), 0);
        Send(Expand("M/Null Surface/Set Sphere"));
        Send(Expand("M/Null Material/Set Diffuse Material"));
        ASSERT_EQ(VSDK_AddLight("l"), 0);
        for (const std::string& command : c.commands)
            Send(Expand(command));
        if (c.parameter.empty()) continue;
        const std::string path = Expand(c.parameter);
        switch (c.type) {
            case 'i': {
                ASSERT_EQ(VSDK_SetIntegerParameter(path.c_str(), static_cast<int>(c.number)), 1);
                int value = -1;
                ASSERT_EQ(VSDK_GetIntegerParameter(path.c_str(), &value), 1);
                EXPECT_EQ(value, static_cast<int>(c.number));
                break;
            }
            case 'r': {
                ASSERT_EQ(VSDK_SetRealParameter(path.c_str(), c.number), 1);
                float value = -1;
                ASSERT_EQ(VSDK_GetRealParameter(path.c_str(), &value), 1);
                EXPECT_FLOAT_EQ(value, c.number);
                break;
            }
            case 'b': {
                ASSERT_EQ(VSDK_SetBooleanParameter(path.c_str(), c.number != 0), 1);
                bool value = c.number == 0;
                ASSERT_EQ(VSDK_GetBooleanParameter(path.c_str(), &value), 1);
                EXPECT_EQ(value, c.number != 0);
                break;
            }
            case 's': {
                ASSERT_EQ(VSDK_SetStringParameter(path.c_str(), c.text), 1);
                char* value = nullptr;
                ASSERT_EQ(VSDK_GetStringParameter(path.c_str(), &value), 1);
                EXPECT_STREQ(value, c.text);
                VSDK_Free(value);
                break;
            }
            default: {
                const float color[3] = {c.number, 0.5f * c.number, 1.0f - c.number};
                ASSERT_EQ(VSDK_SetRGBParameter(path.c_str(), color), 1);
                float value[3] = {-1, -1, -1};
                ASSERT_EQ(VSDK_GetRGBParameter(path.c_str(), value), 1);
                for (int i = 0; i < 3; ++i)
                    EXPECT_FLOAT_EQ(value[i], color[i]);
            }
        }
    }
}

TEST_F(Extensions, SiloFilesLoadThroughTheRegisteredModeller) {
    const std::string path = Path("square.sia");
    std::ofstream(path) << "-version 1.0\n"
                           "-Mat\n-dif 0.5 0.5 0.5 1\n-amb 0 0 0 1\n-spec 0 0 0 1\n"
                           "-emis 0 0 0 1\n-shin 12\n-name grey\n-endMat\n"
                           "-Shape\n-shad 1\n-shadw 0\n-vert 0 0 0\n-vert 1 0 0\n-vert 1 1 0\n"
                           "-vert 0 1 0\n-setmat 0\n-face 4 0 0 0 0 1 0 0 0 2 0 0 0 3 0 0 0\n"
                           "-endShape\n";
    Send("Load " + path);
    EXPECT_GE(VSDK_GetModels(), 1);
}

// ---- Renders that meet bounds of their own ----

TEST_F(Extensions, DiffuseMaterialUnderAnOmniLightGivesRhoOverPiTimesIntensityOverDSquared) {
    // Omni Light of intensity 4, "Inverse Square", at (0, 0, 2) over a Lambert plane of 0.5:
    // the pixel straight below the camera leaves 0.5 / π · 4 / 2², and every pixel equals
    // the Whitted Material's diffuse-only render of the same scene.
    AddFloor("Diffuse Material");
    SetConstant(Expand("M/Diffuse Material/Reflectance/"), 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(VSDK_AddLight("l"), 0);
    const float lightFrame[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2};
    ASSERT_EQ(VSDK_SetLightFrame(0, lightFrame), 1);
    Send(Expand("L/Null Emittance/Set Omni Light"));
    SetConstant(Expand("L/Omni Light/Radiance/"), 1, 1, 1);
    const float intensity[3] = {4, 4, 4};
    ASSERT_EQ(VSDK_SetRGBParameter(Expand("L/Omni Light/Color").c_str(), intensity), 1);
    ASSERT_EQ(VSDK_SetStringParameter(Expand("L/Omni Light/Attenuation").c_str(), "Inverse Square"),
              1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> lambert = Image();
    ASSERT_EQ(lambert.size(), static_cast<size_t>(kWidth * kHeight));
    const float centre = 0.5f / kPi * 4.0f / 4.0f;
    const Pixel& below = lambert[(kHeight / 2) * kWidth + kWidth / 2];
    EXPECT_NEAR(below.r, centre, 0.02f * centre);

    Send(Expand("M/Diffuse Material/Set Whitted Material"));
    SetConstant(Expand("M/Whitted Material/Diffuse/"), 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> whitted = Image();
    ASSERT_EQ(whitted.size(), lambert.size());
    for (size_t i = 0; i < whitted.size(); ++i)
        ASSERT_NEAR(lambert[i].g, whitted[i].g, 1e-3f * (whitted[i].g + 1e-3f)) << i;
}

TEST_F(Extensions, MirrorAndAmbientMaterialsShowTheirReflectanceExactly) {
    // A mirror floor of 0.5 under a white sky reflects 0.5 of it; an Ambient Material of
    // (0.2, 0.4, 0.6) under ambient light 0.5 shows (0.1, 0.2, 0.3) and nothing else.
    WhiteSky();
    AddFloor("Mirror Material");
    SetConstant(Expand("M/Mirror Material/Reflectance/"), 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    for (const Pixel& p : Image())
        ASSERT_NEAR(p.g, 0.5f, 1e-4f);

    Send(Expand("M/Mirror Material/Set Ambient Material"));
    SetConstant(Expand("M/Ambient Material/Reflectance/"), 0.2f, 0.4f, 0.6f);
    const float half[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_EQ(VSDK_SetRGBParameter((std::string(kSettings) + "Ambient Light").c_str(), half), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    for (const Pixel& p : Image()) {
        ASSERT_NEAR(p.r, 0.1f, 1e-4f);
        ASSERT_NEAR(p.g, 0.2f, 1e-4f);
        ASSERT_NEAR(p.b, 0.3f, 1e-4f);
    }
}

TEST_F(Extensions, CheckerTextureShowsOnlyItsTwoColoursAndBoth) {
    AddFloor("Ambient Material");
    const std::string channel = Expand("M/Ambient Material/Reflectance/");
    Send(channel + "Set Checker Texture");
    const float low[3] = {1, 0, 0};
    const float high[3] = {0, 0, 1};
    ASSERT_EQ(VSDK_SetRGBParameter((channel + "Checker Texture/Low Color").c_str(), low), 1);
    ASSERT_EQ(VSDK_SetRGBParameter((channel + "Checker Texture/High Color").c_str(), high), 1);
    const float white[3] = {1, 1, 1};
    ASSERT_EQ(VSDK_SetRGBParameter((std::string(kSettings) + "Ambient Light").c_str(), white), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    int red = 0;
    int blue = 0;
    for (const Pixel& p : Image()) {
        ASSERT_NEAR(p.g, 0.0f, 1e-5f);
        ASSERT_NEAR(p.r + p.b, 1.0f, 1e-4f);
        red += p.r > 0.5f;
        blue += p.b > 0.5f;
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0);
}

TEST_F(Extensions, KdTreeImageEqualsTheOctreeImagePixelForPixel) {
    WhiteSky();
    ASSERT_EQ(VSDK_AddModel("mesh"), 0);
    ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
    const float corners[5][3] = {{-1, -1, 0}, {1, -1, 0.5f}, {1, 1, 0}, {-1, 1, 0.5f}, {0, 0, 1}};
    const int triangles[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    ASSERT_EQ(VSDK_SetMeshVertexList(0, 5, corners), 1);
    ASSERT_EQ(VSDK_SetMeshIndexList(0, 12, triangles), 1);
    Send("./Scenes/S/Models/mesh/Null Material/Set Diffuse Material");
    SetConstant("./Scenes/S/Models/mesh/Diffuse Material/Reflectance/", 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(VSDK_SetBooleanParameter(
                  "./Ray Tracers/Standard Ray Tracer/Sampling Criteria/Trace Diffusers", true),
              1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> octree = Image();

    Send("./Environments/Add kDTree Environment");
    ASSERT_EQ(VSDK_SetStringParameter("./Environments/Active", "kDTree Environment"), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> kdTree = Image();
    ASSERT_EQ(kdTree.size(), octree.size());
    ASSERT_FALSE(octree.empty());
    for (size_t i = 0; i < octree.size(); ++i) {
        ASSERT_EQ(kdTree[i].r, octree[i].r) << i;
        ASSERT_EQ(kdTree[i].g, octree[i].g) << i;
        ASSERT_EQ(kdTree[i].b, octree[i].b) << i;
    }
}

// A Lambert floor of albedo 0.5 under a white sky sees nothing but the sky: its radiance is
// 0.5 wherever it is seen, whatever path-space method estimates it.
class PathSpaceFurnace : public Extensions, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        Extensions::SetUp();
        WhiteSky();
        AddFloor("Diffuse Material");
        SetConstant(Expand("M/Diffuse Material/Reflectance/"), 0.5f, 0.5f, 0.5f);
        UseTracer(GetParam());
    }
    std::string Parameter(const char* name) const {
        return std::string("./Ray Tracers/") + GetParam() + "/" + name;
    }
};

TEST_P(PathSpaceFurnace, FloorShowsItsAlbedoWithinNoise) {
    ASSERT_EQ(VSDK_SetIntegerParameter(Parameter("Max Iterations").c_str(), 8), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    EXPECT_NEAR(MeanGreen(Image()), 0.5, 0.03);
}

TEST_P(PathSpaceFurnace, ThreadedRayTracerWrapsItAndKeepsTheAlbedo) {
    ASSERT_EQ(VSDK_SetIntegerParameter(Parameter("Max Iterations").c_str(), 8), 1);
    ASSERT_EQ(VSDK_SetDistributedRendering(2, false, 0, nullptr, 0), 1);
    char* active = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter("./Ray Tracers/Active", &active), 1);
    EXPECT_STREQ(active, "Threaded Ray Tracer");
    VSDK_Free(active);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    EXPECT_NEAR(MeanGreen(Image()), 0.5, 0.03);
}

void MarkFinished(void* user) {
    static_cast<std::atomic<bool>*>(user)->store(true);
}

// The path-space tracers report a progress that is never negative, also when idle, so the end
// of a render is told by its callback rather than by VSDK_IsRendering.
TEST_P(PathSpaceFurnace, ProgressRisesToOneAndAnEndlessRenderPausesContinuesAndStops) {
    // Each pass's fraction runs from 0 to 1 over the rows, and the phase text counts the passes.
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "128x96"), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter(Parameter("Max Iterations").c_str(), 4), 1);
    std::atomic<bool> finished{false};
    ASSERT_EQ(VSDK_StartRendering(&MarkFinished, &finished, true), 1);
    unsigned lastPass = 0;
    bool passWentBack = false;
    bool outOfRange = false;
    double highest = 0.0;
    ASSERT_TRUE(WaitUntil([&] {
        char text[128] = {};
        const double fraction = VSDK_GetProgress(text, sizeof text);
        outOfRange = outOfRange || fraction < 0.0 || fraction > 1.0;
        unsigned pass = 0;
        unsigned passes = 0;
        if (std::sscanf(text, "Ray Tracing %u/%u", &pass, &passes) == 2) {
            EXPECT_EQ(passes, 4u);
            passWentBack = passWentBack || pass < lastPass;
            lastPass = std::max(lastPass, pass);
            highest = std::max(highest, fraction);
        }
        return finished.load();
    }));
    EXPECT_FALSE(outOfRange);
    EXPECT_FALSE(passWentBack);
    EXPECT_GE(lastPass, 2u);
    EXPECT_LE(lastPass, 4u);
    EXPECT_GT(highest, 0.0);
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "32x24"), 1);

    ASSERT_EQ(VSDK_SetIntegerParameter(Parameter("Max Iterations").c_str(), 1000000), 1);
    std::atomic<bool> stopped{false};
    ASSERT_EQ(VSDK_StartRendering(&MarkFinished, &stopped, true), 1);
    char text[128] = {};
    ASSERT_TRUE(WaitUntil([&] {
        VSDK_GetProgress(text, sizeof text);
        return std::string(text).rfind("Ray Tracing ", 0) == 0;
    })) << text;
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    ASSERT_EQ(VSDK_ContinueRendering(), 1);
    EXPECT_EQ(VSDK_StopRendering(), 1);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load(); })) << "the render kept going";
    EXPECT_LT(VSDK_GetProgress(nullptr, 0), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tracers, PathSpaceFurnace,
                         testing::Values("Bidirectional Path Tracer", "Metropolis Light Transport"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 5) == "Bidir"
                                        ? std::string("BidirectionalPathTracer")
                                        : std::string("MetropolisLightTransport");
                         });

// ---- Scene files ----

class SceneFiles : public Extensions, public testing::WithParamInterface<const char*> {};

TEST_P(SceneFiles, SceneWithExtensionModulesReopensAndRendersTheSamePixels) {
    AddFloor("Ambient Material");
    const std::string channel = Expand("M/Ambient Material/Reflectance/");
    Send(channel + "Set Checker Texture");
    const float high[3] = {0.2f, 0.6f, 0.9f};
    ASSERT_EQ(VSDK_SetRGBParameter((channel + "Checker Texture/High Color").c_str(), high), 1);
    ASSERT_EQ(VSDK_SetRealParameter((channel + "Checker Texture/Scale X").c_str(), 3.0f), 1);
    const float white[3] = {1, 1, 1};
    ASSERT_EQ(VSDK_SetRGBParameter((std::string(kSettings) + "Ambient Light").c_str(), white), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> before = Image();
    ASSERT_FALSE(before.empty());

    const std::string file = Path((std::string("checker.") + GetParam()).c_str());
    Send("Save " + file);
    VSDK_Shutdown();
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    Send("Load " + file);
    ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""), 1);
    float scale = 0;
    ASSERT_EQ(VSDK_GetRealParameter("./Scenes/S/Models/m/Ambient Material/Reflectance/Checker "
                                    "Texture/Scale X",
                                    &scale),
              1);
    EXPECT_FLOAT_EQ(scale, 3.0f);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    const std::vector<Pixel> after = Image();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i].r, before[i].r) << i;
        ASSERT_EQ(after[i].g, before[i].g) << i;
        ASSERT_EQ(after[i].b, before[i].b) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SceneFiles, testing::Values("xml", "vzx"));

TEST_F(Extensions, SceneSavedBeforeTheExtensionsOpensAndRendersAsTheSampleSceneDoes) {
    // A copy of the sample scene as saved before the extension modules were registered, and
    // the sample scene as the engine saves it now.
    const std::string before = std::string(VSDK_TEST_DATA_DIR) + "/sdk/spheres_saved_before.xml";
    const std::string now =
        (fs::path(__FILE__).parent_path().parent_path().parent_path() / "scenes" / "spheres.xml")
            .string();
    std::vector<std::vector<Pixel>> images;
    for (const std::string& file : {before, now}) {
        SCOPED_TRACE(file);
        VSDK_Shutdown();
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        Send("Load " + file);
        ASSERT_EQ(VSDK_SetStringParameter("./Scenes/spheres/Cameras/camera/Resolution", "32x24"),
                  1);
        ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""),
                  1);
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        images.push_back(Image());
        ASSERT_FALSE(images.back().empty());
    }
    for (size_t i = 0; i < images[0].size(); ++i) {
        ASSERT_EQ(images[0][i].r, images[1][i].r) << i;
        ASSERT_EQ(images[0][i].g, images[1][i].g) << i;
        ASSERT_EQ(images[0][i].b, images[1][i].b) << i;
    }
}

}  // namespace
