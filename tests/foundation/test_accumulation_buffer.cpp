// test_accumulation_buffer.cpp: sizing and normalising the rendered image.
#include "foundation/accumulation_buffer.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

TEST(AccumulationBuffer, DefaultStateHoldsNoImage) {
    AccumulationBuffer buffer;
    EXPECT_EQ(buffer.Width(), 0u);
    EXPECT_EQ(buffer.Height(), 0u);
    EXPECT_EQ(buffer.weight, 1.0);
    EXPECT_EQ(buffer.superSamplingX, 1u);
    EXPECT_EQ(buffer.valid, 0);
    EXPECT_EQ(buffer.Data(), nullptr);
}

TEST(AccumulationBuffer, NormalizeDividesByPositiveWeightsOnly) {
    struct Case {
        double weight;
        RGB expected;
    } cases[] = {{4.0, {0.5f, 1, 2}}, {1.0, {2, 4, 8}}, {0.0, {2, 4, 8}}, {-3.0, {2, 4, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        AccumulationBuffer buffer;
        buffer.SizeForRender(2, 1, 1, 1);
        buffer.Pixel(1, 0) = {2, 4, 8};
        buffer.weight = c.weight;
        buffer.Normalize();
        EXPECT_EQ(buffer.Pixel(1, 0), c.expected);
        EXPECT_EQ(buffer.weight, 1.0);
    }
    AccumulationBuffer empty;
    empty.weight = 3.0;
    empty.Normalize();
    EXPECT_EQ(empty.weight, 1.0);
}

TEST(AccumulationBuffer, SizingKeepsStorageOfTheSameCountAndSetsTheFlags) {
    AccumulationBuffer buffer;
    buffer.SizeForRender(3, 2, 2, 2);
    EXPECT_EQ(buffer.Width(), 3u);
    EXPECT_EQ(buffer.Height(), 2u);
    EXPECT_EQ(buffer.Pixel(2, 1), RGB());
    EXPECT_EQ(buffer.valid, 1);
    EXPECT_EQ(buffer.superSamplingY, 2u);
    buffer.Pixel(0, 0) = {1, 1, 1};
    buffer.weight = 5.0;
    const RGB* storage = buffer.Data();
    buffer.SizeForRender(2, 3, 1, 1);
    EXPECT_EQ(buffer.Data(), storage);
    EXPECT_EQ(buffer.Width(), 2u);
    EXPECT_EQ(buffer.weight, 1.0);

    RGB pixels[4];
    AccumulationBuffer borrowed;
    borrowed.SetBorrowed(pixels, 2, 2);
    borrowed.SizeForRender(10, 10, 1, 1);
    EXPECT_EQ(borrowed.Data(), pixels);
    EXPECT_EQ(borrowed.Width(), 2u);
    EXPECT_EQ(borrowed.valid, 1);
}

TEST(AccumulationBuffer, RadianceScaleIsTheReciprocalWeight) {
    AccumulationBuffer buffer;
    buffer.weight = 0.0;
    EXPECT_EQ(buffer.RadianceScale(), 1.0f);
    buffer.weight = 2.0;
    EXPECT_EQ(buffer.RadianceScale(), 0.5f);
}

}  // namespace
}  // namespace vsdk
