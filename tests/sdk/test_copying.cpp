// test_copying.cpp: VSDK_CopyShape and VSDK_CopyAppearance between model objects.
// The functions take the host's model pointers, so the models here are built directly.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <string>

#include "lights/diffuse_light.h"
#include "materials/layered_material.h"
#include "materials/material_instance.h"
#include "materials/snell_material.h"
#include "module/process_state.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "sdk_fixtures.h"
#include "support/recording_log.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"

namespace vsdk {
namespace {

Transform Moved(float x, int32_t type) {
    Transform frame;
    frame.translation = {x, 2, 3};
    frame.type = type;
    return frame;
}

Handle<Material> Named(Material* material, const char* label) {
    Handle<Material> handle(material);
    if (label != nullptr) handle->SetLabel(label);
    return handle;
}

Handle<Array<Point2D>> Channel(std::initializer_list<Point2D> points) {
    auto* channel = new Array<Point2D>();
    for (const Point2D& point : points)
        channel->Append(point);
    return Handle<Array<Point2D>>(channel);
}

void CopyShape(Model& source, Model& target, bool keepFrame) {
    VSDK_CopyShape(&source, &target, keepFrame);
}

void CopyAppearance(Model& source, Model& target, bool keepMaterialName) {
    VSDK_CopyAppearance(&source, &target, keepMaterialName);
}

String LabelOf(const Model& model) {
    return model.material->GetLabelRefConst();
}

TEST(CopyShape, FrameUnlessKeptThenAnOwnSurfaceAndMapChannel) {
    for (bool keepFrame : {true, false}) {
        SCOPED_TRACE(keepFrame);
        Model source, target;
        source.frame = Moved(1, Transform::kGeneral);
        source.surface = Handle<Surface>(new Plane());
        source.mapChannel = Channel({{0.25f, 0.5f}, {1, 0}});
        target.frame = Moved(7, Transform::kOrthonormal);
        target.surface = Handle<Surface>(new Sphere());
        target.material = Named(new Material(), "kept");
        target.flags = 1;
        CopyShape(source, target, keepFrame);

        EXPECT_EQ(target.frame.translation.x, keepFrame ? 7.0f : 1.0f);
        EXPECT_EQ(target.frame.type, keepFrame ? Transform::kOrthonormal : Transform::kGeneral);
        EXPECT_EQ(target.surface->GetName(), "Plane");
        EXPECT_NE(target.surface, source.surface) << "a copy of its own";
        ASSERT_FALSE(target.mapChannel.IsEmpty());
        EXPECT_NE(target.mapChannel, source.mapChannel);
        ASSERT_EQ(target.mapChannel->Size(), 2);
        EXPECT_EQ((*target.mapChannel)[0].x, 0.25f);
        EXPECT_EQ((*target.mapChannel)[1].x, 1.0f);
        EXPECT_EQ(LabelOf(target), "kept");
        EXPECT_EQ(target.flags, 1);
    }
}

TEST(CopyShape, NothingToCopyLeavesNeitherSurfaceNorChannel) {
    Model source, target;
    source.mapChannel = Channel({});
    target.surface = Handle<Surface>(new Sphere());
    target.mapChannel = Channel({{1, 1}});
    CopyShape(source, target, false);
    EXPECT_TRUE(target.surface.IsEmpty());
    EXPECT_TRUE(target.mapChannel.IsEmpty());

    // A package is copied as the object it is, not through its packaged model.
    ModelPackage package;
    package.packagedModel = Handle<Model>(new Model());
    source.frame = Moved(4, Transform::kGeneral);
    source.surface = Handle<Surface>(new Plane());
    CopyShape(source, package, false);
    EXPECT_EQ(package.frame.translation.x, 4.0f);
    EXPECT_EQ(package.surface->GetName(), "Plane");
    EXPECT_TRUE(package.packagedModel->surface.IsEmpty());
}

TEST(CopyShape, NullModelsChangeNothing) {
    Model model;
    model.surface = Handle<Surface>(new Sphere());
    VSDK_CopyShape(nullptr, &model, false);
    VSDK_CopyShape(&model, nullptr, false);
    VSDK_CopyAppearance(nullptr, &model, true);
    VSDK_CopyAppearance(&model, nullptr, true);
    EXPECT_EQ(model.surface->GetName(), "Sphere");
}

class CopyAppearanceTest : public testing::Test {
  protected:
    void SetUp() override {
        entry.material = Named(new SnellMaterial(), "Glass");
        entry.flags = Model::kDefaultFlags & ~Model::kVisible;
        entry.emittance = Handle<Emittance>(new DiffuseLight());  // black: void
        scene.material = Named(new Material(), "Wall");
        scene.emittance = Handle<Emittance>(new DiffuseLight());
        scene.frame = Moved(5, Transform::kGeneral);
    }

    Model entry;  // a library entry: its material's name is the entry's
    Model scene;
};

TEST_F(CopyAppearanceTest, TheCopyCarriesTheEntrysNameOrKeepsTheTargets) {
    const Handle<Material> wall = scene.material;
    Model sharing;  // another model on the old material
    sharing.material = wall;
    CopyAppearance(entry, scene, false);
    EXPECT_EQ(scene.material->GetName(), "Snell Material");
    EXPECT_NE(scene.material, entry.material);
    EXPECT_EQ(LabelOf(scene), "Glass");
    EXPECT_EQ(scene.flags, entry.flags) << "not visible, as the entry";
    EXPECT_TRUE(scene.emittance.IsEmpty()) << "a void emittance is not copied";
    EXPECT_EQ(scene.frame.translation.x, 5.0f);

    scene.material = wall;
    CopyAppearance(entry, scene, true);
    EXPECT_EQ(scene.material->GetName(), "Snell Material");
    EXPECT_EQ(LabelOf(scene), "Wall");
    EXPECT_EQ(wall->GetLabel(), "Wall") << "the old material keeps its name for its sharers";
    EXPECT_EQ(LabelOf(entry), "Glass");

    // No name before, none after.
    for (Handle<Material> before : {Named(new Material(), nullptr), Handle<Material>()}) {
        scene.material = before;
        CopyAppearance(entry, scene, true);
        EXPECT_EQ(scene.material->GetName(), "Snell Material");
        EXPECT_EQ(LabelOf(scene), "");
    }
}

TEST_F(CopyAppearanceTest, OntoAnInstanceEverySharerShowsTheCopy) {
    // The scene's material entry, an instance bound to it and a copy of that instance.
    Handle<Material> gold = Named(new Material(), "gold");
    auto* instance = new MaterialInstance();
    instance->GetInstancedMaterialCell() = gold;
    scene.material = Handle<Material>(instance);
    Model other;
    other.material = Handle<Material>::StaticCast(instance->Clone());

    CopyAppearance(entry, scene, true);
    EXPECT_EQ(scene.material.Get(), instance) << "the target keeps its instance";
    EXPECT_EQ(gold->GetName(), "Snell Material");
    EXPECT_EQ(gold->GetLabel(), "gold") << "the name kept";
    EXPECT_EQ(GetInstancedMaterial(*other.material).Get(), gold.Get());
    EXPECT_EQ(other.material->GetLabel(), "gold");

    // From an instance: the target gets an instance of the same material.
    Model target;
    CopyAppearance(scene, target, false);
    EXPECT_NE(target.material.Get(), instance);
    EXPECT_EQ(target.material->GetName(), "Material Instance");
    EXPECT_EQ(GetInstancedMaterial(*target.material).Get(), gold.Get());
}

// A Material Instance standing for material, as a handle of the module family.
Handle<Module> InstanceOf(const Handle<Material>& material) {
    auto* instance = new MaterialInstance();
    instance->GetInstancedMaterialCell() = material;
    return Handle<Module>(instance);
}

// A Layered Material whose one layer is layer.
Handle<Material> LayeredOver(const Handle<Module>& layer, const char* label) {
    Handle<Material> layered = Named(new LayeredMaterial(), label);
    EXPECT_TRUE(layered->SetChildByName("layer", layer, ModuleType::kAny));
    return layered;
}

using test_support::ProcessLogCapture;

// The target's instance shares its handle with an instance layer of the source, directly or
// through another material: the copy in that handle would hold itself, and preparing or
// shading it would never end. Such a copy is refused whole; a source that leads elsewhere
// is copied as before.
TEST_F(CopyAppearanceTest, OntoAnInstanceTheSourceReachesNothingIsCopied) {
    struct Case {
        const char* what;
        bool reachesTheTarget, throughAnother;
    };
    for (const Case& c : {Case{"direct", true, false}, Case{"through another", true, true},
                          Case{"elsewhere", false, false}}) {
        for (const bool keepMaterialName : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keepMaterialName ? ", keeping" : ""));
            const Handle<Material> gold = Named(new Material(), "gold");
            const Handle<Material> silver = Named(new Material(), "silver");
            Handle<Module> layer = InstanceOf(c.reachesTheTarget ? gold : silver);
            if (c.throughAnother) layer = InstanceOf(LayeredOver(layer, "inner"));
            entry.material = LayeredOver(layer, "Coated");
            scene.material = Handle<Material>::StaticCast(InstanceOf(gold));
            scene.SetLabel("Floor");
            const Handle<Emittance> light = scene.emittance;
            const uint8_t flags = scene.flags;

            const ProcessLogCapture log;
            CopyAppearance(entry, scene, keepMaterialName);
            if (c.reachesTheTarget) {
                EXPECT_EQ(log.Text(),
                          "Error: Model \"Floor\": its material would contain itself - "
                          "appearance not copied.\n");
                EXPECT_EQ(GetInstancedMaterial(*scene.material).Get(), gold.Get());
                EXPECT_EQ(gold->GetName(), "Null Material");
                EXPECT_EQ(gold->GetLabel(), "gold");
                EXPECT_EQ(scene.emittance, light);
                EXPECT_EQ(scene.flags, flags);
            } else {
                EXPECT_EQ(log.Text(), "");
                EXPECT_EQ(gold->GetName(), "Layered Material");
                EXPECT_EQ(gold->GetLabel(), keepMaterialName ? "gold" : "Coated");
                EXPECT_EQ(scene.flags, entry.flags);
            }
            // Both end, whatever was copied.
            scene.material->Prepare();
            entry.material->Prepare();
        }
    }
}

TEST_F(CopyAppearanceTest, PackagesCopyBetweenTheirPackagedModels) {
    ModelPackage package;
    package.material = Named(new Material(), "own");
    CopyAppearance(entry, package, false);
    ASSERT_FALSE(package.packagedModel.IsEmpty());
    EXPECT_EQ(LabelOf(*package.packagedModel), "Glass");
    EXPECT_EQ(LabelOf(package), "own");

    ModelPackage wrapped;
    wrapped.packagedModel = Handle<Model>(new Model());
    wrapped.packagedModel->material = Named(new SnellMaterial(), "Inner");
    CopyAppearance(wrapped, scene, false);
    EXPECT_EQ(LabelOf(scene), "Inner");
}

}  // namespace
}  // namespace vsdk
