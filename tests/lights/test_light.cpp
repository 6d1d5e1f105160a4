// test_light.cpp: the light settings object, its emittance commands and light groups.
#include "lights/light.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lights/omni_light.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::KernelContext;
using test_support::ToTexts;
using Texts = std::vector<std::string>;

// Reads a parameter by path for the checks below. A refused path is recorded by EXPECT_TRUE and
// named by the streamed path, and the test then goes on with whatever value holds. ASSERT_TRUE
// cannot stand here, since Google Test allows it only in functions that return void.
ParameterValue Read(Module& module, const char* path) {
    ParameterValue value;
    EXPECT_TRUE(module.GetParameterAtPath(path, value, nullptr)) << path;
    return value;
}

// An Omni Light with a white Constant Texture.
Handle<Emittance> WhiteOmni() {
    Handle<Emittance> omni(new OmniLight());
    EXPECT_TRUE(omni->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    return omni;
}

// Assigns the emittance field directly instead of going through SetChildByName, so tests using
// this helper do not depend on the child checks tested separately below.
Handle<Light> LightWith(const Handle<Emittance>& emittance) {
    Handle<Light> light(new Light());
    light->emittance = emittance;
    return light;
}

// Each parameter is written with values of its own and of foreign types, then checked through the
// field or by reading it back. A value that cannot be converted either is refused and leaves the
// field alone, or is accepted and stores a zero or default.
TEST(Light, ParametersStoreTheirConversionWhateverTheType) {
    Light light;
    EXPECT_EQ(light.GetName(), "Default Light");
    EXPECT_EQ(light.GetType(), ModuleType::kLight);
    EXPECT_EQ(light.frame.type, Transform::kOrthonormal);
    EXPECT_EQ(ToTexts(light.GetParameterNames(nullptr)),
              (Texts{"Enabled", "Shadow", "Soft Shadow", "Negative Light", "Global Photons",
                     "Caustic Photons", "Multiplier", "Frame", "Focus Distance", "Radius",
                     "Shadow Color"}));
    EXPECT_TRUE(Read(light, "Shadow").GetBoolean());
    // The parameter is the inverse of the field behind it: writing false to "Shadow" sets
    // shadowless to 1, and reading has to negate it again to give false.
    ASSERT_TRUE(light.SetParameter("Shadow", ParameterValue::Boolean(false), nullptr));
    EXPECT_EQ(light.shadowless, 1);
    EXPECT_FALSE(Read(light, "Shadow").GetBoolean());

    // A real becomes a flag by being nonzero, not by truncation: 0.5 cut to an integer would give
    // 0, yet enabled must be 1.
    ASSERT_TRUE(light.SetParameter("Enabled", ParameterValue::Real(0.5f), nullptr));
    EXPECT_EQ(light.enabled, 1);
    // A text must be wholly the flag's integer or the number; others are refused.
    EXPECT_FALSE(light.SetParameter("Enabled", ParameterValue("yes"), nullptr));
    EXPECT_EQ(light.enabled, 1);
    EXPECT_TRUE(light.SetParameter("Enabled", ParameterValue("0"), nullptr));
    EXPECT_EQ(light.enabled, 0);
    ASSERT_TRUE(light.SetParameter("Radius", ParameterValue::Integer(3), nullptr));
    EXPECT_EQ(light.radius, 3.0f);
    EXPECT_FALSE(light.SetParameter("Radius", ParameterValue("big"), nullptr));
    EXPECT_EQ(light.radius, 3.0f);
    // Unlike the text "big", which is refused and leaves 3, a colour is accepted for a number and
    // stores 0.
    EXPECT_TRUE(light.SetParameter("Radius", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(light.radius, 0.0f);
    // Nothing above writes "Focus Distance", so 4 is the value a new light starts with.
    EXPECT_EQ(Read(light, "Focus Distance").GetReal(), 4.0f);

    Transform moved;
    moved.translation = {1, 2, 3};
    ASSERT_TRUE(light.SetParameter("Frame", ParameterValue::FromTransform(moved), nullptr));
    EXPECT_EQ(Read(light, "Frame").GetTransform().translation.y, 2.0f);
    // A colour holds no transform, yet the write succeeds and puts back a frame without
    // translation: y goes from 2 to 0 instead of keeping the moved frame.
    ASSERT_TRUE(light.SetParameter("Frame", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(light.frame.translation.y, 0.0f);
    ASSERT_TRUE(light.SetParameter("Shadow Color", ParameterValue(RGB(0.5f, 0, 0)), nullptr));
    EXPECT_EQ(Read(light, "Shadow Color").GetRGB().r, 0.5f);
    // Parameter names are matched with their case, so "shadow" is not "Shadow".
    EXPECT_FALSE(light.SetParameter("shadow", ParameterValue::Boolean(true), nullptr));
    EXPECT_EQ(light.GetParameterDescription("Shadow", nullptr),
              "If true, then this light will produce shadows.");
}

TEST(Light, ChildrenAreTheEmittanceThenTheSubLights) {
    Light light;
    // With an empty name the type of the child decides where it goes: an emittance fills the
    // single emittance slot, while a light is appended to subLights. The child index follows the
    // same order, emittance first.
    EXPECT_TRUE(light.SetChildByName("", Handle<Module>(new OmniLight()), 0));
    EXPECT_EQ(light.emittance->GetName(), "Omni Light");
    EXPECT_TRUE(light.SetChildByName("", Handle<Module>(new Light()), 0));
    EXPECT_EQ(light.GetChildCount(), 2u);
    // A texture fits neither place, and an empty handle is refused too, so it cannot be used to
    // clear the emittance through this call.
    EXPECT_FALSE(light.SetChildByName("", Handle<Module>(new ConstantTexture()), 0));
    EXPECT_FALSE(light.SetChildByName("", Handle<Module>(), 0));
    EXPECT_EQ(light.GetChildName(0), "Omni Light");
    EXPECT_EQ(light.GetChildName(1), "Default Light");
}

TEST(Light, ALightHoldingThisOneIsRefusedAsASubLight) {
    Handle<Light> top(new Light());
    Handle<Light> middle(new Light());
    ASSERT_TRUE(top->SetChildByName("", middle, 0));
    // Three ways to close a loop are tried: a light under itself, with and without sub-lights, and
    // a parent under its own child. Cloning copies the sub-lights as well, so a loop would give
    // that descent no end.
    EXPECT_FALSE(top->SetChildByName("", top, 0));
    EXPECT_FALSE(middle->SetChildByName("", top, 0));
    EXPECT_FALSE(middle->SetChildByName("", middle, 0));
    EXPECT_EQ(top->subLights.Size(), 1);
    EXPECT_EQ(middle->subLights.Size(), 0);
    // A light already elsewhere in the tree may appear twice: no cycle arises.
    EXPECT_TRUE(top->SetChildByName("", middle, 0));
    // The count of 3 is the emittance slot, which counts even while empty, plus the two entries
    // for middle.
    EXPECT_EQ(top->Clone()->GetChildCount(), 3u);
}

// Command paths start with the name of the current emittance, or "Null Emittance" without one, so
// the valid paths change after each successful command. The steps below therefore depend on their
// order.
TEST(Light, CommandsReplaceTheEmittanceByItsLabel) {
    KernelContext kernel;
    Light light;
    const Texts empty = ToTexts(light.GetCommandNames(&kernel.group));
    EXPECT_EQ(empty.front(), "./Null Emittance/Set Omni Light");
    EXPECT_EQ(empty.back(), "./Null Emittance/Reset");
    // Reset on a light without an emittance succeeds and changes nothing. It needs no kernel
    // group, as it creates no module.
    EXPECT_TRUE(light.ExecuteCommand("./Null Emittance/Reset", nullptr));
    EXPECT_TRUE(light.emittance.IsEmpty());

    ASSERT_TRUE(light.ExecuteCommand("./Null Emittance/Set Omni Light", &kernel.group));
    EXPECT_EQ(light.emittance->GetName(), "Omni Light");
    // The emittance already in place is left out of the choices, so "Set Omni Light" is gone from
    // the list, while Reset stays last.
    const Texts withOmni = ToTexts(light.GetCommandNames(&kernel.group));
    EXPECT_EQ(withOmni, (Texts{"./Omni Light/Set Diffuse Light", "./Omni Light/Set Spot Light",
                               "./Omni Light/Reset"}));
    // Set needs the kernel group to find the named emittance, so the same command that succeeds
    // two lines below fails with a null group.
    EXPECT_FALSE(light.ExecuteCommand("./Omni Light/Set Spot Light", nullptr));
    EXPECT_FALSE(light.ExecuteCommand("./Omni Light/Set No Such Light", &kernel.group));
    ASSERT_TRUE(light.ExecuteCommand("./Omni Light/Set Spot Light", &kernel.group));
    EXPECT_EQ(light.emittance->GetName(), "Spot Light");
    // The label must match in full and the leading "./" is required: "Spot" is only part of "Spot
    // Light", and the next path lacks the prefix.
    EXPECT_FALSE(light.ExecuteCommand("./Spot/Set Omni Light", &kernel.group));
    EXPECT_FALSE(light.ExecuteCommand("Spot Light/Reset", &kernel.group));
    EXPECT_TRUE(light.ExecuteCommand("./Spot Light/Reset", nullptr));
    EXPECT_TRUE(light.emittance.IsEmpty());
}

TEST(Light, CloneSharesNoEmittanceAndNoSubLight) {
    Handle<Light> light = LightWith(WhiteOmni());
    light->SetLabel("Lamp");
    light->multiplier = 3;
    ASSERT_TRUE(light->SetChildByName("", LightWith(WhiteOmni()), 0));
    const Handle<Module> copy = light->Clone();
    const Light& clone = static_cast<const Light&>(*copy);
    EXPECT_EQ(clone.GetLabel(), "Lamp");
    EXPECT_EQ(clone.multiplier, 3.0f);
    ASSERT_EQ(clone.subLights.Size(), 1);
    EXPECT_NE(clone.subLights[0].Get(), light->subLights[0].Get());
    // Differing pointers are asserted before the write, because a shared emittance would make the
    // next check meaningless. Changing the attenuation of the clone must leave the original at
    // "None".
    ASSERT_NE(clone.emittance.Get(), light->emittance.Get());
    ASSERT_TRUE(clone.emittance->SetParameter("Attenuation", ParameterValue("Inverse"), nullptr));
    EXPECT_EQ(Read(*light->emittance, "Attenuation").GetString(), "None");
}

TEST(LightGroups, ALoneLightShowsItsGroupsThenItsEmittances) {
    Light bare;
    EXPECT_EQ(bare.GetParameterGroupCount(), 2u);
    EXPECT_EQ(bare.GetParameterGroupName(0), "Flags");
    EXPECT_EQ(bare.GetParameterGroupSize(0), 6u);
    EXPECT_EQ(bare.GetParameterGroupItem(0, 5), "Caustic Photons");
    EXPECT_EQ(bare.GetParameterGroupName(1), "Measures");
    EXPECT_EQ(bare.GetParameterGroupSize(1), 3u);
    EXPECT_EQ(bare.GetParameterGroupItem(1, 0), "Shadow Color");
    EXPECT_EQ(bare.GetParameterGroupItem(1, 2), "Multiplier");
    EXPECT_EQ(bare.GetParameterGroupItemFlag(1, 1), 1u);

    // An emittance adds a third group after the two fixed ones. For a lone light its items carry
    // the emittance's name as a path, which GetParameterAtPath accepts as it stands.
    Handle<Light> lamp = LightWith(WhiteOmni());
    EXPECT_EQ(lamp->GetParameterGroupCount(), 3u);
    EXPECT_EQ(lamp->GetParameterGroupName(2), "Radiance");
    EXPECT_EQ(lamp->GetParameterGroupItem(2, 0), "./Omni Light/Color");
    EXPECT_EQ(lamp->GetParameterGroupItem(2, 1), "./Omni Light/Attenuation");
    EXPECT_EQ(Read(*lamp, "./Omni Light/Color").GetRGB().g, 1.0f);
    // The kind form reaches the lone light's emittance as well.
    EXPECT_TRUE(lamp->SetParameterAtPath("./#2/Attenuation", ParameterValue("Inverse"), nullptr));
    EXPECT_EQ(Read(*lamp, "./Omni Light/Attenuation").GetString(), "Inverse");
}

TEST(LightGroups, AGroupAddressesItsEmittancesByKind) {
    Handle<Light> group(new Light());
    ASSERT_TRUE(group->SetChildByName("", LightWith(WhiteOmni()), 0));
    ASSERT_TRUE(group->SetChildByName("", LightWith(WhiteOmni()), 0));
    // Two Omni Lights yield one collected emittance, because the group gathers one for each kind.
    // The 2 in "./#2/" is the emitter kind that an Omni Light reports, not an index or a count.
    EXPECT_EQ(group->CollectEmittances().Size(), 1);
    EXPECT_EQ(group->GetParameterGroupCount(), 3u);
    EXPECT_EQ(group->GetParameterGroupName(2), "Radiance");
    EXPECT_EQ(group->GetParameterGroupSize(2), 2u);
    EXPECT_EQ(group->GetParameterGroupItem(2, 0), "./#2/Color");
    EXPECT_EQ(group->GetParameterGroupItemFlag(2, 0), 1u);
    EXPECT_EQ(group->GetParameterGroupItem(2, 1), "./#2/Attenuation");
    // An index past the last group gives an empty name and size 0 instead of failing.
    EXPECT_EQ(group->GetParameterGroupName(3), "");
    EXPECT_EQ(group->GetParameterGroupSize(3), 0u);

    // A write by kind reaches the emittance of both sub-lights, not just the collected one, which
    // the loop checks on each.
    EXPECT_TRUE(group->SetParameterAtPath("./#2/Attenuation", ParameterValue("Inverse"), nullptr));
    for (const Handle<Light>& sub : group->subLights)
        EXPECT_EQ(Read(*sub->emittance, "Attenuation").GetString(), "Inverse");
    EXPECT_EQ(Read(*group, "./#2/Attenuation").GetString(), "Inverse");
    EXPECT_EQ(group->GetParameterOptionsAtPath("./#2/Attenuation", nullptr).Size(), 3);

    // A parameter of the light itself is also passed down: the group and both sub-lights end with
    // 2.
    EXPECT_TRUE(group->SetParameterAtPath("Multiplier", ParameterValue::Real(2), nullptr));
    EXPECT_EQ(group->multiplier, 2.0f);
    for (const Handle<Light>& sub : group->subLights)
        EXPECT_EQ(sub->multiplier, 2.0f);

    ParameterValue value;
    // "x" is not a number, and 9 is a kind that no emittance in this group has; reading and
    // writing must both refuse them.
    for (const char* refused : {"./#x/Attenuation", "./#9/Attenuation"}) {
        EXPECT_FALSE(group->GetParameterAtPath(refused, value, nullptr)) << refused;
        EXPECT_FALSE(group->SetParameterAtPath(refused, ParameterValue("None"), nullptr));
    }
    // A group refuses paths into its own children's names.
    EXPECT_FALSE(
        group->SetParameterAtPath("./Default Light/Multiplier", ParameterValue::Real(5), nullptr));
}

TEST(LightGroups, SubLightsMoveWithTheirLight) {
    Light light;
    light.frame.translation = {1, 0, 0};
    Handle<Light> sub(new Light());
    sub->frame.translation = {2, 0, 0};
    ASSERT_TRUE(light.SetChildByName("", sub, 0));
    Transform moved;
    moved.translation = {1, 1, 0};
    // The argument is the new frame of the light, not an offset. The sub-light keeps its place
    // relative to the light: the step from (1,0,0) to (1,1,0) is (0,1,0), which takes it from
    // (2,0,0) to (2,1,0). The light's own frame is not updated by this call.
    light.TransformSubLights(moved);
    test_support::ExpectPoint(sub->frame.translation, {2, 1, 0});
    test_support::ExpectPoint(light.frame.translation, {1, 0, 0});
}

}  // namespace
}  // namespace vsdk
