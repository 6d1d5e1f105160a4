// test_display_correction.cpp: the colour operations on the display filter shared by all
// tracers: mapping, the white level search and the reverse texture correction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/filter.h"
#include "kernel/kernel.h"
#include "materials/bsdf.h"
#include "ray_tracers/ray_tracer.h"

namespace vsdk {
namespace {

// A display filter that scales colours; "Reverse Correction" and "Reverse Gamma" answer
// when asked to.
class ScalingFilter : public Filter {
  public:
    ScalingFilter(float scale, int correction, float gamma)
        : m_scale(scale), m_correction(correction), m_gamma(gamma) {}
    RGB MapColor(const RGB& c) const override { return c * m_scale; }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        // With a correction of −1 this test fails and the name falls through to the final return,
        // so the filter answers false and leaves the value alone, as one lacking the parameter
        // would. 0 and 1 are both answered, as false and true.
        if (name.Equals("Reverse Correction") && m_correction >= 0) {
            value = ParameterValue::Boolean(m_correction != 0);
            return true;
        }
        if (name.Equals("Reverse Gamma")) {
            value = ParameterValue::Real(m_gamma);
            return true;
        }
        return false;
    }

  private:
    float m_scale;
    int m_correction;  // −1: the filter has no such parameter
    float m_gamma;
};

// The active filter, the output scale and the installed correction are reached through static
// calls and outlive each test, so this fixture puts them back to neutral after every case.
class DisplayCorrectionTest : public ::testing::Test {
  protected:
    // Without these resets the next test would start with the last filter, correction or scale;
    // the filter colour test, for one, first expects colours to pass unchanged.
    void TearDown() override {
        RayTracer tracer;
        tracer.SetFilter(Handle<Filter>());
        RayTracer::ApplyReverseCorrection(false, &m_kernel);
        RayTracer::SetOutputScale(1.0f);
    }
    // The tracer is a temporary, which is enough because the filter it sets is shared and stays
    // active after the tracer is gone. The handle takes over the filter passed in.
    void Use(Filter* filter) { RayTracer().SetFilter(Handle<Filter>(filter)); }
    Kernel m_kernel;
};

// The white level is the grey that the filter maps to 1, so a scale s expects 1 / s: at 0.25 the
// grey 4 gives 4 * 0.25 = 1. A scale of 0 never reaches 1, and the expected value is where the
// search gives up.
TEST_F(DisplayCorrectionTest, WhiteLevelFindsTheGreyShownAsWhite) {
    struct Case {
        const char* name;
        bool filter;
        float scale;
        float white;
    };
    const Case cases[] = {
        {"no filter", false, 1.0f, 1.0f},
        {"identity", true, 1.0f, 1.0f},
        {"half", true, 0.5f, 2.0f},
        {"quarter", true, 0.25f, 4.0f},
        {"double", true, 2.0f, 0.5f},
        {"black: the search rises by 1 per iteration", true, 0.0f, 100001.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filter) {
            Use(new ScalingFilter(c.scale, 1, 1.0f));
        } else {
            RayTracer().SetFilter(Handle<Filter>());
        }
        // The tolerance is relative because the answers span five orders of magnitude: 1e-4 for a
        // white of 0.5, but about 20 for 100001.
        EXPECT_NEAR(RayTracer::GetWhiteLevel(), c.white, 2e-4 * c.white);
    }
}

TEST_F(DisplayCorrectionTest, FilterColorMapsThroughTheActiveFilterAfterTheOutputScale) {
    const RGB c(0.2f, 0.4f, 0.8f);
    EXPECT_EQ(RayTracer::FilterColor(c), c);
    RayTracer::SetOutputScale(3.0f);
    EXPECT_EQ(RayTracer::ScaleAndFilterColor(c), c * 3.0f);
    Use(new ScalingFilter(0.5f, 1, 1.0f));
    // The output scale is still 3 here, so this also shows that FilterColor ignores it; only
    // ScaleAndFilterColor applies both, taking 0.2 to 0.2 * 3 * 0.5 = 0.3.
    EXPECT_EQ(RayTracer::FilterColor(c), c * 0.5f);
    EXPECT_EQ(RayTracer::ScaleAndFilterColor(c), c * 3.0f * 0.5f);
}

TEST_F(DisplayCorrectionTest, ReverseCorrectionFollowsTheFilterAndTheSwitch) {
    struct Case {
        const char* name;
        int correction;
        bool enable;
        bool installed;
    };
    const Case cases[] = {
        {"requested and enabled", 1, true, true},
        {"no such parameter counts as requested", -1, true, true},
        {"refused by the filter", 0, true, false},
        {"switched off", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter has to be in place first, since applying the correction asks the active
        // filter for its parameters. Nothing is reset between rows, so the refused row must also
        // remove the correction installed by the row before it.
        Use(new ScalingFilter(1.0f, c.correction, 2.0f));
        RayTracer::ApplyReverseCorrection(c.enable, &m_kernel);
        EXPECT_EQ(GetMaterialColorDecoding().GetCorrection() != nullptr, c.installed);
        RGB color(0.5f, 0.25f, 1.0f);
        RayTracer::PowerCorrectColor(color);
        // With gamma 2 each channel is squared: 0.5 becomes 0.25, 0.25 becomes 0.0625 and 1 stays.
        // These values are exact in binary, so plain equality is enough.
        EXPECT_EQ(color, c.installed ? RGB(0.25f, 0.0625f, 1.0f) : RGB(0.5f, 0.25f, 1.0f));
    }
}

// Negative channels (a user's colour, a filter lobe) have no real power and become 0, as the
// display mapping would show them; huge ones saturate instead of becoming infinite.
TEST_F(DisplayCorrectionTest, ReverseCorrectionKeepsEveryChannelFinite) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    Use(new ScalingFilter(1.0f, 1, 2.2f));
    RayTracer::ApplyReverseCorrection(true, &m_kernel);
    RGB color(-0.01f, 0.0f, 0.5f);
    RayTracer::PowerCorrectColor(color);
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 0.0f);
    // The gamma is widened from float, not written as 2.2, because the two differ in double and
    // the expected power must use the value the filter holds.
    EXPECT_FLOAT_EQ(color.b, static_cast<float>(std::pow(0.5, static_cast<double>(2.2f))));
    // 3.4e38 lies just below the largest float, so raising it to 2.2 overflows and must saturate,
    // while the equally huge negative channel still becomes 0.
    color = RGB(3.4e38f, -kLargest, 1.0f);
    RayTracer::PowerCorrectColor(color);
    EXPECT_EQ(color, RGB(kLargest, 0.0f, 1.0f));
}

}  // namespace
}  // namespace vsdk
