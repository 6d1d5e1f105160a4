// test_weighted_texture.cpp: the "Weighted Texture": layers made by name, weights, channel
// paths into the layers, copies and the loops it refuses.
#include "textures/weighted_texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "texture_fixtures.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/checker_texture.h"
#include "textures/constant_texture.h"
#include "textures/image_map.h"

namespace vsdk {
namespace {

using test_support::MakeConstant;

using test_support::ExpectColor;

// A "Weighted Texture" made by name with two constant layers, as a host builds it.
struct TwoLayers {
    // The checks are EXPECT and not ASSERT, because a fatal gtest assertion returns from its
    // function with a value, which a constructor cannot do. A failed command therefore shows up
    // again in the tests' own ASSERT on the child count.
    TwoLayers() : module(context.Create("Weighted Texture")) {
        EXPECT_TRUE(module->ExecuteCommand("Add Constant Texture", &context.group));
        EXPECT_TRUE(module->ExecuteCommand("Add Constant Texture", &context.group));
    }
    // The cast is unchecked, so it relies on the kernel building a WeightedTexture for this name.
    WeightedTexture& Texture() { return static_cast<WeightedTexture&>(*module); }

    // Must stay declared before module: members are initialised in this order and the constructor
    // calls context.Create to fill module. They are destroyed in reverse, so the module goes
    // before its context.
    test_support::KernelContext context;
    Handle<Module> module;
};

TEST(WeightedTexture, SumsItsLayersUnclamped) {
    TwoLayers layers;
    WeightedTexture& texture = layers.Texture();
    ASSERT_EQ(texture.GetName(), "Weighted Texture");
    ASSERT_EQ(texture.GetChildCount(), 2u);
    ASSERT_TRUE(SetChannelParameter(texture, "./Texture-0/Color",
                                    ParameterValue(RGB(0.2f, 0.4f, 0.6f)), nullptr));
    ASSERT_TRUE(
        SetChannelParameter(texture, "./Texture-1/Color", ParameterValue(RGB(1, 1, 1)), nullptr));
    // Layer 0 is left at its default weight of 1, so only the second layer is scaled.
    ASSERT_TRUE(texture.SetParameter("Weight #1", ParameterValue::Real(0.5f), nullptr));

    // Per channel this is 1 · layer 0 + 0.5 · layer 1: 0.2 + 0.5, 0.4 + 0.5 and 0.6 + 0.5. The
    // blue sum of 1.1 lies above 1 on purpose, since a clamp would turn it into 1.
    const RGB expected(0.7f, 0.9f, 1.1f);
    HitRecord hit = HitRecord::Default();
    RGB out;
    // With constant layers the hit, the point and the average must agree, so one expected colour
    // serves all three calls.
    texture.Evaluate({0, 0, 1}, hit, out);
    ExpectColor(out, expected);
    texture.EvaluateAt(3, 4, 5, out);
    ExpectColor(out, expected);
    texture.GetAverageColor(out);
    ExpectColor(out, expected);
    // Normals are summed by weight like colours and are not normalised: (0, 0, 1) · 1 + (0, 0, 1)
    // · 0.5.
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 1.5f});

    ParameterValue value;
    // The channel path reads the same weight that "Weight #1" wrote above.
    ASSERT_TRUE(GetChannelParameter(texture, "./Texture-1/Weight", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.5f);
    // A path is refused when its layer index is past the end, here 5 with two layers, or when the
    // leading "./" is absent, as in the next check, although layer 0 exists.
    EXPECT_FALSE(SetChannelParameter(texture, "./Texture-5/Color", ParameterValue(RGB()), nullptr));
    EXPECT_FALSE(
        SetChannelParameter(texture, "Texture-0/Weight", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(GetChannelParameter(texture, "./Texture-2/Weight", value, nullptr));
    // The list runs layer by layer, each layer's own channels first and its weight after them.
    EXPECT_EQ(test_support::ToTexts(GetChannelParameterNames(texture)),
              (std::vector<std::string>{"./Texture-0/Color", "./Texture-0/Weight",
                                        "./Texture-1/Color", "./Texture-1/Weight"}));
}

TEST(WeightedTexture, AZeroWeightSilencesALayer) {
    TwoLayers layers;
    WeightedTexture& texture = layers.Texture();
    ASSERT_TRUE(
        SetChannelParameter(texture, "./Texture-1/Color", ParameterValue(RGB(1, 0, 0)), nullptr));
    EXPECT_FALSE(texture.IsVoid());
    // An integer is converted to a real weight. Layer 0 still has the colour it was made with, so
    // the sum can only be black because that colour is black too.
    ASSERT_TRUE(texture.SetParameter("Weight #1", ParameterValue::Integer(0), nullptr));
    EXPECT_TRUE(texture.IsBlack());
    EXPECT_TRUE(texture.IsVoid());
    // A weight that is no number is refused: the layer stays silent.
    EXPECT_FALSE(texture.SetParameter(
        "Weight #1", ParameterValue::Real(std::numeric_limits<float>::quiet_NaN()), nullptr));
    EXPECT_TRUE(texture.IsBlack());
}

TEST(WeightedTexture, EmptyIsBlackAndListsOnlyItsCommands) {
    test_support::KernelContext context;
    WeightedTexture texture;
    // Starts white so that the check below proves black was written, not that out was left alone.
    RGB out(1, 1, 1);
    texture.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, RGB());
    HitRecord hit = HitRecord::Default();
    // Without layers the normal is (0, 0, 1) and not the zero vector an empty sum would give.
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 1});
    EXPECT_TRUE(texture.IsVoid());
    EXPECT_TRUE(texture.IsUniform());
    // Weights are parameters per layer, so without layers there is neither a name nor a group to
    // hold one.
    EXPECT_EQ(texture.GetParameterNames(nullptr).Size(), 0);
    EXPECT_EQ(texture.GetParameterGroupCount(), 0u);
    const std::vector<std::string> commands =
        test_support::ToTexts(texture.GetCommandNames(&context.group));
    EXPECT_EQ(commands.front(), "Add Constant Texture");
    EXPECT_EQ(commands.back(), "Remove All");
    // A weighted texture may be a layer of another one, which is why loops have to be refused on
    // insertion.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "Add Weighted Texture"), commands.end());
    // The "Add" commands come from the group passed in. With a null group only the command that
    // needs no factory is left, and adding fails as well.
    EXPECT_EQ(test_support::ToTexts(texture.GetCommandNames(nullptr)),
              std::vector<std::string>{"Remove All"});
    EXPECT_FALSE(texture.ExecuteCommand("Add Constant Texture", nullptr));
    // The command has the right form, but it names a material and only textures can become layers.
    EXPECT_FALSE(texture.ExecuteCommand("Add Whitted Material", &context.group));
}

TEST(WeightedTexture, WeightNamesByIndexAndByLabel) {
    WeightedTexture texture;
    Handle<Module> wood = MakeConstant(RGB(1, 1, 1));
    wood->SetLabel("Wood");
    Handle<Module> woodGrain = MakeConstant(RGB(1, 1, 1));
    woodGrain->SetLabel("Wood Grain");
    // The name passed here is ignored and the child is appended: "anything" and an empty name give
    // layers 0 and 1 in the order of the calls.
    ASSERT_TRUE(texture.SetChildByName("anything", wood, 0));
    ASSERT_TRUE(texture.SetChildByName("", woodGrain, ModuleType::kAny));
    // Labelled layers are still listed by index. The label form below is a second way to address a
    // weight and is not listed.
    EXPECT_EQ(test_support::ToTexts(texture.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Weight #0", "Weight #1"}));
    EXPECT_EQ(texture.GetParameterGroupName(0), "Weighting");
    EXPECT_EQ(texture.GetParameterGroupItem(0, 1), "Weight #1");
    EXPECT_EQ(texture.GetParameterType("Weight #0", nullptr), ParameterType::kReal);

    // "Wood" begins "Wood Grain:Weight": the first layer answers.
    ASSERT_TRUE(texture.SetParameter("Wood Grain:Weight", ParameterValue::Real(0.25f), nullptr));
    EXPECT_EQ(texture.GetWeight(0), 0.25f);
    // The order of the layers decides, not the longest matching label, so "Wood Grain" keeps its
    // default weight.
    EXPECT_EQ(texture.GetWeight(1), 1.0f);
    // A label that matches no layer is refused, unlike an index that matches none, which is
    // accepted further down.
    EXPECT_FALSE(texture.SetParameter("Stone:Weight", ParameterValue::Real(1), nullptr));
    // Weights take other value types: true becomes 1 and the text "0.5" is parsed. Text that is no
    // number is refused and leaves the old weight standing.
    ASSERT_TRUE(texture.SetParameter("Weight #0", ParameterValue::Boolean(true), nullptr));
    EXPECT_EQ(texture.GetWeight(0), 1.0f);
    ASSERT_TRUE(texture.SetParameter("Weight #0", ParameterValue("0.5"), nullptr));
    EXPECT_EQ(texture.GetWeight(0), 0.5f);
    EXPECT_FALSE(texture.SetParameter("Weight #0", ParameterValue("half"), nullptr));
    EXPECT_EQ(texture.GetWeight(0), 0.5f);
    // A colour is accepted but converts to 0, so this call succeeds and silences the layer.
    ASSERT_TRUE(texture.SetParameter("Weight #0", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(texture.GetWeight(0), 0.0f);

    // Unreadable or missing indices answer true and touch nothing.
    ParameterValue value = ParameterValue::Integer(42);
    // The 42 is a marker: a weight that was read would come back as a real, so the unchanged
    // integer type shows that value was not written.
    for (const char* name : {"Weight #7", "Weight #x"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(texture.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kInteger);
        // True from SetParameter is therefore no proof that a weight changed.
        EXPECT_TRUE(texture.SetParameter(name, ParameterValue::Real(9), nullptr));
    }
    // Parameter names are case sensitive.
    EXPECT_FALSE(texture.GetParameter("weight #0", value, nullptr));

    // The label path removes the first layer of that label; its weight goes with it.
    ASSERT_TRUE(texture.SetParameter("Weight #1", ParameterValue::Real(0.75f), nullptr));
    // Weights are stored by layer index, so both must be erased together. Here 0.75 moves from
    // index 1 to 0 along with "Wood Grain".
    ASSERT_TRUE(texture.ExecuteCommand("./Wood/Remove", nullptr));
    ASSERT_EQ(texture.GetChildCount(), 1u);
    EXPECT_EQ(texture.GetWeight(0), 0.75f);
    // Removal compares the whole label: "Wood" no longer finds anything, although "Wood Grain"
    // begins with it. The command word is case sensitive too, as the next check shows.
    EXPECT_FALSE(texture.ExecuteCommand("./Wood/Remove", nullptr));
    EXPECT_FALSE(texture.ExecuteCommand("./Wood Grain/remove", nullptr));
    ASSERT_TRUE(texture.ExecuteCommand("Remove All", nullptr));
    EXPECT_EQ(texture.GetParameterGroupCount(), 0u);
}

TEST(WeightedTexture, RefusesNonTexturesAndLoops) {
    test_support::KernelContext context;
    Handle<Module> outer = context.Create("Weighted Texture");
    Handle<Module> inner = context.Create("Weighted Texture");
    // Refused in turn: an empty handle, a module that is no texture, and the texture itself.
    EXPECT_FALSE(outer->SetChildByName("", Handle<Module>(), 0));
    EXPECT_FALSE(outer->SetChildByName("", context.Create("Pinhole Camera"), 0));
    EXPECT_FALSE(outer->SetChildByName("", outer, 0));
    ASSERT_TRUE(outer->SetChildByName("", inner, 0));
    // The outer texture already holds the inner one, so this would close a loop of two and
    // evaluation would never end.
    EXPECT_FALSE(inner->SetChildByName("", outer, 0));
    // The generic child operations have no writable cell.
    EXPECT_FALSE(outer->RemoveChild(0));
    EXPECT_EQ(outer->GetChildCount(), 1u);

    // Nor may a hand-over make a texture evaluate itself.
    auto& outerTexture = static_cast<WeightedTexture&>(*outer);
    auto& innerTexture = static_cast<WeightedTexture&>(*inner);
    // Taking an evaluator takes its layers. The outer copy lists the inner texture as a layer, so
    // the inner one would reach itself.
    EXPECT_FALSE(innerTexture.AssignEvaluator(*outerTexture.CreateEvaluator()));
    // The other direction is accepted because the inner texture has no layers that could lead
    // back.
    EXPECT_TRUE(outerTexture.AssignEvaluator(innerTexture));
}

TEST(WeightedTexture, CopiesKeepTheirLayersAlive) {
    WeightedTexture texture;
    ASSERT_TRUE(texture.SetChildByName("", MakeConstant(RGB(0.5f, 0.5f, 0.5f)), 0));
    ASSERT_TRUE(texture.SetParameter("Weight #0", ParameterValue::Real(2), nullptr));
    // Three ways to copy follow: a clone, a created evaluator and a hand-over to another texture.
    // Each must hold its own reference to the layer and its own weight, since the source is
    // emptied before they are used.
    Handle<Module> clone = texture.Clone();
    Handle<TextureEvaluator> created = texture.CreateEvaluator();
    WeightedTexture taker;
    ASSERT_TRUE(taker.AssignEvaluator(texture));
    ASSERT_TRUE(texture.ExecuteCommand("Remove All", nullptr));

    auto& cloned = static_cast<WeightedTexture&>(*clone);
    // Only the clone's weight changes, giving 1 · 0.5. The other two copies must still show the
    // weight taken from the source, 2 · 0.5 = 1, so weights are not shared.
    ASSERT_TRUE(cloned.SetParameter("Weight #0", ParameterValue::Real(1), nullptr));
    RGB out;
    cloned.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.5f, 0.5f, 0.5f});
    for (const TextureEvaluator* copy : {created.Get(), taker.GetEvaluator()}) {
        copy->EvaluateAt(0, 0, 0, out);
        ExpectColor(out, {1, 1, 1});
    }
    // The taken layers have weights; the taker's own (empty) member list then rebinds.
    taker.Prepare();
    EXPECT_TRUE(taker.IsBlack());
}

TEST(WeightedTexture, FewerWeightsThanLayersReadAsZero) {
    WeightedTexture two, one;
    ASSERT_TRUE(one.SetChildByName("", MakeConstant(RGB(1, 1, 1)), 0));
    ASSERT_TRUE(two.SetChildByName("", MakeConstant(RGB(1, 0, 0)), 0));
    ASSERT_TRUE(two.SetChildByName("", MakeConstant(RGB(0, 1, 0)), 0));
    // Two layers bound again after taking one layer and its one weight.
    ASSERT_TRUE(two.AssignEvaluator(*one.CreateEvaluator()));
    // Prepare binds the layers again from the texture's own two children but leaves the weights as
    // they were taken, so two layers meet one weight.
    two.Prepare();
    ASSERT_EQ(two.GetLayerCount(), 2u);
    ASSERT_EQ(two.GetWeightCount(), 1u);
    RGB out;
    // The sum is 1 · red + 0 · green, as the second layer has no weight to read.
    two.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {1, 0, 0});
    // Writing through the path does not grow the weight list either.
    EXPECT_FALSE(SetChannelParameter(two, "./Texture-1/Weight", ParameterValue::Real(1), nullptr));
}

TEST(WeightedTexture, ChannelPathsReachNestedLayersAndSkipEmptyCells) {
    WeightedTexture inner;
    ASSERT_TRUE(inner.SetChildByName("", MakeConstant(RGB()), 0));
    WeightedTexture outer;
    ASSERT_TRUE(outer.SetChildByName("", Handle<Module>(new Texture()), 0));  // no evaluator
    // A handle owns its module, so the local inner texture goes in as a clone.
    ASSERT_TRUE(outer.SetChildByName("", inner.Clone(), 0));
    const std::vector<std::string> names = test_support::ToTexts(GetChannelParameterNames(outer));
    // The empty cell lists nothing, not even a weight, but it still counts as a position: the
    // nested layer stays Texture-1.
    EXPECT_EQ(names,
              (std::vector<std::string>{"./Texture-1/Texture-0/Color",
                                        "./Texture-1/Texture-0/Weight", "./Texture-1/Weight"}));
    // Each listed name can be passed back.
    ASSERT_TRUE(
        SetChannelParameter(outer, names[0].c_str(), ParameterValue(RGB(1, 1, 1)), nullptr));
    RGB out;
    // White passes through two weights of 1, and the empty cell adds nothing to the sum.
    outer.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {1, 1, 1});
    // The empty cell takes nothing and stays empty.
    EXPECT_FALSE(SetChannelParameter(outer, "./Texture-0/Color", ParameterValue(RGB()), nullptr));
    EXPECT_TRUE(outer.IsLayerEmpty(0));
    ParameterValue value;
    EXPECT_FALSE(GetChannelParameter(outer, "./Texture-0/Color", value, nullptr));
}

TEST(WeightedTexture, EvaluatesAlikeFromManyThreads) {
    // Layers that cache per hit (an image map's coordinates) and placed ones (a checker).
    auto* bitmap = new BitmapTexture();
    Handle<Bitmap<RGB8>> image(new Bitmap<RGB8>());
    image->Pixels().Resize2D(2, 2);
    image->Pixels().At(0, 0) = RGB8(255, 0, 0);
    image->Pixels().At(0, 1) = RGB8(0, 255, 0);
    image->Pixels().At(1, 0) = RGB8(0, 0, 255);
    image->Pixels().At(1, 1) = RGB8(255, 255, 255);
    bitmap->SetImages(image, {}, {});
    WeightedTexture texture;
    ASSERT_TRUE(texture.SetChildByName("", Handle<Module>(bitmap), 0));
    ASSERT_TRUE(texture.SetChildByName("", Handle<Module>(new CheckerTexture()), 0));
    // Done once before the threads start, so that they share the texture through Evaluate alone.
    texture.Prepare();

    constexpr int kThreads = 4;
    constexpr int kPoints = 500;
    // Each call has its own hit and its own result vector. The texture is the only object the
    // threads have in common.
    const auto evaluate = [&](std::vector<RGB>& colors) {
        HitRecord hit = HitRecord::Default();
        for (int i = 0; i < kPoints; ++i) {
            const float x = 0.002f * static_cast<float>(i);
            hit.shadingFrame.translation = {x, 1 - x, 0.5f};
            hit.parameters = {x, 1 - x, 0, 0};
            // The hit is reused for all points, so what a layer cached in it must be marked stale
            // after each move. Otherwise a layer could answer with the coordinates of the previous
            // point.
            hit.parametersValid = 1;
            hit.localPointValid = 0;
            hit.textureCoordinatesValid = 0;
            texture.Evaluate({0, 0, 1}, hit, colors[static_cast<size_t>(i)]);
        }
    };
    std::vector<RGB> expected(kPoints);
    evaluate(expected);
    // Sized in full beforehand, so no vector is moved while a thread writes into it.
    std::vector<std::vector<RGB>> results(kThreads, std::vector<RGB>(kPoints));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(evaluate, std::ref(results[static_cast<size_t>(t)]));
    for (std::thread& thread : threads)
        thread.join();
    // Compared exactly and without a tolerance: the same calculation on the same input must give
    // the same bits in each thread.
    for (const std::vector<RGB>& colors : results)
        EXPECT_TRUE(colors == expected);
}

TEST(FindImageMap, FindsTheFirstImageLayer) {
    test_support::KernelContext context;
    WeightedTexture texture;
    ASSERT_TRUE(texture.ExecuteCommand("Add Constant Texture", &context.group));
    ASSERT_TRUE(texture.ExecuteCommand("Add Bitmap Texture", &context.group));
    ASSERT_TRUE(texture.SetParameter("Weight #1", ParameterValue::Real(0.3f), nullptr));
    // No valid result is negative, so a weight that was not written would be noticed.
    float weight = -1;
    const ImageMap* map = FindImageMap(&texture, weight);
    ASSERT_NE(map, nullptr);
    // The constant layer 0 is skipped, and the result is the layer itself, not a copy, along with
    // that layer's weight.
    EXPECT_EQ(map, &texture.GetLayer(1));
    EXPECT_EQ(weight, 0.3f);
    // An image map passed in directly is its own answer with weight 1. Where none is found the
    // result is null and the weight 0.
    EXPECT_EQ(FindImageMap(map, weight), map);
    EXPECT_EQ(weight, 1.0f);
    EXPECT_EQ(FindImageMap(&texture.GetLayer(0), weight), nullptr);
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(FindImageMap(nullptr, weight), nullptr);
}

}  // namespace
}  // namespace vsdk
