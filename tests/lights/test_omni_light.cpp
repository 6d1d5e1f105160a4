// test_omni_light.cpp: the Omni Light and, through it, the conventions of radiance emittances.
#include "lights/omni_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interaction/hit_record.h"
#include "sampling/random_generator.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "support/parameter_cases.h"
#include "textures/constant_texture.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

using test_support::KernelContext;
using test_support::ToTexts;
using Texts = std::vector<std::string>;

// Compares whole texts, so a command that merely starts with the wanted one does not count as
// found.
bool Contains(const Texts& texts, const std::string& text) {
    for (const std::string& entry : texts)
        if (entry == text) return true;
    return false;
}

// The tolerance is absolute and applies to each channel, so callers with larger values, such as
// the sampled colours near 12.57, have to pass a wider one.
void ExpectColor(const RGB& actual, const RGB& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Returns the attenuation as its parameter text, unlike the member of the same name, which returns
// the factor at a distance. The std::string result copies the characters before value, which owns
// them, goes out of scope.
std::string Attenuation(OmniLight& light) {
    ParameterValue value;
    EXPECT_TRUE(light.GetParameter("Attenuation", value, nullptr));
    return value.GetString().CStr();
}

// An Omni Light whose radiance is a Constant Texture of the given colour.
Handle<OmniLight> ColoredOmni(const RGB& color) {
    Handle<OmniLight> light(new OmniLight());
    EXPECT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(new ConstantTexture(color)),
                                      ModuleType::kAny));
    return light;
}

TEST(OmniLight, NewLightIsBlackOmniDirectionalAndUnattenuated) {
    OmniLight light;
    HitRecord hit;
    // The colour starts at 9 so that the black result below proves that the evaluation wrote it.
    // Without a texture the call still succeeds and gives black.
    RGB out(9, 9, 9);
    EXPECT_EQ(light.GetName(), "Omni Light");
    EXPECT_EQ(light.GetVersion(), "1.02");
    EXPECT_EQ(light.GetType(), ModuleType::kEmittance);
    EXPECT_EQ(light.GetFlags(), 7u);
    EXPECT_EQ(light.GetEmitterKind(), 2);
    EXPECT_TRUE(light.IsVoid());
    EXPECT_TRUE(light.IsBlack());
    EXPECT_TRUE(light.EvaluateEmission(hit, {0, 0, 1}, out));
    ExpectColor(out, RGB(0, 0, 0));
    EXPECT_EQ(Attenuation(light), "None");
    EXPECT_EQ(ToTexts(light.GetParameterNames(nullptr)), Texts{"Attenuation"});
    // The radiance slot counts as a child even while empty, and then reads as "Null Texture".
    EXPECT_EQ(light.GetChildCount(), 1u);
    EXPECT_EQ(light.GetChildName(0), "./Radiance/Null Texture");
    // No writable cell is handed out for the radiance child, although GetChildCellConst gives a
    // readable one; the texture is replaced through SetChildByName instead.
    EXPECT_EQ(light.GetChildCell(0), nullptr);
    EXPECT_EQ(&light.GetEmitter(), static_cast<Emitter*>(&light));
}

TEST(OmniLight, EmitsTheTextureColourAttenuatedAndSamplesTheSphere) {
    Handle<OmniLight> light = ColoredOmni(RGB(1, 0.5f, 0.25f));
    ASSERT_TRUE(light->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr));
    HitRecord hit;
    RGB out;
    // The length of the vector is the distance: at 2 the inverse square factor is 1/4, so (1, 0.5,
    // 0.25) becomes (0.25, 0.125, 0.0625). GetIntensity below leaves this factor out.
    ASSERT_TRUE(light->EvaluateEmission(hit, {0, 0, 2}, out));
    ExpectColor(out, RGB(0.25f, 0.125f, 0.0625f));
    ASSERT_TRUE(light->GetIntensity(hit, out));
    ExpectColor(out, RGB(1, 0.5f, 0.25f));
    EXPECT_FALSE(light->IsVoid());
    EXPECT_TRUE(light->IsUniform());
    EXPECT_TRUE(light->IsInverseSquare());
    EXPECT_TRUE(light->Illuminates(hit, {0, 0, -3}));

    RandomGenerator generator;
    EmissionSample sample;
    sample.random = &generator;
    // Directions are uniform over the sphere, so the density is 1/(4π), about 0.0796, for each
    // one. The sampled colour is already divided by it: 1 becomes 4π, about 12.566, and 0.5
    // becomes 6.283. The direction has length 1, so the inverse square attenuation changes
    // nothing.
    for (int i = 0; i < 100; ++i) {
        Point3D direction;
        ASSERT_TRUE(light->SampleEmission(hit, sample, direction, out));
        EXPECT_NEAR(Length(direction), 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(sample.pdf, 0.07957747f);
        EXPECT_FLOAT_EQ(light->GetEmissionPDF(hit, sample, direction), 0.07957747f);
        ExpectColor(out, RGB(12.566371f, 6.2831855f, 3.1415927f), 1e-5f);
    }

    // Without attenuation the distance does not matter, not even zero.
    ASSERT_TRUE(light->SetParameter("Attenuation", ParameterValue("None"), nullptr));
    ASSERT_TRUE(light->EvaluateEmission(hit, {0, 0, 0}, out));
    ExpectColor(out, RGB(1, 0.5f, 0.25f));

    // A zero multiplier makes any texture black.
    light->SetMultiplier(0);
    EXPECT_TRUE(light->IsBlack());
    EXPECT_TRUE(light->IsVoid());
}

TEST(OmniLight, SquaredColourDecodingIsApplied) {
    Handle<OmniLight> light = ColoredOmni(RGB(0.5f, 0.5f, 1));
    HitRecord hit;
    RGB out;
    // The texture was set before this call, so the squaring must happen during evaluation: 0.5
    // becomes 0.25 while 1 stays 1. The decoding is switched off again before the check, which is
    // fine as out is already computed, and the second evaluation shows the plain colour.
    light->SetColorDecoding(nullptr, 0, true);
    ASSERT_TRUE(light->EvaluateEmission(hit, {1, 0, 0}, out));
    light->SetColorDecoding(nullptr, 0, false);
    ExpectColor(out, RGB(0.25f, 0.25f, 1));
    ASSERT_TRUE(light->EvaluateEmission(hit, {1, 0, 0}, out));
    ExpectColor(out, RGB(0.5f, 0.5f, 1));
}

TEST(OmniLight, AttenuationTextsRoundTripOrAreRefused) {
    // A text holds three coefficients joined by colons, for the constant, linear and quadratic
    // terms, then optionally a nearest and a farthest distance. Reading gives the shortest name
    // that fits: "1:0:0 0.5 2" reads as "None", since a constant of 1 does not depend on distance,
    // but "0:0:1 0 100" keeps its limits.
    struct Case {
        const char* written;
        const char* read;  // null: refused, the previous "2:0:0" stays
    } cases[] = {
        {"2:0:0", "2:0:0"},
        {"1:0:0 0.5 2", "None"},
        {"0:0:1", "Inverse Square"},
        {"0:1:0", "Inverse"},
        {"0:0:1 0 100", "0:0:1 0 100"},
        {"0:0:1 0.5", "0:0:1 0.5"},
        {"1:0.5:0.25 0.1 10", "1:0.5:0.25 0.1 10"},
        {"Inverse", "Inverse"},
        {"1 0 0", nullptr},
        {"fast", nullptr},
        {"inverse", nullptr},
        {"nan:0:0", nullptr},
        {"0:0:inf", nullptr},
        {"1:0:0 nan", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        OmniLight light;
        // Each case starts from a fresh light holding "2:0:0", a text that has no name of its own,
        // so a refused write that still changed something would show.
        ASSERT_TRUE(light.SetParameter("Attenuation", ParameterValue("2:0:0"), nullptr));
        EXPECT_EQ(light.SetParameter("Attenuation", ParameterValue(c.written), nullptr),
                  c.read != nullptr);
        EXPECT_EQ(Attenuation(light), c.read ? c.read : "2:0:0");
        // Distance 0 is the critical point for the inverse forms, where an unguarded division
        // would give infinity.
        EXPECT_TRUE(std::isfinite(light.Attenuation(0.0f)));
    }
    OmniLight light;
    // Only the text form is taken here; an integer is refused rather than converted.
    EXPECT_FALSE(light.SetParameter("Attenuation", ParameterValue::Integer(1), nullptr));
    ASSERT_TRUE(light.SetParameter("Attenuation", ParameterValue("0:1:0 0.5 2"), nullptr));
    // The distance is clamped to the range 0.5 to 2 before the inverse is taken: 0.25 counts as
    // 0.5 and gives 2, 1 stays 1, and 4 counts as 2 and gives 0.5.
    EXPECT_FLOAT_EQ(light.Attenuation(0.25f), 2.0f);
    EXPECT_FLOAT_EQ(light.Attenuation(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(light.Attenuation(4.0f), 0.5f);
    Texts options;
    for (const ParameterValue& option : light.GetParameterOptions("Attenuation", nullptr))
        options.emplace_back(option.GetString().CStr());
    EXPECT_EQ(options, (Texts{"None", "Inverse", "Inverse Square"}));
}

TEST(OmniLight, RadianceCommandsGoThroughTheLinker) {
    KernelContext kernel;
    OmniLight light;
    Texts commands = ToTexts(light.GetCommandNames(&kernel.group));
    EXPECT_TRUE(Contains(commands, "./Radiance/Set Constant Texture"));
    // Reset is offered only while there is a texture to remove, yet executing it on an empty slot
    // still succeeds, as the end of this test shows.
    EXPECT_FALSE(Contains(commands, "./Radiance/Reset"));

    EXPECT_TRUE(light.ExecuteCommand("./Radiance/Set Constant Texture", &kernel.group));
    EXPECT_EQ(light.GetChildName(0), "./Radiance/Constant Texture");
    commands = ToTexts(light.GetCommandNames(&kernel.group));
    // The texture in place is left out of the choices, so the list must be fetched again after
    // each change.
    EXPECT_FALSE(Contains(commands, "./Radiance/Set Constant Texture"));
    EXPECT_TRUE(Contains(commands, "./Radiance/Set Bitmap Texture"));
    EXPECT_TRUE(Contains(commands, "./Radiance/Reset"));

    // The texture is reached below its child name.
    EXPECT_TRUE(light.SetParameterAtPath("./Radiance/Constant Texture/Color",
                                         ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_FALSE(light.IsVoid());

    // The refused forms are an unknown texture, a missing "./", a lower case verb, an empty name,
    // and Reset placed below the texture's own name. After each one the texture must still be in
    // place.
    for (const char* refused : {"./Radiance/Set No Such Texture", "Radiance/Set Constant Texture",
                                "./Radiance/set Constant Texture", "./Radiance/Set ",
                                "./Radiance/Constant Texture/Reset"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(light.ExecuteCommand(refused, &kernel.group));
        EXPECT_EQ(light.GetChildName(0), "./Radiance/Constant Texture");
    }
    // Set needs the kernel group to create the texture, while Reset below works without one.
    EXPECT_FALSE(light.ExecuteCommand("./Radiance/Set Constant Texture", nullptr));

    EXPECT_TRUE(light.ExecuteCommand("./Radiance/Reset", nullptr));
    EXPECT_EQ(light.GetChildName(0), "./Radiance/Null Texture");
    EXPECT_TRUE(light.IsVoid());
    EXPECT_TRUE(light.ExecuteCommand("./Radiance/Reset", nullptr));
}

TEST(OmniLight, ColorReachesOnlyAConstantTextureAndTheGroupFollowsIt) {
    Handle<OmniLight> light = ColoredOmni(RGB(1, 0.5f, 0.25f));
    ParameterValue value;
    ASSERT_TRUE(light->GetParameter("Color", value, nullptr));
    ExpectColor(value.GetRGB(), RGB(1, 0.5f, 0.25f));
    EXPECT_EQ(light->GetParameterGroupCount(), 1u);
    EXPECT_EQ(light->GetParameterGroupName(0), "Radiance");
    EXPECT_EQ(light->GetParameterGroupSize(0), 2u);
    EXPECT_EQ(light->GetParameterGroupItem(0, 0), "Color");
    EXPECT_EQ(light->GetParameterGroupItemFlag(0, 0), 1u);
    EXPECT_EQ(light->GetParameterGroupItem(0, 1), "Attenuation");
    EXPECT_EQ(light->GetParameterGroupItemFlag(0, 1), 1u);
    // Group 1 does not exist, so its flag is 0 instead of an error.
    EXPECT_EQ(light->GetParameterGroupItemFlag(1, 0), 0u);

    // A texture without a constant colour: the item is its child, and Color is refused.
    ASSERT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(new Texture()), 0));
    EXPECT_FALSE(light->GetParameter("Color", value, nullptr));
    EXPECT_FALSE(light->SetParameter("Color", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(light->GetParameterGroupItem(0, 0), "./Radiance/Null Texture");
    EXPECT_EQ(light->GetParameterGroupItemFlag(0, 0), 6u);

    // Only textures can be the child, under "./Radiance/".
    EXPECT_FALSE(light->SetChildByName("./Radiance/", Handle<Module>(new OmniLight()), 0));
    EXPECT_FALSE(light->SetChildByName("./Other/", Handle<Module>(new Texture()), 0));
    // An empty handle is accepted here and clears the slot, whereas a Light refuses one as a
    // child.
    EXPECT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(), 0));
    EXPECT_EQ(light->GetChildCellConst(0)->IsEmpty(), true);
}

TEST(OmniLight, BaseHandsOutTheEvaluatorCellAndCannotBeSet) {
    Handle<OmniLight> light = ColoredOmni(RGB(1, 1, 1));
    ParameterValue value;
    // The part before "@Base" does not matter: the value is a list that points to the light's own
    // evaluator cell, not to a copy, and writing it back is refused.
    ASSERT_TRUE(light->GetParameter("Anything@Base", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_EQ(value.GetList(), light->GetEvaluatorCell(0));
    EXPECT_FALSE(light->SetParameter("Anything@Base", value, nullptr));
    // The light holds the evaluator without owning it: the texture does.
    EXPECT_EQ(light->GetEvaluatorCell(0)->GetCountWord() & 2u, 0u);
}

TEST(OmniLight, CloneHasATextureOfItsOwn) {
    Handle<OmniLight> light = ColoredOmni(RGB(1, 0.5f, 0.25f));
    ASSERT_TRUE(light->SetParameter("Attenuation", ParameterValue("Inverse"), nullptr));
    const Handle<Module> copy = light->Clone();
    ASSERT_EQ(copy->GetName(), "Omni Light");
    // "Color" is stored in the texture, so writing it on the copy would also change the original
    // if the two shared one. The original must still read (1, 0.5, 0.25).
    EXPECT_TRUE(copy->SetParameter("Color", ParameterValue(RGB(0, 1, 0)), nullptr));
    ParameterValue value;
    ASSERT_TRUE(light->GetParameter("Color", value, nullptr));
    ExpectColor(value.GetRGB(), RGB(1, 0.5f, 0.25f));
    ASSERT_TRUE(copy->GetParameter("Attenuation", value, nullptr));
    EXPECT_EQ(value.GetString(), "Inverse");
    EXPECT_EQ(copy->GetChildName(0), "./Radiance/Constant Texture");

    // A light without a texture clones to one without.
    const Handle<Module> bare = OmniLight().Clone();
    EXPECT_TRUE(bare->GetChildCellConst(0)->IsEmpty());
    EXPECT_TRUE(bare->IsVoid());
}

TEST(OmniLight, ColourTextsThatAreNotWhollyThreeNumbersAreRefused) {
    Handle<OmniLight> light = ColoredOmni(RGB(1, 0.5f, 0.25f));
    test_support::ExpectOddTextsRefused(*light, {"Color"});
    // Two numbers do not make a colour and are refused rather than filled up with a zero; three
    // are accepted and read back as green.
    EXPECT_FALSE(light->SetParameter("Color", ParameterValue("1 0.5"), nullptr));
    EXPECT_TRUE(light->SetParameter("Color", ParameterValue("0 1 0"), nullptr));
    ParameterValue value;
    ASSERT_TRUE(light->GetParameter("Color", value, nullptr));
    ExpectColor(value.GetRGB(), RGB(0, 1, 0));
}

}  // namespace
}  // namespace vsdk
