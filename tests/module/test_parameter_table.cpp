// test_parameter_table.cpp: the lookups a module's parameter table answers.
// One small table shows listing order, hidden names, group slots and the choice readers; a
// small module shows what each binding rule accepts, refuses and reports.
#include "module/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(ParameterTable, NumbersTakeBooleansIntegersAndRealsOnly) {
    struct Case {
        ParameterValue value;
        bool accepted;
        float number;
    };
    const Case cases[] = {
        {ParameterValue::Boolean(true), true, 1.0f},
        {ParameterValue::Integer(-3), true, -3.0f},
        {ParameterValue::Real(0.25f), true, 0.25f},
        {ParameterValue("2"), false, 9.0f},
        {ParameterValue::Real(std::numeric_limits<float>::infinity()), false, 9.0f},
        {ParameterValue(RGB(1, 1, 1)), false, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.GetType());
        float number = 9.0f;
        EXPECT_EQ(ReadNumber(c.value, number), c.accepted);
        EXPECT_EQ(number, c.number);
    }
}

/// One bound row per rule, an accessor pair with a side effect, a value pair and a row the
/// module handles itself.
class BoundModule final : public TabledModule<Module> {
  public:
    int32_t count = 4;
    uint32_t unsignedCount = 4;
    float real = 0.5f;
    float number = 0.5f;
    bool on = false;
    bool flag = false;
    String path{"a.jpg"};
    String text{"t"};
    RGB color{0.5f, 0.5f, 0.5f};
    Transform frame = Transform::Identity(Transform::kOrthonormal);
    int32_t choice = 1;
    int32_t coded = 1;
    int32_t index = 1;
    float scale = 1.0f;
    int32_t scaleChanges = 0;
    String word{"w"};
    int32_t unbound = 0;

    float GetScale() const { return scale; }
    bool SetScale(float value) {
        // The accessor's own check: it refuses what no rule does.
        if (value < 0.0f) return false;
        scale = value;
        ++scaleChanges;
        return true;
    }
    bool GetWord(ParameterValue& value) const {
        value = ParameterValue(word + "!");
        return true;
    }
    bool SetWord(const ParameterValue& value) {
        if (value.GetType() != ParameterType::kString || value.GetString().IsEmpty()) return false;
        word = value.GetString();
        return true;
    }

  protected:
    const ParameterTable& GetParameterTable() const override {
        using enum ParameterRule;
        static constexpr const char* kChoices[] = {"Zero", "One", "Two"};
        static constexpr ParameterSpec kSpecs[] = {
            {.name = "Count", .binding = BindMember<kInteger, &BoundModule::count>},
            {.name = "Unsigned", .binding = BindMember<kInteger, &BoundModule::unsignedCount>},
            {.name = "Real", .binding = BindMember<kReal, &BoundModule::real>},
            {.name = "Number", .binding = BindMember<kNumber, &BoundModule::number>},
            {.name = "On", .binding = BindMember<kSwitch, &BoundModule::on>},
            {.name = "Flag", .binding = BindMember<kFlag, &BoundModule::flag>},
            {.name = "Path", .binding = BindMember<kString, &BoundModule::path>},
            {.name = "Text", .binding = BindMember<kText, &BoundModule::text>},
            {.name = "Color", .binding = BindMember<kColor, &BoundModule::color>},
            {.name = "Frame", .binding = BindMember<kTransform, &BoundModule::frame>},
            {.name = "Choice",
             .options = kChoices,
             .binding = BindMember<kChoice, &BoundModule::choice>},
            {.name = "Coded",
             .options = kChoices,
             .binding = BindMember<kChoiceOrCode, &BoundModule::coded>},
            {.name = "Index",
             .options = kChoices,
             .binding = BindMember<kIndex, &BoundModule::index>},
            {.name = "Scale",
             .binding = BindAccessors<kNumber, &BoundModule::GetScale, &BoundModule::SetScale>},
            {.name = "Word", .binding = BindValue<&BoundModule::GetWord, &BoundModule::SetWord>},
            {.name = "Word Only",
             .listed = false,
             .binding = BindValue<nullptr, &BoundModule::SetWord>},
            {.name = "Unbound", .type = ParameterType::kInteger},
        };
        static constexpr ParameterTable kTable(kSpecs);
        return kTable;
    }
    bool GetUnboundParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Unbound")) return false;
        value = ParameterValue::Integer(unbound);
        return true;
    }
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup*) override {
        if (!name.Equals("Unbound")) return false;
        unbound = value.GetInteger() * 10;
        return true;
    }

  public:
    const ParameterTable& Table() const { return GetParameterTable(); }
};

/// The value's type and a text of its content, to compare reports of any type.
std::string Describe(const ParameterValue& value) {
    std::string text = std::to_string(value.GetType()) + ":";
    switch (value.GetType()) {
        case ParameterType::kBoolean:
            return text + (value.GetBoolean() ? "true" : "false");
        case ParameterType::kInteger:
            return text + std::to_string(value.GetInteger());
        case ParameterType::kReal:
            return text + std::to_string(value.GetReal());
        case ParameterType::kString:
            return text + value.GetString().CStr();
        case ParameterType::kRGB: {
            const RGB& c = value.GetRGB();
            return text + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                   std::to_string(c.b);
        }
        case ParameterType::kTransform:
            return text + std::to_string(value.GetTransform().translation.x);
        default:
            return text;
    }
}

TEST(ParameterTable, BoundRowsReadEachTypeByTheirRule) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
        /// The report after the set (a refused value leaves the default's report).
        std::string report;
    };
    const std::string kInt = "2:";
    const std::string kReal = "3:";
    const std::string kBool = "1:";
    const std::string kText = "4:";
    Transform moved;
    moved.translation = Point3D(7, 0, 0);
    const Case cases[] = {
        {"Count", ParameterValue::Integer(-7), true, kInt + "-7"},
        {"Count", ParameterValue::Real(2.9f), true, kInt + "2"},
        {"Count", ParameterValue::Boolean(true), true, kInt + "1"},
        {"Count", ParameterValue("12"), true, kInt + "12"},
        {"Unsigned", ParameterValue::Integer(-1), true, kInt + "-1"},
        {"Real", ParameterValue::Integer(3), true, kReal + std::to_string(3.0f)},
        {"Real", ParameterValue("1.5"), true, kReal + std::to_string(1.5f)},
        {"Number", ParameterValue::Boolean(true), true, kReal + std::to_string(1.0f)},
        {"Number", ParameterValue("1.5"), false, kReal + std::to_string(0.5f)},
        {"On", ParameterValue::Real(0.1f), true, kBool + "true"},
        {"On", ParameterValue::Integer(2), true, kBool + "true"},
        {"On", ParameterValue("1"), true, kBool + "true"},
        {"Flag", ParameterValue::Integer(5), true, kBool + "true"},
        {"Flag", ParameterValue::Real(1.0f), false, kBool + "false"},
        {"Flag", ParameterValue("true"), false, kBool + "false"},
        {"Path", ParameterValue("b.png"), true, kText + "b.png"},
        {"Path", ParameterValue::Integer(1), false, kText + "a.jpg"},
        {"Text", ParameterValue::Integer(1), true, kText},
        {"Color", ParameterValue(RGB(1, 2, 3)), true, Describe(ParameterValue(RGB(1, 2, 3)))},
        {"Color", ParameterValue::Real(1.0f), true, Describe(ParameterValue(RGB()))},
        {"Color", ParameterValue("1 0.25 0"), true, Describe(ParameterValue(RGB(1, 0.25f, 0)))},
        {"Frame", ParameterValue::FromTransform(moved), true, "1001:" + std::to_string(7.0f)},
        {"Frame", ParameterValue::Real(1.0f), true, "1001:" + std::to_string(0.0f)},
        {"Choice", ParameterValue("Two"), true, kText + "Two"},
        {"Choice", ParameterValue("two"), false, kText + "One"},
        {"Choice", ParameterValue::Integer(0), false, kText + "One"},
        {"Coded", ParameterValue::Integer(2), true, kText + "Two"},
        {"Coded", ParameterValue::Integer(3), false, kText + "One"},
        {"Coded", ParameterValue::Real(0.0f), false, kText + "One"},
        {"Index", ParameterValue("Zero"), true, kText + "Zero"},
        {"Index", ParameterValue("None"), false, kText + "One"},
        {"Index", ParameterValue::Real(0.0f), false, kText + "One"},
        {"Scale", ParameterValue::Integer(3), true, kReal + std::to_string(3.0f)},
        {"Scale", ParameterValue::Real(-1.0f), false, kReal + std::to_string(1.0f)},
        {"Scale", ParameterValue("3"), false, kReal + std::to_string(1.0f)},
        {"Word", ParameterValue("x"), true, kText + "x!"},
        {"Word", ParameterValue(""), false, kText + "w!"},
        {"Unbound", ParameterValue::Real(2.0f), true, kInt + "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << Describe(c.value));
        BoundModule module;
        EXPECT_EQ(module.SetParameter(c.name, c.value, nullptr), c.accepted);
        ParameterValue report;
        ASSERT_TRUE(module.GetParameter(c.name, report, nullptr));
        EXPECT_EQ(Describe(report), c.report);
    }
}

// A text must be wholly the row's number (or colour, or frame) and a number finite; what is
// not is refused and the member keeps its value.
TEST(ParameterTable, BoundRowsRefuseTextsThatAreNotTheirNumbersAndNumbersNotFinite) {
    const char* const odd[] = {"abc", "yes",   "big",  "1.5abc", "1,5", "nan",
                               "inf", "1e309", "0x10", "",       "true"};
    BoundModule fresh;
    std::string defaults[6];
    const char* const names[] = {"Count", "Unsigned", "Real", "On", "Color", "Frame"};
    for (int i = 0; i < 6; ++i) {
        ParameterValue report;
        ASSERT_TRUE(fresh.GetParameter(names[i], report, nullptr));
        defaults[i] = Describe(report);
    }
    for (int i = 0; i < 6; ++i) {
        for (const char* text : odd) {
            SCOPED_TRACE(testing::Message() << names[i] << " \"" << text << "\"");
            BoundModule module;
            EXPECT_FALSE(module.SetParameter(names[i], ParameterValue(text), nullptr));
            ParameterValue report;
            ASSERT_TRUE(module.GetParameter(names[i], report, nullptr));
            EXPECT_EQ(Describe(report), defaults[i]);
        }
    }
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BoundModule module;
    for (const char* name : {"Count", "Real", "Number", "Scale"}) {
        for (const float bad : {nan, infinity, -infinity}) {
            SCOPED_TRACE(testing::Message() << name << " " << bad);
            EXPECT_FALSE(module.SetParameter(name, ParameterValue::Real(bad), nullptr));
        }
    }
    Transform broken;
    broken.translation = Point3D(nan, 0, 0);
    EXPECT_FALSE(module.SetParameter("Color", ParameterValue(RGB(1, infinity, 0)), nullptr));
    EXPECT_FALSE(module.SetParameter("Frame", ParameterValue::FromTransform(broken), nullptr));
    EXPECT_EQ(module.count, 4);
    EXPECT_EQ(module.real, 0.5f);
    EXPECT_EQ(module.number, 0.5f);
    EXPECT_EQ(module.scale, 1.0f);
    EXPECT_EQ(module.color.g, 0.5f);
    EXPECT_EQ(module.frame.translation.x, 0.0f);
}

TEST(ParameterTable, BoundRowsReportWhatTheyCannotRead) {
    BoundModule module;
    ParameterValue value;
    // A code stored outside the options has no text to report.
    ASSERT_TRUE(module.SetParameter("Index", ParameterValue::Integer(9), nullptr));
    EXPECT_EQ(module.index, 9);
    EXPECT_FALSE(module.GetParameter("Index", value, nullptr));
    // A write-only row takes values and reports none; names outside the table go unbound.
    EXPECT_TRUE(module.SetParameter("Word Only", ParameterValue("y"), nullptr));
    EXPECT_STREQ(module.word.CStr(), "y");
    EXPECT_FALSE(module.GetParameter("Word Only", value, nullptr));
    EXPECT_FALSE(module.SetParameter("Nothing", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(module.GetParameter("Nothing", value, nullptr));
    // A NaN switch is not 0.
    EXPECT_TRUE(module.SetParameter(
        "On", ParameterValue::Real(std::numeric_limits<float>::quiet_NaN()), nullptr));
    EXPECT_TRUE(module.on);
}

TEST(ParameterTable, CopyBoundCopiesEveryBoundValueThroughItsBinding) {
    BoundModule from;
    from.count = 11;
    from.path = "c.tif";
    from.index = 2;
    from.unbound = 5;
    ASSERT_TRUE(from.SetParameter("Scale", ParameterValue::Real(4.0f), nullptr));
    ASSERT_TRUE(from.SetParameter("Word", ParameterValue("copied"), nullptr));
    BoundModule to;
    to.Table().CopyBound(to, from);
    EXPECT_EQ(to.count, 11);
    EXPECT_STREQ(to.path.CStr(), "c.tif");
    EXPECT_EQ(to.index, 2);
    // The accessor ran (its side effect counted); the value pair read back what it reports.
    EXPECT_EQ(to.scale, 4.0f);
    EXPECT_EQ(to.scaleChanges, 1);
    EXPECT_STREQ(to.word.CStr(), "copied!");
    // Unbound rows are the module's to copy.
    EXPECT_EQ(to.unbound, 0);
}

}  // namespace
}  // namespace vsdk
