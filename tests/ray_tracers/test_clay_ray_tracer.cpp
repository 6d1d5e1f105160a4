// test_clay_ray_tracer.cpp: the "Clay Ray Tracer": models dressed in clay for the length of the
// base tracer's render and undressed after, its clay material commands, parameter and clone.
#include "module/module_template.h"
#include "ray_tracers/clay_ray_tracer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "materials/whitted_material.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/model_package.h"
#include "support/expect.h"
#include "tracer_doubles.h"

namespace vsdk {
namespace {

using namespace tracer_doubles;

/// A material whose scattering reports the given active components.
class ComponentBSDF final : public BSDF {
  public:
    explicit ComponentBSDF(int32_t components) : m_components(components) {}
    int32_t GetActiveComponents() const override { return m_components; }

  private:
    int32_t m_components;
};

class ComponentMaterial final : public Material {
  public:
    // The component count passed here is all that sets these test materials apart, so it alone
    // decides whether a model is dressed.
    explicit ComponentMaterial(int32_t components) : m_bsdf(components) {}
    const BSDF& GetBSDF() const override { return m_bsdf; }
    BSDF& GetBSDF() override { return m_bsdf; }

  private:
    ComponentBSDF m_bsdf;
};

/// A base tracer that records, while it renders, the material every model of the scene wears.
class RecordingTracer final : public RayTracer {
  public:
    // The label is the name by which the tests select this tracer as "Base Ray Tracer".
    explicit RecordingTracer(Scene& scene) : m_scene(scene) { SetLabel("Recorder"); }
    bool Render(AccumulationBuffer&) override {
        ++renders;
        // Each render starts a new list, so a second render can be checked from index 0 again.
        worn.clear();
        Record(m_scene.models);
        return true;
    }
    void Record(Array<Handle<Model>>& models) {
        for (Handle<Model>& cell : models) {
            Model* model = cell.Get();
            // A package is recorded through the model it wraps, and the recursion below then
            // follows that model's sub-models rather than the package's own.
            if (model->IsPackage()) model = model->GetPackagedModelCell()->Get();
            worn.push_back(model->material.Get());
            // Recursing right after recording gives a parent-first order, which the expected lists
            // in the tests must follow.
            Record(model->subModels);
        }
    }
    bool Stop() override {
        ++stops;
        return true;
    }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        commands.push_back(command.CStr());
        return true;
    }
    std::vector<std::string> commands;
    int renders = 0;
    int stops = 0;
    // Plain pointers, compared for identity with the models' own materials. They keep nothing
    // alive.
    std::vector<const Material*> worn;

  private:
    Scene& m_scene;
};

class ClayTracerTest : public TracerFixture {
  protected:
    // The base set-up has to run first, because the kernel and scene used below come from it.
    void SetUp() override {
        TracerFixture::SetUp();
        clay.SetRenderContext(kernel.get());
        // The kernel's tracer list receives the handle, and this plain pointer remains for reading
        // the counters.
        recorder = new RecordingTracer(*scene);
        kernel->RayTracers().Append(Handle<RayTracer>(recorder));
        // Registering this template is what makes "Set Whitted Material" appear among the clay
        // commands.
        kernel->GetLinker().AddTemplate(ModuleTemplate::Of<WhittedMaterial>());
        context.Members().Append(kernel.get());
    }
    /// A model in a material of the given components, appended to list.
    Handle<Model> AddModel(Array<Handle<Model>>& list, int32_t components) {
        // The handle returned and the one in the list refer to the same model, so a test can look
        // at its material after the render.
        Handle<Model> model(new Model());
        model->material = Handle<Material>(new ComponentMaterial(components));
        list.Append(model);
        return model;
    }

    RecordingTracer* recorder = nullptr;
    ModuleGroup context;
    ClayRayTracer clay;
};

TEST_F(ClayTracerTest, EveryModelButStraightTransmittersWearsClayWhileTheBaseRenders) {
    // A diffuse model, thin glass (160 = specular reflection + straight transmission), a
    // package whose packaged model holds nested sub-models, and an empty cell.
    const Handle<Model> diffuse = AddModel(scene->models, 2);
    const Handle<Model> glass = AddModel(scene->models, 160);
    Handle<ModelPackage> package(new ModelPackage());
    Handle<Model> packaged(new Model());
    packaged->material = Handle<Material>(new ComponentMaterial(2));
    // Two nested levels inside the package: one model that must be dressed and, below it, a
    // transmitter that must keep its own material.
    const Handle<Model> inner = AddModel(packaged->subModels, 8);
    const Handle<Model> innermost = AddModel(inner->subModels, 160);
    *package->GetPackagedModelCell() = packaged;
    scene->models.Append(package);
    // Taken before the render and in the order Record visits the models, so indices 1 and 4 are
    // the two materials with 160 components.
    const std::vector<const Material*> own = {diffuse->material.Get(), glass->material.Get(),
                                              packaged->material.Get(), inner->material.Get(),
                                              innermost->material.Get()};

    // The path starts with the name of the current clay, "Null Material" before one is chosen,
    // followed by the material to set.
    ASSERT_TRUE(clay.ExecuteCommand("./Null Material/Set Whitted Material", &context));
    const Material* clayMaterial = static_cast<const Material*>(clay.GetChild(0).Get());
    ASSERT_TRUE(clay.SetParameter("Base Ray Tracer", ParameterValue("Recorder"), nullptr));
    ASSERT_TRUE(clay.Render(image));
    ASSERT_EQ(recorder->renders, 1);
    EXPECT_EQ(recorder->worn, (std::vector<const Material*>{clayMaterial, own[1], clayMaterial,
                                                            clayMaterial, own[4]}));
    // Afterwards every model holds its own material object again.
    EXPECT_EQ(diffuse->material.Get(), own[0]);
    EXPECT_EQ(glass->material.Get(), own[1]);
    EXPECT_EQ(packaged->material.Get(), own[2]);
    EXPECT_EQ(inner->material.Get(), own[3]);
    EXPECT_EQ(innermost->material.Get(), own[4]);
    // Render has to shut the tracer down itself, without a separate Shutdown call from the test.
    EXPECT_FALSE(clay.IsInitialized());
    EXPECT_EQ(clay.GetProgress(nullptr), 0.0f);

    // Without a clay material the models wear the null material.
    ClayRayTracer bare;
    bare.SetRenderContext(kernel.get());
    ASSERT_TRUE(bare.SetParameter("Base Ray Tracer", ParameterValue("Recorder"), nullptr));
    ASSERT_TRUE(bare.Render(image));
    // Entry 0 is the diffuse model. The null material must be seen during the render, while the
    // model's own one is back afterwards.
    EXPECT_EQ(recorder->worn[0]->GetName(), "Null Material");
    EXPECT_EQ(diffuse->material.Get(), own[0]);
}

TEST_F(ClayTracerTest, UnknownOrMissingBaseTracers) {
    AddModel(scene->models, 2);
    // No name: nothing happens and the render succeeds.
    EXPECT_TRUE(clay.Render(image));
    EXPECT_EQ(recorder->renders, 0);
    // An unregistered name is accepted as a parameter and fails only when the render looks it up,
    // unlike an empty name, which succeeds without rendering.
    ASSERT_TRUE(clay.SetParameter("Base Ray Tracer", ParameterValue("Nobody"), nullptr));
    EXPECT_FALSE(clay.Render(image));
    EXPECT_FALSE(clay.IsInitialized());
    // A number is refused and must leave the stored name as it was, which the read below confirms.
    EXPECT_FALSE(clay.SetParameter("Base Ray Tracer", ParameterValue::Integer(1), nullptr));
    ParameterValue value;
    ASSERT_TRUE(clay.GetParameter("Base Ray Tracer", value, nullptr));
    EXPECT_EQ(value.GetString(), "Nobody");

    // Its own label as base: the inner render is refused and nothing is rendered.
    clay.SetLabel("Clay");
    // Borrowed, because the tracer is a member of the fixture and the kernel's list must not
    // delete it.
    kernel->RayTracers().Append(Handle<RayTracer>::Borrow(&clay));
    ASSERT_TRUE(clay.SetParameter("Base Ray Tracer", ParameterValue("Clay"), nullptr));
    clay.Render(image);
    EXPECT_NE(LogText().find("Warning: Clay ray tracer already initialized.\n"), std::string::npos);
    EXPECT_NE(LogText().find("Warning: Clay ray tracer not properly initialized.\n"),
              std::string::npos);
    EXPECT_FALSE(clay.IsInitialized());
    // The entry just appended is the last one. It has to go before the fixture is torn down, since
    // clay is destroyed ahead of the base fixture's members and the list would otherwise refer to
    // a dead object.
    kernel->RayTracers().Remove(static_cast<uint32_t>(kernel->RayTracers().Size() - 1), 1);
}

TEST_F(ClayTracerTest, ClayMaterialCommandsAndChild) {
    EXPECT_EQ(test_support::ToTexts(clay.GetCommandNames(&context)),
              (std::vector<std::string>{"./Null Material/Set Whitted Material"}));
    EXPECT_TRUE(clay.GetCommandNames(nullptr).IsEmpty());
    // Three refusals in turn: a command without the path prefix, a material with no template, and
    // a valid command with no context to find templates in.
    EXPECT_FALSE(clay.ExecuteCommand("Set Whitted Material", &context));
    EXPECT_FALSE(clay.ExecuteCommand("./Null Material/Set Nothing", &context));
    EXPECT_FALSE(clay.ExecuteCommand("./Null Material/Set Whitted Material", nullptr));
    ASSERT_TRUE(clay.ExecuteCommand("./Null Material/Set Whitted Material", &context));
    EXPECT_EQ(clay.GetChildCount(), 1u);
    EXPECT_EQ(clay.GetChildName(0), "Whitted Material");
    EXPECT_TRUE(clay.GetCommandNames(&context).IsEmpty()) << "no other material is registered";
    // With no cell to write to, a replacement has to go through SetChildByName, which checks both
    // name and type.
    EXPECT_EQ(clay.GetChildCell(0), nullptr);

    // A child must be a material named as the current clay.
    const Handle<Module> other(new ComponentMaterial(2));
    EXPECT_FALSE(clay.SetChildByName("Null Material", other, 16));
    EXPECT_FALSE(clay.SetChildByName("Whitted Material", Handle<Module>(new Model()), 16));
    // The name is matched against the clay in use, not against the new material, so another kind
    // of material can take the place of the Whitted one.
    ASSERT_TRUE(clay.SetChildByName("Whitted Material", other, 16));
    EXPECT_EQ(clay.GetChild(0).Get(), other.Get());

    // A clone owns a copy of the clay material.
    ClayRayTracer source;
    // This tracer has no render context, so the command needs only the module group passed with
    // it.
    ASSERT_TRUE(source.ExecuteCommand("./Null Material/Set Whitted Material", &context));
    ASSERT_TRUE(source.SetParameter("Base Ray Tracer", ParameterValue("Recorder"), nullptr));
    const Handle<Module> copy = source.Clone();
    auto& twin = static_cast<ClayRayTracer&>(*copy);
    // Different objects with the same material name show that the clone copies the clay instead of
    // sharing it.
    EXPECT_NE(twin.GetChild(0).Get(), source.GetChild(0).Get());
    EXPECT_EQ(twin.GetChild(0)->GetName(), "Whitted Material");
    ParameterValue value;
    ASSERT_TRUE(twin.GetParameter("Base Ray Tracer", value, nullptr));
    EXPECT_EQ(value.GetString(), "Recorder");
}

TEST_F(ClayTracerTest, StopGoesToTheBaseTracer) {
    // Without a base an empty tracer answers: it refuses.
    EXPECT_FALSE(clay.Stop());
    EXPECT_FALSE(clay.ExecuteCommand("Stop Tracing", nullptr));
    ASSERT_TRUE(clay.SetParameter("Base Ray Tracer", ParameterValue("Recorder"), nullptr));
    // Stop and commands reach the base only between Initialize and Shutdown here, so the test
    // initialises directly and never renders.
    ASSERT_TRUE(clay.Initialize(0, 0));
    EXPECT_TRUE(clay.Stop());
    EXPECT_TRUE(clay.ExecuteCommand("Stop Tracing Next Pass", nullptr));
    // Command names are case-sensitive, and a refused one is not passed on: the recorder's list
    // below holds a single entry.
    EXPECT_FALSE(clay.ExecuteCommand("Stop tracing", nullptr));
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(recorder->commands, (std::vector<std::string>{"Stop Tracing Next Pass"}));
    EXPECT_TRUE(clay.Shutdown());
}

}  // namespace
}  // namespace vsdk
