// test_mersenne_twister.cpp: the reference MT19937 sequence and the float draw.
#include "foundation/mersenne_twister.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "foundation/processor_features.h"

namespace vsdk {
namespace {

TEST(MersenneTwister, DefaultGeneratorGivesTheReferenceSequence) {
    MersenneTwister generator;
    std::mt19937 reference;  // default seed 5489
    EXPECT_EQ(generator.NextWord(), 3499211612u);
    reference.discard(1);
    for (int i = 1; i < 9999; ++i)
        ASSERT_EQ(generator.NextWord(), reference()) << i;
    // The standard's check value: the 10000th output of a default-seeded engine.
    EXPECT_EQ(generator.NextWord(), 4123659995u);

    MersenneTwister fresh;
    EXPECT_EQ(fresh.NextFloat(), static_cast<float>(3499211612.0 * 2.3283064365386963e-10));
}

TEST(MersenneTwister, SeedingRegeneratesOnTheNextDraw) {
    MersenneTwister generator;
    generator.Seed(42);
    EXPECT_EQ(generator.index, 624u);
    EXPECT_EQ(generator.seeded, 1);
    std::mt19937 reference(42);
    EXPECT_EQ(generator.NextWord(), reference());
    EXPECT_EQ(generator.index, 1u);
}

TEST(MersenneTwister, LargestWordsDrawExactlyOne) {
    EXPECT_EQ(MersenneTwister::WordToFloat(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(MersenneTwister::WordToFloat(4294967168u), 1.0f);
    EXPECT_LT(MersenneTwister::WordToFloat(4294967167u), 1.0f);
    EXPECT_EQ(MersenneTwister::WordToFloat(0), 0.0f);
}

// Float draws are read from a table the twist fills: whatever mix of word and float draws,
// copies and reseeds, each float is the word it replaces turned by WordToFloat.
TEST(MersenneTwister, FloatDrawsAreTheirWordsTurnedToFloats) {
    MersenneTwister words;
    MersenneTwister mixed;
    words.Seed(7);
    mixed.Seed(7);
    MersenneTwister copy;
    for (int i = 0; i < 3 * 624 + 100; ++i) {
        if (i == 700) copy = mixed;  // mid-block, as a sequence lease takes the state over
        const uint32_t word = words.NextWord();
        if (i % 3 == 1) {
            ASSERT_EQ(mixed.NextWord(), word) << i;
            continue;
        }
        float value = 0.0f;
        if (i % 3 == 2 && mixed.NextFloatWithoutTwist(value)) {
            ASSERT_EQ(value, MersenneTwister::WordToFloat(word)) << i;
        } else {
            ASSERT_EQ(mixed.NextFloat(), MersenneTwister::WordToFloat(word)) << i;
        }
    }
    MersenneTwister again;
    again.Seed(7);
    for (int i = 0; i < 700; ++i)
        again.NextWord();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(copy.NextFloat(), MersenneTwister::WordToFloat(again.NextWord())) << i;
    // Reseeding mid-block gives the new seed's floats, not the old block's.
    mixed.Seed(11);
    std::mt19937 reference(11);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(mixed.NextFloat(), MersenneTwister::WordToFloat(reference())) << i;
    // A cleared state draws its zero word first, as the word draw does.
    mixed.Clear();
    EXPECT_EQ(mixed.NextFloat(), 0.0f);
}

// The twist has a baseline copy and, where the processor runs them, a wide one: each gives
// the reference words, and floats that are those words turned by WordToFloat, over several
// twists.
TEST(MersenneTwister, BothCopiesOfTheTwistGiveTheReferenceStream) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide copy" : "baseline copy");
        UseWideCopies(wide);
        MersenneTwister words, floats;
        words.Seed(19);
        floats.Seed(19);
        std::mt19937 reference(19);
        for (int i = 0; i < 4 * 624 + 7; ++i) {
            const uint32_t word = reference();
            ASSERT_EQ(words.NextWord(), word) << i;
            ASSERT_EQ(floats.NextFloat(), MersenneTwister::WordToFloat(word)) << i;
        }
    }
    UseWideCopies(true);
}

TEST(MersenneTwister, SinglePrecisionTurnMatchesTheDoubleOne) {
    // Words at rounding ties and binade edges of the 24-bit float, and the ends.
    const uint32_t words[] = {0u,          1u,          0xFFFFFFu,   0x1000000u,  0x1000001u,
                              0x1000002u,  0x1000003u,  0x2000002u,  0x2000006u,  0x7FFFFFBFu,
                              0x7FFFFFC0u, 0x80000000u, 0x80000080u, 0x80000180u, 0xFFFFFF7Fu,
                              0xFFFFFF80u, 0xFFFFFFFFu};
    for (const uint32_t word : words) {
        EXPECT_EQ(MersenneTwister::WordToFloatSingle(word), MersenneTwister::WordToFloat(word))
            << word;
    }
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t word = random();
        ASSERT_EQ(MersenneTwister::WordToFloatSingle(word), MersenneTwister::WordToFloat(word))
            << word;
    }
}

TEST(MersenneTwister, ConcurrentDrawsFromTheProcessGeneratorStayInTheSequence) {
    SharedMersenneTwister shared;
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(shared.NextWord());
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::multiset<uint32_t> got, expected;
    for (const auto& words : drawn)
        got.insert(words.begin(), words.end());
    std::mt19937 reference;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.insert(reference());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vsdk
