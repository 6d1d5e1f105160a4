// test_accumulation_buffer.cpp: sizing and normalising the rendered image.
#include "foundation/accumulation_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_log.h"

namespace vsdk {
namespace {

using test_support::RecordingLog;

// The weight starts at 1, not 0, so a new buffer already has a neutral scale; valid stays 0 until
// SizeForRender accepts a size.
TEST(AccumulationBuffer, DefaultStateHoldsNoImage) {
    AccumulationBuffer buffer;
    EXPECT_EQ(buffer.Width(), 0u);
    EXPECT_EQ(buffer.Height(), 0u);
    EXPECT_EQ(buffer.weight, 1.0);
    EXPECT_EQ(buffer.superSamplingX, 1u);
    EXPECT_EQ(buffer.valid, 0);
    EXPECT_EQ(buffer.Data(), nullptr);
}

// A weight of 4 turns (2, 4, 8) into (0.5, 1, 2). Zero and negative weights leave the pixels
// alone, yet the weight ends at 1 in every case.
TEST(AccumulationBuffer, NormalizeDividesByPositiveWeightsOnly) {
    struct Case {
        double weight;
        RGB expected;
    } cases[] = {{4.0, {0.5f, 1, 2}}, {1.0, {2, 4, 8}}, {0.0, {2, 4, 8}}, {-3.0, {2, 4, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        AccumulationBuffer buffer;
        buffer.SizeForRender(2, 1, 1, 1);
        // Has to follow SizeForRender, which supplies the pixels; the weight is set afterwards
        // too, because sizing resets it to 1.
        buffer.Pixel(1, 0) = {2, 4, 8};
        buffer.weight = c.weight;
        buffer.Normalize();
        EXPECT_EQ(buffer.Pixel(1, 0), c.expected);
        EXPECT_EQ(buffer.weight, 1.0);
    }
    // Even without pixels, Normalize has to reset the weight.
    AccumulationBuffer empty;
    empty.weight = 3.0;
    empty.Normalize();
    EXPECT_EQ(empty.weight, 1.0);
}

// Storage is kept by pixel count, not by shape: 3 × 2 and 2 × 3 both need 6 pixels, so the second
// call keeps the pointer and changes only the dimensions, the flags and the weight.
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

    // A borrowed buffer keeps its memory and its 2 × 2 size whatever is asked for. The call still
    // marks it valid, so callers must read the size back instead of assuming 10 × 10.
    RGB pixels[4];
    AccumulationBuffer borrowed;
    borrowed.SetBorrowed(pixels, 2, 2);
    borrowed.SizeForRender(10, 10, 1, 1);
    EXPECT_EQ(borrowed.Data(), pixels);
    EXPECT_EQ(borrowed.Width(), 2u);
    EXPECT_EQ(borrowed.valid, 1);
}

// Sizes are multiplied in 64 bits: a product that wraps in 32 bits, or passes the limit,
// is refused with one line and leaves the image, owned or borrowed, as it was.
TEST(AccumulationBuffer, SizesBeyondThePixelLimitAreRefusedAndLeaveTheImage) {
    struct Case {
        uint32_t width, height;
        bool accepted;
    };
    // The limit is 268435456 = 16384 × 16384 pixels. The first size gives 2^32 + 65536, which
    // would pass as 65536 after wrapping. The widths and heights already include super-sampling:
    // 196608 × 12288 is nine times the limit.
    const Case cases[] = {
        {65536, 65537, false},        // 65,536 pixels in 32 bits
        {99999999, 99999999, false},  // 10^16 pixels
        {4294967295u, 4294967295u, false},
        {16384, 16385, false},   // one row beyond the limit
        {196608, 12288, false},  // 65536x4096 super-sampled 3x3
        {16384, 16384, true},    // exactly the limit
        {65536, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Only a borrowed buffer takes the accepted sizes: it sizes without allocating.
        RGB pixels[6] = {};
        pixels[5] = {1, 2, 3};
        AccumulationBuffer borrowed;
        borrowed.SetBorrowed(pixels, 2, 3);
        AccumulationBuffer owned;
        ASSERT_TRUE(owned.SizeForRender(3, 2, 2, 2));
        owned.Pixel(2, 1) = {1, 2, 3};
        for (AccumulationBuffer* buffer : {&borrowed, &owned}) {
            // The accepted sizes would make the owned buffer allocate 268435456 pixels.
            if (c.accepted && buffer == &owned) continue;
            // Set to values that a successful sizing would overwrite, so the checks below can tell
            // a refusal from an acceptance.
            buffer->weight = 5.0;
            buffer->valid = 0;
            const RGB* storage = buffer->Data();
            RecordingLog log;
            EXPECT_EQ(buffer->SizeForRender(c.width, c.height, 3, 3, &log), c.accepted);
            EXPECT_EQ(buffer->Data(), storage);
            // Holds in both outcomes: a refusal changes nothing, and an accepted size does not
            // alter a borrowed buffer's dimensions.
            EXPECT_EQ(buffer->Width(), 3u);
            EXPECT_EQ(buffer->Height(), 2u);
            EXPECT_EQ(buffer->Pixel(2, 1), RGB(1, 2, 3));
            if (c.accepted) {
                EXPECT_EQ(log.text, "");
                EXPECT_EQ(buffer->valid, 1);
                EXPECT_EQ(buffer->superSamplingX, 3u);
                continue;
            }
            const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
            // Compares the whole text, so a second line would fail too. The size named is the
            // requested one, not the one the buffer holds.
            EXPECT_EQ(log.text, "Error: An image of " + size +
                                    " pixels is larger than the limit of 268435456 pixels; "
                                    "nothing is rendered.\n");
            EXPECT_EQ(buffer->valid, 0);
            EXPECT_EQ(buffer->weight, 5.0);
            // The call asked for 3, while the buffers held 1 and 2 before, so any other value
            // shows that the factor was not taken over.
            EXPECT_NE(buffer->superSamplingX, 3u);
        }
    }
}

TEST(AccumulationBuffer, SizesWithinTheLimitGetBlackStorageOfThatCount) {
    struct Case {
        uint32_t width, height;
    };
    // A zero side is accepted, not refused: the buffer keeps both dimensions, counts no pixels and
    // is still valid.
    const Case cases[] = {{1, 1}, {65536, 1}, {1, 65536}, {0, 4}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        AccumulationBuffer buffer;
        RecordingLog log;
        ASSERT_TRUE(buffer.SizeForRender(c.width, c.height, 1, 1, &log));
        EXPECT_EQ(log.text, "");
        EXPECT_EQ(buffer.Count(), c.width * c.height);
        EXPECT_EQ(buffer.Width(), c.width);
        EXPECT_EQ(buffer.Height(), c.height);
        EXPECT_EQ(buffer.valid, 1);
        // Without pixels, c.width - 1 or c.height - 1 would wrap to a huge index.
        if (buffer.Count() > 0) {
            EXPECT_EQ(buffer.Pixel(c.width - 1, c.height - 1), RGB());
        }
    }
}

// A weight of 0 gives the scale 1 instead of a division by zero.
TEST(AccumulationBuffer, RadianceScaleIsTheReciprocalWeight) {
    AccumulationBuffer buffer;
    buffer.weight = 0.0;
    EXPECT_EQ(buffer.RadianceScale(), 1.0f);
    buffer.weight = 2.0;
    EXPECT_EQ(buffer.RadianceScale(), 0.5f);
}

}  // namespace
}  // namespace vsdk
