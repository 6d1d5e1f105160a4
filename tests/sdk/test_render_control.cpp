// test_render_control.cpp: starting, pausing, continuing and stopping renders from the host.
// A test ray tracer in the process engine waits on flags the test controls; no sleeps.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/platform.h"
#include "geometry/mesh_shape.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "module/render_state.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/render_thread.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "support/gate.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

// Long enough for any loaded machine; a wait that runs out fails the test instead of hanging.
constexpr auto kTimeout = std::chrono::seconds(20);
constexpr uint32_t kImageWidth = 4;
constexpr uint32_t kImageHeight = 3;

// What the test tracer and the host callback share with the test, under one mutex.
struct RenderProbe {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the test.
    bool released = false;
    bool throws = false;
    bool result = true;
    float progress = 0.0f;
    std::string phase = "Tracing pass 3";
    // Set by the tracer.
    bool entered = false;
    bool atPausePoint = false;
    bool left = false;
    bool stopRequested = false;
    std::thread::id renderThread;
    uint32_t widthAtEntry = 0;
    uint8_t validAtEntry = 0;
    PauseHook hook = nullptr;
    void* hookData = nullptr;
    // Set by the callback.
    int callbacks = 0;
    std::thread::id callbackThread;
    int nestedStart = -1;
    bool startFromCallback = false;
    std::vector<std::string> events;

    // Waits until ready() holds; false when the time ran out.
    template <class Ready>
    bool WaitUntil(Ready ready) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kTimeout, ready);
    }
    template <class Change>
    void Update(Change change) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        changed.notify_all();
    }
    void Reset() {
        Update([this] {
            released = throws = entered = atPausePoint = left = stopRequested = false;
            startFromCallback = false;
            result = true;
            hook = nullptr;
            hookData = nullptr;
            callbacks = 0;
            nestedStart = -1;
            events.clear();
        });
    }
};

// Sizes the image, waits until released or stopped, then calls its pause hook when one was
// installed, and answers the test's result; or throws at once when told to.
class ControlledTracer final : public RayTracer {
  public:
    explicit ControlledTracer(RenderProbe& probe) : m_probe(probe) { SetLabel("Controlled"); }

    String GetName() const override { return "Controlled Ray Tracer"; }

    bool Render(AccumulationBuffer& image) override {
        m_probe.Update([&] {
            m_probe.entered = true;
            m_probe.renderThread = std::this_thread::get_id();
            m_probe.widthAtEntry = image.Width();
            m_probe.validAtEntry = image.valid;
            m_probe.events.push_back("render");
        });
        image.SizeForRender(kImageWidth, kImageHeight, 1, 1);
        if (m_probe.throws) throw std::runtime_error("the tracer failed");
        PauseHook hook = nullptr;
        void* data = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_probe.mutex);
            m_probe.changed.wait_for(lock, kTimeout,
                                     [&] { return m_probe.released || m_probe.stopRequested; });
            hook = std::exchange(m_probe.hook, nullptr);
            data = m_probe.hookData;
            m_probe.atPausePoint = hook != nullptr;
        }
        m_probe.changed.notify_all();
        if (hook) hook(data);
        m_probe.Update([&] { m_probe.left = true; });
        return m_probe.result;
    }

    bool Pause(PauseHook hook, void* data) override {
        m_probe.Update([&] {
            m_probe.hook = hook;
            m_probe.hookData = data;
        });
        return true;
    }

    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        if (!command.Equals("Stop Tracing")) return false;
        m_probe.Update([&] { m_probe.stopRequested = true; });
        return true;
    }

    float GetProgress(String* phase) override {
        std::lock_guard<std::mutex> lock(m_probe.mutex);
        if (phase) *phase = m_probe.phase.c_str();
        return m_probe.progress;
    }

  private:
    RenderProbe& m_probe;
};

// Called on the render thread when a render ends.
void OnRenderFinished(void* user) {
    auto& probe = *static_cast<RenderProbe*>(user);
    int nested = -1;
    if (probe.startFromCallback) nested = VSDK_StartRendering(nullptr, nullptr, true);
    probe.Update([&] {
        ++probe.callbacks;
        probe.callbackThread = std::this_thread::get_id();
        probe.nestedStart = nested;
        probe.events.push_back("callback");
    });
}

// What the render thread saw while the child of the exit test exited; read by ExitCheck.
std::atomic<bool> g_exitArmed{false};
std::atomic<bool> g_renderStoppedAtExit{false};
std::atomic<bool> g_callbackEndedAtExit{false};

// Called on the render thread as the process exits. It ends late on purpose: an exit that
// did not wait for the render thread gets to ExitCheck well before.
void OnRenderStoppedAtExit(void* user) {
    auto& probe = *static_cast<RenderProbe*>(user);
    probe.Update([&] { g_renderStoppedAtExit.store(probe.stopRequested && !probe.released); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_callbackEndedAtExit.store(true);
}

// Built before main, so destroyed after every static object made later, the render thread
// object among them; the exit test's child ends with a code that says what went wrong.
struct ExitCheck {
    ExitCheck() = default;
    ExitCheck(const ExitCheck&) = delete;
    ExitCheck& operator=(const ExitCheck&) = delete;
    ~ExitCheck() {
        if (!g_exitArmed.load()) return;
        if (!g_callbackEndedAtExit.load()) std::_Exit(kExitNotJoined);
        if (!g_renderStoppedAtExit.load()) std::_Exit(kExitNotStopped);
    }
    static constexpr int kExitNotJoined = 3;
    static constexpr int kExitNotStopped = 4;
};
const ExitCheck g_exitCheck;

using sdk_fixtures::AddOmniLight;
using sdk_fixtures::SetWhittedDiffuse;
using sdk_fixtures::StdoutCapture;

class RenderControl : public testing::Test {
  protected:
    void SetUp() override {
        m_previousPriority = GetRenderPriority();
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        m_tracer = Handle<RayTracer>(new ControlledTracer(m_probe));
        TheKernel().RayTracers().Append(m_tracer);
        TheKernel().SetActiveRayTracer(m_tracer);
    }

    void TearDown() override {
        // Whatever a failed test left behind, let the render end before the engine goes.
        m_probe.Update([this] {
            m_probe.released = true;
            m_probe.stopRequested = true;
        });
        PauseFlag().store(false);
        GetRenderThread().JoinPrevious();
        m_tracer = Handle<RayTracer>();
        VSDK_Shutdown();
        SetRenderPriority(m_previousPriority);
    }

    Kernel& TheKernel() { return *ProcessKernel(); }
    int32_t EngineOwner() { return TheKernel().Interfaces().Size(); }
    void Release() {
        m_probe.Update([this] { m_probe.released = true; });
    }
    bool WaitForCallbacks(int count) {
        return m_probe.WaitUntil([&] { return m_probe.callbacks >= count; });
    }
    // A finished synchronous render makes the engine the owner of later requests.
    void RenderOnceSynchronously() {
        Release();
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        ASSERT_EQ(ActiveInterfaceIndex().load(), EngineOwner());
    }

    RenderProbe m_probe;
    Handle<RayTracer> m_tracer;
    int32_t m_previousPriority = -2;
};

TEST_F(RenderControl, NothingIsOwnedBeforeARender) {
    char text[8] = "keep";
    EXPECT_EQ(VSDK_GetProgress(text, sizeof text), 0.0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(VSDK_IsRendering(), 0);
    EXPECT_EQ(VSDK_PauseRendering(), 0);
    EXPECT_EQ(VSDK_ContinueRendering(), 0);
    EXPECT_EQ(VSDK_StopRendering(), 0);
    EXPECT_EQ(VSDK_ShowImage(true), 0);
    EXPECT_FALSE(PauseFlag().load());
    EXPECT_FALSE(m_probe.stopRequested);
    EXPECT_EQ(m_probe.hook, nullptr);
}

TEST_F(RenderControl, AsynchronousRendersRunOnTheRenderThread) {
    struct Case {
        bool callback;
        bool async;
        int priority;
    };
    // A callback forces the render thread even without async.
    const Case cases[] = {{true, true, 1}, {true, false, -2}, {false, true, 2}};
    const std::regex finishLine("Finished in [0-9]+ seconds!\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "callback " << c.callback << ", async " << c.async);
        m_probe.Reset();
        ASSERT_EQ(VSDK_SetRenderPriority(c.priority), 1);
        // A stale image from before: the start clears it before the tracer runs.
        GetProcessImage().SizeForRender(5, 5, 1, 1);

        StdoutCapture capture;
        ASSERT_EQ(VSDK_StartRendering(c.callback ? &OnRenderFinished : nullptr, &m_probe, c.async),
                  1);
        EXPECT_EQ(ActiveInterfaceIndex().load(), EngineOwner());
        ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
        EXPECT_NE(m_probe.renderThread, std::this_thread::get_id());
        EXPECT_EQ(m_probe.widthAtEntry, 0u);
        EXPECT_EQ(m_probe.validAtEntry, 0);
        Release();
        if (c.callback) {
            ASSERT_TRUE(WaitForCallbacks(1));
            EXPECT_EQ(m_probe.callbackThread, m_probe.renderThread);
        }
        ASSERT_TRUE(GetRenderThread().JoinPrevious());
        const std::string log = capture.Take();

        const std::string priorityLine =
            "Setting render priority to " + std::to_string(c.priority) + "\n";
        ASSERT_GE(log.size(), priorityLine.size());
        EXPECT_EQ(log.substr(0, priorityLine.size()), priorityLine);
        EXPECT_TRUE(std::regex_match(log.substr(priorityLine.size()), finishLine)) << log;
        EXPECT_EQ(GetRenderThread().GetExitCode(), 0);
        EXPECT_EQ(m_probe.callbacks, c.callback ? 1 : 0);
        EXPECT_EQ(GetProcessImage().Width(), kImageWidth);
    }
}

TEST_F(RenderControl, AFailedAsynchronousRenderStillCallsBack) {
    ASSERT_EQ(VSDK_SetRenderPriority(0), 1);
    struct Case {
        bool throws;
        const char* ending;
    };
    const Case cases[] = {{true, "Fatal error during rendering!\n"}, {false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throws ? "throws" : "answers false");
        m_probe.Reset();
        m_probe.throws = c.throws;
        m_probe.result = false;
        m_probe.released = true;
        StdoutCapture capture;
        ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
        ASSERT_TRUE(WaitForCallbacks(1));
        ASSERT_TRUE(GetRenderThread().JoinPrevious());
        const std::string log = capture.Take();
        if (c.ending) {
            EXPECT_EQ(log, std::string("Setting render priority to 0\n") + c.ending);
        } else {
            EXPECT_NE(log.find("Finished in "), std::string::npos) << log;
        }
        EXPECT_EQ(GetRenderThread().GetExitCode(), 1);
        EXPECT_EQ(m_probe.callbackThread, m_probe.renderThread);
    }
}

TEST_F(RenderControl, SynchronousRenderAnswersTheTracersResultOnTheCallersThread) {
    struct Case {
        bool result;
        int started;
    };
    const Case cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_probe.Reset();
        m_probe.result = c.result;
        m_probe.released = true;
        StdoutCapture capture;
        EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), c.started);
        EXPECT_EQ(capture.Take(), "");
        EXPECT_EQ(m_probe.renderThread, std::this_thread::get_id());
        EXPECT_EQ(ActiveInterfaceIndex().load(), c.result ? EngineOwner() : -1);
        int width = 0;
        int height = 0;
        EXPECT_EQ(VSDK_GetImage(&width, &height, nullptr, nullptr), 1);
        EXPECT_EQ(width, static_cast<int>(kImageWidth));
        EXPECT_EQ(height, static_cast<int>(kImageHeight));
    }
}

TEST_F(RenderControl, AThrowingSynchronousRenderAnswersZero) {
    m_probe.throws = true;
    EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 0);
    EXPECT_TRUE(m_probe.entered);
    EXPECT_EQ(ActiveInterfaceIndex().load(), -1);
}

TEST_F(RenderControl, PauseHoldsTheRenderUntilContinue) {
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    EXPECT_EQ(VSDK_PauseRendering(), 1);
    EXPECT_TRUE(PauseFlag().load());
    Release();
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.atPausePoint; }));

    // The flag is still set, so the hook cannot have returned yet.
    EXPECT_EQ(VSDK_IsRendering(), 1);
    EXPECT_FALSE(m_probe.left);
    EXPECT_EQ(m_probe.callbacks, 0);

    EXPECT_EQ(VSDK_ContinueRendering(), 1);
    EXPECT_FALSE(PauseFlag().load());
    ASSERT_TRUE(WaitForCallbacks(1));
    EXPECT_TRUE(m_probe.left);
    EXPECT_EQ(VSDK_ContinueRendering(), 0);
}

TEST_F(RenderControl, ContinueBeforeThePausePointDoesNotHoldTheRender) {
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    EXPECT_EQ(VSDK_PauseRendering(), 1);
    EXPECT_EQ(VSDK_ContinueRendering(), 1);
    Release();
    ASSERT_TRUE(WaitForCallbacks(1));
    // The tracer did call the hook; it returned because the pause was already over.
    EXPECT_TRUE(m_probe.atPausePoint);
    EXPECT_FALSE(PauseFlag().load());
}

TEST_F(RenderControl, StopReachesTheTracerAndEndsTheRender) {
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    EXPECT_EQ(VSDK_StopRendering(), 1);
    EXPECT_TRUE(m_probe.stopRequested);
    ASSERT_TRUE(WaitForCallbacks(1));
    EXPECT_FALSE(m_probe.released);
}

TEST_F(RenderControl, StopReleasesAPausedRender) {
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    Release();
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.atPausePoint; }));

    EXPECT_EQ(VSDK_StopRendering(), 1);
    EXPECT_TRUE(m_probe.stopRequested);
    EXPECT_FALSE(PauseFlag().load());
    ASSERT_TRUE(WaitForCallbacks(1));
}

TEST_F(RenderControl, ProgressCopiesTheStatusCutToTheBuffer) {
    RenderOnceSynchronously();
    m_probe.Update([&] {
        m_probe.progress = 0.25f;
        m_probe.phase = "Tracing pass 3";
    });
    struct Case {
        unsigned size;
        const char* text;
    };
    const Case cases[] = {
        {0, "untouched"}, {1, ""}, {5, "Trac"}, {15, "Tracing pass 3"}, {64, "Tracing pass 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[64] = "untouched";
        EXPECT_EQ(VSDK_GetProgress(buffer, c.size), 0.25);
        EXPECT_STREQ(buffer, c.text);
    }
    EXPECT_EQ(VSDK_GetProgress(nullptr, 64), 0.25);

    // A negative or undefined fraction reads as 0.
    for (float progress : {-1.0f, std::nanf("")}) {
        SCOPED_TRACE(progress);
        m_probe.Update([&] { m_probe.progress = progress; });
        char buffer[64] = "";
        EXPECT_EQ(VSDK_GetProgress(buffer, sizeof buffer), 0.0);
        EXPECT_STREQ(buffer, "Tracing pass 3");
    }
}

// The engine is rendering from the start to the end of the render, whatever the tracer's
// progress says before, during or after.
TEST_F(RenderControl, IsRenderingFollowsTheRenderNotTheTracersProgress) {
    for (float progress : {-1.0f, 0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(progress);
        m_probe.Reset();
        m_probe.Update([&] { m_probe.progress = progress; });
        ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
        EXPECT_EQ(VSDK_IsRendering(), 1);
        ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
        EXPECT_EQ(VSDK_IsRendering(), 1);
        Release();
        ASSERT_TRUE(WaitForCallbacks(1));
        ASSERT_TRUE(GetRenderThread().JoinPrevious());
        EXPECT_EQ(VSDK_IsRendering(), 0);
    }
}

// A render on one host thread is seen and stopped from another.
TEST_F(RenderControl, AnotherHostThreadStopsASynchronousRender) {
    std::atomic<int> started{-1};
    std::thread host([&] { started.store(VSDK_StartRendering(nullptr, nullptr, false)); });
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    EXPECT_EQ(VSDK_IsRendering(), 1);
    const int stopped = VSDK_StopRendering();
    // Without the stop the render would wait for the full timeout.
    if (stopped != 1) Release();
    host.join();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(m_probe.stopRequested);
    EXPECT_FALSE(m_probe.released);
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(VSDK_IsRendering(), 0);
}

// Every host thread may poll the progress while the render runs and after it.
TEST_F(RenderControl, ProgressIsPolledFromSeveralHostThreadsAtOnce) {
    m_probe.Update([&] {
        m_probe.progress = 0.5f;
        m_probe.phase = "A status long enough to live outside any small-string buffer";
    });
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    constexpr int kPollers = 4;
    constexpr int kPolls = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < kPollers; ++i) {
        pollers.emplace_back([&] {
            for (int n = 0; n < kPolls; ++n) {
                char text[80] = "";
                if (VSDK_GetProgress(text, sizeof text) != 0.5 ||
                    m_probe.phase.compare(text) != 0) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& poller : pollers)
        poller.join();
    Release();
    ASSERT_TRUE(WaitForCallbacks(1));
    EXPECT_EQ(wrong.load(), 0);
}

// While the tracer renders, a write that would change the scene under it is refused with a
// warning naming it; once the render has ended the same writes go through.
TEST_F(RenderControl, SceneWritesAreRefusedWhileARenderRuns) {
    ASSERT_EQ(VSDK_NewScene("S"), 1);
    ASSERT_EQ(VSDK_AddPinholeCamera("c"), 0);
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16x12"), 1);
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, 3, 0, 1), 1);
    ASSERT_EQ(VSDK_AddModel("b"), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/b/Null Surface/Set Sphere"), 1);
    const std::string radius = "./Scenes/S/Models/b/Sphere/Radius";
    ASSERT_EQ(VSDK_SetRealParameter(radius.c_str(), 2.0f), 1);
    const std::string resolution = "./Scenes/S/Cameras/c/Resolution";
    const float vertex[3] = {1.0f, 2.0f, 3.0f};
    const float frame[12] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    struct Write {
        const char* what;
        std::function<int()> write;
        const char* warning;
    };
    const Write writes[] = {
        {"camera resolution", [] { return VSDK_SetActiveNthCamera(0, "64x48"); },
         "Warning: The active camera and its \"Resolution\" cannot change while a render runs; "
         "it is left as it was.\n"},
        {"resolution by path", [&] { return VSDK_SetStringParameter(resolution.c_str(), "64x48"); },
         "Warning: Parameter \"./Scenes/S/Cameras/c/Resolution\" cannot change while a render "
         "runs; it is left as it was.\n"},
        {"mesh vertex", [&] { return VSDK_SetMeshVertex(0, 0, vertex); },
         "Warning: The surface of \"./Scenes/S/Models/m\" cannot change while a render runs; it "
         "is left as it was.\n"},
        {"sphere radius", [&] { return VSDK_SetRealParameter(radius.c_str(), 3.0f); },
         "Warning: Parameter \"./Scenes/S/Models/b/Sphere/Radius\" cannot change while a render "
         "runs; it is left as it was.\n"},
        {"shape copy",
         [] {
             VSDK_CopyShape(VSDK_GetModel(1), VSDK_GetModel(0), true);
             return 0;
         },
         "Warning: The shape of model \"m\" cannot change while a render runs; it is left as it "
         "was.\n"},
        {"model frame", [&] { return VSDK_SetModelFrame(0, frame); },
         "Warning: The frame of \"./Scenes/S/Models/m\" cannot change while a render runs; it is "
         "left as it was.\n"},
    };
    auto currentResolution = [&] {
        char* text = nullptr;
        EXPECT_EQ(VSDK_GetStringParameter(resolution.c_str(), &text), 1);
        return sdk_fixtures::TakeText(text);
    };
    auto firstVertex = [] {
        const Scene& scene = *FindActiveScene();
        const auto* shape = static_cast<const MeshShape*>(scene.models[0]->surface->GetShape());
        return shape->GetVertexList()[0];
    };
    const std::string before = currentResolution();

    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        StdoutCapture capture;
        EXPECT_EQ(w.write(), 0);
        EXPECT_EQ(capture.Take(), w.warning);
    }
    auto currentRadius = [&] {
        float value = 0.0f;
        EXPECT_EQ(VSDK_GetRealParameter(radius.c_str(), &value), 1);
        return value;
    };
    EXPECT_EQ(currentResolution(), before);
    EXPECT_EQ(firstVertex().x, 0.0f);
    EXPECT_EQ(currentRadius(), 2.0f);
    float kept[12] = {};
    ASSERT_EQ(VSDK_GetModelFrame(0, kept), 1);
    EXPECT_EQ(kept[3], 0.0f);
    Release();
    ASSERT_TRUE(WaitForCallbacks(1));
    ASSERT_TRUE(GetRenderThread().JoinPrevious());

    // The mesh is written before the shape copy replaces it with the sphere.
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        if (std::string(w.what) != "shape copy") {
            EXPECT_EQ(w.write(), 1);
        }
    }
    EXPECT_NE(currentResolution(), before);
    EXPECT_EQ(firstVertex().x, 1.0f);
    EXPECT_EQ(currentRadius(), 3.0f);
    VSDK_CopyShape(VSDK_GetModel(1), VSDK_GetModel(0), true);
    EXPECT_EQ(FindActiveScene()->models[0]->surface->GetShape()->GetShapeType(),
              ShapeType::kSphere);
}

TEST_F(RenderControl, TheNullRayTracerIsNeverRendering) {
    RenderOnceSynchronously();
    TheKernel().SetActiveRayTracer(Handle<RayTracer>());
    StdoutCapture capture;
    EXPECT_EQ(VSDK_IsRendering(), 0);
    EXPECT_EQ(capture.Take(), "Warning: Active ray tracer is null\n");
    EXPECT_FALSE(TheKernel().GetActiveRayTracer().IsEmpty());
    EXPECT_EQ(VSDK_GetProgress(nullptr, 0), 0.0);
    EXPECT_EQ(VSDK_PauseRendering(), 0);
    EXPECT_FALSE(PauseFlag().load());
    EXPECT_EQ(VSDK_StopRendering(), 0);
    EXPECT_EQ(VSDK_ContinueRendering(), 0);
}

TEST_F(RenderControl, ACallbackCannotStartARenderOnTheRenderThread) {
    m_probe.released = true;
    m_probe.startFromCallback = true;
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(WaitForCallbacks(1));
    EXPECT_EQ(m_probe.nestedStart, 0);

    // The host can still start the next render, which waits for this one.
    m_probe.Update([&] { m_probe.startFromCallback = false; });
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(WaitForCallbacks(2));
}

TEST_F(RenderControl, ASecondStartWaitsForTheFirstRender) {
    m_probe.released = true;
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_EQ(VSDK_StartRendering(&OnRenderFinished, &m_probe, true), 1);
    ASSERT_TRUE(WaitForCallbacks(2));
    const std::vector<std::string> expected = {"render", "callback", "render", "callback"};
    EXPECT_EQ(m_probe.events, expected);
}

TEST_F(RenderControl, ASynchronousStartFollowsAnAsynchronousRender) {
    m_probe.released = true;
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, true), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    EXPECT_FALSE(GetRenderThread().IsRunning());
    const std::vector<std::string> expected = {"render", "render"};
    EXPECT_EQ(m_probe.events, expected);
    EXPECT_EQ(m_probe.renderThread, std::this_thread::get_id());
}

// A start while a render runs that no join waits for would share the tracer with it: it is
// refused with its line and leaves that render as it was, which still stops.
TEST_F(RenderControl, AStartDuringASynchronousRenderIsRefused) {
    std::atomic<int> started{-1};
    std::thread host([&] { started.store(VSDK_StartRendering(nullptr, nullptr, false)); });
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));
    struct Case {
        const char* what;
        void (*callback)(void*);
        bool async;
    };
    const Case cases[] = {{"synchronous", nullptr, false},
                          {"asynchronous", nullptr, true},
                          {"with a callback", &OnRenderFinished, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StdoutCapture capture;
        EXPECT_EQ(VSDK_StartRendering(c.callback, &m_probe, c.async), 0);
        EXPECT_EQ(capture.Take(), kRenderRunningError);
        EXPECT_EQ(ActiveInterfaceIndex().load(), EngineOwner());
        EXPECT_EQ(VSDK_IsRendering(), 1);
    }
    const int stopped = VSDK_StopRendering();
    if (stopped != 1) Release();
    host.join();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(started.load(), 1);
    const std::vector<std::string> once = {"render"};
    EXPECT_EQ(m_probe.events, once);
    EXPECT_EQ(m_probe.callbacks, 0);
    EXPECT_FALSE(GetRenderThread().IsRunning());
}

// The kernel's "Render" command renders in the engine's render like a host's start: another
// host thread sees it run, cannot change the scene or start another render under it, and
// stops it.
TEST_F(RenderControl, TheKernelsRenderCommandHoldsTheEngine) {
    ASSERT_EQ(VSDK_NewScene("S"), 1);
    ASSERT_EQ(VSDK_AddPinholeCamera("c"), 0);
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16x12"), 1);
    ASSERT_EQ(VSDK_IsRendering(), 0);
    std::atomic<int> rendered{-1};
    std::thread host([&] { rendered.store(VSDK_ParseMessage("Render")); });
    ASSERT_TRUE(m_probe.WaitUntil([&] { return m_probe.entered; }));

    EXPECT_EQ(VSDK_IsRendering(), 1);
    {
        StdoutCapture capture;
        EXPECT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 0);
        EXPECT_EQ(capture.Take(),
                  "Warning: The active camera and its \"Resolution\" cannot change while a render "
                  "runs; it is left as it was.\n");
    }
    for (const char* start : {"Render", "Render callback (nil) (nil)"}) {
        SCOPED_TRACE(start);
        StdoutCapture capture;
        EXPECT_EQ(VSDK_ParseMessage(start), 0);
        EXPECT_EQ(capture.Take(), kRenderRunningError);
    }
    {
        StdoutCapture capture;
        EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, true), 0);
        EXPECT_EQ(capture.Take(), kRenderRunningError);
    }
    const int stopped = VSDK_StopRendering();
    if (stopped != 1) Release();
    host.join();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(m_probe.stopRequested);
    EXPECT_EQ(rendered.load(), 1);
    const std::vector<std::string> once = {"render"};
    EXPECT_EQ(m_probe.events, once);

    // Once it has ended, the engine is free again.
    EXPECT_EQ(VSDK_IsRendering(), 0);
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 1);
    Release();
    EXPECT_EQ(VSDK_ParseMessage("Render"), 1);
}

// The engine's real tracers on a small lit scene: one sphere under one light.
class RenderStateOfTracers : public sdk_fixtures::EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        ASSERT_EQ(VSDK_AddPinholeCamera("c"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16x12"), 1);
        const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
        ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
        ASSERT_EQ(VSDK_AddModel("Ball"), 0);
        ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Ball/Null Surface/Set Sphere"), 1);
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        ASSERT_NO_FATAL_FAILURE(SetWhittedDiffuse("Ball", grey));
        const float intensity[3] = {4, 4, 4};
        ASSERT_NO_FATAL_FAILURE(AddOmniLight(3, intensity));
        ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""),
                  1);
    }
    void TearDown() override {
        GetRenderThread().JoinPrevious();
        EngineWithScene::TearDown();
    }
};

struct EndProbe {
    std::atomic<int> callbacks{0};
    std::atomic<int> renderingInCallback{-1};
};

void OnTracerRenderEnded(void* user) {
    auto& probe = *static_cast<EndProbe*>(user);
    probe.renderingInCallback.store(VSDK_IsRendering());
    probe.callbacks.fetch_add(1);
}

using test_support::PollUntil;

// The tracers the engine renders with, and the messages that make each the active one.
struct TracerCase {
    const char* tracer;
    std::vector<std::string> setUp;
};
const TracerCase kTracerCases[] = {
    {"Standard Ray Tracer", {}},
    // Made by the distributed set-up: two workers, each its own copy of the standard one.
    {"Threaded Ray Tracer", {}},
    {"Bidirectional Path Tracer",
     {"Add Bidirectional Path Tracer", "Bidirectional Path Tracer/Make Active"}},
    {"Metropolis Light Transport",
     {"Add Metropolis Light Transport", "Metropolis Light Transport/Make Active"}},
    // A single pass: it ends by itself, but a stop must still be taken.
    {"Depth Ray Tracer", {"Add Depth Ray Tracer", "Depth Ray Tracer/Make Active"}},
};

// Makes c's tracer the active one.
void MakeActive(const TracerCase& c) {
    for (const std::string& command : c.setUp)
        ASSERT_EQ(VSDK_ParseMessage(("./Ray Tracers/" + command).c_str()), 1) << command;
    if (std::string(c.tracer) == "Threaded Ray Tracer") {
        ASSERT_EQ(VSDK_SetDistributedRendering(2, false, 0, "", -1), 1);
    }
}

// Whatever a tracer reports as its progress before, during and after its render, the engine
// renders from a successful start until the render has ended, and the progress may be polled
// from two host threads meanwhile.
TEST_F(RenderStateOfTracers, IsRenderingSpansTheRenderForEveryTracer) {
    const std::string tracers = "./Ray Tracers/";
    for (const TracerCase& c : kTracerCases) {
        SCOPED_TRACE(c.tracer);
        MakeActive(c);
        if (HasFatalFailure()) return;
        // A few passes: the render ends by itself. No pass image is written.
        VSDK_SetIntegerParameter((tracers + c.tracer + "/Max Iterations").c_str(), 2);
        VSDK_SetStringParameter((tracers + c.tracer + "/Image Filename").c_str(), "");

        for (bool async : {true, false}) {
            SCOPED_TRACE(async ? "asynchronous" : "synchronous");
            EndProbe probe;
            std::atomic<bool> ended{false};
            std::thread poller([&] {
                while (!ended.load()) {
                    char text[64] = "";
                    VSDK_GetProgress(text, sizeof text);
                }
            });
            if (async) {
                ASSERT_EQ(VSDK_StartRendering(&OnTracerRenderEnded, &probe, true), 1);
                // Two passes of a small image may be over before this thread runs again on
                // a busy machine: the engine is rendering until the render's end callback
                // has run, and only then not.
                const int rendering = VSDK_IsRendering();
                if (rendering == 0) {
                    EXPECT_EQ(probe.callbacks.load(), 1);
                } else {
                    EXPECT_EQ(rendering, 1);
                }
                EXPECT_TRUE(PollUntil([&] {
                    char text[64] = "";
                    VSDK_GetProgress(text, sizeof text);
                    return probe.callbacks.load() == 1;
                }));
                EXPECT_EQ(probe.renderingInCallback.load(), 1);
                ASSERT_TRUE(GetRenderThread().JoinPrevious());
            } else {
                EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
            }
            ended.store(true);
            poller.join();
            EXPECT_EQ(VSDK_IsRendering(), 0);
        }
    }
}

// A stop sent the moment an asynchronous start returns reaches every tracer, whether or not
// it has begun: the render, which would run without end, ends.
TEST_F(RenderStateOfTracers, AStopRightAfterAStartEndsTheRender) {
    const std::string tracers = "./Ray Tracers/";
    const std::string standard = tracers + "Standard Ray Tracer/";
    // Without a stop, the standard tracer and the copies of it the threaded one runs would
    // render pass after pass.
    ASSERT_EQ(VSDK_SetStringParameter((standard + "Rasterization").c_str(), "Progressive"), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter((standard + "Max Iterations").c_str(), -1), 1);
    for (const TracerCase& c : kTracerCases) {
        SCOPED_TRACE(c.tracer);
        MakeActive(c);
        if (HasFatalFailure()) return;
        VSDK_SetIntegerParameter((tracers + c.tracer + "/Max Iterations").c_str(), -1);
        // No pass image is written, should a pass end before the stop.
        VSDK_SetStringParameter((tracers + c.tracer + "/Image Filename").c_str(), "");

        EndProbe probe;
        ASSERT_EQ(VSDK_StartRendering(&OnTracerRenderEnded, &probe, true), 1);
        EXPECT_EQ(VSDK_StopRendering(), 1);
        const bool ended = PollUntil([&] { return probe.callbacks.load() == 1; });
        EXPECT_TRUE(ended);
        // A lost stop leaves the render running: stop it again now the tracer takes it.
        if (!ended) VSDK_StopRendering();
        ASSERT_TRUE(GetRenderThread().JoinPrevious());
        EXPECT_EQ(VSDK_IsRendering(), 0);
    }
}

using RenderControlDeathTest = RenderControl;

// The render thread object is destroyed at exit: it must stop the tracer, which would wait
// for a release that never comes, and join it before the process ends.
TEST_F(RenderControlDeathTest, ExitStopsAndJoinsARunningRender) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_exitArmed.store(true);
            if (VSDK_StartRendering(&OnRenderStoppedAtExit, &m_probe, true) != 1) std::_Exit(1);
            if (!m_probe.WaitUntil([&] { return m_probe.entered; })) std::_Exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vsdk
