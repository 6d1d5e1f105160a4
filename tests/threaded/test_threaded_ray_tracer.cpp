// test_threaded_ray_tracer.cpp: the threaded tracer's parameters, commands, set-up and report.
// Base tracers are recording tracers in a kernel of the test's own.
#include "threaded/threaded_ray_tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/expect.h"
#include "../support/light_scene.h"
#include "../support/parameter_cases.h"
#include "scene/model.h"
#include "surfaces/plane.h"
#include "threaded/network_mode.h"
#include "threaded_fixtures.h"

namespace vsdk {
namespace {

using test_support::TestEmittance;
using test_support::TestMaterial;
using threaded_test::GetRecording;
using threaded_test::RecordingTracer;
using threaded_test::ThreadedKernel;

std::string Text(RayTracer& tracer, const char* name) {
    ParameterValue value;
    if (!tracer.GetParameter(name, value, nullptr)) return "<none>";
    return value.GetString().CStr();
}

bool Set(RayTracer& tracer, const char* name, const char* text) {
    return tracer.SetParameter(name, ParameterValue(text), nullptr);
}

TEST(ThreadedRayTracer, DistributedSetUpWrapsFourCopiesOfTheBase) {
    ThreadedKernel engine("8x8");
    SetNetworkModeAllowed(false);
    const Handle<RayTracer> base(new RecordingTracer(2, RGB()));
    engine.kernel.RayTracers().Append(base);
    engine.kernel.SetActiveRayTracer(base);
    ASSERT_TRUE(engine.kernel.SetDistributedRendering(4, false, 0, "", -1));
    EXPECT_EQ(test_support::Labels(engine.kernel.RayTracers()),
              (std::vector<std::string>{"#0", "#1", "#2", "#3", "Threaded Ray Tracer"}));
    RayTracer& active = *engine.kernel.GetActiveRayTracer();
    EXPECT_STREQ(active.GetName().CStr(), "Threaded Ray Tracer");
    ParameterValue threads;
    ASSERT_TRUE(active.GetParameter("Threads", threads, nullptr));
    EXPECT_EQ(threads.GetInteger(), 4);
    EXPECT_EQ(Text(active, "Thread #2"), "#2");
    EXPECT_EQ(Text(active, "Thread #4"), "<none>");
    EXPECT_EQ(
        test_support::ToTexts(active.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Thread #0", "Thread #1", "Thread #2", "Thread #3",
                                  "Network Mode", "Listening Port", "Host", "Listening Address"}));
}

TEST(ThreadedRayTracer, HostAndNetworkModeParameters) {
    ThreadedKernel engine("8x8");
    SetNetworkModeAllowed(false);
    const Handle<RayTracer> tracer = engine.AddThreaded(0);
    EXPECT_EQ(Text(*tracer, "Host"), "127.0.0.1");
    EXPECT_TRUE(Set(*tracer, "Host", "node7:7000"));
    EXPECT_EQ(Text(*tracer, "Host"), "node7:7000");
    for (const char* refused : {"node7:x", "node7:", "node7:99999999999"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Set(*tracer, "Host", refused));
        EXPECT_EQ(Text(*tracer, "Host"), "node7:7000");
    }
    EXPECT_TRUE(Set(*tracer, "Host", "plain"));
    EXPECT_EQ(Text(*tracer, "Host"), "plain");
    EXPECT_TRUE(Set(*tracer, "Host", ":7000"));
    EXPECT_EQ(Text(*tracer, "Host"), ":7000");

    // Locked after start-up, where naming the mode it has (as a saved file does) is no
    // change; open in a test harness, and then exactly the four texts.
    EXPECT_FALSE(Set(*tracer, "Network Mode", "Server"));
    EXPECT_TRUE(Set(*tracer, "Network Mode", "None"));
    EXPECT_EQ(Text(*tracer, "Network Mode"), "None");
    SetNetworkModeAllowed(true);
    EXPECT_TRUE(Set(*tracer, "Network Mode", "Client+Server"));
    EXPECT_FALSE(Set(*tracer, "Network Mode", "server"));
    EXPECT_FALSE(tracer->SetParameter("Network Mode", ParameterValue::Integer(1), nullptr));
    EXPECT_EQ(Text(*tracer, "Network Mode"), "Client+Server");
    SetNetworkModeAllowed(false);
    EXPECT_TRUE(Set(*tracer, "Network Mode", "Client+Server"));
    EXPECT_FALSE(Set(*tracer, "Network Mode", "None"));
    EXPECT_FALSE(Set(*tracer, "Network Mode", "bogus"));
    EXPECT_EQ(Text(*tracer, "Network Mode"), "Client+Server");

    EXPECT_EQ(Text(*tracer, "Listening Address"), "127.0.0.1");
    EXPECT_TRUE(Set(*tracer, "Listening Address", "0.0.0.0"));
    for (const char* refused : {"localhost", "1.2.3", "1.2.3.4; rm x", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Set(*tracer, "Listening Address", refused));
    }
    EXPECT_EQ(Text(*tracer, "Listening Address"), "0.0.0.0");
    // Ports are stored as given.
    EXPECT_TRUE(tracer->SetParameter("Listening Port", ParameterValue::Integer(70000), nullptr));
    ParameterValue port;
    ASSERT_TRUE(tracer->GetParameter("Listening Port", port, nullptr));
    EXPECT_EQ(port.GetInteger(), 70000);
    EXPECT_FALSE(tracer->SetParameter("Threads", ParameterValue::Integer(3), nullptr));
}

TEST(ThreadedRayTracer, ThreadEntriesGrowShrinkAndAreBounded) {
    ThreadedKernel engine("8x8");
    const Handle<RayTracer> tracer = engine.AddThreaded(0);
    EXPECT_TRUE(Set(*tracer, "Thread #3", "c"));
    ParameterValue threads;
    ASSERT_TRUE(tracer->GetParameter("Threads", threads, nullptr));
    EXPECT_EQ(threads.GetInteger(), 4);
    EXPECT_EQ(Text(*tracer, "Thread #0"), "");
    EXPECT_TRUE(Set(*tracer, "Thread #1", "b"));
    EXPECT_TRUE(Set(*tracer, "Thread #1", ""));  // removes entry 1
    EXPECT_EQ(Text(*tracer, "Thread #2"), "c");
    EXPECT_EQ(Text(*tracer, "Thread #3"), "<none>");
    EXPECT_EQ(tracer->GetParameterType("Thread #7", nullptr), ParameterType::kString);
    for (const char* refused : {"Thread #4096", "Thread #", "Thread #x", "Thread 1"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Set(*tracer, refused, "d"));
    }
    EXPECT_FALSE(tracer->SetParameter("Thread #1", ParameterValue::Integer(1), nullptr));
    EXPECT_TRUE(Set(*tracer, "Thread #4095", "d"));
    ASSERT_TRUE(tracer->GetParameter("Threads", threads, nullptr));
    EXPECT_EQ(threads.GetInteger(), 4096);
}

TEST(ThreadedRayTracer, FillTakesTracersWithPasses) {
    ThreadedKernel engine("8x8");
    SetNetworkModeAllowed(true);
    engine.AddWorkers(6, 1, RGB());
    engine.kernel.RayTracers().Append(Handle<RayTracer>(new RecordingTracer(0, RGB())));
    const Handle<RayTracer> tracer = engine.AddThreaded(0);
    struct Case {
        const char* command;
        const char* mode;
        bool result;
        int32_t entries;
    } cases[] = {
        {"Fill 4", "None", true, 4},  {"Fill", "None", true, 6},     {"Fill 0", "None", false, 0},
        {"Fill 1", "None", false, 1}, {"Fill 1", "Client", true, 1}, {"Fill 0", "Server", true, 0},
        {"Fill x", "None", true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.mode);
        ASSERT_TRUE(Set(*tracer, "Network Mode", c.mode));
        EXPECT_EQ(tracer->ExecuteCommand(c.command, nullptr), c.result);
        ParameterValue threads;
        ASSERT_TRUE(tracer->GetParameter("Threads", threads, nullptr));
        EXPECT_EQ(threads.GetInteger(), c.entries);
    }
    EXPECT_EQ(Text(*tracer, "Thread #5"), "#5");
    EXPECT_EQ(test_support::ToTexts(tracer->GetCommandNames(nullptr)),
              (std::vector<std::string>{"Fill"}));
    EXPECT_FALSE(tracer->ExecuteCommand("Unknown", nullptr));
}

TEST(ThreadedRayTracer, InitializeNamesWhatIsMissing) {
    struct Case {
        const char* what;
        uint32_t passCount;
        const char* entry;
        const char* log;
    } cases[] = {
        {"no match", 1, "nobody", "Error: No base ray tracing or server job has been defined.\n"},
        {"no passes", 0, "#0",
         "Error: Base ray tracer module #0 does not support multi threading.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreadedKernel engine("8x8");
        engine.AddWorkers(1, c.passCount, RGB());
        const Handle<RayTracer> tracer = engine.AddThreaded(0);
        ASSERT_TRUE(Set(*tracer, "Thread #0", c.entry));
        AccumulationBuffer image;
        EXPECT_FALSE(tracer->Render(image));
        EXPECT_NE(engine.LogText().find(c.log), std::string::npos) << engine.LogText();
        EXPECT_FALSE(tracer->IsInitialized());
    }
}

TEST(ThreadedRayTracer, InitializeTwiceAndShutdownUnprepared) {
    ThreadedKernel engine("8x8");
    engine.AddWorkers(2, 1, RGB());
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    EXPECT_FALSE(tracer->Shutdown());
    EXPECT_NE(engine.LogText().find("Warning: Threaded ray tracer not properly initialized.\n"),
              std::string::npos);
    ASSERT_TRUE(tracer->Initialize(0, 0));
    EXPECT_FALSE(tracer->Initialize(0, 0));
    EXPECT_NE(engine.LogText().find("Warning: Threaded ray tracer already initialized.\n"),
              std::string::npos);
    // Every worker was initialised with its position and the first global index 0.
    EXPECT_EQ(threaded_test::GetRecording().initialised,
              (std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(test_support::ToTexts(tracer->GetCommandNames(nullptr)),
              (std::vector<std::string>{"Stop Tracing", "Stop Tracing Next Pass"}));
    EXPECT_FALSE(tracer->ExecuteCommand("Fill", nullptr));
    EXPECT_TRUE(tracer->Shutdown());
    EXPECT_EQ(threaded_test::GetRecording().shutdowns.load(), 2);
}

TEST(ThreadedRayTracer, StopAndStopCommandsAnswerWhetherTheyStoppedARender) {
    ThreadedKernel engine("8x8");
    engine.AddWorkers(2, 1, RGB());
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    ASSERT_TRUE(tracer->Initialize(0, 0));
    EXPECT_TRUE(tracer->Stop());
    EXPECT_EQ(threaded_test::GetRecording().stops.load(), 2);
    EXPECT_FALSE(tracer->Stop());  // already stopped
    ASSERT_TRUE(tracer->Shutdown());
    ASSERT_TRUE(tracer->Initialize(0, 0));
    EXPECT_TRUE(tracer->ExecuteCommand("Stop Tracing", nullptr));
    EXPECT_FALSE(tracer->ExecuteCommand("Stop Tracing", nullptr));
    // The recording tracers refuse the other stop command.
    ASSERT_TRUE(tracer->Shutdown());
    ASSERT_TRUE(tracer->Initialize(0, 0));
    EXPECT_FALSE(tracer->ExecuteCommand("Stop Tracing Next Pass", nullptr));
    EXPECT_TRUE(tracer->Shutdown());
}

TEST(ThreadedRayTracer, ProgressReportsTheStatusPhase) {
    ThreadedKernel engine("8x8");
    engine.AddWorkers(1, 1, RGB());
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    String phase("unchanged");
    EXPECT_EQ(tracer->GetProgress(&phase), 0.0f);
    EXPECT_STREQ(phase.CStr(), "");
    EXPECT_EQ(tracer->GetProgress(nullptr), 0.0f);
}

// A copy takes the parameters and starts idle, with no render of its own: a copy made while
// the tracer is set up is not set up, its shut-down leaves the tracer's workers alone, and it
// renders on its own.
TEST(ThreadedRayTracer, ACloneTakesTheParametersAndStartsIdle) {
    ThreadedKernel engine("8x8");
    SetNetworkModeAllowed(true);
    GetRecording().Clear();
    const RGB colour(0.25f, 0.5f, 1.0f);
    engine.AddWorkers(3, 2, colour);
    const Handle<RayTracer> tracer = engine.AddThreaded(3);
    ASSERT_TRUE(Set(*tracer, "Host", "node7:7000"));
    ASSERT_TRUE(Set(*tracer, "Network Mode", "Client"));
    ASSERT_TRUE(Set(*tracer, "Listening Address", "0.0.0.0"));
    ASSERT_TRUE(tracer->SetParameter("Listening Port", ParameterValue::Integer(6321), nullptr));
    tracer->SetLabel("Mine");
    {
        const Handle<Module> copy = tracer->Clone();
        ASSERT_FALSE(copy.IsEmpty());
        EXPECT_EQ(test_support::ToTexts(copy->GetParameterNames(nullptr)),
                  test_support::ToTexts(tracer->GetParameterNames(nullptr)));
        for (const String& name : tracer->GetParameterNames(nullptr)) {
            SCOPED_TRACE(name.CStr());
            ParameterValue own;
            ParameterValue copied;
            ASSERT_TRUE(tracer->GetParameter(name, own, nullptr));
            ASSERT_TRUE(copy->GetParameter(name, copied, nullptr));
            EXPECT_EQ(test_support::Describe(copied), test_support::Describe(own));
        }
        EXPECT_STREQ(copy->GetLabel().CStr(), "Mine");
    }

    ASSERT_TRUE(Set(*tracer, "Network Mode", "None"));
    ASSERT_TRUE(tracer->Initialize(0, 0));
    const Handle<Module> copy = tracer->Clone();
    auto& clone = static_cast<RayTracer&>(*copy);
    EXPECT_FALSE(clone.IsInitialized());
    String phase("unchanged");
    EXPECT_EQ(clone.GetProgress(&phase), 0.0f);
    EXPECT_STREQ(phase.CStr(), "");
    EXPECT_FALSE(clone.Shutdown());
    EXPECT_EQ(GetRecording().shutdowns.load(), 0);
    EXPECT_TRUE(tracer->Shutdown());
    EXPECT_EQ(GetRecording().shutdowns.load(), 3);

    // The copy renders on its own: the tiles of its three workers paint every pixel.
    AccumulationBuffer image;
    EXPECT_TRUE(clone.Render(image));
    ASSERT_EQ(image.Width(), 8u);
    uint32_t unpainted = 0;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            if (!(image.Pixel(x, y) == colour)) ++unpainted;
        }
    }
    EXPECT_EQ(unpainted, 0u);
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

/// One call the warm-up made: where, seen from which side, which directions and mask.
struct WarmUpCall {
    Point3D point, wo, wi;
    int32_t mask;
    bool front;
    float footprint;
};

class CallLog final : public TestMaterial {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB&,
                     int32_t mask) const override {
        calls.push_back({hit.Point(), wo, wi, mask, hit.frontSide != 0, hit.defaultFootprint});
        return 0;
    }
    mutable std::vector<WarmUpCall> calls;
};

class EmissionLog final : public Emitter {
  public:
    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB&) const override {
        calls.push_back({hit.Point(), {}, v, 0, hit.frontSide != 0, hit.defaultFootprint});
        return false;
    }
    mutable std::vector<WarmUpCall> calls;
};

Handle<Model> PlaneAt(float height, CallLog* material) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new Plane());
    model->frame.translation = {0.0f, 0.0f, height};
    if (material != nullptr) model->material = Handle<Material>(material);
    return model;
}

TEST(ThreadedRayTracer, WarmUpTouchesEveryShapedModelOnItsOuterSide) {
    // A plane at height 2 with a sub-plane at height 5, and a model without a shape whose
    // sub-model still takes part.
    auto* top = new CallLog();
    auto* sub = new CallLog();
    auto* nested = new CallLog();
    Handle<Model> plane = PlaneAt(2.0f, top);
    plane->subModels.Append(PlaneAt(5.0f, sub));
    auto* emission = new TestEmittance<EmissionLog>();
    plane->emittance = Handle<Emittance>(emission);
    Handle<Model> group(new Model());
    auto* groupMaterial = new CallLog();
    group->material = Handle<Material>(groupMaterial);
    group->subModels.Append(PlaneAt(-1.0f, nested));

    Array<Handle<Model>> models;
    models.Append(plane);
    models.Append(group);
    models.Append(Handle<Model>());
    ThreadedRayTracer::WarmUpModels(models);

    const Point3D up(0, 0, 1), down(0, 0, -1);
    ASSERT_EQ(top->calls.size(), 2u);
    EXPECT_EQ(top->calls[0].wo, up);
    EXPECT_EQ(top->calls[0].wi, up);
    EXPECT_EQ(top->calls[1].wi, down);
    for (const WarmUpCall& call : top->calls) {
        EXPECT_EQ(call.mask, 30);
        EXPECT_EQ(call.point, Point3D(0, 0, 2));
        EXPECT_TRUE(call.front);
        EXPECT_FLOAT_EQ(call.footprint, 0.1f);
    }
    const auto& emitted = static_cast<const EmissionLog&>(emission->GetEmitter()).calls;
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[0].wi, up);
    EXPECT_EQ(emitted[1].wi, down);
    ASSERT_EQ(sub->calls.size(), 2u);
    EXPECT_EQ(sub->calls[0].point, Point3D(0, 0, 5));
    EXPECT_TRUE(groupMaterial->calls.empty());
    ASSERT_EQ(nested->calls.size(), 2u);
    EXPECT_EQ(nested->calls[0].point, Point3D(0, 0, -1));
}

}  // namespace
}  // namespace vsdk
