// test_ramp_texture.cpp: the ramp lookup, its key parameters and commands, and refused keys.
// Scales (1, 0, 0) run the ramp along x; u is the fraction of t for t ≥ 0 and t − 1 below.
#include "textures/ramp_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect.h"
#include "support/parameter_cases.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;
using test_support::ToTexts;

// The colour goes in first, so key i already exists, along with the keys below it, when its
// position is written. A failed ASSERT leaves only this helper, and the calling test runs on.
void SetKey(RampTexture& ramp, uint32_t i, const RGB& color, float position) {
    ASSERT_TRUE(
        ramp.SetParameter(("Color #" + std::to_string(i)).c_str(), ParameterValue(color), nullptr));
    ASSERT_TRUE(ramp.SetParameter(("Position #" + std::to_string(i)).c_str(),
                                  ParameterValue::Real(position), nullptr));
}

// The fixed y = 7 and z = −3 are non-zero on purpose: unless AlongX has zeroed their scales, they
// add to t and the result no longer depends on x alone.
RGB AtX(const RampTexture& ramp, float x) {
    RGB out;
    ramp.EvaluateAt(x, 7.0f, -3.0f, out);
    return out;
}

// Scale X is left at its default, which must be 1 for the lookups below to read x directly as t.
void AlongX(RampTexture& ramp) {
    ramp.SetParameter("Scale Y", ParameterValue::Real(0), nullptr);
    ramp.SetParameter("Scale Z", ParameterValue::Real(0), nullptr);
}

TEST(RampTexture, LookupAlongX) {
    RampTexture ramp;
    AlongX(ramp);
    SetKey(ramp, 0, RGB(0, 0, 0), 0.0f);
    SetKey(ramp, 1, RGB(1, 1, 1), 1.0f);
    struct Case {
        float x, grey;
    };
    // Black at 0 and white at 1 make the grey equal to u. So 1.25 gives 0.25, and 1.0 wraps to 0
    // and reads black. For −0.25, u is −1.25, which lies before the first key and holds its black.
    // 1e20 lies beyond the 64-bit integer range, and the last key's white is expected there, not
    // the 0 of an exact fraction.
    const Case cases[] = {{0.25f, 0.25f}, {1.25f, 0.25f}, {0.999f, 0.999f},
                          {1.0f, 0.0f},   {-0.25f, 0.0f}, {1e20f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ExpectColor(AtX(ramp, c.x), RGB(c.grey, c.grey, c.grey), 1e-5f);
    }
    EXPECT_FALSE(ramp.IsUniform());
    EXPECT_FALSE(ramp.IsBlack());

    RampTexture colours;
    AlongX(colours);
    SetKey(colours, 0, RGB(1, 0, 0), 0.2f);
    SetKey(colours, 1, RGB(0, 0, 1), 0.6f);
    // Outside the keys the nearest one holds: 0.1 lies before 0.2 and stays red, 0.8 lies after
    // 0.6 and stays blue. Between them the blend is linear: (0.4 − 0.2) / (0.6 − 0.2) = 0.5, half
    // red and half blue.
    ExpectColor(AtX(colours, 0.1f), RGB(1, 0, 0));
    ExpectColor(AtX(colours, 0.4f), RGB(0.5f, 0, 0.5f), 1e-6f);
    ExpectColor(AtX(colours, 0.8f), RGB(0, 0, 1));
}

TEST(RampTexture, EmptyAndSingleKeyRamps) {
    RampTexture ramp;
    EXPECT_TRUE(ramp.IsBlack());
    EXPECT_TRUE(ramp.IsUniform());
    ExpectColor(AtX(ramp, 0.3f), RGB(0, 0, 0));
    ASSERT_TRUE(ramp.ExecuteCommand("Add Color", nullptr));
    EXPECT_EQ(ToTexts(ramp.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Color #0", "Position #0", "Offset X", "Offset Y",
                                        "Offset Z", "Scale X", "Scale Y", "Scale Z", "Local"}));
    ramp.SetParameter("Color #0", ParameterValue(RGB(0.2f, 0.4f, 0.6f)), nullptr);
    // With one key the colour is the same everywhere, so neither this scale nor the Y and Z
    // scales, left as they are here, can change the result.
    ramp.SetParameter("Scale X", ParameterValue::Real(123.0f), nullptr);
    ExpectColor(AtX(ramp, 0.37f), RGB(0.2f, 0.4f, 0.6f));
    EXPECT_TRUE(ramp.IsUniform());
}

TEST(RampTexture, KeysGrowAndTheCommandsClearThem) {
    RampTexture ramp;
    // Writing past the end grows the ramp to index + 1 keys. The keys in the gap start black, and
    // a position that was not set reads 0.
    ASSERT_TRUE(ramp.SetParameter("Color #3", ParameterValue(RGB(1, 0, 0)), nullptr));
    EXPECT_EQ(ramp.GetKeyCount(), 4u);
    ParameterValue value;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ramp.GetParameter(("Color #" + std::to_string(i)).c_str(), value, nullptr));
        EXPECT_EQ(value.GetRGB(), RGB(0, 0, 0));
    }
    ASSERT_TRUE(ramp.GetParameter("Position #3", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.0f);
    // Reading, unlike writing, does not grow the ramp: key 7 is simply missing, and the count is
    // still 4 further down.
    EXPECT_FALSE(ramp.GetParameter("Color #7", value, nullptr));
    // A non-colour value sets black.
    ASSERT_TRUE(ramp.SetParameter("Color #3", ParameterValue::Real(1), nullptr));
    ramp.GetParameter("Color #3", value, nullptr);
    EXPECT_EQ(value.GetRGB(), RGB(0, 0, 0));

    // An index must be plain digits below 4096, so a sign, a letter or an empty index is refused,
    // as is an axis other than X, Y or Z.
    const char* refused[] = {"Color #-1", "Color #4096", "Color #x", "Position #",
                             "Color #+2", "Offset W",    "Scale ",   "Nope"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ramp.SetParameter(name, ParameterValue(RGB(1, 1, 1)), nullptr));
        EXPECT_FALSE(ramp.GetParameter(name, value, nullptr));
    }
    EXPECT_EQ(ramp.GetKeyCount(), 4u);
    // 4095 is the highest index accepted, and it fills the ramp to its limit of 4096 keys.
    EXPECT_TRUE(ramp.SetParameter("Color #4095", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(ramp.GetKeyCount(), 4096u);

    // A command's name also works as a parameter: setting it runs the command, and reading it
    // further down yields a value of type kList.
    EXPECT_TRUE(ramp.SetParameter("Remove Colors", ParameterValue::Integer(0), nullptr));
    EXPECT_EQ(ramp.GetKeyCount(), 0u);
    // Starts white so that the black of an empty ramp has to be written by the call.
    RGB average(1, 1, 1);
    ramp.GetAverageColor(average);
    EXPECT_EQ(average, RGB(0, 0, 0));
    EXPECT_TRUE(ramp.GetParameter("Add Color", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_FALSE(ramp.ExecuteCommand("Add Colour", nullptr));
    EXPECT_EQ(ToTexts(ramp.GetCommandNames(nullptr)),
              (std::vector<std::string>{"Add Color", "Remove Colors"}));
}

TEST(RampTexture, GroupsFollowTheKeys) {
    RampTexture ramp;
    ramp.ExecuteCommand("Add Color", nullptr);
    ramp.ExecuteCommand("Add Color", nullptr);
    ASSERT_EQ(ramp.GetParameterGroupCount(), 2u);
    EXPECT_STREQ(ramp.GetParameterGroupName(0).CStr(), "Ramp Options");
    // Two commands plus a colour and a position for each of the two keys: 2 + 2 · 2 = 6. Index 6
    // is therefore the first one out of range, giving flag 0 and an empty name.
    ASSERT_EQ(ramp.GetParameterGroupSize(0), 6u);
    std::vector<std::string> items;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NE(ramp.GetParameterGroupItemFlag(0, i), 0u);
        items.push_back(ramp.GetParameterGroupItem(0, i).CStr());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Add Color", "Remove Colors", "Color #0",
                                               "Position #0", "Color #1", "Position #1"}));
    EXPECT_EQ(ramp.GetParameterGroupItemFlag(0, 6), 0u);
    EXPECT_STREQ(ramp.GetParameterGroupItem(0, 6).CStr(), "");
    EXPECT_EQ(ramp.GetParameterGroupSize(1), 7u);
    EXPECT_EQ(ramp.GetParameterType("Color #1", nullptr), ParameterType::kRGB);
    EXPECT_EQ(ramp.GetParameterType("Position #1", nullptr), ParameterType::kReal);

    // Copies are deep.
    Handle<TextureEvaluator> copy = ramp.CreateEvaluator();
    // Clearing the source after the copy was made shows that the two share no keys; the copy then
    // passes its own two on to another ramp.
    ramp.ExecuteCommand("Remove Colors", nullptr);
    EXPECT_FALSE(copy->IsBlack());
    RampTexture other;
    EXPECT_TRUE(other.AssignEvaluator(*copy));
    EXPECT_EQ(other.GetKeyCount(), 2u);
    // A plain TextureEvaluator is not a ramp, so there is nothing to take over and the call
    // reports false.
    EXPECT_FALSE(other.AssignEvaluator(TextureEvaluator()));
}

TEST(RampTexture, KeyTextsThatAreNotWhollyNumbersAreRefused) {
    RampTexture ramp;
    ASSERT_TRUE(ramp.SetParameter("Color #0", ParameterValue(RGB(0.2f, 0.4f, 0.6f)), nullptr));
    ASSERT_TRUE(ramp.SetParameter("Position #0", ParameterValue::Real(0.5f), nullptr));
    test_support::ExpectOddTextsRefused(ramp, {"Color #0", "Position #0", "Offset X", "Local"});
    // A refused key adds none.
    EXPECT_FALSE(ramp.SetParameter("Position #3", ParameterValue("abc"), nullptr));
    ParameterValue value;
    // Had the ramp grown before the text was rejected, key 3 would exist here and this read would
    // succeed.
    EXPECT_FALSE(ramp.GetParameter("Position #3", value, nullptr));
}

}  // namespace
}  // namespace vsdk
