// test_environment.cpp: the query defaults of the environment kind base.
// A test environment answers only IntersectNearest and IsOccluded; the base builds the rest.
#include "environments/environment.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "materials/material.h"
#include "scene/model.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectPoint;

// Passed to ExpectPoint for points reached by arithmetic, where a sum such as 1 + 0.1f is rounded
// and need not match bit for bit.
constexpr float kTolerance = 1e-6f;

// The three points go through the same ExpectPoint, so a bare failure would not tell which of them
// differed. Each trace has its own block so that its label ends before the next point is checked.
void ExpectRay(const Ray& actual, const Ray& expected) {
    {
        SCOPED_TRACE("origin");
        ExpectPoint(actual.origin, expected.origin, kTolerance);
    }
    {
        SCOPED_TRACE("end");
        ExpectPoint(actual.end, expected.end, kTolerance);
    }
    {
        SCOPED_TRACE("direction");
        ExpectPoint(actual.direction, expected.direction, kTolerance);
    }
    // The open flags are small integers that are set or copied, never computed, so they are
    // compared exactly.
    EXPECT_EQ(actual.openStart, expected.openStart);
    EXPECT_EQ(actual.openEnd, expected.openEnd);
}

// Sets all five fields directly instead of going through Ray::FromOrigin or Ray::Segment, so an
// expected ray does not depend on how those derive end and direction. Nothing checks that the
// arguments agree: the caller must give a direction that fits the two points.
Ray MakeRay(const Point3D& origin, const Point3D& end, const Point3D& direction, uint8_t openStart,
            uint8_t openEnd) {
    Ray ray;
    ray.origin = origin;
    ray.end = end;
    ray.direction = direction;
    ray.openStart = openStart;
    ray.openEnd = openEnd;
    return ray;
}

// A vertex whose hit point is p, as an earlier query would have left it.
PathVertex VertexAt(const Point3D& p) {
    PathVertex vertex;
    // A miss is recognised by element -1 in the batch tests, so 0 marks this vertex as holding a
    // hit.
    vertex.hit.element = 0;
    // Both frames get the point, so a query finds the same position whichever of the two it reads.
    vertex.hit.shadingFrame.translation = p;
    vertex.hit.geometricFrame.translation = p;
    return vertex;
}

// Records a hit of model at point p on vertex, as an environment's filler does.
void RecordHit(PathVertex& vertex, Model* model, const Point3D& p, const Ray& ray) {
    // The vertex is reset as a whole first, so no field of an earlier hit survives in a vertex
    // that is used again.
    vertex = PathVertex();
    vertex.hit = HitRecord::Default();
    vertex.hit.element = 0;
    Transform frame;
    frame.translation = p;
    // The frame carries only a translation. The ray's origin goes in as well, because the record
    // also keeps origins for leaving the surface, which SegmentSourceHoldsTheOriginOfEachSide
    // reads back.
    vertex.hit.SetFrame(frame, ray.origin);
    vertex.model = model;
}

// Planes z = height, each belonging to a model; records every ray it is asked. Without
// planes it is an environment that hits nothing.
class PlaneEnvironment : public Environment {
  public:
    // The model is a plain pointer and is not owned. The tests declare their models before the
    // environment, so the pointers stay valid as long as it does.
    struct Plane {
        float z;
        Model* model;
    };

    // Solves origin.z + t * direction.z = plane.z for each plane and keeps the smallest t the ray
    // accepts. The t counts in lengths of the direction: from z 0 with direction z 2, the plane at
    // 1 gives t = 0.5, and PointAt(0.5) is back at z 1. On a miss the vertex is left untouched, so
    // whatever a missed batch entry must hold has to come from the base.
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t) const override {
        // Recorded before anything is tested, so misses are kept too. The tests that use an
        // environment without planes read their rays from here.
        rays.push_back(ray);
        // Starting at infinity lets the first accepted plane win. The comparison below is strict,
        // so of two planes at the same distance the one listed first is kept.
        float nearest = std::numeric_limits<float>::infinity();
        const Plane* hit = nullptr;
        for (const Plane& plane : planes) {
            // A ray parallel to the planes would divide by zero. It is taken to miss, even when it
            // lies in a plane.
            if (ray.direction.z == 0.0f) continue;
            const float t = (plane.z - ray.origin.z) / ray.direction.z;
            if (ray.Accepts(t) && t < nearest) {
                nearest = t;
                hit = &plane;
            }
        }
        if (hit == nullptr) return false;
        RecordHit(vertex, hit->model, ray.PointAt(nearest), ray);
        return true;
    }

    // Answers through IntersectNearest, so both queries agree on what the planes block. That call
    // also logs its ray, so the log is cut back afterwards: rays then holds only nearest-hit
    // queries and occlusionRays only occlusion queries.
    bool IsOccluded(const Ray& ray, uint32_t thread) const override {
        occlusionRays.push_back(ray);
        PathVertex ignored;
        const size_t asked = rays.size();
        const bool blocked = IntersectNearest(ray, ignored, thread);
        // The nested call appended one ray, so going back to the earlier size drops just that one.
        rays.resize(asked);
        return blocked;
    }

    // The order does not matter for different heights, since the distances are compared.
    // IntersectAllReturnsEachHitOnceInOrder lists them as 3, 1, 2 on purpose.
    std::vector<Plane> planes;
    // The queries are const; what they were asked is the test's record.
    mutable std::vector<Ray> rays;
    mutable std::vector<Ray> occlusionRays;
};

// Reports the same hit whatever it is asked, as a faulty environment might.
class StuckEnvironment : public Environment {
  public:
    // The ray has no say in the point, so moving the start past z 5 still gives the hit at z 5. A
    // walk that only waits for a miss would never end here.
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t) const override {
        ++queries;
        RecordHit(vertex, model, {0, 0, 5}, ray);
        return true;
    }
    Model* model = nullptr;
    // Lets a test put a bound on how often a walk asked before it gave up.
    mutable int queries = 0;
};

// A material that is its own scattering function, with fixed active components; counts how
// often its scattering function is looked up.
class ComponentMaterial : public Material, public BSDF {
  public:
    explicit ComponentMaterial(int32_t components) : m_components(components) {}
    // The returned reference is this object itself, so it is valid only as long as the material.
    // Both overloads count, so a lookup shows up whether the caller holds the material as const or
    // not.
    const BSDF& GetBSDF() const override {
        ++lookups;
        return *this;
    }
    BSDF& GetBSDF() override {
        ++lookups;
        return *this;
    }
    int32_t GetActiveComponents() const override { return m_components; }

    // Mutable because the const overload has to count as well.
    mutable int lookups = 0;

  private:
    int32_t m_components;
};

TEST(Environment, NullEnvironmentBatchesMissEverything) {
    // An empty handle must still give an environment that can be called: the result of Get() is
    // dereferenced here without a check.
    const Environment& environment = *Handle<Environment>().Get();
    const Point3D directions[3] = {{0, 0, 1}, {1, 0, 0}, {0, -2, 0}};
    PathVertex vertices[3];
    // The vertices start at element 8 and the result bytes below at 0xAB, so a batch that returned
    // 0 but left its output alone would fail. Each miss has to be written as -1 or 0.
    for (PathVertex& vertex : vertices)
        vertex.hit.element = 8;
    EXPECT_EQ(environment.IntersectNearestBatch(3, {0, 0, 0}, directions, vertices, 0), 0u);
    for (const PathVertex& vertex : vertices)
        EXPECT_EQ(vertex.hit.element, -1);

    uint8_t results[3] = {0xAB, 0xAB, 0xAB};
    EXPECT_EQ(environment.IsOccludedBatch(3, {0, 0, 0}, directions, results, 0), 0u);
    for (uint8_t result : results)
        EXPECT_EQ(result, 0);
}

TEST(Environment, NullEnvironmentAnswersNoHitsAndNoBounds) {
    const Environment& environment = *Handle<Environment>().Get();
    const PathVertex a = VertexAt({0, 0, 0}), b = VertexAt({0, 0, 1});
    PathVertex out;
    EXPECT_EQ(environment.TestVisibilityBetween(a, b, out, 0, 0.01f), 0);
    EXPECT_FALSE(environment.HasHit(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), out, 0));
    // An element counts as its own smooth neighbour even with no scene; two different elements do
    // not.
    EXPECT_TRUE(environment.AreSmoothNeighbours(5, 5));
    EXPECT_FALSE(environment.AreSmoothNeighbours(5, 6));
    // Six different values show that GetBounds leaves both points alone when it returns false, so
    // a caller's earlier bounds survive.
    Point3D min{1, 2, 3}, max{4, 5, 6};
    EXPECT_FALSE(environment.GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{1, 2, 3}));
    EXPECT_EQ(max, (Point3D{4, 5, 6}));
    EXPECT_FALSE(environment.IsInitialized());
}

TEST(Environment, IntersectNearestBatchAsksOneUnboundedRayPerDirection) {
    Model model;
    PlaneEnvironment environment;
    environment.planes = {{1, &model}};
    const Point3D origin{0, 0, 0};
    // One hit, one ray leading away from the plane, and one direction of length 2. The last
    // reaches the plane at t = 0.5, so its hit is at z 1 like the first, which shows that
    // directions need not be normalised. Two of the three hit.
    const Point3D directions[3] = {{0, 0, 1}, {0, 0, -1}, {0, 0, 2}};
    PathVertex vertices[3];
    for (PathVertex& vertex : vertices)
        vertex.hit.element = 8;

    EXPECT_EQ(environment.IntersectNearestBatch(3, origin, directions, vertices, 0), 2u);

    ASSERT_EQ(environment.rays.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The direction must be passed on unscaled, with the end one direction from the origin and
        // marked open. For the third ray the end is z 2.
        ExpectRay(environment.rays[i],
                  MakeRay(origin, origin + directions[i], directions[i], 0, 1));
    }
    EXPECT_EQ(vertices[0].model, &model);
    ExpectPoint(vertices[0].hit.Point(), {0, 0, 1}, kTolerance);
    EXPECT_EQ(vertices[1].hit.element, -1);
    ExpectPoint(vertices[2].hit.Point(), {0, 0, 1}, kTolerance);

    // With a count of 0 the arrays may be null, and no ray may be asked. The log is cleared so
    // that the three earlier rays do not hide one.
    environment.rays.clear();
    EXPECT_EQ(environment.IntersectNearestBatch(0, origin, nullptr, nullptr, 0), 0u);
    EXPECT_TRUE(environment.rays.empty());
}

TEST(Environment, IsOccludedBatchAsksOneClosedSegmentPerTarget) {
    Model model;
    PlaneEnvironment environment;
    environment.planes = {{1, &model}};
    const Point3D origin{0, 0, 0};
    // Against the plane at 1, the first segment stops short at 0.5 and the second crosses at t = 1
    // / 1.5, about 0.67. The third leads away and gives t = -1/3, and the slanted fourth crosses
    // at t = 1/3. That makes two blocked, which is the returned count.
    const Point3D targets[4] = {{0, 0, 0.5f}, {0, 0, 1.5f}, {0, 0, -3}, {0, 1, 3}};
    uint8_t results[4] = {0xAB, 0xAB, 0xAB, 0xAB};

    EXPECT_EQ(environment.IsOccludedBatch(4, origin, targets, results, 0), 2u);

    const uint8_t expected[4] = {0, 1, 0, 1};
    ASSERT_EQ(environment.occlusionRays.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], expected[i]);
        // The origin is zero, so each target serves as both the end and the direction. Both ends
        // are closed, so nothing beyond the target can count.
        ExpectRay(environment.occlusionRays[i], MakeRay(origin, targets[i], targets[i], 0, 0));
    }
}

TEST(Environment, IntersectNearestOffsetMovesTheStartByEpsilon) {
    struct Case {
        const char* name;
        PathVertex from;
        Ray ray;
        Ray expected;
    };
    Ray openStart = Ray::FromOrigin({1, 1, 1}, {0.5f, 0, 0});
    // Set by hand so that the case can tell a copied flag from the 0 the other rays carry.
    openStart.openStart = 1;
    // Epsilon is 0.1 throughout. An open-ended ray moves its end along with its start, from 3 to
    // 3.1 in the first case. A segment keeps its end at 5, so its direction is worked out again as
    // 5 - 1.1 = 3.9. The last case starts from the vertex at 3, not from the ray's origin at 1.
    const Case cases[] = {
        // Longer than 1: epsilon is a length, 0.05 of the direction.
        {"length 2", PathVertex(), Ray::FromOrigin({1, 1, 1}, {2, 0, 0}),
         MakeRay({1.1f, 1, 1}, {3.1f, 1, 1}, {2, 0, 0}, 0, 1)},
        // Not longer than 1: epsilon is a share of the direction, 0.05 units.
        {"length 0.5, open start copied", PathVertex(), openStart,
         MakeRay({1.05f, 1, 1}, {1.55f, 1, 1}, {0.5f, 0, 0}, 1, 1)},
        {"segment keeps its end", PathVertex(), Ray::Segment({1, 1, 1}, {5, 1, 1}),
         MakeRay({1.1f, 1, 1}, {5, 1, 1}, {3.9f, 0, 0}, 0, 0)},
        // A walk along the ray continues from the vertex it reached.
        {"from a hit", VertexAt({3, 1, 1}), Ray::FromOrigin({1, 1, 1}, {2, 0, 0}),
         MakeRay({3.1f, 1, 1}, {5.1f, 1, 1}, {2, 0, 0}, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneEnvironment environment;
        PathVertex out;
        // There are no planes, so the query misses; what counts is the single ray it asked.
        EXPECT_FALSE(environment.IntersectNearestOffset(c.from, c.ray, out, 0, 0.1f));
        ASSERT_EQ(environment.rays.size(), 1u);
        ExpectRay(environment.rays[0], c.expected);
    }
}

TEST(Environment, IntersectNearestBetweenPullsInBothEnds) {
    struct Case {
        const char* name;
        Point3D b;
        Ray expected;
    };
    // Epsilon is 0.1. At 0.5 apart each end moves 0.1 * 0.5 = 0.05, leaving 0.05 to 0.45. At 4
    // apart each end moves 0.1, leaving 0.1 to 3.9. At exactly 1 apart both rules give 0.1, so the
    // switch between them makes no jump.
    const Case cases[] = {
        // |d|² ≤ 1: each end moves by epsilon·d, not normalised.
        {"0.5 apart", {0, 0, 0.5f}, MakeRay({0, 0, 0.05f}, {0, 0, 0.45f}, {0, 0, 0.4f}, 0, 0)},
        {"1 apart", {0, 0, 1}, MakeRay({0, 0, 0.1f}, {0, 0, 0.9f}, {0, 0, 0.8f}, 0, 0)},
        // |d|² > 1: each end moves by epsilon units.
        {"4 apart", {0, 0, 4}, MakeRay({0, 0, 0.1f}, {0, 0, 3.9f}, {0, 0, 3.8f}, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneEnvironment environment;
        PathVertex out;
        EXPECT_FALSE(
            environment.IntersectNearestBetween(VertexAt({0, 0, 0}), VertexAt(c.b), out, 0, 0.1f));
        ASSERT_EQ(environment.rays.size(), 1u);
        ExpectRay(environment.rays[0], c.expected);
    }
}

// A prepared source holds, for each side of the geometric normal, the origin OffsetOrigin
// gives a probe there: the record's own origins, or, where one is the point itself, the point
// stepped off the surface to that side.
TEST(Environment, SegmentSourceHoldsTheOriginOfEachSide) {
    // Makes the inherited OffsetOrigin public so that the test can call it. It is called as a
    // static member, so no Exposed object is ever made.
    struct Exposed : Environment {
        using Environment::OffsetOrigin;
    };
    Model model;
    PathVertex recorded;
    RecordHit(recorded, &model, {3, -2, 5}, Ray::Segment({4, 1, 9}, {3, -2, 5}));
    // Replaced after RecordHit has filled the record, so the geometric frame is tilted and no
    // longer matches the shading frame.
    recorded.hit.geometricFrame = Transform::FromOriginAndDirection({3, -2, 5}, {1, 2, 2});
    PathVertex stepping = recorded;
    // With both origins on the point itself the record offers no offset, so this copy takes the
    // path that has to step off the surface.
    stepping.hit.frontOrigin = stepping.hit.backOrigin = stepping.hit.Point();
    // Dot products with {1, 2, 2} are 9, -9, 1, -1 and 0: two clear sides, two shallow ones, and
    // one probe along the surface.
    const Point3D probes[] = {{1, 2, 2}, {-1, -2, -2}, {5, 0, -2}, {-5, 0, 2}, {2, -1, 0}};
    for (const PathVertex* vertex : {&recorded, &stepping}) {
        SCOPED_TRACE(vertex == &stepping ? "stepping" : "recorded");
        SegmentSource source;
        Environment::PrepareSegmentSource(*vertex, source);
        // The source holds the vertex's address, not a copy, so the vertex must outlive it.
        EXPECT_EQ(source.vertex, vertex);
        EXPECT_EQ(source.point, vertex->hit.Point());
        EXPECT_EQ(source.normal, vertex->hit.GeometricNormal());
        EXPECT_FALSE(source.origins[0] == source.origins[1]);
        for (const Point3D& probe : probes) {
            // The comparison is strict, so a dot product of exactly 0 takes index 0, the back
            // origin.
            const bool front = Dot(source.normal, probe) > 0.0f;
            EXPECT_EQ(source.origins[front ? 1 : 0], Exposed::OffsetOrigin(*vertex, probe));
        }
    }
}

TEST(Environment, VisibilityAndHasHitFollowIntersectNearest) {
    Model model;
    PlaneEnvironment environment;
    environment.planes = {{1, &model}};
    PathVertex out;
    // A blocked pair gives 2 and a clear one 0, so the result is a code and not a plain true or
    // false. The plane at 1 lies between 0 and 2, but beyond the second pair's end at 0.5.
    EXPECT_EQ(
        environment.TestVisibilityBetween(VertexAt({0, 0, 0}), VertexAt({0, 0, 2}), out, 0, 0.01f),
        2);
    EXPECT_EQ(out.model, &model);
    EXPECT_EQ(environment.TestVisibilityBetween(VertexAt({0, 0, 0}), VertexAt({0, 0, 0.5f}), out, 0,
                                                0.01f),
              0);
    EXPECT_TRUE(environment.HasHit(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), out, 0));
    EXPECT_FALSE(environment.HasHit(Ray::FromOrigin({0, 0, 0}, {0, 0, -1}), out, 0));
}

TEST(Environment, IntersectAllReturnsEachHitOnceInOrder) {
    Model first, second, third;
    PlaneEnvironment environment;
    environment.planes = {{3, &third}, {1, &first}, {2, &second}};
    const Ray ray = Ray::FromOrigin({0, 0, 0}, {0, 0, 1});
    struct Hit {
        const Model* model;
        float z;
    };
    struct Case {
        const char* name;
        PathVertex start;
        std::vector<Hit> hits;
    };
    // Epsilon is 0.01 and the direction has length 1, so a walk from the hit at z 1 goes on from
    // 1.01. The plane at 1 then lies at t = -0.01 and is not reported again. From z 3 the walk
    // goes on at 3.01, with no plane left.
    const Case cases[] = {
        {"from the ray origin", PathVertex(), {{&first, 1}, {&second, 2}, {&third, 3}}},
        {"from the first hit", VertexAt({0, 0, 1}), {{&second, 2}, {&third, 3}}},
        {"from past the last hit", VertexAt({0, 0, 3}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<PathVertex> hits;
        hits.Append(PathVertex());  // appended hits follow what the list held
        EXPECT_EQ(environment.IntersectAll(c.start, ray, hits, 0, 0.01f), c.hits.size());
        // The return value counts only the added hits, while the list also holds the entry it
        // started with, hence the + 1 here and in the indices below.
        ASSERT_EQ(hits.Size(), static_cast<int32_t>(c.hits.size() + 1));
        for (size_t i = 0; i < c.hits.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(hits[i + 1].model, c.hits[i].model);
            ExpectPoint(hits[i + 1].hit.Point(), {0, 0, c.hits[i].z}, kTolerance);
        }
    }
}

TEST(Environment, IntersectAllStopsWhenAHitDoesNotAdvance) {
    Model model;
    StuckEnvironment environment;
    environment.model = &model;
    const Ray ray = Ray::FromOrigin({0, 0, 0}, {0, 0, 1});
    struct Case {
        const char* name;
        PathVertex start;
        uint32_t added;
    };
    // From the ray's origin the first hit at z 5 is new and is kept; the second is the same point,
    // so the walk ends with 1. Starting at z 5, the very first answer already fails to advance and
    // nothing is added.
    const Case cases[] = {
        {"from the ray origin", PathVertex(), 1},
        {"from the stuck hit itself", VertexAt({0, 0, 5}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<PathVertex> hits;
        EXPECT_EQ(environment.IntersectAll(c.start, ray, hits, 0, 0.01f), c.added);
        EXPECT_EQ(hits.Size(), static_cast<int32_t>(c.added));
    }
}

TEST(Environment, NullEnvironmentIntersectAllAsksOnce) {
    PlaneEnvironment environment;
    Array<PathVertex> hits;
    EXPECT_EQ(environment.IntersectAll(PathVertex(), Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), hits, 0,
                                       0.1f),
              0u);
    // One ray shows that the first miss ends the walk. The environment has no planes but still
    // logs what it is asked.
    EXPECT_EQ(environment.rays.size(), 1u);
    EXPECT_EQ(hits.Size(), 0);
}

TEST(Environment, IntersectAllBetweenLooksThroughNonCastersAndStopsAtABlocker) {
    // Every material blocks what its components do not let through; the non-caster's
    // material would block everything, so passing it shows it was never consulted.
    constexpr int32_t kTransmission = 0x80;
    // The smallest int32_t has only bit 31 set, which avoids shifting a 1 into the sign bit.
    constexpr int32_t kLookThrough = std::numeric_limits<int32_t>::min();  // bit 31
    Handle<Material> blockingAll(new ComponentMaterial(0));
    Handle<Material> passing(new ComponentMaterial(kTransmission));
    Model nonCaster, passingCaster, nullMaterialCaster, lastCaster;
    // Only the shadow caster bit is cleared; the other default flags stay, so nothing else sets
    // this model apart.
    nonCaster.flags = Model::kDefaultFlags & ~Model::kShadowCaster;
    nonCaster.material = blockingAll;
    passingCaster.material = passing;
    lastCaster.material = passing;  // nullMaterialCaster keeps an empty material cell
    // The planes stand at z 1 to 4, one model each, so the order of the hits shows how far a walk
    // got.
    const PlaneEnvironment::Plane kNonCaster{1, &nonCaster}, kPassing{2, &passingCaster},
        kNullMaterial{3, &nullMaterialCaster}, kLast{4, &lastCaster};

    struct Case {
        const char* name;
        std::vector<PlaneEnvironment::Plane> planes;
        int32_t mask;
        bool blocked;
        std::vector<const Model*> hits;
        int nonCasterLookups;
    };
    // The blocker itself is the last hit in the list. In the first case the model without a
    // material blocks at z 3, so the one at z 4 must not appear. In the third the material at z 2
    // lets through 0x80 but not 0x1, so the walk ends there with two hits.
    const Case cases[] = {
        {"through to the null material",
         {kNonCaster, kPassing, kNullMaterial, kLast},
         kLookThrough | kTransmission,
         true,
         {&nonCaster, &passingCaster, &nullMaterialCaster},
         0},
        {"nothing blocks",
         {kNonCaster, kPassing, kLast},
         kLookThrough | kTransmission,
         false,
         {&nonCaster, &passingCaster, &lastCaster},
         0},
        {"other components are blocked",
         {kNonCaster, kPassing, kLast},
         kLookThrough | 0x1,
         true,
         {&nonCaster, &passingCaster},
         0},
        {"without bit 31 non-casters are tested too",
         {kNonCaster, kPassing},
         kTransmission,
         true,
         {&nonCaster},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneEnvironment environment;
        environment.planes = c.planes;
        // The material is shared by all cases and its count keeps growing, so each case compares
        // against the value before its own walk. The cast is valid because the handle was filled
        // with a ComponentMaterial.
        const int lookupsBefore = static_cast<ComponentMaterial*>(blockingAll.Get())->lookups;
        Array<PathVertex> hits;
        EXPECT_EQ(environment.IntersectAllBetween(VertexAt({0, 0, 0}), VertexAt({0, 0, 10}), hits,
                                                  c.mask, 0, 0.001f),
                  c.blocked);
        ASSERT_EQ(hits.Size(), static_cast<int32_t>(c.hits.size()));
        for (size_t i = 0; i < c.hits.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(hits[i].model, c.hits[i]);
        }
        EXPECT_EQ(static_cast<ComponentMaterial*>(blockingAll.Get())->lookups - lookupsBefore,
                  c.nonCasterLookups);
    }
}

TEST(Environment, IntersectAllBetweenEndsWhenAHitDoesNotAdvance) {
    Model nonCaster;
    // A model that blocked would end the walk at its first hit. One that is looked through leaves
    // it to the walk to notice that it is not advancing.
    nonCaster.flags = Model::kDefaultFlags & ~Model::kShadowCaster;
    StuckEnvironment environment;
    environment.model = &nonCaster;
    Array<PathVertex> hits;
    EXPECT_FALSE(environment.IntersectAllBetween(VertexAt({0, 0, 0}), VertexAt({0, 0, 10}), hits,
                                                 std::numeric_limits<int32_t>::min(), 0, 0.001f));
    // The first query finds z 5 and a second is enough to see the same point again. Stopping
    // sooner is allowed too, and the loop below accepts an empty list.
    EXPECT_LE(environment.queries, 2);
    for (const PathVertex& hit : hits)
        ExpectPoint(hit.hit.Point(), {0, 0, 5}, kTolerance);
}

}  // namespace
}  // namespace vsdk
