// test_parameter_table.cpp: the lookups a module's parameter table answers.
// One small table shows listing order, hidden names, group slots and the choice readers.
#include "module/parameter_table.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

constexpr const char* kShapes[] = {"Round", "Square"};
constexpr const char* kGroups[] = {"Look", "Size"};
constexpr ParameterSpec kSpecs[] = {
    {"Width", ParameterType::kReal, "How wide.", {}, {1, 1}},
    {"Shape", ParameterType::kString, "The outline.", kShapes, {0, 0, 5}},
    {"Height", ParameterType::kReal, nullptr, {}, {1, 0}},
    {"Old Width", ParameterType::kReal, "Older name of Width.", {}, {}, false},
};
constexpr ParameterTable kTable(kSpecs, kGroups);

TEST(ParameterTable, ListsInTableOrderAndAnswersHiddenNames) {
    const Array<String> names = kTable.GetNames();
    ASSERT_EQ(names.Size(), 3u);
    EXPECT_STREQ(names[0].CStr(), "Width");
    EXPECT_STREQ(names[1].CStr(), "Shape");
    EXPECT_STREQ(names[2].CStr(), "Height");
    EXPECT_STREQ(kTable.GetDescription("Old Width").CStr(), "Older name of Width.");
    EXPECT_TRUE(kTable.GetDescription("Height").IsEmpty());
    EXPECT_EQ(kTable.GetType("Old Width"), ParameterType::kReal);
    EXPECT_EQ(kTable.GetType("width"), ParameterType::kEmpty);
    EXPECT_EQ(kTable.IndexOf("Nothing"), -1);
    const Array<ParameterValue> options = kTable.GetOptions("Shape");
    ASSERT_EQ(options.Size(), 2u);
    EXPECT_STREQ(options[1].GetString().CStr(), "Square");
    EXPECT_EQ(kTable.GetOptions("Width").Size(), 0u);
}

TEST(ParameterTable, GroupsOrderItemsBySlot) {
    ASSERT_EQ(kTable.GetGroupCount(), 2u);
    EXPECT_STREQ(kTable.GetGroupName(1).CStr(), "Size");
    EXPECT_EQ(kTable.GetGroupSize(0), 1u);
    EXPECT_EQ(kTable.GetGroupSize(1), 2u);
    EXPECT_STREQ(kTable.GetGroupItem(1, 0).CStr(), "Height");
    EXPECT_STREQ(kTable.GetGroupItem(1, 1).CStr(), "Width");
    EXPECT_EQ(kTable.GetGroupItemFlag(0, 0), 5u);
    EXPECT_EQ(kTable.GetGroupItemFlag(1, 0), 1u);
    // Past the items or the groups there is nothing.
    EXPECT_EQ(kTable.GetGroupItemFlag(1, 2), 0u);
    EXPECT_TRUE(kTable.GetGroupItem(1, 2).IsEmpty());
    EXPECT_EQ(kTable.GetGroupSize(2), 0u);
    EXPECT_TRUE(kTable.GetGroupName(2).IsEmpty());
}

TEST(ParameterTable, ChoicesTakeNamesAndCodesWithinRange) {
    struct Case {
        ParameterValue value;
        bool acceptIntegers;
        bool accepted;
        int32_t code;
    };
    const Case cases[] = {
        {ParameterValue("Square"), true, true, 1},    {ParameterValue("square"), true, false, 7},
        {ParameterValue::Integer(0), true, true, 0},  {ParameterValue::Integer(0), false, false, 7},
        {ParameterValue::Integer(2), true, false, 7}, {ParameterValue::Integer(-1), true, false, 7},
        {ParameterValue::Real(1.0f), true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.GetType() << " " << c.value.GetInteger());
        int32_t code = 7;
        EXPECT_EQ(ReadChoice(c.value, kShapes, code, c.acceptIntegers), c.accepted);
        EXPECT_EQ(code, c.code);
    }
    EXPECT_STREQ(ChoiceName(1, kShapes), "Square");
    EXPECT_EQ(ChoiceName(2, kShapes), nullptr);
}

TEST(ParameterTable, FlagsTakeBooleansAndIntegersOnly) {
    bool flag = false;
    EXPECT_TRUE(ReadFlag(ParameterValue::Integer(3), flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(ReadFlag(ParameterValue::Boolean(false), flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(ReadFlag(ParameterValue("true"), flag));
    EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace vsdk
