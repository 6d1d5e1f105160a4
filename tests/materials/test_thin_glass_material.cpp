// test_thin_glass_material.cpp: the thin glass module's index parameter and its group.
#include "materials/thin_glass_material.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

// Puts one default-built module through its by-name parameter calls and then its group listing, so
// the later reads see what the earlier writes left behind.
TEST(ThinGlassMaterial, IndexParameterAndGroup) {
    ThinGlassMaterial m;
    EXPECT_EQ(m.GetName(), "Thin Glass Material");
    ParameterValue value;
    ASSERT_TRUE(m.GetParameter("Index of Refraction", value, nullptr));
    EXPECT_EQ(value.GetReal(), 1.52f);
    // An Integer is accepted for this Real parameter and converted: 2 reads back as exactly 2.0.
    ASSERT_TRUE(m.SetParameter("Index of Refraction", ParameterValue::Integer(2), nullptr));
    ASSERT_TRUE(m.GetParameter("Index of Refraction", value, nullptr));
    EXPECT_EQ(value.GetReal(), 2.0f);
    // The bare name is refused by the material itself; the same name behind the channel's path is
    // answered.
    EXPECT_FALSE(m.SetParameter("@Base", value, nullptr));
    EXPECT_TRUE(m.GetParameter("./Reflectance/@Base", value, nullptr));
    EXPECT_EQ(m.GetParameterGroupName(0), "Reflectance");
    EXPECT_EQ(m.GetParameterGroupSize(0), 2u);
    EXPECT_EQ(m.GetParameterGroupItem(0, 1), "Index of Refraction");
    EXPECT_EQ(m.GetParameterGroupItemFlag(0, 0), 5u);
    EXPECT_EQ(m.GetParameterGroupItemFlag(0, 1), 1u);
    EXPECT_EQ(m.GetParameterGroupSize(1), 0u);
    // Nothing was put in the reflectance channel, so no component is active.
    EXPECT_EQ(m.GetActiveComponents(), 0);
}

}  // namespace
}  // namespace vsdk
