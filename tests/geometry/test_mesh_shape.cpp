// test_mesh_shape.cpp: the mesh's ray scans, frames, normal layouts, point queries and edge table.
// Ray results meet an independent watertight scan bit for bit; other references are analytic.
#include "geometry/mesh_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mesh_fixtures.h"
#include "shape_checks.h"

namespace vsdk {
namespace {

using mesh_fixtures::CubeCorner;
using mesh_fixtures::CubeCornerIds;
using mesh_fixtures::MakeMesh;
using mesh_fixtures::SeparateCube;
using mesh_fixtures::SharedCube;
using shape_checks::ExpectNear;
using shape_checks::Flagged;
using shape_checks::RandomSource;
using ReferenceHit = shape_checks::LineHit;

// The watertight test by components (shape_checks), sharing no code with the mesh.
ReferenceHit LineHitsTriangle(const Ray& ray, const Point3D& p0, const Point3D& p1,
                              const Point3D& p2) {
    return shape_checks::WatertightReference(ray, p0, p1, p2);
}

// The hit fields t, u and v mean something only while nearest is not −1. The list of all hits is
// in triangle order, not sorted by distance.
struct ReferenceScan {
    int nearest = -1;
    float t = 0, u = 0, v = 0;
    bool tie = false;  // a later triangle took the nearest hit at an equal t
    std::vector<int> all;
    bool occluded = false;
};

// One pass applies three different rules for the range: the list takes hits in the closed range,
// occlusion excludes its closed ends, and the nearest hit uses an upper limit that shrinks as hits
// are found.
ReferenceScan ScanTriangles(const Ray& ray, const std::vector<Point3D>& vertices,
                            const std::vector<uint32_t>& indices) {
    ReferenceScan scan;
    // An open end is replaced by the largest float, so one pair of comparisons serves for
    // segments, half lines and whole lines.
    const float lower = ray.openStart ? -FLT_MAX : 0.0f;
    const float upperStart = ray.openEnd ? FLT_MAX : 1.0f;
    float upper = upperStart;
    // The condition needs three indices to be left, so one or two trailing ones are passed over,
    // as the mesh is expected to do.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const ReferenceHit h = LineHitsTriangle(ray, vertices[indices[t]], vertices[indices[t + 1]],
                                                vertices[indices[t + 2]]);
        if (!h.hit) continue;
        const int triangle = static_cast<int>(t / 3);
        // This compares with the limit from before the scan. The shrinking one would drop hits
        // that lie behind a nearer triangle.
        if (h.t >= lower && h.t <= upperStart) scan.all.push_back(triangle);
        // A hit at exactly t = 0 or t = 1 does not occlude unless that end is open, so a shadow
        // segment that starts or ends on a surface is not blocked by it.
        if ((ray.openStart || h.t > 0.0f) && (ray.openEnd || h.t < 1.0f)) scan.occluded = true;
        // The comparison includes equality, so of two triangles hit at the same t the later one
        // wins. The mesh has to follow the same rule for the element numbers to agree.
        if (h.t >= lower && h.t <= upper) {
            // The tie must be worked out before the limit is overwritten. It is set afresh with
            // each accepted hit, so a nearer triangle clears it, and the check on nearest keeps a
            // first hit at exactly t = 1 from counting as a tie.
            scan.tie = scan.nearest >= 0 && h.t == upper;
            upper = h.t;
            scan.nearest = triangle;
            scan.t = h.t;
            scan.u = h.u;
            scan.v = h.v;
        }
    }
    return scan;
}

TEST(MeshShape, EmptyMeshAnswersNothing) {
    MeshShape mesh;
    // The bounds and the element number start with odd values to show that a query which finds
    // nothing leaves them alone.
    Point3D min{7, 7, 7}, max{7, 7, 7};
    EXPECT_FALSE(mesh.GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{7, 7, 7}));
    EXPECT_TRUE(mesh.IsEmpty());
    EXPECT_EQ(mesh.GetElementCount(), 0);
    EXPECT_EQ(mesh.GetShapeType(), ShapeType::kMesh);
    const Ray ray = Ray::FromOrigin({0, 0, 1}, {0, 0, -1});
    Transform frame;
    int element = -5;
    EXPECT_FALSE(mesh.IntersectNearestElement(ray, frame, element));
    EXPECT_EQ(element, -5);
    Array<Transform> frames;
    Array<int> elements;
    EXPECT_EQ(mesh.IntersectAllElements(ray, frames, elements), 0);
    EXPECT_FALSE(mesh.IsOccluded(ray));
    // The mesh answers with the lowest float here, the opposite extreme from the default of the
    // shape interface, which reports the largest one for an empty shape.
    EXPECT_EQ(mesh.GetSignedDistance({0, 0, 0}), -FLT_MAX);
    EXPECT_EQ(mesh.GetCenter(), (Point3D{0, 0, 0}));
    EXPECT_EQ(mesh.GetTotalArea(), 0.0f);
    float radius = 1.0f;
    EXPECT_EQ(mesh.FindNearestEdge({0, 0, 0}, {0, 0, 0}, radius, nullptr, nullptr), -1);
}

TEST(MeshShape, TrailingIndicesAreIgnored) {
    // Seven indices make two triangles of area 1/2 each and leave one over. The area 1 shows that
    // the last index adds nothing.
    const MeshShape mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2, 3});
    EXPECT_EQ(mesh.GetElementCount(), 2);
    EXPECT_FALSE(mesh.IsEmpty());
    EXPECT_FLOAT_EQ(mesh.GetTotalArea(), 1.0f);
}

TEST(MeshShape, RayQueriesAgreeWithBruteForceOnGrazingAndRandomRays) {
    // A 4 × 4 grid of shared vertices in z = 0, random triangles around it, and copies of
    // three grid triangles last, so that exact ties must go to the later copy.
    RandomSource random(77);
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    for (int y = 0; y <= 4; ++y) {
        for (int x = 0; x <= 4; ++x)
            vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    }
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // A row has five vertices, so a + 5 lies above a and a + 6 is the far corner of the
            // cell. Both triangles of the cell contain the diagonal from a to a + 6, and
            // neighbouring cells share their sides, which gives the exact ties along edges.
            const uint32_t a = 5 * y + x;
            indices.insert(indices.end(), {a, a + 1, a + 6, a, a + 6, a + 5});
        }
    }
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Each random triangle gets three vertices of its own. The index has to be taken
            // before the vertex is appended, while the size is still the number of the coming
            // vertex.
            indices.push_back(static_cast<uint32_t>(vertices.size()));
            vertices.push_back(random.InCube(3) + Point3D{2, 2, 0});
        }
    }
    for (const int t : {3, 10, 17})
        indices.insert(indices.end(), {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]});
    const MeshShape mesh = MakeMesh(vertices, indices);

    // These count how often the random rays met the special situations, so that the test fails if
    // its inputs stop covering them.
    int hits = 0, ties = 0, rangeEnds = 0;
    for (int i = 0; i < 6000; ++i) {
        SCOPED_TRACE(i);
        Point3D target;
        switch (i % 3) {
            case 0:  // a grid vertex
                target = vertices[static_cast<size_t>(random.Index(25))];
                break;
            case 1:  // a point of a grid edge, exactly representable
                target = {static_cast<float>(random.Index(5)) + 0.5f,
                          static_cast<float>(random.Index(5)), 0};
                // The points so far lie on edges along x; swapping the coordinates in some of the
                // draws covers the edges along y as well.
                if (random.Coin()) std::swap(target.x, target.y);
                break;
            default:
                target = random.InCube(3) + Point3D{2, 2, 0};
                break;
        }
        const Point3D origin = random.InCube(4) + Point3D{2, 2, 0};
        // A scale of exactly 1 ends the segment on the target: t = 1 at a hit there.
        const float scale = random.Index(4) == 0 ? 1.0f : random.Uniform(0.3f, 2.5f);
        // A scale below 1 stops short of the target and one above 1 passes through it, so hits and
        // misses both occur.
        Ray ray = Ray::Segment(origin, origin + (target - origin) * scale);
        // In some draws the segment starts on the target instead and continues away from the old
        // origin, which produces hits at t = 0.
        if (random.Index(8) == 0) ray = Ray::Segment(target, target + (target - origin));
        // Each end is opened independently in a part of the draws, so closed, half open and fully
        // open ranges all meet the same geometry.
        ray = Flagged(ray, random.Index(4) == 0, random.Index(4) == 0);

        const ReferenceScan expected = ScanTriangles(ray, vertices, indices);
        float t = -1;
        SurfaceParameters hit;
        ASSERT_EQ(mesh.IntersectNearest(ray, t, hit), expected.nearest >= 0);
        Transform frame;
        int element = -1;
        ASSERT_EQ(mesh.IntersectNearestElement(ray, frame, element), expected.nearest >= 0);
        if (expected.nearest >= 0) {
            ++hits;
            if (expected.tie) ++ties;
            if (expected.t == 0.0f || expected.t == 1.0f) ++rangeEnds;
            EXPECT_EQ(hit.element, expected.nearest);
            EXPECT_EQ(element, expected.nearest);
            // The distance and the parameters are compared without tolerance. A change in the
            // order of the mesh's arithmetic can fail here even if the result is just as accurate.
            EXPECT_EQ(t, expected.t);
            // The two sides name the weights differently. The reference gives those of the second
            // and third corner, while the mesh's u belongs to the first corner and its v to the
            // second: reference weights (0.25, 0.5) must appear as u = 0.25 and v = 0.25.
            EXPECT_EQ(hit.u, 1.0f - expected.u - expected.v);
            EXPECT_EQ(hit.v, expected.u);
            EXPECT_TRUE(hit.IsTriangle());
            // Here a tolerance is needed, as the same point computed from the corners and computed
            // along the ray may round differently.
            ExpectNear(frame.translation, ray.PointAt(t), 1e-4f);
        }
        Array<Transform> frames;
        Array<int> elements;
        const int count = mesh.IntersectAllElements(ray, frames, elements);
        // The counts are asserted, not merely expected, because the loop below indexes both lists
        // up to this count.
        ASSERT_EQ(count, static_cast<int>(expected.all.size()));
        ASSERT_EQ(frames.Size(), count);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(elements[static_cast<uint32_t>(k)], expected.all[static_cast<size_t>(k)]);
        EXPECT_EQ(mesh.IsOccluded(ray), expected.occluded);
    }
    // The draws must really have exercised the rules they check.
    EXPECT_GT(hits, 2000);
    EXPECT_GT(ties, 100);
    EXPECT_GT(rangeEnds, 100);
}

TEST(MeshShape, RangeEndsAndSharedEdges) {
    // The unit square split along its diagonal, both halves facing +z.
    const MeshShape mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    struct Case {
        const char* name;
        Ray ray;
        int nearest;  // −1: no hit
        std::vector<int> all;
        bool occluded;
    };
    // A segment from z = 1 to z = −1 meets the plane at t = 0.5, and one from 1 to 0 at t = 1,
    // which still counts as a hit but does not occlude. The rows behind the start have their hit
    // at t = −1 and those short of the mesh at t = 2, so they are found once the matching end is
    // open. Hits on the shared edge or corner list both triangles, and the later one is the
    // nearest.
    const Case cases[] = {
        {"through the shared edge",
         Ray::Segment({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}),
         1,
         {0, 1},
         true},
        {"through the shared corner", Ray::Segment({0, 0, 1}, {0, 0, -1}), 1, {0, 1}, true},
        {"interior of the first",
         Ray::Segment({0.75f, 0.25f, 1}, {0.75f, 0.25f, -1}),
         0,
         {0},
         true},
        {"ending on the mesh", Ray::Segment({0.75f, 0.25f, 1}, {0.75f, 0.25f, 0}), 0, {0}, false},
        {"starting on the mesh",
         Ray::Segment({0.25f, 0.75f, 0}, {0.25f, 0.75f, -1}),
         1,
         {1},
         false},
        {"behind the start", Ray::Segment({0.25f, 0.75f, -1}, {0.25f, 0.75f, -2}), -1, {}, false},
        {"behind the start, open start",
         Flagged(Ray::Segment({0.25f, 0.75f, -1}, {0.25f, 0.75f, -2}), true, false),
         1,
         {1},
         true},
        {"short of the mesh", Ray::Segment({0.25f, 0.75f, 2}, {0.25f, 0.75f, 1}), -1, {}, false},
        {"short of the mesh, open end",
         Flagged(Ray::Segment({0.25f, 0.75f, 2}, {0.25f, 0.75f, 1}), false, true),
         1,
         {1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform frame;
        int element = -1;
        EXPECT_EQ(mesh.IntersectNearestElement(c.ray, frame, element), c.nearest >= 0);
        if (c.nearest >= 0) {
            EXPECT_EQ(element, c.nearest);
        }
        Transform plain;
        // The form without an element number must find the same point to the last bit, so the
        // frames are compared with a tolerance of zero.
        ASSERT_EQ(mesh.IntersectNearest(c.ray, plain), c.nearest >= 0);
        if (c.nearest >= 0) {
            ExpectNear(plain.translation, frame.translation, 0.0f);
        }
        Array<Transform> frames;
        Array<int> elements;
        ASSERT_EQ(mesh.IntersectAllElements(c.ray, frames, elements),
                  static_cast<int>(c.all.size()));
        for (size_t k = 0; k < c.all.size(); ++k)
            EXPECT_EQ(elements[static_cast<uint32_t>(k)], c.all[k]);
        EXPECT_EQ(mesh.IsOccluded(c.ray), c.occluded);
    }
}

// The square of two triangles in z = 0 (face normal +z) with normals of each layout.
struct LayoutCase {
    // The three strings name the layout that each group of queries should use. The groups are kept
    // apart because they do not agree on when a list of normals is usable.
    const char* name;
    std::vector<Point3D> normals;
    bool cornerFlag;
    const char* frames;   // "vertex", "corner" or "face"
    const char* queries;  // GetNormalAtParameter, HasVertexNormals, HasCornerNormals
    const char* corners;  // GetCornerNormal
};

TEST(MeshShape, ThreeNormalRulesPickTheirLayouts) {
    const std::vector<Point3D> kVertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<uint32_t> kIndices{0, 1, 2, 0, 2, 3};
    // The square has four vertices but six corners. The sizes must differ, since the length of the
    // list is part of how a layout is recognised.
    std::vector<Point3D> perVertex, perCorner;
    for (const Point3D& p : kVertices)
        perVertex.push_back(Normalize(Point3D{p.x - 0.5f, p.y - 0.5f, 1}));
    for (int i = 0; i < 6; ++i)
        perCorner.push_back(Normalize(Point3D{0.1f * static_cast<float>(i), -0.3f, 1}));
    // The rules can be read from the rows. Frames use six normals whatever the flag says, but four
    // only while it is clear. The parameter queries want the length and the flag to match.
    // GetCornerNormal takes four normals regardless of the flag, but six only with it set. Where a
    // rule finds no usable layout, the face normal is the answer.
    const LayoutCase cases[] = {
        {"no normals", {}, false, "face", "face", "face"},
        {"per vertex", perVertex, false, "vertex", "vertex", "vertex"},
        {"per corner, flag clear", perCorner, false, "corner", "face", "face"},
        {"per corner, flag set", perCorner, true, "corner", "corner", "corner"},
        {"vertex count, flag set", perVertex, true, "face", "face", "vertex"},
        {"five normals",
         {perVertex[0], perVertex[1], perVertex[2], perVertex[3], perVertex[0]},
         false,
         "face",
         "face",
         "face"},
    };
    // Element 1 is used so that a mistaken offset of zero into the index or normal list would
    // show. Its corners are vertices 0, 2 and 3, weighted 0.2, 0.3 and 1 − 0.2 − 0.3 = 0.5, which
    // places the point at (0.3, 0.8, 0).
    const SurfaceParameters p{0.2f, 0.3f, 1, SurfaceParameters::kTriangleFlag};
    const float w[3] = {0.2f, 0.3f, 0.5f};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshShape mesh = MakeMesh(kVertices, kIndices);
        mesh.SetNormalList(c.normals.data(), static_cast<uint32_t>(c.normals.size()));
        mesh.SetCornerNormalFlag(c.cornerFlag);
        // The offset 3 is the first corner of element 1. Normals per vertex are reached through
        // the index list, while normals per corner are addressed by the corner position directly.
        auto expected = [&](const std::string& layout, int corner) {
            if (layout == "vertex") return c.normals[kIndices[3 + static_cast<size_t>(corner)]];
            if (layout == "corner") return c.normals[3 + static_cast<size_t>(corner)];
            return Point3D{0, 0, 1};
        };
        // The weighted sum of unit normals is shorter than 1 in general, so it is normalised
        // again. The face normal does not vary over the triangle and is returned as it is.
        auto interpolated = [&](const std::string& layout) {
            if (layout == "face") return Point3D{0, 0, 1};
            return Normalize(expected(layout, 0) * w[0] + expected(layout, 1) * w[1] +
                             expected(layout, 2) * w[2]);
        };
        const Transform frame = mesh.GetFrameAtParameter(p);
        EXPECT_EQ(frame.type,
                  std::string(c.frames) == "face" ? Transform::kOrthonormal : Transform::kGeneral);
        ExpectNear(frame.Column(2), interpolated(c.frames), 1e-6f);
        ExpectNear(frame.translation, Point3D{0.3f, 0.8f, 0}, 1e-6f);
        ExpectNear(mesh.GetNormalAtParameter(p), interpolated(c.queries), 1e-6f);
        EXPECT_EQ(mesh.HasVertexNormals(), std::string(c.queries) == "vertex");
        EXPECT_EQ(mesh.HasCornerNormals(), std::string(c.queries) == "corner");
        // This query asks merely whether there are normals: it is true even for the list of five,
        // which no layout can use.
        EXPECT_EQ(mesh.HasShadingNormals(), !c.normals.empty());
        for (int k = 0; k < 3; ++k)
            ExpectNear(mesh.GetCornerNormal(1, k), expected(c.corners, k), 1e-6f);
    }
}

// In the tilted case the unit normal is about (−0.447, 0.894, 0), so x² = 0.2 is less than y² =
// 0.8 and the world x axis is taken: y = ng × x is (0, 0, −0.894), normalised to (0, 0, −1), and x
// = y × ng gives (0.894, 0.447, 0). For the plane z = 0 both squares are zero, and the tie goes to
// the world y axis.
TEST(MeshShape, FrameAxesFollowTheProjectedWorldAxis) {
    struct Case {
        const char* name;
        Point3D p0, p1, p2;
        Point3D x, y, z;
    };
    // ng.x² < ng.y² projects the world x axis (y = ng × x), otherwise the world y axis
    // (x = y × ng).
    const Case cases[] = {
        {"plane z = 0", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"plane x = 0", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"plane y = 0", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"tilted, world x",
         {0, 0, 0},
         {0, 0, 1},
         {2, 1, 0},
         {2, 1, 0},
         {0, 0, -1},
         {-0.4472136f, 0.8944272f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshShape mesh = MakeMesh({c.p0, c.p1, c.p2}, {0, 1, 2});
        const Transform frame =
            mesh.GetFrameAtParameter({1.0f / 3, 1.0f / 3, 0, SurfaceParameters::kTriangleFlag});
        // The tilted case's x is the world x axis projected onto the plane, normalised.
        shape_checks::ExpectFrameNear(frame, Normalize(c.x), c.y, c.z, (c.p0 + c.p1 + c.p2) / 3.0f,
                                      1e-6f);
        EXPECT_EQ(frame.type, Transform::kOrthonormal);
    }
}

// The same bits, or both NaN: which operand's NaN a product of two passes on is the
// compiler's choice of operand order.
bool SameBits(float a, float b) {
    // Comparing the bytes is stricter than ==, which would take +0 and −0 for equal. NaN needs the
    // separate test because its bits may differ between the two computations.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MeshShape, AxesOfFourFacesAreEachFacesOwnBitForBit) {
    // Faces of every kind side by side: general, a repeated or a collinear corner, a first
    // edge of zero length, edges too short to normalise, edges whose squares overflow, and
    // non-finite corners. Each lane must give AxesFromCorners' bits whatever its neighbours.
    std::mt19937 random(29);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    const float inf = HUGE_VALF, nan = std::numeric_limits<float>::quiet_NaN();
    const auto face = [&](Point3D corners[3]) {
        // About half of the faces keep the scale 1. The others are scaled by 2 to a power from
        // −140 to 140 in steps of 40: squares underflow at the low end and overflow at 2^100, and
        // 2^140 is itself beyond the range of float.
        const float scale = kind(random) < 4 ? 1.0f : std::ldexp(1.0f, kind(random) * 40 - 140);
        for (int k = 0; k < 3; ++k)
            corners[k] = Point3D{unit(random), unit(random), unit(random)} * scale;
        // Half of the eight kinds spoil a corner on purpose and the other half leave the face as
        // drawn, so groups of four usually mix both sorts.
        switch (kind(random)) {
            case 0:
                corners[1] = corners[0];
                break;
            case 1:
                corners[2] = corners[1];
                break;
            case 2:
                // The third corner is placed on the line through the first two, at three times
                // their distance, so the cross product of the edges is zero up to rounding
                // although no two corners coincide.
                corners[2] = corners[0] + (corners[1] - corners[0]) * 3.0f;
                break;
            case 3:
                corners[1].x = kind(random) < 4 ? inf : nan;
                break;
            default:
                break;
        }
    };
    int degenerateNormals = 0;
    for (int group = 0; group < 20000; ++group) {
        Point3D corners[4][3];
        FaceAxes axes[4];
        // The routine for four takes arrays of pointers, one to the corners and one to the result
        // of each face. Results are written through the pointers into axes, where the comparison
        // below reads them.
        const Point3D* cornersOf[4];
        FaceAxes* axesOf[4];
        for (int i = 0; i < 4; ++i) {
            face(corners[i]);
            cornersOf[i] = corners[i];
            axesOf[i] = &axes[i];
        }
        MeshShape::AxesFromCornersOfFour(cornersOf, axesOf);
        for (int i = 0; i < 4; ++i) {
            // The routine for a single face serves as the reference. A face that is spoilt in one
            // lane must not change a bit in the other three.
            const FaceAxes alone = MeshShape::AxesFromCorners(corners[i]);
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(SameBits(alone.normal[k], axes[i].normal[k]))
                    << "group " << group << " face " << i << " axis " << k;
                ASSERT_TRUE(SameBits(alone.projected[k], axes[i].projected[k]))
                    << "group " << group << " face " << i << " axis " << k;
            }
            // This counts normals that came out as zero or far too short. NaN compares false with
            // 0.5, so non-finite normals are not included in the count.
            degenerateNormals += LengthSquared(alone.normal) < 0.5f ? 1 : 0;
        }
    }
    // The degenerate kinds are met often, not only unit normals.
    EXPECT_GT(degenerateNormals, 10000);
}

TEST(MeshShape, FrameFacesTheShadingNormalSeenFromBehind) {
    // Shading normals pointing against the geometric one: the frame takes N as z and
    // turns the geometric normal, so that x × y points to N's side.
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // The winding gives the geometric normal +z, and the negative z component puts this normal on
    // the other side. The slight tilt makes it differ from a plain reversal of the geometric
    // normal.
    const Point3D n = Normalize(Point3D{0.2f, 0.1f, -1});
    const std::vector<Point3D> normals(3, n);
    mesh.SetNormalList(normals.data(), 3);
    Transform frame;
    int element;
    ASSERT_TRUE(mesh.IntersectNearestElement(Ray::Segment({0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}), frame,
                                             element));
    EXPECT_EQ(frame.type, Transform::kGeneral);
    ExpectNear(frame.Column(2), n, 1e-6f);
    ExpectNear(frame.translation, Point3D{0.2f, 0.2f, 0}, 1e-6f);
    EXPECT_NEAR(frame.Column(0).z, 0.0f, 1e-7f);  // x and y stay in the triangle's plane
    EXPECT_NEAR(frame.Column(1).z, 0.0f, 1e-7f);
    // The cross product is the turned geometric normal and not the tilted n. Column 2 is thus not
    // perpendicular to the first two, which is why the frame is marked general.
    ExpectNear(Cross(frame.Column(0), frame.Column(1)), Point3D{0, 0, -1}, 1e-6f);
}

TEST(MeshShape, PlacedFrameTransformsNormalsByTheInverseTranspose) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    const std::vector<Point3D> normals{Normalize(Point3D{1, 1, 1}), Normalize(Point3D{1, 1, 1}),
                                       Normalize(Point3D{1, 1, 1})};
    mesh.SetNormalList(normals.data(), 3);
    // Under a scaling, a normal transformed like a point would not stay perpendicular to the
    // surface. The inverse transpose of diag(2, 1, −1) is diag(1/2, 1, −1), so the two rules give
    // different directions for (1, 1, 1).
    Transform placement;  // diag(2, 1, −1): scaled, determinant negative
    placement.m[0] = 2;
    placement.m[8] = -1;
    placement.translation = {5, 0, 0};
    placement.type = Transform::kOrthogonal;
    // The corner weights are 0.5, 0.25 and 0.25, which put the local point at (0.25, 0.25, 0). The
    // placement doubles x and adds 5, giving (5.5, 0.25, 0).
    const SurfaceParameters p{0.5f, 0.25f, 0, SurfaceParameters::kTriangleFlag};
    const Transform frame = mesh.GetTransformedFrameAtParameter(p, placement, nullptr);
    // M^−T n = (1/2, 1, −1) up to length; the corners map to (5,0,0), (7,0,0), (5,1,0).
    ExpectNear(frame.Column(2), Normalize(Point3D{0.5f, 1, -1}), 1e-6f);
    ExpectNear(frame.translation, Point3D{5.5f, 0.25f, 0}, 1e-6f);
    const Point3D origin{9, 9, 9};
    EXPECT_EQ(mesh.GetTransformedFrameAtParameter(p, placement, &origin).translation, origin);
}

TEST(MeshShape, PlacedFacesGiveThePlacedFrameOfEveryParameter) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    Transform placement;  // a quarter turn about z, then 5 along x
    // The matrix is stored column by column: entries 0 to 2 are the image (0, 1, 0) of the x axis
    // and entries 3 to 5 the image (−1, 0, 0) of the y axis. The corner (0, 1, 0) therefore lands
    // at (−1, 0, 0) + (5, 0, 0) = (4, 0, 0).
    placement.m[0] = 0;
    placement.m[1] = 1;
    placement.m[3] = -1;
    placement.m[4] = 0;
    placement.translation = {5, 0, 0};
    PlacedFace face;
    mesh.PlaceFace(0, placement, face);
    ASSERT_TRUE(face.placed);
    ExpectNear(face.corners[2], Point3D{4, 0, 0}, 1e-6f);
    // Both kinds of parameter weigh the corners by (1/2, 1/4, 1/4): local (1/4, 1/4, 0).
    for (const SurfaceParameters& p :
         {SurfaceParameters{0.5f, 0.25f, 0, SurfaceParameters::kTriangleFlag},
          SurfaceParameters{0.25f, 0.5f, 0, 0}}) {
        SCOPED_TRACE(p.flags);
        // The function is static and works from the placed record alone. The parameters without
        // the triangle flag are square ones: (0.25, 0.5) warps to the triangle pair (0.5, 0.25),
        // so both rounds of the loop describe the same point.
        const Transform frame = MeshShape::FrameOnPlacedFace(face, p);
        // The axes are derived from the corners after placement. Turning the frame of the unplaced
        // face would have given x = (0, 1, 0); projecting a world axis onto the placed face gives
        // (1, 0, 0) instead.
        shape_checks::ExpectFrameNear(frame, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4.75f, 0.25f, 0},
                                      1e-6f);
        EXPECT_EQ(frame.type, Transform::kOrthonormal);
    }
    // Shading normals turn the frame with the point: such a face is not placed.
    const std::vector<Point3D> normals(3, Point3D{0, 0, 1});
    mesh.SetNormalList(normals.data(), 3);
    // The same record is used again, so PlaceFace has to clear the mark left by the first call. A
    // caller must test placed after each call before asking for a frame.
    mesh.PlaceFace(0, placement, face);
    EXPECT_FALSE(face.placed);
}

TEST(MeshShape, PointLocationSignedDistanceAndAreas) {
    const MeshShape cube = SharedCube();
    struct Case {
        Point3D point;
        bool onSurface;
    };
    const Case cases[] = {{{0.25f, 0.5f, 0}, true},
                          {{0.9f, 1, 0.3f}, true},
                          {{1, 1, 1}, true},
                          {{0.25f, 0.5f, 0.001f}, false},
                          {{0.25f, 0.5f, 0.00005f}, true},
                          {{0.5f, 0.5f, 0.5f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        const SurfaceParameters p = cube.GetParameterAtPoint(c.point);
        EXPECT_TRUE(p.IsTriangle());
        // A point that is not on the surface is reported by u = v = −1. The triangle flag is still
        // set, so the flag alone does not tell a hit from a miss.
        if (!c.onSurface) {
            EXPECT_EQ(p.u, -1.0f);
            EXPECT_EQ(p.v, -1.0f);
            continue;
        }
        ASSERT_GE(p.element, 0);
        ExpectNear(cube.GetPosition(p), c.point, 1e-4f);
    }
    // The three corners lie on one line, and the queried point lies on that line too. A triangle
    // without area is still not reported as containing it.
    const MeshShape degenerate = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2});
    EXPECT_EQ(degenerate.GetParameterAtPoint({0.5f, 0, 0}).u, -1.0f);

    EXPECT_FLOAT_EQ(cube.GetSignedDistance({0.5f, 0.5f, 0.2f}), -0.2f);
    EXPECT_FLOAT_EQ(cube.GetSignedDistance({0.5f, 0.5f, 3}), 2.0f);
    EXPECT_FLOAT_EQ(cube.GetTotalArea(), 6.0f);
    Transform scale;  // diag(2, 3, 1): faces of areas 6, 2 and 3, twice each
    scale.m[0] = 2;
    scale.m[4] = 3;
    scale.type = Transform::kOrthogonal;
    EXPECT_FLOAT_EQ(cube.GetTransformedArea(scale), 22.0f);
    Point3D min, max;
    ASSERT_TRUE(cube.GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{0, 0, 0}));
    EXPECT_EQ(max, (Point3D{1, 1, 1}));
    EXPECT_EQ(cube.GetCenter(), (Point3D{0.5f, 0.5f, 0.5f}));
    // The centre of an element is the mean of its three corners; the first triangle of the fixture
    // joins corners 0, 2 and 3.
    ExpectNear(cube.GetElementCenter(0), (CubeCorner(0) + CubeCorner(2) + CubeCorner(3)) / 3.0f,
               1e-7f);
}

TEST(MeshShape, CurvatureFromSphereNormalsIsTheIdentity) {
    // On the unit sphere the outward normal at a point is the point itself, so the corners can
    // serve as their own normals. The normal then changes exactly as the position does, which
    // makes the curvature matrix the identity and the Gaussian curvature 1.
    const std::vector<Point3D> corners{Normalize(Point3D{1, 0.1f, 0.2f}),
                                       Normalize(Point3D{0.2f, 1, 0.1f}),
                                       Normalize(Point3D{0.1f, 0.3f, 1})};
    MeshShape mesh = MakeMesh(corners, {0, 1, 2});
    const SurfaceParameters p{0.3f, 0.3f, 0, SurfaceParameters::kTriangleFlag};
    float a11, a12, a21, a22, basis[6];
    mesh.GetCurvatures(p, &a11, &a12, &a21, &a22, basis);
    EXPECT_FLOAT_EQ(a11, 0.0f);  // no normals: all zero, basis e1 and e2
    EXPECT_FLOAT_EQ(a22, 0.0f);
    EXPECT_FLOAT_EQ(basis[0], corners[1].x - corners[0].x);
    // The list holds three normals, matching the number of vertices. The identical call before
    // this line returned zeros, so the difference comes from the normals alone.
    mesh.SetNormalList(corners.data(), 3);
    mesh.GetCurvatures(p, &a11, &a12, &a21, &a22, basis);
    EXPECT_NEAR(a11, 1.0f, 1e-4f);
    EXPECT_NEAR(a12, 0.0f, 1e-4f);
    EXPECT_NEAR(a21, 0.0f, 1e-4f);
    EXPECT_NEAR(a22, 1.0f, 1e-4f);
    EXPECT_NEAR(mesh.GetGaussianCurvature(p), 1.0f, 1e-4f);
}

TEST(MeshShape, TangentsFromTextureCoordinates) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    // u, v = the positions turned by θ: ∂P/∂u = (cos θ, sin θ, 0).
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // These coordinates undo a turn by θ. Solving for the position gives x = cu − sv and y = su +
    // cv, whose derivative by u is (c, s), the tangent expected at the vertices.
    auto uv = [&](const Point3D& p) { return Point2D{c * p.x + s * p.y, -s * p.x + c * p.y}; };
    // The four lists have lengths 4, 6, 6 and 1. The first three match the number of vertices or
    // of corners and are accepted, while the last matches neither.
    Array<Point2D> perVertex, perCorner, constant, wrong;
    for (const Point3D& p : mesh.GetVertexList())
        perVertex.Append(uv(p));
    for (const uint32_t i : mesh.GetIndexList()) {
        perCorner.Append(uv(mesh.GetVertexList()[i]));
        constant.Append({0.5f, 0.5f});
    }
    wrong.Append({0, 0});
    for (const Array<Point2D>* coordinates : {&perVertex, &perCorner}) {
        ASSERT_TRUE(mesh.ComputeTangents(*coordinates));
        ASSERT_TRUE(mesh.HasVertexTangents());
        for (int i = 0; i < 4; ++i)
            ExpectNear(mesh.GetVertexTangent(i), Point3D{c, s, 0}, 1e-5f);
        ExpectNear(mesh.GetDerivativeU({0.2f, 0.2f, 1, SurfaceParameters::kTriangleFlag}),
                   Point3D{c, s, 0}, 1e-5f);
    }
    // Equal coordinates at every corner give no direction to solve for. The call still succeeds
    // and falls back on (1, 0, 0), so a true result does not mean that the coordinates determined
    // the tangents.
    ASSERT_TRUE(mesh.ComputeTangents(constant));
    ExpectNear(mesh.GetVertexTangent(2), Point3D{1, 0, 0}, 0.0f);
    // A list of the wrong length does more than fail: it also discards the tangents of the
    // previous call, after which GetDerivativeU goes back to the first edge of the triangle.
    EXPECT_FALSE(mesh.ComputeTangents(wrong));
    EXPECT_TRUE(mesh.GetTangentList().IsEmpty());
    ExpectNear(mesh.GetDerivativeU({0.2f, 0.2f, 0, SurfaceParameters::kTriangleFlag}),
               Point3D{1, 0, 0}, 0.0f);  // without tangents: along v1 − v0
}

TEST(MeshShape, VertexNormalsAverageTheFacesAround) {
    MeshShape cube = SharedCube();
    // The flag is set beforehand to show that the computation clears it. The result is one normal
    // per vertex, and with the flag left set HasVertexNormals would answer false.
    cube.SetCornerNormalFlag(true);
    cube.ComputeVertexNormals();
    EXPECT_FALSE(cube.GetCornerNormalFlag());
    ASSERT_TRUE(cube.HasVertexNormals());
    // Each corner meets its three faces equally often: the normal is the diagonal.
    for (int i = 0; i < 8; ++i)
        ExpectNear(cube.GetVertexNormal(i),
                   (CubeCorner(static_cast<uint32_t>(i)) - Point3D{0.5f, 0.5f, 0.5f}) *
                       (2.0f / std::sqrt(3.0f)),
                   1e-6f);
    // Without triangles there is nothing to average, and the list of normals stays empty; it is
    // not filled with zero vectors.
    MeshShape pointsOnly = MakeMesh({{0, 0, 0}}, {});
    pointsOnly.ComputeVertexNormals();
    EXPECT_TRUE(pointsOnly.GetNormalList().IsEmpty());
}

TEST(MeshShape, ApplyTransformMovesVerticesNormalsAndEdges) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    const std::vector<Point3D> normals(3, Normalize(Point3D{1, 1, 1}));
    mesh.SetNormalList(normals.data(), 3);
    mesh.BuildEdges();
    // The identity is labelled as a general transform, so the type gives no hint that nothing
    // moves; the vertices must come out exactly unchanged all the same.
    mesh.ApplyTransform(Transform::Identity(Transform::kGeneral));
    EXPECT_EQ(mesh.GetVertex(1), (Point3D{1, 0, 0}));

    Transform frame;  // diag(2, 1, 1) then (0, 0, 3)
    frame.m[0] = 2;
    frame.translation = {0, 0, 3};
    frame.type = Transform::kOrthogonal;
    mesh.ApplyTransform(frame);
    EXPECT_EQ(mesh.GetVertex(1), (Point3D{2, 0, 3}));
    // The normal (1, 1, 1) goes through the inverse transpose diag(1/2, 1, 1) and is normalised
    // afterwards.
    ExpectNear(mesh.GetVertexNormal(0), Normalize(Point3D{0.5f, 1, 1}), 1e-6f);
    ASSERT_EQ(mesh.GetEdgeCount(), 3);  // rebuilt, with planes through the moved face
    // A plane is stored as normal · p + d = 0. The face now lies at z = 3 with normal +z, so d =
    // −3; a table kept from before the move would still hold 0.
    EXPECT_NEAR(mesh.GetEdge(0)->plane0.d, -3.0f, 1e-6f);

    Transform turn = Transform::FromEulerAngles(0, 0, 1.5707964f);  // type 1: not renormalised
    // The length 2 is chosen to tell whether the normals are normalised again: a quarter turn must
    // give (0, 2, 0) and not (0, 1, 0).
    const Point3D longNormal[3] = {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}};
    mesh.SetNormalList(longNormal, 3);
    mesh.ApplyTransform(turn);
    ExpectNear(mesh.GetVertexNormal(0), Point3D{0, 2, 0}, 1e-6f);
}

TEST(MeshEdges, SingleTriangleRecordsInOrder) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // Asking for the count does not build the table. Code that loops over the edges has to make
    // sure of the build first, or it sees none.
    EXPECT_EQ(mesh.GetEdgeCount(), 0);  // not built yet
    Ray ray = Ray::Segment({0, 0, 1}, {1, 1, 1});
    float distance = 5;
    EXPECT_FALSE(mesh.GetEdgeDistance(ray, 1.0f, distance));
    EXPECT_TRUE(mesh.BuildEdges());
    ASSERT_EQ(mesh.GetEdgeCount(), 3);
    // Each record names its lower vertex first, and the records are sorted by the pair.
    const int expected[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        int a, b;
        ASSERT_TRUE(mesh.GetEdgeVertexIndices(e, &a, &b));
        EXPECT_EQ(a, expected[e][0]);
        EXPECT_EQ(b, expected[e][1]);
        EXPECT_EQ(mesh.GetEdgeFaceCount(e), 1);
        EXPECT_EQ(mesh.GetEdge(e)->face0, 0);
        ExpectNear(mesh.GetEdge(e)->plane0.normal, Point3D{0, 0, 1}, 0.0f);
        EXPECT_TRUE(mesh.TestPointAgainstEdgeFaces(e, {5, 5, 5}));  // open: always
        EXPECT_EQ(mesh.GetEdgeDihedralCosine(e), 0.0f);
        EXPECT_FALSE(mesh.IsInnerEdge(e));
        // An open edge is neither inner nor outer in the mesh. The default of the shape interface
        // differs and calls an edge outer.
        EXPECT_FALSE(mesh.IsOuterEdge(e));
    }
    int faceEdges[3];
    ASSERT_EQ(mesh.GetFaceEdgeIndices(0, faceEdges), 3);
    // The edges of a face follow its sides, not the order of the table. The sides 0–1, 1–2 and 2–0
    // are the records 0, 2 and 1.
    EXPECT_EQ(faceEdges[0], 0);
    EXPECT_EQ(faceEdges[1], 2);
    EXPECT_EQ(faceEdges[2], 1);
    // The last record is number 2, so 3 is just out of range, and −1 below lies before the table;
    // both must be refused without reading it.
    EXPECT_FALSE(mesh.GetEdgeVertexIndices(3, faceEdges, faceEdges));
    EXPECT_EQ(mesh.GetEdgeFaceCount(-1), 0);
}

TEST(MeshEdges, WeldedCubeHas18EdgesWithTwoFacesEach) {
    MeshShape cube = SeparateCube();
    // In the separate cube no two triangles share a vertex, so there would be 36 open edges.
    // Welding leaves 8 vertices, and the 36 triangle sides then pair up into 18 edges: 12 of the
    // cube and one diagonal on each of its 6 faces.
    ASSERT_EQ(cube.WeldVertices(0.00001f, nullptr), 8u);
    EXPECT_TRUE(cube.EnsureEdges());
    ASSERT_EQ(cube.GetEdgeCount(), 18);
    int diagonals = 0;
    for (int e = 0; e < 18; ++e) {
        SCOPED_TRACE(e);
        int faces[2];
        ASSERT_EQ(cube.GetEdgeFaces(e, faces), 2);
        const MeshEdge& edge = *cube.GetEdge(e);
        // Consistent winding: face0 runs the edge upwards, face1 downwards.
        int corners[3];
        cube.GetFaceVertexIndices(faces[0], corners);
        bool upwards = false;
        // Side k runs from corner k to the next one, and the remainder closes the loop from corner
        // 2 back to corner 0. Since vertexA is the lower number, finding A before B means that the
        // face runs the edge upwards.
        for (int k = 0; k < 3; ++k) {
            upwards |= static_cast<uint32_t>(corners[k]) == edge.vertexA &&
                       static_cast<uint32_t>(corners[(k + 1) % 3]) == edge.vertexB;
        }
        EXPECT_TRUE(upwards);
        const float cosine = cube.GetEdgeDihedralCosine(e);
        if (cosine > 0.5f) {
            ++diagonals;  // the two halves of one face: flat, counted as inner
            EXPECT_FLOAT_EQ(cosine, 1.0f);
            EXPECT_TRUE(cube.IsInnerEdge(e));
            EXPECT_FALSE(cube.IsEdgeSharperThan(e, 0.9f));
        } else {
            EXPECT_FLOAT_EQ(cosine, 0.0f);  // a cube edge: convex
            EXPECT_TRUE(cube.IsOuterEdge(e));
            EXPECT_FALSE(cube.IsInnerEdge(e));
            EXPECT_TRUE(cube.IsEdgeSharperThan(e, 0.0f));
        }
    }
    EXPECT_EQ(diagonals, 6);
    // Seen from (0.5, 0.5, 2) the silhouette is the rim of the top face.
    int silhouette = 0;
    for (int e = 0; e < 18; ++e)
        silhouette += cube.TestPointAgainstEdgeFaces(e, {0.5f, 0.5f, 2}) ? 1 : 0;
    // An edge is on the silhouette when one of its faces looks towards the point and the other
    // does not. From above the centre only the top face does, so its four sides count, while its
    // diagonal, with two faces turned alike, does not.
    EXPECT_EQ(silhouette, 4);
}

TEST(MeshEdges, ThirdFaceOnAnEdgeIsLeftOut) {
    MeshShape fin = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                             {0, 1, 2, 1, 0, 3, 0, 1, 4});
    // False reports that an edge had more than two faces. The table is built nevertheless, and the
    // checks below read it.
    EXPECT_FALSE(fin.BuildEdges());
    int faceEdges[3];
    // The third face still finds the shared edge through its own list, although the edge does not
    // name that face in return. Going from faces to edges and back is thus not symmetric here.
    ASSERT_EQ(fin.GetFaceEdgeIndices(2, faceEdges), 3);
    int faces[2];
    ASSERT_EQ(fin.GetEdgeFaces(faceEdges[0], faces), 2);
    EXPECT_EQ(faces[0], 0);
    EXPECT_EQ(faces[1], 1);
    EXPECT_FALSE(fin.EnsureEdges());  // the result of the build that made the table
}

// The reference works in double, so its rounding is far below the tolerances used for the mesh's
// float results. The point is projected onto the line, the parameter is clamped to the segment,
// and the remaining offset is squared. The ends must differ, or the division by the squared length
// would be 0 / 0.
double SegmentDistanceSquared(const Point3D& p, const Point3D& a, const Point3D& b) {
    const double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double w[3] = {double(p.x) - a.x, double(p.y) - a.y, double(p.z) - a.z};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double s = std::clamp((w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd, 0.0, 1.0);
    double sum = 0;
    for (int k = 0; k < 3; ++k)
        sum += (w[k] - s * d[k]) * (w[k] - s * d[k]);
    return sum;
}

struct CollectedEdges {
    std::vector<int> edges;
};

// The visitor records the edge and leaves the radius it is handed unchanged, so the search is not
// narrowed while the edges are being collected.
bool CollectEdge(int edge, float&, void* data) {
    static_cast<CollectedEdges*>(data)->edges.push_back(edge);
    return true;
}

TEST(MeshEdges, NearestEdgeAgreesWithALinearScan) {
    // A bumpy 7 × 7 grid: 120 edges, so the search tree splits several times.
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    for (int y = 0; y <= 7; ++y) {
        for (int x = 0; x <= 7; ++x)
            vertices.push_back({float(x), float(y), 0.3f * std::sin(float(x * y))});
    }
    for (uint32_t y = 0; y < 7; ++y) {
        for (uint32_t x = 0; x < 7; ++x) {
            const uint32_t a = 8 * y + x;
            indices.insert(indices.end(), {a, a + 1, a + 9, a, a + 9, a + 8});
        }
    }
    const MeshShape mesh = MakeMesh(vertices, indices);
    RandomSource random(5);
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        const Point3D p = random.InCube(5) + Point3D{3.5f, 3.5f, 0};
        const float initial = random.Uniform(0.01f, 4.0f);
        // The radius is a squared distance and is both input and output: it limits the search and
        // comes back as the squared distance of the edge found.
        float squaredRadius = initial;
        // This query has to come before the loop below. It builds the table on first use, and
        // until then GetEdgeCount would be 0 and the linear scan would find nothing.
        const int found = mesh.FindNearestEdge(p, {0, 0, 0}, squaredRadius, nullptr, nullptr);
        double best = initial;
        std::vector<int> within;
        for (int e = 0; e < mesh.GetEdgeCount(); ++e) {
            Point3D a, b;
            mesh.GetEdgeVertices(e, &a, &b);
            const double d = SegmentDistanceSquared(p, a, b);
            best = std::min(best, d);
            // The radius is exclusive: an edge exactly at the limit does not count.
            if (d < initial) within.push_back(e);
        }
        if (within.empty()) {
            EXPECT_EQ(found, -1);
            EXPECT_EQ(squaredRadius, initial);
        } else {
            ASSERT_GE(found, 0);
            Point3D a, b;
            mesh.GetEdgeVertices(found, &a, &b);
            // Distances are compared instead of edge numbers. A point closest to a grid vertex is
            // equally far from the edges that meet there, and either search may name a different
            // one.
            EXPECT_NEAR(SegmentDistanceSquared(p, a, b), best, 1e-4);
            EXPECT_NEAR(squaredRadius, best, 1e-4);
        }
        // A visitor of the caller's own sees every edge within the radius; the answer is −1.
        CollectedEdges collected;
        // The first search may have shrunk squaredRadius, so the second gets a fresh copy of the
        // initial value.
        float radius = initial;
        EXPECT_EQ(mesh.FindNearestEdge(p, {0, 0, 0}, radius, CollectEdge, &collected), -1);
        for (const int e : within) {
            // Near the limit, float and double may disagree on whether an edge is inside. Edges
            // within the last 0.1 percent of the squared radius are therefore not demanded of the
            // visitor search.
            const bool clearlyWithin =
                SegmentDistanceSquared(p, vertices[mesh.GetEdge(e)->vertexA],
                                       vertices[mesh.GetEdge(e)->vertexB]) < initial * 0.999;
            if (clearlyWithin) {
                EXPECT_NE(std::find(collected.edges.begin(), collected.edges.end(), e),
                          collected.edges.end());
            }
        }
    }
}

TEST(MeshEdges, FirstUseFromManyThreadsBuildsOnce) {
    // No edges are built beforehand, so the threads compete for the first build, which happens
    // inside a const query.
    const MeshShape cube = SharedCube();
    constexpr int kThreads = 8;
    int answers[kThreads];
    float radii[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread writes to its own slot of the two arrays, which needs no lock as long as they are
        // read after the joins.
        threads.emplace_back([&, i] {
            radii[i] = 1.0f;
            answers[i] =
                cube.FindNearestEdge({0.5f, -0.1f, 0.0f}, {0, 0, 0}, radii[i], nullptr, nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(cube.GetEdgeCount(), 18);
    int a, b;
    ASSERT_TRUE(cube.GetEdgeVertexIndices(answers[0], &a, &b));
    EXPECT_EQ(a, 0);  // the edge from corner 0 to corner 1
    EXPECT_EQ(b, 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(answers[i], answers[0]);
        // The point lies 0.1 from the edge between (0, 0, 0) and (1, 0, 0), and the search returns
        // the squared distance, 0.01.
        EXPECT_FLOAT_EQ(radii[i], 0.01f);
    }
}

TEST(MeshEdges, EdgeDistanceIsTheSineOfTheAngleToTheEdgePlane) {
    MeshShape mesh = MakeMesh({{-1, 0, 0}, {1, 0, 0}, {0, 4, 0}}, {0, 1, 2});
    mesh.BuildEdges();
    // From (0, 0, 1) the plane through the origin and the edge along x is y = 0.
    const float alpha = 0.1f;
    // The direction leaves the plane y = 0 by the angle alpha, so its component along the plane's
    // normal is sin 0.1, about 0.0998. That is within the limit 0.2 but beyond the limit 0.05
    // tried afterwards.
    const Ray ray = Ray::FromOrigin({0, 0, 1}, {0, std::sin(alpha), -std::cos(alpha)});
    float distance = 0;
    EXPECT_TRUE(mesh.GetEdgeDistance(ray, 0.2f, distance));
    EXPECT_NEAR(distance, std::sin(alpha), 1e-6f);
    EXPECT_FALSE(mesh.GetEdgeDistance(ray, 0.05f, distance));
    // When no edge is near enough the distance is set to the limit, so the caller has to go by the
    // returned value and not by the number.
    EXPECT_EQ(distance, 0.05f);
}

TEST(MeshShape, TrianglesNamingMissingVerticesAreSkippedEverywhere) {
    // The separate cube with three bad triangles among its twelve.
    const MeshShape clean = SeparateCube();
    std::vector<uint32_t> indices(clean.GetIndexList().begin(), clean.GetIndexList().end());
    // The cube has 36 vertices, so index 36 is the first one out of range; the other two indices
    // of this triangle are valid. Inserted at position 6 it becomes triangle 2.
    indices.insert(indices.begin() + 6, {0, 36, 1});
    // This position counts the three indices inserted just before, so 21 is the start of triangle
    // 7. The triangle appended last is number 14, and the tests below use these three numbers.
    indices.insert(indices.begin() + 21, {99, 99, 99});
    indices.insert(indices.end(), {0xFFFFFFF0u, 2, 3});
    const std::vector<Point3D> vertices(clean.GetVertexList().begin(), clean.GetVertexList().end());
    MeshShape mesh = MakeMesh(vertices, indices);
    ASSERT_EQ(mesh.GetElementCount(), 15);
    EXPECT_EQ(mesh.TakeSkippedTriangleReport(), 3u);
    EXPECT_EQ(mesh.TakeSkippedTriangleReport(), 0u);  // one report per change
    EXPECT_TRUE(mesh.IsTriangleSkipped(2));
    EXPECT_FALSE(mesh.IsTriangleSkipped(0));

    RandomSource random(3);
    for (int i = 0; i < 300; ++i) {
        const Ray ray = Ray::Segment(random.InCube(2), random.InCube(2));
        Transform a, b;
        int elementA = -1, elementB = -1;
        // Only the hit and its position are compared with the clean cube. The element numbers
        // differ, because the bad triangles shift those that follow them.
        ASSERT_EQ(mesh.IntersectNearestElement(ray, a, elementA),
                  clean.IntersectNearestElement(ray, b, elementB));
        if (elementA >= 0) {
            EXPECT_FALSE(mesh.IsTriangleSkipped(elementA));
            ExpectNear(a.translation, b.translation, 0.0f);
        }
        Array<Transform> frames;
        Array<int> elements;
        // Both calls write to the same two lists, so just the counts can be compared here, not the
        // contents.
        EXPECT_EQ(mesh.IntersectAllElements(ray, frames, elements),
                  clean.IntersectAllElements(ray, frames, elements));
        EXPECT_EQ(mesh.IsOccluded(ray), clean.IsOccluded(ray));
    }
    EXPECT_FLOAT_EQ(mesh.GetTotalArea(), 6.0f);
    EXPECT_FLOAT_EQ(mesh.GetSignedDistance({0.5f, 0.5f, 0.2f}), -0.2f);
    Point3D corners[3];
    EXPECT_EQ(mesh.GetFaceVertices(2, corners), 0);
    int cornerIndices[3];
    EXPECT_EQ(mesh.GetFaceVertexIndices(2, cornerIndices), 0);
    EXPECT_EQ(mesh.GetElementOfKind(7, ElementKind::kFace, corners), 0);
    EXPECT_EQ(mesh.GetFaceNormal(7), (Point3D{0, 0, 0}));
    EXPECT_EQ(mesh.GetPosition({0.2f, 0.2f, 14, SurfaceParameters::kTriangleFlag}),
              (Point3D{0, 0, 0}));
    // The result is not checked. The three indices of this element are 99 with 36 vertices
    // present, and the call must return without following them.
    mesh.GetFrameAtParameter({0.2f, 0.2f, 7, SurfaceParameters::kTriangleFlag});
    EXPECT_EQ(mesh.GetParameterAtPointOnElement({0, 0, 0}, 2).u, -1.0f);
    EXPECT_GE(mesh.GetParameterAtPoint({0.25f, 0.5f, 0}).element, 0);

    // Normals of every layout read through the indices of good triangles only.
    mesh.ComputeVertexNormals();
    mesh.GetFrameAtParameter({0.2f, 0.2f, 14, SurfaceParameters::kTriangleFlag});
    EXPECT_EQ(mesh.GetCornerNormal(14, 0), (Point3D{0, 0, 0}));
    Array<Point2D> coordinates;
    for (size_t i = 0; i < vertices.size(); ++i)
        coordinates.Append({vertices[i].x, vertices[i].y});
    EXPECT_TRUE(mesh.ComputeTangents(coordinates));
    mesh.GetDerivativeU({0.2f, 0.2f, 2, SurfaceParameters::kTriangleFlag});

    EXPECT_TRUE(mesh.EnsureEdges());
    // The twelve good triangles share no vertices and give three edges each, 36 in total. The bad
    // ones add none, and they do not make the build report failure either.
    EXPECT_EQ(mesh.GetEdgeCount(), 36);
    int faceEdges[3];
    // The call still returns 3 for a bad triangle but fills in −1, so the entries have to be
    // checked before they are used as edge numbers.
    ASSERT_EQ(mesh.GetFaceEdgeIndices(2, faceEdges), 3);
    EXPECT_EQ(faceEdges[0], -1);
    float radius = 1.0f;
    EXPECT_GE(mesh.FindNearestEdge({0.5f, 0.5f, -0.1f}, {0, 0, 0}, radius, nullptr, nullptr), 0);

    // Each operation below works on a copy of its own, so that one change does not affect the next
    // and mesh keeps its edges and normals.
    MeshShape smoothed = mesh;
    smoothed.SmoothWithCreaseAngle(0.5f);
    // Smoothing gives one normal per corner, so entry 6 is the first corner of triangle 2. Bad
    // triangles keep their place in the list with zero normals, which keeps the numbering of the
    // later corners intact.
    EXPECT_EQ(smoothed.GetNormalList()[6], (Point3D{0, 0, 0}));
    MeshShape flipped = mesh;
    flipped.FlipOrientation();
    MeshShape welded = mesh;
    EXPECT_EQ(welded.WeldVertices(0.00001f, nullptr), 8u);
    // Welding renumbers the vertices and leaves fewer of them. An index that was out of range
    // before must not become valid by this, so the count of bad triangles stays 3.
    EXPECT_EQ(welded.CountSkippedTriangles(), 3u);
    MeshShape subdivided = mesh;
    subdivided.SubdivideLoop(nullptr, nullptr);
    // Subdivision replaces each of the 15 triangles by four, the bad ones included, so the
    // children of triangle t stay at a predictable place. The 3 bad ones account for the 12 in the
    // report.
    EXPECT_EQ(subdivided.GetElementCount(), 60);
    EXPECT_EQ(subdivided.TakeSkippedTriangleReport(), 12u);  // each child of a bad one

    // Replacing a list drops the edge data and asks for a new report.
    mesh.SetIndexList(indices.data(), 36);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    // The first 36 indices are twelve triangles. They include the bad numbers 2 and 7 but no
    // longer number 14, so the new report says 2.
    EXPECT_EQ(mesh.TakeSkippedTriangleReport(), 2u);
    mesh.BuildEdges();
    // Asking for the index data counts as a change even though nothing is written through the
    // result: the edges are dropped and the report is due again. Code that merely reads should use
    // GetIndexList, which left the edges alone above.
    mesh.GetIndexData();
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    EXPECT_EQ(mesh.TakeSkippedTriangleReport(), 2u);
}

}  // namespace
}  // namespace vsdk
