// test_marble_texture.cpp: marble veins from the control greys, the tint and the normal.
// With 0 octaves c = (sin 16z · 0.5 + 0.5) · 6 picks the segment and its fraction.
#include "textures/marble_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

RGB At(const TextureEvaluator& evaluator, const Point3D& p) {
    RGB out;
    evaluator.EvaluateAt(p.x, p.y, p.z, out);
    return out;
}

TEST(MarbleTexture, StraightVeinsWithoutOctaves) {
    MarbleTexture marble;
    ASSERT_TRUE(marble.SetParameter("Octaves", ParameterValue::Integer(0), nullptr));
    const float pi = std::numbers::pi_v<float>;
    // z = 0: c = 3, the fourth control grey × 1.5.
    ExpectColor(At(marble, {0.4f, 0.7f, 0.0f}), RGB(0.75f, 0.75f, 0.75f));
    // z = −π/32: sine −1, c = 0: 1.5 × the first grey.
    ExpectColor(At(marble, {0, 0, -pi / 32}), RGB(0.87f, 0.87f, 0.9f), 1e-5f);
    // z = −π/96: c = 1.5, t = 0.5.
    ExpectColor(At(marble, {0, 0, -pi / 96}), RGB(0.82875f, 0.826875f, 0.84f), 1e-5f);
    ASSERT_TRUE(marble.SetParameter("Low Color", ParameterValue(RGB(0, 0, 0)), nullptr));
    ExpectColor(At(marble, {0, 0, -pi / 96}), RGB(0.42f, 0.42f, 0.43125f), 1e-5f);
    // Non-finite z stays a colour.
    const RGB far = At(marble, {0, 0, INFINITY});
    EXPECT_TRUE(std::isfinite(far.r) && std::isfinite(far.g) && std::isfinite(far.b));
}

TEST(MarbleTexture, OneOctaveAndTheFootprintLimit) {
    MarbleTexture marble;
    ASSERT_TRUE(marble.SetParameter("Octaves", ParameterValue::Integer(1), nullptr));
    ExpectColor(At(marble, {0.3f, 0.7f, 0.36f}), RGB(0.850601f, 0.844038f, 0.846217f), 1e-5f);

    // A differential of squared length 4 leaves no octave: the straight veins.
    MarbleTexture straight;
    straight.SetParameter("Octaves", ParameterValue::Integer(0), nullptr);
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.3f, 0.7f, 0.36f};
    hit.differentialsValid = 1;
    hit.differentials[0] = {2, 0, 0};
    marble.SetParameter("Local", ParameterValue::Boolean(false), nullptr);
    RGB out;
    marble.Evaluate({0, 0, 1}, hit, out);
    ExpectColor(out, At(straight, {0.3f, 0.7f, 0.36f}));
}

TEST(MarbleTexture, NormalWithoutFootprintUsesTheSmallestStep) {
    MarbleTexture marble;
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.3f, 0.7f, 0.36f};
    hit.geometricFrame.translation = hit.shadingFrame.translation;
    hit.textureCoordinatesValid = 1;
    const Point3D normal = marble.EvaluateNormal(hit);
    EXPECT_NEAR(normal.z, 0.0017321f, 1e-7f);
    // The slopes are luminance differences over the step 6.25e-5 along the tangents.
    const float l0 = At(marble, {0.3f, 0.7f, 0.36f}).Luminance();
    EXPECT_NEAR(normal.x, At(marble, {0.3f + 6.25e-5f, 0.7f, 0.36f}).Luminance() - l0, 1e-6f);
    EXPECT_NEAR(normal.y, At(marble, {0.3f, 0.7f + 6.25e-5f, 0.36f}).Luminance() - l0, 1e-6f);
}

}  // namespace
}  // namespace vsdk
