// photon_map.cpp: photon shooting and nearest-photon queries of "Photon Mapping".
// Shooting against the environment's own ray rate; queries against a brute-force scan.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/light_scene.h"
#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "irradiance_estimators/photon_mapping.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"
#include "scene/render_world.h"
#include "scene/scene.h"
#include "textures/constant_texture.h"

#include "allocation_counter.h"

namespace {

using namespace vsdk;
using namespace vsdk::test_support;
using Clock = std::chrono::steady_clock;

// Times two halves of photon mapping separately: filling a map by shooting photons from a light,
// and gathering the nearest photons from a finished map. ShootingRate traces prepared rays for a
// baseline, lets the estimator shoot in the same environment, then balances a copy of its photons
// to split the cost. QueryRates builds its own synthetic map and compares one thread, all threads
// and a linear scan. The two parts share no data, so main can run either alone. Targets are only
// printed and never affect the exit code.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Wall-clock and process CPU seconds (every thread's) since it was made: on a shared
/// machine the CPU figures move less with the load.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    std::clock_t cpu = std::clock();
    double Wall() const { return Seconds(wall); }
    // Processor time adds up over threads: four threads busy for one second count as about four
    // seconds here, but one second in Wall.
    double Cpu() const { return double(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// Measures the baseline ray rates first and the shooting afterwards, against one prepared
// environment, so that the ratios compare work on the same geometry.
void ShootingRate() {
    Kernel kernel(Handle<Linker>(new Linker()), Handle<LogStream>(new RecordingLog()));
    Handle<Scene> scene(new Scene());
    kernel.SetActiveScene(scene);
    auto* material = new DiffuseMaterial();
    material->SetChildByName("./Reflectance/",
                             Handle<Module>(new ConstantTexture(RGB(0.5f, 0.5f, 0.5f))),
                             ModuleType::kAny);
    material->Prepare();
    scene->models.Append(MeshSphere(Handle<Material>(material)));
    // The closed sphere of the estimator's own checks: an omni light of intensity π at the
    // centre, walls of albedo 0.5.
    auto* omni = new OmniLight();
    omni->SetChildByName("./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))),
                         ModuleType::kAny);
    omni->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr);
    Handle<Light> light = MakeLight(Handle<Emittance>(omni), {0, 0, 0});
    light->multiplier = static_cast<float>(M_PI);
    scene->lights.Append(light);
    Handle<Environment> environment(new OctreeEnvironment());
    // Has to follow the adding of the model and the light, since the environment is prepared from
    // the scene as it stands here.
    PrepareEnvironment(*scene, environment);
    kernel.SetActiveEnvironment(environment);

    // The reference: the environment's IntersectNearest on rays like the photons', in the
    // same proportions: for each path one ray from the light in any direction, then five
    // cosine-distributed bounces starting a little along their direction, as the photons'
    // do. Built first, timed alone.
    constexpr int kBounces = 5;
    // Lifts the next ray's origin off the wall, so that it does not hit the surface it is leaving
    // at distance zero.
    constexpr float kScatterOffset = 0.001f;
    constexpr int kPaths = 400000;
    std::vector<Ray> rays;
    rays.reserve(kPaths * (kBounces + 1));
    RandomGenerator generator;
    PathVertex vertex;
    for (int i = 0; i < kPaths; ++i) {
        Ray ray = Ray::FromOrigin({0, 0, 0}, SampleUniformSphere(generator));
        // The ray is stored before it is traced, so a full path gives six rays: one from the light
        // and five bounces. The sixth is not traced here because nothing needs its hit. A miss
        // ends the path early but keeps the missing ray in the list.
        for (int bounce = 0;; ++bounce) {
            rays.push_back(ray);
            // One vertex is reused for all rays, so it is reset each time to keep the previous hit
            // from influencing the next query; the timed loop does the same.
            vertex = PathVertex();
            vertex.hit = HitRecord::Default();
            if (bounce == kBounces || !environment->IntersectNearest(ray, vertex, 0)) break;
            const HitRecord& hit = vertex.hit;
            Point3D local = SampleCosineHemisphere(generator);
            // Back to the side the ray came from, as the material's sampling turns it.
            if (Dot(ray.direction, hit.shadingNormal) > 0.0f) local.z = -local.z;
            // The sample is in the surface's local frame with z along the normal, so it must be
            // turned into world space before it can serve as a ray direction.
            const Point3D d = hit.shadingFrame.TransformVector(local);
            ray = Ray::FromOrigin(hit.Point() + d * kScatterOffset, d);
        }
    }
    // The earlier reference: from inside the central cube of half-size 0.5, any direction.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Ray> interior;
    // As many rays as in the path list, so both baselines average over equally long runs.
    for (size_t i = 0; i < rays.size(); ++i) {
        const Point3D origin(0.5f * unit(random), 0.5f * unit(random), 0.5f * unit(random));
        Point3D d(unit(random), unit(random), unit(random));
        interior.push_back(Ray::FromOrigin(origin, Normalize(d)));
    }
    // Rays per wall-clock second, and per CPU second into cpuRate.
    const auto rayRate = [&](const std::vector<Ray>& list, uint32_t& hits, double& cpuRate) {
        hits = 0;
        const Stopwatch watch;
        for (const Ray& ray : list) {
            vertex = PathVertex();
            vertex.hit = HitRecord::Default();
            hits += environment->IntersectNearest(ray, vertex, 0) ? 1 : 0;
        }
        cpuRate = double(list.size()) / watch.Cpu();
        return double(list.size()) / watch.Wall();
    };
    uint32_t hits = 0, interiorHits = 0;
    double pathCpuRate = 0, interiorCpuRate = 0;
    const double pathRate = rayRate(rays, hits, pathCpuRate);
    const double interiorRate = rayRate(interior, interiorHits, interiorCpuRate);
    const auto rayCount = static_cast<uint32_t>(rays.size());
    // Swapping with an empty temporary releases the memory, which clear() would not have to do.
    // rayCount is taken beforehand because the list is empty from here on.
    std::vector<Ray>().swap(rays);
    std::vector<Ray>().swap(interior);

    PhotonMapping estimator;
    kernel.Adopt(estimator);
    estimator.SetParameter("Samples per Light", ParameterValue::Integer(1000000), nullptr);
    const uint64_t allocationsBefore = bench_support::AllocationCount();
    const Stopwatch shooting;
    // The render world is filled while evaluating the argument, after the stopwatch has started,
    // so its time and allocations are part of the figures.
    estimator.InitializeInWorld(FillRenderWorld(&kernel, 0));
    const double elapsed = shooting.Wall();
    const double elapsedCpu = shooting.Cpu();
    const uint64_t allocations = bench_support::AllocationCount() - allocationsBefore;
    const PhotonMap& shot = estimator.GetPhotonMap();
    // The rates use the number of photons actually stored, not the number of samples requested.
    const int32_t stored = shot.GetStoredCount();
    // The balancing share: the same photons stored again and balanced alone.
    PhotonMap again;
    again.Init(0);
    // Photon indices run from 1 to the stored count inclusive; slot 0 is not read.
    for (int32_t i = 1; i <= stored; ++i) {
        const Photon& photon = shot.GetPhoton(i);
        // Photons go in by the order of the finished map, not the order they were shot, so the
        // balancing time below is an estimate of the estimator's own.
        again.Store(RGB(photon.power[0], photon.power[1], photon.power[2]),
                    Point3D(photon.position[0], photon.position[1], photon.position[2]),
                    PhotonMap::DecodeDirection(photon.phi, photon.theta));
    }
    const Stopwatch balancing;
    again.Balance();
    const double balance = balancing.Wall();
    const double balanceCpu = balancing.Cpu();
    const double rate = stored / elapsed;
    // Takes the copy's balancing time out of the total. With 1,000,000 photons in 2.0 s, of which
    // 0.5 s is balancing, rate is 500,000 per second and alone about 666,667.
    const double alone = stored / (elapsed - balance);
    std::printf(
        "shooting     %d photons stored in %.2f s (balance included): %.0f photons/s;\n"
        "             IntersectNearest on photon-path rays %.0f rays/s (%u of %u hit): "
        "ratio %.3f (target 0.5)\n"
        "             of which balancing about %.2f s: shooting alone %.0f photons/s, "
        "ratio %.3f\n"
        "             IntersectNearest on rays from the central cube %.0f rays/s (%u hit): "
        "ratio %.3f, shooting alone %.3f\n",
        stored, elapsed, rate, pathRate, hits, rayCount, rate / pathRate, balance, alone,
        alone / pathRate, interiorRate, interiorHits, rate / interiorRate, alone / interiorRate);
    const double cpuRate = stored / elapsedCpu;
    std::printf(
        "             per CPU second (every thread): %.0f photons (balance %.2f CPU s), "
        "%.0f photon-path rays, ratio %.3f; %.0f central-cube rays, ratio %.3f\n",
        cpuRate, balanceCpu, pathCpuRate, cpuRate / pathCpuRate, interiorCpuRate,
        cpuRate / interiorCpuRate);
    std::printf("             operator new calls during the shooting: %llu\n",
                static_cast<unsigned long long>(allocations));
}

/// k-nearest estimates per second at the points, on threads threads at once.
double QueryRate(const PhotonMap& map, const std::vector<Point3D>& points, int32_t k,
                 uint32_t threads) {
    // Holds the workers back until all are created, so that none gets a head start on an idle
    // machine.
    std::atomic<bool> go{false};
    std::vector<uint64_t> counts(threads, 0);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        // t is captured by value because the loop variable changes while the threads start; the
        // other captures are references that stay valid until the joins.
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            const Clock::time_point start = Clock::now();
            uint64_t n = 0;
            RGB out;
            while (Seconds(start) < 1.0) {
                // The clock is read once per 64 queries to keep its cost out of the rate, so a
                // worker may run slightly past its second.
                for (int i = 0; i < 64; ++i, ++n) {
                    // 7919 is odd, so over the 4096 points passed in, the stride visits each one
                    // before repeating: thread 0 takes 0, 3823, 3550 and so on. The second term
                    // gives threads different starting places; thread 1 begins at 2329.
                    const Point3D& p = points[(n * 7919 + t * 104729) % points.size()];
                    // t selects the thread slot, so each worker passes its own and it must stay
                    // below the count given to SetThreadCount. The normal is -p because the
                    // photons arrive from inside the sphere.
                    map.IrradianceEstimate(out, p, -p, k, t);
                }
            }
            // Counted in a local and written once, so that workers do not contend for neighbouring
            // elements while they run.
            counts[t] = n;
        });
    }
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    uint64_t total = 0;
    for (uint64_t n : counts)
        total += n;
    // The time spans from just before the release to the last join, so waking the threads and the
    // slowest worker's tail are included.
    return double(total) / Seconds(start);
}

/// The same answer by scanning every photon and selecting the k nearest.
double BruteForceRate(const PhotonMap& map, const std::vector<Point3D>& points, int32_t k) {
    const int32_t n = map.GetStoredCount();
    std::vector<float> distances(static_cast<size_t>(n));
    const Clock::time_point start = Clock::now();
    uint64_t queries = 0;
    float sink = 0;
    while (Seconds(start) < 1.0) {
        const Point3D& p = points[queries++ % points.size()];
        for (int32_t i = 1; i <= n; ++i) {
            const float* q = map.GetPhoton(i).position;
            const Point3D d(q[0] - p.x, q[1] - p.y, q[2] - p.z);
            distances[static_cast<size_t>(i - 1)] = LengthSquared(d);
        }
        // Needs 1 <= k <= n. It only partitions, leaving the k-th smallest squared distance at
        // index k - 1, which is cheaper than a full sort.
        std::nth_element(distances.begin(), distances.begin() + (k - 1), distances.end());
        sink += distances[static_cast<size_t>(k - 1)];
    }
    // Sums of squared distances are not negative, so this does not print; the test makes the
    // compiler keep the scan's result. No irradiance is computed here, so the scan does less per
    // query than the map.
    if (sink < 0) std::printf("%f", sink);
    return double(queries) / Seconds(start);
}

void QueryRates(uint32_t cores) {
    // 10⁶ photons on the unit sphere arriving from inside.
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    // Three independent normal values, normalised, spread evenly over the sphere, without the
    // crowding at corners that uniform coordinates would give.
    auto onSphere = [&] {
        return Normalize(Point3D(normal(random), normal(random), normal(random)));
    };
    PhotonMap map;
    map.Init(0);
    for (int i = 0; i < 1000000; ++i) {
        const Point3D p = onSphere();
        // The position doubles as the direction of travel: from the centre outwards to the wall. A
        // million photons of 1e-6 sum to a power of about 1 per channel.
        map.Store(RGB(1e-6f, 1e-6f, 1e-6f), p, p);
    }
    // The map is balanced once after the last Store and before any query; from then on the threads
    // only query it.
    map.Balance();
    std::vector<Point3D> points;
    for (int i = 0; i < 4096; ++i)
        points.push_back(onSphere());
    // A static setting, not one of this map. It must cover the highest slot QueryRate uses, cores
    // - 1, and is put back to 1 at the end.
    PhotonMap::SetThreadCount(cores);
    for (const int32_t k : {50, 256}) {
        QueryRate(map, points, k, cores);  // warm-up: every thread's buffers
        const double one = QueryRate(map, points, k, 1);
        const double all = QueryRate(map, points, k, cores);
        const double brute = BruteForceRate(map, points, k);
        // Scaling is all / (cores * one): with 8 threads at 42,000 queries/s together and 6,000
        // for one, it is 0.88.
        std::printf(
            "k = %-3d      1 thread %.0f queries/s, brute force %.1f queries/s: %.0fx (target "
            "30x)\n             %u threads %.0f queries/s: %.2f of %u x one thread (target 0.7)\n",
            k, one, brute, one / brute, cores, all, all / (cores * one), cores);
        // Runs on the calling thread in slot 0, which the rate runs above have already used, so
        // first-use allocations are not counted.
        const uint64_t before = bench_support::AllocationCount();
        RGB out;
        for (int i = 0; i < 10000; ++i)
            map.IrradianceEstimate(out, points[i % points.size()], -points[i % points.size()], k,
                                   0);
        std::printf("             allocations per query after warm-up: %.4f\n",
                    double(bench_support::AllocationCount() - before) / 10000);
    }
    PhotonMap::SetThreadCount(1);
}

}  // namespace

/// "shooting" or "queries" runs that part alone (for profiling); nothing runs both.
int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; the maximum then gives one
    // thread.
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string part = argc > 1 ? argv[1] : "";
    // Each part is skipped only when the other is named, so an unknown argument runs both.
    if (part != "queries") ShootingRate();
    if (part != "shooting") QueryRates(cores);
    return 0;
}
