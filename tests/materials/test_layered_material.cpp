// test_layered_material.cpp: the "Layered Material" module: layers, weights, commands, groups,
// copies and the scattering of its prepared layers. Layers are created through the Linker.
#include "materials/layered_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.h"
#include "materials/diffuse_material.h"
#include "materials/material_instance.h"
#include "materials/scattering_checks.h"
#include "scene/scene.h"
#include "support/kernel_context.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::KernelContext;

// Names come in child index order, so comparing the result checks where layers and weights stand
// as well as their labels. A child without a label shows up under its module name, and a material
// without children gives an empty list.
std::vector<std::string> ChildNames(const Module& module) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < module.GetChildCount(); ++i)
        names.emplace_back(module.GetChildName(i).CStr());
    return names;
}

using Names = std::vector<std::string>;

// A grey reflectance r gives the response r · cos/π, the form the expected values below are worked
// out with: 0.8 at 30 degrees gives 0.8 · 0.866 / π ≈ 0.2205.
Handle<Module> DiffuseOf(float reflectance) {
    Handle<Module> material(new DiffuseMaterial());
    material->SetChildByName("./Reflectance/",
                             Handle<Module>(new ConstantTexture(test_support::Grey(reflectance))),
                             ModuleType::kAny);
    return material;
}

// The label is what SetChildByName compares with the name it is given: a match replaces that
// child, anything else appends a new one.
Handle<Module> WeightOf(float weight, const char* label) {
    Handle<Module> texture(new ConstantTexture(test_support::Grey(weight)));
    texture->SetLabel(label);
    return texture;
}

// Each test gets a new fixture, hence an empty material. The context is declared first, so it is
// destroyed last and outlives the material.
class LayeredMaterialTest : public testing::Test {
  protected:
    // Add needs the group passed here: the same command with a null context is refused in the
    // first test.
    bool Run(const char* command) { return material.ExecuteCommand(command, &context.group); }

    KernelContext context;
    LayeredMaterial material;
};

TEST_F(LayeredMaterialTest, AddedLayersAreNumberedPastTheLargestNumber) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Run("Add Snell Material"));
    EXPECT_EQ(ChildNames(material), (Names{"#0", "#1", "#2"}));
    EXPECT_EQ(material.GetSubMaterialCount(), 3u);
    EXPECT_EQ(material.GetSubMaterial(1)->GetName(), "Snell Material");
    EXPECT_TRUE(material.GetSubMaterial(3).IsEmpty());
    ASSERT_TRUE(Run("./#1/Remove"));
    // The numbers left are 0 and 2, so the new layer gets 2 + 1 = 3. Neither the freed 1 nor the
    // child count, 2, is used; the count would repeat a label.
    ASSERT_TRUE(Run("Add Thin Glass Material"));
    EXPECT_EQ(ChildNames(material), (Names{"#0", "#2", "#3"}));

    // "#" and a number count whatever follows; other labels do not.
    Handle<Module> seventh = context.Create("Snell Material");
    // Read as 7, this label makes the next added layer "#8" below. Had "x#9" counted too, the next
    // one would be "#10".
    seventh->SetLabel("#7th");
    ASSERT_TRUE(material.SetChildByName("#7th", seventh, ModuleType::kAny));
    Handle<Module> other = context.Create("Snell Material");
    other->SetLabel("x#9");
    ASSERT_TRUE(material.SetChildByName("x#9", other, ModuleType::kAny));
    ASSERT_TRUE(Run("Add Snell Material"));
    EXPECT_EQ(material.GetChildName(material.GetChildCount() - 1), "#8");

    // Refused: no material of that name, a texture module, no registry.
    const uint32_t count = material.GetChildCount();
    EXPECT_FALSE(Run("Add Velvet Material"));
    EXPECT_FALSE(Run("Add Constant Texture"));
    EXPECT_FALSE(material.ExecuteCommand("Add Snell Material", nullptr));
    EXPECT_FALSE(Run("./nobody/Remove"));
    // A label alone, with no command behind it, is refused even though the layer exists.
    EXPECT_FALSE(Run("./#0"));
    EXPECT_EQ(material.GetChildCount(), count);

    ASSERT_TRUE(Run("Remove All"));
    EXPECT_EQ(material.GetChildCount(), 0u);
    EXPECT_EQ(material.GetSubMaterialCount(), 0u);
}

TEST_F(LayeredMaterialTest, WeightsFollowTheLayers) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Run("Add Snell Material"));
    // Creates one weight per layer. Weights stand behind all layers among the children, so with
    // three layers the weight of layer i is child 3 + i.
    ASSERT_TRUE(Run("Fill Weights"));
    EXPECT_EQ(ChildNames(material),
              (Names{"#0", "#1", "#2", "Weight #0", "Weight #1", "Weight #2"}));
    // Channel and cell indices count weights only: channel 2 is child 5 here, and index 3 is
    // already past the end.
    EXPECT_EQ(material.GetTextureChannelCount(), 3u);
    ASSERT_NE(material.GetEvaluatorCell(2), nullptr);
    EXPECT_EQ(material.GetEvaluatorCell(2)->Get(),
              (*material.GetTextureChannel(2))->GetEvaluator());
    EXPECT_EQ(material.GetEvaluatorCell(3), nullptr);

    // Once the layers are weighted, a new layer brings its own weight: 4 layers and 4 weights make
    // 8 children, with the new weight last, at index 7.
    ASSERT_TRUE(Run("Add Snell Material"));
    EXPECT_EQ(material.GetChildName(7), "Weight #3");
    EXPECT_FALSE(Run("./Weight #1/Remove")) << "weights go with their layers";
    EXPECT_EQ(material.GetChildCount(), 8u);

    // A weight's channel command keeps the weight's label; a void weight drops its layer.
    ASSERT_TRUE(Run("./Weight #1/Reset"));
    // Four layers come first, so the second weight is child 4 + 1 = 5.
    EXPECT_EQ(material.GetChildName(5), "Weight #1");
    EXPECT_EQ((*material.GetTextureChannel(1))->GetName(), "Null Texture");
    // The null texture makes the weight of "#1" void, so the layer and its weight go together and
    // the remaining pairs keep their labels.
    material.Simplify();
    EXPECT_EQ(ChildNames(material),
              (Names{"#0", "#2", "#3", "Weight #0", "Weight #2", "Weight #3"}));
    ASSERT_TRUE(Run("./Weight #2/Set Constant Texture"));
    // With "#1" gone, "Weight #2" has moved up to channel 1, which is child 3 + 1 = 4.
    EXPECT_EQ((*material.GetTextureChannel(1))->GetName(), "Constant Texture");
    EXPECT_EQ(material.GetChildName(4), "Weight #2");
    EXPECT_FALSE(Run("./Weight #2/Color")) << "not a command of the texture";

    // Removing a layer past the weights leaves them.
    ASSERT_TRUE(Run("Remove Weights"));
    // One weight now faces three layers. It belongs to "#0" by position, so removing "#3", at
    // index 2, has no weight to take along.
    ASSERT_TRUE(material.SetChildByName("W", WeightOf(1, "W"), ModuleType::kAny));
    ASSERT_TRUE(Run("./#3/Remove"));
    EXPECT_EQ(ChildNames(material), (Names{"#0", "#2", "W"}));
}

TEST_F(LayeredMaterialTest, ParameterGroupsFollowTheCounts) {
    struct Group {
        std::string name;
        std::vector<std::string> items;
        std::vector<uint32_t> flags;
    };
    // Captures the material by reference, so each call reads the groups as they are at that
    // moment.
    auto groups = [&] {
        std::vector<Group> result;
        for (uint32_t g = 0; g < material.GetParameterGroupCount(); ++g) {
            Group group{material.GetParameterGroupName(g).CStr(), {}, {}};
            // The bound is inclusive: one item past the end is read as well, so each expected list
            // closes with an empty name and each flag list with 0.
            for (uint32_t i = 0; i <= material.GetParameterGroupSize(g); ++i) {
                group.items.emplace_back(material.GetParameterGroupItem(g, i).CStr());
                group.flags.push_back(material.GetParameterGroupItemFlag(g, i));
            }
            result.push_back(group);
        }
        return result;
    };
    EXPECT_TRUE(groups().empty());

    ASSERT_TRUE(material.SetChildByName("W", WeightOf(1, "W"), ModuleType::kAny));
    // Weights without layers: "Commands" first, then an empty group.
    std::vector<Group> shown = groups();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "Commands");
    EXPECT_EQ(shown[0].items, (std::vector<std::string>{"Fill Weights", "Remove Weights", ""}));
    EXPECT_EQ(shown[1].name, "");
    EXPECT_EQ(shown[1].items, (std::vector<std::string>{""}));

    ASSERT_TRUE(Run("Remove Weights"));
    // With a layer but no weights, "Remove Weights" is no longer shown and the unnamed group is
    // gone.
    ASSERT_TRUE(Run("Add Snell Material"));
    shown = groups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "Commands");
    EXPECT_EQ(shown[0].items, (std::vector<std::string>{"Fill Weights", ""}));
    EXPECT_EQ(shown[0].flags, (std::vector<uint32_t>{1, 0}));

    // A weight command can also be run by setting the parameter of its name. It adds a weight,
    // which puts the "Weighting" group ahead of "Commands".
    ASSERT_TRUE(
        material.SetParameter("Fill Weights", ParameterValue::Boolean(true), &context.group));
    shown = groups();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "Weighting");
    EXPECT_EQ(shown[0].items, (std::vector<std::string>{"Weight #0", ""}));
    // Weight items carry flag 5, command items flag 1.
    EXPECT_EQ(shown[0].flags, (std::vector<uint32_t>{5, 0}));
    EXPECT_EQ(shown[1].flags, (std::vector<uint32_t>{1, 1, 0}));

    ParameterValue value;
    // The weight commands can be read as parameters, by their exact spelling only, yet
    // GetParameterNames below lists none of them.
    ASSERT_TRUE(material.GetParameter("Remove Weights", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_FALSE(material.GetParameter("remove weights", value, nullptr));
    EXPECT_FALSE(material.SetParameter("Add Snell Material", value, &context.group));
    EXPECT_EQ(material.GetParameterNames(nullptr).Size(), 0);
}

TEST_F(LayeredMaterialTest, CommandListOffersLayersAndWeightsBelowTheirLabels) {
    ASSERT_TRUE(Run("Add Thin Glass Material"));
    // Unlabelled, this layer reads as its module name, which is then not offered again.
    ASSERT_TRUE(material.SetChildByName("", context.Create("Snell Material"), ModuleType::kAny));
    // The second layer has no number in its label, but its weight is still "Weight #1".
    ASSERT_TRUE(Run("Fill Weights"));
    const Array<String> names = material.GetCommandNames(&context.group);
    std::vector<std::string> listed;
    for (const String& name : names)
        listed.emplace_back(name.CStr());
    auto has = [&](const std::string& name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    };
    // Samples each kind of entry: the material's own commands, a layer's removal, commands of a
    // layer's channels, and the weights' commands.
    for (const char* expected :
         {"Add Thin Glass Material", "Add Layered Material", "Remove All", "./#0/Remove",
          "./#0/Reflectance/Set Constant Texture", "./Snell Material/Remove",
          "./Snell Material/Refraction/Set Bitmap Texture", "Fill Weights", "Remove Weights",
          "./Weight #0/Reset", "./Weight #1/Set Bitmap Texture"}) {
        EXPECT_TRUE(has(expected)) << expected;
    }
    // Thin glass stays on offer although a thin glass layer exists, because that layer reads as
    // "#0". Only a child that reads as the module name hides its Add command.
    EXPECT_FALSE(has("Add Snell Material"));
    EXPECT_EQ(context.group.Members().Size(), 1) << "the context is left as it was";

    // A layer's own command runs below its label.
    ASSERT_TRUE(Run("./#0/Reflectance/Set Constant Texture"));
    EXPECT_EQ(material.GetSubMaterial(0)->GetChildName(0), "./Reflectance/Constant Texture");
}

// The path-level list is the material's own list, which holds the layers' path commands
// already, followed by the weights' own commands: nothing twice.
TEST_F(LayeredMaterialTest, PathCommandListNamesEachCommandOnce) {
    ASSERT_TRUE(Run("Add Thin Glass Material"));
    // Unlabelled, the inner material is addressed by its module name, and it numbers its own
    // layers from "#0" again.
    ASSERT_TRUE(material.SetChildByName("", context.Create("Layered Material"), ModuleType::kAny));
    ASSERT_TRUE(Run("./Layered Material/Add Snell Material"));
    ASSERT_TRUE(Run("Fill Weights"));
    // Gives one weight a texture with commands of its own; without it the two lists would not
    // differ in length.
    ASSERT_TRUE(Run("./Weight #1/Set Weighted Texture"));
    const Array<String> own = material.GetCommandNames(&context.group);
    const Array<String> all = material.GetCommandNamesAtPath(&context.group);
    std::vector<std::string> listed;
    for (const String& name : all)
        listed.emplace_back(name.CStr());
    for (const char* once :
         {"./#0/Reflectance/Set Constant Texture", "./#0/Remove", "./Layered Material/#0/Remove",
          "./Layered Material/#0/Refraction/Set Bitmap Texture"}) {
        EXPECT_EQ(std::count(listed.begin(), listed.end(), once), 1) << once;
    }
    std::vector<std::string> sorted = listed;
    // Sorting brings equal names together for adjacent_find. It works on a copy, since the checks
    // further down need the listed order.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_GT(all.Size(), own.Size()) << "the weighted texture's own commands follow";
    for (int32_t i = 0; i < own.Size(); ++i)
        EXPECT_EQ(all[i], own[i]) << i;
    for (int32_t i = own.Size(); i < all.Size(); ++i)
        EXPECT_TRUE(listed[i].starts_with("./Weight #1/")) << listed[i];
    EXPECT_EQ(context.group.Members().Size(), 1) << "the context is left as it was";
}

TEST_F(LayeredMaterialTest, ChildrenByNameReplaceOrAppendAndNeverHoldTheMaterial) {
    Handle<Module> glass = context.Create("Snell Material");
    glass->SetLabel("glass");
    ASSERT_TRUE(material.SetChildByName("glass", glass, ModuleType::kAny));
    Handle<Module> other = context.Create("Thin Glass Material");
    // Found by the label "glass", the old layer is replaced. The new one has no label and does not
    // take over the old, so it reads as "Thin Glass Material" below.
    ASSERT_TRUE(material.SetChildByName("glass", other, ModuleType::kAny));
    EXPECT_EQ(material.GetChildCount(), 1u) << "replaced by label";
    EXPECT_EQ(material.GetSubMaterial(0), other);
    EXPECT_EQ(&material.GetSubMaterial(0)->GetBSDF(), &static_cast<Material&>(*other).GetBSDF());

    // No child is called "Weight", so this one is appended and keeps its label "first". The next
    // call finds it by that label.
    ASSERT_TRUE(material.SetChildByName("Weight", WeightOf(0.5f, "first"), ModuleType::kAny));
    ASSERT_TRUE(material.SetChildByName("first", WeightOf(0.25f, "second"), ModuleType::kAny));
    EXPECT_EQ(ChildNames(material), (Names{"Thin Glass Material", "first"}))
        << "a replacing weight takes the label it was set by";

    EXPECT_FALSE(material.SetChildByName("x", Handle<Module>(new Module()), ModuleType::kAny));
    EXPECT_FALSE(material.SetChildByName("x", Handle<Module>(), ModuleType::kAny));

    // Itself, a layered material holding it, or an instance standing for it.
    Handle<Module> outer(new LayeredMaterial());
    // The material is a member of the fixture, not an object made with new, so its handle comes
    // from Borrow.
    Handle<Module> self = Handle<Module>::Borrow(&material);
    EXPECT_FALSE(material.SetChildByName("x", self, ModuleType::kAny));
    // Holding the material from outside is allowed. Adding outer to the material afterwards would
    // close a ring, which is refused.
    ASSERT_TRUE(outer->SetChildByName("inner", self, ModuleType::kAny));
    EXPECT_FALSE(material.SetChildByName("x", outer, ModuleType::kAny));
    // The same ring with one more step: the instance stands for outer, and outer holds the
    // material.
    Handle<Module> instance(new MaterialInstance());
    static_cast<MaterialInstance&>(*instance).GetInstancedMaterialCell() =
        Handle<Material>::StaticCast(outer);
    EXPECT_FALSE(material.SetChildByName("x", instance, ModuleType::kAny));
    EXPECT_EQ(material.GetChildCount(), 2u);
    material.Prepare();  // ends
}

TEST_F(LayeredMaterialTest, CloneSharesNoLayerOrWeight) {
    ASSERT_TRUE(material.SetChildByName("a", DiffuseOf(0.8f), ModuleType::kAny));
    ASSERT_TRUE(material.SetChildByName("w", WeightOf(0.5f, "w"), ModuleType::kAny));
    material.SetLabel("mix");
    material.Prepare();
    const Handle<Module> copy = material.Clone();
    auto& clone = static_cast<LayeredMaterial&>(*copy);
    EXPECT_EQ(clone.GetLabel(), "mix");
    ASSERT_EQ(clone.GetChildCount(), 2u);
    EXPECT_NE(clone.GetSubMaterial(0), material.GetSubMaterial(0));
    EXPECT_NE(*clone.GetTextureChannel(0), *material.GetTextureChannel(0));
    // The copied cell has to be bound to the copied texture; bound to the source's, it would
    // follow the wrong weight.
    EXPECT_EQ(clone.GetEvaluatorCell(0)->Get(), (*clone.GetTextureChannel(0))->GetEvaluator());

    // The copy scatters like its source, through its own layers.
    HitRecord hit;
    const Point3D wo{0, 0, 1}, wi = test_support::AtAngle(30);
    RGB source, copied;
    ASSERT_NE(material.GetBSDF().Evaluate(wo, hit, wi, source, -1), 0);
    ASSERT_NE(clone.GetBSDF().Evaluate(wo, hit, wi, copied, -1), 0);
    EXPECT_EQ(source, copied);
    // Blackens the copy's weight only. The source must still give 0.8 · 0.5 · cos 30° / π ≈
    // 0.1103.
    static_cast<ConstantTexture&>(**clone.GetTextureChannel(0)).SetColor(RGB{0, 0, 0});
    ASSERT_NE(material.GetBSDF().Evaluate(wo, hit, wi, source, -1), 0);
    EXPECT_NEAR(source.r, 0.8f * 0.5f * 0.8660254f / 3.14159265f, 1e-6f);
}

TEST_F(LayeredMaterialTest, WeightedDiffuseLayersMixTheirAlbedos) {
    ASSERT_TRUE(material.SetChildByName("a", DiffuseOf(0.8f), ModuleType::kAny));
    ASSERT_TRUE(material.SetChildByName("b", DiffuseOf(0.6f), ModuleType::kAny));
    ASSERT_TRUE(material.SetChildByName("w0", WeightOf(0.5f, "w0"), ModuleType::kAny));
    ASSERT_TRUE(material.SetChildByName("w1", WeightOf(0.4f, "w1"), ModuleType::kAny));
    material.Prepare();
    const BSDF& bsdf = material.GetBSDF();
    EXPECT_EQ(bsdf.GetKind(), ScatteringKind::kLayered);
    const Point3D wo = test_support::AtAngle(20);
    const float albedo = 0.8f * 0.5f + 0.6f * 0.4f;  // 0.64, below 1
    const RGB quadrature = test_support::QuadratureAlbedo(bsdf, wo, -1);
    EXPECT_NEAR(quadrature.g, albedo, 2e-3f);
    // Checks sampling against the same albedo as the quadrature. The tolerance is 4 standard
    // errors of the mean over 200000 draws.
    const test_support::WeightMean mean =
        test_support::MeanSampleWeight(bsdf, wo, ScatteringSample(), 200000);
    EXPECT_NEAR(Luminance(mean.mean), albedo, 4 * mean.standardError);
    // Each layer's density is its survival (its reflectance) times cos/π; the layers are
    // chosen with 0.5/0.9 and 0.4/0.9 (an unweighted mean would give 0.7 cos/π).
    HitRecord hit;
    const Point3D wi = test_support::AtAngle(60);
    // At 60 degrees the cosine is 0.5: 0.64 / 0.9 · 0.5 / π ≈ 0.1132, against 0.1114 for layers
    // chosen equally often, far apart at a tolerance of 1e-6.
    const float mixture = (0.5f * 0.8f + 0.4f * 0.6f) / 0.9f * 0.5f / 3.14159265f;
    EXPECT_NEAR(bsdf.GetPDF(wo, hit, ScatteringSample(), wi, false), mixture, 1e-6f);
}

// An instance layer scatters as the material it stands for now: a rebinding takes effect
// at once, without a Prepare, and the material it stood for before may go.
TEST_F(LayeredMaterialTest, InstanceLayerScattersAsItsCurrentMaterial) {
    Kernel kernel;
    kernel.SetActiveScene(Handle<Scene>(new Scene()));
    Array<Handle<Material>>& named = kernel.GetActiveScene()->materialInstances;
    for (const auto& [label, reflectance] : {std::pair{"bright", 0.8f}, std::pair{"dim", 0.2f}}) {
        Handle<Module> layer = DiffuseOf(reflectance);
        layer->SetLabel(label);
        named.Append(Handle<Material>::StaticCast(layer));
    }
    // The instance gets the kernel because it finds its material by label among the active scene's
    // materialInstances.
    Handle<Module> instance(new MaterialInstance(&kernel));
    instance->SetLabel("bright");
    ASSERT_TRUE(material.SetChildByName("layer", instance, ModuleType::kAny));
    // The only Prepare in this test; the values after the relabelling have to come out right
    // without another.
    material.Prepare();
    HitRecord hit;
    const Point3D wo{0, 0, 1}, wi = test_support::AtAngle(30);
    const float cosineOverPi = 0.8660254f / 3.14159265f;
    RGB out;
    ASSERT_NE(material.GetBSDF().Evaluate(wo, hit, wi, out, -1), 0);
    EXPECT_NEAR(out.g, 0.8f * cosineOverPi, 1e-6f);

    instance->SetLabel("dim");
    named.Remove(0, 1);
    // Remove alone may leave a handle in a spare slot of the array, which would keep the bright
    // material alive.
    named.ReleaseSpareSlots();  // the material the layer stood for is gone
    ASSERT_NE(material.GetBSDF().Evaluate(wo, hit, wi, out, -1), 0);
    EXPECT_NEAR(out.g, 0.2f * cosineOverPi, 1e-6f);
    // The density must follow the rebinding as the value does: 0.2 · 0.866 / π ≈ 0.0551, where the
    // old material gave 0.2205.
    EXPECT_NEAR(material.GetBSDF().GetPDF(wo, hit, ScatteringSample(), wi, false),
                0.2f * cosineOverPi, 1e-6f);
}

}  // namespace
}  // namespace vsdk
