// test_kernel_startup.cpp: the engine after start-up: log, registrations, lists, parameters.
#include "kernel/kernel_startup.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "kernel/linker.h"
#include "kernel/process_state.h"
#include "ray_tracers/ray_tracer.h"
#include "threaded/network_mode.h"

namespace vsdk {
namespace {

// One start-up per process, as the C interface does it; its log is kept for the tests.
struct StartedEngine {
    Kernel kernel;
    std::string log;
    StartedEngine() {
        testing::internal::CaptureStdout();
        StartUpKernel(kernel);
        log = testing::internal::GetCapturedStdout();
    }
};

StartedEngine& Engine() {
    static StartedEngine* const engine = new StartedEngine();
    return *engine;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(KernelStartUp, WritesTheBannerAndCreditLinesInOrder) {
    const std::string version = std::string(GetVersionNumber()) + " " + GetPlatformName() + " " +
                                std::to_string(GetPlatformBits()) + "bit";
    const std::vector<std::string> lines = Lines(Engine().log);
    ASSERT_EQ(lines.size(), 9u) << Engine().log;
    EXPECT_EQ(lines[0], "Orsa Render Engine v" + version);
    EXPECT_FALSE(lines[1].empty());  // the authors' notice
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "--- Initializing Kernel ---");
    EXPECT_EQ(lines[4], std::string(FreeImage_GetCopyrightMessage()) + " (Version " +
                            FreeImage_GetVersion() + ")");
    EXPECT_NE(lines[5].find(std::string("(Version ") + zlibVersion() + ")"), std::string::npos);
    EXPECT_NE(lines[6].find(std::string("(Version ") + zip_libzip_version() + ")"),
              std::string::npos);
    EXPECT_NE(lines[7].find("lib3ds"), std::string::npos);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(Engine().log.back(), '\n');
    EXPECT_EQ(Engine().kernel.GetVersion().CStr(), version);
}

TEST(KernelStartUp, RegistersTheBuiltInKindsInOrder) {
    Engine();
    Linker& linker = *GetProcessLinkerHandle();
    ASSERT_EQ(linker.GetCount(), 39u);
    struct Case {
        uint32_t index;
        const char* name;
        uint32_t type;
    } cases[] = {{0, "XML Modeller", 8},         {3, "Plane", 15},
                 {25, "Alpha Mapping", 21},      {28, "Pinhole Camera", 12},
                 {29, "Octree Environment", 2},  {30, "Raw Environment", 2},
                 {31, "Simple Tone Mapping", 6}, {32, "Free Image Support", 7},
                 {37, "Standard Ray Tracer", 3}, {38, "Threaded Ray Tracer", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(linker.GetName(c.index), c.name);
        EXPECT_EQ(linker.GetType(c.index), c.type);
        EXPECT_STREQ(linker.GetVersion(c.index), "1.02");
    }
    EXPECT_EQ(linker.Lookup("Raw Environment", ModuleType::kEnvironment), 30);
    EXPECT_EQ(linker.Lookup("Alpha Mapping", ModuleType::kIntersectionModifier), 25);
    EXPECT_FALSE(IsNetworkModeAllowed());
}

TEST(KernelStartUp, FillsTheListsAndSelectsTheActiveMembers) {
    Kernel& kernel = Engine().kernel;
    EXPECT_EQ(kernel.GetLinkerHandle(), GetProcessLinkerHandle());
    EXPECT_EQ(kernel.GetLogHandle(), GetProcessLogHandle());
    struct Case {
        const char* path;
        const char* label;
    } cases[] = {{"./Ray Tracers/Active", "Standard Ray Tracer"},
                 {"./Environments/Active", "Octree Environment"},
                 {"./Direct Light Estimators/Active", "Refraction Enhanced"},
                 {"./Image Handlers/Active", "Free Image Support"},
                 {"./Modellers/Active", "XML Modeller"},
                 {"./Irradiance Estimators/Active", "Null Irradiance Estimator"},
                 {"./Filters/Active", "Null Filter"},
                 {"./Interfaces/Active", "Null Interface"},
                 {"./Scenes/Active", "Default Scene"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ParameterValue value;
        ASSERT_TRUE(kernel.GetParameterAtPath(c.path, value, nullptr));
        EXPECT_STREQ(value.GetString().CStr(), c.label);
    }
    EXPECT_EQ(kernel.Scenes().Size(), 0);
    const char* children[] = {
        "./Modellers/XML Modeller",          "./Modellers/3DS Modeller",
        "./Modellers/OBJ Modeller",          "./Image Handlers/Free Image Support",
        "./Ray Tracers/Standard Ray Tracer", "./Direct Light Estimators/Refraction Enhanced",
        "./Environments/Octree Environment"};
    ASSERT_EQ(kernel.GetChildCount(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(kernel.GetChildName(i).CStr(), children[i]);
    EXPECT_EQ(kernel.GetChildCell(7), nullptr);

    const Array<ParameterValue> options = kernel.GetParameterOptions("./Modellers/Active", nullptr);
    ASSERT_EQ(options.Size(), 3);
    EXPECT_STREQ(options[2].GetString().CStr(), "OBJ Modeller");
}

}  // namespace
}  // namespace vsdk
