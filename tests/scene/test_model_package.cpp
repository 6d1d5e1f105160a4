// test_model_package.cpp: the package's packaged model, instance frames, parameters and bounds.
// The packaged model's surface is a test box; the "Alias" context is a real kernel.
#include "scene/model_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environments/environment.h"
#include "geometry/geometry_primitive.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/scene.h"
#include "support/box_surface.h"
#include "support/expect.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using test_support::BoxShape;
using test_support::ExpectPoint;
using test_support::ToTexts;
using test_support::Translation;
using test_support::TurnAndMove;

using Texts = std::vector<std::string>;

// The type tag is compared as well as the values, so a frame tagged kGeneral fails here even when
// its numbers are those of the identity.
void ExpectIdentity(const Transform& t) {
    EXPECT_EQ(t.type, Transform::kOrthonormal);
    ExpectPoint(t.translation, {0, 0, 0});
    ExpectPoint(t.Column(0), {1, 0, 0});
    ExpectPoint(t.Column(1), {0, 1, 0});
}

// A model over the unit box at the origin, one element, placed by frame.
Handle<Model> BoxModel(const Transform& frame) {
    Handle<Model> model(new Model());
    Handle<Surface> surface(new Surface());
    surface->SetShape(Handle<GeometryPrimitive>(new BoxShape({0, 0, 0}, {1, 1, 1}, 1)));
    model->surface = surface;
    model->frame = frame;
    return model;
}

// The label goes onto the object the handle refers to and the same handle comes back, so a model
// can be built and labelled in one expression without a copy.
Handle<Model> Labelled(Handle<Model> model, const char* label) {
    model->SetLabel(label);
    return model;
}

// Collects every text written through this overload, so a test can show that a call logged nothing
// by comparing the result with an empty string.
class RecordingLog : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    std::string written;
};

TEST(ModelPackage, NewPackageHasNoInstancesNoChildrenAndNoBox) {
    ModelPackage package;
    EXPECT_EQ(package.GetType(), 14u);
    EXPECT_EQ(package.GetName(), "Model Package");
    EXPECT_EQ(package.GetLabel(), "Model Package ()");
    EXPECT_TRUE(package.IsPackage());
    EXPECT_TRUE(package.IsEnabled());
    EXPECT_EQ(package.GetPackagedModelCell(), &package.packagedModel);
    EXPECT_EQ(package.GetPackagedModelCellConst(), &package.packagedModel);
    EXPECT_EQ(package.GetInstanceCount(), 0);
    // With no instances even index 0 is out of range, and the answer is null rather than a default
    // frame. Callers must check before dereferencing.
    EXPECT_EQ(package.GetInstanceFrame(0), nullptr);
    Point3D min, max;
    EXPECT_FALSE(package.GetBounds(min, max));

    // The packaged model is reached through its own cell, not as a child, so the generic child
    // calls find nothing and refuse to set anything.
    EXPECT_EQ(package.GetChildCount(), 0u);
    EXPECT_EQ(package.GetChildCell(0), nullptr);
    EXPECT_EQ(package.GetChildName(0), "");
    EXPECT_FALSE(package.SetChildByName("", BoxModel(Transform()), ModuleType::kModel));

    // Only the fixed names are listed. The "#n" names that address single frames also work as
    // parameters but do not appear here.
    EXPECT_EQ(ToTexts(package.GetParameterNames(nullptr)), (Texts{"Alias", "Position"}));
    EXPECT_EQ(ToTexts(package.GetCommandNames(nullptr)), (Texts{"Add Instance", "Remove All"}));
    EXPECT_EQ(package.GetParameterType("Alias", nullptr), 4u);
    EXPECT_EQ(package.GetParameterType("Position", nullptr), 2003u);
    // Type 0 is the answer for a name the package does not know.
    EXPECT_EQ(package.GetParameterType("Frame", nullptr), 0u);
    EXPECT_EQ(package.GetParameterDescription("Alias", nullptr), "");
    ParameterValue value;
    EXPECT_FALSE(package.GetParameter("Enabled", value, nullptr)) << "model parameters are gone";
    EXPECT_EQ(package.GetParameterGroupCount(), 0u);
    EXPECT_EQ(package.GetParameterGroupName(0), "");
    EXPECT_EQ(package.GetParameterGroupSize(0), 0u);
    EXPECT_FALSE(package.GetParameterGroupItemFlag(0, 0));
    EXPECT_EQ(package.GetParameterGroupItem(0, 0), "");
}

// The label is put together on each call from the package's stored label and the packaged model's
// current one. Replacing packagedModel directly therefore changes the text in parentheses without
// any call on the package.
TEST(ModelPackage, LabelNamesThePackageAndItsPackagedModel) {
    ModelPackage package;
    package.packagedModel = Labelled(BoxModel(Transform()), "Oak");
    EXPECT_EQ(package.GetLabel(), "Model Package (Oak)");
    package.SetLabel("Forest");
    EXPECT_EQ(package.GetLabel(), "Forest (Oak)");
    package.packagedModel = BoxModel(Transform());
    EXPECT_EQ(package.GetLabel(), "Forest ()") << "the stored label, not the name";
}

// An empty label and an empty handle both give the fallback alias. The empty handle is still a
// successful set: it leaves the package without a packaged model.
TEST(ModelPackage, SetPackagedModelTakesTheModelsLabelAsAlias) {
    struct Case {
        const char* label;  // null: an empty handle
        const char* alias;
    };
    const Case cases[] = {{"Oak", "Oak"}, {"", "Default Model"}, {nullptr, "Default Model"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        ModelPackage package;
        const Handle<Model> model =
            c.label ? Labelled(BoxModel(Transform()), c.label) : Handle<Model>();
        EXPECT_TRUE(package.SetPackagedModel(model));
        EXPECT_TRUE(package.packagedModel == model);
        EXPECT_EQ(package.alias, c.alias);
        ParameterValue value;
        ASSERT_TRUE(package.GetParameter("Alias", value, nullptr));
        EXPECT_EQ(value.GetString(), c.alias);
    }
}

TEST(ModelPackage, CommandsAddIdentityFramesAndRemoveThemAll) {
    ModelPackage package;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(package.ExecuteCommand("Add Instance", nullptr));
    ASSERT_EQ(package.GetInstanceCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectIdentity(*package.GetInstanceFrame(i));
    }
    // Command names must match exactly. A difference in case or a trailing space is refused, and
    // the count below shows that no frame was added.
    EXPECT_FALSE(package.ExecuteCommand("add instance", nullptr));
    EXPECT_FALSE(package.ExecuteCommand("Add Instance ", nullptr));
    EXPECT_EQ(package.GetInstanceCount(), 3);

    EXPECT_TRUE(package.ExecuteCommand("Remove All", nullptr));
    EXPECT_EQ(package.GetInstanceCount(), 0);
    EXPECT_EQ(package.instanceFrames.Capacity(), 0u) << "the storage is released";
    ParameterValue value;
    ASSERT_TRUE(package.GetParameter("Position", value, nullptr));
    // After removal "Position" still reads successfully and yields an empty list, not a null one,
    // so the cast result can be used directly.
    EXPECT_EQ(static_cast<Array<Transform>*>(value.GetList())->Size(), 0);
}

TEST(ModelPackage, BoundsAreTheUnionOfThePackagedBoxUnderEachInstance) {
    ModelPackage package;
    package.packagedModel = BoxModel(Transform());
    for (int i = 0; i < 3; ++i)
        package.ExecuteCommand("Add Instance", nullptr);
    Point3D min, max;
    ASSERT_TRUE(package.GetBounds(min, max));
    ExpectPoint(min, {0, 0, 0});
    ExpectPoint(max, {1, 1, 1});

    // The instances spread the box; the packaged model's own frame applies first.
    package.packagedModel->frame = Translation(0, 0, 5);
    package.SetInstanceFrame(1, Translation(3, 0, 0));
    package.SetInstanceFrame(2, TurnAndMove(0, 0, 0));
    // The packaged box is first lifted to z 5..6. Instance 0 leaves it at x 0..1, instance 1 moves
    // it to x 3..4, and the quarter turn of instance 2 sends y to -x, giving x -1..0. The union is
    // x -1..4, y 0..1, z 5..6.
    ASSERT_TRUE(package.GetBounds(min, max));
    ExpectPoint(min, {-1, 0, 5});
    ExpectPoint(max, {4, 1, 6});

    // Moving the package moves its instances, nothing else.
    package.ApplyTransform(Translation(1, 0, 0));
    // The move is applied after each instance frame, so the whole box shifts by one along x, from
    // -1..4 to 0..5. Applied before the frames, it would be turned by instance 2 into a move along
    // y, and the upper y bound would become 2.
    ASSERT_TRUE(package.GetBounds(min, max));
    ExpectPoint(min, {0, 0, 5});
    ExpectPoint(max, {5, 1, 6});
    // The package's own frame stays the identity: its placement lives entirely in the instance
    // frames.
    ExpectIdentity(package.frame);
    ExpectPoint(package.packagedModel->frame.translation, {0, 0, 5});
    ExpectPoint(package.GetInstanceFrame(1)->translation, {4, 0, 0});

    package.packagedModel = Handle<Model>();  // the default model has no box
    // The three instance frames are still present, so frames alone are not enough for bounds; the
    // packaged model must supply a box too.
    EXPECT_FALSE(package.GetBounds(min, max));
}

TEST(ModelPackage, EnvironmentPlacesThePackagedModelOncePerInstanceFrame) {
    const Handle<Model> packaged = BoxModel(Translation(1, 0, 0));
    Handle<ModelPackage> package(new ModelPackage());
    package->SetPackagedModel(packaged);
    package->SetParameter("#0", ParameterValue::FromTransform(TurnAndMove(10, 0, 0)), nullptr);
    package->SetParameter("#1", ParameterValue::FromTransform(Translation(20, 0, 0)), nullptr);
    Array<Handle<Model>> models;
    models.Append(package);
    Environment environment;
    ASSERT_TRUE(environment.Build(models));
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    // The package itself is not among the gathered models. It is replaced by one model for each of
    // its two instance frames.
    ASSERT_EQ(gathered.Size(), 2);
    // Instance frame ∘ packaged frame, sharing the packaged model's surface.
    const Point3D translations[] = {{10, 1, 0}, {21, 0, 0}};
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(gathered[i]->surface == packaged->surface);
        // For instance 0 the turn takes the packaged offset (1,0,0) to (0,1,0), and adding
        // (10,0,0) gives (10,1,0). In the opposite order the result would be (11,0,0). Instance 1
        // has no turn, so the offsets simply add up to 21.
        ExpectPoint(gathered[i]->frame.translation, translations[i]);
    }
}

TEST(ModelPackage, IndexNamesReadAndGrowTheInstanceFrames) {
    ModelPackage package;
    for (int i = 0; i < 3; ++i)
        package.ExecuteCommand("Add Instance", nullptr);
    ParameterValue value;
    // Three frames answer to "#0" through "#2". Reading one past the end fails and, unlike
    // setting, does not grow the list.
    EXPECT_FALSE(package.GetParameter("#3", value, nullptr));
    EXPECT_EQ(package.GetParameterType("#3", nullptr), 0u);
    EXPECT_EQ(package.GetParameterType("#2", nullptr), 1001u);

    Transform placed = TurnAndMove(1, 2, 3);
    // The tag is changed from what the helper set so that the test can see the frame's type being
    // stored along with its values.
    placed.type = Transform::kGeneral;
    EXPECT_TRUE(package.SetParameter("#5", ParameterValue::FromTransform(placed), nullptr));
    // Setting "#5" on three frames grows the list to six: 3 and 4 are filled with the identity and
    // 5 takes the value given.
    ASSERT_EQ(package.GetInstanceCount(), 6);
    ExpectIdentity(*package.GetInstanceFrame(3));
    ExpectIdentity(*package.GetInstanceFrame(4));
    ASSERT_TRUE(package.GetParameter("#5", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kTransform);
    EXPECT_EQ(value.GetTransform().type, Transform::kGeneral);
    ExpectPoint(value.GetTransform().translation, {1, 2, 3});

    // A value of another type sets the identity.
    EXPECT_TRUE(package.SetParameter("#5", ParameterValue::Integer(1), nullptr));
    ExpectIdentity(*package.GetInstanceFrame(5));
}

TEST(ModelPackage, IndexIsReadAsAnUnsignedDecimalNumber) {
    struct Case {
        const char* name;
        bool readable;
    };
    // Reading starts after the "#", accepts leading space and a plus sign, and stops at the first
    // character that is not a digit, so "#1st" means 1. A minus sign or a lack of digits is
    // refused. 4294967296 is 2^32, which would become 0 if it were cut to 32 bits, and so would
    // wrongly name an existing frame.
    const Case cases[] = {
        {"#0", true},   {"#1", true},  {"# 1", true},          {"#+1", true},
        {"#1st", true}, {"#", false},  {"#x", false},          {"#-1", false},
        {"1", false},   {"# ", false}, {"#4294967296", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two frames are enough for every readable index in the table, 0 or 1. An unchanged count
        // then shows that a good name wrote in place and a bad one added nothing.
        ModelPackage package;
        package.ExecuteCommand("Add Instance", nullptr);
        package.ExecuteCommand("Add Instance", nullptr);
        ParameterValue value;
        EXPECT_EQ(package.GetParameter(c.name, value, nullptr), c.readable);
        EXPECT_EQ(package.SetParameter(c.name, ParameterValue::FromTransform(Transform()), nullptr),
                  c.readable);
        EXPECT_EQ(package.GetInstanceCount(), 2);
    }
}

TEST(ModelPackage, IndexBeyondTheBoundIsRefusedWithoutWrapping) {
    // Growing to hold index 4294967295 needs a size of index + 1, which wraps to 0 in 32 bits;
    // 4294967294 gives a size that is -1 when read as signed. The bound itself is also refused, so
    // valid indices lie strictly below kMaxInstanceFrames.
    const uint32_t refused[] = {4294967295u, 4294967294u, ModelPackage::kMaxInstanceFrames};
    for (const uint32_t index : refused) {
        SCOPED_TRACE(index);
        ModelPackage package;
        package.ExecuteCommand("Add Instance", nullptr);
        const String name = "#" + FormatUnsigned(index);
        EXPECT_FALSE(package.SetParameter(name, ParameterValue::FromTransform(Translation(1, 0, 0)),
                                          nullptr));
        ASSERT_EQ(package.GetInstanceCount(), 1);
        // The refused value was a translation, so an identity here shows that it did not land on
        // frame 0 through a wrapped index.
        ExpectIdentity(*package.GetInstanceFrame(0));
        ParameterValue value;
        EXPECT_FALSE(package.GetParameter(name, value, nullptr));
    }
    ModelPackage package;
    // The package starts empty, so index 999 creates all 1000 frames in one call.
    EXPECT_TRUE(package.SetParameter("#999", ParameterValue::FromTransform(Transform()), nullptr));
    EXPECT_EQ(package.GetInstanceCount(), 1000);
}

TEST(ModelPackage, PositionCopiesTheListGiven) {
    ModelPackage package;
    ParameterValue value;
    ASSERT_TRUE(package.GetParameter("Position", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    // Reading hands out the address of the package's own array, not a copy. The pointer is good
    // only as long as the package lives, and later changes to the frames show through it.
    EXPECT_EQ(value.GetList(), &package.instanceFrames);

    // A borrowed view of storage that changes after the call.
    std::vector<Transform> storage = {Translation(1, 0, 0), Translation(2, 0, 0)};
    Array<Transform> view;
    // The view points straight at the vector's elements, so the write to storage[1] below would
    // reach the package if it had kept the view instead of copying the frames.
    view.SetBorrowed(storage.data(), 2);
    view.SetSize(2);
    EXPECT_TRUE(package.SetParameter("Position", ParameterValue::List(&view), nullptr));
    storage[1] = Translation(9, 9, 9);
    ASSERT_EQ(package.GetInstanceCount(), 2);
    EXPECT_FALSE(package.instanceFrames.IsBorrowed());
    ExpectPoint(package.GetInstanceFrame(1)->translation, {2, 0, 0});

    // A value that is not a list and a list value holding null are both refused with the frames
    // kept. An empty list is valid and clears them.
    EXPECT_FALSE(package.SetParameter("Position", ParameterValue::Integer(2), nullptr));
    EXPECT_FALSE(package.SetParameter("Position", ParameterValue::List(nullptr), nullptr));
    EXPECT_EQ(package.GetInstanceCount(), 2);
    Array<Transform> empty;
    EXPECT_TRUE(package.SetParameter("Position", ParameterValue::List(&empty), nullptr));
    EXPECT_EQ(package.GetInstanceCount(), 0);
}

TEST(ModelPackage, CloneSharesThePackagedModelAndOwnsItsFrames) {
    Handle<ModelPackage> source(new ModelPackage());
    source->SetLabel("Forest");
    source->SetPackagedModel(Labelled(BoxModel(Transform()), "Oak"));
    source->SetEnabled(0);
    source->material = Handle<Material>(new Material());
    // The source's frames are a borrowed view; the copy must not depend on that storage.
    std::vector<Transform> storage = {Translation(1, 0, 0)};
    source->instanceFrames.SetBorrowed(storage.data(), 1);
    source->instanceFrames.SetSize(1);

    const Handle<Module> copy = source->Clone();
    EXPECT_EQ(copy.GetCountWord(), 6u);
    ASSERT_EQ(copy->GetType(), ModuleType::kModel);
    const Model& clone = *Handle<Model>::StaticCast(copy);
    // A package reports the same module type as a plain model, so the type check alone does not
    // justify the downcast below; IsPackage does.
    ASSERT_TRUE(clone.IsPackage());
    const auto& package = static_cast<const ModelPackage&>(clone);
    EXPECT_EQ(package.GetLabel(), "Forest (Oak)");
    EXPECT_EQ(package.alias, "Oak");
    EXPECT_FALSE(package.IsEnabled());
    EXPECT_TRUE(package.packagedModel == source->packagedModel) << "the same object";
    EXPECT_TRUE(package.material == source->material) << "the model part is shared";
    EXPECT_FALSE(package.instanceFrames.IsBorrowed());
    storage[0] = Translation(9, 9, 9);
    ASSERT_EQ(package.GetInstanceCount(), 1);
    ExpectPoint(package.GetInstanceFrame(0)->translation, {1, 0, 0});

    // Source and clone hold handles to one model, so an edit made through either shows in both.
    // Only the instance frames are separate.
    source->packagedModel->frame = Translation(0, 0, 5);
    EXPECT_EQ(package.packagedModel->frame.translation.z, 5.0f);
}

// A kernel with one scene, in a context as the kernel's path walk records it.
class SceneContext {
  public:
    // The context records the address of the kernel member, so this object must stay where it was
    // built and outlive every use of the pointer from Get.
    SceneContext() : m_log(new RecordingLog()), m_kernel(Handle<Linker>(), m_log) {
        m_context.Members().Append(&m_kernel);
    }
    void AddScene(const Handle<Scene>& scene) { m_kernel.AddScene(scene); }
    ModuleGroup* Get() { return &m_context; }
    // The cast is valid because the constructor always fills m_log with a RecordingLog.
    const std::string& Log() const { return static_cast<RecordingLog&>(*m_log).written; }

  private:
    // The order of these members matters. m_log must be set before m_kernel is constructed from
    // it, and m_context, which refers to the kernel, is destroyed first.
    Handle<LogStream> m_log;
    Kernel m_kernel;
    ModuleGroup m_context;
};

// The alias is matched against the labels in the active scene's modelInstances, reached through
// the kernel in the context. On success the package holds the very model found there.
TEST(ModelPackage, AliasLooksUpTheActiveScenesInstanceModels) {
    SceneContext context;
    Handle<Scene> scene(new Scene());
    const Handle<Model> oak = Labelled(BoxModel(Transform()), "Oak");
    scene->modelInstances.Append(Labelled(BoxModel(Transform()), "Birch"));
    scene->modelInstances.Append(oak);
    // "Pine" is placed only in the scene's models list, which the lookup does not search, so the
    // name fails below although the scene has such a model.
    scene->models.Append(Labelled(BoxModel(Transform()), "Pine"));
    context.AddScene(scene);

    ModelPackage package;
    EXPECT_TRUE(package.SetParameter("Alias", ParameterValue("Oak"), context.Get()));
    EXPECT_TRUE(package.packagedModel == oak);
    EXPECT_EQ(package.alias, "Oak");

    // Unresolved: the alias and the packaged model stay.
    ModuleGroup noKernel;
    // The cast gives all three elements one type, which the braced list needs for its type to be
    // deduced.
    for (ModuleGroup* without : {context.Get(), static_cast<ModuleGroup*>(nullptr), &noKernel}) {
        // With the real context the name must be one that cannot be found. For the null context
        // and the group without a kernel, "Birch" does exist in the scene, so the failure comes
        // from the context and not from the name.
        const char* alias = without == context.Get() ? "Pine" : "Birch";
        SCOPED_TRACE(alias);
        EXPECT_FALSE(package.SetParameter("Alias", ParameterValue(alias), without));
        EXPECT_TRUE(package.packagedModel == oak);
        EXPECT_EQ(package.alias, "Oak");
    }
    EXPECT_EQ(context.Log(), "");
}

TEST(ModelPackage, AliasWithoutAnActiveSceneFindsNothingAndLogsNothing) {
    SceneContext context;
    ModelPackage package;
    // The name used is the alias an empty packaged model gets. It has no special meaning to the
    // lookup: without a scene it fails like any other name.
    EXPECT_FALSE(package.SetParameter("Alias", ParameterValue("Default Model"), context.Get()));
    EXPECT_TRUE(package.packagedModel.IsEmpty());
    EXPECT_EQ(context.Log(), "");
}

}  // namespace
}  // namespace vsdk
