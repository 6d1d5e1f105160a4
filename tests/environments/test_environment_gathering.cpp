// test_environment_gathering.cpp: how the environment base flattens a scene into its lists.
// Shapes here only report an element count; that is all the gathering reads of them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "environments/environment.h"
#include "geometry/geometry_primitive.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "scene/model.h"
#include "support/expect.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using test_support::ExpectPoint;
using test_support::Translation;
using test_support::TurnAndMove;

// The element count and the emptiness come from the same number, so the two answers cannot
// disagree: a count of 0 is the empty shape of these tests.
class CountedShape : public GeometryPrimitive {
  public:
    explicit CountedShape(int elements) : m_elements(elements) {}
    int GetElementCount() const override { return m_elements; }
    bool IsEmpty() const override { return m_elements == 0; }

  private:
    int m_elements;
};

// Not being black is all that sets this apart from the base emitter. The tests use a plain
// Emittance for the black case.
struct GlowingEmitter : Emitter {
    bool IsBlack() const override { return false; }
};

class GlowingEmittance : public Emittance {
  public:
    // The emitter is a member, so the reference stays valid only as long as the emittance does.
    const Emitter& GetEmitter() const override { return m_emitter; }
    Emitter& GetEmitter() override { return m_emitter; }

  private:
    GlowingEmitter m_emitter;
};

// A package stands for one packaged model placed once under each frame in instances.
class TestPackage : public Model {
  public:
    bool IsPackage() const override { return true; }
    // Gives the address of the handle, not the handle, so the result is not null even while
    // packaged is empty.
    Handle<Model>* GetPackagedModelCell() override { return &packaged; }
    const Handle<Model>* GetPackagedModelCellConst() const override { return &packaged; }
    int32_t GetInstanceCount() const override { return static_cast<int32_t>(instances.size()); }
    // Points into the vector, so it stays valid only until instances changes. The index is not
    // checked and must be below GetInstanceCount().
    const Transform* GetInstanceFrame(int32_t index) const override { return &instances[index]; }

    Handle<Model> packaged;
    std::vector<Transform> instances;
};

// A model whose surface has a shape of the given element count (0: an empty shape).
Handle<Model> Mesh(int elements, const Transform& frame = Transform()) {
    Handle<Model> model(new Model());
    model->frame = frame;
    // The shape reaches the model through a surface; a model that is never given one is the "no
    // surface" case below.
    Handle<Surface> surface(new Surface());
    surface->SetShape(Handle<GeometryPrimitive>(new CountedShape(elements)));
    model->surface = surface;
    return model;
}

// Switches off the model the handle refers to, not a copy, and returns the same handle so that
// calls can be nested. A caller that kept its own handle sees the change.
Handle<Model> Disabled(Handle<Model> model) {
    model->SetEnabled(0);
    return model;
}

// Appends to the given model in place, in the order listed. The result refers to that same model.
Handle<Model> WithSubModels(Handle<Model> model, std::initializer_list<Handle<Model>> subModels) {
    for (const Handle<Model>& sub : subModels)
        model->subModels.Append(sub);
    return model;
}

// A model without geometry whose emittance glows.
Handle<Model> Glowing(const Transform& frame) {
    // No surface is set, which is what lets a glowing model turn into a light.
    Handle<Model> model(new Model());
    model->frame = frame;
    model->emittance = Handle<Emittance>(new GlowingEmittance());
    return model;
}

Handle<Model> Package(const Handle<Model>& packaged, std::vector<Transform> instances) {
    // Kept as a TestPackage pointer until its own fields are filled, since a Handle<Model> would
    // not give access to them. The handle made at the return then takes over the new object.
    auto* package = new TestPackage();
    package->packaged = packaged;
    package->instances = std::move(instances);
    return Handle<Model>(package);
}

Array<Handle<Model>> ModelList(std::initializer_list<Handle<Model>> models) {
    Array<Handle<Model>> list;
    for (const Handle<Model>& model : models)
        list.Append(model);
    return list;
}

// Copies the ids out so that a test can compare the whole list, length included, in one check.
std::vector<int32_t> FirstElementIds(const Environment& environment) {
    const FixedArray<int32_t>& ids = environment.GetFirstElementIds();
    return std::vector<int32_t>(ids.Data(), ids.Data() + ids.Count());
}

TEST(CountPrimitives, CountsTheModelsGatheringMakesAndFlagsLists) {
    Handle<Model> disabledPackaged = Disabled(Mesh(3));
    struct Case {
        const char* name;
        Array<Handle<Model>> models;
        int32_t count;
        uint8_t needsGathering;
    };
    // The count is of models, not elements: meshes of 10, 4 and 5 elements count as 3. With
    // sub-models of 1, 0 and 2 elements the empty one drops out, leaving the parent and two
    // others. A package multiplies: the packaged model and its sub-model under three frames make 2
    // * 3 = 6.
    const Case cases[] = {
        {"empty list", ModelList({}), 0, 0},
        {"plain meshes", ModelList({Mesh(10), Mesh(4), Mesh(5)}), 3, 0},
        {"an empty shape", ModelList({Mesh(10), Mesh(0)}), 1, 1},
        {"no surface", ModelList({Handle<Model>(new Model())}), 0, 1},
        {"disabled, sub-models not visited",
         ModelList({Disabled(WithSubModels(Mesh(1), {Mesh(1)})), Mesh(2)}), 1, 1},
        {"sub-models", ModelList({WithSubModels(Mesh(1), {Mesh(1), Mesh(0), Mesh(2)})}), 3, 1},
        {"package with a sub-model",
         ModelList(
             {Package(WithSubModels(Mesh(6), {Mesh(2)}), {Transform(), Transform(), Transform()})}),
         6, 1},
        {"package of an empty shape", ModelList({Package(Mesh(0), {Transform(), Transform()})}), 0,
         1},
        {"package of a disabled model", ModelList({Package(disabledPackaged, {Transform()})}), 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t flag = 0;
        EXPECT_EQ(CountPrimitives(c.models, flag), c.count);
        EXPECT_EQ(flag, c.needsGathering);
        // A second call that starts with the flag raised. It comes back raised even for plain
        // meshes, so a caller has to start it at 0 to learn anything about its own list.
        uint8_t set = 1;
        CountPrimitives(c.models, set);
        EXPECT_EQ(set, 1) << "the flag is never cleared";
    }
}

TEST(Environment, PlainMeshesAreCopiedAndNumberedInOrder) {
    const Array<Handle<Model>> models = ModelList({Mesh(10), Mesh(4), Mesh(5)});
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(models, nullptr, true));
    EXPECT_TRUE(environment.IsInitialized());
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    ASSERT_EQ(gathered.Size(), 3);
    ASSERT_EQ(environment.GetSourceModels().Size(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Handles compare equal only for the same model, so the gathered list refers to the
        // scene's own models and not to duplicates.
        EXPECT_TRUE(gathered[i] == models[i]);
        EXPECT_TRUE(environment.GetSourceModels()[i] == models[i]);
    }
    EXPECT_EQ(environment.GetModelCount(), 3u);
    // Each id is the sum of the element counts before it: 0, then 10, then 10 + 4 = 14. The last
    // mesh's 5 elements affect no entry.
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0, 10, 14}));
    EXPECT_EQ(environment.GetGatheredLights().Size(), 0);
}

TEST(Environment, AnEmptyShapeSwitchesToGatheringAndIsLeftOut) {
    // The empty mesh comes last, so the other three must come out with the same order and ids as
    // in the plain case, although they take the gathering path.
    const Array<Handle<Model>> models = ModelList({Mesh(10), Mesh(4), Mesh(5), Mesh(0)});
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(models, nullptr, true));
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    ASSERT_EQ(gathered.Size(), 3);
    // Three slots for three models ties the gathering to CountPrimitives: if the two disagreed
    // about which models count, the list would be too large or would have to grow.
    EXPECT_EQ(gathered.Capacity(), 3u) << "exactly the counted slots";
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(gathered[i] == models[i]) << "no frame: the model's own handle";
        EXPECT_TRUE(environment.GetSourceModels()[i] == models[i]);
    }
    EXPECT_EQ(environment.GetModelCount(), 3u);
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0, 10, 14}));
}

TEST(Environment, BuildsOnlyOnceUntilShutDown) {
    Environment environment;
    EXPECT_FALSE(environment.Shutdown()) << "a new environment has nothing to release";

    const Array<Handle<Model>> models = ModelList({Mesh(10), Mesh(4), Mesh(5)});
    EXPECT_TRUE(environment.Build(models));
    // A second build is refused and must leave the first result as it was. Its one mesh of 7
    // elements would otherwise replace the list and the ids checked next.
    EXPECT_FALSE(environment.BuildScene(ModelList({Mesh(7)}), nullptr, true));
    ASSERT_EQ(environment.GetGatheredModels().Size(), 3);
    EXPECT_TRUE(environment.GetGatheredModels()[0] == models[0]);
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0, 10, 14}));

    // Shutdown reports whether there was anything to release, so it gives true here and false when
    // repeated below. It empties both model lists and the ids together, as they describe the same
    // entries.
    EXPECT_TRUE(environment.Shutdown());
    EXPECT_FALSE(environment.IsInitialized());
    EXPECT_EQ(environment.GetGatheredModels().Size(), 0);
    EXPECT_EQ(environment.GetSourceModels().Size(), 0);
    EXPECT_EQ(environment.GetModelCount(), 0u);
    EXPECT_EQ(environment.GetFirstElementIds().Count(), 0u);
    EXPECT_EQ(models[0].GetCountWord(), 6u) << "the gathered references are released";
    EXPECT_FALSE(environment.Shutdown());

    // After a shutdown the same object can be built again, here with the last argument false.
    EXPECT_TRUE(environment.BuildScene(ModelList({Mesh(7)}), nullptr, false));
    EXPECT_EQ(environment.GetModelCount(), 1u);
}

TEST(Environment, DisabledModelsContributeNothingNorDoTheirSubModels) {
    // The kept mesh stands between two disabled models. Its first id is 0, which shows that the 3
    // elements of the one before it and the 2 of that one's sub-model use up no ids.
    const Handle<Model> kept = Mesh(4);
    const Array<Handle<Model>> models = ModelList(
        {Disabled(WithSubModels(Mesh(3), {Mesh(2)})), kept, Disabled(Glowing(Transform()))});
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(models, nullptr, true));
    ASSERT_EQ(environment.GetGatheredModels().Size(), 1);
    EXPECT_TRUE(environment.GetGatheredModels()[0] == kept);
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0}));
    // The disabled glowing model must not leave a light behind either.
    EXPECT_EQ(environment.GetGatheredLights().Size(), 0);
}

TEST(Environment, SubModelsFollowTheirParentAndRecordTheTopLevelSource) {
    // A chain of three models with 3, 2 and 1 elements from the outside in. A parent comes before
    // its sub-models, so the ids are 0, 3 and 3 + 2 = 5.
    const Handle<Model> inner = Mesh(1);
    const Handle<Model> sub = WithSubModels(Mesh(2), {inner});
    const Handle<Model> parent = WithSubModels(Mesh(3), {sub});
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(ModelList({parent}), nullptr, true));
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    ASSERT_EQ(gathered.Size(), 3);
    EXPECT_TRUE(gathered[0] == parent);
    EXPECT_TRUE(gathered[1] == sub);
    EXPECT_TRUE(gathered[2] == inner);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Even the innermost model, two levels down, names the top-level parent as its source and
        // not the model directly above it.
        EXPECT_TRUE(environment.GetSourceModels()[i] == parent);
    }
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0, 3, 5}));
}

TEST(Environment, PackageGathersOneCopyPerInstanceFrame) {
    // The packaged model has its own offset of 1 along x, so a result shows whether that offset
    // was applied, and before or after the instance's turn.
    const Handle<Model> packaged = Mesh(6, Translation(1, 0, 0));
    const Handle<Model> sub = Mesh(2, Translation(0, 0, 5));
    packaged->subModels.Append(sub);
    const Handle<Model> package =
        Package(packaged, {TurnAndMove(10, 0, 0), Translation(20, 0, 0), Translation(30, 0, 0)});
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(ModelList({package}), nullptr, true));

    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    ASSERT_EQ(gathered.Size(), 6);
    EXPECT_EQ(gathered.Capacity(), 6u);
    // The packaged model under each instance frame, then its sub-model under the instance
    // frame alone (the packaged model's own frame is not passed down).
    struct Expected {
        const Handle<Model>* original;
        Point3D translation;
        Point3D firstColumn;
    };
    // The first instance turns x into y and then moves by 10, so the packaged {1, 0, 0} becomes
    // {10, 1, 0}. The sub-model's {0, 0, 5} becomes {10, 0, 5}; had the packaged model's frame
    // been passed down, it would be {10, 1, 5}. All three copies of one model come before those of
    // the next.
    const Expected expected[6] = {
        {&packaged, {10, 1, 0}, {0, 1, 0}}, {&packaged, {21, 0, 0}, {1, 0, 0}},
        {&packaged, {31, 0, 0}, {1, 0, 0}}, {&sub, {10, 0, 5}, {0, 1, 0}},
        {&sub, {20, 0, 5}, {1, 0, 0}},      {&sub, {30, 0, 5}, {1, 0, 0}},
    };
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Model& model = *gathered[i];
        EXPECT_FALSE(gathered[i] == *expected[i].original) << "a new model";
        // Only the model is new. The surface is shared with the original, so all copies use the
        // same shape.
        EXPECT_TRUE(model.surface == (*expected[i].original)->surface);
        ExpectPoint(model.frame.translation, expected[i].translation);
        ExpectPoint(model.frame.Column(0), expected[i].firstColumn);
        // The source is the package that stood in the scene's list, not the packaged model inside
        // it.
        EXPECT_TRUE(environment.GetSourceModels()[i] == package);
    }
    // Three copies of 6 elements and then three of 2: the ids step by 6 up to 18 and by 2 after
    // that.
    EXPECT_EQ(FirstElementIds(environment), (std::vector<int32_t>{0, 6, 12, 18, 20, 22}));
}

TEST(Environment, PackageOfADisabledModelGathersNothing) {
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(
        ModelList({Package(Disabled(Mesh(6)), {Transform()}), Mesh(1)}), nullptr, true));
    // Only the plain mesh after the package is left. A packaged model that is disabled yields
    // nothing for the instance, and the walk goes on to the next entry.
    EXPECT_EQ(environment.GetGatheredModels().Size(), 1);
}

// The emittance must be the model's own handle, not a copy of what it holds. Of the frame only the
// position is compared.
void ExpectGatheredLight(const Light& light, const Handle<Emittance>& emittance,
                         const Point3D& position) {
    EXPECT_TRUE(light.emittance == emittance);
    ExpectPoint(light.frame.translation, position);
    EXPECT_EQ(light.shadowColor, RGB(0, 0, 0));
    EXPECT_EQ(light.enabled, 1);
    EXPECT_EQ(light.shadowless, 0);
    EXPECT_EQ(light.softShadow, 0);
    EXPECT_EQ(light.multiplier, 1.0f);
    EXPECT_EQ(light.negativeLight, 0);
    EXPECT_EQ(light.globalPhotons, 1);
    EXPECT_EQ(light.causticPhotons, 1);
    EXPECT_EQ(light.focusDistance, 4.0f);
    // 0.2 has no exact binary form, so the radius gets a rounding margin, while values such as
    // 1.0f and 4.0f are compared exactly.
    EXPECT_FLOAT_EQ(light.radius, 0.2f);
    EXPECT_EQ(light.subLights.Size(), 0);
}

TEST(Environment, EmittingModelWithoutGeometryBecomesALight) {
    const Handle<Model> glowing = Glowing(Translation(1, 2, 3));
    Handle<Model> blackEmitting(new Model());
    blackEmitting->emittance = Handle<Emittance>(new Emittance());
    Handle<Model> glowingMesh = Mesh(2);
    glowingMesh->emittance = Handle<Emittance>(new GlowingEmittance());
    // Three ways an emitting model can go: glowing without geometry makes a light, black without
    // geometry makes nothing at all, and glowing with geometry is gathered as a mesh with no light
    // added.
    const Array<Handle<Model>> models = ModelList({glowing, blackEmitting, glowingMesh});
    const Array<Handle<Light>> noLights;
    // No list and an empty list must give the same result. The cast gives both entries one pointer
    // type, without which the loop's list could not be deduced.
    for (const Array<Handle<Light>>* lights :
         {static_cast<const Array<Handle<Light>>*>(nullptr), &noLights}) {
        SCOPED_TRACE(lights ? "empty light list" : "no light list");
        Environment environment;
        EXPECT_TRUE(environment.BuildScene(models, lights, true));
        ASSERT_EQ(environment.GetGatheredModels().Size(), 1);
        EXPECT_TRUE(environment.GetGatheredModels()[0] == glowingMesh)
            << "a model with geometry is gathered as geometry only";
        ASSERT_EQ(environment.GetGatheredLights().Size(), 1);
        ExpectGatheredLight(*environment.GetGatheredLights()[0], glowing->emittance, {1, 2, 3});
    }
}

TEST(Environment, GatherModelsAppliesTheFrameAndCanLeaveLightsOut) {
    const Handle<Model> glowing = Glowing(Translation(1, 2, 3));
    const Handle<Model> mesh = Mesh(2, Translation(0, 1, 0));
    const Array<Handle<Model>> models = ModelList({glowing, mesh});
    {
        SCOPED_TRACE("lights off");
        Environment environment;
        // Called directly, without a build. The false keeps the glowing model from becoming a
        // light, and since it has no geometry it leaves no trace at all. With no frame the mesh is
        // gathered through its own handle.
        environment.GatherModels(models, Handle<Model>(), false, nullptr);
        EXPECT_EQ(environment.GetGatheredLights().Size(), 0);
        ASSERT_EQ(environment.GetGatheredModels().Size(), 1);
        EXPECT_TRUE(environment.GetGatheredModels()[0] == mesh);
    }
    {
        SCOPED_TRACE("under a frame");
        Environment environment;
        const Transform frame = TurnAndMove(10, 0, 0);
        environment.GatherModels(models, Handle<Model>(), true, &frame);
        ASSERT_EQ(environment.GetGatheredLights().Size(), 1);
        // Compose(frame, model frame): the model's translation turned, then moved.
        ExpectGatheredLight(*environment.GetGatheredLights()[0], glowing->emittance, {8, 1, 3});
        ASSERT_EQ(environment.GetGatheredModels().Size(), 1);
        const Model& copy = *environment.GetGatheredModels()[0];
        EXPECT_FALSE(environment.GetGatheredModels()[0] == mesh) << "a framed copy";
        // The mesh at {0, 1, 0} turns to {-1, 0, 0} and then moves to {9, 0, 0}. Moving before
        // turning would give a different point.
        ExpectPoint(copy.frame.translation, {9, 0, 0});
        ASSERT_EQ(environment.GetSourceModels().Size(), 1);
        // An empty handle was passed as the source, so the model itself is recorded: the original
        // from the list, not the framed copy.
        EXPECT_TRUE(environment.GetSourceModels()[0] == mesh);
    }
}

TEST(Environment, PackagedEmitterBecomesOneLightPerInstance) {
    // The emitter's own offset is combined with each instance frame. The first turns {1, 0, 0} to
    // {0, 1, 0} and moves it to {10, 1, 0}; the second only moves it, to {21, 0, 0}.
    const Handle<Model> glowing = Glowing(Translation(1, 0, 0));
    Environment environment;
    EXPECT_TRUE(environment.BuildScene(
        ModelList({Package(glowing, {TurnAndMove(10, 0, 0), Translation(20, 0, 0)})}), nullptr,
        true));
    // The packaged model has no geometry, so the package adds lights and no models.
    EXPECT_EQ(environment.GetGatheredModels().Size(), 0);
    ASSERT_EQ(environment.GetGatheredLights().Size(), 2);
    ExpectGatheredLight(*environment.GetGatheredLights()[0], glowing->emittance, {10, 1, 0});
    ExpectGatheredLight(*environment.GetGatheredLights()[1], glowing->emittance, {21, 0, 0});
}

// With its defaults a leaf is gathered, and each argument takes away one condition. When glowing
// is false the emittance handle stays empty, which is a different case from an emittance that is
// black.
Handle<Light> Leaf(bool enabled = true, float multiplier = 1.0f, bool glowing = true) {
    Handle<Light> light(new Light());
    light->enabled = enabled ? 1 : 0;
    light->multiplier = multiplier;
    if (glowing) light->emittance = Handle<Emittance>(new GlowingEmittance());
    return light;
}

// The members are shared, not copied, so a test can recognise them by handle in the gathered list.
// The group gets no emittance of its own.
Handle<Light> Group(bool enabled, std::initializer_list<Handle<Light>> members) {
    Handle<Light> group(new Light());
    group->enabled = enabled ? 1 : 0;
    for (const Handle<Light>& member : members)
        group->subLights.Append(member);
    return group;
}

TEST(Environment, LightGroupsGatherTheirEnabledMembers) {
    const Handle<Light> member = Leaf(), nested = Leaf(), topLevel = Leaf();
    Handle<Light> blackLeaf = Leaf(true, 1.0f, false);
    // This leaf has an emittance, but a black one, so it tests the emitter itself and not merely
    // whether the handle is filled.
    blackLeaf->emittance = Handle<Emittance>(new Emittance());
    // The enabled group's own multiplier and emittance are not consulted.
    Handle<Light> enabledGroup =
        Group(true, {member, Leaf(false), Leaf(true, 0.0f), Leaf(true, -1.0f),
                     Leaf(true, 1.0f, false), Group(true, {nested}), blackLeaf});
    enabledGroup->multiplier = 0.0f;
    Array<Handle<Light>> lights;
    // A disabled group hides everything below it, including an enabled leaf and an enabled group
    // inside it.
    lights.Append(Group(false, {Leaf(), Group(true, {Leaf()})}));
    lights.Append(enabledGroup);
    // An empty handle in the list must be passed over. The light after it shows that the walk goes
    // on.
    lights.Append(Handle<Light>());
    lights.Append(topLevel);

    Environment environment;
    EXPECT_TRUE(environment.BuildScene(ModelList({}), &lights, true));
    const Array<Handle<Light>>& gathered = environment.GetGatheredLights();
    // Of the seven members of the enabled group, five drop out: the disabled one, those with
    // multipliers 0 and -1, the one without emittance and the black one. What stays is member and,
    // from the inner group, nested; with topLevel that makes three.
    ASSERT_EQ(gathered.Size(), 3);
    // The handles match, so lights that are already in the scene are gathered as they are, in the
    // order the walk meets them, unlike those made from glowing models.
    EXPECT_TRUE(gathered[0] == member);
    EXPECT_TRUE(gathered[1] == nested);
    EXPECT_TRUE(gathered[2] == topLevel);
}

}  // namespace
}  // namespace vsdk
