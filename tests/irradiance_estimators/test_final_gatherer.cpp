// test_final_gatherer.cpp: ray strata, stratified cosine directions, query frames, and the
// gatherer's depth bounds, perfect accuracy and diagnostics in the furnace.
#include "irradiance_estimators/final_gatherer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gather_scenes.h"
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(FinalGatherer, StrataFactorRayCounts) {
    struct Case {
        uint32_t rays, phi, theta;
    } cases[] = {{500, 39, 13}, {250, 28, 9}, {100, 17, 6}, {4, 4, 1}, {1000, 56, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rays);
        uint32_t phi = 0, theta = 0;
        ChooseStrata(c.rays, phi, theta);
        EXPECT_EQ(phi, c.phi);
        EXPECT_EQ(theta, c.theta);
    }
}

TEST(FinalGatherer, StratifiedDirectionsStayInTheirCellsAndAreCosineDistributed) {
    MersenneTwisterGenerator generator;
    constexpr uint32_t kPhi = 17, kTheta = 6;
    double cosineSum = 0;
    uint32_t count = 0;
    for (int round = 0; round < 40; ++round) {
        for (uint32_t m = 0; m < kTheta; ++m) {
            for (uint32_t j = 0; j < kPhi; ++j) {
                const Point3D d = SampleStratifiedCosineDirection(generator, j, m, kPhi, kTheta);
                ASSERT_NEAR(LengthSquared(d), 1.0f, 1e-5f);
                double phi = std::atan2(d.y, d.x);
                if (phi < 0) phi += 2 * kPi;
                EXPECT_GE(phi, 2 * kPi * j / kPhi - 1e-5);
                EXPECT_LE(phi, 2 * kPi * (j + 1) / kPhi + 1e-5);
                EXPECT_GE(d.z * d.z, static_cast<float>(m) / kTheta - 1e-5f);
                EXPECT_LE(d.z * d.z, static_cast<float>(m + 1) / kTheta + 1e-5f);
                cosineSum += d.z;
                ++count;
            }
        }
    }
    // A cosine-distributed direction has mean cos θ = 2/3; stratified, far closer than 0.5%.
    EXPECT_NEAR(cosineSum / count, 2.0 / 3.0, 0.005);
}

TEST(FinalGatherer, QueryFramesFaceTheViewerAndStayAtTheHit) {
    // The origin leaves the surface toward the viewer by 0.1 % of their distance, near and
    // far alike: the irradiance of a point farther out differs from the surface's.
    for (const float distance : {2.0f, 0.5f, 0.05f, 0.005f}) {
        SCOPED_TRACE(distance);
        PathVertex vertex;
        // A surface whose frame normal points away from the viewer above it.
        vertex.hit.SetFrame(Transform::FromOriginAndDirection({1, 2, 3}, {0, 0, -1}),
                            {1, 2, 3 + distance});
        const Transform frame = MakeQueryFrame({1, 2, 3 + distance}, vertex);
        EXPECT_NEAR(frame.Column(2).z, 1.0f, 1e-6f);
        EXPECT_NEAR((frame.translation.z - 3.0f) / distance, 0.001f, 1e-4f);
        EXPECT_FLOAT_EQ(frame.translation.x, 1.0f);
        // Still a right-handed frame.
        EXPECT_NEAR(Dot(Cross(frame.Column(0), frame.Column(1)), frame.Column(2)), 1.0f, 1e-5f);
    }
}

class GathererInFurnace : public gather_scenes::GatherScene {
  protected:
    void SetUp() override {
        GatherScene::SetUp();
        MakeFurnace();
    }
};

TEST_F(GathererInFurnace, DepthsBeyondTheBoundAreCappedAtThirty) {
    SetEstimator("Max Recursion Depth", ParameterValue::Integer(1000000));
    SetEstimator("Max Ray Tracing Depth", ParameterValue::Integer(1000000));
    Start();
    const FinalGatherer& first = estimator->GetGatherer(0);
    EXPECT_EQ(first.GetMaxGatheringDepth(), 30u);
    EXPECT_EQ(first.GetLevelCount(), 30u);
    EXPECT_EQ(first.GetLevel(29).rayCount, 4u);
    EXPECT_NEAR(Irradiance({0, 0, -0.99f}, {0, 0, 1}).g, kPi, 0.005 * kPi);
    ASSERT_TRUE(estimator->Shutdown());
    EXPECT_NE(LogText().find("Max Gathering Depth : 30, Max Tracing Depth : 0\n"),
              std::string::npos);
}

TEST_F(GathererInFurnace, PerfectAccuracyGathersEveryTimeAndDiagnosticsMarkGathers) {
    SetEstimator("Accuracy", ParameterValue("Perfect"));
    SetEstimator("Max Recursion Depth", ParameterValue::Integer(2));
    Start();
    EXPECT_FLOAT_EQ(estimator->GetGatherer(0).GetLevel(1).accuracy, 0.1f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Irradiance({0, 0, -0.99f}, {0, 0, 1}).g, 0.75 * kPi, 0.005 * kPi);
    ASSERT_TRUE(estimator->Shutdown());
    // Depth 0 never looks up; depth 1 is found in its cache after its first gathers.
    EXPECT_NE(LogText().find("Interpolation Accuracy : 0\n"), std::string::npos);

    SetEstimator("Accuracy", ParameterValue("Low"));
    SetEstimator("Gathering Diagnostics", ParameterValue::Boolean(true));
    Start();
    EXPECT_EQ(Irradiance({0, 0, -0.99f}, {0, 0, 1}), RGB(1, 1, 1));
    EXPECT_EQ(Irradiance({0, 0.001f, -0.99f}, {0, 0, 1}), RGB(0, 0, 0));
}

}  // namespace
}  // namespace vsdk
