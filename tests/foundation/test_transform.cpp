// test_transform.cpp: composition, inverses, Euler angles and frames of Transform.
#include "foundation/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vsdk {
namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Point3D& a, const Point3D& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Transform RandomGeneral(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Transform t;
    for (float& v : t.m)
        v = u(rng);
    t.translation = {u(rng), u(rng), u(rng)};
    // The type has to be set by hand. Writing to m leaves it at the default kOrthonormal, and the
    // type decides how the inverse is computed.
    t.type = Transform::kGeneral;
    return t;
}

TEST(Transform, DefaultIsIdentityOfTypeOne) {
    const Transform t;
    EXPECT_EQ(t.type, Transform::kOrthonormal);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.m[i], identity[i]);
    EXPECT_EQ(t.translation, Point3D(0, 0, 0));
    // Two default transforms compose to kOrthonormal; the result is not lowered to kIdentity even
    // though its matrix is the identity.
    EXPECT_EQ(t.Compose(Transform()).type, Transform::kOrthonormal);
}

TEST(Transform, TypeZeroShortcutsApplyOnlyInCompose) {
    Transform scaled = Transform::Identity(Transform::kOrthogonal);
    // Stretching one axis keeps the columns perpendicular but not of unit length, which fits the
    // type kOrthogonal.
    scaled.m[0] = 2.0f;
    const Transform zero = Transform::Identity(Transform::kIdentity);
    EXPECT_EQ(zero.Compose(scaled).type, Transform::kOrthogonal);
    EXPECT_EQ(scaled.Compose(zero).m[0], 2.0f);
    // Without the shortcut even two kIdentity operands give kOrthonormal. The translation pointer
    // may be null; when given, as below, it supplies the translation of the result.
    EXPECT_EQ(zero.ComposeWithTranslation(zero, nullptr).type, Transform::kOrthonormal);
    const Point3D origin{1, 2, 3};
    EXPECT_EQ(scaled.ComposeWithTranslation(zero, &origin).translation, origin);
}

TEST(Transform, GeneralInverseUndoesTheMatrix) {
    // The fixed seed gives the same matrices on every run, so a failing trial can be repeated.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        const Transform t = RandomGeneral(rng);
        const Transform inverse = t.Inverse();
        ASSERT_EQ(inverse.type, Transform::kGeneral);
        const Transform product = t.Compose(inverse);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Random matrices can be badly conditioned; the bound scales with the inverse.
        float scale = 1.0f;
        // The largest entry of the inverse, but at least 1, widens the tolerance: an entry of 50
        // allows 1e-5 · 50 · 4 = 0.002 per element.
        for (float v : inverse.m)
            scale = std::max(scale, std::fabs(v));
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(product.m[i], identity[i], 1e-5f * scale * 4);
        const Point3D p{0.3f, -1.2f, 2.5f};
        ExpectNear(t.InverseTransformPoint(t.TransformPoint(p)), p, 1e-4f * scale * 4);
        // Vectors ignore the translation in both directions, so this checks the matrix part alone.
        ExpectNear(t.InverseTransformVector(t.TransformVector(p)), p, 1e-4f * scale * 4);
    }
}

TEST(Transform, RotationAndScaledInversesUseTheirShortcuts) {
    Transform rotation = Transform::FromEulerAngles(0.3f, -0.7f, 1.1f);
    rotation.translation = {1, 2, 3};
    Transform scaled = rotation;
    // The columns are scaled by 2, 3 and 4. They stay perpendicular, but the transpose alone no
    // longer inverts the matrix; the squared lengths have to be divided out too.
    for (int k = 0; k < 3; ++k)
        scaled.SetColumn(k, scaled.Column(k) * float(k + 2));
    scaled.type = Transform::kOrthogonal;
    for (const Transform& t : {rotation, scaled}) {
        SCOPED_TRACE(t.type);
        const Transform inverse = t.Inverse();
        EXPECT_EQ(inverse.type, t.type);
        const Point3D p{-0.5f, 0.25f, 4.0f};
        ExpectNear(inverse.TransformPoint(t.TransformPoint(p)), p, 1e-5f);
        // The direct inverse must agree with the one that goes through an inverted Transform, for
        // either type.
        ExpectNear(t.InverseTransformPoint(t.TransformPoint(p)), p, 1e-5f);
    }
}

TEST(Transform, SingularGeneralInverseIsThePureNegativeTranslation) {
    Transform t;
    // All columns are equal, so the determinant is exactly 0 and no inverse exists.
    for (float& v : t.m)
        v = 1.0f;  // rank one
    t.translation = {1, -2, 3};
    t.type = Transform::kGeneral;
    const Transform inverse = t.Inverse();
    // The fallback is an identity matrix with the negated translation, and its type changes from
    // kGeneral to kOrthonormal accordingly.
    EXPECT_EQ(inverse.type, Transform::kOrthonormal);
    EXPECT_EQ(inverse.translation, Point3D(-1, 2, -3));
    const Transform identity;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inverse.m[i], identity.m[i]);
    const Point3D p{4, 5, 6};
    // For a singular matrix the direct call returns the point untouched and does not even subtract
    // the translation. It therefore differs from inverse.TransformPoint(p), which would give (3,
    // 7, 3).
    EXPECT_EQ(t.InverseTransformPoint(p), p);
    EXPECT_EQ(t.InverseTransformVector(p), p);
    EXPECT_EQ(Transform::Identity(Transform::kIdentity).InverseTransformPoint(p), p);
}

TEST(Transform, EulerAnglesRoundTrip) {
    // Each y lies between −π/2 and π/2. Outside that range the same rotation has another triple
    // with y inside it, and the angles would not come back as given.
    const Point3D cases[] = {{0.1f, 0.2f, 0.3f}, {-2.5f, 1.2f, 3.0f}, {1.0f, -1.4f, -0.5f}};
    for (const Point3D& angles : cases) {
        const Transform t = Transform::FromEulerAngles(angles.x, angles.y, angles.z);
        ExpectNear(t.GetEulerAngles(), angles, 1e-5f);
    }
    // At y = π/2 the x rotation folds into z: x = 0 and z carries z − x.
    const Transform gimbal = Transform::FromEulerAngles(0.4f, kPi / 2, 1.0f);
    const Point3D folded = gimbal.GetEulerAngles();
    // With x forced to 0, z takes the whole turn: 1.0 − 0.4 = 0.6.
    EXPECT_FLOAT_EQ(folded.x, 0.0f);
    EXPECT_NEAR(folded.y, kPi / 2, 1e-3f);
    // The matrices are compared because different angle triples describe this one rotation. The
    // tolerance is wider since the arcsine is very steep near 1, where a small rounding error
    // becomes a large change of angle.
    const Transform rebuilt = Transform::FromEulerAngles(folded.x, folded.y, folded.z);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rebuilt.m[i], gimbal.m[i], 1e-3f);
}

TEST(Transform, OrthonormalizeKeepsTheNamedColumn) {
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        Transform t;
        t.SetColumn(0, {2, 0.5f, 0});
        t.SetColumn(1, {0.3f, 3, 0.2f});
        t.SetColumn(2, {0.1f, -0.4f, 5});
        t.type = Transform::kGeneral;
        // The expected direction is taken before the call, which overwrites the columns in place.
        const Point3D kept = Normalize(t.Column(axis));
        t.Orthonormalize(axis);
        EXPECT_EQ(t.type, Transform::kOrthonormal);
        ExpectNear(t.Column(axis), kept, 1e-6f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Length(t.Column(k)), 1.0f, 1e-5f);
        // Unit lengths alone would also allow a mirrored frame; the cross product proves the
        // columns perpendicular and right-handed.
        ExpectNear(Cross(t.Column(0), t.Column(1)), t.Column(2), 1e-5f);
    }
    Transform loose;
    loose.SetColumn(0, {3, 0, 0});
    loose.Orthonormalize(0);  // type 1 is left alone, unit length or not
    EXPECT_EQ(loose.m[0], 3.0f);
}

TEST(Transform, FrameFromOriginAndDirection) {
    const Point3D directions[] = {{0, 0, 1}, {1, 1, 1}, {0.1f, 5, -2}, {-3, 0.2f, 0.1f}};
    for (const Point3D& d : directions) {
        const Transform t = Transform::FromOriginAndDirection({1, 2, 3}, d);
        EXPECT_EQ(t.type, Transform::kOrthonormal);
        EXPECT_EQ(t.translation, Point3D(1, 2, 3));
        // The direction becomes the third column at unit length, so callers need not normalize it
        // first.
        ExpectNear(t.Column(2), Normalize(d), 1e-6f);
        EXPECT_NEAR(Dot(t.Column(0), t.Column(2)), 0.0f, 1e-6f);
        ExpectNear(Cross(t.Column(0), t.Column(1)), t.Column(2), 1e-5f);
    }
    // (1, 1, 1) has no strictly smallest component: the third rule, c0 = (−z.y, z.x, 0).
    const Transform diagonal = Transform::FromOriginAndDirection({0, 0, 0}, {1, 1, 1});
    // The matrix is stored column by column, so m[0] and m[2] are x and z of the first column.
    // Here (−z.y, z.x, 0) is (−0.577, 0.577, 0), which normalizes to (−√0.5, √0.5, 0).
    EXPECT_FLOAT_EQ(diagonal.m[2], 0.0f);
    EXPECT_NEAR(diagonal.m[0], -std::sqrt(0.5f), 1e-6f);
}

TEST(Transform, ExchangeRowsAndBoxes) {
    // The exchange form is three rows of four, with the translation as the fourth number of each,
    // unlike the column order of m.
    const float rows[12] = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30};
    const Transform t = Transform::FromRows(rows);
    // Rows from outside carry no promise about their axes, so the type is the one that assumes
    // nothing.
    EXPECT_EQ(t.type, Transform::kGeneral);
    EXPECT_EQ(t.Column(0), Point3D(1, 4, 7));
    EXPECT_EQ(t.translation, Point3D(10, 20, 30));
    float back[12];
    t.ToRows(back);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back[i], rows[i]);

    Transform rotate = Transform::FromEulerAngles(0, 0, kPi / 2);
    rotate.translation = {1, 0, 0};
    Point3D lo{0, 0, 0}, hi{2, 1, 1};
    // Both corners are updated in place and must be sorted again per axis. The quarter turn sends
    // (x, y) to (−y, x), so x covers −1 to 0 and y covers 0 to 2; the translation then moves x to
    // 0 to 1.
    rotate.TransformBox(lo, hi);
    ExpectNear(lo, {0, 0, 0}, 1e-6f);
    ExpectNear(hi, {1, 2, 1}, 1e-6f);
}

}  // namespace
}  // namespace vsdk
