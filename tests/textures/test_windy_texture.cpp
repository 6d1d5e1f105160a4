// test_windy_texture.cpp: the windy blend in both modes and the separate octave limits.
// v = |(1 + h) s| or √|s h|, s the strength noise at 0.8 p, h the height noise at 8 p.
#include "textures/windy_texture.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

TEST(WindyTexture, GreysAtAPoint) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool symmetric;
        float grey;
    };
    // The rows confirm each other. Without height octaves h is 0, so |s| = 0.429868. The default
    // 0.320941 is then |1 + h| · |s| with h about -0.2534, and √(0.429868 · 0.2534) gives the
    // symmetric 0.330041.
    const Case cases[] = {
        {nullptr, {}, false, 0.320941f},
        {nullptr, {}, true, 0.330041f},
        {"Height Octaves", ParameterValue::Integer(0), false, 0.429868f},
        {"Height Octaves", ParameterValue::Integer(0), true, 0.0f},
        {"Strength Octaves", ParameterValue::Integer(0), false, 0.0f},
        {"Strength Octaves", ParameterValue::Integer(0), true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "defaults") << " " << c.symmetric);
        WindyTexture windy;
        if (c.name) {
            ASSERT_TRUE(windy.SetParameter(c.name, c.value, nullptr));
        }
        ASSERT_TRUE(windy.SetParameter("Symmetric", ParameterValue::Integer(c.symmetric), nullptr));
        RGB out;
        windy.EvaluateAt(0.1f, 0.2f, 0.3f, out);
        // The grey equals v itself because the default low and high colours are black and white.
        ExpectColor(out, RGB(c.grey, c.grey, c.grey));
    }
}

TEST(WindyTexture, LargeFootprintGivesTheLowColour) {
    WindyTexture windy;
    windy.SetParameter("Low Color", ParameterValue(RGB(0.2f, 0.3f, 0.4f)), nullptr);
    HitRecord hit = HitRecord::Default();
    // The same point as in GreysAtAPoint, where v is 0.320941 by default. Only the footprint set
    // below can bring v to 0 and so give the exact low colour.
    hit.shadingFrame.translation = {0.1f, 0.2f, 0.3f};
    hit.differentialsValid = 1;
    hit.differentials[1] = {0, 4, 0};
    RGB out;
    windy.Evaluate({0, 0, 1}, hit, out);
    ExpectColor(out, RGB(0.2f, 0.3f, 0.4f));
}

}  // namespace
}  // namespace vsdk
