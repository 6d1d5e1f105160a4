// test_hit_record.cpp: frames, side, normal bending, secondary-ray origins and cached
// parameters of a recorded hit. Frames of type 3 take the general path of SetFrame.
#include "foundation/handle.h"
#include "interaction/hit_record.h"
#include "support/expect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vsdk {
namespace {

using test_support::ExpectPoint;

// Suits components of unit vectors. The tests of ray origins bring their own tolerances, because
// the offsets they check go down to 2.5e-6.
constexpr float kTolerance = 1e-6f;

// False for NaN as well as for infinities, the values that normalising a vector of zero length
// would produce.
bool IsFinite(const Point3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A frame with the given columns at p, of the given type.
Transform Frame(const Point3D& c0, const Point3D& c1, const Point3D& c2, const Point3D& p,
                int32_t type) {
    Transform frame;
    frame.SetColumn(0, c0);
    frame.SetColumn(1, c1);
    frame.SetColumn(2, c2);
    frame.translation = p;
    // The type is taken as given and not checked against the columns, so a test can pass scaled or
    // tilted axes under the type whose path it wants. Setting it last keeps it independent of what
    // the setters above do.
    frame.type = type;
    return frame;
}

// The unit axes at p, taken as a general frame or as an orthonormal one.
Transform AxesAt(const Point3D& p, int32_t type) {
    return Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p, type);
}

// The element decides how general frames are treated: 0 or more gives origins stepped off the
// surface, while -1 means no element and leaves both origins at the hit point.
HitRecord RecordOnElement(int32_t element) {
    HitRecord hit = HitRecord::Default();
    hit.element = element;
    return hit;
}

// Every render thread copies the default record; it must start a cache line of its own.
TEST(HitRecord, DefaultRecordStartsACacheLine) {
    // Takes the address of the shared object through the returned reference; a copy on the stack
    // would say nothing about its alignment.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&HitRecord::Default()) % kCacheLineSize, 0u);
}

// Two conditions switch the offsets off, and either is enough. The ray origins lie several units
// away, where a general frame with an element would move one origin by 0.005.
TEST(HitRecord, OriginsAreTheHitPointWithoutElementOrForOrthonormalFrames) {
    struct Case {
        const char* name;
        int32_t element;
        Transform frame;
        Point3D rayOrigin;
    };
    const Case cases[] = {
        {"no element, general frame", -1, AxesAt({1, 2, 3}, Transform::kGeneral), {1, 2, 9}},
        {"orthonormal frame", 0, AxesAt({1, 2, 3}, Transform::kOrthonormal), {1, 2, 9}},
        {"orthonormal frame seen from behind",
         0,
         AxesAt({1, 2, 3}, Transform::kOrthonormal),
         {1, 2, -9}},
        {"identity-type frame", 0, AxesAt({0, 0, 0}, Transform::kIdentity), {0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitRecord hit = RecordOnElement(c.element);
        hit.SetFrame(c.frame, c.rayOrigin);
        // Compared exactly and without a tolerance, because the translation must come through
        // without any arithmetic on it.
        EXPECT_EQ(hit.frontOrigin, c.frame.translation);
        EXPECT_EQ(hit.backOrigin, c.frame.translation);
        EXPECT_EQ(hit.Point(), c.frame.translation);
        EXPECT_EQ(hit.geometricFrame.translation, c.frame.translation);
        EXPECT_EQ(hit.rayOrigin, c.rayOrigin);
        EXPECT_EQ(hit.frameSet, 1);
    }
}

// The identity type shares the path of orthonormal frames but must not be rewritten to
// kOrthonormal. The shading normal is the third column of the frame.
TEST(HitRecord, OrthonormalFramesAreKeptWithTheirType) {
    HitRecord hit = RecordOnElement(0);
    const Transform frame = AxesAt({0, 0, 0}, Transform::kIdentity);
    hit.SetFrame(frame, {0, 0, 1});
    EXPECT_EQ(hit.shadingFrame.type, Transform::kIdentity);
    EXPECT_EQ(hit.geometricFrame.type, Transform::kIdentity);
    EXPECT_EQ(hit.shadingNormal, (Point3D{0, 0, 1}));
}

// A grazing ray origin lies in the surface plane, so its offset has a dot product of exactly 0
// with the normal. The orthonormal path needs more than 0 for the front side, while the general
// path accepts 0 too, so the same hit can change sides with the type of its frame.
TEST(HitRecord, FrontSideIsStrictForOrthonormalFramesAndInclusiveForGeneralOnes) {
    struct Case {
        const char* name;
        int32_t type;
        Point3D rayOrigin;
        uint8_t frontSide;
    };
    const Case cases[] = {
        {"orthonormal, grazing", Transform::kOrthonormal, {1, 0, 0}, 0},
        {"orthonormal, above", Transform::kOrthonormal, {0, 0, 1}, 1},
        {"orthonormal, below", Transform::kOrthonormal, {0, 0, -1}, 0},
        {"general, grazing", Transform::kGeneral, {1, 0, 0}, 1},
        {"general, above", Transform::kGeneral, {0, 0, 1}, 1},
        {"general, below", Transform::kGeneral, {0, 0, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitRecord hit = RecordOnElement(0);
        hit.SetFrame(AxesAt({0, 0, 0}, c.type), c.rayOrigin);
        EXPECT_EQ(hit.frontSide, c.frontSide);
    }
}

// The tangents (2, 0, 0) and (0, 1, 0) have the cross product (0, 0, 2), normalised to +z. The
// tilted third column belongs to the shading frame alone and must not leak into the geometric
// normal.
TEST(HitRecord, GeometricNormalComesFromTheTangents) {
    HitRecord hit = RecordOnElement(0);
    hit.SetFrame(Frame({2, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}, {1, 2, 3}, Transform::kGeneral),
                 {1, 2, 13});
    ExpectPoint(hit.GeometricNormal(), {0, 0, 1}, kTolerance);
    // Only the normal is normalised; the tangent keeps its length of 2.
    EXPECT_EQ(hit.geometricFrame.Column(0), (Point3D{2, 0, 0}));
    EXPECT_EQ(hit.geometricFrame.Column(1), (Point3D{0, 1, 0}));
    EXPECT_EQ(hit.geometricFrame.translation, (Point3D{1, 2, 3}));
    EXPECT_EQ(hit.geometricFrame.type, Transform::kGeneral);
    ExpectPoint(hit.shadingFrame.Column(2), {0, 0.6f, 0.8f}, kTolerance);
}

// The origin on the viewer's side steps towards the ray origin, the other one steps off the far
// side along the normal by the small tolerance. With the viewer below the surface the two swap
// roles, as the far above and far below cases show.
TEST(HitRecord, OriginsStepTowardsTheRayAndOffTheSurface) {
    // Unit axes at p as a general frame, normal +z: e1 = e2 = 1e-5 · max(1, |p.z|).
    struct Case {
        const char* name;
        Point3D p, rayOrigin;
        Point3D front, back;
        // Differs by case because floats near 200 are about 1.5e-5 apart, so a tolerance of 1e-9
        // can be met only close to zero.
        float tolerance;
    };
    const Case cases[] = {
        // Farther than 1: a step of max(e2, 0.005) towards the ray origin.
        {"far above", {0, 0, 0}, {0, 0, 2}, {0, 0, 0.005f}, {0, 0, -1e-5f}, 1e-9f},
        // Within 1: a step of max(e2, 0.005 · distance).
        {"near above", {0, 0, 0}, {0, 0, 0.5f}, {0, 0, 0.0025f}, {0, 0, -1e-5f}, 1e-9f},
        {"far below", {0, 0, 0}, {0, 0, -2}, {0, 0, 1e-5f}, {0, 0, -0.005f}, 1e-9f},
        // Large coordinates scale both tolerances: e1 = e2 = 0.002 at z = 200.
        {"far above, large z", {0, 0, 200}, {0, 0, 210}, {0, 0, 200.005f}, {0, 0, 199.998f}, 3e-5f},
        {"near above, large z",
         {0, 0, 200},
         {0, 0, 200.5f},
         {0, 0, 200.0025f},
         {0, 0, 199.998f},
         3e-5f},
        // Closer than e2: the ray origin itself is the start point.
        {"closer than e2", {0, 0, 0}, {0, 0, 5e-6f}, {0, 0, 5e-6f}, {0, 0, -1e-5f}, 1e-12f},
        // ... and it is then lifted to a quarter of e1 above the surface.
        {"closer than e2, lifted",
         {0, 0, 0},
         {1e-6f, 0, 1e-6f},
         {1e-6f, 0, 2.5e-6f},
         {0, 0, -1e-5f},
         1e-12f},
    };
    // In the lifted case the ray origin is about 1.4e-6 from the hit, less than e2 = 1e-5, so it
    // becomes the start point. Its height of 1e-6 is below 1e-5 / 4 = 2.5e-6 and is raised to
    // that, while x stays 1e-6. The case before it starts at height 5e-6 and needs no lift.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitRecord hit = RecordOnElement(0);
        hit.SetFrame(AxesAt(c.p, Transform::kGeneral), c.rayOrigin);
        ExpectPoint(hit.frontOrigin, c.front, c.tolerance);
        ExpectPoint(hit.backOrigin, c.back, c.tolerance);
    }
}

// ComputeRayOrigins works from the frames and the ray origin already stored in the record, so it
// has to be called again after a frame is moved by hand. Here the ray origin stays at z = 2 and
// the hit moves to z = 1; the distance of 1 gives a step of 0.005.
TEST(HitRecord, ComputeRayOriginsFollowsAChangedFrame) {
    HitRecord hit = RecordOnElement(0);
    hit.SetFrame(AxesAt({0, 0, 0}, Transform::kGeneral), {0, 0, 2});
    // Both frames are moved together so that they keep describing the same hit point.
    hit.shadingFrame.translation = {0, 0, 1};
    hit.geometricFrame.translation = {0, 0, 1};
    hit.ComputeRayOrigins();
    ExpectPoint(hit.frontOrigin, {0, 0, 1.005f}, 3e-7f);
    ExpectPoint(hit.backOrigin, {0, 0, 1 - 1e-5f}, 3e-7f);
}

// A normal is bent when its cosine with the view lacks the sign of the view's cosine with the
// geometric normal, and zero counts as lacking it. For a viewer below the surface a normal
// pointing away from the viewer is therefore the right one and is kept.
TEST(HitRecord, ShadingNormalFacingAwayIsBentToTheViewersSide) {
    // Geometric normal +z; the view direction and shading normal vary.
    struct Case {
        const char* name;
        Point3D view;  // unit, from the hit towards the ray origin
        Point3D normal;
        bool bent;
        // Normally 0.02 in size and negative for a viewer below. The grazing view has a cosine of
        // only 0.01 with the geometric normal, and the bent normal then gets no more than that.
        float cosine;  // of the bent normal with the view direction
    };
    // Makes the grazing view direction, with z = 0.01, a unit vector.
    const float grazing = std::sqrt(1.0f - 0.01f * 0.01f);
    const Case cases[] = {
        {"sideways", {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, true, 0.02f},
        {"away", {0, 0.6f, 0.8f}, {0, -1, 0}, true, 0.02f},
        {"grazing view, normal across it", {0, grazing, 0.01f}, {0, 0.01f, -grazing}, true, 0.01f},
        {"viewer below, normal towards it", {0, 0.6f, -0.8f}, {0, 0.8f, 0.6f}, true, -0.02f},
        {"facing the viewer", {0, 0.6f, 0.8f}, {0, 0.28f, 0.96f}, false, 0},
        {"facing the viewer, not unit", {0, 0.6f, 0.8f}, {0, 0, 2}, false, 0},
        {"viewer below, normal away", {0, 0.6f, -0.8f}, {0, 0, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitRecord hit = RecordOnElement(0);
        // The hit is at zero, so a ray origin of ten times the view gives back exactly that view
        // direction once normalised.
        hit.SetFrame(Frame({1, 0, 0}, {0, 1, 0}, c.normal, {0, 0, 0}, Transform::kGeneral),
                     c.view * 10.0f);
        const Point3D n = hit.shadingFrame.Column(2);
        EXPECT_NEAR(Length(n), 1.0f, kTolerance);
        if (c.bent) {
            EXPECT_NEAR(Dot(n, c.view), c.cosine, 1e-5f);
            // A zero dot product with the cross product of view and normal means that the new
            // normal has not been turned sideways out of their plane.
            EXPECT_NEAR(Dot(n, Cross(c.view, c.normal)), 0.0f, kTolerance)
                << "bent within the plane of view and normal";
            // The part of the original normal at right angles to the view. Two unit vectors in the
            // plane share the wanted cosine, mirrored about the view line, and the sign of this
            // dot product picks the right one.
            const Point3D across = c.normal - c.view * Dot(c.normal, c.view);
            EXPECT_GT(Dot(n, across), 0.0f) << "on the shading normal's side of the view line";
        } else {
            ExpectPoint(n, Normalize(c.normal), kTolerance);
        }
        // The shading frame is orthonormal around the new normal.
        const Point3D t = hit.shadingFrame.Column(0);
        // Unit length, a right angle to the normal and a second tangent equal to n × t together
        // make a right-handed orthonormal frame. That justifies the type below, although the frame
        // passed in was a general one.
        EXPECT_NEAR(Length(t), 1.0f, kTolerance);
        EXPECT_NEAR(Dot(t, n), 0.0f, kTolerance);
        ExpectPoint(hit.shadingFrame.Column(1), Cross(n, t), kTolerance);
        EXPECT_EQ(hit.shadingFrame.type, Transform::kOrthonormal);
        EXPECT_EQ(hit.shadingNormal, n);
    }
}

TEST(HitRecord, BentNormalHasTheClosedForm) {
    HitRecord hit = RecordOnElement(0);
    const Point3D view{0, 0.6f, 0.8f};
    hit.SetFrame(Frame({1, 0, 0}, {0, 1, 0}, {0, -0.8f, 0.6f}, {0, 0, 0}, Transform::kGeneral),
                 view * 10.0f);
    // 0.02·V + √(1 − 0.02²)·N for N perpendicular to V.
    const float along = std::sqrt(1.0f - 0.02f * 0.02f);
    ExpectPoint(hit.shadingFrame.Column(2), view * 0.02f + Point3D{0, -0.8f, 0.6f} * along, 1e-6f);
}

// With normalPerturbed set, SetFrame must not replace the shading normal by the frame's third
// column, here (0, 0, 1). The same record goes through both paths in turn, so neither may clear
// the flag or the normal.
TEST(HitRecord, PerturbedShadingNormalIsKept) {
    HitRecord hit = RecordOnElement(0);
    hit.shadingNormal = {1, 0, 0};
    hit.normalPerturbed = 1;
    for (int32_t type : {Transform::kOrthonormal, Transform::kGeneral}) {
        SCOPED_TRACE(type);
        hit.SetFrame(AxesAt({0, 0, 0}, type), {0, 0, 1});
        EXPECT_EQ(hit.shadingNormal, (Point3D{1, 0, 0}));
    }
}

// The view vector has zero length here and gives no direction to normalise. The tilted shading
// normal brings the bending code into play as well as the origin steps.
TEST(HitRecord, RayOriginOnTheHitPointGivesFiniteOrigins) {
    HitRecord hit = RecordOnElement(0);
    hit.SetFrame(Frame({1, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}, {1, 2, 3}, Transform::kGeneral),
                 {1, 2, 3});
    EXPECT_TRUE(IsFinite(hit.frontOrigin));
    EXPECT_TRUE(IsFinite(hit.backOrigin));
    EXPECT_TRUE(IsFinite(hit.shadingNormal));
    EXPECT_TRUE(IsFinite(hit.shadingFrame.Column(0)));
    EXPECT_NEAR(Length(hit.shadingNormal), 1.0f, kTolerance);
    // The two origins still lie on their sides of the surface.
    EXPECT_GT(hit.frontOrigin.z, 3.0f);
    EXPECT_LT(hit.backOrigin.z, 3.0f);
}

TEST(HitRecord, ShadingNormalOppositeTheViewGivesAFiniteNormalOnTheViewersSide) {
    // Exactly opposite: the normal has no part across the view line to bend with.
    const Point3D view{0, 0, 1};
    HitRecord hit = RecordOnElement(0);
    hit.SetFrame(Frame({1, 0, 0}, {0, 1, 0}, -view, {0, 0, 0}, Transform::kGeneral), view * 10.0f);
    // Taking the view part out of this normal leaves (0, 0, -1) + (0, 0, 1) = 0, so there is no
    // direction to bend towards. The test leaves the choice open and asks only for a finite unit
    // normal on the viewer's side.
    const Point3D n = hit.shadingFrame.Column(2);
    ASSERT_TRUE(IsFinite(n));
    EXPECT_NEAR(Length(n), 1.0f, kTolerance);
    EXPECT_GT(Dot(n, view), 0.0f);
    EXPECT_TRUE(IsFinite(hit.shadingFrame.Column(0)));
    EXPECT_TRUE(IsFinite(hit.shadingFrame.Column(1)));
    EXPECT_TRUE(IsFinite(hit.frontOrigin));
    EXPECT_EQ(hit.shadingNormal, n);
}

// Counts the parameter queries a hit record makes; points map to (x, y).
class ParameterShape : public GeometryPrimitive {
  public:
    ParameterShape(bool parametric, bool compound)
        : m_parametric(parametric), m_compound(compound) {}

    bool IsParametric() const override { return m_parametric; }
    bool IsCompound() const override { return m_compound; }
    Point2D GetTextureCoordinatesAtPoint(const Point3D& point) const override {
        ++squareQueries;
        return {point.x, point.y};
    }
    // Element 9 marks an answer given without an element, while the query on an element echoes the
    // one it was passed. The result thus shows which query was used, in addition to the counters.
    SurfaceParameters GetParameterAtPoint(const Point3D& point) const override {
        ++pointQueries;
        return {point.x, point.y, 9, SurfaceParameters::kTriangleFlag};
    }
    SurfaceParameters GetParameterAtPointOnElement(const Point3D& point,
                                                   int element) const override {
        ++elementQueries;
        return {point.x, point.y, element, SurfaceParameters::kTriangleFlag};
    }
    bool HasVertexTangents() const override { return tangents; }
    Point3D GetDerivativeU(const SurfaceParameters& p) const override {
        // Keeps the parameters of the request so that a test can check where the tangent was
        // evaluated.
        derivativeAt = p;
        // Neither unit length nor perpendicular to a +z normal, so a caller that skips either
        // correction gets a visibly wrong frame.
        return {2, 0, 1};
    }

    bool tangents = false;
    // Mutable because the overridden queries are const and still have to count.
    mutable int squareQueries = 0, pointQueries = 0, elementQueries = 0;
    mutable SurfaceParameters derivativeAt;

  private:
    bool m_parametric, m_compound;
};

// The shape's kind and the element choose the query: a single parameterisation is asked for
// texture coordinates, a compound shape for parameters on the element, or at the point if the
// element is -1. The single kind reports element 0 and no flags even though the hit is on element
// 3.
TEST(HitRecord, GetTextureCoordinatesAsksTheShapeOnceAndCaches) {
    struct Case {
        const char* name;
        bool parametric, compound;
        int32_t element;
        SurfaceParameters expected;
        // Expected totals after the first call and again after the second.
        int square, point, onElement;
    };
    const Case cases[] = {
        {"single parameterisation", true, false, 3, {0.25f, 0.5f, 0, 0}, 1, 0, 0},
        {"compound, on an element", true, true, 3, {0.25f, 0.5f, 3, 1}, 0, 0, 1},
        {"compound, no element", true, true, -1, {0.25f, 0.5f, 9, 1}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterShape shape(c.parametric, c.compound);
        HitRecord hit = RecordOnElement(c.element);
        hit.shape = &shape;
        hit.modelFrame.translation = {1, 2, 3};
        hit.shadingFrame.translation = {1.25f, 2.5f, 3};  // local point (0.25, 0.5, 0)
        // The second pass expects the same totals as the first, so the repeated call has to be
        // answered from the record without asking the shape.
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call);
            const SurfaceParameters* parameters = hit.GetTextureCoordinates();
            // The pointer leads to the record's own field, so it is good only as long as the
            // record and shows later changes to it.
            ASSERT_EQ(parameters, &hit.parameters);
            EXPECT_FLOAT_EQ(parameters->u, c.expected.u);
            EXPECT_FLOAT_EQ(parameters->v, c.expected.v);
            EXPECT_EQ(parameters->element, c.expected.element);
            EXPECT_EQ(parameters->flags, c.expected.flags);
            EXPECT_EQ(hit.parametersValid, 1);
            EXPECT_EQ(shape.squareQueries, c.square);
            EXPECT_EQ(shape.pointQueries, c.point);
            EXPECT_EQ(shape.elementQueries, c.onElement);
        }
    }
}

TEST(HitRecord, GetTextureCoordinatesUsesAValidLocalPointOrCachedParameters) {
    ParameterShape shape(true, false);
    HitRecord hit = RecordOnElement(0);
    hit.shape = &shape;
    hit.localPoint = {0.75f, 0.125f, 0};
    // Marks the stored local point as usable, so it goes to the shape as it is and no conversion
    // from the world point takes place.
    hit.localPointValid = 1;
    EXPECT_FLOAT_EQ(hit.GetTextureCoordinates()->u, 0.75f);
    EXPECT_FLOAT_EQ(hit.parameters.v, 0.125f);

    HitRecord filled = RecordOnElement(0);
    filled.shape = &shape;
    // Element 2 could not come from this shape, which has a single parameterisation and would lead
    // to element 0.
    filled.parameters = {0.5f, 0.5f, 2, 1};
    filled.parametersValid = 1;
    EXPECT_EQ(filled.GetTextureCoordinates()->element, 2);
    // The shape serves both records; the one query counted belongs to the first.
    EXPECT_EQ(shape.squareQueries, 1) << "parameters stored by the filler are not recomputed";
}

// The call still returns a pointer, to whatever the record held before, here u = 7. Only
// parametersValid, which stays 0, tells the caller that nothing was computed.
TEST(HitRecord, GetTextureCoordinatesOfANonParametricShapeIsNotCached) {
    ParameterShape shape(false, false);
    HitRecord hit = RecordOnElement(0);
    hit.shape = &shape;
    hit.parameters = {7, 8, 1, 0};
    EXPECT_EQ(hit.GetTextureCoordinates()->u, 7.0f);
    EXPECT_EQ(hit.parametersValid, 0);
    EXPECT_EQ(shape.squareQueries + shape.pointQueries + shape.elementQueries, 0);
}

TEST(HitRecord, RotatedFrameWithoutTangentsTurnsTheShadingFrame) {
    GeometryPrimitive plain;
    ParameterShape noTangents(true, false);
    // Three ways of having no tangent: no shape at all, a plain primitive, and a parametric shape
    // that reports no vertex tangents. All must lead to the same frame.
    GeometryPrimitive* shapes[] = {nullptr, &plain, &noTangents};
    // Declared outside the loop because the records keep a pointer to it.
    const Array<Point2D> channel;
    for (GeometryPrimitive* shape : shapes) {
        SCOPED_TRACE(shape == nullptr ? "no shape" : "shape without tangents");
        HitRecord hit = RecordOnElement(0);
        hit.shape = shape;
        hit.textureChannel = &channel;
        hit.SetFrame(Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, Transform::kIdentity),
                     {1, 2, 4});

        // An angle of 0 must give back the shading frame exactly, without a rotation that could
        // add rounding errors.
        const Transform same = hit.GetRotatedFrame(0);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(same.m[i], hit.shadingFrame.m[i]);
        EXPECT_EQ(same.translation, hit.shadingFrame.translation);
        EXPECT_EQ(same.type, Transform::kIdentity) << "the type is kept too";

        // The angle is in degrees and turns the tangents about the normal: (1, 0, 0) goes to (0,
        // 1, 0), and (0, 1, 0) to (-1, 0, 0). The result is no longer the identity, so its type
        // has to change to kOrthonormal.
        const Transform turned = hit.GetRotatedFrame(90);
        ExpectPoint(turned.Column(0), {0, 1, 0}, kTolerance);
        ExpectPoint(turned.Column(1), {-1, 0, 0}, kTolerance);
        ExpectPoint(turned.Column(2), {0, 0, 1}, kTolerance);
        EXPECT_EQ(turned.translation, (Point3D{1, 2, 3}));
        EXPECT_EQ(turned.type, Transform::kOrthonormal);
    }
}

TEST(HitRecord, RotatedFrameFollowsTheTextureTangent) {
    ParameterShape shape(true, false);
    shape.tangents = true;
    HitRecord hit = RecordOnElement(0);
    hit.shape = &shape;
    // A quarter turn about z, given in radians, unlike the degrees that GetRotatedFrame takes.
    hit.modelFrame = Transform::FromEulerAngles(0, 0, std::numbers::pi_v<float> / 2);
    hit.SetFrame(AxesAt({1, 2, 3}, Transform::kOrthonormal), {1, 2, 4});
    hit.parameters = {0.25f, 0.75f, 0, 0};
    // Marking the parameters as valid makes the tangent be evaluated at (0.25, 0.75) and not at
    // coordinates queried from the shape.
    hit.parametersValid = 1;

    // The model turns the tangent (2, 0, 1) into (0, 2, 1); made orthogonal to the normal.
    const Transform frame = hit.GetRotatedFrame(0);
    EXPECT_FLOAT_EQ(shape.derivativeAt.u, 0.25f);
    EXPECT_FLOAT_EQ(shape.derivativeAt.v, 0.75f);
    // Removing the part along the normal +z turns (0, 2, 1) into (0, 2, 0), which normalises to
    // (0, 1, 0). The second column is normal × tangent, (-1, 0, 0).
    ExpectPoint(frame.Column(0), {0, 1, 0}, kTolerance);
    ExpectPoint(frame.Column(1), {-1, 0, 0}, kTolerance);
    ExpectPoint(frame.Column(2), {0, 0, 1}, kTolerance);
    EXPECT_EQ(frame.translation, (Point3D{1, 2, 3}));
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
}

}  // namespace
}  // namespace vsdk
