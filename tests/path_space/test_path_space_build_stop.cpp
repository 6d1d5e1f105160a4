// test_path_space_build_stop.cpp: a stop while a path-space tracer's environment is built
// ends the build and the render, and the next render builds and runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "path_space/bidirectional_path_tracer.h"
#include "path_space_scenes.h"
#include "ray_tracers/ray_tracer.h"
#include "support/held_environment.h"

namespace vsdk {
namespace {

using path_space_test::Lambert;
using path_space_test::SceneFixture;

// A bound that holds on a loaded machine; a passing test waits far less.
constexpr auto kWaitBound = std::chrono::seconds(120);

using test_support::HeldEnvironment;

TEST(PathSpaceBuildStop, AStopDuringTheBuildEndsTheRenderAndTheNextOneRuns) {
    SceneFixture fixture;
    fixture.AddCamera(2, 2);
    fixture.scene->AddModel(test_support::Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
    auto* held = new HeldEnvironment();
    fixture.kernel.SetActiveEnvironment(Handle<Environment>(held));
    BidirectionalPathTracer tracer;
    fixture.kernel.Adopt(tracer);
    ASSERT_TRUE(tracer.SetParameter("Max Iterations", ParameterValue::Integer(-1), nullptr));
    AccumulationBuffer image;
    std::thread render([&] { tracer.Render(image); });
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!held->entered.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(held->entered.load());
    EXPECT_TRUE(tracer.Stop());
    render.join();
    EXPECT_TRUE(held->sawStop);
    EXPECT_FALSE(held->IsInitialized());
    const std::string& log = fixture.log->written;
    EXPECT_NE(log.find(kBuildStoppedWarning), std::string::npos) << log;
    EXPECT_EQ(log.find("Can not build environment"), std::string::npos) << log;

    held->hold = false;
    ASSERT_TRUE(tracer.SetParameter("Max Iterations", ParameterValue::Integer(1), nullptr));
    EXPECT_TRUE(tracer.Render(image));
}

}  // namespace
}  // namespace vsdk
