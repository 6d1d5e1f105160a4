// test_geometry_primitive.cpp: the default algorithms of the shape interface.
// Small shapes override one or two operations and the defaults must follow from them.
#include "geometry/geometry_primitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/handle.h"

namespace vsdk {
namespace {

// An empty shape reports this as its signed distance, which puts a point outside it at whatever
// finite tolerance is asked for.
constexpr float kFloatMax = std::numeric_limits<float>::max();

void ExpectNear(const Point3D& actual, const Point3D& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// P(u, v) = (2u, 3v, 0): everything else comes from the numerical defaults.
class ScaledSquare : public GeometryPrimitive {
  public:
    // The partial derivatives are (2, 0, 0) and (0, 3, 0), and their cross product is (0, 0, 6).
    // The tests below take the normal +z and the area 6 from this, so a change of the two factors
    // has to be carried over to those numbers.
    Point3D GetPosition(const SurfaceParameters& p) const override {
        return {2.0f * p.u, 3.0f * p.v, 0.0f};
    }
    bool IsParametric() const override { return true; }
    int GetElementCount() const override { return 1; }
};

// A cylinder of radius R about z with exact derivatives, so that the curvature defaults
// are checked on their algebra rather than on float finite differences.
class Cylinder : public GeometryPrimitive {
  public:
    static constexpr float kRadius = 2.0f;
    // The parameter u is the angle in radians and v the height. The cross product of the two
    // derivatives is (R cos u, R sin u, 0), so the normal points away from the axis, which fixes
    // the signs of the curvatures checked below.
    Point3D GetPosition(const SurfaceParameters& p) const override {
        return {kRadius * std::cos(p.u), kRadius * std::sin(p.u), p.v};
    }
    Point3D GetDerivativeU(const SurfaceParameters& p) const override {
        return {-kRadius * std::sin(p.u), kRadius * std::cos(p.u), 0.0f};
    }
    Point3D GetDerivativeV(const SurfaceParameters&) const override { return {0, 0, 1}; }
    // This vector points towards the axis, against the outward normal. Its component along the
    // normal is −R, and divided by the squared length R² of the first derivative it gives the
    // principal curvature −1/R = −0.5.
    Point3D GetSecondDerivativeUU(const SurfaceParameters& p) const override {
        return {-kRadius * std::cos(p.u), -kRadius * std::sin(p.u), 0.0f};
    }
    Point3D GetSecondDerivativeUV(const SurfaceParameters&) const override { return {0, 0, 0}; }
    Point3D GetSecondDerivativeVV(const SurfaceParameters&) const override { return {0, 0, 0}; }
};

// Planes z = 1, 2, 3, …: nearest hits only, so that the all-hits default has to walk.
class Slabs : public GeometryPrimitive {
  public:
    // The next plane is found as floor(z) + 1, strictly above the origin: from z = 0 it is plane
    // 1, and from z = 1 it is plane 2. A ray restarted exactly on a plane therefore moves on
    // instead of finding the same plane again.
    bool IntersectNearest(const Ray& ray, Transform& frame) const override {
        // Level and downward rays miss. The check also keeps the division by direction.z below
        // away from zero.
        if (ray.direction.z <= 0.0f) return false;
        const float first = std::floor(ray.origin.z) + 1.0f;
        if (first > kSlabCount) return false;
        const float t = (first - ray.origin.z) / ray.direction.z;
        // The range is tested before the frame is written, so a refused hit leaves the caller's
        // frame as it was.
        if (!ray.Accepts(t)) return false;
        frame = Transform();
        frame.translation = ray.PointAt(t);
        return true;
    }
    // The solid is the half space below z = 0.5 and has no connection with the planes the rays
    // meet. A point at z = 0 has distance −0.5 and lies inside; one at z = 1.5 has distance 1 and
    // lies outside.
    float GetSignedDistance(const Point3D& point) const override { return point.z - 0.5f; }
    static constexpr float kSlabCount = 3.0f;
};

// The output arguments start with recognisable values, because the queries differ in what they do
// on failure: the bounds and the radius must stay untouched, whereas the list of frames must be
// emptied.
TEST(GeometryPrimitive, NullShapeAnswersNothing) {
    // A default constructed handle is dereferenced here, so the test depends on Get returning an
    // object that answers with the defaults, not a null pointer.
    const GeometryPrimitive& null = *Handle<GeometryPrimitive>().Get();
    const Point3D point{1, 2, 3};
    Point3D min{7, 7, 7}, max{8, 8, 8};
    Transform frame;
    Array<Transform> frames;
    // One stale entry is needed: without it the later check for size 0 would pass even if
    // IntersectAll did not clear the list.
    frames.Append(Transform());
    float radius = 4.0f;
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.GetElementCount(), 0);
    EXPECT_FALSE(null.GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{7, 7, 7}));
    EXPECT_EQ(max, (Point3D{8, 8, 8}));
    const Ray ray = Ray::FromOrigin({0, 0, 0}, {0, 0, 1});
    EXPECT_FALSE(null.IntersectNearest(ray, frame));
    EXPECT_FALSE(null.IsOccluded(ray));
    EXPECT_EQ(null.IntersectAll(ray, frames), 0);
    EXPECT_EQ(frames.Size(), 0);
    EXPECT_EQ(null.GetSignedDistance(point), kFloatMax);
    EXPECT_TRUE(null.IsOutside(point, 0.0f));
    EXPECT_FALSE(null.IntersectsVolume(ray));
    EXPECT_EQ(null.FindNearestEdge(point, point, radius, nullptr, nullptr), -1);
    EXPECT_EQ(radius, 4.0f);
    EXPECT_TRUE(null.IsOuterEdge(5));
    EXPECT_FALSE(null.IsParametric());
    EXPECT_FALSE(null.HasSingleParameterization());
    EXPECT_TRUE(null.ReservedFlag9());
    EXPECT_EQ(null.GetShapeType(), ShapeType::kNone);
    EXPECT_EQ(null.GetFaceNormal(0), (Point3D{0, 0, 0}));
}

TEST(GeometryPrimitive, NumericalDefaultsFollowThePosition) {
    const ScaledSquare square;
    const SurfaceParameters p{0.5f, 0.5f, 0, 0};
    // Central differences at h = 1e-5 in float carry about 1e-2 of rounding error.
    ExpectNear(square.GetDerivativeU(p), {2, 0, 0}, 0.02f);
    ExpectNear(square.GetDerivativeV(p), {0, 3, 0}, 0.02f);
    // This tolerance can be tighter than that of the derivatives. Every position has z = 0, so the
    // rounding errors stay in the plane and alter the length of the cross product, which
    // normalising removes.
    ExpectNear(square.GetNormalAtParameter(p), {0, 0, 1}, 1e-4f);
    // The expected 6 is the length of (2, 0, 0) × (0, 3, 0), and also the area of the 2 by 3
    // rectangle covered by the unit square of parameters. An error in one derivative is multiplied
    // by the length of the other, hence the wider tolerance.
    EXPECT_NEAR(square.GetArea(p), 6.0f, 0.05f);
    EXPECT_NEAR(square.GetElementArea(0), 6.0f, 0.05f);
    EXPECT_NEAR(square.GetTotalArea(), 6.0f, 0.05f);
    const Transform frame = square.GetFrameAtParameter(p);
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    ExpectNear(frame.translation, {1, 1.5f, 0}, 1e-6f);
    ExpectNear(frame.Column(0), {1, 0, 0}, 1e-4f);
    ExpectNear(frame.Column(2), {0, 0, 1}, 1e-4f);
    // The centre is the position at the middle of the parameter square: (0.5, 0.5) maps to (1,
    // 1.5, 0).
    ExpectNear(square.GetCenter(), {1, 1.5f, 0}, 1e-6f);
    EXPECT_TRUE(square.HasSingleParameterization());

    Transform placement;
    placement.translation = {10, 0, 0};
    const Point3D origin{0, 0, 5};
    // With a null origin the placement moves the surface point, from (1, 1.5, 0) to (11, 1.5, 0).
    // With an origin given, that point becomes the translation as it stands: the placement is not
    // applied to it, so the second check allows no difference at all.
    ExpectNear(square.GetTransformedFrameAtParameter(p, placement, nullptr).translation,
               {11, 1.5f, 0}, 1e-5f);
    ExpectNear(square.GetTransformedFrameAtParameter(p, placement, &origin).translation, origin,
               0.0f);
}

TEST(GeometryPrimitive, CurvaturesOfACylinder) {
    const Cylinder cylinder;
    const float r = Cylinder::kRadius;
    // At this angle neither the sine nor the cosine vanishes, so swapped or missing terms would
    // show in the results.
    const float angle = 0.3f;
    const SurfaceParameters p{angle, 0.25f, 0, 0};
    float a11, a12, a21, a22, basis[6];
    cylinder.GetCurvatures(p, &a11, &a12, &a21, &a22, basis);
    // The matrix tells how the outward normal changes along the surface: the derivative of the
    // normal by u is 1/R times that of the position, so the entry is +0.5. The mean and principal
    // curvatures below carry the opposite sign.
    EXPECT_NEAR(a11, 1.0f / r, 1e-6f);
    EXPECT_NEAR(a12, 0.0f, 1e-6f);
    EXPECT_NEAR(a21, 0.0f, 1e-6f);
    EXPECT_NEAR(a22, 0.0f, 1e-6f);
    // The basis holds the two derivatives one after the other and unnormalised; the first has
    // length 2 here. A caller has to read the matrix entries against these vectors, not against
    // unit vectors.
    ExpectNear({basis[0], basis[1], basis[2]}, cylinder.GetDerivativeU(p), 0.0f);
    ExpectNear({basis[3], basis[4], basis[5]}, {0, 0, 1}, 0.0f);
    // The mean is half the sum of the principal curvatures: (−0.5 + 0) / 2 = −0.25.
    EXPECT_NEAR(cylinder.GetMeanCurvature(p), -0.5f / r, 1e-6f);
    EXPECT_NEAR(cylinder.GetGaussianCurvature(p), 0.0f, 1e-6f);

    float k[2];
    // The directions are optional. The call is repeated below with an array, and the curvatures
    // must come out the same either way.
    ASSERT_TRUE(cylinder.GetPrincipalDirections(p, k, nullptr));
    EXPECT_NEAR(k[0], -1.0f / r, 1e-6f);
    EXPECT_NEAR(k[1], 0.0f, 1e-6f);

    Point3D directions[2];
    ASSERT_TRUE(cylinder.GetPrincipalDirections(p, k, directions));
    EXPECT_NEAR(k[0], -1.0f / r, 1e-6f);
    EXPECT_NEAR(k[1], 0.0f, 1e-6f);
    // Eigenvectors have no sign: the circle's tangent goes with the curved direction.
    const Point3D tangent{-std::sin(angle), std::cos(angle), 0.0f};
    EXPECT_NEAR(std::fabs(Dot(directions[0], tangent)), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Dot(directions[1], Point3D{0, 0, 1})), 1.0f, 1e-5f);
}

TEST(GeometryPrimitive, TextureCoordinatesWarpTriangleParameters) {
    struct Case {
        SurfaceParameters p;
        Point2D expected;
    };
    // With the triangle flag the expected second coordinate fits 1 − v / (1 − u): for (0.5, 0.25)
    // that is 1 − 0.25 / 0.5 = 0.5. At u = 1 the quotient would be 0 / 0, so that corner needs an
    // answer of its own, here 1. Without the flag the parameters pass through unchanged, whatever
    // the element number.
    const Case cases[] = {
        {{0.5f, 0.25f, 0, 1}, {0.25f, 0.5f}},
        {{0.0f, 0.0f, 0, 1}, {1.0f, 1.0f}},
        {{0.5f, 0.25f, 3, 0}, {0.5f, 0.25f}},
        {{1.0f, 0.0f, 0, 1}, {0.0f, 1.0f}},  // the corner where 1 − u vanishes
    };
    const GeometryPrimitive null;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "u " << c.p.u << " v " << c.p.v << " flags " << c.p.flags);
        const Point2D st = null.GetTextureCoordinates(c.p);
        EXPECT_FLOAT_EQ(st.x, c.expected.x);
        EXPECT_FLOAT_EQ(st.y, c.expected.y);
    }
}

TEST(Shape, RoutesPointQueriesToItsOwnOperations) {
    struct TriangleLike : Shape {
        SurfaceParameters PointToParameters(const Point3D& point) const override {
            return {point.x, point.y, 0, SurfaceParameters::kTriangleFlag};
        }
    };
    const TriangleLike shape;
    // The point becomes the triangle parameters (0.5, 0.25), which are then warped to the square
    // as (0.25, 0.5), the same pair as in the texture coordinate test. Overriding
    // PointToParameters alone is enough to serve this query.
    const Point2D st = shape.GetSquareParameterAtPoint({0.5f, 0.25f, 0});
    EXPECT_FLOAT_EQ(st.x, 0.25f);
    EXPECT_FLOAT_EQ(st.y, 0.5f);
    EXPECT_FLOAT_EQ(shape.GetParameterAtPoint({0.5f, 0.25f, 0}).v, 0.25f);
    // The per-element form has its own default: the zero record, not PointToParameters.
    const SurfaceParameters onElement = shape.GetParameterAtPointOnElement({0.5f, 0.25f, 0}, 2);
    EXPECT_EQ(onElement.u, 0.0f);
    EXPECT_EQ(onElement.flags, 0u);
}

// A shape with `count` elements, triangle parameters or not.
class Elements : public GeometryPrimitive {
  public:
    Elements(int count, bool triangles) : m_count(count), m_triangles(triangles) {}
    int GetElementCount() const override { return m_count; }
    bool IsCompound() const override { return m_count > 1; }
    bool UsesTriangleParameters() const override { return m_triangles; }
    // The z coordinate carries the element number, so a centre reveals which element was
    // evaluated.
    Point3D GetPosition(const SurfaceParameters& p) const override {
        return {p.u, p.v, static_cast<float>(p.element)};
    }
    // The areas 1, 2, 3, … differ from element to element, so a sum shows which range was added
    // up.
    float GetElementArea(int element) const override { return static_cast<float>(element + 1); }

  private:
    int m_count;
    bool m_triangles;
};

TEST(GeometryPrimitive, ParameterValidityAndClamping) {
    const Elements single(1, false);
    struct ValidCase {
        SurfaceParameters p;
        bool valid;
    };
    // The pair (0.5, 0.6) sums to 1.1 and fails as a triangle parameter only, while a sum of
    // exactly 1 still passes. With one element the numbers −1 and 1 are both out of range. A NaN
    // compares false with everything, so a check that merely looked for values beyond the limits
    // would let it through.
    const ValidCase validCases[] = {
        {{0.5f, 0.6f, 0, 1}, false}, {{0.5f, 0.6f, 0, 0}, true},
        {{0.5f, 0.5f, 0, 1}, true},  {{0.5f, 0.5f, -1, 0}, false},
        {{0.5f, 0.5f, 1, 0}, false}, {{std::nanf(""), 0.5f, 0, 0}, false},
    };
    for (const ValidCase& c : validCases) {
        SCOPED_TRACE(testing::Message() << "u " << c.p.u << " v " << c.p.v << " element "
                                        << c.p.element << " flags " << c.p.flags);
        EXPECT_EQ(single.IsValidParameter(c.p), c.valid);
    }

    struct ClampCase {
        SurfaceParameters p;
        float tolerance;
        bool result;
        float u, v;
    };
    // A wrong element number is refused whatever the tolerance. In a triangle u and v are first
    // brought into range: (1.2, −0.05) becomes (1, 0). An excess of the sum is then shared
    // equally: (0.9, 0.3) is 0.2 too large, so each loses 0.1 and (0.8, 0.2) remains. With a
    // tolerance of 0.1 that excess is too great and the pair is refused.
    const ClampCase clampCases[] = {
        {{1.00001f, -0.00001f, 0, 0}, 0.0001f, true, 1.0f, 0.0f},
        {{1.00001f, -0.00001f, 0, 0}, 0.0f, false, 1.00001f, -0.00001f},
        {{0.5f, 0.5f, 1, 0}, 1.0f, false, 0.5f, 0.5f},
        {{-0.1f, 0.5f, 0, 1}, 0.2f, true, 0.0f, 0.5f},
        {{0.9f, 0.3f, 0, 1}, 0.25f, true, 0.8f, 0.2f},
        {{1.2f, -0.05f, 0, 1}, 0.25f, true, 1.0f, 0.0f},
        {{0.9f, 0.3f, 0, 1}, 0.1f, false, 0.9f, 0.3f},
    };
    for (const ClampCase& c : clampCases) {
        SCOPED_TRACE(testing::Message() << "u " << c.p.u << " v " << c.p.v << " flags " << c.p.flags
                                        << " tolerance " << c.tolerance);
        // Clamping works in place, so a copy is handed over. On refusal the copy must still hold
        // the original values, which the u and v of the refused rows check.
        SurfaceParameters p = c.p;
        EXPECT_EQ(single.ClampParameter(p, c.tolerance), c.result);
        EXPECT_FLOAT_EQ(p.u, c.u);
        EXPECT_FLOAT_EQ(p.v, c.v);
        // An accepted parameter has to pass the validity test as well, so the clamped sum may not
        // end up above 1 through rounding.
        if (c.result) {
            EXPECT_TRUE(single.IsValidParameter(p));
        }
    }
}

TEST(GeometryPrimitive, AreasAndCentresOfCompoundShapes) {
    const Elements compound(3, true);
    EXPECT_FLOAT_EQ(compound.GetTotalArea(), 6.0f);
    // The range is half open: elements 1 and 2 have areas 2 and 3, which make 5. A range whose end
    // lies before its start sums to 0.
    EXPECT_FLOAT_EQ(compound.SumElementAreas(1, 3), 5.0f);
    EXPECT_FLOAT_EQ(compound.SumElementAreas(2, 1), 0.0f);
    Transform scaling;
    scaling.m[0] = 10.0f;
    scaling.type = Transform::kOrthogonal;
    // The default takes no account of the transform: the area stays 6 although x is stretched
    // tenfold. A shape whose area has to follow its placement overrides this, as the mesh does.
    EXPECT_FLOAT_EQ(compound.GetTransformedArea(scaling), 6.0f);
    ExpectNear(compound.GetElementCenter(2), {0.33333334f, 0.33333334f, 2}, 0.0f);
    // The centre of a compound shape is that of its element 0, not an average over the elements,
    // which would have z = 1.
    ExpectNear(compound.GetCenter(), {0.33333334f, 0.33333334f, 0}, 0.0f);

    const Elements single(1, false);
    EXPECT_FLOAT_EQ(single.GetTotalArea(), 1.0f);
    // A shape that is not compound ignores the element number: asking for element 5 still
    // evaluates element 0, hence z = 0.
    ExpectNear(single.GetElementCenter(5), {0.5f, 0.5f, 0}, 0.0f);
}

TEST(GeometryPrimitive, RepeatedNearestHitsFindEveryHit) {
    const Slabs slabs;
    Array<Transform> frames;
    Array<int> elements;
    elements.Append(7);
    // The direction has length 2, so the planes are met at t = 0.5, 1 and 1.5. The third hit lies
    // beyond t = 1 and is found only if the ray is open at its end.
    const Ray ray = Ray::FromOrigin({0, 0, 0}, {0, 0, 2});
    ASSERT_EQ(slabs.IntersectAllElements(ray, frames, elements), 3);
    ASSERT_EQ(elements.Size(), 3);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[i].translation.z, static_cast<float>(i + 1), 1e-5f);
        EXPECT_EQ(elements[i], 0);
    }
    Transform frame;
    int element = -1;
    EXPECT_TRUE(slabs.IntersectNearestElement(ray, frame, element));
    EXPECT_EQ(element, 0);
    EXPECT_TRUE(slabs.IsOccluded(ray));
    // Starting inside the solid counts as meeting the volume even without a hit.
    const Ray away = Ray::FromOrigin({0, 0, 0}, {0, 0, -1});
    EXPECT_FALSE(slabs.IsOccluded(away));
    EXPECT_TRUE(slabs.IntersectsVolume(away));
    // This ray starts 1 above the boundary of the solid and, pointing down, gets no hit from
    // IntersectNearest, so neither reason for meeting the volume applies.
    EXPECT_FALSE(slabs.IntersectsVolume(Ray::FromOrigin({0, 0, 1.5f}, {0, 0, -1})));
}

TEST(GeometryPrimitive, FrameAtPointFollowsTheParametrisation) {
    // This shape is not parametric, so the frame is built from the normal at the point: the length
    // 2 is normalised away and the point itself becomes the translation.
    struct NormalOnly : GeometryPrimitive {
        Point3D GetNormalAtPoint(const Point3D&) const override { return {0, 0, 2}; }
    };
    const Transform frame = NormalOnly().GetFrameAtPoint({1, 2, 3});
    ExpectNear(frame.Column(2), {0, 0, 1}, 0.0f);
    ExpectNear(frame.translation, {1, 2, 3}, 0.0f);

    struct Parametric : ScaledSquare {
        // This is the inverse of the inherited GetPosition. The point (1, 1.5, 0) goes to (0.5,
        // 0.5) and back, so the frame can be had by way of the parameters.
        SurfaceParameters GetParameterAtPoint(const Point3D& point) const override {
            return {point.x / 2.0f, point.y / 3.0f, 0, 0};
        }
    };
    ExpectNear(Parametric().GetFrameAtPoint({1, 1.5f, 0}).translation, {1, 1.5f, 0}, 1e-6f);
}

TEST(GeometryPrimitive, DihedralCosineFromFaceNormals) {
    // Two faces folded along the x axis: the default normals are unnormalised crosses.
    struct Fold : GeometryPrimitive {
        int GetVerticesPerFace(int) const override { return 3; }
        int GetFaceVertices(int face, Point3D* out) const override {
            out[0] = {0, 0, 0};
            out[1] = {1, 0, 0};
            out[2] = face == 0 ? Point3D{0, 1, 0} : Point3D{0, 2, 2};
            return 3;
        }
        int GetEdgeFaceCount(int edge) const override { return edge == 0 ? 2 : 1; }
        // The edge number is ignored and two faces are written even for edge 1. That edge counts
        // as open solely through GetEdgeFaceCount, which therefore has to be asked first.
        int GetEdgeFaces(int, int* out) const override {
            out[0] = 0;
            out[1] = 1;
            return 2;
        }
    };
    const Fold fold;
    ExpectNear(fold.GetFaceNormal(0), {0, 0, 1}, 0.0f);
    ExpectNear(fold.GetFaceNormal(1), {0, -2, 2}, 0.0f);
    // The normals (0, 0, 1) and (0, −2, 2) are multiplied as they are, so the result is 2 and not
    // the true cosine of about 0.707. Thresholds for shapes that keep the default normals must
    // allow for this scale.
    EXPECT_FLOAT_EQ(fold.GetEdgeDihedralCosine(0), 2.0f);
    EXPECT_FLOAT_EQ(fold.GetEdgeDihedralCosine(1), 0.0f);  // an open edge
    // A smaller cosine means a sharper fold, and a value equal to the threshold still counts as
    // sharper.
    EXPECT_TRUE(fold.IsEdgeSharperThan(0, 2.0f));
    EXPECT_FALSE(fold.IsEdgeSharperThan(0, 1.9f));
}

TEST(GeometryPrimitive, FaceNormalReadsOnlyTheVerticesWritten) {
    // A face announces `announced` vertices and writes `written` of them.
    struct Face : GeometryPrimitive {
        int announced = 0, written = 0;
        int GetVerticesPerFace(int) const override { return announced; }
        int GetFaceVertices(int, Point3D* out) const override {
            const Point3D corners[3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
            // The corner table has three entries, so a case may not ask for more than three
            // written vertices.
            for (int i = 0; i < written; ++i)
                out[i] = corners[i];
            return written;
        }
    };
    struct Case {
        int announced, written;
        Point3D normal;
    };
    const Case cases[] = {
        {3, 3, {0, 0, 6}}, {2, 2, {0, 0, 0}}, {4, 0, {0, 0, 0}}, {3, 2, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " announced, " << c.written);
        Face face;
        face.announced = c.announced;
        face.written = c.written;
        // The comparison is exact. With fewer than three vertices written the normal must be
        // exactly zero, and a corner read from memory that GetFaceVertices did not fill would show
        // here.
        EXPECT_EQ(face.GetFaceNormal(0), c.normal);
    }
}

}  // namespace
}  // namespace vsdk
