// texture_eval.cpp: texture and modifier throughput on 1 and 8 threads, and allocations.
// Each thread evaluates 10^6 hits on its own hit record; this program counts operator new.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "foundation/bitmap.h"
#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"
#include "modifiers/bump_mapping.h"
#include "modifiers/edge_emphasis.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/checker_texture.h"
#include "textures/constant_texture.h"
#include "textures/marble_texture.h"
#include "textures/perlin_noise_texture.h"
#include "textures/voronoi_texture.h"
#include "textures/weighted_texture.h"
#include "textures/windy_texture.h"
#include "textures/wireframe_texture.h"

#include "allocation_counter.h"
#include "thread_clock.h"

namespace {

using namespace vsdk;

// PlaceOnTriangle and the image share no code, but kDifferential derives from this side: 1.5 /
// 1024 ≈ 0.00146, or one and a half texels.
constexpr uint32_t kImageSide = 1024;
// The count is per thread, not divided among them: 8 threads do 8 million hits, so perfect scaling
// keeps the wall time of one thread and multiplies the rate by 8.
constexpr uint64_t kHitsPerThread = 1000000;
constexpr unsigned kManyThreads = 8;
/// A pixel's footprint on the unit triangle: between the pyramid's finest levels.
constexpr float kDifferential = 1.5f / kImageSide;
/// The edge-emphasis mesh: a bumpy height field of 2 x 224² ≈ 10^5 triangles on [0, 1]².
constexpr uint32_t kGridSide = 224;

/// A cheap generator per thread: nothing shared, nothing allocated.
struct Lcg {
    // Overflow wraps modulo 2^64, which unsigned arithmetic defines.
    uint64_t state;
    float Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 24 bits, which a float holds exactly, and scales them by 2^-24: the result
        // lies in [0, 1) and cannot reach 1.
        return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
    }
};

// Everything the workloads read, built once and then shared by all workers through a const
// reference. Hit records keep raw pointers to mesh, channel and grid, so the fixture must outlive
// every run.
struct Fixture {
    MeshShape mesh;
    Array<Point2D> channel;
    BitmapTexture bitmap;
    CheckerTexture checker;
    WeightedTexture weighted;
    BumpMapping bump;
    MeshShape grid;
    EdgeEmphasis edge;
    PerlinNoiseTexture perlin;
    MarbleTexture marble;
    WindyTexture windy;
    VoronoiTexture voronoi;
    WireframeTexture wireframe;

    Fixture() {
        const Point3D vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const uint32_t indices[] = {0, 1, 2};
        mesh.SetVertexList(vertices, 3);
        mesh.SetIndexList(indices, 3);
        // One texture coordinate per mesh vertex, equal to its x and y, in the order of the vertex
        // list.
        for (const Point2D& p : {Point2D{0, 0}, Point2D{1, 0}, Point2D{0, 1}})
            channel.Append(p);

        Handle<Bitmap<RGB8>> image(new Bitmap<RGB8>());
        image->Pixels().Resize2D(kImageSide, kImageSide);
        for (uint32_t r = 0; r < kImageSide; ++r) {
            // The casts wrap every 256 pixels: row 300 gives a red of 44.
            for (uint32_t c = 0; c < kImageSide; ++c)
                image->Pixels().At(r, c) = RGB8(uint8_t(r), uint8_t(c), uint8_t(r ^ c));
        }
        // Follows the fill loop, so that the pyramid is built from finished pixels.
        image->BuildPyramid(true, true, false);
        bitmap.SetImages(image, {}, {});
        bitmap.SetSmooth(true);

        // The children are clones, so the bitmap must have its images and smoothing by now.
        // Prepare comes once all three children are in place.
        weighted.SetChildByName("", Handle<Module>(new ConstantTexture(RGB(0.2f, 0.2f, 0.2f))), 0);
        weighted.SetChildByName("", checker.Clone(), 0);
        weighted.SetChildByName("", bitmap.Clone(), 0);
        weighted.Prepare();

        bump.SetParameter("Bitmap", ImageMapValue(bitmap), nullptr);
        MakeGrid();
        edge.SetParameter("Umbra", ParameterValue::Real(1), nullptr);
        edge.SetParameter("Inner Edge Angle", ParameterValue::Real(5), nullptr);
        perlin.SetParameter("Octaves", ParameterValue::Integer(8), nullptr);
        wireframe.SetParameter("Fadeout", ParameterValue::Real(0.01f), nullptr);
    }

    // Gives 0 to 0.04 in steps of 0.01: vertex (1, 0) has 7 % 5 = 2, so 0.02, and (0, 1) has 13 %
    // 5 = 3, so 0.03. A step in both directions adds 20, so the two ends of a cell's diagonal are
    // level.
    static float Height(uint32_t i, uint32_t j) { return 0.01f * float((i * 7 + j * 13) % 5); }

    void MakeGrid() {
        std::vector<Point3D> vertices;
        std::vector<uint32_t> indices;
        // 224 cells need 225 vertices along a side. Rows are stored one after another, so vertex
        // (i, j) is at j * n + i.
        const uint32_t n = kGridSide + 1;
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t i = 0; i < n; ++i)
                vertices.push_back({float(i) / kGridSide, float(j) / kGridSide, Height(i, j)});
        }
        for (uint32_t j = 0; j < kGridSide; ++j) {
            for (uint32_t i = 0; i < kGridSide; ++i) {
                // The cell's corners: b is next to a in x, c next to a in y, d opposite. Cell (0,
                // 1) has a = 225, b = 226, c = 450, d = 451.
                const uint32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                // PlaceOnGrid depends on this order: cell k owns triangles 2k (a, b, d) and 2k + 1
                // (a, d, c). Both wind counter-clockwise seen from +z.
                for (uint32_t index : {a, b, d, a, d, c})
                    indices.push_back(index);
            }
        }
        grid.SetVertexList(vertices.data(), uint32_t(vertices.size()));
        grid.SetIndexList(indices.data(), uint32_t(indices.size()));
    }
};

/// A hit record on the unit triangle with ray differentials.
HitRecord TriangleHit(const Fixture& scene) {
    HitRecord hit = HitRecord::Default();
    // The record holds a non-const pointer, hence the cast; the mesh is shared by all threads.
    hit.shape = const_cast<MeshShape*>(&scene.mesh);
    hit.element = 0;
    hit.textureChannel = &scene.channel;
    // One step along x and one along y. They are set once, as PlaceOnTriangle leaves them alone.
    hit.differentials[0] = {kDifferential, 0, 0};
    hit.differentials[1] = {0, kDifferential, 0};
    hit.differentialsValid = 1;
    return hit;
}

/// Moves hit to a random point of the unit triangle, its lazy fields stale.
void PlaceOnTriangle(HitRecord& hit, Lcg& random) {
    float a = random.Next(), b = random.Next();
    // Folds the far half of the unit square back onto the triangle, so each hit costs exactly two
    // draws: (0.7, 0.6) becomes (0.3, 0.4).
    if (a + b > 1) {
        a = 1 - a;
        b = 1 - b;
    }
    // Weights of the first two vertices; the third is the remainder, b. With a = 0.3 and b = 0.4
    // they are 0.3 and 0.3, which matches the position (0.3, 0.4) set below.
    hit.parameters = {1 - a - b, a, 0, SurfaceParameters::kTriangleFlag};
    hit.parametersValid = 1;
    // The record is reused, and RunBump changes its shading frame: without fresh frames each hit
    // would start from the previous one's perturbed normal.
    hit.geometricFrame = Transform();
    hit.shadingFrame = Transform();
    hit.shadingFrame.translation = hit.geometricFrame.translation = {a, b, 0};
    hit.normalPerturbed = 0;
    hit.localPointValid = 0;
    hit.textureCoordinatesValid = 0;
}

/// Evaluates count hits spread over the triangle through the scene's texture Member.
template <auto Member>
double RunTexture(const Fixture& scene, uint64_t seed) {
    // A fixed seed repeats the same points, so runs with the same seed do the same work.
    Lcg random{seed};
    HitRecord hit = TriangleHit(scene);
    double sum = 0;
    RGB out;
    for (uint64_t i = 0; i < kHitsPerThread; ++i) {
        PlaceOnTriangle(hit, random);
        const TextureEvaluator& evaluator = scene.*Member;
        evaluator.Evaluate({0, 0, 1}, hit, out);
        // Summing the output keeps the compiler from dropping the evaluations; Measure consumes
        // the returned total.
        sum += out.r + out.g + out.b;
    }
    return sum;
}

/// Bump Mapping over the bitmap: one normal evaluation and frame update per hit.
double RunBump(const Fixture& scene, uint64_t seed) {
    Lcg random{seed};
    HitRecord hit = TriangleHit(scene);
    double sum = 0;
    for (uint64_t i = 0; i < kHitsPerThread; ++i) {
        PlaceOnTriangle(hit, random);
        scene.bump.Modify(hit);
        // Reads the frame after Modify, so that the result depends on the update being timed.
        sum += hit.shadingFrame.Column(2).x;
    }
    return sum;
}

/// Moves hit to a random point of the height field, on the triangle that holds it.
void PlaceOnGrid(const Fixture& scene, HitRecord& hit, Lcg& random) {
    const Array<Point3D>& vertices = scene.grid.GetVertexList();
    const Array<uint32_t>& indices = scene.grid.GetIndexList();
    const float x = random.Next() * kGridSide, y = random.Next() * kGridSide;
    // The clamp holds the cell to 0 to 223, so the index lookups below stay inside the list.
    const auto ci = std::min(uint32_t(x), kGridSide - 1), cj = std::min(uint32_t(y), kGridSide - 1);
    const float u = x - float(ci), v = y - float(cj);
    // Triangle a, b, d below the diagonal, a, d, c above it.
    const int32_t t = int32_t(2 * (cj * kGridSide + ci) + (v > u ? 1 : 0));
    const uint32_t base = 3 * uint32_t(t);
    const Point3D& p0 = vertices[indices[base]];
    const Point3D& p1 = vertices[indices[base + 1]];
    const Point3D& p2 = vertices[indices[base + 2]];
    // Weights of p1 and p2, with p0 taking the rest. Below the diagonal, u = 0.7 and v = 0.2 give
    // b 0.5 and d 0.2; above it, u = 0.2 and v = 0.7 give d 0.2 and c 0.5. Both add up to (u, v)
    // within the cell.
    const float w1 = v > u ? u : u - v, w2 = v > u ? v - u : v;
    hit.element = t;
    hit.shadingFrame.translation = p0 * (1 - w1 - w2) + p1 * w1 + p2 * w2;
    hit.localPointValid = 0;
}

/// A hit record on the height field, seen from above.
HitRecord GridHit(const Fixture& scene) {
    HitRecord hit = HitRecord::Default();
    hit.shape = const_cast<MeshShape*>(&scene.grid);
    hit.rayOrigin = {0.5f, 0.5f, 3};
    return hit;
}

/// Edge Emphasis on the height field.
double RunEdge(const Fixture& scene, uint64_t seed) {
    Lcg random{seed};
    HitRecord hit = GridHit(scene);
    double sum = 0;
    for (uint64_t i = 0; i < kHitsPerThread; ++i) {
        PlaceOnGrid(scene, hit, random);
        // Starts anew for each hit, since Modify changes it in place and the effects would
        // otherwise pile up.
        RGB radiance{1, 1, 1};
        scene.edge.Modify(hit, radiance);
        sum += radiance.g;
    }
    return sum;
}

/// The wireframe (all edges) on the height field.
double RunWireframe(const Fixture& scene, uint64_t seed) {
    Lcg random{seed};
    HitRecord hit = GridHit(scene);
    hit.frameSet = 1;  // the ray origin is set
    double sum = 0;
    RGB out;
    for (uint64_t i = 0; i < kHitsPerThread; ++i) {
        PlaceOnGrid(scene, hit, random);
        scene.wireframe.Evaluate({0, 0, 1}, hit, out);
        sum += out.g;
    }
    return sum;
}

using Workload = double (*)(const Fixture&, uint64_t);

struct Figures {
    double evaluationsPerSecond;
    /// Per thread and CPU second: a shared machine slows the wall clock, not this.
    double evaluationsPerCpuSecond;
    // Counted over the whole process while the workers run; Best adds it up over its runs.
    uint64_t allocations;
};

// Holds all workers at a spin gate until each one exists, then opens it, so that thread creation
// falls outside both the timing and the allocation count.
Figures Measure(Workload run, const Fixture& scene, unsigned threads) {
    using Clock = std::chrono::steady_clock;
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    // Sized before the workers start: each thread writes only its own element, and nothing grows
    // during the counted window.
    std::vector<double> sums(threads);
    std::vector<double> cpuSeconds(threads);
    std::vector<Clock::time_point> starts(threads), stops(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        // t is captured by value, because the loop changes it while earlier workers are already
        // running.
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            starts[t] = Clock::now();
            // Read after the gate opens, so the spinning is not charged to the workload.
            const double cpuStart = bench_support::ThreadCpuSeconds();
            // Each thread gets its own sequence of points, the same one in every run.
            sums[t] = run(scene, 12345 + t);
            cpuSeconds[t] = bench_support::ThreadCpuSeconds() - cpuStart;
            stops[t] = Clock::now();
        });
    }
    // The baseline below must wait for this, or allocations made by starting threads would be
    // counted.
    while (ready.load() < threads) {
    }
    const uint64_t before = bench_support::AllocationCount();
    go.store(true, std::memory_order_release);
    // Joining blocks, so the main thread takes no core from the workers.
    for (std::thread& worker : workers)
        worker.join();
    const uint64_t allocations = bench_support::AllocationCount() - before;
    // Writing to a volatile forces the sums, and so the work behind them, to be computed.
    volatile double sink = 0;
    for (double s : sums)
        sink = sink + s;
    // Wall time runs from the earliest start to the latest stop, so a straggler lowers the rate.
    Clock::time_point first = starts[0], last = stops[0];
    double cpu = 0;
    for (unsigned t = 0; t < threads; ++t) {
        first = std::min(first, starts[t]);
        last = std::max(last, stops[t]);
        cpu += cpuSeconds[t];
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    // With 8 threads, a span of 2 s and 16 CPU seconds in total, this gives 4 million evaluations
    // per second and 500,000 per CPU second.
    return {static_cast<double>(kHitsPerThread) * threads / seconds,
            static_cast<double>(kHitsPerThread) * threads / cpu, allocations};
}

/// The best of a few runs: the figure the machine allows when nothing else disturbs it.
Figures Best(Workload workload, const Fixture& scene, unsigned threads) {
    constexpr int kRuns = 7;
    Figures best = Measure(workload, scene, threads);
    for (int run = 1; run < kRuns; ++run) {
        const Figures figures = Measure(workload, scene, threads);
        // Both rates come from the same run, chosen by wall clock, so they describe one
        // measurement.
        if (figures.evaluationsPerSecond > best.evaluationsPerSecond) {
            best.evaluationsPerSecond = figures.evaluationsPerSecond;
            best.evaluationsPerCpuSecond = figures.evaluationsPerCpuSecond;
        }
        // Summed rather than taken from the best run, so an allocation in any of the seven still
        // shows.
        best.allocations += figures.allocations;
    }
    return best;
}

}  // namespace

int main() {
    const Fixture scene;
    struct Case {
        const char* name;
        Workload run;
    };
    // The image size and triangle count in the names are plain text: they must be edited along
    // with kImageSide and kGridSide.
    const Case cases[] = {
        {"Bitmap Texture 1024x1024 (smooth, differentials)", RunTexture<&Fixture::bitmap>},
        {"Checker Texture", RunTexture<&Fixture::checker>},
        {"Weighted Texture (constant, checker, bitmap)", RunTexture<&Fixture::weighted>},
        {"Bump Mapping over the bitmap", RunBump},
        {"Edge Emphasis on a 100352-triangle mesh", RunEdge},
        {"Perlin Noise Texture (8 octaves)", RunTexture<&Fixture::perlin>},
        {"Marble Texture", RunTexture<&Fixture::marble>},
        {"Windy Texture", RunTexture<&Fixture::windy>},
        {"Voronoi Texture", RunTexture<&Fixture::voronoi>},
        {"Wireframe Texture (all edges) on the 100352-triangle mesh", RunWireframe},
    };
    // Only printed, and 0 where the count is unknown. With fewer than 8 hardware threads the
    // wall-clock ratio cannot come near 8.
    const unsigned hardware = std::thread::hardware_concurrency();
    std::printf("texture evaluation, %llu hits per thread, %u hardware threads\n",
                static_cast<unsigned long long>(kHitsPerThread), hardware);
    bool ok = true;
    for (const Case& c : cases) {
        Measure(c.run, scene, 1);  // warm-up: first-use statics, caches, the edge table
        const Figures one = Best(c.run, scene, 1);
        const Figures many = Best(c.run, scene, kManyThreads);
        const double ratio = many.evaluationsPerSecond / one.evaluationsPerSecond;
        // The per-thread CPU rate scaled to 8 threads: 8.0 means a hit costs no more CPU time than
        // on one thread, and a rate 10% lower gives 7.2.
        const double cpuRatio =
            kManyThreads * many.evaluationsPerCpuSecond / one.evaluationsPerCpuSecond;
        std::printf(
            "%s\n  1 thread:  %.3g evaluations/s, %llu allocations\n"
            "  %u threads: %.3g evaluations/s, %llu allocations, %.2f x one thread"
            " (%.2f x by CPU time per thread)\n",
            c.name, one.evaluationsPerSecond, static_cast<unsigned long long>(one.allocations),
            kManyThreads, many.evaluationsPerSecond,
            static_cast<unsigned long long>(many.allocations), ratio, cpuRatio);
        // A failing case does not stop the rest; it only turns the exit status to 1 at the end.
        ok = ok && one.allocations == 0 && many.allocations == 0;
    }
    if (!ok) std::printf("FAIL: an evaluation allocated\n");
    return ok ? 0 : 1;
}
