// test_kernel_startup.cpp: the engine after start-up: log, registrations, lists, parameters.
#include "kernel/kernel_startup.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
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

// The registration tables, built-ins first: the order every enumeration follows.
std::vector<ModuleTemplate> RegistrationTables() {
    std::vector<ModuleTemplate> entries;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        entries.push_back(GetBuiltinModuleTemplate(i));
    for (uint32_t i = 0; i < kExtensionModuleCount; ++i)
        entries.push_back(GetExtensionModuleTemplate(i));
    return entries;
}

// Whether a kind is told the kernel at registration: every engine kind, and of the scene's
// kinds those that reach the kernel outside a render (the camera is told apart, unregistered).
bool ToldTheKernel(uint32_t type, const std::string& name) {
    switch (type) {
        case ModuleType::kModeller:
        case ModuleType::kEnvironment:
        case ModuleType::kRayTracer:
        case ModuleType::kIrradianceEstimator:
        case ModuleType::kDirectLightEstimator:
            return true;
        default:
            return name == "Simple Fog Interior" || name == "Sky Portal Light";
    }
}

TEST(KernelStartUp, RegistersTheTablesInTheirOrder) {
    Engine();
    Linker& linker = *GetProcessLinkerHandle();
    const std::vector<ModuleTemplate> entries = RegistrationTables();
    ASSERT_EQ(linker.GetCount(), entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const ModuleTemplate& expected = entries[i];
        ASSERT_NE(expected.getModuleName, nullptr) << i;
        const std::string name = expected.getModuleName();
        SCOPED_TRACE(testing::Message() << i << " " << name);
        const ModuleTemplate& entry = linker.GetEntry(i);
        EXPECT_EQ(entry.getNewObject, expected.getNewObject);
        EXPECT_EQ(entry.getModuleName, expected.getModuleName);
        EXPECT_EQ(entry.getModuleVersion, expected.getModuleVersion);
        EXPECT_EQ(entry.setModuleKernel, expected.setModuleKernel);
        EXPECT_EQ(entry.type, expected.type);
        // A plain entry of the class's own entry points: no adapter flag, no foreign record.
        EXPECT_EQ(entry.type & ~ModuleTemplate::kTypeMask, 0u);
        EXPECT_NE(entry.getNewObject, nullptr);
        EXPECT_EQ(entry.getModuleTemplate, nullptr);
        EXPECT_EQ(entry.setModuleKernel != nullptr, ToldTheKernel(entry.type, name));
        EXPECT_STREQ(linker.GetVersion(i), "1.02");
        // Each name is registered once for its kind, so a lookup finds its own place.
        EXPECT_EQ(linker.Lookup(name.c_str(), entry.type), static_cast<int32_t>(i));
    }
    EXPECT_FALSE(IsNetworkModeAllowed());
}

// Every registered kind that is told the kernel accepts one, whether it states its entry point
// itself or takes the shared one; all but the Bidirectional Path Tracer, which renders without
// a kernel too, refuse none.
TEST(KernelStartUp, EveryKernelEntryPointAcceptsAKernelAndRefusesNone) {
    Kernel kernel;
    for (const ModuleTemplate& entry : RegistrationTables()) {
        if (entry.setModuleKernel == nullptr) continue;
        const std::string name = entry.getModuleName();
        SCOPED_TRACE(name);
        EXPECT_TRUE(entry.setModuleKernel(&kernel));
        EXPECT_EQ(entry.setModuleKernel(nullptr), name == "Bidirectional Path Tracer");
    }
}

TEST(KernelStartUp, EachTableIsGroupedByKindInOneKindOrder) {
    // Both tables follow this order of kinds; a line added to a table goes in its kind's group.
    const std::vector<uint32_t> kinds = {ModuleType::kModeller,
                                         ModuleType::kSurface,
                                         ModuleType::kTexture,
                                         ModuleType::kMaterial,
                                         ModuleType::kEmittance,
                                         ModuleType::kInterior,
                                         ModuleType::kIntersectionModifier,
                                         ModuleType::kAcceptanceModifier,
                                         ModuleType::kRadianceModifier,
                                         ModuleType::kCamera,
                                         ModuleType::kEnvironment,
                                         ModuleType::kFilter,
                                         ModuleType::kImageHandler,
                                         ModuleType::kDirectLightEstimator,
                                         ModuleType::kIrradianceEstimator,
                                         ModuleType::kRayTracer};
    struct Table {
        const char* name;
        uint32_t count;
        ModuleTemplate (*entry)(uint32_t);
    } tables[] = {{"built-ins", kBuiltinModuleCount, GetBuiltinModuleTemplate},
                  {"extensions", kExtensionModuleCount, GetExtensionModuleTemplate}};
    for (const Table& table : tables) {
        ASSERT_GT(table.count, 0u) << table.name;
        size_t group = 0;
        for (uint32_t i = 0; i < table.count; ++i) {
            const ModuleTemplate entry = table.entry(i);
            SCOPED_TRACE(testing::Message() << table.name << " " << i << " "
                                            << (entry.getModuleName ? entry.getModuleName() : ""));
            const auto kind = std::find(kinds.begin(), kinds.end(), entry.type);
            ASSERT_NE(kind, kinds.end());
            const size_t position = static_cast<size_t>(kind - kinds.begin());
            EXPECT_GE(position, group) << "out of its kind's group";
            group = std::max(group, position);
        }
        // Past the table there is no entry to be called.
        EXPECT_EQ(table.entry(table.count).getNewObject, nullptr) << table.name;
        EXPECT_EQ(table.entry(table.count).type, 0u) << table.name;
    }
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

TEST(KernelStartUp, WritesTheImageCreditJustBeforeTheImageHandlerRegisters) {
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
    // Nothing is written among the registrations before the image handler nor among it and
    // those after it; the credit line is all that comes between the two groups.
    const std::vector<ModuleTemplate> entries = RegistrationTables();
    const auto handler = std::find_if(entries.begin(), entries.end(), [](const ModuleTemplate& e) {
        return e.type == ModuleType::kImageHandler;
    });
    ASSERT_NE(handler, entries.end());
    ASSERT_NE(handler, entries.begin());
    const size_t creditBefore = static_cast<size_t>(handler - entries.begin());
    ASSERT_EQ(transcript.registeredAt.size(), entries.size());
    for (size_t i = 0; i < transcript.registeredAt.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(transcript.registeredAt[i],
                  i < creditBefore ? bannerEnd : creditAt + credit.size());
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
