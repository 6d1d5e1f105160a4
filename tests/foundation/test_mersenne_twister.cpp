// test_mersenne_twister.cpp: the reference MT19937 sequence and the float draw.
#include "foundation/mersenne_twister.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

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
