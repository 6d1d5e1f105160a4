// texture_eval.cpp: texture evaluation throughput on 1 and 8 threads, and its allocations.
// Each thread evaluates 10^6 hits on its own hit record; this program counts operator new.
#include <time.h>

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
#include "foundation/hit_record.h"
#include "geometry/mesh_shape.h"
#include "textures/bitmap_texture.h"
#include "textures/checker_texture.h"
#include "textures/constant_texture.h"
#include "textures/marble_texture.h"
#include "textures/perlin_noise_texture.h"
#include "textures/voronoi_texture.h"
#include "textures/weighted_texture.h"
#include "textures/windy_texture.h"
#include "textures/wireframe_texture.h"

// The replaced operators below pair malloc with free; GCC cannot see that through new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vsdk;

constexpr uint32_t kImageSide = 1024;
constexpr uint64_t kHitsPerThread = 1000000;
constexpr unsigned kManyThreads = 8;
/// Quads per side of the wireframe's grid: 2 · 224² ≈ 10^5 triangles over the unit square.
constexpr uint32_t kGridSide = 224;
/// A pixel's footprint on the unit triangle: between the pyramid's finest levels.
constexpr float kDifferential = 1.5f / kImageSide;

/// A cheap generator per thread: nothing shared, nothing allocated.
struct Lcg {
    uint64_t state;
    float Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
    }
};

struct Fixture {
    MeshShape mesh;
    Array<Point2D> channel;
    BitmapTexture bitmap;
    CheckerTexture checker;
    WeightedTexture weighted;
    PerlinNoiseTexture perlin;
    MarbleTexture marble;
    WindyTexture windy;
    VoronoiTexture voronoi;
    MeshShape grid;
    WireframeTexture wireframe;

    Fixture() {
        perlin.SetParameter("Octaves", ParameterValue::Integer(8), nullptr);
        std::vector<Point3D> gridVertices;
        std::vector<uint32_t> gridIndices;
        for (uint32_t j = 0; j <= kGridSide; ++j) {
            for (uint32_t i = 0; i <= kGridSide; ++i)
                gridVertices.push_back({float(i) / kGridSide, float(j) / kGridSide, 0});
        }
        for (uint32_t j = 0; j < kGridSide; ++j) {
            for (uint32_t i = 0; i < kGridSide; ++i) {
                const uint32_t v = j * (kGridSide + 1) + i;
                for (uint32_t index :
                     {v, v + 1, v + kGridSide + 2, v, v + kGridSide + 2, v + kGridSide + 1})
                    gridIndices.push_back(index);
            }
        }
        grid.SetVertexList(gridVertices.data(), static_cast<uint32_t>(gridVertices.size()));
        grid.SetIndexList(gridIndices.data(), static_cast<uint32_t>(gridIndices.size()));
        wireframe.SetParameter("Thickness", ParameterValue::Real(0.0005f), nullptr);
        wireframe.SetParameter("Fadeout", ParameterValue::Real(0.001f), nullptr);

        const Point3D vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const uint32_t indices[] = {0, 1, 2};
        mesh.SetVertexList(vertices, 3);
        mesh.SetIndexList(indices, 3);
        for (const Point2D& p : {Point2D{0, 0}, Point2D{1, 0}, Point2D{0, 1}})
            channel.Append(p);

        Handle<Bitmap<RGB8>> image(new Bitmap<RGB8>());
        image->Pixels().Resize2D(kImageSide, kImageSide);
        for (uint32_t r = 0; r < kImageSide; ++r) {
            for (uint32_t c = 0; c < kImageSide; ++c)
                image->Pixels().At(r, c) = RGB8(uint8_t(r), uint8_t(c), uint8_t(r ^ c));
        }
        image->BuildPyramid(true, true, false);
        bitmap.SetImages(image, {}, {});
        bitmap.SetSmooth(true);

        weighted.SetChildByName("", Handle<Module>(new ConstantTexture(RGB(0.2f, 0.2f, 0.2f))), 0);
        weighted.SetChildByName("", checker.Clone(), 0);
        weighted.SetChildByName("", bitmap.Clone(), 0);
        weighted.Prepare();
    }
};

/// Evaluates count hits spread over the triangle, each with ray differentials.
double Run(const TextureEvaluator& evaluator, const Fixture& scene, const MeshShape& mesh,
           uint64_t seed) {
    Lcg random{seed};
    HitRecord hit = HitRecord::Default();
    hit.shape = const_cast<MeshShape*>(&mesh);
    hit.element = 0;
    hit.textureChannel = &scene.channel;
    hit.differentials[0] = {kDifferential, 0, 0};
    hit.differentials[1] = {0, kDifferential, 0};
    hit.differentialsValid = 1;
    double sum = 0;
    RGB out;
    for (uint64_t i = 0; i < kHitsPerThread; ++i) {
        float a = random.Next(), b = random.Next();
        if (a + b > 1) {
            a = 1 - a;
            b = 1 - b;
        }
        hit.parameters = {1 - a - b, a, 0, SurfaceParameters::kTriangleFlag};
        hit.parametersValid = 1;
        hit.shadingFrame.translation = {a, b, 0};
        hit.localPointValid = 0;
        hit.textureCoordinatesValid = 0;
        evaluator.Evaluate({0, 0, 1}, hit, out);
        sum += out.r + out.g + out.b;
    }
    return sum;
}

/// The CPU time the calling thread has used, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct Figures {
    double evaluationsPerSecond;
    /// Per thread and CPU second: a shared machine slows the wall clock, not this.
    double evaluationsPerCpuSecond;
    uint64_t allocations;
};

Figures Measure(const TextureEvaluator& evaluator, const Fixture& scene, const MeshShape& mesh,
                unsigned threads) {
    using Clock = std::chrono::steady_clock;
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> sums(threads);
    std::vector<double> cpuSeconds(threads);
    std::vector<Clock::time_point> starts(threads), stops(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            starts[t] = Clock::now();
            const double cpuStart = ThreadSeconds();
            sums[t] = Run(evaluator, scene, mesh, 12345 + t);
            cpuSeconds[t] = ThreadSeconds() - cpuStart;
            stops[t] = Clock::now();
        });
    }
    while (ready.load() < threads) {
    }
    const uint64_t before = g_allocations.load();
    go.store(true, std::memory_order_release);
    // Joining blocks, so the main thread takes no core from the workers.
    for (std::thread& worker : workers)
        worker.join();
    const uint64_t allocations = g_allocations.load() - before;
    volatile double sink = 0;
    for (double s : sums)
        sink = sink + s;
    Clock::time_point first = starts[0], last = stops[0];
    double cpu = 0;
    for (unsigned t = 0; t < threads; ++t) {
        first = std::min(first, starts[t]);
        last = std::max(last, stops[t]);
        cpu += cpuSeconds[t];
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    return {static_cast<double>(kHitsPerThread) * threads / seconds,
            static_cast<double>(kHitsPerThread) * threads / cpu, allocations};
}

/// The best of a few runs: the figure the machine allows when nothing else disturbs it.
Figures Best(const TextureEvaluator& evaluator, const Fixture& scene, const MeshShape& mesh,
             unsigned threads) {
    constexpr int kRuns = 3;
    Figures best = Measure(evaluator, scene, mesh, threads);
    for (int run = 1; run < kRuns; ++run) {
        const Figures figures = Measure(evaluator, scene, mesh, threads);
        if (figures.evaluationsPerSecond > best.evaluationsPerSecond) {
            best.evaluationsPerSecond = figures.evaluationsPerSecond;
            best.evaluationsPerCpuSecond = figures.evaluationsPerCpuSecond;
        }
        best.allocations += figures.allocations;
    }
    return best;
}

}  // namespace

int main() {
    const Fixture scene;
    struct Case {
        const char* name;
        const TextureEvaluator* evaluator;
        const MeshShape* mesh;
    };
    const Case cases[] = {
        {"Bitmap Texture 1024x1024 (smooth, differentials)", &scene.bitmap, &scene.mesh},
        {"Checker Texture", &scene.checker, &scene.mesh},
        {"Weighted Texture (constant, checker, bitmap)", &scene.weighted, &scene.mesh},
        {"Perlin Noise Texture (8 octaves)", &scene.perlin, &scene.mesh},
        {"Marble Texture", &scene.marble, &scene.mesh},
        {"Windy Texture", &scene.windy, &scene.mesh},
        {"Voronoi Texture", &scene.voronoi, &scene.mesh},
        {"Wireframe Texture (all edges, 100352 triangles)", &scene.wireframe, &scene.grid},
    };
    const unsigned hardware = std::thread::hardware_concurrency();
    std::printf("texture evaluation, %llu hits per thread, %u hardware threads\n",
                static_cast<unsigned long long>(kHitsPerThread), hardware);
    bool ok = true;
    for (const Case& c : cases) {
        Measure(*c.evaluator, scene, *c.mesh, 1);  // warm-up: first-use statics, edge tree
        const Figures one = Best(*c.evaluator, scene, *c.mesh, 1);
        const Figures many = Best(*c.evaluator, scene, *c.mesh, kManyThreads);
        const double ratio = many.evaluationsPerSecond / one.evaluationsPerSecond;
        const double cpuRatio =
            kManyThreads * many.evaluationsPerCpuSecond / one.evaluationsPerCpuSecond;
        std::printf(
            "%s\n  1 thread:  %.3g evaluations/s, %llu allocations\n"
            "  %u threads: %.3g evaluations/s, %llu allocations, %.2f x one thread"
            " (%.2f x by CPU time per thread)\n",
            c.name, one.evaluationsPerSecond, static_cast<unsigned long long>(one.allocations),
            kManyThreads, many.evaluationsPerSecond,
            static_cast<unsigned long long>(many.allocations), ratio, cpuRatio);
        ok = ok && one.allocations == 0 && many.allocations == 0;
    }
    if (!ok) std::printf("FAIL: evaluation allocated\n");
    return ok ? 0 : 1;
}
