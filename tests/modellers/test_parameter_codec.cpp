// test_parameter_codec.cpp: parameter values to and from their scene-file texts.
// Expected texts are those of C's "%g" and of the format's own layout, not of this code.
#include "modellers/xml/parameter_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>
#include <string>

namespace vsdk {
namespace {

std::string Text(const String& text) {
    return std::string(text.CStr(), text.Length());
}

std::string Format(const ParameterValue& value, std::string* typeWord = nullptr) {
    String word, text;
    EXPECT_TRUE(FormatParameterValue(value, word, text));
    if (typeWord) *typeWord = Text(word);
    return Text(text);
}

ParameterValue Parse(const char* typeWord, const char* text) {
    ParameterValue value;
    EXPECT_TRUE(ParseParameterValue(typeWord, text, value)) << typeWord;
    return value;
}

// A locale whose decimal point is a comma, as many process locales have.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ParameterCodec, RealsHaveSixSignificantDigitsWhateverTheGlobalLocale) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{std::numbers::pi_v<float>, "3.14159"},
                          {1e6f, "1e+06"},
                          {1e-5f, "1e-05"},
                          {0.5f, "0.5"},
                          {-2.0f, "-2"},
                          {123456789.0f, "1.23457e+08"}};
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string word;
        EXPECT_EQ(Format(ParameterValue::Real(c.value), &word), c.text);
        EXPECT_EQ(word, "Real");
        EXPECT_FLOAT_EQ(Parse("Real", c.text).GetReal(), std::stof(c.text));
    }
    EXPECT_EQ(Format(ParameterValue::Integer(1234567)), "1234567");
    std::locale::global(previous);
}

TEST(ParameterCodec, ScalarsReadTheirWholeText) {
    EXPECT_EQ(Format(ParameterValue::Boolean(true)), "1");
    EXPECT_EQ(Format(ParameterValue::Boolean(false)), "0");
    for (const char* text : {"1", "7", "-1"})
        EXPECT_TRUE(Parse("Boolean", text).GetBoolean()) << text;
    EXPECT_FALSE(Parse("Boolean", "0").GetBoolean());
    EXPECT_EQ(Parse("Integer", "-42").GetInteger(), -42);
    EXPECT_EQ(Format(ParameterValue::Integer(-42)), "-42");

    const ParameterValue rgb = Parse("RGB", "1 0.5 0");
    ASSERT_EQ(rgb.GetType(), ParameterType::kRGB);
    EXPECT_EQ(rgb.GetRGB().r, 1.0f);
    EXPECT_EQ(rgb.GetRGB().g, 0.5f);
    EXPECT_EQ(rgb.GetRGB().b, 0.0f);
    EXPECT_EQ(Format(ParameterValue(RGB(1, 0.25f, 0))), "1 0.25 0");

    const ParameterValue empty = Parse("String", "");
    ASSERT_EQ(empty.GetType(), ParameterType::kString);
    EXPECT_TRUE(empty.GetString().IsEmpty());
    EXPECT_EQ(Text(Parse("String", "a\n\"b\"").GetString()), "a\n\"b\"");
    std::string word;
    EXPECT_EQ(Format(ParameterValue::File("dir/x.png"), &word), "dir/x.png");
    EXPECT_EQ(word, "File");
}

TEST(ParameterCodec, UnknownWordsAndTextlessKindsFail) {
    ParameterValue value = ParameterValue::Integer(5);
    for (const char* word : {"real", "Point3D List", "", "Bool"})
        EXPECT_FALSE(ParseParameterValue(word, "1", value)) << word;
    EXPECT_EQ(value.GetInteger(), 5);

    int list = 0;
    String typeWord("kept"), text("old");
    for (const ParameterValue& textless : {ParameterValue(), ParameterValue::List(&list)}) {
        EXPECT_FALSE(FormatParameterValue(textless, typeWord, text));
        EXPECT_EQ(Text(typeWord), "kept");
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(ParameterCodec, TransformsGoRowByRowAndReadBackGeneral) {
    Transform moved;
    moved.translation = Point3D(1, 2, 3);
    std::string word;
    EXPECT_EQ(Format(ParameterValue::FromTransform(moved), &word), "1 0 0 1 0 1 0 2 0 0 1 3 ");
    EXPECT_EQ(word, "Transform");

    // Rows: the first row holds the images' x components and the translation's x.
    const Transform read = Parse("Transform", "1 2 3 4 5 6 7 8 9 10 11 12").GetTransform();
    EXPECT_EQ(read.type, Transform::kGeneral);
    const float columns[9] = {1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(read.m[i], columns[i]) << i;
    EXPECT_EQ(read.translation.x, 4);
    EXPECT_EQ(read.translation.y, 8);
    EXPECT_EQ(read.translation.z, 12);
}

TEST(ParameterCodec, MatricesTakeTheirWidthFromTheFirstLine) {
    Array2D<float> matrix;
    matrix.Resize2D(2, 3);
    for (uint32_t i = 0; i < 6; ++i)
        matrix.At(i / 3, i % 3) = 0.5f * static_cast<float>(i);
    std::string word;
    const std::string text = Format(ParameterValue::Matrix(matrix), &word);
    EXPECT_EQ(word, "Matrix");
    EXPECT_EQ(text, "0 0.5 1 \n1.5 2 2.5 \n");
    const Array2D<float> back = Parse("Matrix", text.c_str()).GetMatrix();
    ASSERT_EQ(back.Rows(), 2u);
    ASSERT_EQ(back.Columns(), 3u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(back.At(i / 3, i % 3), matrix.At(i / 3, i % 3));

    struct Case {
        const char* text;
        uint32_t rows, columns;
    };
    const Case cases[] = {
        {"1 2 3\n4 5 6 7", 2, 3},  // the seventh value makes no whole row
        {"1 2 3", 1, 3},           // no line feed: one row
        {"1\n2\n3\n", 3, 1},      {"  \n ", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Array2D<float> read = Parse("Matrix", c.text).GetMatrix();
        EXPECT_EQ(read.Rows(), c.rows);
        EXPECT_EQ(read.Columns(), c.columns);
    }
    EXPECT_EQ(Parse("Matrix", "1 2 3\n4 5 6 7").GetMatrix().At(1, 2), 6);
    EXPECT_EQ(Format(ParameterValue::Matrix(Array2D<float>())), "");
}

// A value whose text is not wholly its numbers, or names a number no float holds, is
// refused and the value given stays as it was; so are partial colours and frames.
TEST(ParameterCodec, TextsThatAreNotWhollyFiniteNumbersAreRefused) {
    const char* const odd[] = {"abc", "yes",   "big",  "1.5abc", "1,5",  "nan",
                               "inf", "1e309", "0x10", "",       "-inf", "1 2 3 x"};
    const char* const words[] = {"Boolean", "Integer", "Real", "RGB", "Transform"};
    for (const char* word : words) {
        for (const char* text : odd) {
            SCOPED_TRACE(std::string(word) + " \"" + text + "\"");
            ParameterValue value = ParameterValue::Integer(5);
            EXPECT_FALSE(ParseParameterValue(word, text, value));
            EXPECT_EQ(value.GetType(), ParameterType::kInteger);
            EXPECT_EQ(value.GetInteger(), 5);
        }
    }
    // Odd numbers among good ones, and colours or frames short of numbers.
    const struct {
        const char* word;
        const char* text;
    } mixed[] = {{"RGB", "1 0.5"},
                 {"RGB", "1 nan 0"},
                 {"RGB", "1,0.5,0"},
                 {"Transform", "2 0 0 5"},
                 {"Transform", "1 0 0 0 0 1 0 0 0 0 1 inf"},
                 {"Matrix", "1 2\n3 x"},
                 {"Matrix", "nan"},
                 {"Matrix", "  \n 1 2"},
                 {"Integer", "1.5"},
                 {"Boolean", "true"}};
    for (const auto& c : mixed) {
        SCOPED_TRACE(std::string(c.word) + " \"" + c.text + "\"");
        ParameterValue value = ParameterValue::Integer(5);
        EXPECT_FALSE(ParseParameterValue(c.word, c.text, value));
        EXPECT_EQ(value.GetInteger(), 5);
    }
}

}  // namespace
}  // namespace vsdk
