// density_estimation.cpp: density-mesh estimates and photon deposits of "Density Estimation".
// Estimates on a small and a large parent against a brute-force search; deposits against rays.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/light_scene.h"
#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "geometry/triangle.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/density_mesh.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "scene/render_world.h"
#include "scene/scene.h"
#include "textures/constant_texture.h"

#include "allocation_counter.h"
#include "thread_clock.h"

namespace {

using namespace vsdk;
using namespace vsdk::test_support;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// An equilateral parent of side 1 cut with `points` points on every edge: (points + 1)
/// sectors of 2·points + 1 small triangles each; every small triangle holds one photon.
std::unique_ptr<DensityMesh> Parent(int points) {
    // PointsOnParent maps onto these same corners, so change the two together; 0.8660254 is the
    // height of an equilateral triangle of side 1.
    Handle<Model> model = MeshModel({{0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}}, {0, 1, 2});
    auto owned = std::make_unique<DensityMesh>(model->frame, *model->surface->GetShape(),
                                               1.0f / (points + 1));
    DensityMesh& mesh = *owned;
    SetMeshDetail(1.0f / (points + 1));
    Transform frame;
    const Point3D incoming{0, 0, 1};
    PhotonHit hit;
    hit.power = RGB(1, 1, 1);
    // hit keeps the address of frame, so each new translation in the loop below moves the hit
    // without touching it again; frame and incoming have to outlive the last deposit.
    hit.hitFrame = &frame;
    hit.incoming = &incoming;
    hit.front = true;
    const MeshShape& shape = *mesh.GetMesh();
    for (int t = 0; t < shape.GetTriangleCount(); ++t) {
        frame.translation = shape.GetElementCenter(t);
        mesh.DepositPhoton(hit, 0);
    }
    // Comes after the last deposit and before the mesh is handed out, so the timed loops run on a
    // finished mesh.
    mesh.ComputeIrradiance(Transform(), 1.0f, nullptr);
    return owned;
}

// Draws pairs in the unit square, folds the far half back and maps them onto the parent. The fixed
// seed gives every run the same points.
std::vector<Point3D> PointsOnParent(int count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Point3D> points;
    for (int i = 0; i < count; ++i) {
        float u = unit(random), v = unit(random);
        // Pairs past the diagonal are mirrored rather than redrawn, which keeps the spread even:
        // (0.9, 0.6) becomes (0.1, 0.4), the point (0.3, 0.346). The comma puts both assignments
        // under the if.
        if (u + v > 1) u = 1 - u, v = 1 - v;
        points.emplace_back(u + 0.5f * v, 0.8660254f * v, 0.0f);
    }
    return points;
}

// wall adds the threads up and grows with their number, whereas cpu is their mean and stays near
// the one-thread figure while the threads do not slow each other.
struct Rate {
    double wall = 0;  // estimates per second
    double cpu = 0;   // estimates per CPU second per thread
};

/// Estimates per second over the points on threads threads at once, for about a second.
Rate EstimateRate(const DensityMesh& mesh, const std::vector<Point3D>& points, uint32_t threads) {
    std::atomic<bool> go{false};
    // Each worker writes its own slot, and the slots are read after the joins, so they need no
    // lock.
    std::vector<uint64_t> counts(threads, 0);
    std::vector<double> cpu(threads, 0);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            LambertMaterial material(RGB(1, 1, 1));
            HitRecord record = HitRecord::Default();
            Transform frame;
            while (!go.load())
                std::this_thread::yield();
            const double cpuStart = bench_support::ThreadCpuSeconds();
            const Clock::time_point start = Clock::now();
            uint64_t n = 0;
            float sink = 0;
            while (Seconds(start) < 1.0) {
                // The clock is read once per 256 estimates to keep its cost out of the rate; a
                // worker can overrun its second by one such batch.
                for (int i = 0; i < 256; ++i, ++n) {
                    // 7919 is odd and EstimateRates passes 4096 points, so a worker meets each
                    // point once per 4096 estimates, in scattered order: worker 0 takes 0, 3823,
                    // 3550. The second term starts the workers apart, worker 1 at 2329.
                    frame.translation = points[(n * 7919 + t * 104729) % points.size()];
                    sink += mesh.Estimate(material, record, frame, {0, 0, 1}, 0, 2).g;
                }
            }
            cpu[t] = bench_support::ThreadCpuSeconds() - cpuStart;
            // Testing sink keeps the estimates from being optimised away, and a mesh that yields
            // no light shows up as a rate of 0.
            counts[t] = sink > 0 ? n : 0;
        });
    }
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    const double elapsed = Seconds(start);
    Rate rate;
    for (uint32_t t = 0; t < threads; ++t) {
        rate.wall += double(counts[t]) / elapsed;
        // The mean of the threads' own rates: two threads with 1000 estimates in 0.5 CPU seconds
        // each add 2000 / 2, giving 2000.
        rate.cpu += double(counts[t]) / cpu[t] / threads;
    }
    return rate;
}

/// The sub-triangle found by testing every small triangle of the mesh.
double BruteForceRate(const DensityMesh& mesh, const std::vector<Point3D>& points) {
    const MeshShape& shape = *mesh.GetMesh();
    const Clock::time_point start = Clock::now();
    uint64_t n = 0;
    int64_t sink = 0;
    while (Seconds(start) < 1.0) {
        const Point3D& p = points[n++ % points.size()];
        for (int t = 0; t < shape.GetTriangleCount(); ++t) {
            Point3D c[3];
            shape.GetFaceVertices(t, c);
            float w[3];
            if (TriangleBarycentrics(c[0], c[1], c[2], p, w)) {
                sink += t;
                break;
            }
        }
    }
    // sink sums triangle numbers from 0 up, so nothing is printed; the test makes the result of
    // the search count as used.
    if (sink < 0) std::printf("%lld", static_cast<long long>(sink));
    return double(n) / Seconds(start);
}

void EstimateRates(uint32_t cores) {
    const std::vector<Point3D> points = PointsOnParent(4096);
    // By the formula at Parent, 7 sectors of 13 make 91 small triangles and 129 of 257 make
    // 33,153, about 364 times as many, so a cost that grew with the mesh would show in small /
    // large.
    const std::unique_ptr<DensityMesh> smallParent = Parent(6);
    const std::unique_ptr<DensityMesh> largeParent = Parent(128);
    const DensityMesh& small = *smallParent;
    const DensityMesh& large = *largeParent;
    const Rate smallOne = EstimateRate(small, points, 1);
    const Rate largeOne = EstimateRate(large, points, 1);
    const double brute = BruteForceRate(large, points);
    std::printf(
        "estimates    %d sub-triangles: %.0f/s (%.0f per CPU s); %d sub-triangles: %.0f/s "
        "(%.0f per CPU s)\n             small / large %.2f (target within 2x)\n"
        "             brute-force search of the large parent %.0f/s: %.0fx (target 10x)\n",
        small.GetMesh()->GetTriangleCount(), smallOne.wall, smallOne.cpu,
        large.GetMesh()->GetTriangleCount(), largeOne.wall, largeOne.cpu,
        smallOne.wall / largeOne.wall, brute, largeOne.wall / brute);
    const Rate all = EstimateRate(large, points, cores);
    // Perfect scaling prints 1.00; 8 threads at 5.6 million per second against 1 million on one
    // thread print 0.70.
    std::printf(
        "             %u threads %.0f/s: %.2f of %u x one thread (target 0.7); per CPU s "
        "per thread %.2f of one\n",
        cores, all.wall, all.wall / (cores * largeOne.wall), cores, all.cpu / largeOne.cpu);
    LambertMaterial material(RGB(1, 1, 1));
    HitRecord record = HitRecord::Default();
    Transform frame;
    // Read once the material, record and points exist and the workers have ended, so the
    // difference is what the loop allocates.
    const uint64_t before = bench_support::AllocationCount();
    for (int i = 0; i < 100000; ++i) {
        frame.translation = points[static_cast<size_t>(i) % points.size()];
        large.Estimate(material, record, frame, {0, 0, 1}, 0, 2);
    }
    std::printf("             allocations per estimate: %.4f\n",
                double(bench_support::AllocationCount() - before) / 100000);
}

void DepositRate() {
    Kernel kernel(Handle<Linker>(new Linker()), Handle<LogStream>(new RecordingLog()));
    Handle<Scene> scene(new Scene());
    kernel.SetActiveScene(scene);
    auto* material = new DiffuseMaterial();
    material->SetChildByName("./Reflectance/",
                             Handle<Module>(new ConstantTexture(RGB(0.5f, 0.5f, 0.5f))),
                             ModuleType::kAny);
    material->Prepare();
    scene->models.Append(MeshSphere(Handle<Material>(material)));
    auto* omni = new OmniLight();
    omni->SetChildByName("./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))),
                         ModuleType::kAny);
    omni->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr);
    scene->lights.Append(MakeLight(Handle<Emittance>(omni), {0.1f, 0.2f, 0.05f}));
    Handle<Environment> environment(new OctreeEnvironment());
    // The model and the light are in the scene by now, and this preparation stays outside both
    // timings.
    PrepareEnvironment(*scene, environment);
    kernel.SetActiveEnvironment(environment);

    // The environment's own rate for rays like the photons': from inside, any direction.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr int kRays = 2000000;
    // Made before the clock starts, so that drawing and normalising are not part of the ray rate.
    std::vector<Ray> rays;
    for (int i = 0; i < kRays; ++i) {
        const Point3D origin(0.5f * unit(random), 0.5f * unit(random), 0.5f * unit(random));
        rays.push_back(
            Ray::FromOrigin(origin, Normalize(Point3D(unit(random), unit(random), unit(random)))));
    }
    PathVertex vertex;
    Clock::time_point start = Clock::now();
    for (const Ray& ray : rays) {
        // The one vertex is reset so that no hit carries over to the next ray; the reset is part
        // of the measured time.
        vertex = PathVertex();
        vertex.hit = HitRecord::Default();
        environment->IntersectNearest(ray, vertex, 0);
    }
    const double rayRate = kRays / Seconds(start);

    // Every photon of the closed sphere deposits at its six hits (depth 5, no roulette).
    constexpr int kSamples = 1000000;
    DensityEstimation estimator;
    kernel.Adopt(estimator);
    estimator.SetParameter("Samples per Light", ParameterValue::Integer(kSamples), nullptr);
    estimator.SetParameter("Mesh Detail", ParameterValue::Real(0.05f), nullptr);
    start = Clock::now();
    estimator.InitializeInWorld(FillRenderWorld(&kernel, 0));
    const double elapsed = Seconds(start);
    // Worked out, not counted: the first hit and five bounces make 6 per photon, 6,000,000 in all.
    // A scene that lets photons escape, or another depth, needs another factor.
    const double deposits = 6.0 * kSamples;
    std::printf(
        "deposits     %.0f deposits in %.2f s (estimation pass, meshes and smoothing "
        "included): %.0f/s;\n             IntersectNearest %.0f rays/s; ratio %.3f (target "
        "0.5)\n",
        deposits, elapsed, deposits / elapsed, rayRate, deposits / elapsed / rayRate);
    // Called while the kernel, scene and environment it was initialised with are still alive.
    estimator.Shutdown();
}

}  // namespace

/// "estimates" or "deposits" runs that part alone (for profiling).
int main(int argc, char** argv) {
    // hardware_concurrency may answer 0, which would leave no workers and a division by zero.
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string part = argc > 1 ? argv[1] : "";
    // Each part is skipped only when the other is named, so no argument or an unknown word runs
    // both.
    if (part != "deposits") EstimateRates(cores);
    if (part != "estimates") DepositRate();
    return 0;
}
