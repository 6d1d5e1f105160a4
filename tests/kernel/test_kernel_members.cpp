// test_kernel_members.cpp: each render module, environment and fog belongs to the kernel that
// made or adopted it: its warnings reach that kernel's log only, with two kernels side by side.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "interiors/simple_fog_interior.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "scene/scene.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

using test_support::RecordingLog;

Handle<Linker> MakeFullLinker() {
    Handle<Linker> linker(new Linker());
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker->AddTemplate(GetBuiltinModuleTemplate(i));
    for (uint32_t i = 0; i < kExtensionModuleCount; ++i)
        linker->AddTemplate(GetExtensionModuleTemplate(i));
    return linker;
}

// A kernel with a log of its own, on the Linker every kernel of the test shares.
struct OwnKernel {
    explicit OwnKernel(const Handle<Linker>& linker)
        : log(new RecordingLog()), kernel(linker, Handle<LogStream>(log)) {}

    // A new member of list made by the kernel's "Add" command; empty when none was made.
    Handle<Module> Add(KernelList list, const char* name) {
        const String command = "./" + String(GetKernelListName(list)) + "/Add " + String(name);
        if (!kernel.ExecuteCommand(command, nullptr)) return Handle<Module>();
        return kernel.VisitList(
            list, [](auto& members, auto&) { return Handle<Module>(members[members.Size() - 1]); });
    }

    RecordingLog* log;  // owned by the kernel
    Kernel kernel;
};

struct MessageCase {
    KernelList list;
    const char* module;
    const char* what;
    // Makes the module write one message without handing it a context.
    std::function<void(Module&)> act;
};

void ShutDown(Module& module) {
    module.Shutdown();
}

const MessageCase kMessageCases[] = {
    {KernelList::kRayTracers, "Standard Ray Tracer", "shutdown", ShutDown},
    {KernelList::kRayTracers, "Threaded Ray Tracer", "shutdown", ShutDown},
    {KernelList::kRayTracers, "Bidirectional Path Tracer", "shutdown", ShutDown},
    {KernelList::kRayTracers, "Metropolis Light Transport", "shutdown", ShutDown},
    {KernelList::kDirectLightEstimators, "Refraction Enhanced", "shutdown", ShutDown},
    {KernelList::kIrradianceEstimators, "Density Estimation", "shutdown", ShutDown},
    {KernelList::kIrradianceEstimators, "Density Estimation", "parameter",
     [](Module& module) {
         module.SetParameter("Max Photon Tracing Depth", ParameterValue::Integer(-1), nullptr);
     }},
    {KernelList::kIrradianceEstimators, "Photon Mapping", "parameter",
     [](Module& module) {
         module.SetParameter("Samples per Light", ParameterValue::Integer(-1), nullptr);
     }},
    {KernelList::kIrradianceEstimators, "Diffuse Interreflection", "command",
     [](Module& module) { module.ExecuteCommand("Save Cache", nullptr); }},
    {KernelList::kEnvironments, "Raw Environment", "shutdown", ShutDown},
    {KernelList::kEnvironments, "Octree Environment", "shutdown", ShutDown},
    {KernelList::kEnvironments, "kDTree Environment", "parameter",
     [](Module& module) {
         module.SetParameter("Max Objects per Cell", ParameterValue::Integer(INT32_MAX), nullptr);
     }},
};

TEST(KernelMembers, TwoKernelsEachGetTheMessagesOfTheirOwnModules) {
    const Handle<Linker> linker = MakeFullLinker();
    for (const MessageCase& c : kMessageCases) {
        SCOPED_TRACE(std::string(c.module) + ", " + c.what);
        OwnKernel a(linker), b(linker);
        const Handle<Module> ofA = a.Add(c.list, c.module);
        const Handle<Module> ofB = b.Add(c.list, c.module);
        ASSERT_FALSE(ofA.IsEmpty());
        ASSERT_FALSE(ofB.IsEmpty());

        c.act(*ofB);
        const std::string message = b.log->text;
        EXPECT_TRUE(message.rfind("Warning: ", 0) == 0 || message.rfind("Error: ", 0) == 0)
            << message;
        EXPECT_EQ(a.log->text, "");

        // The same message of the other kernel's module, into that kernel's log alone.
        b.log->text.clear();
        c.act(*ofA);
        EXPECT_EQ(a.log->text, message);
        EXPECT_EQ(b.log->text, "");
    }
}

TEST(KernelMembers, AModuleLogsIntoTheKernelThatTookItLast) {
    const Handle<Linker> linker = MakeFullLinker();
    OwnKernel a(linker), b(linker);
    const Handle<Module> tracer = a.Add(KernelList::kRayTracers, "Standard Ray Tracer");
    ASSERT_FALSE(tracer.IsEmpty());
    ASSERT_TRUE(b.kernel.SetChildByName("./Ray Tracers/", tracer, ModuleType::kAny));
    tracer->Shutdown();
    EXPECT_EQ(a.log->text, "");
    EXPECT_NE(b.log->text, "");

    // A module that outlives its kernel logs nowhere.
    auto gone = std::make_unique<OwnKernel>(linker);
    const Handle<Module> orphan = gone->Add(KernelList::kEnvironments, "Raw Environment");
    ASSERT_FALSE(orphan.IsEmpty());
    gone.reset();
    EXPECT_FALSE(orphan->Shutdown());
}

TEST(KernelMembers, ARenderHandsTheKernelToTheFogsOfItsScene) {
    const Handle<Linker> linker = MakeFullLinker();
    OwnKernel a(linker), b(linker);
    // A fog on a model, on a sub-model and on the model a package places.
    const auto fog = [] { return Handle<Interior>(new SimpleFogInterior()); };
    Handle<Model> model(new Model());
    model->interior = fog();
    Handle<Model> sub(new Model());
    sub->interior = fog();
    model->subModels.Append(sub);
    Handle<Model> placed(new Model());
    placed->interior = fog();
    Handle<Model> package(new ModelPackage());
    ASSERT_TRUE(package->SetPackagedModel(placed));
    const SimpleFogInterior* fogs[] = {
        static_cast<const SimpleFogInterior*>(model->interior.Get()),
        static_cast<const SimpleFogInterior*>(sub->interior.Get()),
        static_cast<const SimpleFogInterior*>(placed->interior.Get())};

    for (OwnKernel* owner : {&a, &b}) {
        Handle<Scene> scene(new Scene());
        scene->models.Append(model);
        scene->models.Append(package);
        owner->kernel.AddScene(scene);
        AccumulationBuffer image;
        owner->kernel.Render(image);
        for (const SimpleFogInterior* interior : fogs)
            EXPECT_EQ(interior->HomeKernel(), &owner->kernel);
    }
}

}  // namespace
}  // namespace vsdk
