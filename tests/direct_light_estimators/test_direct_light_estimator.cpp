// test_direct_light_estimator.cpp: the direct-light estimator kind base: its enabled flag and
// the batch estimate built on the single one.
#include "direct_light_estimators/direct_light_estimator.h"

#include <gtest/gtest.h>

#include <vector>

#include "interaction/path_vertex.h"
#include "sampling/random_generator.h"

namespace vsdk {
namespace {

// Answers from a script and records each call.
class ScriptedEstimator : public DirectLightEstimator {
  public:
    // Addresses are kept, not copies, so a test can tell that the batch hands on the caller's own
    // vertex and output slots.
    struct Call {
        Point3D viewPoint;
        const PathVertex* vertex;
        const RGB* out;
        RandomGenerator* generator;
        uint32_t thread;
    };

    bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                  RandomGenerator* generator, uint32_t thread) const override {
        // The script is cycled by the number of calls already recorded, so this is read before the
        // push below. With {true, false} the first call succeeds and the second fails. An empty
        // script would divide by zero.
        const bool answer = answers[calls.size() % answers.size()];
        calls.push_back({viewPoint, &vertex, &out, generator, thread});
        // A failing call leaves out alone, so any black found there afterwards was written by the
        // batch.
        if (answer) out = RGB(0.5f, 0.25f, 0.125f);
        return answer;
    }

    std::vector<bool> answers;
    // Mutable because Estimate is const yet has to record.
    mutable std::vector<Call> calls;
};

TEST(DirectLightEstimator, StartsEnabledAndStoresTheEnabledFlag) {
    DirectLightEstimator estimator;
    EXPECT_TRUE(estimator.IsEnabled());
    // The result reports that the flag was accepted, not its value: clearing it returns true as
    // well.
    EXPECT_TRUE(estimator.SetEnabled(0));
    EXPECT_FALSE(estimator.IsEnabled());
    EXPECT_TRUE(estimator.SetEnabled(1));
    EXPECT_TRUE(estimator.IsEnabled());
}

TEST(DirectLightEstimator, BatchSkipsMissedVerticesAndBlackensFailedEstimates) {
    ScriptedEstimator estimator;
    estimator.answers = {true, false};
    PathVertex vertices[3];
    // Element 0 is a valid hit and only the −1 below marks a miss, so a test for nonzero would
    // wrongly skip this vertex.
    vertices[0].hit.element = 0;
    vertices[1].hit.element = -1;
    vertices[2].hit.element = 7;
    const RGB untouched{9, 9, 9};
    RGB colors[3] = {untouched, untouched, untouched};
    RGB* outputs[3] = {&colors[0], &colors[1], &colors[2]};
    const Point3D viewPoint{1, 2, 3};
    RandomGenerator generator;

    // Two vertices are estimated but the script fails the second, so the count is of successes, 1,
    // not of hits.
    EXPECT_EQ(estimator.EstimateBatch(3, viewPoint, vertices, outputs, &generator, 5), 1u);

    ASSERT_EQ(estimator.calls.size(), 2u);
    const PathVertex* expectedVertex[2] = {&vertices[0], &vertices[2]};
    const RGB* expectedOut[2] = {&colors[0], &colors[2]};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(estimator.calls[i].vertex, expectedVertex[i]);
        EXPECT_EQ(estimator.calls[i].out, expectedOut[i]);
        EXPECT_EQ(estimator.calls[i].viewPoint, viewPoint);
        EXPECT_EQ(estimator.calls[i].generator, &generator);
        EXPECT_EQ(estimator.calls[i].thread, 5u);
    }
    EXPECT_EQ(colors[0], RGB(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(colors[1], untouched);
    EXPECT_EQ(colors[2], RGB(0, 0, 0));
}

TEST(DirectLightEstimator, NullEstimatorBlackensEveryHitVertex) {
    DirectLightEstimator& estimator = *Handle<DirectLightEstimator>().Get();
    PathVertex vertices[2];
    // The second vertex keeps its default record, which counts as a miss, so its colour has to
    // stay at 1.
    vertices[0].hit.element = 2;
    RGB colors[2] = {{1, 1, 1}, {1, 1, 1}};
    RGB* outputs[2] = {&colors[0], &colors[1]};
    EXPECT_EQ(estimator.EstimateBatch(2, {0, 0, 0}, vertices, outputs, nullptr, 0), 0u);
    EXPECT_EQ(colors[0], RGB(0, 0, 0));
    EXPECT_EQ(colors[1], RGB(1, 1, 1));
    // With a count of zero the null arrays must not be read.
    EXPECT_EQ(estimator.EstimateBatch(0, {0, 0, 0}, nullptr, nullptr, nullptr, 0), 0u);
}

}  // namespace
}  // namespace vsdk
