// test_modeller_kernels.cpp: two started kernels in one process, each loading files.
// Every line a load writes, the modellers' and the modules' a file makes, is its kernel's own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cameras/camera.h"
#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "scene/scene.h"
#include "support/recording_log.h"
#include "support/scratch_folder.h"

namespace vsdk {
namespace {

// A started kernel whose log is recorded from then on.
struct StartedKernel {
    StartedKernel() {
        EXPECT_TRUE(StartUpKernel(kernel));
        kernel.GetLogHandle() = Handle<LogStream>(log);
    }
    test_support::RecordingLog* log = new test_support::RecordingLog();
    Kernel kernel;
};

// A scene file holding an object no kind makes and a camera whose resolution is refused.
constexpr const char* kSceneFile =
    "<Root Label=\"Default Scene\" Name=\"S\" Type=\"Scene\">\n"
    "<Object Identifier=\"./Models/m\" Label=\"No Such Model\" Name=\"m\" Type=\"Model\">\n"
    "</Object>\n"
    "<Object Identifier=\"./Cameras/c\" Label=\"Pinhole Camera\" Name=\"c\" Type=\"Camera\">\n"
    "<Parameter Name=\"Resolution\" Type=\"String\" Value=\"0x4\"/>\n"
    "</Object>\n"
    "</Root>\n";

constexpr const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST(ModellerKernels, LoadsOfEachKernelWriteToItsOwnLog) {
    const test_support::ScratchFolder folder;
    std::ofstream("a.xml") << kSceneFile;
    std::ofstream("a.obj") << kTriangle;
    std::ofstream("b.obj") << kTriangle;
    // The second start-up comes after the first kernel: nothing it binds may redirect the
    // first kernel's loads.
    StartedKernel first;
    StartedKernel second;

    ASSERT_TRUE(second.kernel.Load("b.obj", nullptr));
    ASSERT_TRUE(first.kernel.Load("a.obj", nullptr));
    ASSERT_TRUE(first.kernel.Load("a.xml", nullptr));
    EXPECT_NE(first.log->text.find("Parsing obj file a.obj\n"), std::string::npos);
    EXPECT_EQ(first.log->text.find("b.obj"), std::string::npos) << first.log->text;
    EXPECT_NE(second.log->text.find("Parsing obj file b.obj\n"), std::string::npos);
    EXPECT_EQ(second.log->text.find("a.obj"), std::string::npos) << second.log->text;

    // The XML scene's warning and its camera's refusal are the loading kernel's.
    EXPECT_NE(first.log->text.find("Warning: Unknown object \"No Such Model\" of type \"Model\"\n"),
              std::string::npos)
        << first.log->text;
    EXPECT_NE(first.log->text.find("Error: Resolution \"0x4\" is refused"), std::string::npos)
        << first.log->text;
    EXPECT_EQ(second.log->text.find("Warning: "), std::string::npos) << second.log->text;
    EXPECT_EQ(second.log->text.find("Error: "), std::string::npos) << second.log->text;
    ASSERT_FALSE(first.kernel.ActiveScene().IsEmpty());
    EXPECT_EQ(first.kernel.ActiveScene()->cameras.Size(), 1);
    EXPECT_EQ(first.kernel.ActiveScene()->cameras[0]->GetWidth(), 200) << "kept its default";
}

// A kernel that is gone leaves nothing behind in the modellers of a kernel that stays.
TEST(ModellerKernels, AKernelDestroyedBeforeAnotherLoadsLeavesItAlone) {
    const test_support::ScratchFolder folder;
    std::ofstream("c.obj") << kTriangle;
    StartedKernel kept;
    { StartedKernel gone; }
    ASSERT_TRUE(kept.kernel.Load("c.obj", nullptr));
    EXPECT_NE(kept.log->text.find("Parsing obj file c.obj\n"), std::string::npos) << kept.log->text;
}

}  // namespace
}  // namespace vsdk
