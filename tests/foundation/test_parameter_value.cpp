// test_parameter_value.cpp: typed values, their lenient readers and copy rules.
#include "foundation/parameter_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vsdk {
namespace {

// Each row holds one value and what the three readers must return for it. Reals truncate toward
// zero (-2.7 gives -2), 3e12 saturates at the int32_t maximum, and NaN gives integer 0 but boolean
// true. Text is not parsed, so "12" reads as 0.
TEST(ParameterValue, ReadersConvertBetweenScalarTypes) {
    struct Case {
        ParameterValue value;
        int32_t integer;
        float real;
        bool boolean;
    } cases[] = {
        {ParameterValue(), 0, 0.0f, false},
        {ParameterValue::Integer(7), 7, 7.0f, true},
        {ParameterValue::Integer(0), 0, 0.0f, false},
        {ParameterValue::Real(-2.7f), -2, -2.7f, true},
        {ParameterValue::Real(std::nanf("")), 0, std::nanf(""), true},
        {ParameterValue::Real(3e12f), std::numeric_limits<int32_t>::max(), 3e12f, true},
        {ParameterValue::Boolean(true), 1, 1.0f, true},
        {ParameterValue::Boolean(false), 0, 0.0f, false},
        {ParameterValue("12"), 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.GetType());
        EXPECT_EQ(c.value.GetInteger(), c.integer);
        // NaN compares unequal to itself, so an equality check would fail even for the right
        // result.
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(c.value.GetReal()));
        } else {
            EXPECT_EQ(c.value.GetReal(), c.real);
        }
        EXPECT_EQ(c.value.GetBoolean(), c.boolean);
    }
}

// The integer is a truth value, not the element: 3.5 gives 1 rather than 3. NaN also gives 1,
// since it compares unequal to zero.
TEST(ParameterValue, MatrixReadsAsIntegerOneOnlyForOneNonZeroElement) {
    Array2D<float> matrix;
    matrix.Resize2D(1, 1);
    struct Case {
        float element;
        int32_t expected;
    } cases[] = {{3.5f, 1}, {0.0f, 0}, {std::nanf(""), 1}};
    for (const Case& c : cases) {
        matrix[0] = c.element;
        EXPECT_EQ(ParameterValue::Matrix(matrix).GetInteger(), c.expected);
    }
    // Two elements of 1.0 must give 0, so the element count matters as well as the contents. A
    // matrix value without an object gives 0 too.
    matrix.Resize2D(1, 2);
    matrix[0] = matrix[1] = 1.0f;
    EXPECT_EQ(ParameterValue::Matrix(matrix).GetInteger(), 0);
    EXPECT_EQ(ParameterValue::NullOfType(ParameterType::kMatrix).GetInteger(), 0);
}

// Readers return a default instead of failing when the type does not match or the heap object is
// absent. The string, transform and matrix readers therefore need an answer even where the value
// holds nothing.
TEST(ParameterValue, MismatchedAndNullHeapValuesReadAsDefaults) {
    const ParameterValue empty;
    EXPECT_EQ(empty.GetType(), ParameterType::kEmpty);
    EXPECT_EQ(empty.GetString().Length(), 0u);
    EXPECT_EQ(empty.GetTransform().type, Transform::kOrthonormal);
    EXPECT_EQ(empty.GetRGB(), RGB());
    EXPECT_EQ(empty.GetMatrix().Count(), 0u);
    EXPECT_EQ(empty.GetList(), nullptr);

    const ParameterValue text("scene.xml");
    EXPECT_STREQ(text.GetString().CStr(), "scene.xml");
    EXPECT_EQ(text.GetFile().Length(), 0u);  // a String is not a File
    EXPECT_STREQ(ParameterValue::File("a.png").GetFile().CStr(), "a.png");
    EXPECT_EQ(ParameterValue::Integer(3).GetString().Length(), 0u);
    EXPECT_EQ(ParameterValue::NullOfType(ParameterType::kString).GetString().Length(), 0u);
    EXPECT_EQ(ParameterValue::NullOfType(ParameterType::kTransform).GetTransform().type,
              Transform::kOrthonormal);
    EXPECT_EQ(ParameterValue(RGB{1, 2, 3}).GetRGB(), RGB(1, 2, 3));
}

// Assignment has two paths. A target of another type takes on the source's type with its own copy
// of the object, while a target of the same heap type keeps its object and copies the contents
// into it.
TEST(ParameterValue, AssignmentTakesTheSourceTypeOrReusesTheSameHeapType) {
    ParameterValue target = ParameterValue::Integer(5);
    const ParameterValue source("abc");
    target = source;
    EXPECT_EQ(target.GetType(), ParameterType::kString);
    // Different addresses show that the string object was copied and is not shared between the two
    // values.
    EXPECT_NE(&target.GetString(), &source.GetString());
    EXPECT_STREQ(target.GetString().CStr(), "abc");

    // Same heap type: assigned in place, keeping the target's object and flag.
    ParameterValue flagged("xyz", true);
    // Taken before the assignment so that reuse can be seen afterwards. "xyz" and "abc" have the
    // same length, so the new text fits the existing buffer.
    const char* buffer = flagged.GetString().CStr();
    flagged = source;
    EXPECT_EQ(flagged.GetString().CStr(), buffer);
    EXPECT_STREQ(flagged.GetString().CStr(), "abc");
    EXPECT_EQ(flagged.GetFlag(), 1);

    // A null source of the same type must still clear the target. Keeping the old object here
    // would leave "abc" readable.
    flagged = ParameterValue::NullOfType(ParameterType::kString);
    EXPECT_FALSE(flagged.HasObject());
    EXPECT_EQ(flagged.GetString().Length(), 0u);

    // Goes from a heap type to a scalar, the opposite direction to the Integer target at the top
    // of this test.
    ParameterValue transform = ParameterValue::FromTransform(Transform::Identity(3));
    transform = ParameterValue::Real(1.5f);
    EXPECT_EQ(transform.GetType(), ParameterType::kReal);
    EXPECT_EQ(transform.GetReal(), 1.5f);
}

TEST(ParameterValue, CopiesOfAStringValueKeepABorrowedStringBorrowed) {
    char buffer[] = "borrowed";
    const ParameterValue value(String::Borrowed(buffer));
    // Compares pointers, not text: the value must point at the local array itself. The array
    // therefore has to outlive both the value and its copy.
    EXPECT_EQ(value.GetString().CStr(), buffer);
    const ParameterValue copy = value;
    EXPECT_EQ(copy.GetString().CStr(), buffer);
}

TEST(ParameterValue, ListValuesShareTheirPointer) {
    // A plain local int stands for the list, since the test only compares its address. The value
    // must not free this pointer.
    int list = 0;
    ParameterValue value = ParameterValue::List(&list);
    {
        // The copy is destroyed at the end of the inner scope, and the original must still hold
        // the same pointer and type after that.
        ParameterValue copy = value;
        EXPECT_EQ(copy.GetList(), &list);
    }
    EXPECT_EQ(value.GetList(), &list);
    EXPECT_EQ(value.GetType(), ParameterType::kList);
}

TEST(ParameterValue, ReferencesFollowTheirTargetUntilUnbound) {
    ParameterValue target = ParameterValue::Integer(1);
    ParameterValue reference = ParameterValue::ReferenceTo(target);
    EXPECT_TRUE(reference.IsByReference());
    // Assigning to the target changes the storage that the reference reads, so the reference sees
    // 5 without being touched.
    target = ParameterValue::Integer(5);
    EXPECT_EQ(reference.GetInteger(), 5);
    const ParameterValue copy = reference;  // a copy refers to the same storage
    target = ParameterValue::Integer(6);
    EXPECT_EQ(copy.GetInteger(), 6);
    // Unbinding keeps the value the target has at that moment, 6, so the later change to 9 no
    // longer reaches this value.
    reference.Unbind();
    target = ParameterValue::Integer(9);
    EXPECT_EQ(reference.GetInteger(), 6);
    EXPECT_FALSE(reference.IsByReference());

    // Assigning a reference to its own target leaves the target holding its value.
    ParameterValue again = ParameterValue::ReferenceTo(target);
    // Source and destination share storage here. Had the assignment copied the reference itself,
    // the target would end up referring to itself and lose its 9.
    target = again;
    EXPECT_EQ(target.GetInteger(), 9);
    EXPECT_FALSE(target.IsByReference());
}

// Lookups work both ways and have a fallback for each: a code without a name gives an empty
// string, not null, and an unknown name gives kEmpty.
TEST(ParameterValue, TypeNamesOfSceneFiles) {
    EXPECT_STREQ(GetParameterTypeName(ParameterType::kTransform), "Transform");
    EXPECT_STREQ(GetParameterTypeName(ParameterType::kPoint3DList), "Point3D List");
    EXPECT_STREQ(GetParameterTypeName(6), "");
    EXPECT_EQ(GetParameterTypeCode("File"), ParameterType::kFile);
    EXPECT_EQ(GetParameterTypeCode("Nonsense"), ParameterType::kEmpty);
}

}  // namespace
}  // namespace vsdk
