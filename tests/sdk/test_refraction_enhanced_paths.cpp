// test_refraction_enhanced_paths.cpp: the start-up "Refraction Enhanced" estimator's
// parameters reached by path through the C interface.
#include <gtest/gtest.h>

#include <string>

#include "sdk_fixtures.h"
#include "vsdk.h"

namespace {

using vsdk::sdk_fixtures::EngineWithScene;
using vsdk::sdk_fixtures::TakeText;

// Checks that the "Refraction Enhanced" estimator's antialiasing and switches can be set and read
// back by path, starting from the engine's own defaults. Antialiasing is reached both by level
// name and as a Real, while the switches go through the Boolean calls.
std::string EstimatorPath(const char* name) {
    return std::string("./Direct Light Estimators/Refraction Enhanced/") + name;
}

using RefractionEnhancedPaths = EngineWithScene;

TEST_F(RefractionEnhancedPaths, AntialiasingAndEvaluationSwitchesByPath) {
    char* text = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter(EstimatorPath("Antialiasing").c_str(), &text), 1);
    EXPECT_EQ(TakeText(text), "Low");
    ASSERT_EQ(VSDK_SetStringParameter(EstimatorPath("Antialiasing").c_str(), "Lowest"), 1);
    ASSERT_EQ(VSDK_GetStringParameter(EstimatorPath("Antialiasing").c_str(), &text), 1);
    EXPECT_EQ(TakeText(text), "Lowest");
    // A Real that is too small is raised, not refused: 0.0005 is answered with 1 and reads back as
    // 0.001.
    ASSERT_EQ(VSDK_SetRealParameter(EstimatorPath("Antialiasing").c_str(), 0.0005f), 1);
    float real = 0;
    ASSERT_EQ(VSDK_GetRealParameter(EstimatorPath("Antialiasing").c_str(), &real), 1);
    EXPECT_EQ(real, 0.001f);

    // A Boolean arrives as an Integer; the path below the estimator is "./Evaluation/Specular".
    ASSERT_EQ(VSDK_SetBooleanParameter(EstimatorPath("Evaluation/Specular").c_str(), false), 1);
    // Starts true so that the false must come from the read; the next read in turn starts from
    // that false and must turn it true.
    bool flag = true;
    ASSERT_EQ(VSDK_GetBooleanParameter(EstimatorPath("Evaluation/Specular").c_str(), &flag), 1);
    EXPECT_FALSE(flag);
    ASSERT_EQ(VSDK_SetBooleanParameter(EstimatorPath("PseudoCaustics").c_str(), true), 1);
    ASSERT_EQ(VSDK_GetBooleanParameter(EstimatorPath("PseudoCaustics").c_str(), &flag), 1);
    EXPECT_TRUE(flag);
}

}  // namespace
