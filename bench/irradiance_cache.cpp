// irradiance_cache.cpp: irradiance-cache lookups on 10^5 records over a cube's walls (1 and N
// threads, against a brute-force scan) and final-gather rays in the furnace (against the
// environment's batch rate), with the allocations made after warm-up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "foundation/log_stream.h"
#include "irradiance_estimators/diffuse_interreflection.h"
#include "irradiance_estimators/final_gatherer.h"
#include "irradiance_estimators/irradiance_cache.h"
#include "kernel/kernel.h"
#include "materials/whitted_material.h"
#include "module/linker.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "scene/scene.h"
#include "surfaces/triangular_mesh.h"
#include "textures/constant_texture.h"

#include "allocation_counter.h"

namespace {

using namespace vsdk;

// Split over six walls by index modulo 6: the first four walls get 16667 records and the last two
// 16666.
constexpr uint32_t kRecords = 100000;
constexpr uint32_t kLookupsPerThread = 400000;
// Far fewer than the tree's lookups because the scan has 10^5 records in one node to go through:
// 400 lookups already make about 4 · 10^7 record visits. Both results are turned into rates, so
// the counts need not match.
constexpr uint32_t kBruteForceLookups = 400;
// Used both to size the records at insertion and to look them up. Change it in one place only, or
// the tree is built for another accuracy than the one it is asked for.
constexpr float kAccuracy = 0.5f;
constexpr uint32_t kGathers = 4000;
// The two targets are only printed beside the measured ratios; missing one does not change the
// exit code.
constexpr double kLookupTarget = 100.0;
constexpr double kGatherTarget = 0.5;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A point on one of the six walls of [−1, 1]³ and the inward normal there.
struct WallPoint {
    Point3D position;
    Point3D normal;
};

// Deals the points to the walls in turn and repeats exactly for the same seed. The coordinate
// across the wall is overwritten with ±(1 − lift), so a positive lift moves the point into the
// cube. For i = 3 and lift 0.01: wall 3, axis 1, side +1, giving y = 0.99 and the normal (0, −1,
// 0).
std::vector<WallPoint> WallPoints(uint32_t count, uint32_t seed, float lift) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<WallPoint> points;
    points.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t wall = i % 6, axis = wall / 2;
        const float side = wall % 2 ? 1.0f : -1.0f;
        // Three numbers are drawn even though one is replaced below, so each point uses up the
        // same share of the random sequence whatever its wall.
        Point3D p(unit(random), unit(random), unit(random));
        p[static_cast<int>(axis)] = side * (1.0f - lift);
        Point3D n(0, 0, 0);
        n[static_cast<int>(axis)] = -side;
        points.push_back({p, n});
    }
    return points;
}

/// Lookups per second over threads threads, each with its own share of the queries.
double LookupRate(const IrradianceCache& cache, const std::vector<Transform>& frames,
                  unsigned threads, uint64_t& found, uint64_t& allocations) {
    std::atomic<uint64_t> hits{0};
    const uint64_t before = bench_support::AllocationCount();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    // Reserving keeps the list to a single allocation, which the subtraction after the join counts
    // on.
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        // Captures by reference are sound because the threads are joined before the function
        // returns; t is copied, as the loop goes on changing it.
        workers.emplace_back([&, t] {
            // Counted locally and added to the shared atomic once at the end, so that the threads
            // do not contend for the counter during the measurement.
            uint64_t local = 0;
            for (uint32_t i = 0; i < kLookupsPerThread; ++i) {
                // The offset starts the threads at different places: with 100000 frames, thread 1
                // begins at 7919 and thread 13 at 102947 mod 100000 = 2947. With that many frames,
                // 400000 lookups go round the list four times.
                const Transform& frame = frames[(i + t * 7919u) % frames.size()];
                RGB out;
                // Taken anew for every lookup and inside the timed span, so the rate with many
                // threads includes the cost of sharing the lock.
                std::shared_lock<std::shared_mutex> hold(cache.lock);
                local += IrradianceCache::Interpolate(cache.plainRoot, frame, out, kAccuracy);
            }
            hits += local;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // Read after the last join: the time covers starting the threads as well as their lookups, and
    // the hit total is complete.
    const double seconds = Seconds(start);
    // The thread list and each thread's start record are the harness's own.
    allocations = bench_support::AllocationCount() - before - threads - 1;
    found = hits.load();
    return static_cast<double>(threads) * kLookupsPerThread / seconds;
}

Handle<Texture> Gray(float value) {
    return Handle<Texture>(new ConstantTexture(RGB(value, value, value)));
}

Handle<Model> Furnace() {
    // Vertices 0 to 3 lie at z = −1 and 4 to 7 at z = +1, in the same order round the square. The
    // triangles wind counter-clockwise seen from outside, so their geometric normals point out of
    // the cube while the gathers start inside it.
    const std::vector<Point3D> vertices = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const std::vector<uint32_t> indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                           2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    auto* mesh = new TriangularMesh(8, 0, 12);
    for (uint32_t i = 0; i < 8; ++i)
        (*mesh->GetVertexData())[i] = vertices[i];
    for (uint32_t i = 0; i < 36; ++i)
        (*mesh->GetIndexData())[i] = indices[i];
    auto* material = new WhittedMaterial(Gray(0.5f), Gray(0.5f), {}, {}, {}, 128, 1, 0);
    material->Prepare();
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(mesh);
    model->material = Handle<Material>(material);
    return model;
}

}  // namespace

int main() {
    // hardware_concurrency may return 0 when the count is unknown; one thread is then used.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // Records on the walls, as dense as gathers leave them: radii near the spacing of the
    // records (about 1.5 cm for 10^5 records on 24 m²), so that a few reach each point.
    IrradianceCache cache;
    cache.plainRoot.ResetBox({-1, -1, -1}, {1, 1, 1});
    // The same records in a single node without children, which makes a lookup scan the whole
    // list.
    IrradianceCacheNode flat;
    flat.ResetBox({-1, -1, -1}, {1, 1, 1});
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> radius(0.005f, 0.03f);
        for (const WallPoint& p : WallPoints(kRecords, 1, 0.0f)) {
            // The record stores the inverse of the radius: radii of 0.005 to 0.03 become values of
            // 200 down to about 33.
            const IrradianceRecord record{p.position, p.normal, {1, 1, 1}, 1.0f / radius(random)};
            cache.plainRoot.Insert(record, RecordSize(kAccuracy, record.inverseRadius, false));
            flat.Records().push_back(record);
        }
    }
    std::vector<Transform> frames;
    // Another seed than the records', and 0.01 off the wall, so the queries do not simply repeat
    // the record positions.
    for (const WallPoint& p : WallPoints(100000, 2, 0.01f))
        frames.push_back(Transform::FromOriginAndDirection(p.position, p.normal));

    uint64_t found = 0, allocations = 0;
    // Its results are overwritten by the next call, which repeats the same lookups for the
    // measurement.
    LookupRate(cache, frames, 1, found, allocations);  // warm-up
    const double single = LookupRate(cache, frames, 1, found, allocations);
    const double foundShare = static_cast<double>(found) / kLookupsPerThread;
    uint64_t manyFound = 0, manyAllocations = 0;
    const double many = LookupRate(cache, frames, cores, manyFound, manyAllocations);

    // Runs on this thread and without the lock, on the first 400 of the frames used above.
    const auto bruteStart = std::chrono::steady_clock::now();
    uint32_t bruteFound = 0;
    for (uint32_t i = 0; i < kBruteForceLookups; ++i) {
        RGB out;
        bruteFound += IrradianceCache::Interpolate(flat, frames[i], out, kAccuracy);
    }
    const double brute = kBruteForceLookups / Seconds(bruteStart);
    std::printf(
        "lookups: %.3g/s on 1 thread (%.0f%% answered), %.3g/s on %u threads, "
        "brute-force scan %.3g/s\n",
        single, 100.0 * foundShare, many, cores, brute);
    // The scaling target is half the ideal: 16 threads should reach at least 8 times the rate of
    // one.
    std::printf(
        "  tree / brute force = %.0f (target >= %.0f); %u threads / one = %.2f (target "
        ">= %.1f); allocations after warm-up: %llu, %llu\n",
        single / brute, kLookupTarget, cores, many / single, cores / 2.0,
        static_cast<unsigned long long>(allocations),
        static_cast<unsigned long long>(manyAllocations));
    (void)bruteFound;

    // The furnace: every estimate gathers (perfect accuracy, one depth).
    Kernel kernel(Handle<Linker>(new Linker()), Handle<LogStream>(new LogStream()));
    Handle<Scene> scene(new Scene());
    kernel.SetActiveScene(scene);
    scene->models.Append(Furnace());
    // Has to come before the next line, which dereferences the settings.
    EnsureGlobalSettings(scene->globalSettings);
    scene->globalSettings->SetParameter("Ambient Light", ParameterValue(RGB(1, 1, 1)), nullptr);
    Handle<Environment> environment(new OctreeEnvironment());
    if (!PrepareEnvironment(*scene, environment)) {
        std::fprintf(stderr, "environment build failed\n");
        return 1;
    }
    // The scene and the environment are made active before FillRenderWorld is given the kernel to
    // fill the estimator's world from.
    kernel.SetActiveEnvironment(environment);
    DiffuseInterreflection estimator;
    kernel.Adopt(estimator);
    estimator.SetParameter("Ambient Lighting", ParameterValue::Boolean(true), nullptr);
    // The ray rate below multiplies the number of estimates by the rays of one gather, so it holds
    // only if no estimate is answered from the cache.
    estimator.SetParameter("Accuracy", ParameterValue("Perfect"), nullptr);
    if (!estimator.InitializeInWorld(FillRenderWorld(&kernel, 0))) {
        std::fprintf(stderr, "initialisation failed\n");
        return 1;
    }
    // Read after initialisation, with the parameters above already set.
    const uint32_t rays = estimator.GetGatherer(0).GetLevel(0).rayCount;
    const std::vector<WallPoint> points = WallPoints(kGathers, 3, 0.01f);
    RGB out;
    for (uint32_t i = 0; i < 100; ++i)  // warm-up
        estimator.EstimateIrradiance(points[i].position, points[i].normal, out, 0, nullptr, 0);
    double sum = 0;
    const uint64_t gatherAllocationsBefore = bench_support::AllocationCount();
    const auto gatherStart = std::chrono::steady_clock::now();
    for (const WallPoint& p : points) {
        estimator.EstimateIrradiance(p.position, p.normal, out, 0, nullptr, 0);
        // Light and walls are grey, so one channel is enough. Ambient light 1 on reflectance 0.5
        // gives walls of radiance 0.5, and a hemisphere of that yields an irradiance of π · 0.5,
        // the π/2 printed as expected.
        sum += out.g;
    }
    const double gatherRate = static_cast<double>(kGathers) * rays / Seconds(gatherStart);
    const uint64_t gatherAllocations = bench_support::AllocationCount() - gatherAllocationsBefore;

    // The batch query alone, with the same directions from the same points.
    MersenneTwisterGenerator generator;
    // Sized once, outside the timed loop, and reused for each point.
    std::vector<Point3D> directions(rays);
    std::vector<PathVertex> vertices(rays);
    const GatherLevel& level = estimator.GetGatherer(0).GetLevel(0);
    const auto batchStart = std::chrono::steady_clock::now();
    uint64_t batchHits = 0;
    for (const WallPoint& p : points) {
        const Transform frame = Transform::FromOriginAndDirection(p.position, p.normal);
        for (uint32_t i = 0; i < rays; ++i) {
            // Ray i maps to one cell of the gatherer's strata, phi running fastest: with 20 phi
            // strata, ray 45 falls in phi 5, theta 2. Drawing and turning the directions is timed
            // too, so the batch rate is not that of intersection alone.
            directions[i] = frame.TransformVector(
                SampleStratifiedCosineDirection(generator, i % level.phiStrata, i / level.phiStrata,
                                                level.phiStrata, level.thetaStrata));
        }
        batchHits += environment->IntersectNearestBatch(rays, p.position, directions.data(),
                                                        vertices.data(), 0);
    }
    const double batchRate = static_cast<double>(kGathers) * rays / Seconds(batchStart);
    // Comes after the batch loop because level is a reference into this estimator's gatherer.
    estimator.Shutdown();
    // The points lie inside a closed cube, so a hit share well below 100% would mean that rays
    // miss the walls and the rates do not describe the intended work.
    std::printf(
        "gathers: %u rays each, %.3g rays/s (mean irradiance %.4f, pi/2 expected); "
        "IntersectNearestBatch %.3g rays/s (%.0f%% hits)\n",
        rays, gatherRate, sum / kGathers, batchRate,
        100.0 * static_cast<double>(batchHits) / (static_cast<double>(kGathers) * rays));
    std::printf("  gather / batch = %.2f (target >= %.1f); allocations after warm-up: %llu\n",
                gatherRate / batchRate, kGatherTarget,
                static_cast<unsigned long long>(gatherAllocations));
    return 0;
}
