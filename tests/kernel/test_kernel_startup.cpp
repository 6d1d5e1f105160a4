// test_kernel_startup.cpp: the engine after start-up: log, registrations, lists, parameters.
#include "kernel/kernel_startup.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <zip.h>
#include <zlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/platform.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/process_state.h"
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
#if defined(__linux__) && defined(__LP64__)
    // The whole line once, as this platform writes it, so that a wrong piece cannot hide
    // behind the same piece in the expected text.
    EXPECT_EQ(lines[0], "Orsa Render Engine v2.0.21 Linux 64bit");
#endif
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
    // Every kind, in the order start-up registers it: the 39 built-ins, then the extensions;
    // kernelAware marks the kinds that are told the kernel.
    struct Case {
        const char* name;
        uint32_t type;
        bool kernelAware;
    } cases[] = {{"XML Modeller", 8, true},
                 {"3DS Modeller", 8, true},
                 {"OBJ Modeller", 8, true},
                 {"Plane", 15, false},
                 {"Sphere", 15, false},
                 {"Triangular Mesh", 15, false},
                 {"Constant Texture", 17, false},
                 {"Bitmap Texture", 17, false},
                 {"Weighted Texture", 17, false},
                 {"Perlin Noise Texture", 17, false},
                 {"Windy Texture", 17, false},
                 {"Wood Texture", 17, false},
                 {"Marble Texture", 17, false},
                 {"Whitted Material", 16, false},
                 {"Snell Material", 16, false},
                 {"Thin Glass Material", 16, false},
                 {"Ward Material", 16, false},
                 {"Lafortune Material", 16, false},
                 {"Layered Material", 16, false},
                 {"Omni Light", 18, false},
                 {"Diffuse Light", 18, false},
                 {"Spot Light", 18, false},
                 {"Simple Fog Interior", 19, true},
                 {"Bump Mapping", 20, false},
                 {"Combined Intersection Modifier", 20, false},
                 {"Alpha Mapping", 21, false},
                 {"Combined Acceptance Modifier", 21, false},
                 {"Edge Emphasis", 22, false},
                 {"Pinhole Camera", 12, false},
                 {"Octree Environment", 2, true},
                 {"Raw Environment", 2, true},
                 {"Simple Tone Mapping", 6, false},
                 {"Free Image Support", 7, false},
                 {"Refraction Enhanced", 5, true},
                 {"Density Estimation", 4, true},
                 {"Diffuse Interreflection", 4, true},
                 {"Photon Mapping", 4, true},
                 {"Standard Ray Tracer", 3, true},
                 {"Threaded Ray Tracer", 3, true},
                 // The extensions, after the built-ins.
                 {"Silo Modeller", 8, true},
                 {"Checker Texture", 17, false},
                 {"Voronoi Texture", 17, false},
                 {"Ramp Texture", 17, false},
                 {"Normal Ramp Texture", 17, false},
                 {"Fresnel Ramp Texture", 17, false},
                 {"Fresnel Conductor Texture", 17, false},
                 {"Wireframe Texture", 17, false},
                 {"Combined Texture", 17, false},
                 {"Synthesis Texture", 17, false},
                 {"Ambient Material", 16, false},
                 {"Diffuse Material", 16, false},
                 {"Mirror Material", 16, false},
                 {"Phong Material", 16, false},
                 {"Ashikhmin Material", 16, false},
                 {"IES Light", 18, false},
                 {"Projector Light", 18, false},
                 {"Sky Portal Light", 18, true},
                 {"Normal Mapping", 20, false},
                 {"Bevel Mapping", 20, false},
                 {"Fluorescence", 22, false},
                 {"Animation Camera", 12, false},
                 {"kDTree Environment", 2, true},
                 {"Ambient Evaluation", 5, true},
                 {"Simple Shadow", 5, true},
                 {"Bidirectional Path Tracer", 3, true},
                 {"Metropolis Light Transport", 3, true},
                 {"Minimal Ray Tracer", 3, true},
                 {"Clay Ray Tracer", 3, true},
                 {"Depth Ray Tracer", 3, true},
                 {"Mask Ray Tracer", 3, true}};
    ASSERT_EQ(linker.GetCount(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << i << " " << c.name);
        EXPECT_STREQ(linker.GetName(i), c.name);
        EXPECT_EQ(linker.GetType(i), c.type);
        EXPECT_STREQ(linker.GetVersion(i), "1.02");
        const ModuleTemplate& entry = linker.GetEntry(i);
        EXPECT_EQ(entry.type, c.type);  // a plain entry, no adapter flag
        EXPECT_EQ(entry.setModuleKernel != nullptr, c.kernelAware);
        EXPECT_NE(entry.getNewObject, nullptr);
        EXPECT_EQ(entry.getModuleTemplate, nullptr);
    }
    EXPECT_EQ(linker.Lookup("Raw Environment", ModuleType::kEnvironment), 30);
    EXPECT_EQ(linker.Lookup("Alpha Mapping", ModuleType::kIntersectionModifier), 25);
    EXPECT_FALSE(IsNetworkModeAllowed());
}

// What a start-up wrote, and how much of it had been written at each registration.
struct Transcript {
    std::string log;
    std::vector<size_t> registeredAt;
};

class TranscriptLog final : public LogStream {
  public:
    explicit TranscriptLog(Transcript& transcript) : m_transcript(transcript) {}
    LogStream& operator<<(char value) override {
        m_transcript.log += value;
        return *this;
    }
    LogStream& operator<<(const char* text) override {
        m_transcript.log += text;
        return *this;
    }
    using LogStream::operator<<;

  private:
    Transcript& m_transcript;
};

class TranscriptLinker final : public Linker {
  public:
    explicit TranscriptLinker(Transcript& transcript) : m_transcript(transcript) {}
    int32_t AddTemplate(const ModuleTemplate& entry) override {
        m_transcript.registeredAt.push_back(m_transcript.log.size());
        return Linker::AddTemplate(entry);
    }

  private:
    Transcript& m_transcript;
};

// Start-up hands its kernel to every kind's code unit: once a test has run a start-up of its
// own, the engine's log, Linker and kernel have to be put back, however the test ends.
struct EngineRestorer {
    Handle<LogStream> log = GetProcessLogHandle();
    Handle<Linker> linker = GetProcessLinkerHandle();
    ~EngineRestorer() {
        GetProcessLogHandle() = log;
        GetProcessLinkerHandle() = linker;
        linker->BindKernel(&Engine().kernel);
    }
};

TEST(KernelStartUp, WritesTheImageCreditBetweenThe32ndAnd33rdRegistration) {
    const StartedEngine& engine = Engine();
    Transcript transcript;
    const EngineRestorer restorer;
    // A start-up that finds a log and a Linker uses them rather than making its own.
    GetProcessLogHandle() = Handle<LogStream>(new TranscriptLog(transcript));
    GetProcessLinkerHandle() = Handle<Linker>(new TranscriptLinker(transcript));
    {
        Kernel kernel;
        EXPECT_TRUE(StartUpKernel(kernel));
        EXPECT_EQ(kernel.GetLinkerHandle(), GetProcessLinkerHandle());
        EXPECT_EQ(kernel.GetLogHandle(), GetProcessLogHandle());
    }
    const std::string& log = transcript.log;
    EXPECT_EQ(log, engine.log);
    const std::string banner = "\n--- Initializing Kernel ---\n";
    const std::string credit = std::string(FreeImage_GetCopyrightMessage()) + " (Version " +
                               FreeImage_GetVersion() + ")\n";
    const size_t bannerEnd = log.find(banner) + banner.size();
    const size_t creditAt = log.find(credit);
    ASSERT_NE(creditAt, std::string::npos) << log;
    // Nothing is written among the first 32 registrations nor among the last 7 built-ins and
    // the extensions after them; the credit line is all that comes between the two groups.
    ASSERT_EQ(transcript.registeredAt.size(), kBuiltinModuleCount + kExtensionModuleCount);
    for (size_t i = 0; i < transcript.registeredAt.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(transcript.registeredAt[i], i < 32 ? bannerEnd : creditAt + credit.size());
    }
    EXPECT_EQ(creditAt, bannerEnd);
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
    // Of the extensions only the modeller joins a list: the other lists take their first
    // registered member only while empty.
    const char* children[] = {"./Modellers/XML Modeller",
                              "./Modellers/3DS Modeller",
                              "./Modellers/OBJ Modeller",
                              "./Modellers/Silo Modeller",
                              "./Image Handlers/Free Image Support",
                              "./Ray Tracers/Standard Ray Tracer",
                              "./Direct Light Estimators/Refraction Enhanced",
                              "./Environments/Octree Environment"};
    ASSERT_EQ(kernel.GetChildCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(kernel.GetChildName(i).CStr(), children[i]);
    EXPECT_EQ(kernel.GetChildCell(8), nullptr);

    const Array<ParameterValue> options = kernel.GetParameterOptions("./Modellers/Active", nullptr);
    ASSERT_EQ(options.Size(), 4);
    EXPECT_STREQ(options[3].GetString().CStr(), "Silo Modeller");
}

}  // namespace
}  // namespace vsdk
