// test_kd_tree_environment.cpp: the kDTree Environment against the Raw Environment and a brute
// force: build report, statistics, setting, flattening, and every query on one and 8 threads.
#include "environments/kd_tree_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "environment_scenes.h"
#include "environments/raw_environment.h"
#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "triangle_soup.h"

namespace vsdk {
namespace {

using namespace environment_scenes;

/// Keeps what the environment logs.
class TextLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override {
        text += item;
        return *this;
    }
    LogStream& operator<<(char c) override {
        text += c;
        return *this;
    }
    LogStream& operator<<(uint32_t value) override {
        text += std::to_string(value);
        return *this;
    }
    // Swapping leaves the log empty, so a test that calls this after a step compares what was
    // written since the previous call and nothing older.
    std::string Take() {
        std::string taken;
        taken.swap(text);
        return taken;
    }
    std::string text;
};

/// A kernel whose log the environments it adopts write to.
class BoundLog {
  public:
    // The log pointer is set while the kernel's handle argument is being evaluated. That works
    // because the pointer is declared before the kernel and has no initializer of its own that
    // could run later and overwrite it.
    BoundLog() : m_kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log = new TextLog())) {}
    void Adopt(Module& module) { m_kernel.Adopt(module); }
    // A plain pointer to the object whose handle went to the kernel, kept so that tests can read
    // the text. Nothing here deletes it.
    TextLog* log;

  private:
    Kernel m_kernel;
};

/// The kd-tree environment's and the raw environment's builds of one model list.
struct Pair {
    // Both environments are built from the member copy, not from the argument. The checks are
    // non-fatal, so a failed build is reported and the queries still run.
    explicit Pair(const Array<Handle<Model>>& list) : models(list) {
        EXPECT_TRUE(kd.BuildScene(models, nullptr, false));
        EXPECT_TRUE(raw.BuildScene(models, nullptr, false));
    }
    // Both environments are shut down here, before the members are destroyed.
    ~Pair() {
        kd.Shutdown();
        raw.Shutdown();
    }
    void SetThreadCount(uint32_t n) {
        kd.SetThreadCount(n);
        raw.SetThreadCount(n);
    }
    /// The gathered index of a kd-tree vertex's model: unmeshed models count after the list.
    int32_t GatheredIndex(const PathVertex& vertex) const {
        // Indices below the gathered count are already positions in the list. Anything from the
        // count up is a position in the embedded environment's own list and is matched back by
        // object address. For a sphere, a mesh and a sphere the count is 3, so index 3 answers 0
        // and index 4 answers 2.
        const auto count = static_cast<int32_t>(kd.GetGatheredModels().Size());
        if (vertex.modelIndex < count) return vertex.modelIndex;
        const Model* model =
            kd.GetUnmeshed()
                .GetGatheredModels()[static_cast<uint32_t>(vertex.modelIndex - count)]
                .Get();
        for (int32_t j = 0; j < count; ++j)
            if (kd.GetGatheredModels()[static_cast<uint32_t>(j)].Get() == model) return j;
        // No position matches -1, so a model that is not in the list shows up as a mismatch
        // against the reference.
        return -1;
    }
    // The vertex is read after a hit alone. On a miss the model, key and t keep the defaults of a
    // fresh answer, whatever the query left in the vertex.
    Answer Of(const Ray& ray, const PathVertex& vertex, bool hit, bool fromKd) const {
        Answer answer;
        answer.hit = hit;
        if (hit) {
            answer.model = fromKd ? GatheredIndex(vertex) : vertex.modelIndex;
            answer.key = vertex.hit.element;
            // The parameter is worked out again from the hit point, in the same way for both
            // environments, so the two answers are compared on one scale.
            answer.t = ParameterOf(ray, vertex.hit.Point());
        }
        return answer;
    }
    Answer KdNearest(const Ray& ray, uint32_t thread) const {
        PathVertex vertex;
        const bool hit = kd.IntersectNearest(ray, vertex, thread);
        return Of(ray, vertex, hit, true);
    }
    // Reference answers use thread index 0, so they have to be collected while no other thread
    // queries the raw environment with that index.
    Answer RawNearest(const Ray& ray) const {
        PathVertex vertex;
        const bool hit = raw.IntersectNearest(ray, vertex, 0);
        return Of(ray, vertex, hit, false);
    }
    // Declared before the environments, so it is constructed before them and destroyed after them,
    // and the models outlast both.
    Array<Handle<Model>> models;
    KDTreeEnvironment kd;
    RawEnvironment raw;
};

// One ray with the reference's answers, worked out once and then compared with the kd-tree on the
// main thread and again on the eight workers.
struct RayCase {
    Ray ray;
    Answer expected;
    bool occluded = false;
    /// Aimed at a point where faces meet: several triangles answer at one t.
    bool aimed = false;
};

// Far from the world's origin the Raw Environment's rays are rebuilt from rounded end
// points, so there the double brute force over the soup (model 0) is the reference.
RayCase Expect(const Pair& pair, const Ray& ray, const Soup* brute) {
    RayCase c{ray, {}, false, false};
    // Without a soup the raw environment supplies both answers, each from its own query.
    if (brute == nullptr) {
        c.expected = pair.RawNearest(ray);
        c.occluded = pair.raw.IsOccluded(ray, 0);
        return c;
    }
    // A segment's direction spans its whole length, so t = 1 is its end and hits beyond that do
    // not count. An open ray gets a limit far larger than the scenes.
    const auto hits =
        triangle_soup::AllHits(*brute, ray.origin, ray.direction, ray.openEnd ? 1e30 : 1.0);
    const triangle_soup::Hit nearest = triangle_soup::NearestOf(hits);
    // One hit anywhere within the limit occludes, so this needs the list and not the nearest
    // entry.
    c.occluded = !hits.empty();
    c.expected.hit = nearest.triangle >= 0;
    if (c.expected.hit) {
        c.expected.model = 0;
        c.expected.key = nearest.triangle;
        c.expected.t = static_cast<float>(nearest.t);
    }
    return c;
}

/// Points of the flattened mesh inside flat regions: midpoints of edges shared by two faces
/// of one plane, and vertices whose every edge is such. A ray through one crosses the plane,
/// so it must hit.
std::vector<Point3D> FlatInnerPoints(const GeometryPrimitive& flat) {
    // Maps an edge, as a pair of vertex indices, to the faces that use it.
    std::map<std::pair<int, int>, std::vector<int>> faces;
    const int triangles = flat.GetElementCount();
    std::vector<Point3D> normals(static_cast<size_t>(triangles));
    int corners[3];
    for (int f = 0; f < triangles; ++f) {
        flat.GetFaceVertexIndices(f, corners);
        const Point3D a = flat.GetVertex(corners[0]);
        const Point3D n = Cross(flat.GetVertex(corners[1]) - a, flat.GetVertex(corners[2]) - a);
        // The division relies on a nonzero cross product. Flattening has already dropped faces
        // without area, which would give NaN here.
        normals[static_cast<size_t>(f)] = n / Length(n);
        // The smaller index goes first in the key, so the direction in which a face runs along an
        // edge does not matter: faces 0, 1, 2 and 2, 1, 3 both file under (1, 2).
        for (int k = 0; k < 3; ++k)
            faces[std::minmax(corners[k], corners[(k + 1) % 3])].push_back(f);
    }
    std::map<int, bool> inner;
    std::vector<Point3D> points;
    for (const auto& [edge, sharing] : faces) {
        // An edge with one face is a rim and one with three is a junction, so neither counts. The
        // cosine limit allows about 0.8 degrees between the normals. Faces of one plane wound in
        // opposite ways give -1 and are refused too.
        const bool flatEdge =
            sharing.size() == 2 && Dot(normals[static_cast<size_t>(sharing[0])],
                                       normals[static_cast<size_t>(sharing[1])]) > 0.9999f;
        // The first edge seen inserts true, and each edge then ands its own result in. A single
        // edge that is not flat therefore rules the vertex out for good, in whatever order the
        // edges come.
        for (const int v : {edge.first, edge.second})
            inner.try_emplace(v, true).first->second &= flatEdge;
        if (flatEdge)
            points.push_back((flat.GetVertex(edge.first) + flat.GetVertex(edge.second)) * 0.5f);
    }
    for (const auto& [v, closed] : inner)
        if (closed) points.push_back(flat.GetVertex(v));
    return points;
}

// Grazing rays place a hit on a plane only within rounding over this cosine.
constexpr float kLeastCosine = 0.01f;

/// On an edge the Raw Environment's mesh test may slip between the faces: the reference of
/// an aimed ray is the double brute force over the flattened mesh, counting hits within
/// rounding of a border, unless a nearer model that is no mesh stands in front.
/// False for a ray too close to the face's plane to place its hit within rounding.
bool AimedReference(const Pair& pair, const GeometryPrimitive& flat, RayCase& c) {
    // Starts from the answer already in the case and replaces it just where a mesh face is the
    // right one. The caller must drop the case when this returns false.
    const Ray& ray = c.ray;
    const double limit = ray.openEnd ? 1e30 : 1.0;
    double best = 1e30;
    int bestFace = -1;
    Point3D corners[3];
    for (int f = 0; f < flat.GetElementCount(); ++f) {
        flat.GetFaceVertices(f, corners);
        double t, border;
        // The returned verdict is not used; t and border decide below. A point up to 1e-6 outside
        // a face still counts, so a ray through a shared edge cannot fall between the two faces.
        // On equal t the strict comparison keeps the face with the lower index.
        triangle_soup::HitTriangle(corners[0], corners[1], corners[2], ray.origin, ray.direction, t,
                                   border);
        if (border > -1e-6 && t > 0.0 && t < limit && t < best) {
            best = t;
            bestFace = f;
        }
    }
    c.aimed = true;
    // The line meets no mesh face within its limit, so the answers already in the case stand.
    if (bestFace < 0) return true;
    flat.GetFaceVertices(bestFace, corners);
    const Point3D n = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    // The dot product equals the cosine times both lengths, so neither vector has to be
    // normalized. A cosine of 0.01 means the ray runs within about 0.6 degrees of the plane.
    if (std::fabs(Dot(n, ray.direction)) < kLeastCosine * Length(n) * Length(ray.direction))
        return false;
    // The raw answer is trusted over the mesh face if it is nearer and its model has no mesh
    // shape. With a sphere at t = 0.3 and a face at t = 0.5, the sphere stays the expected hit.
    // The model index is looked up after the hit test, since a miss has no valid one.
    const bool unmeshedInFront =
        c.expected.hit && c.expected.t < best &&
        KDTreeEnvironment::GetMeshShape(
            *pair.raw.GetGatheredModels()[static_cast<uint32_t>(c.expected.model)]) == nullptr;
    // Holds whichever model is in front, because the face itself lies within the ray's limit.
    c.occluded = true;
    if (unmeshedInFront) return true;
    // The loop counted flattened faces, while answers name a model and that model's own face. The
    // element map translates; the two numberings differ as soon as an earlier face was dropped or
    // belongs to another model.
    const SceneElement& entry = pair.kd.GetElementMap()[static_cast<size_t>(bestFace)];
    c.expected = {true, entry.model, entry.element, static_cast<float>(best)};
    return true;
}

/// Random rays and segments through the box, and rays aimed at inner vertices and edges.
std::vector<RayCase> MakeRays(const Pair& pair, uint32_t count, const Point3D& low,
                              const Point3D& high, const Soup* brute, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Handle<GeometryPrimitive>& flat = pair.kd.GetTree().GetHeldPrimitive();
    // A scene without meshes holds no primitive. The empty list then keeps the aimed branches
    // below from running, and with them any access to the missing primitive.
    const std::vector<Point3D> aims =
        flat.IsEmpty() ? std::vector<Point3D>() : FlatInnerPoints(*flat);
    std::vector<RayCase> cases;
    for (uint32_t i = 0; i < count; ++i) {
        // Braces evaluate their items from left to right, so the three draws happen in a fixed
        // order and a seed gives the same rays on each run.
        const Point3D o{low.x + (high.x - low.x) * unit(random),
                        low.y + (high.y - low.y) * unit(random),
                        low.z + (high.z - low.z) * unit(random)};
        Point3D d = triangle_soup::RandomDirection(random) * 3.0f;
        if (!aims.empty() && i % 5 == 0) {
            // Twice as far, so that segments pass the aimed point.
            d = (aims[random() % aims.size()] - o) * 2.0f;
            // The origin sits on the aimed point and there is no direction to trace. Skipping it
            // means the list can be shorter than the requested count.
            if (LengthSquared(d) == 0.0f) continue;
        }
        // Every fourth ray is a segment and every fifth is aimed, so an aimed segment comes once
        // in twenty. Its aimed point lies at t = 0.5.
        const Ray ray = i % 4 == 0 ? Ray::Segment(o, o + d) : Ray::FromOrigin(o, d);
        cases.push_back(Expect(pair, ray, brute));
        // The case was appended before it was judged, so a ray too close to its face's plane is
        // taken off again.
        if (!aims.empty() && i % 5 == 0 && !AimedReference(pair, *flat, cases.back()))
            cases.pop_back();
    }
    return cases;
}

/// The all-hits answers as sorted (model, local element) pairs.
std::vector<std::pair<int32_t, int32_t>> HitSet(const Pair& pair, const Array<PathVertex>& hits,
                                                bool fromKd) {
    // Kd-tree indices are translated to list positions first; otherwise the same sphere would
    // carry different numbers in the two sets.
    std::vector<std::pair<int32_t, int32_t>> set;
    for (const PathVertex& v : hits)
        set.push_back({fromKd ? pair.GatheredIndex(v) : v.modelIndex, v.hit.element});
    // The base's walk from hit to hit may meet a grazed surface twice.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// A scene, given as the function that makes its models, and the box in which ray origins are
// drawn.
struct SceneCase {
    const char* name;
    Array<Handle<Model>> (*make)();
    Point3D low, high;
};

class KDTreeEnvironmentScene : public ::testing::TestWithParam<SceneCase> {};

// Runs in three stages: single rays on the main thread, the same rays shared among eight threads,
// and then batches from one origin on the main thread again. The second stage reuses the expected
// answers of the first.
TEST_P(KDTreeEnvironmentScene, AnswersLikeTheRawEnvironmentOnOneAndEightThreads) {
    const SceneCase& c = GetParam();
    // Element numbers are compared directly, so this has to be the very soup that the far scene
    // builds. A change to one set of arguments needs the same change in the other.
    const Soup farSoup = triangle_soup::MakeSoup(2000, 10.0f, 1.0f, 3, {1e5f, 1e5f, 1e5f});
    const Soup* brute = c.make == FarSoupScene ? &farSoup : nullptr;
    Pair pair(c.make());
    const std::vector<RayCase> cases = MakeRays(pair, 20000, c.low, c.high, brute, 21);
    int failures = 0;
    // Stops after five failing rays, which keeps a broken tree from printing thousands of
    // messages.
    for (size_t i = 0; i < cases.size() && failures < 5; ++i) {
        SCOPED_TRACE(i);
        const Ray& ray = cases[i].ray;
        // The number of recorded results before and after the checks shows whether this ray
        // failed. A ray that fails both the nearest and the occlusion check counts as one.
        const int before =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        ExpectSame(pair.KdNearest(ray, 0), cases[i].expected, ray);
        EXPECT_EQ(pair.kd.IsOccluded(ray, 0), cases[i].occluded) << "occlusion";
        // A tenth of the rays also compare all hits. Aimed rays are left out because the raw mesh
        // test may miss at an edge where faces meet, and far scenes because the raw answers are no
        // reference there.
        if (brute == nullptr && !cases[i].aimed && i % 10 == 1) {
            Array<PathVertex> kdHits, rawHits;
            pair.kd.IntersectAll(PathVertex(), ray, kdHits, 0, 1e-4f);
            pair.raw.IntersectAll(PathVertex(), ray, rawHits, 0, 1e-4f);
            EXPECT_EQ(HitSet(pair, kdHits, true), HitSet(pair, rawHits, false)) << "all hits";
        }
        failures +=
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() >
            before;
    }

    // Eight threads at once, each with its own index, against the answers above.
    pair.SetThreadCount(8);
    // One counter per thread, each written by its own worker alone, so no lock is needed. The
    // workers count, and the main thread asserts once they are done.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing its variable
        // while the worker runs.
        workers.emplace_back([&, t]() {
            std::vector<Point3D> directions(8);
            std::vector<PathVertex> vertices(8);
            // Worker t takes cases t, t + 8, t + 16 and so on, so each case is traced by exactly
            // one worker.
            for (size_t i = t; i < cases.size(); i += 8) {
                const RayCase& rc = cases[i];
                const Answer a = pair.KdNearest(rc.ray, t);
                const double tolerance =
                    triangle_soup::Tolerance(rc.ray.origin, rc.ray.direction, rc.expected.t);
                // Compares the hit and its distance, not the model or face, so either of two faces
                // that meet at the hit point is accepted.
                if (a.hit != rc.expected.hit ||
                    (a.hit && std::fabs(a.t - rc.expected.t) > tolerance)) {
                    ++mismatches[t];
                }
                if (pair.kd.IsOccluded(rc.ray, t) != rc.occluded) ++mismatches[t];
                // Since i already equals t modulo 8, this picks one in eight of the worker's
                // cases: worker 3 sends packets for cases 3, 67 and 131.
                if (i % 64 == t) {
                    // A packet from this ray's origin: its first ray is this one.
                    directions.assign(8, rc.ray.direction);
                    for (uint32_t k = 1; k < 8; ++k)
                        directions[k] = directions[k] + Point3D{0.01f * k, -0.02f * k, 0.0f};
                    pair.kd.IntersectNearestBatch(8, rc.ray.origin, directions.data(),
                                                  vertices.data(), t);
                    // The batch takes directions without an end, so a segment's expected miss
                    // could be a hit beyond its end; only open rays are compared. An element of -1
                    // marks a miss.
                    if (rc.ray.openEnd && (vertices[0].hit.element != -1) != rc.expected.hit)
                        ++mismatches[t];
                }
            }
        });
    }
    // The counters may be read, and the thread count lowered, only after all workers have
    // finished.
    for (std::thread& worker : workers)
        worker.join();
    for (uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    pair.SetThreadCount(1);

    // Batches from one origin, inside and outside the tree.
    std::mt19937 random(4);
    for (const uint32_t size : {1u, 3u, 4u, 5u, 8u, 64u, 300u}) {
        // The first origin lies 37% of the way along the box's diagonal, the second one whole
        // diagonal before its low corner. For a box from -1 to 11 that is 3.44 and -13 on each
        // axis.
        for (const Point3D& origin : {c.low + (c.high - c.low) * 0.37f, c.low - (c.high - c.low)}) {
            std::vector<Point3D> directions, targets;
            for (uint32_t i = 0; i < size; ++i) {
                directions.push_back(triangle_soup::RandomDirection(random) * 2.0f);
                // Every seventh ray heads for the box's high corner, which it reaches at t = 2, so
                // the outside origin also has rays that cross the whole box.
                if (i % 7 == 0) directions.back() = (c.high - origin) * 0.5f;
                targets.push_back(origin + directions.back() * 3.0f);
            }
            std::vector<PathVertex> vertices(size);
            pair.kd.IntersectNearestBatch(size, origin, directions.data(), vertices.data(), 0);
            // Prefilled with a nonzero value, so an entry that the batch fails to write reads as
            // blocked and is caught wherever the reference finds a free path.
            std::vector<uint8_t> blocked(size, 7);
            pair.kd.IsOccludedBatch(size, origin, targets.data(), blocked.data(), 0);
            for (uint32_t i = 0; i < size; ++i) {
                SCOPED_TRACE(testing::Message() << "batch " << size << " ray " << i);
                const Ray ray = Ray::FromOrigin(origin, directions[i]);
                const RayCase expected = Expect(pair, ray, brute);
                ExpectSame(pair.Of(ray, vertices[i], vertices[i].hit.element != -1, true),
                           expected.expected, ray);
                // The reference is a segment that ends at the target, since a surface behind the
                // target must not block it. The target lies at t = 3 of the open ray tested above.
                EXPECT_EQ(blocked[i] != 0,
                          Expect(pair, Ray::Segment(origin, targets[i]), brute).occluded);
            }
        }
    }
}

// The last argument turns the scene's name into the test's suffix, where GoogleTest accepts
// letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Scenes, KDTreeEnvironmentScene,
    ::testing::Values(
        SceneCase{"soup", SoupScene, {-1, -1, -1}, {11, 11, 11}},
        SceneCase{"far_soup", FarSoupScene, {1e5f, 1e5f, 1e5f}, {1e5f + 10, 1e5f + 10, 1e5f + 10}},
        SceneCase{"cube_and_grid", CubeAndGridScene, {-1, -1, -1}, {11, 11, 6}},
        SceneCase{"spheres_and_planes", SpheresAndPlanesScene, {0, 0, 0}, {10, 10, 10}},
        SceneCase{"placed_twice", PackageScene, {0, 0, 0}, {10, 10, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KDTreeEnvironment, ReportsItsBuildAndItsRaysAtShutdown) {
    // Declared outside the inner block, so the log outlives both environments and carries on from
    // one to the other.
    BoundLog bound;
    {
        KDTreeEnvironment environment;
        bound.Adopt(environment);
        // An empty model list is a successful build, with a progress line that has no steps in it.
        // A query then misses but is still counted, as the shutdown text shows.
        EXPECT_TRUE(environment.BuildScene(Array<Handle<Model>>(), nullptr, false));
        EXPECT_EQ(bound.log->Take(), "Building kDTree : |\n");
        EXPECT_EQ(environment.GetTree().childCount, 0u);
        EXPECT_TRUE(environment.GetTree().elements.empty());
        PathVertex vertex;
        EXPECT_FALSE(
            environment.IntersectNearest(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), vertex, 0));
        EXPECT_TRUE(environment.Shutdown());
        EXPECT_EQ(bound.log->Take(),
                  "Total Ray Tests : 1, Intersections found : 0, Shadow Ray Tests : 0, "
                  "Intersections found : 0\n");
    }
    Array<Handle<Model>> models;
    models.Append(SphereModel({0, 0, 0}, 1.0f));
    models.Append(MeshModel(Cube({3, 3, 3}, 1.0f)));
    models.Append(SphereModel({0, 6, 0}, 1.0f));
    KDTreeEnvironment environment;
    bound.Adopt(environment);
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        // A second build tears the first down and resets the counts.
        EXPECT_TRUE(environment.BuildScene(models, nullptr, false));
        // The text must match in full on both rounds, so the teardown inside the second build may
        // not print the first build's counts.
        EXPECT_EQ(bound.log->Take(),
                  "Building kDTree : |ooooooo|ooooooo|ooooooo|ooooooo|ooooooo|\n");
        PathVertex vertex;
        EXPECT_TRUE(
            environment.IntersectNearest(Ray::FromOrigin({-5, 0, 0}, {1, 0, 0}), vertex, 0));
        EXPECT_EQ(vertex.modelIndex, 3);  // the first unmeshed model, after the three gathered
        EXPECT_TRUE(
            environment.IntersectNearest(Ray::FromOrigin({3.5f, 3.5f, 10}, {0, 0, -1}), vertex, 0));
        EXPECT_EQ(vertex.modelIndex, 1);
        EXPECT_FALSE(
            environment.IntersectNearest(Ray::FromOrigin({0, 0, 10}, {0, 0, 1}), vertex, 0));
        EXPECT_TRUE(environment.IsOccluded(Ray::Segment({3.5f, 3.5f, 10}, {3.5f, 3.5f, -10}), 0));
        EXPECT_FALSE(environment.IsOccluded(Ray::Segment({5, 0, 0}, {5, 5, 0}), 0));
    }
    EXPECT_TRUE(environment.Shutdown());
    // These are the counts of one round: three nearest queries with two hits, and two shadow
    // queries with one. Had the second build kept the old counts, the line would start with 6.
    const std::string counts =
        "Total Ray Tests : 3, Intersections found : 2, Shadow Ray Tests : 2, Intersections found "
        ": 1\n";
    EXPECT_EQ(bound.log->Take(), counts);
    // The counts stay after shutdown; a shutdown without a build says so.
    EXPECT_FALSE(environment.Shutdown());
    EXPECT_EQ(bound.log->Take(), counts + "Warning: Environment not properly initialized.\n");
}

TEST(KDTreeEnvironment, MaxObjectsPerCellIsAtLeastFifteen) {
    KDTreeEnvironment environment;
    const String name = "Max Objects per Cell";
    ParameterValue value;
    ASSERT_TRUE(environment.GetParameter(name, value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kInteger);
    EXPECT_EQ(value.GetInteger(), 20);
    // A value below 15 is raised, not refused: setting 10 returns true and reads back as 15.
    for (const auto& [set, stored] : {std::pair{10, 15}, std::pair{100, 100}, std::pair{15, 15}}) {
        EXPECT_TRUE(environment.SetParameter(name, ParameterValue::Integer(set), nullptr));
        ASSERT_TRUE(environment.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetInteger(), stored);
    }
    EXPECT_EQ(environment.GetParameterType(name, nullptr), ParameterType::kInteger);
    const std::string description = environment.GetParameterDescription(name, nullptr).CStr();
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(description.back(), '\n');
    EXPECT_EQ(std::string(environment.GetParameterDescription("Max Depth", nullptr).CStr()), "");
    // Names are matched with their case, so the lower-case spelling is unknown.
    EXPECT_FALSE(environment.GetParameter("max objects per cell", value, nullptr));
    EXPECT_FALSE(environment.SetParameter("Max Depth", ParameterValue::Integer(3), nullptr));
    EXPECT_EQ(environment.GetParameterNames(nullptr).Size(), 1u);
    EXPECT_EQ(std::string(environment.GetName().CStr()), "kDTree Environment");
    EXPECT_EQ(std::string(environment.GetVersion().CStr()), "1.02");
}

TEST(KDTreeEnvironment, FlatteningKeepsVisibleMeshesAndDropsZeroAreaFaces) {
    // Face 1 repeats a corner (zero cross product); face 2 is a sliver, kept.
    Soup faces;
    faces.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1e-3f, 0}};
    // Three faces of three indices each. The sliver's cross product has a length of about 0.001,
    // small but not zero.
    faces.indices = {0, 1, 2, 1, 1, 2, 3, 4, 5};
    Transform moved;
    moved.translation = {0, 0, 5};
    Array<Handle<Model>> models;
    models.Append(MeshModel(faces, moved));
    models.Append(MeshModel(Cube({0, 0, 0}, 1.0f)));
    // The complement is computed as an int, hence the cast back to the width of the flags.
    models[1]->flags &= static_cast<uint8_t>(~Model::kVisible);
    models.Append(SphereModel({9, 9, 9}, 1.0f));
    KDTreeEnvironment environment;
    ASSERT_TRUE(environment.BuildScene(models, nullptr, false));
    const ElementMap& map = environment.GetElementMap();
    // Two entries remain, and the second names face 2: elements keep the numbering of the source
    // mesh, with a gap where face 1 was dropped.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].model, 0);
    EXPECT_EQ(map[0].element, 0);
    EXPECT_EQ(map[1].model, 0);
    EXPECT_EQ(map[1].element, 2);
    // The hidden cube went nowhere; the sphere went to the embedded environment.
    EXPECT_EQ(environment.GetUnmeshed().GetModelCount(), 1u);
    // World-space vertices: the frame moved the faces up by 5.
    Point3D low, high;
    ASSERT_TRUE(environment.GetTree().GetHeldPrimitive()->GetBounds(low, high));
    EXPECT_FLOAT_EQ(low.z, 5.0f);
    PathVertex vertex;
    ASSERT_TRUE(
        environment.IntersectNearest(Ray::FromOrigin({0.2f, 0.2f, 9}, {0, 0, -1}), vertex, 0));
    EXPECT_EQ(vertex.modelIndex, 0);
    EXPECT_EQ(vertex.hit.element, 0);
    EXPECT_NEAR(vertex.hit.Point().z, 5.0f, 1e-5f);
    // Starts below the moved faces and looks down. It would hit the faces if they had stayed at z
    // = 0, or the hidden cube if that had been built, so the miss rules out both.
    EXPECT_FALSE(
        environment.IntersectNearest(Ray::FromOrigin({0.2f, 0.2f, 3}, {0, 0, -1}), vertex, 0));
    // Bounds: the mesh's and the sphere's together.
    ASSERT_TRUE(environment.GetBounds(low, high));
    EXPECT_FLOAT_EQ(low.x, 0.0f);
    // The sphere's centre at 9 plus its radius of 1; the mesh alone ends at x = 4.
    EXPECT_FLOAT_EQ(high.x, 10.0f);
    EXPECT_TRUE(environment.Shutdown());
    EXPECT_FALSE(environment.GetBounds(low, high));
}

TEST(KDTreeEnvironment, LeafLimitComesFromTheParameter) {
    // With a limit of 15, fifteen triangles still fit in a root without children, and the
    // sixteenth makes it split in two.
    for (const auto& [triangles, children] : {std::pair{15u, 0u}, std::pair{16u, 2u}}) {
        SCOPED_TRACE(triangles);
        Array<Handle<Model>> models;
        models.Append(MeshModel(triangle_soup::MakeSoup(triangles, 10.0f, 1.0f, 3)));
        KDTreeEnvironment environment;
        // Has to come before the build, which reads the limit. Under the default of 20 both cases
        // would stay a single leaf.
        environment.SetParameter("Max Objects per Cell", ParameterValue::Integer(15), nullptr);
        ASSERT_TRUE(environment.BuildScene(models, nullptr, false));
        EXPECT_EQ(environment.GetTree().childCount, children);
    }
}

TEST(KDTreeEnvironment, EdgeTableFailureWarnsOnStandardOutputAndStillAnswers) {
    // Three faces on the edge from (0, 0, 0) to (1, 0, 0).
    Soup fin;
    fin.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    fin.indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    Array<Handle<Model>> models;
    models.Append(MeshModel(fin));
    BoundLog bound;
    KDTreeEnvironment environment;
    bound.Adopt(environment);
    // Set before the build, since the edges are extracted there.
    environment.SetBuildEdges(true);
    // This warning goes to standard output and not to the kernel's log, so it is captured
    // separately; the log checked below holds the progress line alone.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(environment.BuildScene(models, nullptr, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nWarning: Error in silhouette edge extraction.");
    EXPECT_EQ(bound.log->Take(), "Building kDTree : |ooooooo|ooooooo|ooooooo|ooooooo|ooooooo|\n");
    PathVertex vertex;
    ASSERT_TRUE(
        environment.IntersectNearest(Ray::FromOrigin({0.2f, 0.2f, 5}, {0, 0, -1}), vertex, 0));
    // At (0.2, 0.2) the downward ray can meet face 0 alone: face 1 lies on the side of negative y,
    // and face 2 stands upright in the plane y = 0.
    EXPECT_EQ(vertex.hit.element, 0);
}

}  // namespace
}  // namespace vsdk
