// test_parameter_source.cpp: type-6 values read through their source or the shared default.
#include "foundation/parameter_source.h"

#include <gtest/gtest.h>

#include "foundation/parameter_value.h"

namespace vsdk {
namespace {

// Answers a fixed value, or nothing, or claims to be void.
class FixedSource : public ParameterSource {
  public:
    // The flags are independent, so a source can be void and still have a value to give. The
    // "void" case uses this: it would answer 7, yet the expected integer is 0.
    FixedSource(bool isVoid, bool answers, ParameterValue value)
        : m_void(isVoid), m_answers(answers), m_value(std::move(value)) {}
    bool IsVoid() const override { return m_void; }
    // Leaves out untouched when it does not answer, as the base class is expected to do. The two
    // checks pin the arguments that a plain read of a value passes on: both must be 0.
    bool Evaluate(int first, int second, ParameterValue& out) const override {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
        if (m_answers) out = m_value;
        return m_answers;
    }

  private:
    bool m_void, m_answers;
    ParameterValue m_value;
};

TEST(ParameterSource, DefaultSourceHasTheBaseAnswers) {
    ParameterSource source;
    // Starts at 3 rather than 0, so an Evaluate that fails but still resets its output would be
    // noticed.
    ParameterValue out = ParameterValue::Integer(3);
    EXPECT_TRUE(source.GetName().IsEmpty());
    EXPECT_FALSE(source.IsVoid());
    EXPECT_FALSE(source.Evaluate(0, 0, out));
    EXPECT_EQ(out.GetInteger(), 3);
}

TEST(ParameterSource, TypeSixValuesReadThroughTheirSource) {
    struct Case {
        const char* what;
        ParameterValue value;
        int32_t expected;
    } cases[] = {
        {"empty", ParameterValue::Source(Handle<ParameterSource>()), 0},
        {"evaluates to 7",
         ParameterValue::Source(
             Handle<ParameterSource>(new FixedSource(false, true, ParameterValue::Integer(7)))),
         7},
        {"evaluates to 7.9",
         ParameterValue::Source(
             Handle<ParameterSource>(new FixedSource(false, true, ParameterValue::Real(7.9f)))),
         7},
        {"void",
         ParameterValue::Source(
             Handle<ParameterSource>(new FixedSource(true, true, ParameterValue::Integer(7)))),
         0},
        {"failing",
         ParameterValue::Source(
             Handle<ParameterSource>(new FixedSource(false, false, ParameterValue::Integer(7)))),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.GetType(), ParameterType::kSource);
        EXPECT_EQ(c.value.GetInteger(), c.expected);
        // Copies share the source.
        const ParameterValue copy = c.value;
        EXPECT_EQ(copy.GetInteger(), c.expected);
        // Begins as a source value with a null handle, so the assignment replaces one source with
        // another instead of changing the type.
        ParameterValue assigned = ParameterValue::Source(Handle<ParameterSource>());
        assigned = c.value;
        EXPECT_EQ(assigned.GetInteger(), c.expected);
        // The real reader does not go through the source: even the case that evaluates to 7.9 must
        // read as 0.0f, while its integer reads as 7.
        EXPECT_EQ(c.value.GetReal(), 0.0f);
    }
}

}  // namespace
}  // namespace vsdk
