// test_kernel_active_camera.cpp: the kernel's active-camera cell, as the tracers read it.
#include <gtest/gtest.h>

#include "cameras/camera.h"
#include "kernel/kernel.h"
#include "kernel_fixtures.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

using testing_support::RecordingLog;

// Reading the active camera on a kernel without a scene makes one and returns a reference to that
// scene's own cell, so a camera assigned through the reference is what the next read finds.
TEST(KernelActiveCamera, MakesADefaultSceneAndWarnsOfAnEmptyCell) {
    auto* log = new RecordingLog();
    Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
    ASSERT_TRUE(kernel.ActiveScene().IsEmpty());
    Handle<Camera>& cell = kernel.GetActiveCamera();
    EXPECT_TRUE(cell.IsEmpty());
    ASSERT_FALSE(kernel.ActiveScene().IsEmpty());
    EXPECT_EQ(&cell, &kernel.ActiveScene()->activeCamera);
    EXPECT_EQ(log->text, "Warning: Active camera is null\n");
    cell = Handle<Camera>(new Camera());
    // Cleared so that the check below sees the second read alone.
    log->text.clear();
    EXPECT_EQ(kernel.GetActiveCamera().Get(), cell.Get());
    EXPECT_EQ(log->text, "");
}

}  // namespace
}  // namespace vsdk
