// test_primary_sample_generator.cpp: lazy large and small steps, backups and their restore.
#include "path_space/primary_sample_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/mersenne_twister.h"

namespace vsdk {
namespace {

// Checks the lazily mutated sample list against a hand-written model that draws from an
// identically seeded MT19937 stream. A table of cases predicts, draw by draw, the value returned,
// the record left in the list and the record put in the backup, then copies the backup back as a
// rejection would. Further tests cover queued values, the distribution of the offsets and
// distances so large that one wrap is not enough. Before any NextFloat the tests call
// BeginProposal with the chain's times and then SelectSamples with the list and its backup.
constexpr float kDistance = 0.02f;

/// The reference MT19937 stream the generator's fresh numbers must follow.
struct Reference {
    // No seed is passed to the samplers compared with this stream, so the exact comparisons need
    // them to start from 5489 too.
    std::mt19937 twister{5489};
    // The product is exact in double and rounds only in the cast, so the largest words give
    // exactly 1.0f. That is why the range checks below accept 1 as well as 0.
    float Uniform() { return static_cast<float>(static_cast<double>(twister()) * 0x1p-32); }
    /// One small step as the chain defines it: a uniform offset, wrapped once.
    float Perturb(float value) {
        // The order of the float operations matters, because the results are compared bit for bit.
        value += (2.0f * Uniform() - 1.0f) * kDistance;
        // With distance 0.02, 0.995 moved by 0.01 becomes 1.005 and wraps to 0.005. Exactly 1 or 0
        // is left alone, and a single wrap is enough only for distances up to 1.
        if (value > 1.0f) return value - 1.0f;
        if (value < 0.0f) return value + 1.0f;
        return value;
    }
};

Array<PrimarySample> List(const std::vector<PrimarySample>& entries) {
    Array<PrimarySample> list;
    for (const PrimarySample& e : entries)
        list.Append(e);
    return list;
}

/// The offset between two values on the unit circle, in [-0.5, 0.5).
double WrappedOffset(float from, float to) {
    // From 0.99 to 0.01 the plain difference is -0.98, and adding 1 gives the true short move of
    // 0.02.
    double d = static_cast<double>(to) - from;
    if (d >= 0.5) d -= 1.0;
    if (d < -0.5) d += 1.0;
    return d;
}

TEST(PrimarySampleGenerator, DirectUniformsAreTheOwnTwisterNotTheProcessWideOne) {
    // Both streams get the same seed, so a sampler that drew from the shared one would advance it
    // and the last check would no longer see the first word.
    GetProcessGenerator().Seed(5489);
    PrimarySampleGenerator generator(kDistance);
    generator.Seed(5489);
    // These are the first three outputs of MT19937 for this seed. Scaled by 2^-32, the first one
    // gives about 0.814724.
    const uint32_t words[] = {3499211612u, 581869302u, 3890346734u};
    const float values[] = {0.81472367f, 0.13547701f, 0.90579194f};
    for (int i = 0; i < 3; ++i) {
        const float u = generator.NextUniform();
        EXPECT_EQ(u, MersenneTwister::WordToFloat(words[i]));
        EXPECT_NEAR(u, values[i], 1e-7f);
    }
    generator.Seed(7);
    generator.NextUniform();
    // Neither the draws nor the reseeding moved the process-wide stream.
    EXPECT_EQ(GetProcessGenerator().NextWord(), 3499211612u);
}

/// What happens to one drawn entry.
enum class Fate { kUpToDate, kFresh, kKept, kSmall };

struct EntryFate {
    Fate fate;
    uint32_t perturbations = 0;  // kSmall: this proposal's step plus the missed ones
    bool extended = false;       // created by the draw
    bool restarted = false;      // stamped before the last large step: a fresh value first
};

struct Case {
    const char* name;
    std::vector<PrimarySample> before;
    // A drawn entry ends up stamped with chainTime. An entry the draw has to create starts out
    // stamped with lastLargeStepTime.
    uint32_t chainTime, lastLargeStepTime;
    bool largeStep;
    // Number of leading entries whose values a small step must leave alone. A large step ignores
    // it, as the row with frozen entries shows.
    uint32_t keepCount;
    // Its length sets the number of draws, which may run past the end of before or stop short of
    // it.
    std::vector<EntryFate> fates;  // one per draw, from entry 0
};

TEST(PrimarySampleGenerator, StepsBackUpAndRestoreEveryRecord) {
    const uint32_t all = PrimarySampleGenerator::kKeepAll;
    // The perturbation count is chainTime minus the entry's stamp. A stamp of 2 at time 5 gives 3
    // steps, while a new entry stamped 3 at time 6 also gives 3. A stamp older than the last large
    // step counts from that step instead: stamp 1 with a large step at 3 gives a fresh value and 5
    // - 3 = 2 steps.
    const Case cases[] = {
        {"extension in a small step", {}, 4, 3, false, 0, {{Fate::kSmall, 1, true}}},
        {"extension in a large step", {}, 4, 3, true, 0, {{Fate::kFresh, 0, true}}},
        {"extension then two missed steps", {}, 6, 3, false, 0, {{Fate::kSmall, 3, true}}},
        {"repeated index",
         {{0.3f, 5}, {0.6f, 5}},
         5,
         2,
         false,
         0,
         {{Fate::kUpToDate}, {Fate::kUpToDate}}},
        {"large step over frozen entries",
         {{0.3f, 4}, {0.6f, 2}},
         5,
         2,
         true,
         all,
         {{Fate::kFresh}, {Fate::kFresh}}},
        {"keep all replays",
         {{0.3f, 4}, {0.6f, 2}},
         5,
         2,
         false,
         all,
         {{Fate::kKept}, {Fate::kKept}}},
        {"keep the first entry",
         {{0.3f, 4}, {0.6f, 2}},
         5,
         2,
         false,
         1,
         {{Fate::kKept}, {Fate::kSmall, 3}}},
        {"three missed iterations", {{0.5f, 2}}, 5, 2, false, 0, {{Fate::kSmall, 3}}},
        {"stamp before the last large step",
         {{0.5f, 1}},
         5,
         3,
         false,
         0,
         {{Fate::kSmall, 2, false, true}}},
        {"draws past the end of a longer list",
         {{0.1f, 4}, {0.2f, 4}, {0.9f, 4}},
         5,
         2,
         false,
         0,
         {{Fate::kSmall, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sampler and reference are rebuilt for each case so that both streams start at the same
        // word.
        PrimarySampleGenerator generator(kDistance);
        Reference reference;
        Array<PrimarySample> samples = List(c.before);
        Array<PrimarySample> backup;
        generator.BeginProposal(c.chainTime, c.lastLargeStepTime, c.largeStep);
        generator.SelectSamples(&samples, &backup, c.keepCount);

        std::vector<PrimarySample> expectedFinal = c.before, expectedBackup;
        for (size_t k = 0; k < c.fates.size(); ++k) {
            const EntryFate& f = c.fates[k];
            // The append must come before the reference e is taken, since push_back may move the
            // elements. It also uses up one uniform, so a large step that extends the list draws
            // twice and backs up the first value.
            if (f.extended) expectedFinal.push_back({reference.Uniform(), c.lastLargeStepTime});
            PrimarySample& e = expectedFinal[k];
            switch (f.fate) {
                case Fate::kUpToDate:
                    break;
                case Fate::kFresh:
                    expectedBackup.push_back(e);
                    e = {reference.Uniform(), c.chainTime};
                    break;
                case Fate::kKept:
                    expectedBackup.push_back(e);
                    // Only the stamp moves: {0.3, 4} goes to the backup and {0.3, 5} stays in the
                    // list, with no random number used.
                    e.time = c.chainTime;
                    break;
                case Fate::kSmall:
                    if (f.restarted) e = {reference.Uniform(), c.lastLargeStepTime};
                    // Starting at 1 leaves the last step for the proposal itself: 3 perturbations
                    // mean two catch-up steps here and one after the backup.
                    for (uint32_t p = 1; p < f.perturbations; ++p)
                        e.value = reference.Perturb(e.value);
                    // The catch-up belongs to the current state, so the backup is taken after it
                    // and stamped one before the proposal. At time 5 the backup says 4, and a
                    // rejection does not lose the missed steps.
                    if (f.perturbations > 1) e.time = c.chainTime - 1;
                    expectedBackup.push_back(e);
                    e = {reference.Perturb(e.value), c.chainTime};
                    break;
            }
            EXPECT_EQ(generator.NextFloat(), e.value) << "draw " << k;
        }
        ASSERT_EQ(samples.Size(), static_cast<int32_t>(expectedFinal.size()));
        for (size_t k = 0; k < expectedFinal.size(); ++k) {
            EXPECT_EQ(samples[k].value, expectedFinal[k].value) << "entry " << k;
            EXPECT_EQ(samples[k].time, expectedFinal[k].time) << "entry " << k;
        }
        ASSERT_EQ(backup.Size(), static_cast<int32_t>(expectedBackup.size()));
        for (size_t k = 0; k < expectedBackup.size(); ++k) {
            EXPECT_EQ(backup[k].value, expectedBackup[k].value) << "backup " << k;
            EXPECT_EQ(backup[k].time, expectedBackup[k].time) << "backup " << k;
        }

        // A rejection copies the backup back: each drawn entry regains the record the
        // current state has for it; appended entries and the list's tail stay.
        backup.CopyTo(samples, false);
        // The copy must not shorten the list: in the last case the backup holds one record and the
        // list three.
        ASSERT_EQ(samples.Size(), static_cast<int32_t>(expectedFinal.size()));
        for (size_t k = 0; k < expectedFinal.size(); ++k) {
            // Backup record k belongs to entry k because draws start at entry 0 and each changed
            // entry is backed up once. An up-to-date entry adds no record, so its list value is
            // expected to stand.
            const PrimarySample& want =
                k < expectedBackup.size() ? expectedBackup[k] : expectedFinal[k];
            EXPECT_EQ(samples[k].value, want.value) << "restored " << k;
            EXPECT_EQ(samples[k].time, want.time) << "restored " << k;
        }
    }
}

TEST(PrimarySampleGenerator, QueuedValuesComeFirstAndAreNotRecorded) {
    PrimarySampleGenerator generator(kDistance);
    Array<PrimarySample> samples = List({{0.25f, 3}});
    Array<PrimarySample> backup;
    Deque<float> record;
    generator.SetRecordList(&record);
    generator.BeginProposal(3, 1, false);
    generator.SelectSamples(&samples, &backup, 0);
    // Both values go in at the front, so the one pushed last, 0.5, is drawn first.
    generator.GetQueue().PushFront(0.75f);
    generator.GetQueue().PushFront(0.5f);
    EXPECT_EQ(generator.NextFloat(), 0.5f);
    EXPECT_EQ(generator.NextFloat(), 0.75f);
    // Queued values must not use up list entries, or the next draw would skip 0.25.
    EXPECT_EQ(generator.GetSampleIndex(), 0u);
    EXPECT_EQ(generator.NextFloat(), 0.25f);  // up to date: served unchanged
    ASSERT_EQ(record.Count(), 1u);
    EXPECT_EQ(record[0], 0.25f);
    EXPECT_EQ(generator.GetSampleIndex(), 1u);
}

/// Runs count small steps of one entry, each missing missed accepted steps, and returns the
/// offsets they moved it by.
std::vector<double> SmallStepOffsets(uint32_t count, uint32_t missed, float distance) {
    PrimarySampleGenerator generator(distance);
    Array<PrimarySample> samples = List({{0.5f, 0}});
    Array<PrimarySample> backup;
    std::vector<double> offsets;
    offsets.reserve(count);
    uint32_t time = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // With two missed steps the times run 3, 6, 9, so each draw applies three perturbations.
        // The last large step stays at 0, the entry's first stamp, so the value is never
        // restarted.
        time += missed + 1;
        const float before = samples[0].value;
        generator.BeginProposal(time, 0, false);
        generator.SelectSamples(&samples, &backup, 0);
        const float after = generator.NextFloat();
        EXPECT_TRUE(after >= 0.0f && after <= 1.0f);
        offsets.push_back(WrappedOffset(before, after));
        // Emptying the backup without copying it back keeps the moved value as the start of the
        // next step.
        backup.SetSize(0);  // accepted
    }
    return offsets;
}

TEST(PrimarySampleGenerator, SmallStepOffsetsAreUniformOnTheMutationDistance) {
    constexpr int kBins = 20;
    constexpr uint32_t kSteps = 100000;
    const std::vector<double> offsets = SmallStepOffsets(kSteps, 0, kDistance);
    int counts[kBins] = {};
    for (double d : offsets) {
        // The small slack covers float rounding in the sampler's sum and wrap.
        ASSERT_LE(std::fabs(d), kDistance * (1 + 1e-5));
        // An offset of 0 falls in bin 10, and +0.02 would give 20, so the ends are clamped to bins
        // 0 and 19.
        int bin = static_cast<int>((d + kDistance) / (2 * kDistance) * kBins);
        counts[bin < 0 ? 0 : bin >= kBins ? kBins - 1 : bin] += 1;
    }
    const double expected = static_cast<double>(kSteps) / kBins;
    double chiSquare = 0;
    for (int count : counts)
        chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chiSquare, 43.82);  // 19 degrees of freedom, p = 0.001
}

TEST(PrimarySampleGenerator, ThreeMissedStepsAddThreeOffsets) {
    constexpr uint32_t kSteps = 100000;
    const std::vector<double> offsets = SmallStepOffsets(kSteps, 2, kDistance);
    double sum = 0, squares = 0;
    for (double d : offsets) {
        sum += d;
        squares += d * d;
    }
    const double mean = sum / kSteps;
    const double variance = squares / kSteps - mean * mean;
    // Three uniforms on [-d, d]: mean 0, variance 3 · d²/3 = d².
    const double sigma2 = static_cast<double>(kDistance) * kDistance;
    // Five standard errors: 0.02 / sqrt(100000) is about 6.3e-5, so the mean may be off by about
    // 3.2e-4.
    EXPECT_LT(std::fabs(mean), 5 * std::sqrt(sigma2 / kSteps));
    EXPECT_NEAR(variance, sigma2, 0.05 * sigma2);
}

TEST(PrimarySampleGenerator, DistancesOfOneOrMoreStillWrapIntoTheUnitInterval) {
    // With 7.25 a value of 0.5 can reach 7.75, which takes seven subtractions of 1 to come back to
    // 0.75.
    for (float distance : {1.0f, 1.5f, 7.25f}) {
        SCOPED_TRACE(distance);
        Reference reference;
        PrimarySampleGenerator generator(distance);
        Array<PrimarySample> samples = List({{0.5f, 0}});
        Array<PrimarySample> backup;
        for (uint32_t t = 1; t <= 2000; ++t) {
            const double before = samples[0].value;
            generator.BeginProposal(t, 0, false);
            generator.SelectSamples(&samples, &backup, 0);
            const float after = generator.NextFloat();
            ASSERT_TRUE(after >= 0.0f && after <= 1.0f) << after;
            // Whatever the offset, the value moved by it modulo 1.
            const double offset = (2.0 * reference.Uniform() - 1.0) * distance;
            // fmod keeps the sign of its argument, so a tiny error can show up as 0.99999. The two
            // lines below bring it back to the nearest side of 0.
            double moved = std::fmod(before + offset - after, 1.0);
            if (moved < -0.5) moved += 1.0;
            if (moved > 0.5) moved -= 1.0;
            EXPECT_NEAR(moved, 0.0, 1e-5);
            backup.SetSize(0);
        }
    }
}

}  // namespace
}  // namespace vsdk
