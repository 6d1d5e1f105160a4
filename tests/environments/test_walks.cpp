// test_walks.cpp: the kd-tree's and the octree's compact walks beside the plain walks of
// walk_references.h on a torus-knot tube, with pinhole rays, random rays and rays aimed at
// shared corners and edges (ties), bit for bit: hits, weights, points, the candidates a
// filter is offered, with and without stamps and with a triangle excluded (an octree occlusion
// query may name another blocking triangle).
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "environment_scenes.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "foundation/processor_features.h"
#include "geometry/clearance_hull.h"
#include "geometry/mesh_shape.h"
#include "walk_references.h"

namespace vsdk {
namespace {

using triangle_soup::Soup;

constexpr float kPi = 3.14159265f;

Point3D KnotPoint(float s) {
    // The (2, 3) torus knot.
    const float r = std::cos(3.0f * s) + 2.0f;
    return {r * std::cos(2.0f * s), r * std::sin(2.0f * s), -std::sin(3.0f * s)};
}

// A tube of radius 0.35 around the knot: rings of `around` vertices at `along` places.
Soup KnotTube(uint32_t along, uint32_t around) {
    Soup tube;
    // Vertex k lies on ring k / around, at angle k % around of the ring's frame.
    for (uint32_t k = 0; k < along * around; ++k) {
        const float s = 2.0f * kPi * static_cast<float>(k / around) / static_cast<float>(along);
        const float a = 2.0f * kPi * static_cast<float>(k % around) / static_cast<float>(around);
        const Point3D ahead = KnotPoint(s + 1e-3f) - KnotPoint(s - 1e-3f);
        const Point3D side = Cross(ahead, Point3D{0, 0, 1});
        const Point3D normal = side / Length(side);
        const Point3D binormal = Cross(ahead / Length(ahead), normal);
        tube.vertices.push_back(KnotPoint(s) +
                                (normal * std::cos(a) + binormal * std::sin(a)) * 0.35f);
    }
    for (uint32_t i = 0; i < along; ++i) {
        for (uint32_t j = 0; j < around; ++j) {
            const uint32_t a = i * around + j, b = i * around + (j + 1) % around;
            const uint32_t c = ((i + 1) % along) * around + j;
            const uint32_t d = ((i + 1) % along) * around + (j + 1) % around;
            tube.indices.insert(tube.indices.end(), {a, c, d, a, d, b});
        }
    }
    return tube;
}

struct RaySet {
    std::string name;
    std::vector<Ray> rays;
};

// Random points in a box and directions on the sphere, drawn from one seeded generator.
class RandomDraws {
  public:
    RandomDraws(uint32_t seed, const Point3D& low, const Point3D& high)
        : m_generator(seed), m_low(low), m_high(high) {}
    float Unit() { return m_unit(m_generator); }
    Point3D InBox() {
        const float x = Unit(), y = Unit(), z = Unit();
        return {m_low.x + (m_high.x - m_low.x) * x, m_low.y + (m_high.y - m_low.y) * y,
                m_low.z + (m_high.z - m_low.z) * z};
    }
    Point3D AnyDirection() {
        const float z = 2.0f * Unit() - 1.0f, phi = 2.0f * kPi * Unit();
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        return {r * std::cos(phi), r * std::sin(phi), z};
    }

  private:
    std::mt19937 m_generator;
    std::uniform_real_distribution<float> m_unit{0.0f, 1.0f};
    Point3D m_low, m_high;
};

// The bench's ray kinds over the tube's box: a pinhole image from above and aside, random
// origins and directions, unbounded rays and segments aimed exactly at vertices and edge
// midpoints (each shared by several triangles) and segments ending on them.
std::vector<RaySet> RaySets(const Soup& tube) {
    Point3D low = tube.vertices[0], high = tube.vertices[0];
    for (const Point3D& p : tube.vertices) {
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    const Point3D centre = (low + high) * 0.5f;
    const float extent = Length(high - low);
    std::vector<RaySet> sets;
    // A 48 x 48 pinhole image from above and aside, filling 1.1 times the box's diagonal.
    RaySet primary{"primary", {}};
    const Point3D eye = centre + Point3D{0.0f, -1.2f, 0.9f} * extent;
    const Point3D towards = centre - eye;
    const Point3D across = Cross(towards, Point3D{0, 0, 1});
    const Point3D rise = Cross(across, towards);
    const float span = 0.55f * extent / Length(towards);
    for (int row = 0; row < 48; ++row) {
        for (int column = 0; column < 48; ++column) {
            const float s = (2.0f * static_cast<float>(column) + 1.0f) / 48.0f - 1.0f;
            const float r = (2.0f * static_cast<float>(row) + 1.0f) / 48.0f - 1.0f;
            primary.rays.push_back(Ray::FromOrigin(eye, towards / Length(towards) +
                                                            across * (s * span / Length(across)) +
                                                            rise * (r * span / Length(rise))));
        }
    }
    sets.push_back(primary);
    RandomDraws draws(12345, low, high);
    RaySet random{"random", {}};
    for (int i = 0; i < 3000; ++i) {
        const Point3D o = draws.InBox();
        random.rays.push_back(Ray::FromOrigin(o, draws.AnyDirection()));
    }
    sets.push_back(random);
    RaySet ties{"aimed at corners and edges", {}};
    RaySet ending{"segments ending on corners and edges", {}};
    for (int i = 0; i < 1500; ++i) {
        const uint32_t triangle =
            static_cast<uint32_t>(draws.Unit() * static_cast<float>(tube.TriangleCount()));
        const uint32_t corner = tube.indices[3 * std::min(triangle, tube.TriangleCount() - 1)];
        const uint32_t other = tube.indices[3 * std::min(triangle, tube.TriangleCount() - 1) + 1];
        const Point3D target = i % 2 == 0 ? tube.vertices[corner]
                                          : (tube.vertices[corner] + tube.vertices[other]) * 0.5f;
        const Point3D o = i % 3 == 0 ? eye : draws.InBox();
        ties.rays.push_back(Ray::FromOrigin(o, target - o));
        ending.rays.push_back(Ray::Segment(o, target));
    }
    sets.push_back(ties);
    sets.push_back(ending);
    return sets;
}

bool Same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(const Point3D& a, const Point3D& b) {
    return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}

// What one query answered: its result, the hit, and the candidates a filter was offered.
struct Answer {
    bool found = false;
    int32_t element = -1;
    float w0 = 0.0f, w1 = 0.0f, t = 0.0f;
    Point3D point{0, 0, 0};
    std::vector<int32_t> offered;

    bool operator==(const Answer& o) const {
        return found == o.found && offered == o.offered &&
               (!found || (element == o.element && Same(w0, o.w0) && Same(w1, o.w1) &&
                           Same(t, o.t) && Same(point, o.point)));
    }
};

std::string Describe(const Answer& a) {
    return (a.found ? "hit " + std::to_string(a.element) : std::string("miss")) + ", " +
           std::to_string(a.offered.size()) + " offered";
}

// Refuses every third triangle, noting every candidate it is shown.
bool KDTreeRecordingFilter(const void* context, int32_t element, float, float, float) {
    static_cast<std::vector<int32_t>*>(const_cast<void*>(context))->push_back(element);
    return element % 3 != 0;
}
bool OctreeRecordingFilter(const HitCandidate& candidate) {
    static_cast<std::vector<int32_t>*>(candidate.context)->push_back(candidate.element);
    return candidate.element % 3 != 0;
}

enum class Form { kNearest, kFiltered, kOccluded, kUnstamped };
constexpr Form kForms[] = {Form::kNearest, Form::kFiltered, Form::kOccluded, Form::kUnstamped};
const char* FormName(Form form) {
    switch (form) {
        case Form::kNearest:
            return "nearest";
        case Form::kFiltered:
            return "nearest, filtered";
        case Form::kOccluded:
            return "occlusion";
        case Form::kUnstamped:
            return "nearest without stamps";
    }
    return "";
}

Answer KDTreeAnswer(const KDTree& tree, const Ray& ray, Form form, bool reference,
                    ElementMailbox& own) {
    Answer a;
    SurfaceParameters hit{0.0f, 0.0f, -1, 0};
    const bool stamps = form != Form::kUnstamped;
    ElementMailbox* mailbox = stamps ? &own : nullptr;
    const bool anyHit = form == Form::kOccluded;
    const KDTree::HitFilter filter = form == Form::kFiltered ? &KDTreeRecordingFilter : nullptr;
    if (reference) {
        a.found = walk_references::KDTreeWalk(tree, ray, anyHit, hit, a.point, mailbox, filter,
                                              &a.offered);
    } else if (anyHit) {
        a.found = tree.IsOccluded(ray, hit, 0);
    } else {
        a.found = tree.IntersectNearest(ray, hit, a.point, stamps ? 0 : -1, filter, &a.offered);
    }
    a.element = hit.element;
    a.w0 = hit.u;
    a.w1 = hit.v;
    if (anyHit) a.point = {0, 0, 0};
    return a;
}

Answer OctreeAnswer(const Octree& tree, const Ray& ray, Form form, bool reference,
                    ElementMailbox& own) {
    Answer a;
    OctreeHit hit;
    const bool anyHit = form == Form::kOccluded;
    const HitFilter filter = form == Form::kFiltered ? &OctreeRecordingFilter : nullptr;
    if (reference) {
        a.found = walk_references::OctreeWalk(tree, ray, anyHit, hit, a.point, a.t, own, filter,
                                              &a.offered);
    } else if (anyHit) {
        a.found = tree.IsOccluded(ray, hit, 0);
    } else {
        a.found = tree.IntersectNearest(ray, hit, a.point, a.t, filter, &a.offered, -1, 0);
    }
    a.element = hit.element;
    a.w0 = hit.w0;
    a.w1 = hit.w1;
    return a;
}

// Whether found answers an occlusion query like expected: blocked alike, and by a triangle
// that does block the ray and is not kept out, with its own weights (record: found's, null when
// its element has none, relative to recordOrigin). Which blocker a query reports is its walk's
// first: the walk from leaf to leaf (or through the split planes) and the walk down the child boxes
// differ.
bool SameBlock(const TriangleRecord* record, const Point3D& recordOrigin, const Ray& ray,
               const Answer& found, const Answer& expected, const ElementMailbox& mailbox) {
    if (found.found != expected.found || !found.offered.empty()) return false;
    if (!found.found) return true;
    if (record == nullptr) return false;
    const auto id = static_cast<uint32_t>(found.element);
    const Ray walked = RelativeRay(ray, recordOrigin);
    float t, u, v, facing;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    return !mailbox.Excludes(id) &&
           IntersectRecord(*record, walked.origin, ray.direction, limit, t, u, v, facing) &&
           Same(found.w0, 1.0f - u - v) && Same(found.w1, u);
}

// Whether found is a tie at a border of triangles: a ray through a vertex or an edge meets
// every triangle there (the test is watertight) at parameters a float step or two apart, and
// where that point lies on a leaf's border the walks may take either side. So found must be a
// true hit of its triangle near a border of it, within two steps of expected's parameter (of
// the segment's end when expected misses), with no filter in play (record as SameBlock's).
bool TiedAtBorder(const TriangleRecord* record, const Point3D& recordOrigin, const Ray& ray,
                  Form form, const Answer& found, const Answer& expected,
                  const ElementMailbox& mailbox) {
    if (!found.found || !found.offered.empty() || !expected.offered.empty()) return false;
    if (!expected.found && ray.openEnd) return false;
    if (record == nullptr) return false;
    const auto id = static_cast<uint32_t>(found.element);
    const Ray walked = RelativeRay(ray, recordOrigin);
    float t, u, v, facing;
    if (mailbox.Excludes(id) ||
        !IntersectRecord(*record, walked.origin, ray.direction, FLT_MAX, t, u, v, facing) ||
        !Same(found.w0, 1.0f - u - v) || !Same(found.w1, u) ||
        !(std::min({u, v, 1.0f - u - v}) < 1e-5f))
        return false;
    // An occlusion query reports no parameter.
    if (form != Form::kOccluded && !Same(t, found.t)) return false;
    const float at = expected.found && form != Form::kOccluded ? expected.t : 1.0f;
    return std::fabs(t - at) <= 2.0f * (std::nextafter(at, FLT_MAX) - at);
}

// Whether a tree's walk answered the query of form like its plain walk: occlusion blocked
// alike (see SameBlock), the nearest forms bit for bit; either may be tied at a border
// (TiedAtBorder).
bool AnswersAlike(const Octree& tree, const Ray& ray, Form form, const Answer& found,
                  const Answer& expected, const ElementMailbox& mailbox) {
    TriangleRecord kept;
    const bool known =
        found.element >= 0 && static_cast<uint32_t>(found.element) < tree.GetTriangleCount();
    if (known) kept = tree.GetRecord(static_cast<uint32_t>(found.element));
    const TriangleRecord* record = known ? &kept : nullptr;
    if (form == Form::kOccluded && expected.found)
        return SameBlock(record, tree.GetRecordOrigin(), ray, found, expected, mailbox);
    return (form == Form::kOccluded ? !found.found && found.offered.empty() : found == expected) ||
           TiedAtBorder(record, tree.GetRecordOrigin(), ray, form, found, expected, mailbox);
}
bool AnswersAlike(const KDTree& tree, const Ray& ray, Form form, const Answer& found,
                  const Answer& expected, const ElementMailbox& mailbox) {
    const std::vector<TriangleRecord>& records = tree.cache->records;
    const TriangleRecord* record =
        found.element >= 0 && static_cast<size_t>(found.element) < records.size()
            ? &records[static_cast<size_t>(found.element)]
            : nullptr;
    if (form == Form::kOccluded && expected.found)
        return SameBlock(record, tree.recordOrigin, ray, found, expected, mailbox);
    return (form == Form::kOccluded ? !found.found && found.offered.empty() : found == expected) ||
           TiedAtBorder(record, tree.recordOrigin, ray, form, found, expected, mailbox);
}

struct Trees {
    explicit Trees(const Soup& tube) {
        models.Append(environment_scenes::MeshModel(tube));
        EXPECT_TRUE(kdTree.BuildScene(models, nullptr, false));
        EXPECT_TRUE(octree.BuildScene(models, nullptr, false));
    }
    ~Trees() {
        kdTree.Shutdown();
        octree.Shutdown();
    }
    Array<Handle<Model>> models;
    KDTreeEnvironment kdTree;
    OctreeEnvironment octree;
};

// The octree's exit step against the plain one, bit for bit: the face and the point, for
// rays along axes and diagonals (ties between axes), from faces and corners, with signed
// zeros and tiny components, then random rays from random points of the cube and beyond.
TEST(Walks, CubeExitMatchesThePlainExitBitForBit) {
    struct Case {
        Point3D q, d;
    };
    const Point3D min{-1.0f, 0.5f, 2.0f};
    const float edge = 0.25f;
    const Point3D centre = min + Point3D{0.125f, 0.125f, 0.125f};
    const Point3D corner = min + Point3D{edge, edge, edge};
    const std::vector<Case> cases = {
        {centre, {1, 0, 0}},
        {centre, {-1, 0, 0}},
        {centre, {0, 1, 0}},
        {centre, {0, 0, -1}},
        {centre, {1, 1, 1}},
        {centre, {-1, 1, -1}},
        {centre, {1, -1, 0}},
        {centre, {0, 1, 1}},
        {centre, {-0.0f, 0.0f, -1}},
        {centre, {0, 0, 0}},
        {centre, {-0.0f, -0.0f, -0.0f}},
        {centre, {1e-30f, 0, 1e-30f}},
        {centre, {1e-38f, 1, 0}},
        {corner, {1, 1, 1}},
        {corner, {-1, 1, 1}},
        {min, {-1, -1, -1}},
        {min, {1, 1, 1}},
        {min + Point3D{0.5f, 0, 0}, {1, 0.5f, 0}},
        {corner, {0, 0, 0.5f}},
    };
    const auto expectSame = [&](const Point3D& q, const Point3D& d) {
        Point3D plain = q, tight = q;
        const int expected = walk_references::ExitCube(min, edge, plain, d);
        const int face = ExitCubeFace(min, edge, tight, d);
        EXPECT_EQ(face, expected);
        EXPECT_EQ(std::memcmp(&plain, &tight, sizeof plain), 0)
            << plain.x << " " << plain.y << " " << plain.z << " / " << tight.x << " " << tight.y
            << " " << tight.z;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.d.x << " " << c.d.y << " " << c.d.z);
        expectSame(c.q, c.d);
    }
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    const auto component = [&]() {
        const float value = unit(generator);
        // Some components zero or equal in size to force ties and idle axes.
        switch (kind(generator)) {
            case 0:
                return 0.0f;
            case 1:
                return -0.0f;
            case 2:
                return 0.5f;
            case 3:
                return -0.5f;
            default:
                return value;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        const Point3D q =
            centre + Point3D{unit(generator), unit(generator), unit(generator)} * (edge * 0.75f);
        expectSame(q, {component(), component(), component()});
        if (HasFailure()) break;
    }
}

// The exit step against its table form, bit for bit (face and point): every mix of still,
// signed zero, subnormal, huge and tied components from the corners, edges and faces of cubes
// small, far from the origin, tiny (products that underflow), huge (products that overflow)
// and vast (distances that overflow, NaN products of a still axis), then random rays aimed at
// the cubes' corners and edges.
TEST(Walks, CubeExitMatchesTheTableExitBitForBit) {
    struct Cube {
        Point3D min;
        float edge;
    };
    const Cube cubes[] = {{{-1.0f, 0.5f, 2.0f}, 0.25f},
                          {{1000.3f, -3.2718f, -1.4142f}, 0.0078125f},
                          {{1e-30f, -2e-30f, 0.0f}, 1e-30f},
                          {{-1e30f, 0.0f, -3e30f}, 2e30f},
                          {{-3e38f, -3e38f, -3e38f}, 3e38f}};
    const float components[] = {0.0f,    -0.0f, 1.0f,   -1.0f, 0.5f,  -0.5f,   1e-38f,
                                -1e-45f, 1e30f, -3e38f, 0.3f,  -0.7f, FLT_MIN, -FLT_MAX};
    int failures = 0;
    const auto expectSame = [&](const Cube& cube, const Point3D& q, const Point3D& d) {
        const __m128 low = _mm_setr_ps(cube.min.x, cube.min.y, cube.min.z, 0.0f);
        const __m128 edge = _mm_set1_ps(cube.edge);
        const ExitDirection direction(d);
        __m128 table = _mm_setr_ps(q.x, q.y, q.z, 0.0f), masked = table;
        const int expected = walk_references::ExitCubeByTable(low, edge, table, direction);
        const int face = ExitCubeFace(low, edge, masked, direction);
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, table);
        _mm_store_ps(b, masked);
        if (face == expected && std::memcmp(a, b, 3 * sizeof(float)) == 0) return;
        if (++failures > 10) return;
        ADD_FAILURE() << "from " << q.x << " " << q.y << " " << q.z << " along " << d.x << " "
                      << d.y << " " << d.z << ": face " << face << " point " << b[0] << " " << b[1]
                      << " " << b[2] << ", table face " << expected << " point " << a[0] << " "
                      << a[1] << " " << a[2];
    };
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> place(0, 2);
    for (const Cube& cube : cubes) {
        // A point of the cube with each coordinate at its low face, its high face or inside
        // (0, 1/2 or a random fraction, beyond the cube for fractions past 1).
        const auto at = [&](float fx, float fy, float fz) {
            return cube.min + Point3D{fx, fy, fz} * cube.edge;
        };
        const float fractions[] = {0.0f, 0.5f, 1.0f, 1.25f};
        for (const float fx : fractions)
            for (const float fy : fractions)
                for (const float fz : fractions)
                    for (const float dx : components)
                        for (const float dy : components)
                            for (const float dz : components)
                                expectSame(cube, at(fx, fy, fz), {dx, dy, dz});
        // Rays from inside aimed at a corner, an edge or a face's middle: near-ties whose
        // cross products round either way.
        const auto fraction = [&]() {
            const int kind = place(generator);
            return kind == 0 ? 0.0f : (kind == 1 ? 1.0f : unit(generator));
        };
        for (int i = 0; i < 20000; ++i) {
            const Point3D q = at(unit(generator), unit(generator), unit(generator));
            const Point3D target = at(fraction(), fraction(), fraction());
            expectSame(cube, q, target - q);
        }
    }
    EXPECT_EQ(failures, 0);
}

// The root entry (its float test and the double test it leaves close cases to) against the
// double test alone.
TEST(Walks, RootEntryMatchesTheDoubleEntryBitForBit) {
    // Far from the world's origin on x and with full mantissas, so that differences round.
    const Point3D low{1000.3f, -3.2718f, -1.4142f}, high{1006.7f, 3.1416f, 1.7321f};
    const Point3D corner = high, centre = (low + high) * 0.5f;
    const float ulp = std::nextafter(high.x, FLT_MAX) - high.x;
    struct Case {
        const char* name;
        Point3D origin;
        Point3D direction;
        float limit;
    };
    const Case cases[] = {
        {"straight in", {990, 0, 0}, {1, 0, 0}, 0.0f},
        {"behind", {990, 0, 0}, {-1, 0, 0}, 0.0f},
        {"origin inside", centre, {1, 1, 1}, 0.0f},
        {"origin on a face", {high.x, 0, 0}, {1, 0, 0}, 0.0f},
        {"at a corner", corner + Point3D{1, 1, 1}, {-1, -1, -1}, 0.0f},
        {"an ulp past a corner", corner + Point3D{1, 1, 1}, {-1, -1, -1 + 1e-7f}, 0.0f},
        {"grazing a face", {990, high.y, 0}, {1, 0, 0}, 0.0f},
        {"an ulp above a face", {990, std::nextafter(high.y, FLT_MAX), 0}, {1, 0, 0}, 0.0f},
        {"grazing an edge", {990, high.y, high.z}, {1, 0, 0}, 0.0f},
        {"along an edge from outside", {990, high.y + 1, high.z}, {1, -1, 0}, 0.0f},
        {"two axes tied", {990, -10, 0}, {1, 1, 0}, 0.0f},
        {"parallel outside", {990, 5, 0}, {1, 0, 0}, 0.0f},
        {"parallel inside", {990, 0, 0}, {1, 0, -0.0f}, 0.0f},
        {"no direction", {990, 0, 0}, {0, 0, 0}, 0.0f},
        {"subnormal components", {990, 0, 0}, {1e-40f, 1e-41f, -1e-42f}, 0.0f},
        {"subnormal side speed", {990, 0, 0}, {1, 1e-44f, 0}, 0.0f},
        {"subnormal lead speed", {990, 0, 0}, {1e-40f, 0, 0}, 0.0f},
        {"far origin", {-1e30f, 0, 0}, {1, 0, 0}, 0.0f},
        {"far origin, slanted", {-1e30f, -1e30f, 0}, {1, 1, 1e-30f}, 0.0f},
        {"far origin missing", {-1e30f, 1e30f, 0}, {1, 1, 0}, 0.0f},
        {"huge direction", {990, 0, 0}, {3e38f, 1e38f, 0}, 0.0f},
        {"overflowing difference", {-3e38f, 0, 0}, {1, 0, 0}, 0.0f},
        {"limit before the box", {990, 0, 0}, {1, 0, 0}, 9.0f},
        {"limit at the entry", {990, 0, 0}, {1, 0, 0}, 10.0f},
        {"limit past the entry", {990, 0, 0}, {1, 0, 0}, 10.5f},
        {"infinite direction", {990, 0, 0}, {INFINITY, 0, 0}, 0.0f},
        {"NaN origin", {NAN, 0, 0}, {1, 0, 0}, 0.0f},
    };
    const auto expectSame = [&](const Ray& ray, float limit) {
        const Point3D unset{-7, -7, -7};
        Point3D plain = unset, quick = unset;
        const bool expected = walk_references::EnterBoxInDouble(low, high, ray, plain, limit);
        EXPECT_EQ(EnterBox(low, high, ray, quick, limit), expected);
        EXPECT_EQ(std::memcmp(&plain, &quick, sizeof plain), 0)
            << plain.x << " " << plain.y << " " << plain.z << " / " << quick.x << " " << quick.y
            << " " << quick.z;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(Ray::FromOrigin(c.origin, c.direction), c.limit);
    }
    // Rays aimed within a few float steps of the box's faces, edges and corners from near and
    // far, where float parameters tie; and plain random rays.
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 2), steps(-3, 3), scale(0, 6);
    const auto edgeValue = [&](float lo, float hi) {
        const int at = pick(generator);
        const float base =
            at == 0 ? lo : (at == 1 ? hi : lo + (hi - lo) * 0.5f * (1 + unit(generator)));
        return base + static_cast<float>(steps(generator)) * ulp;
    };
    for (int i = 0; i < 100000; ++i) {
        const Point3D target{edgeValue(low.x, high.x), edgeValue(low.y, high.y),
                             edgeValue(low.z, high.z)};
        const float reach = std::pow(10.0f, static_cast<float>(scale(generator)));
        const Point3D away{unit(generator), unit(generator), unit(generator)};
        const Point3D origin = target + away * reach;
        Point3D direction = target - origin;
        if (i % 4 == 0) direction.x = 0.0f;
        const float limit = i % 3 == 0 ? 1.0f + static_cast<float>(steps(generator)) * 1e-7f : 0.0f;
        SCOPED_TRACE(testing::Message() << "ray " << i);
        expectSame(Ray::FromOrigin(origin, direction), limit);
        if (HasFailure()) break;
    }
}

// Each tree's walks against its plain walk, every ray in each form, then again with the
// plain walk's nearest triangle excluded in both walks' stamps. The unfiltered queries of
// the octree, and the kd-tree's from inside its box, mostly go down the child boxes: their
// nearest hits are held to the plain walk's bit for bit (ties included), their occlusion to
// being blocked alike by a blocking triangle.
TEST(Walks, CompactWalksAnswerLikeThePlainWalksBitForBit) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const KDTree& kdTree = trees.kdTree.GetTree();
    const Octree& octree = trees.octree.GetOctree();
    ASSERT_TRUE(octree.IsCached());
    ASSERT_FALSE(octree.HasInstances());
    ElementMailbox kdReference, octreeReference;
    ElementMailbox& kdWalk = *kdTree.GetMailbox(0);
    ElementMailbox& octreeWalk = octree.GetMailbox(0);
    for (const RaySet& set : RaySets(tube)) {
        for (const Form form : kForms) {
            SCOPED_TRACE(set.name + ", " + FormName(form));
            uint32_t kdMismatches = 0, octreeMismatches = 0, hits = 0, offered = 0;
            std::string first;
            for (size_t i = 0; i < set.rays.size(); ++i) {
                const Ray& ray = set.rays[i];
                for (int excluded = 0; excluded < 2; ++excluded) {
                    int32_t kdOut = -1, octreeOut = -1;
                    if (excluded != 0) {
                        // The triangle the nearest walk found, kept out of both walks.
                        kdOut =
                            KDTreeAnswer(kdTree, ray, Form::kNearest, true, kdReference).element;
                        octreeOut = OctreeAnswer(octree, ray, Form::kNearest, true, octreeReference)
                                        .element;
                        if (kdOut < 0 && octreeOut < 0) continue;
                    }
                    const auto exclude = [](ElementMailbox& a, ElementMailbox& b, int32_t e,
                                            bool on) {
                        if (e < 0) return;
                        for (ElementMailbox* m : {&a, &b})
                            on ? m->Exclude(static_cast<uint32_t>(e))
                               : m->Readmit(static_cast<uint32_t>(e));
                    };
                    exclude(kdReference, kdWalk, kdOut, true);
                    exclude(octreeReference, octreeWalk, octreeOut, true);
                    const Answer kdExpected = KDTreeAnswer(kdTree, ray, form, true, kdReference);
                    const Answer kdFound = KDTreeAnswer(kdTree, ray, form, false, kdWalk);
                    if (form != Form::kUnstamped) {
                        const Answer expected =
                            OctreeAnswer(octree, ray, form, true, octreeReference);
                        const Answer found = OctreeAnswer(octree, ray, form, false, octreeWalk);
                        if (!AnswersAlike(octree, ray, form, found, expected, octreeWalk)) {
                            if (octreeMismatches++ == 0)
                                first += "octree ray " + std::to_string(i) + ": " +
                                         Describe(found) + " against " + Describe(expected) + "; ";
                        }
                    }
                    exclude(kdReference, kdWalk, kdOut, false);
                    exclude(octreeReference, octreeWalk, octreeOut, false);
                    hits += kdExpected.found ? 1 : 0;
                    offered += static_cast<uint32_t>(kdExpected.offered.size());
                    if (!AnswersAlike(kdTree, ray, form, kdFound, kdExpected, kdWalk) &&
                        kdMismatches++ == 0)
                        first += "kd-tree ray " + std::to_string(i) + ": " + Describe(kdFound) +
                                 " against " + Describe(kdExpected) + "; ";
                }
            }
            EXPECT_EQ(kdMismatches, 0u) << first;
            EXPECT_EQ(octreeMismatches, 0u) << first;
            // The set reaches the tube, and the filter sees candidates.
            EXPECT_GT(hits, set.rays.size() / 20);
            if (form == Form::kFiltered) {
                EXPECT_GT(offered, hits);
            }
        }
    }
}

// Each tree's walks against its plain walk for rays whose speeds the box tests take apart
// lane by lane: components of either zero, tiny ones on either side of the group-box test's
// floor (1e-20) and subnormal ones, beside ordinary ones, from points in and around the
// tube's box. Occlusion is held to being blocked alike, by a blocking triangle.
TEST(Walks, WalksWithStillAndTinySpeedsAnswerLikeThePlainWalks) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const Octree& octree = trees.octree.GetOctree();
    const KDTree& kdTree = trees.kdTree.GetTree();
    ElementMailbox reference, kdReference;
    ElementMailbox& walk = octree.GetMailbox(0);
    ElementMailbox& kdWalk = *kdTree.GetMailbox(0);
    Point3D low = tube.vertices[0], high = tube.vertices[0];
    for (const Point3D& p : tube.vertices) {
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    const float special[] = {0.0f,   -0.0f,   1e-40f,   -1e-40f, 9.9e-21f,
                             1e-20f, -1e-20f, 1.1e-20f, 1e-19f,  -3e-12f};
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::vector<Ray> rays;
    for (int i = 0; i < 1200; ++i) {
        const Point3D o{low.x + (high.x - low.x) * unit(generator),
                        low.y + (high.y - low.y) * unit(generator),
                        low.z + (high.z - low.z) * unit(generator)};
        float d[3] = {component(generator), component(generator), component(generator)};
        // One or two axes given a special speed, the others kept.
        const size_t pick = static_cast<size_t>(i) % std::size(special);
        d[i % 3] = special[pick];
        if (i % 4 == 0) d[(i + 1) % 3] = special[(pick + 3) % std::size(special)];
        rays.push_back(Ray::FromOrigin(o, {d[0], d[1], d[2]}));
    }
    for (const Form form : {Form::kNearest, Form::kFiltered, Form::kOccluded}) {
        SCOPED_TRACE(FormName(form));
        uint32_t mismatches = 0, kdMismatches = 0, hits = 0, kdHits = 0;
        std::string first;
        for (size_t i = 0; i < rays.size(); ++i) {
            const Answer expected = OctreeAnswer(octree, rays[i], form, true, reference);
            const Answer found = OctreeAnswer(octree, rays[i], form, false, walk);
            hits += expected.found ? 1 : 0;
            if (!AnswersAlike(octree, rays[i], form, found, expected, walk) && mismatches++ == 0)
                first = "octree ray " + std::to_string(i) + ": " + Describe(found) + " against " +
                        Describe(expected) + "; ";
            const Answer kdExpected = KDTreeAnswer(kdTree, rays[i], form, true, kdReference);
            const Answer kdFound = KDTreeAnswer(kdTree, rays[i], form, false, kdWalk);
            kdHits += kdExpected.found ? 1 : 0;
            if (!AnswersAlike(kdTree, rays[i], form, kdFound, kdExpected, kdWalk) &&
                kdMismatches++ == 0)
                first += "kd-tree ray " + std::to_string(i) + ": " + Describe(kdFound) +
                         " against " + Describe(kdExpected);
        }
        EXPECT_EQ(mismatches, 0u) << first;
        EXPECT_EQ(kdMismatches, 0u) << first;
        EXPECT_GT(hits, rays.size() / 20);
        EXPECT_GT(kdHits, rays.size() / 20);
    }
}

bool SameHit(const OctreeHit& a, const OctreeHit& b) {
    return a.element == b.element &&
           (a.element < 0 || (Same(a.w0, b.w0) && Same(a.w1, b.w1) && a.source == b.source));
}

// One run of n rays from origin through both octree batches and the plain batches (whose
// stamps are reference's): how many nearest hits differ, whether any blocked flag differs,
// and the hit and blocked counts.
struct BatchComparison {
    uint32_t nearestMismatches = 0;
    bool occlusionDiffers = false;
    uint32_t hits = 0;
    uint32_t blocked = 0;
};

BatchComparison CompareOctreeBatches(const Octree& octree,
                                     walk_references::OctreeNearestBatch& plainNearest,
                                     ElementMailbox& reference, uint32_t n, const Point3D& origin,
                                     const Point3D* directions, const Point3D* targets) {
    BatchComparison comparison;
    std::vector<OctreeHit> expectedHits(n), foundHits(n);
    std::vector<uint32_t> indices(n);
    std::vector<Point3D> points(n);
    std::vector<const WalkNode*> leaves(n);
    comparison.hits = plainNearest.Trace(n, origin, directions, expectedHits.data());
    EXPECT_EQ(octree.IntersectNearestBatch(n, origin, directions, foundHits.data(), indices.data(),
                                           points.data(), leaves.data(), 0),
              comparison.hits);
    for (uint32_t k = 0; k < n; ++k)
        comparison.nearestMismatches += SameHit(foundHits[k], expectedHits[k]) ? 0 : 1;
    std::vector<uint8_t> expected(n), found(n);
    comparison.blocked = walk_references::OctreeOccludedBatch(octree, n, origin, targets,
                                                              expected.data(), reference);
    EXPECT_EQ(octree.IsOccludedBatch(n, origin, targets, found.data(), 0), comparison.blocked);
    comparison.occlusionDiffers = found != expected;
    return comparison;
}

// The rays the batches store in pieces for the walks are the plain rays bit for bit: every
// field, the flags (an unbounded ray's open end, never an open start) included.
TEST(Walks, RaysInPiecesAreThePlainRaysBitForBit) {
    const auto bits = [](const Point3D& p) {
        return std::array<uint32_t, 3>{std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                                       std::bit_cast<uint32_t>(p.z)};
    };
    const auto expectSame = [&](const Ray& pieces, const Ray& plain) {
        EXPECT_EQ(bits(pieces.origin), bits(plain.origin));
        EXPECT_EQ(bits(pieces.end), bits(plain.end));
        EXPECT_EQ(bits(pieces.direction), bits(plain.direction));
        EXPECT_EQ(pieces.openStart, plain.openStart);
        EXPECT_EQ(pieces.openEnd, plain.openEnd);
    };
    const std::pair<Point3D, Point3D> cases[] = {
        {{0, 0, 0}, {1, 2, 3}},
        {{-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f}},
        {{1e30f, -1e-30f, 3.5f}, {-2e30f, 7e-38f, 3.5f}},
        {{0.1f, 0.2f, 0.3f}, {-0.7f, 1e-8f, FLT_MAX}},
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z << " / " << b.x << " "
                                        << b.y << " " << b.z);
        expectSame(SegmentInPieces(a, b), Ray::Segment(a, b));
        expectSame(FromOriginInPieces(a, b), Ray::FromOrigin(a, b));
    }
}

// The batch walks against the plain batches over the node tree, ray by ray and bit for bit:
// runs of rays moved to their first ray's origin, nearest hits along their directions, and
// occlusion on segments reaching past the box for unbounded rays and to their own ends
// (corners and edges) for segments; then again with every seventh triangle excluded.
TEST(Walks, BatchWalksAnswerLikeThePlainBatches) {
    constexpr size_t kRun = 64;
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const Octree& octree = trees.octree.GetOctree();
    ASSERT_TRUE(octree.IsCached());
    ASSERT_FALSE(octree.HasInstances());
    Point3D low, high;
    ASSERT_TRUE(octree.GetBounds(low, high));
    const float reach = 2.0f * Length(high - low);
    ElementMailbox reference;
    reference.Reserve(octree.GetTriangleCount());
    ElementMailbox& walk = octree.GetMailbox(0);
    const auto exclude = [&](bool on) {
        for (uint32_t id = 0; id < octree.GetTriangleCount(); id += 7) {
            for (ElementMailbox* m : {&reference, &walk})
                on ? m->Exclude(id) : m->Readmit(id);
        }
    };
    walk_references::OctreeNearestBatch plainNearest(octree, reference);
    for (const RaySet& set : RaySets(tube)) {
        for (const bool excluded : {false, true}) {
            SCOPED_TRACE(set.name + (excluded ? ", with excluded triangles" : ""));
            exclude(excluded);
            uint32_t nearestMismatches = 0, occlusionMismatches = 0, hits = 0, blocked = 0;
            for (size_t first = 0; first < set.rays.size(); first += kRun) {
                const auto n = static_cast<uint32_t>(std::min(kRun, set.rays.size() - first));
                const Point3D origin = set.rays[first].origin;
                std::vector<Point3D> directions(n), targets(n);
                for (uint32_t k = 0; k < n; ++k) {
                    const Ray& ray = set.rays[first + k];
                    directions[k] = ray.direction;
                    targets[k] =
                        ray.openEnd ? origin + ray.direction * reach : ray.origin + ray.direction;
                }
                const BatchComparison run = CompareOctreeBatches(
                    octree, plainNearest, reference, n, origin, directions.data(), targets.data());
                nearestMismatches += run.nearestMismatches;
                occlusionMismatches += run.occlusionDiffers ? 1 : 0;
                hits += run.hits;
                blocked += run.blocked;
            }
            exclude(false);
            EXPECT_EQ(nearestMismatches, 0u);
            EXPECT_EQ(occlusionMismatches, 0u);
            // The set is partly hit and partly blocked: both answers are exercised.
            EXPECT_GT(hits, set.rays.size() / 20);
            EXPECT_LT(hits, set.rays.size());
            EXPECT_GT(blocked, set.rays.size() / 20);
            EXPECT_LT(blocked, set.rays.size());
        }
    }
}

// Adds count right triangles in the plane z = 0, their right-angle corners on a grid of
// eighths up to lastCell, their legs powers of two from 2^smallestPower to 2, so that every
// triangle over a point gives a ray the same parameter; drawn from generator.
void AppendPlaneOfTies(Soup& scene, uint32_t count, std::mt19937& generator, int lastCell,
                       int smallestPower) {
    std::uniform_int_distribution<int> cell(0, lastCell), size(smallestPower, 1), corner(0, 3);
    for (uint32_t i = 0; i < count; ++i) {
        const float leg = std::ldexp(1.0f, size(generator));
        const Point3D a{0.125f * static_cast<float>(cell(generator)),
                        0.125f * static_cast<float>(cell(generator)), 0.0f};
        const float sx = corner(generator) % 2 == 0 ? leg : -leg;
        const float sy = corner(generator) < 2 ? leg : -leg;
        const auto first = static_cast<uint32_t>(scene.vertices.size());
        scene.vertices.insert(scene.vertices.end(),
                              {a, a + Point3D{sx, 0, 0}, a + Point3D{0, sy, 0}});
        scene.indices.insert(scene.indices.end(), {first, first + 1, first + 2});
    }
}

// Ties that the order of the leaves decides: right triangles of sizes 1/4 to 2 overlapping in
// one plane, where every triangle a ray meets gives the same parameter, over a soup that
// deepens the trees; rays from above, unbounded and as segments. Each tree's nearest hit is
// its plain walk's, bit for bit, although the walks down the child boxes (the octree's, and
// the kd-tree's from inside its box) meet the leaves in another order.
TEST(Walks, TiesInOnePlaneFollowEachTreesLeafOrder) {
    Soup scene = triangle_soup::MakeSoup(600, 4.0f, 0.3f, 11, {0.0f, 0.0f, 0.5f});
    std::mt19937 generator(5);
    AppendPlaneOfTies(scene, 400, generator, 24, -2);
    const Trees trees(scene);
    const Octree& octree = trees.octree.GetOctree();
    ASSERT_TRUE(octree.IsCached());
    const KDTree& kdTree = trees.kdTree.GetTree();
    ElementMailbox reference, kdReference;
    reference.Reserve(octree.GetTriangleCount());
    kdReference.Reserve(octree.GetTriangleCount());
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    uint32_t mismatches = 0, planeHits = 0, kdMismatches = 0, kdInside = 0;
    std::string first;
    for (int i = 0; i < 20000; ++i) {
        const Point3D target{3.0f * unit(generator), 3.0f * unit(generator), 0.0f};
        const Point3D origin =
            target + Point3D{4.0f * unit(generator) - 2.0f, 4.0f * unit(generator) - 2.0f,
                             0.5f + 5.0f * unit(generator)};
        const Ray ray = i % 2 == 0 ? Ray::FromOrigin(origin, target - origin)
                                   : Ray::Segment(origin, target + (target - origin) * 0.5f);
        const Answer expected = OctreeAnswer(octree, ray, Form::kNearest, true, reference);
        const Answer found = OctreeAnswer(octree, ray, Form::kNearest, false, octree.GetMailbox(0));
        planeHits += expected.found && expected.element >= 600 ? 1 : 0;
        if (!(found == expected) && mismatches++ == 0)
            first = "ray " + std::to_string(i) + ": " + Describe(found) + " against " +
                    Describe(expected);
        const Answer kdExpected = KDTreeAnswer(kdTree, ray, Form::kNearest, true, kdReference);
        const Answer kdFound =
            KDTreeAnswer(kdTree, ray, Form::kNearest, false, *kdTree.GetMailbox(0));
        kdInside += kdTree.IsInside(ray.origin, 0.0f) ? 1 : 0;
        if (!(kdFound == kdExpected) && kdMismatches++ == 0)
            first += "kd-tree ray " + std::to_string(i) + ": " + Describe(kdFound) + " against " +
                     Describe(kdExpected);
    }
    EXPECT_EQ(mismatches, 0u) << first;
    EXPECT_EQ(kdMismatches, 0u) << first;
    // Many rays start inside the kd-tree's box, where its queries go down the boxes.
    EXPECT_GT(kdInside, 5000u);
    // Most rays end on the plane, where ties are the rule.
    EXPECT_GT(planeHits, 10000u);
    walk_references::OctreeNearestBatch plainNearest(octree, reference);
    uint32_t batchMismatches = 0, occlusionMismatches = 0;
    constexpr uint32_t kRun = 64;
    for (int run = 0; run < 200; ++run) {
        const Point3D origin{4.0f * unit(generator) - 0.5f, 4.0f * unit(generator) - 0.5f,
                             0.5f + 5.0f * unit(generator)};
        std::vector<Point3D> directions(kRun), targets(kRun);
        for (uint32_t k = 0; k < kRun; ++k) {
            targets[k] = {3.0f * unit(generator), 3.0f * unit(generator), -0.5f};
            directions[k] = targets[k] - origin;
        }
        const BatchComparison compared = CompareOctreeBatches(
            octree, plainNearest, reference, kRun, origin, directions.data(), targets.data());
        batchMismatches += compared.nearestMismatches;
        occlusionMismatches += compared.occlusionDiffers ? 1 : 0;
    }
    EXPECT_EQ(batchMismatches, 0u);
    EXPECT_EQ(occlusionMismatches, 0u);
}

// The octree's batches where they step over nodes whose contents a line misses, against the
// plain batches bit for bit: from an empty middle, a tube vertex and a box corner, along the
// axes (signed zeros), with tiny and subnormal components, diagonally, in narrow cones (packets
// that stay together) and at random, with segments ending inside the tree and beyond it, in
// runs of several lengths (four-ray groups and the rest), with and without excluded triangles.
TEST(Walks, OctreeBatchesSkipMissedContentsLikeThePlainBatches) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const Octree& octree = trees.octree.GetOctree();
    Point3D low, high;
    ASSERT_TRUE(octree.GetBounds(low, high));
    const float extent = Length(high - low);
    ElementMailbox reference;
    reference.Reserve(octree.GetTriangleCount());
    ElementMailbox& walk = octree.GetMailbox(0);
    walk_references::OctreeNearestBatch plainNearest(octree, reference);
    const std::vector<Point3D> table = {
        {1, 0, 0},  {-1, 0, 0},    {0, 1, 0},         {0, -1, 0},     {0, 0, 1},
        {0, 0, -1}, {-0.0f, 0, 1}, {0, -0.0f, -1},    {1e-30f, 1, 0}, {1, -1e-40f, 1e-40f},
        {1, 1, 1},  {-1, 1, -1},   {1, 1e-7f, -1e-7f}};
    std::mt19937 generator(777);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const Point3D origins[] = {(low + high) * 0.5f, tube.vertices[37], low};
    uint32_t hits = 0, blocked = 0, rays = 0;
    for (const bool excluded : {false, true}) {
        for (uint32_t id = 0; id < octree.GetTriangleCount(); id += 5) {
            for (ElementMailbox* m : {&reference, &walk})
                excluded ? m->Exclude(id) : m->Readmit(id);
        }
        for (const Point3D& origin : origins) {
            std::vector<Point3D> directions = table;
            const Point3D axis{unit(generator), unit(generator), unit(generator)};
            for (int k = 0; k < 64; ++k) {
                const Point3D spread{unit(generator), unit(generator), unit(generator)};
                directions.push_back(k % 2 == 0 ? axis + spread * 0.02f : spread);
            }
            for (const uint32_t n : {5u, 9u, static_cast<uint32_t>(directions.size())}) {
                for (const float reach : {0.25f, 1.0f, 2.0f}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "origin " << origin.x << " " << origin.y << " " << origin.z
                                 << ", " << n << " rays, reach " << reach
                                 << (excluded ? ", with excluded triangles" : ""));
                    std::vector<Point3D> targets(n);
                    for (uint32_t k = 0; k < n; ++k)
                        targets[k] = origin + directions[k] * (reach * extent);
                    const BatchComparison run =
                        CompareOctreeBatches(octree, plainNearest, reference, n, origin,
                                             directions.data(), targets.data());
                    EXPECT_EQ(run.nearestMismatches, 0u);
                    EXPECT_FALSE(run.occlusionDiffers);
                    hits += run.hits;
                    blocked += run.blocked;
                    rays += n;
                }
            }
        }
        for (uint32_t id = 0; id < octree.GetTriangleCount(); id += 5) {
            for (ElementMailbox* m : {&reference, &walk})
                m->Readmit(id);
        }
    }
    // Both answers occur, so the skipped nodes sit beside tested ones.
    EXPECT_GT(hits, rays / 10);
    EXPECT_LT(hits, rays);
    EXPECT_GT(blocked, rays / 10);
    EXPECT_LT(blocked, rays);
}

// Rays from points exactly on the kd-tree's split planes (where the walk's side rule
// decides which child comes first), with the plane's axis component positive, negative,
// +0 and -0, and rays crossing planes exactly at a leaf's far end: each walk form against
// the plain walk, bit for bit (occlusion: blocked alike, by a blocking triangle).
TEST(Walks, KDTreeWalksFromSplitPlanesAnswerLikeThePlainWalk) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const KDTree& tree = trees.kdTree.GetTree();
    ElementMailbox reference;
    ElementMailbox& walk = *tree.GetMailbox(0);
    std::vector<const KDTree*> inner;
    std::vector<const KDTree*> open{&tree};
    while (!open.empty() && inner.size() < 400) {
        const KDTree* node = open.back();
        open.pop_back();
        if (node->childCount == 0) continue;
        inner.push_back(node);
        open.push_back(node->children[0].get());
        open.push_back(node->children[1].get());
    }
    std::mt19937 generator(4242);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Ray> rays;
    for (const KDTree* node : inner) {
        const uint32_t axis = node->splitAxis;
        Point3D on = (node->boxMin + node->boxMax) * 0.5f;
        (axis == 0 ? on.x : axis == 1 ? on.y : on.z) = node->splitPosition;
        for (const float along : {1.0f, -1.0f, 0.0f, -0.0f}) {
            Point3D d{unit(generator), unit(generator), unit(generator)};
            (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = along;
            if (d.x == 0 && d.y == 0 && d.z == 0) d.x = 1.0f;
            rays.push_back(Ray::FromOrigin(on, d));
        }
        // From a corner of the node's box through the plane's middle.
        rays.push_back(Ray::FromOrigin(node->boxMin, on - node->boxMin));
    }
    uint32_t mismatches = 0, hits = 0;
    std::string first;
    for (const Form form : kForms) {
        for (size_t i = 0; i < rays.size(); ++i) {
            const Answer expected = KDTreeAnswer(tree, rays[i], form, true, reference);
            const Answer found = KDTreeAnswer(tree, rays[i], form, false, walk);
            hits += expected.found ? 1 : 0;
            if (!AnswersAlike(tree, rays[i], form, found, expected, walk) && mismatches++ == 0)
                first = std::string(FormName(form)) + ", ray " + std::to_string(i) + ": " +
                        Describe(found) + " against " + Describe(expected);
        }
    }
    EXPECT_EQ(mismatches, 0u) << first;
    EXPECT_GT(hits, rays.size() / 4);
}

// The kd-tree's root clip against its plain form, bit for bit: the walks' ray sets, and rays
// along the axes and from the box's faces, corners and just outside them.
TEST(Walks, KDTreeRootClipMatchesThePlainClipBitForBit) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const KDTree& tree = trees.kdTree.GetTree();
    std::vector<Ray> rays;
    for (const RaySet& set : RaySets(tube))
        rays.insert(rays.end(), set.rays.begin(), set.rays.end());
    const Point3D low = tree.boxMin, high = tree.boxMax;
    const float step = KDTree::kTolerance;
    for (const float x : {low.x - step, low.x, 0.5f * (low.x + high.x), high.x, high.x + step}) {
        for (const float z : {low.z - 2 * step, low.z, high.z, high.z + 2 * step}) {
            for (const Point3D d : {Point3D{1, 0, 0}, Point3D{-1, 0, 0}, Point3D{0, 0, 1},
                                    Point3D{0, 1, -1}, Point3D{1, -2, 3}, Point3D{-1, 1e-30f, 0}}) {
                rays.push_back(Ray::FromOrigin({x, low.y, z}, d));
                rays.push_back(Ray::FromOrigin({x, high.y + 3 * step, z}, d));
            }
        }
    }
    uint32_t mismatches = 0, ranges = 0;
    for (const Ray& ray : rays) {
        float t0 = -1.0f, t1 = -1.0f, plain0 = -1.0f, plain1 = -1.0f;
        const bool found = tree.FindRange(ray.origin, ray.direction, t0, t1);
        const bool expected =
            walk_references::KDTreeRange(tree, ray.origin, ray.direction, plain0, plain1);
        ranges += expected ? 1 : 0;
        if (found != expected || (expected && (!Same(t0, plain0) || !Same(t1, plain1))))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(ranges, rays.size() / 2);
}

// The kd-tree's batches from one origin against its single walks from that origin, bit for
// bit: pinhole rays from outside the tree, rays from inside in every direction (those of a
// final gather) and in narrow cones (rays that stay together for many leaves), with ties at
// shared corners and edges, each with and without a triangle excluded.
TEST(Walks, KDTreeBatchesAnswerLikeItsSingleWalksBitForBit) {
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const KDTree& tree = trees.kdTree.GetTree();
    ElementMailbox& mailbox = *tree.GetMailbox(0);
    const std::vector<RaySet> sets = RaySets(tube);
    std::mt19937 generator(777);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    struct Batch {
        std::string name;
        Point3D origin;
        std::vector<Point3D> directions;
    };
    std::vector<Batch> batches;
    // Each 256 rays of a set from the origin of the first (the pinhole rays share theirs).
    for (const RaySet& set : sets) {
        for (size_t first = 0; first + 256 <= set.rays.size(); first += 256) {
            Batch batch{set.name, set.rays[first].origin, {}};
            for (size_t i = first; i < first + 256; ++i)
                batch.directions.push_back(set.rays[i].direction);
            batches.push_back(batch);
        }
    }
    // Cones about random rays' directions, from their origins, 1 to 30 degrees wide.
    const RaySet& random = sets[1];
    for (int k = 0; k < 24; ++k) {
        const Ray& axis = random.rays[static_cast<size_t>(k)];
        const float spread = std::tan((1.0f + 29.0f * static_cast<float>(k) / 23.0f) * kPi / 180);
        Batch batch{"cone " + std::to_string(k), axis.origin, {}};
        for (int i = 0; i < 200; ++i) {
            const Point3D wobble{unit(generator), unit(generator), unit(generator)};
            batch.directions.push_back(axis.direction + wobble * spread);
        }
        batches.push_back(batch);
    }
    std::vector<SurfaceParameters> results;
    uint32_t hits = 0;
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.name);
        const auto n = static_cast<uint32_t>(batch.directions.size());
        for (int excluded = 0; excluded < 2; ++excluded) {
            int32_t out = -1;
            if (excluded != 0) {
                // The first ray's nearest triangle, kept out of every walk.
                SurfaceParameters hit{0.0f, 0.0f, -1, 0};
                Point3D point;
                tree.IntersectNearest(Ray::FromOrigin(batch.origin, batch.directions[0]), hit,
                                      point, 0);
                out = hit.element;
                if (out < 0) continue;
                mailbox.Exclude(static_cast<uint32_t>(out));
            }
            results.assign(n, SurfaceParameters{0.0f, 0.0f, -2, 0});
            const uint32_t found = tree.IntersectNearestBatch(
                n, batch.origin, batch.directions.data(), results.data(), 0);
            uint32_t expectedHits = 0, mismatches = 0;
            std::string first;
            for (uint32_t i = 0; i < n; ++i) {
                SurfaceParameters hit{0.0f, 0.0f, -1, 0};
                Point3D point;
                const bool single = tree.IntersectNearest(
                    Ray::FromOrigin(batch.origin, batch.directions[i]), hit, point, 0);
                expectedHits += single ? 1 : 0;
                const SurfaceParameters& got = results[i];
                const bool same =
                    single ? got.element == hit.element && Same(got.u, hit.u) && Same(got.v, hit.v)
                           : got.element == -1;
                if (!same && mismatches++ == 0)
                    first = "ray " + std::to_string(i) + ": " + std::to_string(got.element) +
                            " against " + std::to_string(single ? hit.element : -1);
            }
            if (out >= 0) mailbox.Readmit(static_cast<uint32_t>(out));
            EXPECT_EQ(mismatches, 0u) << first;
            EXPECT_EQ(found, expectedHits);
            hits += expectedHits;
        }
    }
    EXPECT_GT(hits, static_cast<uint32_t>(batches.size()) * 20);
}

// Puts the walks' choice of copies back as it was when a test ends.
class CopyChoiceRestorer {
  public:
    CopyChoiceRestorer() : m_wide(WideCopiesInUse()) {}
    ~CopyChoiceRestorer() { UseWideCopies(m_wide); }
    CopyChoiceRestorer(const CopyChoiceRestorer&) = delete;
    CopyChoiceRestorer& operator=(const CopyChoiceRestorer&) = delete;

  private:
    bool m_wide;
};

// Notes every candidate and stops the visit at every fifth triangle.
bool VisitRecordingFilter(const HitCandidate& candidate) {
    static_cast<std::vector<int32_t>*>(candidate.context)->push_back(candidate.element);
    return candidate.element % 5 == 0;
}

// Every single-ray answer of an octree for one ray: nearest, filtered nearest, nearest within
// a limit, occlusion and the visit of its hits.
std::vector<Answer> SingleAnswers(const Octree& octree, const Ray& ray) {
    ElementMailbox& walk = octree.GetMailbox(0);
    std::vector<Answer> answers;
    for (const Form form : {Form::kNearest, Form::kFiltered, Form::kOccluded})
        answers.push_back(OctreeAnswer(octree, ray, form, false, walk));
    Answer limited;
    OctreeHit hit;
    limited.t = 0.5f * Length(ray.direction);
    limited.found =
        octree.IntersectNearest(ray, hit, limited.point, limited.t, nullptr, nullptr, -1, 0);
    limited.element = hit.element;
    limited.w0 = hit.w0;
    limited.w1 = hit.w1;
    answers.push_back(limited);
    Answer visit;
    visit.found = octree.VisitHits(ray, &VisitRecordingFilter, &visit.offered, -1, 0);
    answers.push_back(visit);
    return answers;
}

// The batch answers for runs of rays moved to their first ray's origin: nearest hits along
// their directions, then the blocked flags of segments to their ends (unbounded rays: past
// the tree), each as (element, weights) and (flag) rows.
std::vector<Answer> BatchAnswers(const Octree& octree, const std::vector<Ray>& rays, float reach) {
    constexpr size_t kRun = 64;
    std::vector<Answer> answers;
    for (size_t first = 0; first < rays.size(); first += kRun) {
        const auto n = static_cast<uint32_t>(std::min(kRun, rays.size() - first));
        const Point3D origin = rays[first].origin;
        std::vector<Point3D> directions(n), targets(n), points(n);
        for (uint32_t k = 0; k < n; ++k) {
            const Ray& ray = rays[first + k];
            directions[k] = ray.direction;
            targets[k] = ray.openEnd ? origin + ray.direction * reach : ray.origin + ray.direction;
        }
        std::vector<OctreeHit> hits(n);
        std::vector<uint32_t> indices(n);
        std::vector<const WalkNode*> leaves(n);
        std::vector<uint8_t> blocked(n);
        Answer counts;
        counts.found = true;
        counts.element = static_cast<int32_t>(
            octree.IntersectNearestBatch(n, origin, directions.data(), hits.data(), indices.data(),
                                         points.data(), leaves.data(), 0));
        counts.offered.push_back(static_cast<int32_t>(
            octree.IsOccludedBatch(n, origin, targets.data(), blocked.data(), 0)));
        answers.push_back(counts);
        for (uint32_t k = 0; k < n; ++k) {
            Answer a;
            a.found = hits[k].element >= 0;
            a.element = hits[k].element;
            a.w0 = hits[k].w0;
            a.w1 = hits[k].w1;
            a.offered = {blocked[k]};
            answers.push_back(a);
        }
    }
    return answers;
}

// The walks' ray sets over a tube whose tree has the box [low, high], with rays from on the
// tube (from vertices, edges and faces: along the normal both ways, along an edge, anywhere,
// and segments into the box), rays along the axes and nearly so, which cross no plane of the
// other axes, and rays from far beyond the restart distance.
std::vector<RaySet> WideCopyRaySets(const Soup& tube, const Point3D& low, const Point3D& high) {
    const Point3D centre = (low + high) * 0.5f;
    const float extent = Length(high - low);
    std::vector<RaySet> sets = RaySets(tube);
    RandomDraws draws(4242, low, high);
    RaySet onMesh{"from on the mesh", {}}, alongAxes{"along the axes", {}};
    RaySet far{"from far away", {}};
    const Point3D axes[] = {{1, 0, 0}, {-1, 0, 0},     {0, 1, 0},      {0, -1, 0},
                            {0, 0, 1}, {0, 0, -1},     {-0.0f, 0, 1},  {1, -0.0f, -0.0f},
                            {0, 1, 1}, {1e-30f, 1, 0}, {-1, 1e-40f, 0}};
    for (uint32_t i = 0; i < 1200; ++i) {
        // A vertex, a corner of edges, or a point inside a triangle.
        const uint32_t triangle = (i * 7919u) % tube.TriangleCount();
        const Point3D& a = tube.vertices[tube.indices[3 * triangle]];
        const Point3D& b = tube.vertices[tube.indices[3 * triangle + 1]];
        const Point3D& c = tube.vertices[tube.indices[3 * triangle + 2]];
        const Point3D on = i % 3 == 0 ? a : (i % 3 == 1 ? (a + b) * 0.5f : (a + b + c) / 3.0f);
        const Point3D normal = Cross(b - a, c - a);
        const Point3D direction = i % 4 == 0   ? normal
                                  : i % 4 == 1 ? normal * -1.0f
                                  : i % 4 == 2 ? b - a
                                               : draws.AnyDirection();
        onMesh.rays.push_back(i % 5 == 4 ? Ray::Segment(on, draws.InBox())
                                         : Ray::FromOrigin(on, direction));
        alongAxes.rays.push_back(Ray::FromOrigin(i % 4 == 0 ? on : draws.InBox(), axes[i % 11]));
        const Point3D from = centre + draws.AnyDirection() * (extent * (i % 2 == 0 ? 1e3f : 1e6f));
        far.rays.push_back(i % 3 == 0 ? Ray::Segment(from, draws.InBox())
                                      : Ray::FromOrigin(from, draws.InBox() - from));
    }
    sets.push_back(onMesh);
    sets.push_back(alongAxes);
    sets.push_back(far);
    return sets;
}

// The walks' wide copies (AVX2) beside their baseline copies on one tree and one processor,
// bit for bit: every single-ray form and both batches, over the bench's ray kinds and rays from
// on the mesh, along the axes and from far away, on a cached tree and on an uncached one with
// placed instances.
TEST(Walks, OctreeWideCopiesAnswerLikeTheBaselineCopiesBitForBit) {
    if (!ProcessorRunsWideCopies()) GTEST_SKIP() << "the processor runs no wide copies";
    const CopyChoiceRestorer restorer;
    const Soup tube = KnotTube(120, 16);
    const Trees trees(tube);
    const Octree& cached = trees.octree.GetOctree();
    ASSERT_TRUE(cached.IsCached());
    // The knot's own mesh read uncached, with two smaller knots placed across it.
    const Soup small = KnotTube(40, 8);
    const Handle<GeometryPrimitive> smallMesh(new MeshShape(triangle_soup::ToMesh(small)));
    const float scaled[2][12] = {{0.4f, 0, 0, 1.0f, 0, 0.4f, 0, -0.5f, 0, 0, 0.4f, 0.2f},
                                 {0, -0.3f, 0, -1.5f, 0.3f, 0, 0, 1.0f, 0, 0, 0.3f, -0.3f}};
    const Transform frames[2] = {Transform::FromRows(scaled[0]), Transform::FromRows(scaled[1])};
    Octree uncached(Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(tube))));
    // Leaves of up to 20 triangles and 80 instances, subdivided as the octree tests build.
    constexpr uint32_t kInstanceLimit = 80, kElementLimit = 20, kBudget = 8;
    constexpr float kMinVolume = 1e-12f, kSmallNode = 1e-6f;
    for (uint32_t i = 0; i < 2; ++i)
        uncached.AddInstance(smallMesh, &frames[i], i + 1,
                             tube.TriangleCount() + i * small.TriangleCount(), kInstanceLimit,
                             kElementLimit, kBudget, kMinVolume, kSmallNode);
    ASSERT_TRUE(
        uncached.Build(kInstanceLimit, kElementLimit, kBudget, kMinVolume, kSmallNode, false));
    ASSERT_FALSE(uncached.IsCached());
    ASSERT_TRUE(uncached.HasInstances());

    Point3D low, high;
    ASSERT_TRUE(cached.GetBounds(low, high));
    const float extent = Length(high - low);
    const std::vector<RaySet> sets = WideCopyRaySets(tube, low, high);

    const std::pair<const char*, const Octree*> octrees[] = {{"cached", &cached},
                                                             {"uncached, instances", &uncached}};
    for (const auto& [treeName, octree] : octrees) {
        for (const RaySet& set : sets) {
            SCOPED_TRACE(set.name + ", " + treeName);
            std::vector<std::vector<Answer>> answers[2];
            for (const bool wide : {false, true}) {
                UseWideCopies(wide);
                ASSERT_EQ(WideCopiesInUse(), wide);
                for (const Ray& ray : set.rays)
                    answers[wide].push_back(SingleAnswers(*octree, ray));
                answers[wide].push_back(BatchAnswers(*octree, set.rays, 2.0f * extent));
            }
            uint32_t mismatches = 0, hits = 0;
            std::string first;
            for (size_t i = 0; i < answers[0].size(); ++i) {
                hits += !answers[0][i].empty() && answers[0][i][0].found ? 1 : 0;
                for (size_t k = 0; k < answers[0][i].size(); ++k) {
                    if (answers[1][i][k] == answers[0][i][k] || mismatches++ != 0) continue;
                    first = "ray " + std::to_string(i) + ", answer " + std::to_string(k) + ": " +
                            Describe(answers[1][i][k]) + " against " + Describe(answers[0][i][k]);
                }
            }
            EXPECT_EQ(mismatches, 0u) << first;
            EXPECT_GT(hits, set.rays.size() / 20);
        }
    }
}

// The kd-tree walk's wide copy against its baseline copy, bit for bit, in every form, with
// and without the nearest triangle excluded.
TEST(Walks, KDTreeWideCopyAnswersLikeTheBaselineCopyBitForBit) {
    if (!ProcessorRunsWideCopies()) GTEST_SKIP() << "the processor runs no wide copies";
    const CopyChoiceRestorer restorer;
    // The walks' tube and the bench's, whose leaves are fuller.
    for (const auto& [along, around] : {std::pair{120u, 16u}, std::pair{1000u, 100u}}) {
        SCOPED_TRACE("tube of " + std::to_string(along) + " x " + std::to_string(around));
        const Soup tube = KnotTube(along, around);
        const Trees trees(tube);
        const KDTree& tree = trees.kdTree.GetTree();
        ElementMailbox& mailbox = *tree.GetMailbox(0);
        for (const RaySet& set : WideCopyRaySets(tube, tree.boxMin, tree.boxMax)) {
            for (const Form form : kForms) {
                SCOPED_TRACE(set.name + ", " + FormName(form));
                uint32_t mismatches = 0, hits = 0;
                std::string first;
                for (size_t i = 0; i < set.rays.size(); ++i) {
                    const Ray& ray = set.rays[i];
                    for (int excluded = 0; excluded < 2; ++excluded) {
                        int32_t out = -1;
                        if (excluded != 0) {
                            out = KDTreeAnswer(tree, ray, Form::kNearest, false, mailbox).element;
                            if (out < 0) continue;
                            mailbox.Exclude(static_cast<uint32_t>(out));
                        }
                        const Answer wide = KDTreeAnswer(tree, ray, form, false, mailbox);
                        UseWideCopies(false);
                        const Answer baseline = KDTreeAnswer(tree, ray, form, false, mailbox);
                        UseWideCopies(true);
                        if (out >= 0) mailbox.Readmit(static_cast<uint32_t>(out));
                        hits += baseline.found ? 1 : 0;
                        if (!(wide == baseline) && mismatches++ == 0)
                            first = "ray " + std::to_string(i) + ": " + Describe(wide) +
                                    " against " + Describe(baseline);
                    }
                }
                EXPECT_EQ(mismatches, 0u) << first;
                EXPECT_GT(hits, set.rays.size() / 20);
            }
        }
    }
}

// Overlapping triangles in the plane z = 0 with legs of a power of two: a ray meets every one
// over its point at the same parameter.
Soup PlaneOfTies(uint32_t count, uint32_t seed) {
    Soup scene;
    std::mt19937 generator(seed);
    AppendPlaneOfTies(scene, count, generator, 12, -1);
    // One triangle high above, so that the plane lies across the tree's cubes rather than on
    // their faces: a ray then meets triangles of the plane in a cube before the cube of its
    // point.
    const auto first = static_cast<uint32_t>(scene.vertices.size());
    scene.vertices.insert(scene.vertices.end(),
                          {{0.3f, 0.2f, 1.7f}, {0.4f, 0.2f, 1.7f}, {0.3f, 0.3f, 1.7f}});
    scene.indices.insert(scene.indices.end(), {first, first + 1, first + 2});
    return scene;
}

// What a visit of the hits should offer: every triangle the ray meets within its reach that
// mailbox does not exclude, by the records one at a time.
std::vector<int32_t> HitsInReach(const Octree& octree, const Ray& ray,
                                 const ElementMailbox& mailbox) {
    const Ray walked = RelativeRay(ray, octree.GetRecordOrigin());
    const std::vector<TriangleRecord> records = octree.CopyRecords();
    std::vector<int32_t> ids;
    for (uint32_t id = 0; id < records.size(); ++id) {
        float t, u, v, facing;
        if (!mailbox.Excludes(id) && IntersectRecord(records[id], walked.origin, ray.direction,
                                                     ray.openEnd ? FLT_MAX : 1.0f, t, u, v, facing))
            ids.push_back(static_cast<int32_t>(id));
    }
    return ids;
}

// Stops a visit at every triangle, noting it; and the twins that tell, acting on nothing,
// where such a filter and VisitRecordingFilter stop.
bool StopAtAnyFilter(const HitCandidate& candidate) {
    static_cast<std::vector<int32_t>*>(candidate.context)->push_back(candidate.element);
    return true;
}
bool StopsAtAny(const HitCandidate&) {
    return true;
}
bool StopsAtFifth(const HitCandidate& candidate) {
    return candidate.element % 5 == 0;
}

// A tree of few triangles tests them all rather than walk from leaf to leaf. Its nearest
// answers are the plain walk's bit for bit, filtered too (the filter may be shown other
// candidates), where two triangles meet the ray at the nearest parameter as well (the walk's
// order decides); its occlusion is blocked alike; its visit offers each hit in reach once and
// stops at the filter's first yes, and told which hits stop it at once, offers just one where
// all of them do, else as untold. On a small closed tube (every vertex and edge shared) and
// on a plane of overlapping triangles (ties at nearly every hit), with and without the nearest
// triangle excluded.
TEST(Walks, TinyTreesAnswerLikeThePlainWalk) {
    const Soup plane = PlaneOfTies(48, 7);
    std::vector<RaySet> planeRays(1, {"at the plane", {}});
    RandomDraws draws(99, {-0.5f, -0.5f, 0.5f}, {2.0f, 2.0f, 4.0f});
    for (int i = 0; i < 4000; ++i) {
        const Point3D target{2.0f * draws.Unit() - 0.25f, 2.0f * draws.Unit() - 0.25f, 0.0f};
        const Point3D origin = draws.InBox();
        planeRays[0].rays.push_back(i % 2 == 0
                                        ? Ray::FromOrigin(origin, target - origin)
                                        : Ray::Segment(origin, target + (target - origin) * 0.5f));
    }
    const Soup tube = KnotTube(4, 6);
    const std::pair<const Soup*, std::vector<RaySet>> scenes[] = {{&tube, RaySets(tube)},
                                                                  {&plane, planeRays}};
    for (const auto& [scene, sets] : scenes) {
        const Trees trees(*scene);
        const Octree& octree = trees.octree.GetOctree();
        ASSERT_TRUE(octree.IsTiny());
        ElementMailbox reference;
        reference.Reserve(octree.GetTriangleCount());
        ElementMailbox& walk = octree.GetMailbox(0);
        for (const RaySet& set : sets) {
            SCOPED_TRACE(set.name + ", " + std::to_string(scene->TriangleCount()) + " triangles");
            uint32_t mismatches = 0, visitMismatches = 0, hits = 0, ties = 0;
            std::string first;
            for (size_t i = 0; i < set.rays.size(); ++i) {
                const Ray& ray = set.rays[i];
                const Answer nearest = OctreeAnswer(octree, ray, Form::kNearest, true, reference);
                hits += nearest.found ? 1 : 0;
                for (const int32_t excluded : {-1, nearest.element}) {
                    if (excluded >= 0) {
                        reference.Exclude(static_cast<uint32_t>(excluded));
                        walk.Exclude(static_cast<uint32_t>(excluded));
                    }
                    for (const Form form : {Form::kNearest, Form::kFiltered, Form::kOccluded}) {
                        Answer expected = OctreeAnswer(octree, ray, form, true, reference);
                        Answer found = OctreeAnswer(octree, ray, form, false, walk);
                        const bool accepted =
                            !found.found || form != Form::kFiltered || found.element % 3 != 0;
                        expected.offered.clear();
                        found.offered.clear();
                        if ((!accepted ||
                             !AnswersAlike(octree, ray, form, found, expected, walk)) &&
                            mismatches++ == 0)
                            first += "ray " + std::to_string(i) + " (" + FormName(form) +
                                     "): " + Describe(found) + " against " + Describe(expected) +
                                     "; ";
                    }
                    std::vector<int32_t> offered;
                    const bool stopped =
                        octree.VisitHits(ray, &VisitRecordingFilter, &offered, -1, 0);
                    const std::vector<int32_t> inReach = HitsInReach(octree, ray, walk);
                    ties += inReach.size() > 1 ? 1 : 0;
                    const bool stops = std::any_of(inReach.begin(), inReach.end(),
                                                   [](int32_t id) { return id % 5 == 0; });
                    std::vector<int32_t> sorted = offered;
                    std::sort(sorted.begin(), sorted.end());
                    const bool once =
                        std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
                    const bool inside =
                        std::includes(inReach.begin(), inReach.end(), sorted.begin(), sorted.end());
                    std::vector<int32_t> told, any;
                    const bool toldStopped =
                        octree.VisitHits(ray, &VisitRecordingFilter, &told, -1, 0, &StopsAtFifth);
                    const bool allFifths =
                        inReach.size() > 1 && std::all_of(inReach.begin(), inReach.end(),
                                                          [](int32_t id) { return id % 5 == 0; });
                    const bool toldAlike = allFifths
                                               ? toldStopped && told.size() == 1 && told[0] % 5 == 0
                                               : toldStopped == stopped && told == offered;
                    const bool anyStopped =
                        octree.VisitHits(ray, &StopAtAnyFilter, &any, -1, 0, &StopsAtAny);
                    const bool anyAlike =
                        anyStopped == !inReach.empty() && any.size() == (anyStopped ? 1u : 0u) &&
                        (any.empty() || std::binary_search(inReach.begin(), inReach.end(), any[0]));
                    if ((stopped != stops || !once || !inside ||
                         (stopped ? offered.back() % 5 != 0 : sorted != inReach) || !toldAlike ||
                         !anyAlike) &&
                        visitMismatches++ == 0)
                        first += "ray " + std::to_string(i) +
                                 " (visit): " + std::to_string(offered.size()) + " offered of " +
                                 std::to_string(inReach.size()) + "; ";
                    if (excluded >= 0) {
                        reference.Readmit(static_cast<uint32_t>(excluded));
                        walk.Readmit(static_cast<uint32_t>(excluded));
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u) << first;
            EXPECT_EQ(visitMismatches, 0u) << first;
            EXPECT_GT(hits, set.rays.size() / 20);
            // Rays that meet several triangles take the walk's order.
            EXPECT_GT(ties, 0u);
        }
    }
    // A larger tree still walks.
    const Trees large(KnotTube(120, 16));
    EXPECT_FALSE(large.octree.GetOctree().IsTiny());
}

// A tiny tree's wide copy tests eight triangles at a time, its baseline copy four: every
// single-ray answer alike bit for bit, the filter's calls in the same order, with and
// without the nearest triangle excluded. On a closed tube of 48 triangles and on the plane
// of ties (49, so the last eight are not all taken), with rays straight down onto the plane's
// corners and edge midpoints, whose edge functions come out exactly 0 and are taken again.
TEST(Walks, TinyTreesWideCopiesAnswerLikeTheBaselineCopiesBitForBit) {
    if (!ProcessorRunsWideCopies()) GTEST_SKIP() << "the processor runs no wide copies";
    const CopyChoiceRestorer restorer;
    const Soup tube = KnotTube(4, 6);
    const Soup plane = PlaneOfTies(48, 7);
    for (const Soup* scene : {&tube, &plane}) {
        const Trees trees(*scene);
        const Octree& octree = trees.octree.GetOctree();
        ASSERT_TRUE(octree.IsTiny());
        Point3D low, high;
        ASSERT_TRUE(octree.GetBounds(low, high));
        std::vector<RaySet> sets = WideCopyRaySets(*scene, low, high);
        RaySet down{"straight down onto corners and edges", {}};
        for (uint32_t k = 0; k < scene->TriangleCount(); ++k) {
            const Point3D& a = scene->vertices[scene->indices[3 * k]];
            const Point3D& b = scene->vertices[scene->indices[3 * k + 1]];
            for (const Point3D& at : {a, b, (a + b) * 0.5f}) {
                down.rays.push_back(Ray::FromOrigin(at + Point3D{0, 0, 2}, {0, 0, -1}));
                down.rays.push_back(Ray::Segment(at + Point3D{0, 0, 2}, at - Point3D{0, 0, 1}));
            }
        }
        sets.push_back(down);
        ElementMailbox& walk = octree.GetMailbox(0);
        uint32_t rays = 0, hitsInAll = 0;
        for (const RaySet& set : sets) {
            SCOPED_TRACE(set.name + ", " + std::to_string(scene->TriangleCount()) + " triangles");
            uint32_t mismatches = 0, hits = 0;
            std::string first;
            for (size_t i = 0; i < set.rays.size(); ++i) {
                const Ray& ray = set.rays[i];
                const Answer nearest = OctreeAnswer(octree, ray, Form::kNearest, false, walk);
                hits += nearest.found ? 1 : 0;
                for (const int32_t excluded : {-1, nearest.element}) {
                    if (excluded >= 0) walk.Exclude(static_cast<uint32_t>(excluded));
                    std::vector<Answer> answers[2];
                    for (const bool wide : {false, true}) {
                        UseWideCopies(wide);
                        answers[wide] = SingleAnswers(octree, ray);
                        std::vector<int32_t> told;
                        Answer stopped;
                        stopped.found = octree.VisitHits(ray, &VisitRecordingFilter, &told, -1, 0,
                                                         &StopsAtFifth);
                        stopped.offered = told;
                        answers[wide].push_back(stopped);
                    }
                    if (excluded >= 0) walk.Readmit(static_cast<uint32_t>(excluded));
                    for (size_t k = 0; k < answers[0].size(); ++k) {
                        if (answers[1][k] == answers[0][k] || mismatches++ != 0) continue;
                        first = "ray " + std::to_string(i) + ", answer " + std::to_string(k) +
                                ": " + Describe(answers[1][k]) + " against " +
                                Describe(answers[0][k]);
                    }
                }
            }
            EXPECT_EQ(mismatches, 0u) << first;
            rays += static_cast<uint32_t>(set.rays.size());
            hitsInAll += hits;
        }
        // Rays from on the plane seldom meet it again; the rays down all do.
        EXPECT_GT(hitsInAll, rays / 10);
    }
}

// A tiny tree clears a hull exactly when the hull sets apart every triangle it holds, each
// read back from the tree's records (the box and slab tests in front only skip those that
// lie apart for certain): on random scenes of 1 to 64 triangles against small random
// tetrahedra, tetrahedra with a corner on a triangle's corner (touching is never clear) and
// segments just beyond a triangle's farthest corner along an axis.
// A hull left unfinished clears nothing on either tree.
TEST(Walks, TinyTreesClearAHullExactlyWhenItSetsEveryTriangleApart) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto tetrahedron = [&](const Point3D& corner, ClearanceHull& hull) {
        Point3D t[4] = {corner, corner, corner, corner};
        for (int i = 1; i < 4; ++i)
            t[i] += Point3D{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
        hull.Clear();
        for (const Point3D& p : t)
            hull.AddPoint(p, 0.0);
        const int faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 2, 3}};
        for (const auto& f : faces) {
            const Point3D n = Cross(t[f[1]] - t[f[0]], t[f[2]] - t[f[0]]);
            hull.AddNormal(n.x, n.y, n.z);
        }
        return hull.Finish();
    };
    for (const uint32_t count : {1u, 7u, 37u, 64u}) {
        SCOPED_TRACE(std::to_string(count) + " triangles");
        const Soup soup = triangle_soup::MakeSoup(count, 4.0f, 1.0f, count);
        const Trees trees(soup);
        const Octree& octree = trees.octree.GetOctree();
        ASSERT_TRUE(octree.IsTiny());
        const auto apart = [&](const ClearanceHull& hull) {
            for (uint32_t e = 0; e < count; ++e) {
                const TriangleRecord record = octree.GetRecord(e);
                if (!hull.Separates(record.Corner(0), record.Corner(1), record.Corner(2),
                                    octree.GetRecordOrigin()))
                    return false;
            }
            return true;
        };
        uint32_t cleared = 0, met = 0, mismatches = 0;
        ClearanceHull hull;
        for (int i = 0; i < 600; ++i) {
            const Point3D corner =
                i % 3 == 0 ? soup.vertices[static_cast<size_t>(i) % soup.vertices.size()]
                           : Point3D{5.0f * unit(random) - 0.5f, 5.0f * unit(random) - 0.5f,
                                     5.0f * unit(random) - 0.5f};
            ASSERT_TRUE(tetrahedron(corner, hull));
            const bool expected = apart(hull);
            if (i % 3 == 0) {
                EXPECT_FALSE(expected) << "a hull touching a corner, " << i;
            }
            mismatches += octree.ClearsHull(hull) != expected ? 1 : 0;
            (expected ? cleared : met) += 1;
        }
        // Hulls just beyond a triangle's box along an axis, at gaps about the float roundings
        // the tests in front allow for: the tree's answer is still the triangles' own.
        for (uint32_t e = 0; e < count; ++e) {
            const TriangleRecord record = octree.GetRecord(e);
            const Point3D origin = octree.GetRecordOrigin();
            for (const float gap : {0.0f, 1e-6f, 4e-6f, 1e-5f, 3e-5f}) {
                for (int axis = 0; axis < 3; ++axis) {
                    Point3D top = record.Corner(0) + origin;
                    for (int k = 1; k < 3; ++k) {
                        const Point3D c = record.Corner(k) + origin;
                        if ((&c.x)[axis] > (&top.x)[axis]) top = c;
                    }
                    Point3D beyond = top;
                    (&beyond.x)[axis] += gap;
                    hull.Clear();
                    hull.AddPoint(beyond, 0.0);
                    Point3D far = beyond;
                    (&far.x)[axis] += 0.25f;
                    hull.AddPoint(far, 0.0);
                    ASSERT_TRUE(hull.Finish());
                    mismatches += octree.ClearsHull(hull) != apart(hull) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(cleared, 0u);
        EXPECT_GE(met, 200u);
        // A hull far off clears on both trees; the same hull left unfinished by a point that
        // is not a number keeps its old box, and clears on neither.
        ASSERT_TRUE(tetrahedron({50, 50, 50}, hull));
        EXPECT_TRUE(trees.octree.ClearsHull(hull, 0, 0));
        EXPECT_TRUE(trees.kdTree.ClearsHull(hull, 0, 0));
        hull.AddPoint(NAN, 50.0, 50.0, 0.0);
        EXPECT_FALSE(hull.Finish());
        EXPECT_FALSE(trees.octree.ClearsHull(hull, 0, 0));
        EXPECT_FALSE(trees.kdTree.ClearsHull(hull, 0, 0));
    }
}

}  // namespace
}  // namespace vsdk
