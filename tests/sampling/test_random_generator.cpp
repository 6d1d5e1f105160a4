// test_random_generator.cpp: the base generator's queue, record list, shared stream and the
// render threads' own streams.
// The process-wide stream is reseeded here, so expectations never depend on test order.
#include "sampling/random_generator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "foundation/mersenne_twister.h"
#include "sampling/deque.h"
#include "sampling/halton_generator.h"
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {
namespace {

TEST(Deque, GrowsByItsStepAndReusesFreeRoom) {
    Deque<float> deque;
    deque.PushFront(1.0f);  // capacity 0: one slot, gap 1 before storing
    EXPECT_EQ(deque.Capacity(), 1u);
    EXPECT_EQ(deque.FrontGap(), 0u);
    EXPECT_EQ(deque.Count(), 1u);
    deque.PushBack(2.0f);
    deque.PushBack(3.0f);
    deque.PushBack(4.0f);
    EXPECT_EQ(deque.Capacity(), 4u);
    EXPECT_EQ(deque.PopFront(), 1.0f);
    EXPECT_EQ(deque.PopFront(), 2.0f);
    // Full at the back with a front gap of 2: the elements move down, no reallocation.
    deque.PushBack(5.0f);
    EXPECT_EQ(deque.Capacity(), 4u);
    EXPECT_EQ(deque.FrontGap(), 0u);
    // Room only at the back: PushFront moves the elements to the end first.
    deque.PushFront(9.0f);
    EXPECT_EQ(deque.Capacity(), 4u);
    EXPECT_EQ(deque.FrontGap(), 0u);
    const float expected[] = {9, 3, 4, 5};
    ASSERT_EQ(deque.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(deque[i], expected[i]);
    deque.Clear();
    EXPECT_TRUE(deque.IsEmpty());
    EXPECT_EQ(deque.Capacity(), 4u);
}

TEST(RandomGenerator, QueuedValuesComeFirstAndAreNotRecorded) {
    RandomGenerator generator;
    ASSERT_TRUE(generator.Seed(5489));
    Deque<float> record;
    generator.SetRecordList(&record);
    generator.GetQueue().PushFront(0.25f);
    generator.GetQueue().PushFront(0.75f);
    EXPECT_EQ(generator.NextFloat(), 0.75f);
    EXPECT_EQ(generator.NextFloat(), 0.25f);
    EXPECT_TRUE(record.IsEmpty());
    // The reference MT19937 stream of seed 5489, tempered and scaled by 2^-32.
    EXPECT_FLOAT_EQ(generator.NextFloat(), 0.81472367f);
    ASSERT_EQ(record.Count(), 1u);
    EXPECT_FLOAT_EQ(record[0], 0.81472367f);

    generator.GetQueue().PushBack(0.5f);
    EXPECT_TRUE(generator.StartSample());
    generator.SetRecordList(nullptr);
    EXPECT_FLOAT_EQ(generator.NextFloat(), 0.13547701f);
    EXPECT_EQ(record.Count(), 1u);
}

// The inline draw of the generators with a twister of their own: the reference stream
// across a twist, queued values first and unrecorded, and each copy on its own state.
TEST(MersenneTwisterGenerator, InlineDrawsFollowTheGeneratorsOwnStream) {
    struct Worker final : MersenneTwisterGenerator {};
    Worker generator;
    MersenneTwister reference;
    Deque<float> record;
    generator.SetRecordList(&record);
    generator.GetQueue().PushFront(0.5f);
    EXPECT_EQ(MersenneTwisterGenerator::Draw(generator), 0.5f);
    EXPECT_TRUE(record.IsEmpty());
    // Past the first twist, alternating the inline and the virtual draw.
    for (uint32_t i = 0; i < MersenneTwister::kStateSize + 10; ++i) {
        const float expected = reference.NextFloat();
        const float drawn = i % 2 == 0 ? MersenneTwisterGenerator::Draw(generator)
                                       : static_cast<RandomGenerator&>(generator).NextFloat();
        ASSERT_EQ(drawn, expected) << "draw " << i;
    }
    ASSERT_EQ(record.Count(), MersenneTwister::kStateSize + 10);
    EXPECT_EQ(record[record.Count() - 1], reference.floats[reference.index - 1]);
    generator.SetRecordList(nullptr);

    // A copy continues from the copied state on a state of its own; the original may go.
    auto original = std::make_unique<MersenneTwisterGenerator>();
    for (int i = 0; i < 3; ++i)
        original->NextFloat();
    MersenneTwisterGenerator copy(*original);
    MersenneTwisterGenerator assigned;
    assigned = *original;
    const float next = original->NextFloat();
    for (int i = 0; i < 50; ++i)
        original->NextFloat();
    original.reset();
    EXPECT_EQ(MersenneTwisterGenerator::Draw(copy), next);
    EXPECT_EQ(MersenneTwisterGenerator::Draw(assigned), next);
    EXPECT_EQ(copy.NextFloat(), assigned.NextFloat());
}

// Skipping draws leaves a generator as the draws themselves would: queued values go first,
// a record list gets every skipped value, the state twists where the draws cross its end;
// other generators draw through their own NextFloat.
TEST(MersenneTwisterGenerator, SkippedDrawsLeaveTheGeneratorAsTheDrawsWould) {
    struct Worker final : MersenneTwisterGenerator {};
    struct Case {
        const char* name;
        uint32_t before;  // draws made first
        uint32_t queued;
        bool recorded;
        uint32_t count;
    };
    const uint32_t n = MersenneTwister::kStateSize;
    const Case cases[] = {
        {"none", 5, 0, false, 0},
        {"within the state", 5, 0, false, 40},
        {"from a fresh state", 0, 0, false, 3},
        {"up to the state's end", 4, 0, false, n - 4},
        {"across one twist", 600, 0, false, 100},
        {"across several twists", 17, 0, false, 3 * n + 5},
        {"fewer than the queue", 5, 3, false, 2},
        {"the queue, then the state across a twist", n - 1, 2, false, 9},
        {"recorded", 600, 1, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Worker skipped, drawn;
        Deque<float> skippedRecord, drawnRecord;
        for (Worker* g : {&skipped, &drawn}) {
            for (uint32_t i = 0; i < c.before; ++i)
                MersenneTwisterGenerator::Draw(*g);
            for (uint32_t i = 0; i < c.queued; ++i)
                g->GetQueue().PushBack(0.125f * float(i + 1));
            if (c.recorded) g->SetRecordList(g == &skipped ? &skippedRecord : &drawnRecord);
        }
        MersenneTwisterGenerator::Skip(skipped, c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            MersenneTwisterGenerator::Draw(drawn);
        EXPECT_EQ(skipped.GetQueue().Count(), drawn.GetQueue().Count());
        ASSERT_EQ(skippedRecord.Count(), drawnRecord.Count());
        for (uint32_t i = 0; i < drawnRecord.Count(); ++i)
            ASSERT_EQ(skippedRecord[i], drawnRecord[i]) << "recorded " << i;
        for (uint32_t i = 0; i < n + 3; ++i)
            ASSERT_EQ(MersenneTwisterGenerator::Draw(skipped),
                      MersenneTwisterGenerator::Draw(drawn))
                << "draw " << i << " after";
    }
    HaltonGenerator skipped, drawn;
    ASSERT_TRUE(skipped.Setup(3) && drawn.Setup(3));
    ASSERT_TRUE(skipped.StartSample() && drawn.StartSample());
    MersenneTwisterGenerator::Skip(skipped, 2);
    drawn.NextFloat();
    drawn.NextFloat();
    EXPECT_EQ(MersenneTwisterGenerator::Draw(skipped), drawn.NextFloat());
}

// Any other generator answers the inline draw through its own NextFloat.
TEST(MersenneTwisterGenerator, InlineDrawsOfOtherGeneratorsTakeTheirOwnNextFloat) {
    HaltonGenerator inlined, called;
    ASSERT_TRUE(inlined.Setup(3) && called.Setup(3));
    for (int sample = 0; sample < 4; ++sample) {
        ASSERT_TRUE(inlined.StartSample() && called.StartSample());
        // The queued coordinates only: draws beyond them share the process-wide stream.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(MersenneTwisterGenerator::Draw(inlined), called.NextFloat());
    }
    RandomGenerator shared;
    ASSERT_TRUE(shared.Seed(77));
    const float first = MersenneTwisterGenerator::Draw(shared);
    ASSERT_TRUE(shared.Seed(77));
    EXPECT_EQ(shared.NextFloat(), first);
}

TEST(RandomGenerator, SeedingOneBaseGeneratorReseedsThemAll) {
    RandomGenerator first, second;
    first.Seed(5489);
    EXPECT_FLOAT_EQ(second.NextFloat(), 0.81472367f);
    EXPECT_FLOAT_EQ(first.NextFloat(), 0.13547701f);
    EXPECT_FLOAT_EQ(second.NextFloat(), 0.90579194f);
    EXPECT_EQ(first.GetKind(), 0);
    EXPECT_TRUE(first.Setup(3));
    EXPECT_TRUE(first.SetSampleCount(16));
    EXPECT_EQ(first.Reserved(), 0);
}

// A render thread with a stream of its own draws the MT19937 sequence of its seed through every
// base generator and reseeds only that stream; the shared sequence goes on as if the thread
// had never drawn, and the thread shares it again once its scope ends.
TEST(RandomGenerator, AThreadWithItsOwnStreamLeavesTheSharedOneAlone) {
    RandomGenerator shared;
    shared.Seed(77);
    MersenneTwisterGenerator expectedShared;
    expectedShared.Seed(77);
    EXPECT_EQ(shared.NextFloat(), expectedShared.NextFloat());

    constexpr int kDraws = 1500;  // past one regeneration of the state
    std::vector<float> drawn, reseeded, afterScope;
    std::thread worker([&] {
        {
            ThreadStreamScope stream(5);
            RandomGenerator first, second;
            for (int i = 0; i < kDraws; ++i)
                drawn.push_back(i % 2 == 0 ? first.NextFloat() : second.NextFloat());
            second.Seed(9);
            for (int i = 0; i < 3; ++i)
                reseeded.push_back(first.NextFloat());
        }
        RandomGenerator again;
        afterScope.push_back(again.NextFloat());
    });
    worker.join();

    MersenneTwisterGenerator five, nine;
    five.Seed(5);
    nine.Seed(9);
    for (int i = 0; i < kDraws; ++i)
        ASSERT_EQ(drawn[i], five.NextFloat()) << i;
    for (const float value : reseeded)
        EXPECT_EQ(value, nine.NextFloat());
    // The thread's last draw, outside its scope, took the shared sequence's next number.
    EXPECT_EQ(afterScope[0], expectedShared.NextFloat());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shared.NextFloat(), expectedShared.NextFloat());
}

// A record list set on a generator of a thread with its own stream gets every fresh draw, on
// either side of the state's regeneration, and the queue's values still come first.
TEST(RandomGenerator, AThreadsOwnStreamRecordsItsFreshDraws) {
    constexpr int kDraws = 700;  // past the 624 words of one state
    constexpr int kUnrecorded = 10;
    std::vector<float> drawn;
    Deque<float> record;
    std::thread worker([&] {
        ThreadStreamScope stream(3);
        RandomGenerator generator;
        for (int i = 0; i < kUnrecorded; ++i)
            drawn.push_back(generator.NextFloat());
        generator.SetRecordList(&record);
        for (int i = kUnrecorded; i < kDraws; ++i) {
            if (i == kDraws / 2) generator.GetQueue().PushFront(0.5f);
            drawn.push_back(generator.NextFloat());
        }
    });
    worker.join();
    MersenneTwisterGenerator three;
    three.Seed(3);
    ASSERT_EQ(drawn.size(), size_t(kDraws));
    ASSERT_EQ(record.Count(), uint32_t(kDraws - kUnrecorded - 1));
    uint32_t recorded = 0;
    for (int i = 0; i < kDraws; ++i) {
        if (i == kDraws / 2) {
            EXPECT_EQ(drawn[i], 0.5f);
            continue;
        }
        const float expected = three.NextFloat();
        ASSERT_EQ(drawn[i], expected) << i;
        if (i >= kUnrecorded) {
            ASSERT_EQ(record[recorded++], expected) << i;
        }
    }
}

// A thread that leases the shared sequence draws exactly the numbers the shared generator
// would have given it, reseeds included, and the sequence goes on after its last draw; a
// thread with a stream of its own keeps its stream and leaves the sequence alone.
TEST(RandomGenerator, ALeaseContinuesTheSharedSequence) {
    constexpr int kDraws = 1500;  // past one regeneration of the state
    RandomGenerator shared;
    shared.Seed(41);
    MersenneTwisterGenerator expected;
    expected.Seed(41);
    std::vector<float> leased, reseeded, ownStream;
    std::thread worker([&] {
        {
            const SharedSequenceLease lease;
            RandomGenerator first, second;
            for (int i = 0; i < kDraws; ++i)
                leased.push_back(i % 2 == 0 ? first.NextFloat() : second.NextFloat());
        }
        {
            const SharedSequenceLease lease;
            shared.Seed(12);
            for (int i = 0; i < 3; ++i)
                reseeded.push_back(shared.NextFloat());
        }
        ThreadStreamScope stream(5);
        const SharedSequenceLease lease;
        RandomGenerator own;
        for (int i = 0; i < 3; ++i)
            ownStream.push_back(own.NextFloat());
    });
    worker.join();
    for (int i = 0; i < kDraws; ++i)
        ASSERT_EQ(leased[i], expected.NextFloat()) << i;
    MersenneTwisterGenerator twelve, five;
    twelve.Seed(12);
    five.Seed(5);
    for (const float value : reseeded)
        EXPECT_EQ(value, twelve.NextFloat());
    for (const float value : ownStream)
        EXPECT_EQ(value, five.NextFloat());
    // The sequence goes on from the reseeded lease's last draw: the stream's draws left it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shared.NextFloat(), twelve.NextFloat());
}

TEST(RandomGenerator, StreamSeedsOfNeighbouringKeysDiffer) {
    std::vector<uint32_t> seeds;
    for (uint64_t key = 0; key < 64; ++key)
        seeds.push_back(StreamSeed((1ull << 40) + key));
    for (size_t i = 0; i < seeds.size(); ++i)
        for (size_t j = i + 1; j < seeds.size(); ++j)
            EXPECT_NE(seeds[i], seeds[j]) << i << " " << j;
}

}  // namespace
}  // namespace vsdk
