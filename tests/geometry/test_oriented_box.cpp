// test_oriented_box.cpp: slab clipping with its ties, side frames, parameters, areas, topology.
// Random rays meet a brute-force reference that intersects the six face rectangles in double.
#include "geometry/oriented_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "shape_checks.h"

namespace vsdk {
namespace {

using shape_checks::ExpectFrameNear;
using shape_checks::ExpectNear;
using shape_checks::ExpectReservedFlags;
using shape_checks::Flagged;
using shape_checks::RandomSource;

// The outward normal of side k: −axis for sides 0–2, +axis for 3–5 (axes = frame columns).
Point3D OutwardNormal(const Transform& frame, int side) {
    // The remainder gives the axis and the half of the numbering gives the sign: side 4 is axis 1
    // on the high side. Columns are normalised because a stretched frame does not have unit ones.
    const Point3D axis = Normalize(frame.Column(side % 3));
    return side < 3 ? -axis : axis;
}

// The first tangent of each side's frame: Z, X, X, −Z, X, X.
Point3D FirstTangent(const Transform& frame, int side) {
    // The tangent fixes how a side's frame is turned about its normal. Sides 0 and 3 are
    // perpendicular to X and so need another axis; their opposite signs of Z make the second
    // tangent +Y on both.
    const Point3D x = Normalize(frame.Column(0)), z = Normalize(frame.Column(2));
    switch (side) {
        case 0:
            return z;
        case 3:
            return -z;
        default:
            return x;
    }
}

void ExpectSideFrame(const Transform& frame, const Transform& boxFrame, int side, const Point3D& at,
                     float tolerance) {
    // The second axis follows from the other two as z × x, which makes the expected frame
    // right-handed. On side 1, with normal −Y and tangent X, it is +Z.
    const Point3D z = OutwardNormal(boxFrame, side), x = FirstTangent(boxFrame, side);
    EXPECT_GE(frame.type, Transform::kOrthonormal);
    ExpectFrameNear(frame, x, Cross(z, x), z, at, tolerance);
}

// The parameter t counts in lengths of the ray's direction, so the point is origin + direction *
// t, and for a segment t = 1 is its end.
struct Crossing {
    float t;
    int side;
};

struct ClipCase {
    const char* name;
    Ray ray;
    std::vector<Crossing> crossings;  // ClipRay's parameters, with the side of each
};

// Puts each ray through ClipRay first and then through the other crossing queries, which must
// agree with it on the count, the sides and the hit or miss. The expected position is computed
// from the ray and the expected t, not from the values returned.
void CheckClipCases(const OrientedBox& box, const std::vector<ClipCase>& cases) {
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler −7 is no expected parameter in these tables, so a crossing that is counted
        // but not written shows up in the comparison.
        float crossings[2] = {-7, -7};
        const int count = box.ClipRay(c.ray, crossings);
        // The assertion stops a case with a wrong count before the loop below indexes the frames
        // and sides by it.
        ASSERT_EQ(count, static_cast<int>(c.crossings.size()));
        Array<Transform> frames;
        Array<int> sides;
        ASSERT_EQ(box.IntersectAllElements(c.ray, frames, sides), count);
        ASSERT_EQ(frames.Size(), count);
        ASSERT_EQ(sides.Size(), count);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const auto k = static_cast<uint32_t>(i);
            EXPECT_FLOAT_EQ(crossings[i], c.crossings[k].t);
            EXPECT_EQ(sides[k], c.crossings[k].side);
            ExpectSideFrame(frames[k], box.GetFrame(), c.crossings[k].side,
                            c.ray.origin + c.ray.direction * c.crossings[k].t, 1e-6f);
        }
        Transform frame;
        int side = -1;
        ASSERT_EQ(box.IntersectNearestElement(c.ray, frame, side), count > 0);
        EXPECT_EQ(box.IntersectNearest(c.ray, frame), count > 0);
        Array<Transform> plainFrames;
        EXPECT_EQ(box.IntersectAll(c.ray, plainFrames), count);
        EXPECT_EQ(box.IsOccluded(c.ray), count > 0);
        if (count > 0) {
            EXPECT_EQ(side, c.crossings[0].side);  // the entry comes first
        }
    }
}

TEST(OrientedBox, ClipRayReportsTheSidesCrossed) {
    const OrientedBox unit;
    // Parameters follow from the segment's ends: from x = −1 to 2 the ray is x = −1 + 3t and meets
    // the planes 0 and 1 at t = 1/3 and 2/3. A crossing counts only strictly between 0 and 1, so
    // one exactly at the start is dropped; an open start or end lifts the limit on its side and
    // lets negative parameters or ones above 1 through.
    CheckClipCases(
        unit,
        {
            {"straight through",
             Ray::Segment({-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}),
             {{1.0f / 3, 0}, {2.0f / 3, 3}}},
            {"through y",
             Ray::Segment({0.25f, 3, 0.5f}, {0.25f, -1, 0.5f}),
             {{0.5f, 4}, {0.75f, 1}}},
            {"through z upwards",
             Ray::Segment({0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}),
             {{0.25f, 2}, {0.5f, 5}}},
            {"starts inside: the exit only",
             Ray::Segment({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 2.5f}),
             {{0.25f, 5}}},
            {"ends inside: the entry only",
             Ray::Segment({-1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}),
             {{2.0f / 3, 0}}},
            {"wholly inside", Ray::Segment({0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f}), {}},
            {"behind the origin", Ray::Segment({2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}), {}},
            {"behind the origin, open start",
             Flagged(Ray::Segment({2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}), true, false),
             {{-2, 0}, {-1, 3}}},
            {"beyond the end", Ray::Segment({-5, 0.5f, 0.5f}, {-4, 0.5f, 0.5f}), {}},
            {"beyond the end, open end",
             Flagged(Ray::Segment({-5, 0.5f, 0.5f}, {-4, 0.5f, 0.5f}), false, true),
             {{5, 0}, {6, 3}}},
            {"ray from a point", Ray::FromOrigin({0.5f, -2, 0.5f}, {0, 1, 0}), {{2, 1}, {3, 4}}},
            {"parallel, outside the y slab", Ray::FromOrigin({-1, 2, 0.5f}, {1, 0, 0}), {}},
            {"parallel, below the z slab",
             Flagged(Ray::Segment({-1, 0.5f, -1}, {2, 0.5f, -1}), true, true),
             {}},
            {"starts on a side, inwards",
             Ray::Segment({0, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}),
             {{2.0f / 3, 3}}},
            {"starts on a side, outwards", Ray::Segment({0, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}), {}},
            {"starts on a side, outwards, open start",
             Flagged(Ray::Segment({0, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}), true, false),
             {{-1, 3}, {0, 0}}},
            {"diagonal from outside",
             Ray::Segment({-1, -1, -1}, {2, 2, 2}),
             {{1.0f / 3, 0}, {2.0f / 3, 3}}},
            // Parallel to two slabs: inside the x slab must not hide that y lies outside.
            {"along z, above the y slab", Ray::Segment({0.5f, 2, -1}, {0.5f, 2, 2}), {}},
            {"along z, below the y slab", Ray::Segment({0.5f, -3, -1}, {0.5f, -3, 2}), {}},
            {"along y, beside the z slab", Ray::FromOrigin({0.5f, -1, 1.5f}, {0, 1, 0}), {}},
            {"along x, outside y and z", Ray::FromOrigin({-1, 2, 2}, {1, 0, 0}), {}},
            {"along z, inside both slabs",
             Ray::Segment({0.5f, 0.5f, -1}, {0.5f, 0.5f, 2}),
             {{1.0f / 3, 2}, {2.0f / 3, 5}}},
            {"along z, on the face y = 1 (the exit edge goes to the lower side)",
             Ray::Segment({0.5f, 1, -1}, {0.5f, 1, 2}),
             {{1.0f / 3, 2}, {2.0f / 3, 4}}},
        });
}

TEST(OrientedBox, TiesOnEdgesAndVerticesPickTheLowerSide) {
    const OrientedBox unit;
    // When several sides meet at the point of crossing, the lowest number is reported, for the
    // exit as well as for the entry. On the ray touching the edge, x = −1 + 2t and y = 1 − 2t both
    // reach 0 at t = 0.5; the x slab is entered just as the y slab is left, and both crossings are
    // given to side 0.
    CheckClipCases(
        unit,
        {
            // Touching only the edge x = y = 0: the same parameter twice, side 0 before 1.
            {"touches an edge", Ray::Segment({-1, 1, 0.5f}, {1, -1, 0.5f}), {{0.5f, 0}, {0.5f, 0}}},
            // Touching only the corner (1, 1, 1): sides 3, 4 and 5 tie.
            {"touches a corner", Ray::Segment({0, 2, 1}, {2, 0, 1}), {{0.5f, 3}, {0.5f, 3}}},
            // Entering through the corner (0, 0, 0); the exit at t = 1 is the segment's end.
            {"enters through a corner", Ray::Segment({-1, -1, -1}, {1, 1, 1}), {{0.5f, 0}}},
            // Sliding along the side z = 0: its entry ties sides 0 and 2, its exit 2 and 3.
            {"slides along a side",
             Ray::Segment({-1, 0.5f, 0}, {2, 0.5f, 0}),
             {{1.0f / 3, 0}, {2.0f / 3, 2}}},
        });
    // The same tie rule applies to a point instead of a ray: (1, 0.5, 1) lies in the planes of
    // sides 3 and 5, and the lower one wins.
    int side = -1;
    unit.GetFrameAtPoint({1, 0.5f, 1}, side);  // on the edge between sides 3 and 5
    EXPECT_EQ(side, 3);
    // The distance to y = 0 is 0.1 and to each other plane at least 0.5, so side 1 is chosen
    // although the point is not on it.
    unit.GetFrameAtPoint({0.5f, 0.1f, 0.5f}, side);  // inside: the nearest side
    EXPECT_EQ(side, 1);
    // Only z leaves the box, by 6 above the plane z = 1, which makes side 5 the one exceeded.
    unit.GetFrameAtPoint({0.5f, 0.5f, 7}, side);  // outside: the plane furthest exceeded
    EXPECT_EQ(side, 5);
}

TEST(OrientedBox, VolumeTest) {
    const OrientedBox unit;
    struct Case {
        const char* name;
        Ray ray;
        bool meets;
    };
    // The volume test differs from the crossing queries in counting the interior too. The segment
    // wholly inside has x = 0.5 + 0.1t, whose planes lie at t = −5 and 5, both out of range, yet
    // it meets the volume. A start on a side counts only if the segment then runs into the box.
    const Case cases[] = {
        {"through", Ray::Segment({-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}), true},
        {"wholly inside (entry −5, exit 5)", Ray::Segment({0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f}),
         true},
        {"behind the origin", Ray::Segment({2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}), false},
        {"behind the origin, open start",
         Flagged(Ray::Segment({2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}), true, false), true},
        {"beyond the end", Ray::Segment({-5, 0.5f, 0.5f}, {-4, 0.5f, 0.5f}), false},
        {"parallel outside", Ray::FromOrigin({-1, 2, 0.5f}, {1, 0, 0}), false},
        {"starts on a side, outwards", Ray::Segment({0, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}), false},
        // Entry 0 is not in the range and the exit lies past the end: the start on the
        // boundary counts as inside, so the segment within the box is not skipped.
        {"starts on a side, ends inside", Ray::Segment({0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}), true},
        {"along z, outside the y slab", Ray::Segment({0.5f, 2, -1}, {0.5f, 2, 2}), false},
        {"along z, through the box", Ray::Segment({0.5f, 0.5f, -1}, {0.5f, 0.5f, 2}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unit.IntersectsVolume(c.ray), c.meets);
    }
    // Wholly inside: no crossing, so no occlusion and no hits.
    const Ray inside = Ray::Segment({0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f});
    // The same segment that meets the volume blocks nothing here, because occlusion asks for a
    // side crossed within the range and not for overlap with the interior.
    EXPECT_FALSE(unit.IsOccluded(inside));
    Array<Transform> frames;
    Array<int> sides;
    EXPECT_EQ(unit.IntersectAllElements(inside, frames, sides), 0);
    EXPECT_EQ(frames.Size(), 0);
    EXPECT_EQ(sides.Size(), 0);
}

// The crossings of the ray's line with the six face rectangles, in double and in local
// coordinates. Unclear when the line passes within kMargin of an edge or runs nearly
// parallel to a side, where float rounding may decide either way.
struct BruteForce {
    bool unclear = false;
    std::vector<std::pair<double, int>> crossings;  // (t, side), sorted by t
    // True when the origin is inside on all three axes by more than the margin. A segment that
    // stays in the box has no crossing, so this is what tells it from a miss.
    bool originInside = false;
};

// Tests each face rectangle on its own, without slabs, so it shares no method of clipping with
// what it checks. It covers the whole line and leaves the ray's range and open ends to the caller.
BruteForce CrossFaces(const Transform& frame, const Point3D& size, const Ray& ray) {
    constexpr double kMargin = 1e-4;
    BruteForce result;
    std::array<double, 3> o{}, d{};
    // The difference is still taken in float; double starts with the dot products below. The
    // margin is wide enough to cover that rounding.
    const Point3D relative = ray.origin - frame.translation;
    for (int k = 0; k < 3; ++k) {
        // This holds only for frames of unit, mutually perpendicular columns. A stretched or
        // sheared frame would need a true inverse, so callers must pass a rigid one.
        const Point3D axis = frame.Column(k);  // unit columns: the inverse is the transpose
        o[k] = static_cast<double>(axis.x) * relative.x + static_cast<double>(axis.y) * relative.y +
               static_cast<double>(axis.z) * relative.z;
        d[k] = static_cast<double>(axis.x) * ray.direction.x +
               static_cast<double>(axis.y) * ray.direction.y +
               static_cast<double>(axis.z) * ray.direction.z;
    }
    int insideAxes = 0;
    for (int k = 0; k < 3; ++k) {
        // An origin near one of the planes is marked unclear even if it is far outside on another
        // axis. That discards some rays needlessly but never keeps a doubtful one.
        if (o[k] > kMargin && o[k] < size[k] - kMargin)
            ++insideAxes;
        else if (std::fabs(o[k]) <= kMargin || std::fabs(o[k] - size[k]) <= kMargin)
            result.unclear = true;
    }
    result.originInside = insideAxes == 3;
    for (int side = 0; side < 6; ++side) {
        const int a = side % 3;
        const double plane = side < 3 ? 0.0 : size[a];
        // A line exactly parallel to the plane has no single crossing, and the division below
        // would be by zero. Nearly parallel lines go on and are caught by the margin if they come
        // close to an edge.
        if (d[a] == 0) continue;
        // Solves o + t·d = plane on the side's own axis: with o = −1, d = 3 and a plane at 1 it
        // gives t = 2/3.
        const double t = (plane - o[a]) / d[a];
        bool inside = true;
        for (int b = 0; b < 3; ++b) {
            if (b == a) continue;
            const double x = o[b] + t * d[b];
            // Beyond the margin the point is clearly off the rectangle. Within the margin on
            // either side of an edge the crossing is kept, but the whole ray is marked unclear and
            // its caller skips it.
            if (x < -kMargin || x > size[b] + kMargin)
                inside = false;
            else if (x < kMargin || x > size[b] - kMargin)
                result.unclear = true;
        }
        if (inside) result.crossings.emplace_back(t, side);
    }
    // Pairs sort by t first, which puts the entry before the exit, the order the box reports them
    // in. Equal parameters would fall back to the lower side.
    std::sort(result.crossings.begin(), result.crossings.end());
    return result;
}

TEST(OrientedBox, RandomRaysAgreeWithTheBruteForceReference) {
    RandomSource random(404);
    int checked = 0, hits = 0;
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        // A pure rotation with a translation keeps the columns at unit length, as the reference
        // needs for its inverse.
        Transform frame = shape_checks::RandomRotation(random);
        frame.translation = random.InCube(1);
        const Point3D size{random.Uniform(0.2f, 2), random.Uniform(0.2f, 2),
                           random.Uniform(0.2f, 2)};
        const OrientedBox box(frame, size);
        const Point3D centre = box.GetCenter();
        // Both ends are drawn around the box's centre so that many segments hit it, and one ray in
        // four has an open start, one in four an open end, independently of each other.
        const Ray ray = Flagged(Ray::Segment(centre + random.InCube(3), centre + random.InCube(3)),
                                random.Index(4) == 0, random.Index(4) == 0);
        const BruteForce expected = CrossFaces(frame, size, ray);
        if (expected.unclear) continue;
        bool nearEnd = false;
        std::vector<std::pair<double, int>> kept;
        for (const auto& [t, side] : expected.crossings) {
            // A crossing near t = 0 or 1 may fall in or out of the range by float rounding alone.
            // The whole ray is skipped then, because its expected count would be uncertain.
            if (std::fabs(t) < 1e-4 || std::fabs(t - 1) < 1e-4) nearEnd = true;
            // Applies the ray's own range to the crossings of the line: strict comparisons at 0
            // and 1, each dropped when that end is open.
            if ((ray.openStart || t > 0) && (ray.openEnd || t < 1)) kept.emplace_back(t, side);
        }
        if (nearEnd) continue;
        ++checked;
        Array<Transform> frames;
        Array<int> sides;
        ASSERT_EQ(box.IntersectAllElements(ray, frames, sides), static_cast<int>(kept.size()));
        for (size_t k = 0; k < kept.size(); ++k) {
            SCOPED_TRACE(k);
            const auto j = static_cast<uint32_t>(k);
            EXPECT_EQ(sides[j], kept[k].second);
            const double t = kept[k].first;
            // The position is worked out from the double parameter, so the float parameter of the
            // box is checked indirectly through where its frame sits.
            const Point3D at{static_cast<float>(ray.origin.x + t * ray.direction.x),
                             static_cast<float>(ray.origin.y + t * ray.direction.y),
                             static_cast<float>(ray.origin.z + t * ray.direction.z)};
            ExpectSideFrame(frames[j], frame, kept[k].second, at, 1e-4f);
        }
        Transform nearest;
        int side = -1;
        ASSERT_EQ(box.IntersectNearestElement(ray, nearest, side), !kept.empty());
        if (!kept.empty()) {
            ++hits;
            EXPECT_EQ(side, kept[0].second);
        }
        // Without a crossing in range the segment lies either wholly inside or wholly outside, and
        // the origin decides which.
        EXPECT_EQ(box.IntersectsVolume(ray), !kept.empty() || expected.originInside);
    }
    // These floors keep the test meaningful: should the margins or the random source change and
    // most rays be skipped, or few hit, the loop could otherwise pass with hardly anything
    // compared.
    EXPECT_GT(checked, 10000);
    EXPECT_GT(hits, 1500);
}

TEST(OrientedBox, RaysThroughEdgesAndCornersEnterThere) {
    // A ray aimed from outside through a point of an edge (or a corner) into the interior
    // must report that point first, on one of the sides that meet there.
    RandomSource random(55);
    for (int i = 0; i < 5000; ++i) {
        SCOPED_TRACE(i);
        Transform frame = shape_checks::RandomRotation(random);
        frame.translation = random.InCube(1);
        const Point3D size{random.Uniform(0.5f, 2), random.Uniform(0.5f, 2),
                           random.Uniform(0.5f, 2)};
        const OrientedBox box(frame, size);
        // Two (edge) or three (corner) coordinates on the boundary, the rest free.
        const bool corner = random.Index(4) == 0;
        // The value −1 equals no axis, so for a corner the loop below fixes all three coordinates.
        // For an edge one axis stays free and the other two are fixed.
        const int freeAxis = corner ? -1 : random.Index(3);
        Point3D local{};
        bool adjacent[6] = {};
        for (int k = 0; k < 3; ++k) {
            if (k == freeAxis) {
                // Stays a tenth of the length away from both ends, so a point meant for an edge
                // does not come close to a corner, where a third side could be reported.
                local[k] = random.Uniform(0.1f, 0.9f) * size[k];
            } else {
                const bool high = random.Coin();
                local[k] = high ? size[k] : 0.0f;
                // Marks the sides that meet at the point, in the box's numbering: k for the low
                // plane of axis k and k + 3 for the high one. Two entries are set for an edge,
                // three for a corner.
                adjacent[high ? k + 3 : k] = true;
            }
        }
        const Point3D interior{random.Uniform(0.2f, 0.8f) * size.x,
                               random.Uniform(0.2f, 0.8f) * size.y,
                               random.Uniform(0.2f, 0.8f) * size.z};
        const Point3D through = frame.TransformPoint(local);
        const Point3D target = frame.TransformPoint(interior);
        // The origin mirrors the target about the edge point, so that point lies at t = 0.5. On
        // each fixed axis the target is inside the plane and the mirror image therefore outside,
        // which makes this crossing the entry.
        const Ray ray = Ray::Segment(through + (through - target), target);
        Transform hit;
        int side = -1;
        ASSERT_TRUE(box.IntersectNearestElement(ray, hit, side));
        ExpectNear(hit.translation, through, 1e-5f);
        // Any of the sides meeting there is accepted, since rounding under a random rotation can
        // break the tie either way. The lower-side rule is checked only with exact coordinates.
        EXPECT_TRUE(adjacent[side]) << "side " << side;
        EXPECT_TRUE(box.IntersectsVolume(ray));
    }
}

TEST(OrientedBox, SideFramesPositionsAndParametersRoundTrip) {
    RandomSource random(12);
    Transform frame = Transform::FromEulerAngles(0.3f, -1.1f, 2.0f);
    frame.translation = {1, -2, 0.5f};
    const Point3D size{1, 2, 3};
    const OrientedBox box(frame, size);
    const Point3D centre = box.GetCenter();
    ExpectNear(centre, frame.TransformPoint({0.5f, 1, 1.5f}), 1e-6f);
    for (int side = 0; side < 6; ++side) {
        SCOPED_TRACE(side);
        // The third member selects the side and the fourth holds flags; u = v = 0.5 is the middle
        // of the side.
        const SurfaceParameters middle{0.5f, 0.5f, side, 0};
        const Point3D onSide = box.GetPosition(middle);
        // The middle of a side lies half the box's extent out from the centre.
        const float halfExtent = size[side % 3] * 0.5f;
        ExpectNear(onSide, centre + OutwardNormal(frame, side) * halfExtent, 1e-5f);
        ExpectSideFrame(box.GetFrameAtParameter(middle), frame, side, onSide, 1e-5f);
        ExpectNear(box.GetNormalAtParameter(middle), OutwardNormal(frame, side), 1e-6f);
        ExpectNear(box.GetNormalAtPoint(onSide), OutwardNormal(frame, side), 1e-6f);
        ExpectSideFrame(box.GetFrameAtPoint(onSide), frame, side, onSide, 1e-5f);
        for (int i = 0; i < 50; ++i) {
            // Keeping u and v at least 0.05 from the borders leaves each point nearest to its own
            // side. On an edge the lookup could return the neighbouring side with quite different
            // parameters.
            const SurfaceParameters p{random.Uniform(0.05f, 0.95f), random.Uniform(0.05f, 0.95f),
                                      side, 0};
            const SurfaceParameters back = box.GetParameterAtPoint(box.GetPosition(p));
            ASSERT_EQ(back.element, side);
            EXPECT_NEAR(back.u, p.u, 1e-5f);
            EXPECT_NEAR(back.v, p.v, 1e-5f);
            EXPECT_EQ(back.flags, 0u);
            // The parameters run along the frame's first two axes.
            const Point3D du = box.GetDerivativeU(p), dv = box.GetDerivativeV(p);
            const Transform sideFrame = box.GetFrameAtParameter(p);
            // Only the direction is checked, not the length: a mirrored u or v would make one of
            // these products negative.
            EXPECT_GT(Dot(du, sideFrame.Column(0)), 0.0f);
            EXPECT_GT(Dot(dv, sideFrame.Column(1)), 0.0f);
        }
    }
    // An element outside 0 to 5 yields the zero vector, for positions as for normals. The box is
    // moved away from the origin, so this zero can't be taken for its centre or a middle of a
    // side.
    EXPECT_EQ(box.GetPosition({0.5f, 0.5f, 6, 0}), Point3D(0, 0, 0));
    EXPECT_EQ(box.GetNormalAtParameter({0.5f, 0.5f, -1, 0}), Point3D(0, 0, 0));
}

TEST(OrientedBox, TextureCoordinatesOfEachSide) {
    // Three different lengths expose a coordinate divided by the wrong one: on side 0 the point z
    // = 6, y = 1 must give 6/8 and 1/4.
    const OrientedBox box(Transform(), {2, 4, 8});
    struct Case {
        Point3D local;
        int side;
        float u, v;
    };
    const Case cases[] = {
        {{0, 1, 6}, 0, 0.75f, 0.25f},     // (z/sz, y/sy)
        {{0.5f, 0, 6}, 1, 0.25f, 0.75f},  // (x/sx, z/sz)
        {{0.5f, 3, 0}, 2, 0.25f, 0.25f},  // (x/sx, 1 − y/sy)
        {{2, 1, 6}, 3, 0.25f, 0.25f},     // (1 − z/sz, y/sy)
        {{0.5f, 4, 6}, 4, 0.25f, 0.25f},  // (x/sx, 1 − z/sz)
        {{0.5f, 3, 8}, 5, 0.25f, 0.75f},  // (x/sx, y/sy)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const SurfaceParameters p = box.GetParameterAtPoint(c.local);
        EXPECT_EQ(p.element, c.side);
        EXPECT_FLOAT_EQ(p.u, c.u);
        EXPECT_FLOAT_EQ(p.v, c.v);
        // The texture coordinates are the same u and v as the surface parameters, so both lookups
        // are held to one table.
        const Point2D uv = box.GetTextureCoordinatesAtPoint(c.local);
        EXPECT_FLOAT_EQ(uv.x, c.u);
        EXPECT_FLOAT_EQ(uv.y, c.v);
        ExpectNear(box.GetPosition(p), c.local, 1e-6f);
    }
    // On the default box the lengths are 1 and drop out, which leaves side 0 with u = z and v = y.
    const SurfaceParameters unit = OrientedBox().GetParameterAtPoint({0, 0.25f, 0.75f});
    EXPECT_EQ(unit.element, 0);
    EXPECT_FLOAT_EQ(unit.u, 0.75f);
    EXPECT_FLOAT_EQ(unit.v, 0.25f);
}

TEST(OrientedBox, SidesOfLengthZeroGiveCoordinateZero) {
    struct Case {
        const char* name;
        Point3D size, local;
        int side;
        float u, v;
    };
    // A length of zero would divide by zero, so the coordinate along it is defined as 0. The
    // mirrored forms give 0 as well, not 1 − 0 = 1. In the last case the point lies on sides 2 and
    // 5 at once, the lower one is taken, and v = 1 − 0.75.
    const Case cases[] = {
        {"x/sx with sx = 0", {0, 1, 1}, {0, -0.5f, 0.5f}, 1, 0, 0.5f},
        {"x/sx with sx = 0, x off the side", {0, 1, 1}, {0.3f, -0.5f, 0.5f}, 1, 0, 0.5f},
        {"1 − y/sy with sy = 0", {1, 0, 1}, {0.5f, 0.2f, -0.5f}, 2, 0.5f, 0},
        {"z/sz with sz = 0", {1, 1, 0}, {-0.5f, 0.5f, 0.3f}, 0, 0, 0.5f},
        {"1 − z/sz with sz = 0", {1, 1, 0}, {1.5f, 0.5f, 0.2f}, 3, 0, 0.5f},
        {"a flat box seen from above", {1, 1, 0}, {0.25f, 0.75f, 0}, 2, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrientedBox box(Transform(), c.size);
        const SurfaceParameters p = box.GetParameterAtPoint(c.local);
        EXPECT_EQ(p.element, c.side);
        // Exact comparison is intended: the expected values need no rounding, and a NaN from 0/0
        // compares unequal to everything and fails.
        EXPECT_EQ(p.u, c.u);
        EXPECT_EQ(p.v, c.v);
        const Point2D uv = box.GetTextureCoordinatesAtPoint(c.local);
        EXPECT_EQ(uv.x, c.u);
        EXPECT_EQ(uv.y, c.v);
    }
}

TEST(OrientedBox, SignedDistance) {
    const OrientedBox unit;
    // The distance is the largest excess over the planes, negative inside: at the centre each
    // plane is 0.5 away. For (2, 2, 0.5) x and y both exceed by 1, and the result is that maximum.
    EXPECT_FLOAT_EQ(unit.GetSignedDistance({0.5f, 0.5f, 0.5f}), -0.5f);
    EXPECT_NEAR(unit.GetSignedDistance({0.9f, 0.5f, 0.5f}), -0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(unit.GetSignedDistance({3, 0.5f, 0.5f}), 2.0f);
    EXPECT_FLOAT_EQ(unit.GetSignedDistance({2, 2, 0.5f}), 1.0f);  // not the Euclidean √2
    EXPECT_TRUE(unit.IsInside({0.5f, 0.5f, 0.5f}, 0.1f));
    EXPECT_TRUE(unit.IsOnSurface({1, 0.5f, 0.5f}, 1e-6f));
    Transform shifted;
    // The point is taken into the box's own coordinates first: 10.5 minus the shift of 10 is the
    // middle again.
    shifted.translation = {10, 0, 0};
    EXPECT_FLOAT_EQ(OrientedBox(shifted, {1, 1, 1}).GetSignedDistance({10.5f, 0.5f, 0.5f}), -0.5f);
}

TEST(OrientedBox, AreasUnderRigidAndStretchedFrames) {
    const OrientedBox rigid(Transform::FromEulerAngles(0.4f, 0.2f, 1), {1, 2, 3});
    EXPECT_FLOAT_EQ(rigid.GetTotalArea(), 22.0f);
    // Each side has the product of the two lengths it spans: side 0 lies in y and z, so 2 × 3 = 6.
    // Opposite sides are equal, and the total is 2 × (6 + 3 + 2) = 22.
    const float rigidSides[] = {6, 3, 2, 6, 3, 2};
    for (int side = 0; side < 6; ++side) {
        SCOPED_TRACE(side);
        EXPECT_FLOAT_EQ(rigid.GetElementArea(side), rigidSides[side]);
        EXPECT_FLOAT_EQ(rigid.GetArea({0.3f, 0.6f, side, 0}), rigidSides[side]);
    }
    EXPECT_EQ(rigid.GetElementArea(6), 0.0f);
    EXPECT_EQ(rigid.GetElementArea(-1), 0.0f);

    // x stretched by 2: the unit cube becomes [0, 2] × [0, 1] × [0, 1].
    Transform stretch;
    stretch.SetColumn(0, {2, 0, 0});
    // The type has to match the columns: they are still perpendicular but no longer of unit
    // length, so the lengths can't be used as they stand and the stretch enters the areas.
    stretch.type = Transform::kOrthogonal;
    const OrientedBox stretched(stretch, {1, 1, 1});
    // Sides 1, 2, 4 and 5 contain the x direction and double; sides 0 and 3 are perpendicular to
    // it and keep area 1. The sum is 2 × (1 + 2 + 2) = 10.
    const float stretchedSides[] = {1, 2, 2, 1, 2, 2};
    for (int side = 0; side < 6; ++side) {
        SCOPED_TRACE(side);
        EXPECT_FLOAT_EQ(stretched.GetElementArea(side), stretchedSides[side]);
        // Float differences of positions with the step 1e-5: a few per cent.
        EXPECT_NEAR(stretched.GetArea({0.3f, 0.6f, side, 0}), stretchedSides[side], 0.05f);
    }
    EXPECT_FLOAT_EQ(stretched.GetTotalArea(), 10.0f);

    // A shear keeps the base parallelogram's area: |X × Y| = 1.
    Transform shear;
    shear.SetColumn(1, {1, 1, 0});
    shear.type = Transform::kGeneral;
    EXPECT_FLOAT_EQ(OrientedBox(shear, {1, 1, 1}).GetElementArea(2), 1.0f);
    // Side 0 is spanned by the sheared Y = (1, 1, 0) and Z, which remain perpendicular, so its
    // area is the length of Y, √2.
    EXPECT_FLOAT_EQ(OrientedBox(shear, {1, 1, 1}).GetElementArea(0), std::sqrt(2.0f));
}

TEST(OrientedBox, BoundsAndBoundingSpheres) {
    // A quarter turn about z: local x runs along +y, local y along −x.
    Transform turn = Transform::FromEulerAngles(0, 0, 1.5707964f);
    turn.translation = {1, 1, 1};
    const OrientedBox box(turn, {1, 2, 3});
    Point3D min, max;
    ASSERT_TRUE(box.GetBounds(min, max));
    // From the corner (1, 1, 1) the length 1 runs along +y, the length 2 along −x and the length 3
    // along z, which gives x from −1 to 1, y from 1 to 2 and z from 1 to 4.
    ExpectNear(min, {-1, 1, 1}, 1e-6f);
    ExpectNear(max, {1, 2, 4}, 1e-6f);
    Point3D centre;
    float radius = 0;
    ASSERT_TRUE(box.GetBoundingSphere(centre, radius));
    ExpectNear(centre, {0, 1.5f, 2.5f}, 1e-6f);
    // The radius is half the space diagonal, √(1 + 4 + 9)/2 ≈ 1.87, and a rotation leaves it
    // unchanged.
    EXPECT_FLOAT_EQ(radius, std::sqrt(14.0f) / 2);

    // Under a stretch the sphere encloses the stretched cube around the local sphere:
    // half-diagonal r·√(4 + 1 + 1) for r = √3/2, not the ellipsoid's 2r.
    Transform stretch;
    stretch.SetColumn(0, {2, 0, 0});
    stretch.type = Transform::kOrthogonal;
    const OrientedBox stretched(stretch, {1, 1, 1});
    ASSERT_TRUE(stretched.GetBoundingSphere(centre, radius));
    ExpectNear(centre, {1, 0.5f, 0.5f}, 1e-6f);
    // The local sphere of radius √3/2 sits in a cube whose half-edges become 2r, r and r after the
    // stretch. The radius reaches that cube's corner, about 2.12, so it encloses the box with room
    // to spare.
    EXPECT_NEAR(radius, std::sqrt(3.0f) / 2 * std::sqrt(6.0f), 1e-5f);

    // Both arguments are input and output: they go in as a box in local coordinates and come back
    // as the bounds in world coordinates.
    Point3D low{0, 0, 0}, high{1, 1, 1};
    stretched.TransformBounds(low, high);
    EXPECT_EQ(low, Point3D(0, 0, 0));
    EXPECT_EQ(high, Point3D(2, 1, 1));
    Point3D c{1, 0, 0};
    float r = 0.5f;
    box.TransformSphere(c, r);  // rigid: moved, radius kept
    // Local (1, 0, 0) points along +y after the turn, so the centre moves from the frame's origin
    // (1, 1, 1) to (1, 2, 1).
    ExpectNear(c, {1, 2, 1}, 1e-6f);
    EXPECT_EQ(r, 0.5f);
}

TEST(OrientedBox, CornersFacesAndFaceNormals) {
    Transform frame = Transform::FromEulerAngles(0.7f, -0.3f, 0.2f);
    frame.translation = {3, 2, 1};
    const OrientedBox box(frame, {1, 2, 3});
    EXPECT_TRUE(box.HasTopology());
    EXPECT_EQ(box.GetVertexCount(), 8);
    // The bits of the index choose the corner, 4 for x, 2 for y and 1 for z: vertex 5 = 4 + 1 is
    // at full x and z, vertex 6 = 4 + 2 at full x and y.
    ExpectNear(box.GetVertex(5), frame.TransformPoint({1, 0, 3}), 1e-6f);
    ExpectNear(box.GetVertex(6), frame.TransformPoint({1, 2, 0}), 1e-6f);
    EXPECT_EQ(box.GetVertex(8), Point3D(0, 0, 0));
    EXPECT_EQ(box.GetVertex(-1), Point3D(0, 0, 0));
    // Faces are numbered apart from the sides: z = 0, z = sz, y = 0, x = sx, y = sy, x = 0.
    const int faceCorners[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                   {4, 6, 7, 5}, {6, 2, 3, 7}, {0, 1, 3, 2}};
    // Translates a face number to the side number used by the ray and parameter queries. The two
    // numberings agree on no index except 4, so a face number must not be passed where a side is
    // expected.
    const int sideOfFace[6] = {2, 5, 1, 3, 4, 0};
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        EXPECT_EQ(box.GetVerticesPerFace(face), 4);
        int indices[4];
        Point3D corners[4];
        ASSERT_EQ(box.GetFaceVertexIndices(face, indices), 4);
        ASSERT_EQ(box.GetFaceVertices(face, corners), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(indices[i], faceCorners[face][i]);
            EXPECT_EQ(corners[i], box.GetVertex(faceCorners[face][i]));
        }
        // Counter-clockwise from outside: the face normal points outwards.
        ExpectNear(Normalize(box.GetFaceNormal(face)), OutwardNormal(frame, sideOfFace[face]),
                   1e-5f);
    }
    // Four corners are announced for every face index, none is written for these: the face
    // normal must not read them.
    for (const int face : {6, -1, 100}) {
        SCOPED_TRACE(face);
        int indices[4] = {-7, -7, -7, -7};
        EXPECT_EQ(box.GetFaceVertexIndices(face, indices), 0);
        // The filler is still there, which proves the call left the caller's array alone; a caller
        // must go by the returned count and not read the array when it is 0.
        EXPECT_EQ(indices[0], -7);
        EXPECT_EQ(box.GetFaceNormal(face), Point3D(0, 0, 0));
    }
    // Although the box reports topology with vertices and faces, its edge count is 0, so code that
    // walks edges finds none here.
    EXPECT_EQ(box.GetEdgeCount(), 0);
}

TEST(OrientedBox, NewBoxIsTheUnitCubeWithClearFlags) {
    OrientedBox box;
    EXPECT_EQ(box.GetSize(), Point3D(1, 1, 1));
    EXPECT_EQ(box.GetFrame().type, Transform::kOrthonormal);
    EXPECT_EQ(box.GetFrame().translation, Point3D(0, 0, 0));
    EXPECT_FALSE(box.BoundsValid());
    EXPECT_FALSE(box.TestBoxFirst());
    // The two flags are set before the size changes, so the checks after it show that a resize
    // touches neither. The bounds flag therefore stays as the caller left it, and a caller who
    // caches bounds has to clear it.
    box.SetBoundsValid(true);
    box.SetTestBoxFirst(true);
    box.SetSize({2, 3, 4});
    EXPECT_TRUE(box.BoundsValid());
    EXPECT_TRUE(box.TestBoxFirst());
    // The area follows the new size at once: 2 × (2·3 + 2·4 + 3·4) = 52.
    EXPECT_FLOAT_EQ(box.GetTotalArea(), 52.0f);
}

TEST(OrientedBox, CapabilityFlags) {
    const OrientedBox b;
    EXPECT_EQ(b.GetShapeType(), ShapeType::kOrientedBox);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(b.IsParametric());
    // The box is parametric only side by side: each of its six elements has its own u and v, so a
    // pair without an element number does not name a point.
    EXPECT_FALSE(b.IsSingleParametric());
    EXPECT_FALSE(b.UsesTriangleParameters());
    EXPECT_FALSE(b.HasShadingNormals());
    EXPECT_EQ(b.GetElementCount(), 6);
    EXPECT_TRUE(b.IsCompound());
    ExpectReservedFlags(
        b, {true, true, true, true, true, true, true, true, true, false, false, false, false});
}

}  // namespace
}  // namespace vsdk
