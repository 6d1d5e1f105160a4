// test_irradiance_estimator.cpp: the irradiance estimator kind base: its enabled flag and the
// batch estimates built on the single one.
#include "irradiance_estimators/irradiance_estimator.h"

#include <gtest/gtest.h>

#include <vector>

#include "interaction/path_vertex.h"
#include "sampling/random_generator.h"

namespace vsdk {
namespace {

// Answers from a script and records each call.
class ScriptedEstimator : public IrradianceEstimator {
  public:
    struct Call {
        Point3D viewPoint;
        const PathVertex* vertex;
        const RGB* out;
        uint32_t flags;
        RandomGenerator* generator;
        uint32_t thread;
    };

    bool EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out, uint32_t flags,
                       RandomGenerator* generator, uint32_t thread) override {
        const bool answer = answers[calls.size() % answers.size()];
        calls.push_back({viewPoint, &vertex, &out, flags, generator, thread});
        if (answer) out = RGB(0.5f, 0.25f, 0.125f);
        return answer;
    }

    std::vector<bool> answers;
    std::vector<Call> calls;
};

TEST(IrradianceEstimator, StartsEnabledAndStoresTheEnabledFlag) {
    IrradianceEstimator estimator;
    EXPECT_TRUE(estimator.IsEnabled());
    EXPECT_TRUE(estimator.SetEnabled(0));
    EXPECT_FALSE(estimator.IsEnabled());
    EXPECT_TRUE(estimator.SetEnabled(1));
    EXPECT_TRUE(estimator.IsEnabled());
}

TEST(IrradianceEstimator, BatchSkipsMissedVerticesAndBlackensFailedEstimates) {
    PathVertex viewVertex;
    viewVertex.hit.shadingFrame.translation = {1, 2, 3};
    const Point3D viewPoint = viewVertex.hit.Point();
    struct Case {
        const char* name;
        bool fromVertex;
    };
    for (const Case& c : {Case{"EstimateBatch", false}, Case{"EstimateAtVertex", true}}) {
        SCOPED_TRACE(c.name);
        ScriptedEstimator estimator;
        estimator.answers = {true, false};
        PathVertex vertices[3];
        vertices[0].hit.element = 0;
        vertices[1].hit.element = -1;
        vertices[2].hit.element = 7;
        const RGB untouched{9, 9, 9};
        RGB colors[3] = {untouched, untouched, untouched};
        RGB* outputs[3] = {&colors[0], &colors[1], &colors[2]};
        RandomGenerator generator;

        const uint32_t answered =
            c.fromVertex
                ? estimator.EstimateAtVertex(3, viewVertex, vertices, outputs, 0x21, &generator, 5)
                : estimator.EstimateBatch(3, viewPoint, vertices, outputs, 0x21, &generator, 5);
        EXPECT_EQ(answered, 1u);

        ASSERT_EQ(estimator.calls.size(), 2u);
        const PathVertex* expectedVertex[2] = {&vertices[0], &vertices[2]};
        const RGB* expectedOut[2] = {&colors[0], &colors[2]};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(estimator.calls[i].vertex, expectedVertex[i]);
            EXPECT_EQ(estimator.calls[i].out, expectedOut[i]);
            EXPECT_EQ(estimator.calls[i].viewPoint, (Point3D{1, 2, 3}));
            EXPECT_EQ(estimator.calls[i].flags, 0x21u);
            EXPECT_EQ(estimator.calls[i].generator, &generator);
            EXPECT_EQ(estimator.calls[i].thread, 5u);
        }
        EXPECT_EQ(colors[0], RGB(0.5f, 0.25f, 0.125f));
        EXPECT_EQ(colors[1], untouched);
        EXPECT_EQ(colors[2], RGB(0, 0, 0));
    }
}

}  // namespace
}  // namespace vsdk
