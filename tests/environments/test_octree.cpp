// test_octree.cpp: the octree's build, counts, bounds and traversals against a brute force.
// Scenes are random soups and a unit cube; rays are random with fixed seeds.
#include "environments/octree.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry/mesh_shape.h"
#include "support/tree_build.h"
#include "triangle_soup.h"

namespace vsdk {
namespace {

using test_support::BuildDefaultOctree;
using triangle_soup::Soup;

struct Built {
    Built(const Soup& source, bool caching) : soup(source) {
        mesh = Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(soup)));
        octree = std::make_unique<Octree>(mesh);
        EXPECT_TRUE(BuildDefaultOctree(*octree, caching));
    }
    Soup soup;
    Handle<GeometryPrimitive> mesh;
    std::unique_ptr<Octree> octree;
};

// Whether the octree's answer is one the double reference allows: the same triangle, or
// another one hit at the same distance (an edge shared in effect), or a miss where the
// reference grazes an edge. A ray from far outside the scene (farScene: the size of the
// scene's coordinates, else 0) is held to a few float steps of its t; it restarts near the
// scene at a float point, off its line by up to the spacing of floats there (Slack), so
// triangles within that of their edges may be met or missed.
double Slack(double farScene) {
    return 2e-7 * farScene;
}

double EdgeDistanceOf(const Soup& soup, int32_t element, const Point3D& o, const Point3D& d) {
    const auto e = static_cast<uint32_t>(element);
    return triangle_soup::EdgeDistance(soup.vertices[soup.indices[3 * e]],
                                       soup.vertices[soup.indices[3 * e + 1]],
                                       soup.vertices[soup.indices[3 * e + 2]], o, d);
}

// How many triangles the line misses by less than slack across it, within 0 < t < limit.
int NearMisses(const Soup& soup, const Point3D& o, const Point3D& d, double limit, double slack) {
    int misses = 0;
    for (uint32_t i = 0; i < soup.TriangleCount(); ++i) {
        double t, border;
        const auto element = static_cast<int32_t>(i);
        if (!triangle_soup::HitTriangle(soup.vertices[soup.indices[3 * i]],
                                        soup.vertices[soup.indices[3 * i + 1]],
                                        soup.vertices[soup.indices[3 * i + 2]], o, d, t, border) &&
            t > 0.0 && t < limit && EdgeDistanceOf(soup, element, o, d) > -slack)
            ++misses;
    }
    return misses;
}

void ExpectNearestAgrees(const Soup& soup, const std::vector<triangle_soup::Hit>& all,
                         const Point3D& o, const Point3D& d, bool found, int32_t element, float t,
                         double farScene = 0.0) {
    const double slack = Slack(farScene);
    const triangle_soup::Hit reference = triangle_soup::NearestOf(all);
    if (reference.triangle < 0) {
        if (found && farScene > 0.0) {
            EXPECT_GT(EdgeDistanceOf(soup, element, o, d), -slack) << "element " << element;
        } else {
            EXPECT_FALSE(found) << "element " << element;
        }
        return;
    }
    if (!found) {
        EXPECT_FALSE(triangle_soup::ClearOfEdges(reference, slack))
            << "missed triangle " << reference.triangle;
        return;
    }
    double tolerance = farScene > 0.0 ? triangle_soup::FarTolerance(farScene, d, reference.t)
                                      : triangle_soup::Tolerance(o, d, reference.t);
    if (element != reference.triangle) {
        double tOther, border;
        const uint32_t e = static_cast<uint32_t>(element);
        const bool hitsOther = triangle_soup::HitTriangle(
            soup.vertices[soup.indices[3 * e]], soup.vertices[soup.indices[3 * e + 1]],
            soup.vertices[soup.indices[3 * e + 2]], o, d, tOther, border);
        if (farScene > 0.0) {
            // A triangle within slack of its edges may be met in front of the reference, or
            // the reference passed by: the answer is then the other triangle's own, no later
            // than a reference clear of its edges.
            const double shifted =
                tolerance +
                slack * triangle_soup::ShiftSlope(soup.vertices[soup.indices[3 * e]],
                                                  soup.vertices[soup.indices[3 * e + 1]],
                                                  soup.vertices[soup.indices[3 * e + 2]], d);
            EXPECT_GT(EdgeDistanceOf(soup, element, o, d), -slack);
            EXPECT_NEAR(t, tOther, shifted);
            if (triangle_soup::ClearOfEdges(reference, slack)) {
                EXPECT_LE(tOther, reference.t + shifted);
            }
            return;
        }
        ASSERT_TRUE(hitsOther || border > -1e-5);
        EXPECT_NEAR(tOther, reference.t, tolerance);
    }
    EXPECT_NEAR(t, reference.t, tolerance + slack * reference.slope);
}

// The largest coordinate of the octree's bounds.
double Magnitude(const Octree& octree) {
    Point3D low, high;
    if (!octree.GetBounds(low, high)) return 0.0;
    return std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z), std::fabs(high.x),
                     std::fabs(high.y), std::fabs(high.z)});
}

// The double t at which the soup's triangle element meets the ray (its own, for a batch
// answer that reports no t).
double TriangleT(const Soup& soup, int32_t element, const Point3D& o, const Point3D& d) {
    double t = 0.0, border = 0.0;
    const auto e = static_cast<uint32_t>(element);
    triangle_soup::HitTriangle(soup.vertices[soup.indices[3 * e]],
                               soup.vertices[soup.indices[3 * e + 1]],
                               soup.vertices[soup.indices[3 * e + 2]], o, d, t, border);
    return t;
}

// The unit cube's twelve triangles, facing out.
Soup UnitCube() {
    Soup cube;
    for (uint32_t id = 0; id < 8; ++id)
        cube.vertices.push_back({float(id & 1), float((id >> 1) & 1), float((id >> 2) & 1)});
    cube.indices = {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 0, 1, 5, 0, 5, 4,
                    6, 7, 3, 6, 3, 2, 0, 4, 6, 0, 6, 2, 3, 7, 5, 3, 5, 1};
    return cube;
}

TEST(Octree, TwelveTrianglesMakeOneRootLeaf) {
    const Soup cube = UnitCube();
    const Built built(cube, true);
    const OctreeStatistics statistics = built.octree->GetStatistics();
    EXPECT_EQ(statistics.triangles, 12u);
    EXPECT_EQ(statistics.nodes, 0u);
    EXPECT_EQ(statistics.leaves, 1u);
    EXPECT_EQ(statistics.storageBytes, 11352u);
    Point3D min, max;
    ASSERT_TRUE(built.octree->GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{0, 0, 0}));
    EXPECT_EQ(max, (Point3D{1, 1, 1}));
}

// The records live once, in the leaves' quads: each listed triangle's record comes back as
// the one its corners make, whichever leaf it was taken from, and its facing with it; a
// triangle no leaf lists (a degenerate one) has none.
TEST(Octree, EachListedTriangleKeepsItsOwnRecordOnce) {
    Soup soup = triangle_soup::MakeSoup(4000, 10.0f, 0.8f, 29);
    const auto degenerate = static_cast<uint32_t>(soup.vertices.size());
    soup.vertices.insert(soup.vertices.end(), 3, Point3D{5.0f, 5.0f, 5.0f});
    soup.indices.insert(soup.indices.end(), {degenerate, degenerate + 1, degenerate + 2});
    const Built built(soup, true);
    const Octree& octree = *built.octree;
    ASSERT_TRUE(octree.IsCached());
    EXPECT_EQ(octree.GetElementCount(), static_cast<int>(soup.TriangleCount()));
    // How many leaves list each triangle: most small triangles straddle a few.
    std::vector<uint32_t> listings(soup.TriangleCount(), 0);
    for (const WalkNode& node : octree.GetWalkNodes()) {
        if (!node.IsLeaf()) continue;
        for (uint32_t e = 0; e < node.ElementCount(); ++e)
            ++listings[octree.GetLeafEntries()[node.link + e]];
    }
    ASSERT_EQ(listings[soup.TriangleCount() - 1], 0u);
    uint32_t shared = 0;
    const Point3D directions[] = {{0.3f, -0.5f, 0.8f}, {-1.0f, 0.0f, 0.0f}};
    const Point3D& origin = octree.GetRecordOrigin();
    for (uint32_t id = 0; id < soup.TriangleCount(); ++id) {
        SCOPED_TRACE(id);
        const TriangleRecord kept = octree.GetRecord(id);
        TriangleRecord expected;
        if (listings[id] > 0) {
            ASSERT_TRUE(TriangleRecord::Compute(expected,
                                                soup.vertices[soup.indices[3 * id]] - origin,
                                                soup.vertices[soup.indices[3 * id + 1]] - origin,
                                                soup.vertices[soup.indices[3 * id + 2]] - origin));
            shared += listings[id] > 1 ? 1 : 0;
        }
        ASSERT_EQ(std::memcmp(&kept, &expected, sizeof kept), 0);
        for (const Point3D& d : directions) {
            const float facing = listings[id] > 0 ? expected.NormalDot(d) : 0.0f;
            const float found = octree.GetFacing(id, d);
            EXPECT_EQ(std::memcmp(&facing, &found, sizeof facing), 0);
        }
    }
    EXPECT_GT(shared, soup.TriangleCount() / 10);
    const Built uncached(soup, false);
    EXPECT_FALSE(uncached.octree->IsCached());
    EXPECT_TRUE(uncached.octree->CopyRecords().empty());
}

// Each element entry of a leaf run holds its triangle's record in its own lane, whether the
// record was made there or copied from the triangle's first entry; instance lanes and the lanes
// between runs hold zeros. The leaves that list something are counted once the build's lists
// are gone, and each one's acceptance box bounds its triangles.
TEST(Octree, EveryElementLaneHoldsItsTrianglesRecord) {
    const Soup soup = triangle_soup::MakeSoup(4000, 10.0f, 0.8f, 41);
    const Built built(soup, true);
    const Octree& octree = *built.octree;
    const auto& quads = octree.GetLeafQuads();
    const auto& entries = octree.GetLeafEntries();
    ASSERT_EQ(quads.size(), (entries.size() + 3) / 4);
    std::vector<int64_t> element(4 * quads.size(), -1);
    uint64_t listing = 0;
    for (const WalkNode& node : octree.GetWalkNodes()) {
        if (!node.IsLeaf() || node.EntryCount() == 0) continue;
        ++listing;
        for (uint32_t e = 0; e < node.ElementCount(); ++e)
            element[node.link + e] = entries[node.link + e];
    }
    EXPECT_EQ(octree.CountLeaves(), listing);
    uint32_t copies = 0;
    std::vector<uint8_t> seen(soup.TriangleCount(), 0);
    for (size_t at = 0; at < element.size(); ++at) {
        SCOPED_TRACE(at);
        TriangleRecord expected;
        if (element[at] >= 0) {
            const auto id = static_cast<uint32_t>(element[at]);
            expected = octree.GetRecord(id);
            ASSERT_NE(expected.values[0] * expected.values[0] +
                          expected.values[1] * expected.values[1] +
                          expected.values[2] * expected.values[2],
                      0.0f);
            copies += seen[id]++ > 0 ? 1 : 0;
        }
        for (size_t k = 0; k < expected.values.size(); ++k)
            ASSERT_EQ(
                std::memcmp(&quads[at / 4].values[k][at % 4], &expected.values[k], sizeof(float)),
                0)
                << k;
    }
    EXPECT_GT(copies, soup.TriangleCount() / 10);
    // Each leaf that lists elements confirms hits within the bounds of its triangles' corners
    // inside its cube, widened by no more than the containment margin; only those leaves
    // keep a box.
    constexpr float kWidest = 1e-4f;
    size_t holders = 0;
    for (size_t i = 0; i < octree.GetWalkNodes().size(); ++i) {
        const WalkNode& node = octree.GetWalkNodes()[i];
        if (!node.IsLeaf() || node.ElementCount() == 0) continue;
        ++holders;
        SCOPED_TRACE(i);
        Point3D low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (uint32_t e = 0; e < node.ElementCount(); ++e) {
            const uint32_t id = entries[node.link + e];
            for (uint32_t k = 0; k < 3; ++k) {
                const Point3D p =
                    soup.vertices[soup.indices[3 * id + k]] - octree.GetRecordOrigin();
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
        }
        const Point3D cubeHigh = node.min + Point3D{node.edge, node.edge, node.edge};
        low = {std::max(low.x, node.min.x), std::max(low.y, node.min.y),
               std::max(low.z, node.min.z)};
        high = {std::min(high.x, cubeHigh.x), std::min(high.y, cubeHigh.y),
                std::min(high.z, cubeHigh.z)};
        const AcceptanceBox& box = octree.GetAcceptanceBox(i);
        const float lows[3][2] = {{box.low.x, low.x}, {box.low.y, low.y}, {box.low.z, low.z}};
        const float highs[3][2] = {
            {box.high.x, high.x}, {box.high.y, high.y}, {box.high.z, high.z}};
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(lows[k][0], lows[k][1]);
            EXPECT_GE(lows[k][0], lows[k][1] - kWidest);
            EXPECT_GE(highs[k][0], highs[k][1]);
            EXPECT_LE(highs[k][0], highs[k][1] + kWidest);
        }
    }
    // Enough walk nodes for several words of holders.
    EXPECT_GT(octree.GetWalkNodes().size(), size_t{256});
    EXPECT_EQ(octree.GetAcceptanceBoxCount(), holders);
}

// A leaf's run starts on a multiple of four or right behind the run before it, where it spans
// no more quads of four than it would from a multiple of four: the runs are apart, each costs
// the tests it would cost alone, and the quads are fewer than for runs that each start a quad.
TEST(Octree, LeafRunsFillTheLanesOthersLeaveWithoutMoreQuadsToTest) {
    const Soup soup = triangle_soup::MakeSoup(4000, 10.0f, 0.8f, 37);
    const Built built(soup, true);
    const Octree& octree = *built.octree;
    std::vector<uint8_t> taken(octree.GetLeafEntries().size(), 0);
    size_t ownQuads = 0, behind = 0;
    for (const WalkNode& node : octree.GetWalkNodes()) {
        const uint32_t count = node.EntryCount();
        if (!node.IsLeaf() || count == 0) continue;
        for (uint32_t e = 0; e < count; ++e)
            ASSERT_EQ(taken[node.link + e]++, 0) << node.link + e;
        EXPECT_EQ((node.link % 4 + count + 3) / 4, (count + 3) / 4) << node.link;
        ownQuads += (count + 3) / 4;
        behind += node.link % 4 != 0 ? 1 : 0;
    }
    EXPECT_GT(behind, 0u);
    EXPECT_LT((octree.GetLeafEntries().size() + 3) / 4, ownQuads);
}

// The walk's places are the root, seven unused places, then each inner node's eight children
// as one group, the groups in the depth-first order of their parents; the leaves' runs follow
// in that order, each as early as the rule above lets it. Trees of many thousand nodes are
// placed in parts and chunks, on one thread as on three: a walk down the tree finds the same.
TEST(Octree, WalkPlacesAndRunsFollowTheTreeDepthFirst) {
    const Soup soup = triangle_soup::MakeSoup(30000, 10.0f, 0.5f, 41);
    for (const uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Octree octree(Handle<GeometryPrimitive>(new MeshShape(triangle_soup::ToMesh(soup))));
        octree.SetThreadCount(threads);
        ASSERT_TRUE(BuildDefaultOctree(octree, true));
        const auto& walk = octree.GetWalkNodes();
        ASSERT_GT(walk.size(), 3u * 4096u);
        // Depth first down the walk form from the root: each inner node met names the next
        // group of eight as its children.
        std::vector<uint8_t> met(walk.size(), 0);
        met[0] = 1;
        size_t next = 8;
        std::vector<uint32_t> pending{0};
        while (!pending.empty()) {
            const WalkNode& node = walk[pending.back()];
            pending.pop_back();
            if (node.IsLeaf()) continue;
            ASSERT_EQ(node.link, next);
            next += 8;
            for (uint32_t i = 8; i-- > 0;) {
                ASSERT_LT(node.link + i, walk.size());
                met[node.link + i] = 1;
                pending.push_back(node.link + i);
            }
        }
        ASSERT_EQ(next, walk.size());
        size_t end = 0;
        for (size_t i = 0; i < walk.size(); ++i) {
            if (met[i] == 0) continue;
            const uint32_t count = walk[i].EntryCount();
            if (!walk[i].IsLeaf() || count == 0) continue;
            // Right behind the run before where that spans no more quads, else on the next
            // multiple of four.
            const size_t lane = end % 4;
            const bool behind = lane != 0 && (lane + count + 3) / 4 == (count + 3) / 4;
            ASSERT_EQ(walk[i].link, behind ? end : (end + 3) / 4 * 4) << i;
            end = walk[i].link + count;
        }
        EXPECT_EQ(octree.GetLeafEntries().size(), end);
    }
}

// The walk form's arrays are not cleared on allocation: the build writes every item, the gaps
// between leaf runs too. A second build over memory the first filled with other bytes is the
// first item for item.
TEST(Octree, BuildOverReusedMemoryIsTheSameItemForItem) {
    const Soup soup = triangle_soup::MakeSoup(3000, 10.0f, 0.6f, 31);
    const Built first(soup, true);
    const auto& nodes = first.octree->GetWalkNodes();
    ASSERT_GT(nodes.size(), 200u);
    // Blocks of the walk arrays' sizes and between, dirtied and let go for the second build.
    {
        std::vector<std::unique_ptr<uint8_t[]>> dirty;
        for (size_t bytes = 64; bytes <= (size_t{1} << 20); bytes *= 2) {
            for (int k = 0; k < 4; ++k) {
                dirty.emplace_back(new uint8_t[bytes]);
                std::memset(dirty.back().get(), 0xA5, bytes);
            }
        }
    }
    const Built second(soup, true);
    const auto& again = second.octree->GetWalkNodes();
    ASSERT_EQ(nodes.size(), again.size());
    EXPECT_EQ(std::memcmp(nodes.data(), again.data(), nodes.size() * sizeof(WalkNode)), 0);
    EXPECT_TRUE(first.octree->GetLeafEntries() == second.octree->GetLeafEntries());
    const std::vector<TriangleRecord> a = first.octree->CopyRecords();
    const std::vector<TriangleRecord> b = second.octree->CopyRecords();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TriangleRecord)), 0);
    // The gaps between runs hold zeros.
    std::vector<uint8_t> inRun(second.octree->GetLeafEntries().size(), 0);
    for (const WalkNode& node : again) {
        if (!node.IsLeaf()) continue;
        for (uint32_t e = 0; e < node.EntryCount(); ++e)
            inRun[node.link + e] = 1;
    }
    for (size_t i = 0; i < inRun.size(); ++i) {
        if (inRun[i] == 0) {
            EXPECT_EQ(second.octree->GetLeafEntries()[i], 0u) << i;
        }
    }
}

// A mesh whose corners the octree can only read through the virtual face queries.
class QueriedMesh final : public MeshShape {
  public:
    explicit QueriedMesh(const MeshShape& mesh) : MeshShape(mesh) {}
    int GetFaceVertices(int face, Point3D* out) const override {
        return MeshShape::GetFaceVertices(face, out);
    }
};

TEST(Octree, PlainMeshBuildsAsThroughItsFaceQueries) {
    // Far from the origin, so that the corners are read relative to the middle of the bounds;
    // some triangles name a missing vertex, some have two corners alike.
    Soup soup = triangle_soup::MakeSoup(3000, 10.0f, 0.8f, 37, {500, -200, 30});
    const auto missing = static_cast<uint32_t>(soup.vertices.size());
    std::vector<uint8_t> unreadable(soup.TriangleCount(), 0);
    for (uint32_t t = 0; t < soup.TriangleCount(); t += 7) {
        soup.indices[3 * t + t % 3] = missing + t % 2;
        unreadable[t] = 1;
    }
    for (uint32_t t = 3; t < soup.TriangleCount(); t += 11)
        soup.indices[3 * t + 1] = soup.indices[3 * t];
    const MeshShape plain = triangle_soup::ToMesh(soup);
    for (const bool caching : {true, false}) {
        SCOPED_TRACE(caching ? "caching" : "reading the mesh");
        Octree direct(Handle<GeometryPrimitive>(new MeshShape(plain)));
        Octree queried(Handle<GeometryPrimitive>(new QueriedMesh(plain)));
        ASSERT_TRUE(BuildDefaultOctree(direct, caching));
        ASSERT_TRUE(BuildDefaultOctree(queried, caching));
        const auto& nodes = direct.GetWalkNodes();
        ASSERT_GT(nodes.size(), 200u);
        ASSERT_EQ(nodes.size(), queried.GetWalkNodes().size());
        EXPECT_EQ(std::memcmp(nodes.data(), queried.GetWalkNodes().data(),
                              nodes.size() * sizeof(WalkNode)),
                  0);
        EXPECT_TRUE(direct.GetLeafEntries() == queried.GetLeafEntries());
        const std::vector<TriangleRecord> a = direct.CopyRecords();
        const std::vector<TriangleRecord> b = queried.CopyRecords();
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(a.empty(), !caching);
        if (caching) {
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TriangleRecord)), 0);
        }
        uint32_t listed = 0;
        for (const WalkNode& node : nodes) {
            if (!node.IsLeaf()) continue;
            for (uint32_t e = 0; e < node.ElementCount(); ++e) {
                const uint32_t id = direct.GetLeafEntries()[node.link + e];
                ASSERT_LT(id, soup.TriangleCount());
                EXPECT_EQ(unreadable[id], 0) << id;
                ++listed;
            }
        }
        EXPECT_GT(listed, soup.TriangleCount() / 2);
    }
}

TEST(Octree, EmptyShapeBuildsNothingAndAnswersNothing) {
    Octree octree;
    EXPECT_FALSE(BuildDefaultOctree(octree, true));
    EXPECT_FALSE(octree.IsBuilt());
    OctreeHit hit;
    Point3D point;
    float t = 0.0f;
    const Ray ray = Ray::FromOrigin({0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(octree.IsOccluded(ray, hit, 0));
    EXPECT_FALSE(octree.IntersectNearest(ray, hit, point, t, nullptr, nullptr, -1, 0));
    Point3D min, max;
    EXPECT_FALSE(octree.GetBounds(min, max));
}

// Every query misses a ray with a NaN or infinite component in any place, or no direction,
// offering nothing to a filter; a ray moving along one axis alone, however slowly (while
// the hit's parameter stays a float), is traced.
TEST(Octree, RaysWithANonFiniteComponentOrNoDirectionMiss) {
    const Soup cube = UnitCube();
    const Built built(cube, true);
    const Octree& octree = *built.octree;
    static int offers = 0;
    const HitFilter counting = [](const HitCandidate&) {
        ++offers;
        return false;
    };
    const auto answers = [&](const Ray& ray) {
        OctreeHit hit;
        Point3D point;
        float t = 0.0f;
        const bool nearest = octree.IntersectNearest(ray, hit, point, t, nullptr, nullptr, -1, 0);
        const bool occluded = octree.IsOccluded(ray, hit, 0);
        const bool visited = octree.VisitHits(ray, counting, nullptr, -1, 0);
        return std::array<bool, 3>{nearest, occluded, visited};
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Point3D o{0.5f, 0.5f, 0.5f}, d{0.3f, 0.2f, 1.0f};
    for (int slot = 0; slot < 6; ++slot) {
        for (const float bad : {nan, inf, -inf}) {
            float values[6] = {o.x, o.y, o.z, d.x, d.y, d.z};
            values[slot] = bad;
            SCOPED_TRACE("component " + std::to_string(slot) + " = " + std::to_string(bad));
            offers = 0;
            const Ray ray = Ray::FromOrigin({values[0], values[1], values[2]},
                                            {values[3], values[4], values[5]});
            EXPECT_EQ(answers(ray), (std::array<bool, 3>{false, false, false}));
            EXPECT_EQ(offers, 0);
        }
    }
    for (const Point3D& still : {Point3D{0, 0, 0}, Point3D{-0.0f, -0.0f, -0.0f}}) {
        offers = 0;
        EXPECT_EQ(answers(Ray::FromOrigin(o, still)), (std::array<bool, 3>{false, false, false}));
        EXPECT_EQ(offers, 0);
    }
    // The filter refuses every hit, so VisitHits answers false; it is offered one.
    for (int axis = 0; axis < 3; ++axis) {
        for (const float speed : {1.0f, -1e-30f, 3e-38f}) {
            float values[3] = {0.0f, 0.0f, 0.0f};
            values[axis] = speed;
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " at " << speed);
            offers = 0;
            EXPECT_EQ(answers(Ray::FromOrigin(o, {values[0], values[1], values[2]})),
                      (std::array<bool, 3>{true, true, false}));
            EXPECT_GT(offers, 0);
        }
    }
}

struct SoupCase {
    const char* name;
    uint32_t triangles;
    float size;
    Point3D offset;
    bool caching;
    /// Rays start this far from the soup (0: in and around it), towards points in it.
    float distance = 0.0f;
    /// Two corner triangles this far from the world's origin widen the tree (0: none).
    float span = 0.0f;
};

class OctreeSoup : public ::testing::TestWithParam<SoupCase> {};

// Nearest hit, occlusion and all hits of single rays and segments, then batches of both.
TEST_P(OctreeSoup, NearestOcclusionAndAllHitsMatchTheBruteForce) {
    const SoupCase& c = GetParam();
    Soup soup = triangle_soup::MakeSoup(c.triangles, 10.0f, c.size, 7, c.offset);
    if (c.span > 0.0f)
        triangle_soup::AddCornerTriangles(soup, Point3D{-1, -1, -1} * c.span,
                                          Point3D{1, 1, 1} * c.span, c.size);
    const Built built(soup, c.caching);
    const Octree& octree = *built.octree;
    const double farScene = c.distance > 0.0f ? Magnitude(octree) : 0.0;
    EXPECT_GT(octree.CountNodes(), 0u);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-2.0f, 12.0f);
    const auto towards = [&](const Point3D& target) {
        return target + triangle_soup::RandomDirection(random) * c.distance;
    };
    for (int i = 0; i < 3000; ++i) {
        Point3D o = Point3D{unit(random), unit(random), unit(random)} + c.offset;
        const bool segment = i % 3 == 0;
        Point3D step = triangle_soup::RandomDirection(random) * 4.0f;
        if (c.distance > 0.0f) {
            // Through the near ray's origin; a segment ends there, inside the scene.
            const Point3D target = o;
            o = towards(target);
            step = target - o;
        }
        const Ray ray = segment ? Ray::Segment(o, o + step) : Ray::FromOrigin(o, step);
        const Point3D d = ray.direction;  // a segment's end is rounded far from the origin
        const double limit = segment ? 1.0 : 1e30;
        SCOPED_TRACE(i);
        OctreeHit hit;
        Point3D point;
        float t = 0.0f;
        const bool found = octree.IntersectNearest(ray, hit, point, t, nullptr, nullptr, -1, 0);
        const std::vector<triangle_soup::Hit> all = triangle_soup::AllHits(built.soup, o, d, limit);
        ExpectNearestAgrees(built.soup, all, o, d, found, hit.element, t, farScene);
        OctreeHit blocker;
        const bool occluded = octree.IsOccluded(ray, blocker, 0);
        if (occluded != !all.empty()) {
            // Only a reference hit grazing an edge may be missed (or, far, met).
            for (const auto& h : all)
                EXPECT_FALSE(triangle_soup::ClearOfEdges(h, Slack(farScene)));
            if (occluded) {
                EXPECT_GT(NearMisses(built.soup, o, d, limit, Slack(farScene)), 0);
            }
        }
        struct Count {
            int hits = 0;
        } count;
        octree.VisitHits(
            ray,
            [](const HitCandidate& candidate) {
                ++static_cast<Count*>(candidate.context)->hits;
                return false;
            },
            &count, -1, 0);
        int clear = 0;
        for (const auto& h : all)
            clear += triangle_soup::ClearOfEdges(h, Slack(farScene)) ? 1 : 0;
        EXPECT_GE(count.hits, clear);
        EXPECT_LE(count.hits, static_cast<int>(all.size()) +
                                  NearMisses(built.soup, o, d, limit, Slack(farScene)));
    }
    if (!c.caching) return;  // batches need the records
    for (const uint32_t n : {1u, 4u, 5u, 64u}) {
        SCOPED_TRACE(n);
        const Point3D centre = Point3D{5, 5, 5} + c.offset;
        const Point3D origin = c.distance > 0.0f ? towards(centre) : centre;
        std::vector<Point3D> directions(n), targets(n);
        for (uint32_t i = 0; i < n; ++i) {
            targets[i] = Point3D{unit(random), unit(random), unit(random)} + c.offset;
            directions[i] = targets[i] - origin;
        }
        std::vector<OctreeHit> hits(n);
        std::vector<uint32_t> indices(n);
        std::vector<Point3D> points(n);
        std::vector<const WalkNode*> leaves(n);
        std::vector<uint8_t> blocked(n);
        octree.IntersectNearestBatch(n, origin, directions.data(), hits.data(), indices.data(),
                                     points.data(), leaves.data(), 0);
        octree.IsOccludedBatch(n, origin, targets.data(), blocked.data(), 0);
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const Point3D& d = directions[i];
            const int32_t element = hits[i].element;
            const bool found = element >= 0;
            ExpectNearestAgrees(
                built.soup, triangle_soup::AllHits(built.soup, origin, d, 1e30), origin, d, found,
                element,
                found ? static_cast<float>(TriangleT(built.soup, element, origin, d)) : 0.0f,
                farScene);
            const Point3D segment = Ray::Segment(origin, targets[i]).direction;
            bool edge = false;
            const std::vector<triangle_soup::Hit> before =
                triangle_soup::AllHits(built.soup, origin, segment, 1.0);
            for (const auto& h : triangle_soup::AllHits(built.soup, origin, segment, 2.0))
                edge = edge || !triangle_soup::ClearOfEdges(h, Slack(farScene)) ||
                       std::fabs(h.t - 1.0) < 1e-5;
            if (!edge) {
                EXPECT_EQ(blocked[i] != 0, !before.empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, OctreeSoup,
    ::testing::Values(
        SoupCase{"cached", 2000, 1.0f, {0, 0, 0}, true},
        SoupCase{"uncached", 2000, 1.0f, {0, 0, 0}, false},
        SoupCase{"large triangles", 300, 6.0f, {0, 0, 0}, true},
        SoupCase{"moved far", 2000, 1.0f, {1e5f, 1e5f, 1e5f}, true},
        SoupCase{"from 1e4 away", 2000, 1.0f, {0, 0, 0}, true, 1e4f},
        SoupCase{"from 1e5 away", 2000, 1.0f, {0, 0, 0}, true, 1e5f},
        SoupCase{"from 1e6 away", 2000, 1.0f, {0, 0, 0}, true, 1e6f},
        SoupCase{"uncached from 1e5 away", 2000, 1.0f, {0, 0, 0}, false, 1e5f},
        SoupCase{"moved far from 1e5 away", 2000, 1.0f, {1e5f, 1e5f, 1e5f}, true, 1e5f},
        SoupCase{"inside a scene of 2e5", 2000, 1.0f, {9e4f, 9e4f, 9e4f}, true, 0.0f, 1e5f}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// Checks nearest hit and occlusion of one ray against the brute force.
void ExpectRayAgrees(const Built& built, const Ray& ray, uint32_t thread, double farScene = 0.0) {
    const Octree& octree = *built.octree;
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    const std::vector<triangle_soup::Hit> all =
        triangle_soup::AllHits(built.soup, o, d, ray.openEnd ? 1e30 : 1.0);
    OctreeHit hit;
    Point3D point;
    float t = 0.0f;
    const bool found = octree.IntersectNearest(ray, hit, point, t, nullptr, nullptr, -1, thread);
    ExpectNearestAgrees(built.soup, all, o, d, found, hit.element, t, farScene);
    OctreeHit blocker;
    const bool occluded = octree.IsOccluded(ray, blocker, thread);
    if (occluded != !all.empty()) {
        for (const auto& h : all)
            EXPECT_FALSE(triangle_soup::ClearOfEdges(h, Slack(farScene)));
        if (occluded) {
            EXPECT_GT(NearMisses(built.soup, o, d, ray.openEnd ? 1e30 : 1.0, Slack(farScene)), 0);
        }
    }
}

// The walk leaves each cell through the face its ray reaches first: rays that never cross
// some planes (zero or vanishing direction components), run along the planes of the cells,
// or start far outside the tree must still meet every triangle they cross, nearest first.
TEST(Octree, RaysAlongAxesAndCellPlanesMatchTheBruteForce) {
    const Built built(triangle_soup::MakeSoup(2000, 10.0f, 1.0f, 5), true);
    Point3D low, high;
    ASSERT_TRUE(built.octree->GetBounds(low, high));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto inside = [&]() {
        return low + Point3D{unit(random) * (high.x - low.x), unit(random) * (high.y - low.y),
                             unit(random) * (high.z - low.z)};
    };
    // A coordinate on one of the planes that halve the root cube down to its 64th parts.
    const auto onPlane = [&](float from, float to) {
        return from + (to - from) * static_cast<float>(random() % 65) / 64.0f;
    };
    const auto axis = [&]() {
        Point3D d{0, 0, 0};
        const float sign = random() % 2 == 0 ? 1.0f : -1.0f;
        const uint32_t k = random() % 3;
        (k == 0 ? d.x : (k == 1 ? d.y : d.z)) = sign;
        return d;
    };
    const float kFar[] = {1e4f, 1e5f, 1e6f};
    const char* const kinds[] = {"along an axis",    "along an axis on cell planes",
                                 "in an axis plane", "vanishing component",
                                 "from far outside", "segment along an axis"};
    const auto make = [&](int kind) {
        Point3D o = inside();
        Point3D d = triangle_soup::RandomDirection(random);
        switch (kind) {
            case 0:
                return Ray::FromOrigin(o, axis());
            case 1:
                o = {onPlane(low.x, high.x), onPlane(low.y, high.y), o.z};
                return Ray::FromOrigin(o, axis());
            case 2:
                d.y = 0.0f;
                return Ray::FromOrigin(o, d);
            case 3:
                d.z = 1e-39f;
                return Ray::FromOrigin(o, d);
            case 4:
                return Ray::FromOrigin(o + d * kFar[random() % 3], d * -1.0f);
            default:
                return Ray::Segment(o, o + axis() * 3.0f);
        }
    };
    const double farScene = Magnitude(*built.octree);
    for (int kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        for (int i = 0; i < 400; ++i) {
            SCOPED_TRACE(i);
            ExpectRayAgrees(built, make(kind), 0, kind == 4 ? farScene : 0.0);
        }
    }
}

// A cluster of small triangles in a large root makes a deep tree, and each query thread walks
// it with stamps of its own: answers on every thread must match the brute force. Two far
// triangles set the root around the origin, where the cluster keeps full precision.
TEST(Octree, DeepTreeAnswersOnEveryThread) {
    Soup soup = triangle_soup::MakeSoup(400, 1.0f, 0.2f, 9, {-0.5f, -0.5f, -0.5f});
    for (const float s : {-5000.0f, 5000.0f}) {
        const auto first = static_cast<uint32_t>(soup.vertices.size());
        soup.vertices.insert(soup.vertices.end(),
                             {{s, s, s}, {s * 0.9998f, s, s}, {s, s * 0.9998f, s}});
        soup.indices.insert(soup.indices.end(), {first, first + 1, first + 2});
    }
    Built built(soup, true);
    built.octree->SetThreadCount(3);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE(i);
        const Point3D target{unit(random), unit(random), unit(random)};
        const Point3D o = target + triangle_soup::RandomDirection(random) * (i % 2 ? 3.0f : 0.1f);
        ExpectRayAgrees(built, Ray::FromOrigin(o, target - o), static_cast<uint32_t>(i % 3));
    }
}

// Tests the four records of quad with one ray, four-wide and one by one, and expects the
// same answers bit for bit; answers the lanes hit.
uint32_t ExpectFourWideMatchesSingle(const TriangleRecord records[4], const RecordQuad& quad,
                                     const Point3D& origin, const Point3D& direction, float limit,
                                     const std::string& label) {
    float t[4], u[4], v[4], facing[4];
    const uint32_t mask = IntersectRecordQuad(quad, origin, direction, limit, t, u, v, facing);
    for (uint32_t j = 0; j < 4; ++j) {
        float ts = 0, us = 0, vs = 0, fs = 0;
        const bool single = IntersectRecord(records[j], origin, direction, limit, ts, us, vs, fs);
        EXPECT_EQ((mask >> j & 1u) != 0, single) << label << " lane " << j;
        if (!single || (mask >> j & 1u) == 0) continue;
        EXPECT_EQ(std::memcmp(&t[j], &ts, sizeof ts), 0) << label << " lane " << j;
        EXPECT_EQ(std::memcmp(&u[j], &us, sizeof us), 0) << label << " lane " << j;
        EXPECT_EQ(std::memcmp(&v[j], &vs, sizeof vs), 0) << label << " lane " << j;
        EXPECT_EQ(std::memcmp(&facing[j], &fs, sizeof fs), 0) << label << " lane " << j;
    }
    return mask;
}

// The four-wide record test must answer exactly what the single test answers, bit for bit,
// since the walks use it in place of that: hits, parameters, weights and facing, for rays
// that hit, miss, start on a triangle, run parallel to it or stop short of it.
TEST(TriangleRecord, FourWideTestMatchesTheSingleTestBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    const auto point = [&]() {
        return Point3D{coordinate(random), coordinate(random), coordinate(random)};
    };
    uint32_t hits = 0;
    for (int round = 0; round < 4000; ++round) {
        TriangleRecord records[4];
        RecordQuad quad;
        Point3D corners[4][3];
        for (uint32_t j = 0; j < 4; ++j) {
            for (Point3D& corner : corners[j])
                corner = point();
            if (round % 50 == 0 && j == 3) corners[j][2] = corners[j][1];  // degenerate
            TriangleRecord::Compute(records[j], corners[j][0], corners[j][1], corners[j][2]);
            quad.Set(j, records[j]);
        }
        Point3D origin = point();
        Point3D direction = point();
        if (round % 7 == 0) origin = (corners[0][0] + corners[0][1] + corners[0][2]) / 3.0f;
        if (round % 11 == 0) direction = corners[1][1] - corners[1][0];  // in the plane
        const float limits[3] = {FLT_MAX, 1.0f, 0.25f};
        const uint32_t mask = ExpectFourWideMatchesSingle(
            records, quad, origin, direction, limits[round % 3], "round " + std::to_string(round));
        hits += static_cast<uint32_t>(__builtin_popcount(mask));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(hits, 500u);
}

// Rays along each axis, either way, and slightly off it, through the shared vertex and the
// shared edges of a fan of four triangles: edge functions of exactly 0, taken again in
// double, in every order of the axes the ray's frame can take. The four-wide test answers
// as the single test does, and every ray hits the fan.
TEST(TriangleRecord, FourWideTestMatchesTheSingleTestOnSharedEdgesAlongEveryAxis) {
    for (int axis = 0; axis < 3; ++axis) {
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        const auto at = [&](float along, float across1, float across2) {
            float p[3];
            p[axis] = along;
            p[a1] = across1;
            p[a2] = across2;
            return Point3D{p[0], p[1], p[2]};
        };
        // The fan around (3, 1, 1), its plane tilted against the axis.
        const Point3D hub = at(3.0f, 1.0f, 1.0f);
        const Point3D rim[4] = {at(3.5f, 2.0f, 1.0f), at(3.25f, 1.0f, 2.0f), at(2.5f, 0.0f, 1.0f),
                                at(2.75f, 1.0f, 0.0f)};
        TriangleRecord records[4];
        RecordQuad quad;
        for (uint32_t j = 0; j < 4; ++j) {
            TriangleRecord::Compute(records[j], hub, rim[j], rim[(j + 1) % 4]);
            quad.Set(j, records[j]);
        }
        std::vector<Point3D> targets = {hub};
        for (const Point3D& corner : rim) {
            targets.push_back((hub + corner) * 0.5f);
            targets.push_back(hub + (corner - hub) * 0.25f);
        }
        for (const float side : {1.0f, -1.0f}) {
            for (const float tilt : {0.0f, 0.125f, -0.0078125f}) {
                for (size_t i = 0; i < targets.size(); ++i) {
                    // From 8 units before the target along the axis (either way), leaning
                    // by tilt across it.
                    const Point3D offset = at(-8.0f * side, tilt * 8.0f, -tilt * 4.0f);
                    const Point3D origin = targets[i] + offset;
                    const Point3D direction = targets[i] - origin;
                    const std::string label = "axis " + std::to_string(axis) + " side " +
                                              std::to_string(side) + " tilt " +
                                              std::to_string(tilt) + " target " + std::to_string(i);
                    const uint32_t mask =
                        ExpectFourWideMatchesSingle(records, quad, origin, direction, 2.0f, label);
                    EXPECT_NE(mask, 0u) << label;
                }
            }
        }
    }
}

// The four-lane test's shear, made once per ray, must hold the single test's frame lane by
// lane: origin, shear and direction along kz + 1, kz + 2 and kz, rounded exactly as
// ShearedRay rounds them, whether it divides itself or takes a walk's reciprocals, and must
// give the ray back bit for bit for the tests taken again in that frame. Signed zeros, ties
// between components, tiny, subnormal and huge components, origins near and far.
TEST(TriangleRecord, QuadShearHoldsTheSingleTestsFrameBitForBit) {
    const float tiny = 1e-30f, subnormal = 1e-40f, huge = 3e37f;
    const Point3D directions[] = {
        {0.0f, -0.0f, 1.0f},        {-0.0f, 0.0f, -1.0f},       {1.0f, 0.0f, -0.0f},
        {-0.0f, -2.0f, 0.0f},       {1.0f, 1.0f, 1.0f},         {-1.0f, 1.0f, -1.0f},
        {1.0f, -1.0f, 0.5f},        {0.5f, -2.0f, 2.0f},        {0.3f, -0.7f, 0.2f},
        {-5.0f, 1e-20f, 3.0f},      {tiny, -3.0f * tiny, tiny}, {subnormal, -subnormal, 0.0f},
        {huge, -0.5f * huge, 1.0f}, {-1.0f, 0.25f, -huge},
    };
    const Point3D origins[] = {
        {0.0f, 0.0f, 0.0f}, {-0.0f, 1.5f, -2.25f}, {1e7f, -3e6f, 2.5e7f}, {-1e30f, 1e-30f, 7e29f}};
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    const auto axis = [](const Point3D& p, int k) { return ShearedRay::Axis(p, k); };
    for (const Point3D& d : directions) {
        for (const Point3D& o : origins) {
            SCOPED_TRACE(::testing::Message() << "direction " << d.x << " " << d.y << " " << d.z
                                              << ", origin " << o.x << " " << o.y << " " << o.z);
            const ShearedRay s(d);
            const int kz = s.kz, kx = (kz + 1) % 3, ky = (kz + 2) % 3;
            const bool swapped = s.kx != kx;
            const float origin[3] = {axis(o, kx), axis(o, ky), axis(o, kz)};
            const float direction[3] = {axis(d, kx), axis(d, ky), axis(d, kz)};
            const float shear[3] = {swapped ? s.sy : s.sx, swapped ? s.sx : s.sy, s.sz};
            const float reciprocals[3] = {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
            for (const QuadShear& q : {QuadShear(d, o), QuadShear(d, o, reciprocals)}) {
                EXPECT_EQ(q.nz, 4 * kz);
                EXPECT_EQ(q.nx, 4 * kx);
                EXPECT_EQ(q.ny, 4 * ky);
                EXPECT_EQ(q.cx, 4 * (TriangleRecord::kCornerRow + 3 * kx));
                EXPECT_EQ(q.cy, 4 * (TriangleRecord::kCornerRow + 3 * ky));
                EXPECT_EQ(q.cz, 4 * (TriangleRecord::kCornerRow + 3 * kz));
                const __m128 lanes[3][3] = {
                    {q.ox, q.oy, q.oz}, {q.sx, q.sy, q.sz}, {q.dx, q.dy, q.dz}};
                const float* wanted[3] = {origin, shear, direction};
                for (int row = 0; row < 3; ++row) {
                    for (int j = 0; j < 3; ++j) {
                        alignas(16) float spread[4];
                        _mm_store_ps(spread, lanes[row][j]);
                        for (const float value : spread)
                            EXPECT_EQ(bits(value), bits(wanted[row][j])) << row << j;
                    }
                }
                const Point3D backO = q.Origin(), backD = q.Direction();
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(bits(axis(backO, k)), bits(axis(o, k))) << k;
                    EXPECT_EQ(bits(axis(backD, k)), bits(axis(d, k))) << k;
                }
                const ShearedRay again = q.Sheared();
                EXPECT_EQ(again.kx, s.kx);
                EXPECT_EQ(again.ky, s.ky);
                EXPECT_EQ(again.kz, s.kz);
                const float got[6] = {again.sx, again.sy, again.sz, again.dx, again.dy, again.dz};
                const float want[6] = {s.sx, s.sy, s.sz, s.dx, s.dy, s.dz};
                for (int j = 0; j < 6; ++j)
                    EXPECT_EQ(bits(got[j]), bits(want[j])) << j;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Each query thread writes its stamps on every query; in a small scene a thread's stamps are
// a few bytes, and allocated one after another they must still not share a cache line with
// another thread's, or the threads would stall each other's queries.
TEST(ElementMailbox, EachThreadsStampsHaveCacheLinesOfTheirOwn) {
    for (const uint32_t elements : {1u, 2u, 12u, 40u}) {
        std::vector<ElementMailbox> mailboxes(8);
        for (ElementMailbox& mailbox : mailboxes)
            mailbox.Reserve(elements);
        for (size_t i = 0; i < mailboxes.size(); ++i) {
            const auto start = reinterpret_cast<std::uintptr_t>(mailboxes[i].stamps.data());
            const std::uintptr_t end = start + elements * sizeof(uint16_t);
            EXPECT_EQ(start % kCacheLineSize, 0u);
            for (size_t j = 0; j < mailboxes.size(); ++j) {
                if (j == i) continue;
                const auto other = reinterpret_cast<std::uintptr_t>(mailboxes[j].stamps.data());
                const std::uintptr_t otherEnd = other + elements * sizeof(uint16_t);
                // The last line of one block must not be the first of another.
                EXPECT_FALSE((end - 1) / kCacheLineSize >= other / kCacheLineSize &&
                             start / kCacheLineSize <= (otherEnd - 1) / kCacheLineSize)
                    << elements << " elements, threads " << i << " and " << j;
            }
        }
    }
}

// Walks that take every candidate skip the stamps while nothing is excluded, so the count
// must follow the bits through repeats, passes, the stamp's wrap-around and growth.
TEST(ElementMailbox, ExclusionsAreCountedOnceAndOutliveEveryPass) {
    ElementMailbox mailbox;
    mailbox.BeginPass(8);
    EXPECT_FALSE(mailbox.Excludes(3));
    mailbox.Exclude(3);
    mailbox.Exclude(3);
    mailbox.Exclude(6);
    EXPECT_EQ(mailbox.excludedCount, 2u);
    for (uint32_t pass = 0; pass < 2 * ElementMailbox::kLastStamp + 5; ++pass) {
        mailbox.BeginPass(pass < ElementMailbox::kLastStamp ? 8 : 20);
        ASSERT_TRUE(mailbox.Excludes(3) && mailbox.Excludes(6)) << pass;
        ASSERT_FALSE(mailbox.Take(3)) << pass;
        ASSERT_TRUE(mailbox.Take(4)) << pass;
    }
    EXPECT_FALSE(mailbox.Excludes(19));
    EXPECT_FALSE(mailbox.Excludes(1000));
    mailbox.Readmit(3);
    mailbox.Readmit(3);
    EXPECT_EQ(mailbox.excludedCount, 1u);
    EXPECT_FALSE(mailbox.Excludes(3));
    mailbox.BeginPass(20);
    EXPECT_TRUE(mailbox.Take(3));
    mailbox.Clear();
    EXPECT_EQ(mailbox.excludedCount, 0u);
    mailbox.BeginPass(8);
    EXPECT_FALSE(mailbox.Excludes(6));
}

}  // namespace
}  // namespace vsdk
