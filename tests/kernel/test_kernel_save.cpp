// test_kernel_save.cpp: saving the kernel, the active scene and the render settings through
// the first modeller that can export the file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/render_settings.h"
#include "kernel_fixtures.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

using testing_support::ActiveScene;
using testing_support::CountingTracer;
using testing_support::Objects;
using testing_support::RecordingLog;
using testing_support::TestModeller;
using Texts = std::vector<std::string>;

// Three modellers: "M0" exports nothing, "M1" and "M2" export names ending in ".xml".
class KernelSave : public testing::Test {
  protected:
    // Modellers are appended in the order M0, M1, M2, so the index Save reports for M1 is 1. The
    // library is both listed and active, which lets tests see either being lost.
    KernelSave() : kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)) {
        for (TestModeller* modeller : {none, first, second})
            kernel.Modellers().Append(Handle<Modeller>(modeller));
        first->exportSuffix = ".xml";
        second->exportSuffix = ".xml";
        tracer = Handle<RayTracer>(new CountingTracer("T"));
        kernel.RayTracers().Append(tracer);
        // With an active tracer, a save has no missing tracer to report, so tests can compare the
        // whole log text.
        kernel.SetActiveRayTracer(tracer);
        library = Handle<MaterialLibrarian>(new MaterialLibrarian());
        kernel.Libraries().Append(library);
        kernel.ActiveLibrary() = library;
    }

    // Declared ahead of the kernel because the constructor passes the log to it, and members are
    // initialised in declaration order.
    RecordingLog* log = new RecordingLog();
    TestModeller* none = new TestModeller("M0");
    TestModeller* first = new TestModeller("M1");
    TestModeller* second = new TestModeller("M2");
    Kernel kernel;
    Handle<RayTracer> tracer;
    Handle<MaterialLibrarian> library;
};

TEST_F(KernelSave, OnlyTheFirstModellerThatCanExportIsAsked) {
    kernel.AddScene(Handle<Scene>(new Scene()));
    // M1 accepts the name but fails to write. Save returns that failure without trying M2, and
    // still stores M1's index.
    first->exportResult = false;
    // 7 is no valid index among three modellers, so an untouched value can be told from a written
    // one.
    int32_t index = 7;
    EXPECT_FALSE(kernel.Save("k.xml", Kernel::kSaveKernel, &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(first->calls, (Texts{"Export k.xml Default Kernel"}));
    EXPECT_EQ(first->exported, &kernel);
    EXPECT_TRUE(second->calls.empty());
    EXPECT_EQ(log->text, "");
}

TEST_F(KernelSave, LibrariesAreOutOfTheKernelWhileItIsWritten) {
    // These checks run in the middle of the export; those after Save show that the list and the
    // active entry have been put back.
    first->onExport = [&](Module&) {
        EXPECT_EQ(kernel.Libraries().Size(), 0);
        EXPECT_TRUE(kernel.ActiveLibrary().IsEmpty());
    };
    EXPECT_TRUE(kernel.Save("k.xml", Kernel::kSaveKernel, nullptr));
    EXPECT_EQ(Objects(kernel.Libraries()), (std::vector<const Module*>{library.Get()}));
    EXPECT_EQ(kernel.ActiveLibrary(), library);
    // Without an active scene the kernel is still written, after the warning.
    EXPECT_EQ(log->text, "Warning: Active scene is null\n");
}

TEST_F(KernelSave, SettingsCarryTheRenderListsAndGlobalSettings) {
    kernel.AddScene(Handle<Scene>(new Scene()));
    bool checked = false;
    first->onExport = [&](Module& source) {
        // A failed ASSERT leaves only this lambda, not the test. It also guards the cast below,
        // which is valid only for render settings.
        ASSERT_EQ(source.GetType(), ModuleType::kRenderSettings);
        const RenderSettings& settings = static_cast<RenderSettings&>(source);
        EXPECT_EQ(settings.linker, kernel.GetLinkerHandle());
        EXPECT_EQ(Objects(settings.rayTracers), (std::vector<const Module*>{tracer.Get()}));
        EXPECT_EQ(settings.activeRayTracer, tracer);
        EXPECT_FALSE(settings.globalSettings.IsEmpty());
        // Reached only if the callback ran and its type check passed, so the test cannot succeed
        // by never looking at the settings.
        checked = true;
    };
    int32_t index = 7;
    EXPECT_TRUE(kernel.Save("r.xml", Kernel::kSaveRenderSettings, &index));
    EXPECT_TRUE(checked);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(first->calls, (Texts{"Export r.xml Default Render Settings"}));
    EXPECT_EQ(log->text, "");
}

TEST_F(KernelSave, TheSceneModeWritesTheActiveScene) {
    const Handle<Scene> scene(new Scene());
    kernel.AddScene(scene);
    EXPECT_TRUE(kernel.Save("s.xml", Kernel::kSaveScene, nullptr));
    EXPECT_EQ(first->exported, scene.Get());
}

// The log holds just the error, with no warning about a null scene, and the index keeps its 7
// because no modeller was chosen.
TEST_F(KernelSave, TheSceneModeWithoutAnActiveSceneIsRefusedBeforeAnyModeller) {
    int32_t index = 7;
    EXPECT_FALSE(kernel.Save("s.xml", Kernel::kSaveScene, &index));
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(log->text, "Error: No active scene to save; \"s.xml\" is not written.\n");
    EXPECT_EQ(kernel.ActiveLibrary(), library);
}

// "k.obj" is refused in two modes because no modeller exports that suffix. "k.xml" with mode 3 is
// refused although M1 could export the name, so the mode itself is checked.
TEST_F(KernelSave, RefusedSavesAskNoModellerAndLeaveTheIndex) {
    struct Case {
        const char* file;
        uint32_t mode;
    } cases[] = {
        {"k.obj", Kernel::kSaveKernel}, {"k.xml", 3}, {"k.obj", Kernel::kSaveRenderSettings}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::to_string(c.mode));
        int32_t index = 7;
        EXPECT_FALSE(kernel.Save(c.file, c.mode, &index));
        EXPECT_EQ(index, 7);
        EXPECT_TRUE(first->calls.empty());
        // A refused save must not leave the libraries taken out, as they are while a kernel is
        // being written.
        EXPECT_EQ(kernel.ActiveLibrary(), library);
        EXPECT_EQ(kernel.Libraries().Size(), 1);
    }
}

}  // namespace
}  // namespace vsdk
