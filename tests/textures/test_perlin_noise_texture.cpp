// test_perlin_noise_texture.cpp: the Perlin noise pattern at a point and at hits.
// Expected greys are (n + 1) / 2 of FractalNoise at frequency 8, or n itself when turbulent.
#include "textures/perlin_noise_texture.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "textures/noise.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// Compares the texture's greys with known values and with noise computed directly. At samples a
// bare point through EvaluateAt, while the second test goes through Evaluate with a hit, whose
// position and differentials also count. Both paths apply the placement, so they must agree when
// the hit has no footprint.
RGB At(const TextureEvaluator& evaluator, const Point3D& p) {
    RGB out;
    evaluator.EvaluateAt(p.x, p.y, p.z, out);
    return out;
}

TEST(PerlinNoiseTexture, GreysAtAPoint) {
    struct Case {
        const char* name;
        ParameterValue value;
        float grey;
    };
    // The first and third rows share one noise value, −0.268846: plain it gives (1 − 0.268846) / 2
    // = 0.365577, turbulent its absolute value.
    const Case cases[] = {
        {nullptr, {}, 0.365577f},
        {"Octaves", ParameterValue::Integer(3), 0.380398f},
        {"Turbulence", ParameterValue::Boolean(true), 0.268846f},
        {"Octaves", ParameterValue::Integer(0), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "defaults");
        // A fresh texture for each row keeps one row's setting out of the next.
        PerlinNoiseTexture texture;
        if (c.name) {
            ASSERT_TRUE(texture.SetParameter(c.name, c.value, nullptr));
        }
        ExpectColor(At(texture, {0.1f, 0.2f, 0.3f}), RGB(c.grey, c.grey, c.grey));
    }
    PerlinNoiseTexture turbulent;
    turbulent.SetParameter("Turbulence", ParameterValue::Boolean(true), nullptr);
    turbulent.SetParameter("Octaves", ParameterValue::Integer(0), nullptr);
    // An empty octave sum is 0. Turbulence uses it directly, giving black, where the plain pattern
    // maps it to 0.5.
    ExpectColor(At(turbulent, {0.1f, 0.2f, 0.3f}), RGB(0, 0, 0));
}

TEST(PerlinNoiseTexture, PlacementAndFootprintAtHits) {
    PerlinNoiseTexture texture;
    texture.SetParameter("Scale X", ParameterValue::Real(2.0f), nullptr);
    texture.SetParameter("Offset Z", ParameterValue::Real(0.25f), nullptr);
    texture.SetParameter("Local", ParameterValue::Boolean(false), nullptr);
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.1f, 0.2f, 0.3f};
    RGB out;
    texture.Evaluate({0, 0, 1}, hit, out);
    // Scale and offset turn (0.1, 0.2, 0.3) into (0.2, 0.2, 0.55), which is then multiplied by the
    // frequency 8.
    const float n = (GradientNoise(8 * 0.2f, 8 * 0.2f, 8 * 0.55f) + 1) * 0.5f;
    ExpectColor(out, RGB(n, n, n));
    ExpectColor(out, At(texture, {0.1f, 0.2f, 0.3f}));

    // A footprint of squared length 2 limits the octaves to −31: the midpoint.
    hit.differentialsValid = 1;
    hit.differentials[0] = {1, 1, 0};
    texture.Evaluate({0, 0, 1}, hit, out);
    // With a negative limit no octave is summed, so n = 0 and the grey is (0 + 1) / 2.
    ExpectColor(out, RGB(0.5f, 0.5f, 0.5f));
}

}  // namespace
}  // namespace vsdk
