// test_kd_tree.cpp: the kd-tree's build (splits, links, tiling) and its walks against
// a double-precision brute-force loop over random triangle soups.
#include "environments/kd_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "environments/triangle_soup.h"
#include "geometry/mesh_shape.h"

namespace vsdk {
namespace {

using namespace triangle_soup;

struct Built {
    explicit Built(const Soup& soup, uint32_t maxObjects = 20, uint32_t threads = 1)
        : mesh(new MeshShape(ToMesh(soup))), tree(mesh) {
        const float n = static_cast<float>(std::max(soup.TriangleCount(), 1u));
        tree.Build(maxObjects, static_cast<uint32_t>(8.0f + 1.3f * std::log2(n)), 0.0f, threads);
    }
    Handle<GeometryPrimitive> mesh;
    KDTree tree;
};

void CollectLeaves(const KDTree& node, std::vector<const KDTree*>& leaves) {
    if (node.childCount == 0) {
        leaves.push_back(&node);
        return;
    }
    CollectLeaves(*node.children[0], leaves);
    CollectLeaves(*node.children[1], leaves);
}

bool Contains(const std::vector<int32_t>& list, int32_t e) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

TEST(KDTree, LeafLimitDecidesTheRootSplit) {
    Soup fifteen = MakeSoup(15, 10.0f, 1.0f, 3);
    Built leaf(fifteen, 15);
    EXPECT_EQ(leaf.tree.childCount, 0u);
    EXPECT_EQ(leaf.tree.elements.size(), 15u);

    Soup sixteen = MakeSoup(16, 10.0f, 1.0f, 3);
    Built split(sixteen, 15);
    ASSERT_EQ(split.tree.childCount, 2u);
    // Sixteen bins per axis: the plane lies on a sixteenth of the root box.
    const int a = static_cast<int>(split.tree.splitAxis);
    const float lo =
        a == 0 ? split.tree.boxMin.x : (a == 1 ? split.tree.boxMin.y : split.tree.boxMin.z);
    const float hi =
        a == 0 ? split.tree.boxMax.x : (a == 1 ? split.tree.boxMax.y : split.tree.boxMax.z);
    const float bins = (split.tree.splitPosition - lo) / (hi - lo) * 16.0f;
    EXPECT_NEAR(bins, std::round(bins), 1e-3);
    // A triangle across the plane is listed on both sides.
    for (uint32_t e = 0; e < sixteen.TriangleCount(); ++e) {
        float low = FLT_MAX, high = -FLT_MAX;
        for (int c = 0; c < 3; ++c) {
            const Point3D& p = sixteen.vertices[sixteen.indices[3 * e + c]];
            const float v = a == 0 ? p.x : (a == 1 ? p.y : p.z);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        std::vector<const KDTree*> below, above;
        CollectLeaves(*split.tree.children[0], below);
        CollectLeaves(*split.tree.children[1], above);
        auto listed = [&](const std::vector<const KDTree*>& leaves) {
            for (const KDTree* l : leaves)
                if (Contains(l->elements, e)) return true;
            return false;
        };
        if (low <= split.tree.splitPosition) {
            EXPECT_TRUE(listed(below)) << e;
        }
        if (high >= split.tree.splitPosition) {
            EXPECT_TRUE(listed(above)) << e;
        }
    }
}

TEST(KDTree, FlatSceneGetsAThinRootBox) {
    Soup flat;
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(i);
        for (const Point3D& p : {Point3D{x, 0, 2}, Point3D{x + 1, 0, 2}, Point3D{x, 1, 2}}) {
            flat.indices.push_back(static_cast<uint32_t>(flat.vertices.size()));
            flat.vertices.push_back(p);
        }
    }
    Built built(flat);
    EXPECT_FLOAT_EQ(built.tree.boxMin.z, 2.0f - 1e-5f);
    EXPECT_FLOAT_EQ(built.tree.boxMax.z, 2.0f + 1e-5f);
    // Straight down onto the plane.
    Ray ray = Ray::Segment({10.25f, 0.25f, 5}, {10.25f, 0.25f, -5});
    SurfaceParameters hit;
    Point3D point;
    ASSERT_TRUE(built.tree.IntersectNearest(ray, hit, point, 0));
    EXPECT_EQ(hit.element, 10);
    EXPECT_NEAR(point.z, 2.0f, 1e-5);
}

TEST(KDTree, LeavesTileTheRootAndLinksLeadAcrossFaces) {
    Soup soup = MakeSoup(3000, 50.0f, 3.0f, 11);
    Built built(soup);
    ASSERT_EQ(built.tree.childCount, 2u);
    std::vector<const KDTree*> leaves;
    CollectLeaves(built.tree, leaves);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Point3D lo = built.tree.boxMin, hi = built.tree.boxMax;
    for (int i = 0; i < 2000; ++i) {
        const Point3D p{lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                        lo.z + (hi.z - lo.z) * unit(random)};
        int inside = 0;
        for (const KDTree* leaf : leaves)
            if (leaf->IsInside(p, 0.0f)) ++inside;
        ASSERT_GE(inside, 1);
        const KDTree* leaf = built.tree.Descend(p);
        ASSERT_TRUE(leaf->IsInside(p, 0.0f));
        // Across each face: the point moved onto that face, descended from the link.
        for (int face = 0; face < 6; ++face) {
            const int axis = face / 2;
            Point3D q = p;
            const Point3D& bound = face % 2 ? leaf->boxMax : leaf->boxMin;
            const float v = axis == 0 ? bound.x : (axis == 1 ? bound.y : bound.z);
            (axis == 0 ? q.x : (axis == 1 ? q.y : q.z)) = v;
            const KDTree* link = leaf->links[face];
            const float outer =
                axis == 0 ? (face % 2 ? hi.x : lo.x)
                          : (axis == 1 ? (face % 2 ? hi.y : lo.y) : (face % 2 ? hi.z : lo.z));
            if (v == outer) {
                EXPECT_EQ(link, nullptr);
                continue;
            }
            ASSERT_NE(link, nullptr);
            EXPECT_TRUE(link->IsInside(q, 0.0f));
            EXPECT_NE(link->Descend(q), leaf);
        }
    }
}

// Soups whose triangle boxes overlap so widely that splitting never parts them.
Soup SpanningSoup() {
    // Every triangle reaches across the box.
    Soup soup;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        for (const Point3D& p : {Point3D{0, unit(random), 0}, Point3D{10, unit(random), 10},
                                 Point3D{unit(random), 10, 10 * unit(random)}}) {
            soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()));
            soup.vertices.push_back(p);
        }
    }
    return soup;
}

Soup Fan() {
    // A wavy disk of thin triangles round one vertex, like a sphere's pole cap.
    Soup soup;
    constexpr int kCount = 1500;
    soup.vertices.push_back({0, 0, 0});
    for (int j = 0; j < kCount; ++j) {
        const float a = 6.2831853f * static_cast<float>(j) / kCount;
        soup.vertices.push_back({10 * std::cos(a), 10 * std::sin(a), 3 * std::sin(5 * a)});
    }
    for (uint32_t j = 0; j < kCount; ++j)
        soup.indices.insert(soup.indices.end(), {0u, 1 + j, 1 + (j + 1) % kCount});
    return soup;
}

Soup Slivers() {
    // A tube of few rings and many segments on a slanted helix: each quad is a long
    // sliver whose box spans its neighbours'.
    Soup soup;
    constexpr uint32_t kRings = 4, kSegments = 1000;
    for (uint32_t i = 0; i <= kRings; ++i) {
        const float s = 2.0f * static_cast<float>(i) / kRings;
        const Point3D centre{3 * std::cos(s), 3 * std::sin(s), 2 * s};
        for (uint32_t j = 0; j < kSegments; ++j) {
            const float a = 6.2831853f * static_cast<float>(j) / kSegments;
            soup.vertices.push_back(centre + Point3D{std::cos(a), std::sin(a), 0.5f * std::cos(a)});
        }
    }
    for (uint32_t i = 0; i < kRings; ++i) {
        for (uint32_t j = 0; j < kSegments; ++j) {
            const uint32_t a = i * kSegments + j, b = i * kSegments + (j + 1) % kSegments;
            const uint32_t c = a + kSegments, d = b + kSegments;
            soup.indices.insert(soup.indices.end(), {a, c, d, a, d, b});
        }
    }
    return soup;
}

TEST(KDTree, OverlappingTrianglesStayInBoundedMemory) {
    struct Case {
        const char* name;
        Soup soup;
        // Entries the leaves may list per triangle. Splitting on regardless listed the
        // fan's and the slivers' triangles thousands of times each.
        uint32_t listedPerTriangle;
    };
    for (const Case& c : {Case{"spanning", SpanningSoup(), 64}, Case{"fan", Fan(), 256},
                          Case{"slivers", Slivers(), 256}}) {
        SCOPED_TRACE(c.name);
        const Soup& soup = c.soup;
        Built built(soup);
        uint64_t listed = 0;
        std::vector<const KDTree*> leaves;
        CollectLeaves(built.tree, leaves);
        for (const KDTree* leaf : leaves)
            listed += leaf->elements.size();
        EXPECT_LT(listed, uint64_t{c.listedPerTriangle} * soup.TriangleCount());
        Point3D low, high;
        ASSERT_TRUE(built.tree.GetBounds(low, high));
        std::mt19937 rays(8);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            const Point3D o{low.x + unit(rays) * (high.x - low.x),
                            low.y + unit(rays) * (high.y - low.y), low.z - 5};
            const Point3D d = RandomDirection(rays);
            const Hit expected = NearestOf(AllHits(soup, o, d, 1e30));
            Ray ray = Ray::FromOrigin(o, d);
            SurfaceParameters hit;
            Point3D point;
            const bool found = built.tree.IntersectNearest(ray, hit, point, 0);
            ASSERT_EQ(found, expected.triangle >= 0);
            if (found) {
                EXPECT_NEAR(Dot(point - o, d), expected.t, Tolerance(o, d, expected.t));
            }
        }
    }
}

double Square(double x) {
    return x * x;
}

// Whether the segment (or its end) passes within slack of a triangle's border.
bool GrazedWithin(const Soup& soup, const Point3D& o, const Ray& segment, double slack) {
    for (uint32_t i = 0; i < soup.TriangleCount(); ++i) {
        const Point3D& a = soup.vertices[soup.indices[3 * i]];
        const Point3D& b = soup.vertices[soup.indices[3 * i + 1]];
        const Point3D& c = soup.vertices[soup.indices[3 * i + 2]];
        double t, border;
        HitTriangle(a, b, c, o, segment.direction, t, border);
        if (t > 0.0 && t < 1.0 + 1e-3 &&
            std::fabs(EdgeDistance(a, b, c, o, segment.direction)) < slack)
            return true;
    }
    return false;
}

// Nearest and occlusion, single and batched, on stamped and stamp-free walks. With a
// distance, rays start that far away, through the points near rays would start from (or
// aim at), and segments and batched targets end at those points, inside the scene.
void CompareWithBruteForce(const Soup& soup, const Point3D& offset, uint32_t seed,
                           float distance = 0.0f) {
    Built built(soup, 20, 2);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    // The largest coordinate of the scene: the hit points' accepted error follows it.
    const double magnitude =
        std::max({std::fabs(built.tree.boxMin.x), std::fabs(built.tree.boxMin.y),
                  std::fabs(built.tree.boxMin.z), std::fabs(built.tree.boxMax.x),
                  std::fabs(built.tree.boxMax.y), std::fabs(built.tree.boxMax.z)});
    // A far ray restarts near the scene at a float point of its coordinates: its answers may
    // then differ from the double ones within those points' spacing (units of length).
    const double slack = distance > 0.0f ? 2e-7 * magnitude : 0.0;
    for (int i = 0; i < 3000; ++i) {
        Point3D o = Point3D{unit(random), unit(random), unit(random)} * 50.0f + offset;
        Point3D d = RandomDirection(random) * 30.0f;
        if (i % 7 == 0) {
            // Aimed at a vertex or an edge midpoint.
            const uint32_t t = random() % soup.TriangleCount();
            const Point3D& a = soup.vertices[soup.indices[3 * t]];
            const Point3D& b = soup.vertices[soup.indices[3 * t + 1]];
            d = (i % 2 ? a : (a + b) * 0.5f) - o;
        }
        // Parameters on the segment per parameter of d.
        float reach = 1.0f;
        if (distance > 0.0f) {
            const Point3D through = i % 7 == 0 ? o + d : o;
            o = through + RandomDirection(random) * distance;
            d = Normalize(through - o) * 30.0f;
            reach = Length(through - o) / 30.0f;
        }
        const std::vector<Hit> all = AllHits(soup, o, d, 1e30);
        const Hit nearest = NearestOf(all);
        // Skip rays whose answer rides on an edge within float rounding.
        const double near = 1e-4 + slack / Length(d);
        bool ambiguous = false;
        for (const Hit& h : all)
            if (std::fabs(h.border) < 1e-5 || std::fabs(h.t - reach) < near ||
                (h.triangle != nearest.triangle && std::fabs(h.t - nearest.t) < near))
                ambiguous = true;
        if (nearest.triangle >= 0 && distance > 0.0f) {
            const auto n = static_cast<uint32_t>(nearest.triangle);
            ambiguous =
                ambiguous || EdgeDistance(soup.vertices[soup.indices[3 * n]],
                                          soup.vertices[soup.indices[3 * n + 1]],
                                          soup.vertices[soup.indices[3 * n + 2]], o, d) < slack;
        }
        if (ambiguous) continue;
        Ray ray = Ray::FromOrigin(o, d);
        for (int32_t thread : {-1, 1}) {
            SurfaceParameters hit;
            Point3D point;
            const bool found = built.tree.IntersectNearest(ray, hit, point, thread);
            if (found && hit.element != nearest.triangle) {
                // A float hit that double precision places just outside the triangle.
                const uint32_t e = static_cast<uint32_t>(hit.element);
                double t, border;
                HitTriangle(soup.vertices[soup.indices[3 * e]],
                            soup.vertices[soup.indices[3 * e + 1]],
                            soup.vertices[soup.indices[3 * e + 2]], o, d, t, border);
                if (std::fabs(border) < 1e-4) continue;
                if (distance > 0.0f &&
                    EdgeDistance(soup.vertices[soup.indices[3 * e]],
                                 soup.vertices[soup.indices[3 * e + 1]],
                                 soup.vertices[soup.indices[3 * e + 2]], o, d) > -slack)
                    continue;
            }
            ASSERT_EQ(found, nearest.triangle >= 0) << i;
            if (found) {
                EXPECT_EQ(hit.element, nearest.triangle) << i;
                if (distance > 0.0f) {
                    // The point is found near the scene, to the precision of its coordinates.
                    const double error = std::sqrt(Square(point.x - (o.x + nearest.t * d.x)) +
                                                   Square(point.y - (o.y + nearest.t * d.y)) +
                                                   Square(point.z - (o.z + nearest.t * d.z)));
                    EXPECT_LT(error, 4e-5 * std::max(1.0, magnitude)) << i;
                }
            }
            const Ray segment = Ray::Segment(o, o + d * reach);
            // The segment's own direction: o + d rounds far from the world's origin.
            // Far segments end at the points aimed at: hits just beyond the end count as edges.
            bool blocked = false, edge = false;
            for (const Hit& h : AllHits(soup, o, segment.direction, distance > 0.0f ? 2.0 : 1.0)) {
                blocked = blocked || h.t < 1.0;
                edge = edge || std::fabs(h.border) < 1e-5 || std::fabs(h.t - 1.0) * reach < near;
            }
            SurfaceParameters any;
            if (edge) continue;
            const bool occluded = built.tree.IsOccluded(segment, any, thread);
            if (occluded != blocked && distance > 0.0f && GrazedWithin(soup, o, segment, slack))
                continue;
            EXPECT_EQ(occluded, blocked) << i;
        }
    }
    for (uint32_t n : {1u, 3u, 4u, 5u, 8u, 64u}) {
        const Point3D start = Point3D{unit(random), unit(random), unit(random)} * 50.0f + offset;
        const Point3D o = distance > 0.0f ? start + RandomDirection(random) * distance : start;
        std::vector<Point3D> directions(n), targets(n);
        for (uint32_t i = 0; i < n; ++i) {
            directions[i] = RandomDirection(random);
            targets[i] = o + directions[i] * 20.0f;
            if (distance > 0.0f) {
                // Towards a point of the scene, where the segment ends.
                targets[i] = Point3D{unit(random), unit(random), unit(random)} * 50.0f + offset;
                directions[i] = Normalize(targets[i] - o);
            }
        }
        std::vector<SurfaceParameters> results(n);
        std::vector<uint8_t> blocked(n);
        const uint32_t hits =
            built.tree.IntersectNearestBatch(n, o, directions.data(), results.data(), 0);
        const uint32_t occluded =
            built.tree.IsOccludedBatch(n, o, targets.data(), blocked.data(), 0);
        uint32_t expectHits = 0, expectBlocked = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const std::vector<Hit> all = AllHits(soup, o, directions[i], 1e30);
            const Hit nearest = NearestOf(all);
            expectHits += nearest.triangle >= 0;
            const bool b =
                distance > 0.0f
                    ? !AllHits(soup, o, Ray::Segment(o, targets[i]).direction, 1.0).empty()
                    : nearest.triangle >= 0 && nearest.t < 20.0;
            expectBlocked += b;
            EXPECT_EQ(results[i].element, nearest.triangle);
            EXPECT_EQ(blocked[i] != 0, b);
        }
        EXPECT_EQ(hits, expectHits);
        EXPECT_EQ(occluded, expectBlocked);
    }
}

TEST(KDTree, WalksAnswerLikeBruteForce) {
    CompareWithBruteForce(MakeSoup(2000, 50.0f, 4.0f, 21), {0, 0, 0}, 1);
}

TEST(KDTree, WalksFarFromTheOriginKeepTheirHits) {
    const Point3D offset{1e5f, -1e5f, 1e5f};
    CompareWithBruteForce(MakeSoup(2000, 50.0f, 4.0f, 22, offset), offset, 2);
}

// Rays from 1e4 to 1e6 away, to a scene at the world's origin and to one moved 1e5 from it,
// and rays inside a scene of 2e5 (a cluster near one corner triangle, another at the
// opposite corner), whose triangles lie 1e5 from the middle of the tree.
TEST(KDTree, FarRaysAndWideScenesAnswerLikeBruteForce) {
    struct Case {
        const char* name;
        Point3D offset;
        float distance;
        float span;
    };
    const Case cases[] = {{"from 1e4 away", {0, 0, 0}, 1e4f, 0.0f},
                          {"from 1e5 away", {0, 0, 0}, 1e5f, 0.0f},
                          {"from 1e6 away", {0, 0, 0}, 1e6f, 0.0f},
                          {"moved 1e5, from 1e5 away", {1e5f, -1e5f, 1e5f}, 1e5f, 0.0f},
                          {"inside a scene of 2e5", {9e4f, 9e4f, 9e4f}, 0.0f, 1e5f}};
    uint32_t seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup = MakeSoup(2000, 50.0f, c.span > 0.0f ? 1.0f : 4.0f, 20 + seed, c.offset);
        if (c.span > 0.0f)
            AddCornerTriangles(soup, Point3D{-1, -1, -1} * c.span, Point3D{1, 1, 1} * c.span, 1.0f);
        CompareWithBruteForce(soup, c.offset, seed++, c.distance);
    }
}

// A grazing-ray case: strips of triangles of this size placed around offset, aimed at from
// this distance.
struct GrazeCase {
    Point3D offset;
    float size;
    float distance;
};

// Appends a bent strip of triangles (an even count) of the given size from start along x:
// neighbours in the list are neighbours in space.
void AppendBentStrip(Soup& soup, const Point3D& start, float size, uint32_t triangles, float wave) {
    const auto first = static_cast<uint32_t>(soup.vertices.size());
    for (uint32_t i = 0; i <= triangles / 2; ++i) {
        const float x = size * static_cast<float>(i);
        const float bend = size * 0.3f * std::sin(wave * static_cast<float>(i));
        soup.vertices.push_back(start + Point3D{x, bend, 0.0f});
        soup.vertices.push_back(start + Point3D{x, size + bend, size * 0.5f});
    }
    for (uint32_t i = 0; i < triangles / 2; ++i) {
        const uint32_t v = first + 2 * i;
        soup.indices.insert(soup.indices.end(), {v, v + 2, v + 1, v + 1, v + 2, v + 3});
    }
}

// A ray from within distance of a point on a corner or an edge of one of the first triangles
// of soup, reaching twice as far as that point; false when it would not move.
bool GrazingRay(const Soup& soup, uint32_t triangles, float distance, std::mt19937& random,
                Point3D& origin, Point3D& direction) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const uint32_t t = random() % triangles;
    const Point3D& a = soup.vertices[soup.indices[3 * t + random() % 3]];
    const Point3D& b = soup.vertices[soup.indices[3 * t + random() % 3]];
    const float w = (random() % 4) * 0.25f;
    const Point3D target = a * (1.0f - w) + b * w;
    origin = target + Point3D{unit(random), unit(random), unit(random)} * distance;
    direction = (target - origin) * 2.0f;
    return !(direction.x == 0 && direction.y == 0 && direction.z == 0);
}

// The walk skips groups of leaf triangles whose box the ray misses. In one leaf, with
// tiny adjacent triangles far from the origin and rays grazing their vertices and edges
// from near and far, every hit the record test accepts must still be found: the answer
// is the nearest t of that same test over all triangles. Two far corner triangles put
// every origin inside the tree, so only the leaf test decides.
TEST(KDTree, GroupBoxesNeverHideAHitTheRecordTestAccepts) {
    const GrazeCase cases[] = {{{0, 0, 0}, 1.0f, 3.0f},
                               {{1e5f, -2e5f, 3e5f}, 0.01f, 0.05f},
                               {{1e5f, -2e5f, 3e5f}, 0.01f, 50.0f},
                               {{-3e4f, 0, 7e4f}, 1e-3f, 1e3f}};
    std::mt19937 random(7);
    for (const GrazeCase& c : cases) {
        SCOPED_TRACE(c.distance);
        Soup soup;
        constexpr uint32_t kStripTriangles = 128;
        AppendBentStrip(soup, c.offset, c.size, kStripTriangles, 0.2f);
        const float reach = 2.0f * c.distance + 2.0f * c.size;
        for (const Point3D& corner : {c.offset - Point3D{1, 1, 1} * reach,
                                      c.offset + Point3D{1, 1, 1} * (reach + 64.0f * c.size)}) {
            for (const Point3D& step :
                 {Point3D{0, 0, 0}, Point3D{c.size, 0, 0}, Point3D{0, c.size, 0}}) {
                soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()));
                soup.vertices.push_back(corner + step);
            }
        }
        Built built(soup, 1000);
        ASSERT_EQ(built.tree.childCount, 0u);
        const std::vector<TriangleRecord>& records = built.tree.cache->records;
        for (int i = 0; i < 4000; ++i) {
            Point3D o, d;
            if (!GrazingRay(soup, kStripTriangles, c.distance, random, o, d)) continue;
            ASSERT_TRUE(built.tree.IsInside(o, 0.0f));
            const Point3D relative = o - built.tree.recordOrigin;
            float nearest = FLT_MAX;
            bool any = false;
            for (const TriangleRecord& record : records) {
                float hitT, u, v, facing;
                if (!IntersectRecord(record, relative, d, FLT_MAX, hitT, u, v, facing)) continue;
                nearest = std::min(nearest, hitT);
                any = any || hitT < 1.0f;
            }
            const Ray ray = Ray::FromOrigin(o, d);
            SurfaceParameters hit;
            Point3D point;
            const bool found = built.tree.IntersectNearest(ray, hit, point, 0);
            ASSERT_EQ(found, nearest < FLT_MAX) << i;
            if (found) {
                float hitT, u, v, facing;
                ASSERT_TRUE(IntersectRecord(records[static_cast<size_t>(hit.element)], relative, d,
                                            FLT_MAX, hitT, u, v, facing));
                EXPECT_EQ(hitT, nearest) << i;
            }
            Ray segment = ray;
            segment.openEnd = 0;
            segment.end = o + d;
            EXPECT_EQ(built.tree.IsOccluded(segment, hit, 0), any) << i;
        }
    }
}

// The tree's nearest hit from o along d has the least t of the record test over all
// triangles, and its unit segment is blocked exactly when a record meets it below 1;
// answers whether the ray hit.
bool ExpectAnswersOfTheRecordLoop(const Built& built, const Point3D& o, const Point3D& d) {
    const std::vector<TriangleRecord>& records = built.tree.cache->records;
    const Point3D relative = o - built.tree.recordOrigin;
    float nearest = FLT_MAX;
    bool blocked = false;
    for (const TriangleRecord& record : records) {
        float t, u, v, facing;
        if (!IntersectRecord(record, relative, d, FLT_MAX, t, u, v, facing)) continue;
        nearest = std::min(nearest, t);
        blocked = blocked || t < 1.0f;
    }
    SurfaceParameters hit;
    Point3D point;
    const bool found = built.tree.IntersectNearest(Ray::FromOrigin(o, d), hit, point, 0);
    EXPECT_EQ(found, nearest < FLT_MAX);
    if (found && nearest < FLT_MAX) {
        float t, u, v, facing;
        EXPECT_TRUE(IntersectRecord(records[static_cast<size_t>(hit.element)], relative, d, FLT_MAX,
                                    t, u, v, facing));
        EXPECT_EQ(t, nearest);
    }
    Ray segment = Ray::FromOrigin(o, d);
    segment.openEnd = 0;
    EXPECT_EQ(built.tree.IsOccluded(segment, hit, 0), blocked);
    return found;
}

// Rays along the axes, some lying in a split plane (a direction component of 0 there),
// from inside and outside the tree: the nearest t equals that of the record test over
// all triangles, and occlusion agrees.
TEST(KDTree, AxisRaysAndRaysInSplitPlanesAnswerLikeTheRecordLoop) {
    const Soup soup = MakeSoup(2000, 50.0f, 4.0f, 31);
    Built built(soup);
    std::vector<const KDTree*> planes{&built.tree};
    for (size_t i = 0; i < planes.size() && planes.size() < 15; ++i)
        if (planes[i]->childCount != 0)
            for (const auto& child : planes[i]->children)
                if (child->childCount != 0) planes.push_back(child.get());
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    for (int i = 0; i < 3000; ++i) {
        Point3D o{unit(random) * 50, unit(random) * 50, unit(random) * 50};
        const int axis = static_cast<int>(random() % 3);
        Point3D d{0, 0, 0};
        (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = (random() % 2 ? 60.0f : -60.0f);
        if (i % 2 == 0) {
            // Put the origin in a split plane the ray runs along.
            const KDTree& node = *planes[random() % planes.size()];
            if (static_cast<int>(node.splitAxis) == axis) continue;
            (node.splitAxis == 0 ? o.x : node.splitAxis == 1 ? o.y : o.z) = node.splitPosition;
        }
        SCOPED_TRACE(i);
        ExpectAnswersOfTheRecordLoop(built, o, d);
    }
}

// Rays whose direction has components far below its largest one, subnormal or signed
// zeros, from inside and outside the tree: the walk's reciprocals and the group boxes'
// scaled ray must treat each component as its own division would, so the nearest t equals
// that of the record test over all triangles, and occlusion agrees.
TEST(KDTree, RaysWithTinyOrZeroComponentsAnswerLikeTheRecordLoop) {
    const Point3D directions[] = {
        {60, 1e-30f, -1e-38f}, {-0.0f, 45, 1e-44f}, {1e-21f, -1e-19f, -50},  {3e-39f, 0.0f, -70},
        {-40, -0.0f, 2e-20f},  {25, -1e-25f, 30},   {-1e-45f, -1e-30f, -55}, {0.5f, 0.5f, 1e-10f}};
    const Soup soup = MakeSoup(2000, 50.0f, 4.0f, 37);
    Built built(soup);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(-0.3f, 1.3f);
    uint32_t hits = 0;
    for (const Point3D& d : directions) {
        SCOPED_TRACE(::testing::Message() << d.x << ", " << d.y << ", " << d.z);
        for (int i = 0; i < 400; ++i) {
            const Point3D o{unit(random) * 50, unit(random) * 50, unit(random) * 50};
            SCOPED_TRACE(i);
            if (ExpectAnswersOfTheRecordLoop(built, o, d)) ++hits;
        }
    }
    EXPECT_GT(hits, 300u);
}

// Rays from inside go down the child boxes with the origin as it is, signed zeros included.
// With the records' origin at the world's origin, origins with −0 and +0 coordinates (some
// on the root's split plane) start on the boxes' planes: every such ray answers like the
// record test over all triangles, whichever zero it starts from.
TEST(KDTree, OriginsOnSignedZerosAnswerLikeTheRecordLoop) {
    Soup soup = MakeSoup(2000, 50.0f, 4.0f, 43, {-25, -25, -25});
    // Two corner triangles make the root box [−30, 30] on every axis, its middle 0.
    for (const float corner : {-30.0f, 30.0f}) {
        const float inward = corner < 0 ? 1.0f : -1.0f;
        for (const Point3D& v :
             {Point3D{corner, corner, corner}, Point3D{corner + inward, corner, corner},
              Point3D{corner, corner + inward, corner}}) {
            soup.indices.push_back(static_cast<uint32_t>(soup.vertices.size()));
            soup.vertices.push_back(v);
        }
    }
    Built built(soup);
    ASSERT_EQ(built.tree.recordOrigin.x, 0.0f);
    ASSERT_EQ(built.tree.recordOrigin.y, 0.0f);
    ASSERT_EQ(built.tree.recordOrigin.z, 0.0f);
    const float zeros[] = {0.0f, -0.0f};
    std::mt19937 random(21);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    uint32_t hits = 0;
    for (int i = 0; i < 600; ++i) {
        Point3D o{zeros[i % 2], zeros[(i / 2) % 2], zeros[(i / 4) % 2]};
        const uint32_t axis = built.tree.splitAxis;
        if (i % 3 == 0) (axis == 0 ? o.x : axis == 1 ? o.y : o.z) = built.tree.splitPosition;
        Point3D d{normal(random), normal(random), normal(random)};
        if (i % 5 == 0) d.x = zeros[(i / 5) % 2];
        SCOPED_TRACE(i);
        if (ExpectAnswersOfTheRecordLoop(built, o, d * 60.0f)) ++hits;
    }
    EXPECT_GT(hits, 150u);
}

// The walk passes over parts of the tree whose contents' box the ray misses. Tiny strips
// scattered through a wide tree, far from the world's origin, leave most cells nearly
// empty; rays grazing the strips' vertices and edges from near and far must still find
// every hit the record test accepts, however many boxed parts they pass before it.
TEST(KDTree, ContentBoxesNeverHideAHitTheRecordTestAccepts) {
    const GrazeCase cases[] = {{{0, 0, 0}, 0.2f, 1.0f},
                               {{1e5f, -2e5f, 3e5f}, 0.01f, 0.05f},
                               {{1e5f, -2e5f, 3e5f}, 0.01f, 40.0f},
                               {{-3e4f, 0, 7e4f}, 1e-3f, 100.0f}};
    constexpr uint32_t kStrips = 24, kStripTriangles = 16;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const GrazeCase& c : cases) {
        SCOPED_TRACE(c.distance);
        Soup soup;
        for (uint32_t strip = 0; strip < kStrips; ++strip) {
            const Point3D start =
                c.offset + Point3D{unit(random), unit(random), unit(random)} * 50.0f;
            AppendBentStrip(soup, start, c.size, kStripTriangles, 0.7f);
        }
        Built built(soup, 4);
        ASSERT_GT(built.tree.GetDepth(), 4u);
        uint32_t hits = 0;
        for (int i = 0; i < 3000; ++i) {
            Point3D o, d;
            if (!GrazingRay(soup, soup.TriangleCount(), c.distance, random, o, d)) continue;
            SCOPED_TRACE(i);
            if (ExpectAnswersOfTheRecordLoop(built, o, d)) ++hits;
        }
        // Most rays aim at a triangle they reach.
        EXPECT_GT(hits, 1500u);
    }
}

// Batches from origins inside the tree, some aimed near one triangle, against the brute
// force; an excluded triangle is skipped by every ray of a batch.
TEST(KDTree, InsideBatchesAnswerLikeBruteForceAndSkipExcludedTriangles) {
    const Soup soup = MakeSoup(3000, 50.0f, 3.0f, 31);
    Built built(soup, 20, 1);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 50.0f);
    const int32_t excluded = 5;
    ElementMailbox& mailbox = *built.tree.GetMailbox(0);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const bool exclude = round % 2 == 1;
        if (exclude) mailbox.Exclude(excluded);
        // Either every ray aimed at the excluded triangle's corner region, or random rays.
        const Point3D o{unit(random), unit(random), unit(random)};
        const uint32_t n = round % 3 == 0 ? 300u : 64u;
        std::vector<Point3D> directions(n);
        const Point3D& corner = soup.vertices[soup.indices[3 * excluded]];
        for (uint32_t i = 0; i < n; ++i) {
            directions[i] = exclude && i % 2 == 0 ? corner - o + RandomDirection(random) * 0.5f
                                                  : RandomDirection(random);
        }
        std::vector<SurfaceParameters> results(n);
        const uint32_t hits =
            built.tree.IntersectNearestBatch(n, o, directions.data(), results.data(), 0);
        uint32_t expectedHits = 0;
        for (uint32_t i = 0; i < n; ++i) {
            std::vector<Hit> all = AllHits(soup, o, directions[i], 1e30);
            if (exclude) {
                all.erase(std::remove_if(all.begin(), all.end(),
                                         [&](const Hit& h) { return h.triangle == excluded; }),
                          all.end());
            }
            const Hit nearest = NearestOf(all);
            bool ambiguous = false;
            for (const Hit& h : all)
                ambiguous = ambiguous || std::fabs(h.border) < 1e-5 ||
                            (h.triangle != nearest.triangle && std::fabs(h.t - nearest.t) < 1e-4);
            expectedHits += nearest.triangle >= 0;
            if (!ambiguous) {
                EXPECT_EQ(results[i].element, nearest.triangle) << i;
            }
        }
        EXPECT_NEAR(hits, expectedHits, 2);
        if (exclude) mailbox.Readmit(excluded);
    }
}

// Batches answer every ray as its single query does, bit for bit, whatever their origin:
// inside the tree, outside near it, far outside (restarted close to it), on a face, or not
// finite; with rays that cannot be traced among the others (a zero or a non-finite
// direction, a target on the origin); with and without a triangle kept out.
TEST(KDTree, BatchesAnswerLikeTheirSingleQueriesFromAnyOrigin) {
    const Soup soup = MakeSoup(2000, 50.0f, 4.0f, 47);
    Built built(soup);
    ElementMailbox& mailbox = *built.tree.GetMailbox(0);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Point3D origins[] = {
        {25, 25, 25},    {10, 40, 5}, {-20, 25, 30}, {built.tree.boxMin.x, 25, 25},
        {25, -3e4f, 25}, {nan, 5, 5}, {inf, 5, 5}};
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 50.0f);
    uint32_t hits = 0, blocks = 0;
    for (const Point3D& o : origins) {
        for (int excluded = 0; excluded < 2; ++excluded) {
            SCOPED_TRACE(::testing::Message()
                         << o.x << ", " << o.y << ", " << o.z << " excluded " << excluded);
            std::vector<Point3D> directions, targets;
            for (int i = 0; i < 64; ++i) {
                // Towards the scene, or in every direction.
                const Point3D aim{unit(random), unit(random), unit(random)};
                Point3D d = i % 2 == 0 ? aim - o : RandomDirection(random) * 40.0f;
                const int kind = i % 16;
                if (kind == 3) d = {0, 0, 0};
                if (kind == 7) d = {nan, 1, 0};
                if (kind == 11) d = {inf, 0, 1};
                directions.push_back(d);
                targets.push_back(o + d);
            }
            SurfaceParameters hit{0.0f, 0.0f, -1, 0};
            Point3D point;
            int32_t out = -1;
            for (const Point3D& d : directions) {
                if (excluded == 0 || out >= 0) break;
                if (built.tree.IntersectNearest(Ray::FromOrigin(o, d), hit, point, 0))
                    out = hit.element;
            }
            if (out >= 0) mailbox.Exclude(static_cast<uint32_t>(out));
            const auto n = static_cast<uint32_t>(directions.size());
            std::vector<SurfaceParameters> results(n, SurfaceParameters{0.0f, 0.0f, -2, 0});
            std::vector<uint8_t> blocked(n, 7);
            const uint32_t found =
                built.tree.IntersectNearestBatch(n, o, directions.data(), results.data(), 0);
            const uint32_t occluded =
                built.tree.IsOccludedBatch(n, o, targets.data(), blocked.data(), 0);
            uint32_t expectFound = 0, expectOccluded = 0;
            for (uint32_t i = 0; i < n; ++i) {
                SCOPED_TRACE(i);
                hit = {0.0f, 0.0f, -1, 0};
                const bool single =
                    built.tree.IntersectNearest(Ray::FromOrigin(o, directions[i]), hit, point, 0);
                expectFound += single ? 1 : 0;
                EXPECT_EQ(results[i].element, single ? hit.element : -1);
                if (single) {
                    EXPECT_EQ(std::bit_cast<uint32_t>(results[i].u),
                              std::bit_cast<uint32_t>(hit.u));
                    EXPECT_EQ(std::bit_cast<uint32_t>(results[i].v),
                              std::bit_cast<uint32_t>(hit.v));
                }
                const bool any = built.tree.IsOccluded(Ray::Segment(o, targets[i]), hit, 0);
                expectOccluded += any ? 1 : 0;
                EXPECT_EQ(blocked[i], any ? 1 : 0);
            }
            if (out >= 0) mailbox.Readmit(static_cast<uint32_t>(out));
            EXPECT_EQ(found, expectFound);
            EXPECT_EQ(occluded, expectOccluded);
            hits += expectFound;
            blocks += expectOccluded;
        }
    }
    // Enough rays hit for the comparison to mean something.
    EXPECT_GT(hits, 100u);
    EXPECT_GT(blocks, 50u);
}

// Large triangles lie in many leaves: a stamped walk offers each one the ray meets to the
// filter once (refusing all, it must offer every one), and an excluded triangle is passed
// over by the nearest and the any-hit walks alike.
TEST(KDTree, StampedWalksOfferEachTriangleOnceAndPassExcludedOnes) {
    const Soup soup = MakeSoup(400, 50.0f, 20.0f, 41);
    Built built(soup, 20, 1);
    ElementMailbox& mailbox = *built.tree.GetMailbox(0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 50.0f);
    const KDTree::HitFilter refuse = [](const void* context, int32_t element, float, float, float) {
        (*static_cast<std::vector<int32_t>*>(const_cast<void*>(context))).push_back(element);
        return false;
    };
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        const Point3D o{unit(random), unit(random), unit(random)};
        const Point3D d = RandomDirection(random);
        std::vector<Hit> all = AllHits(soup, o, d, 1e30);
        bool ambiguous = false;
        for (const Hit& h : all)
            ambiguous = ambiguous || std::fabs(h.border) < 1e-5;
        if (ambiguous || all.empty()) continue;
        ++checked;
        const Ray ray = Ray::FromOrigin(o, d);
        std::vector<int32_t> offered;
        SurfaceParameters hit;
        Point3D point;
        EXPECT_FALSE(built.tree.IntersectNearest(ray, hit, point, 0, refuse, &offered));
        std::vector<int32_t> expected;
        for (const Hit& h : all)
            expected.push_back(h.triangle);
        std::sort(offered.begin(), offered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << i;

        const Hit nearest = NearestOf(all);
        mailbox.Exclude(nearest.triangle);
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const Hit& h) { return h.triangle == nearest.triangle; }),
                  all.end());
        const Hit next = NearestOf(all);
        const bool found = built.tree.IntersectNearest(ray, hit, point, 0);
        EXPECT_EQ(found ? hit.element : -1, next.triangle) << i;
        const Ray segment = Ray::Segment(o, o + d * static_cast<float>(nearest.t * 1.001 + 1e-3));
        bool beyond = false;
        for (const Hit& h : all)
            beyond = beyond || h.t < nearest.t * 1.001 + 1e-3;
        if (!beyond) {
            EXPECT_FALSE(built.tree.IsOccluded(segment, hit, 0)) << i;
        }
        mailbox.Readmit(nearest.triangle);
    }
    EXPECT_GT(checked, 100);
}

TEST(KDTree, BadRaysAndEmptyTreesMiss) {
    Built built(MakeSoup(100, 10.0f, 2.0f, 4));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SurfaceParameters hit;
    Point3D point;
    for (const Point3D& d : {Point3D{nan, 0, 1}, Point3D{inf, 0, 0}, Point3D{0, 0, 0}}) {
        Ray ray = Ray::FromOrigin({5, 5, 5}, d);
        EXPECT_FALSE(built.tree.IntersectNearest(ray, hit, point, 0));
        EXPECT_FALSE(built.tree.IsOccluded(ray, hit, 0));
    }
    KDTree empty(Handle<GeometryPrimitive>(new MeshShape()));
    empty.Build(20, 10, 0.0f);
    EXPECT_EQ(empty.childCount, 0u);
    EXPECT_FALSE(empty.IntersectNearest(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), hit, point, 0));
    Point3D dir{0, 0, 1};
    uint8_t result = 7;
    EXPECT_EQ(empty.IsOccludedBatch(1, {0, 0, 0}, &dir, &result, 0), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(built.tree.GetShapeType(), ShapeType::kKDTree);
}

}  // namespace
}  // namespace vsdk
