// environment_rays.cpp: Octree Environment throughput on a 200,000-triangle torus-knot tube.
// Prints build time and Mrays/s (1 thread, all cores) with ratios to a tuned BVH's figures;
// "--environment kdtree" adds the kDTree Environment's build and rows beside the octree's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "geometry/mesh_shape.h"
#include "geometry/ray.h"
#include "path_space/path_vertex.h"
#include "scene/model.h"
#include "surfaces/triangular_mesh.h"

namespace {

using namespace vsdk;

// Per-thread Mrays/s of a well-tuned BVH library on this scene, and the targets set from it.
constexpr double kReferencePrimary = 14.0;
constexpr double kReferenceRandom = 5.7;
constexpr double kTargetShare = 0.5;
constexpr uint32_t kImageSide = 1024;
constexpr uint32_t kRandomRays = 2000000;
constexpr uint32_t kAlong = 1000;
constexpr uint32_t kAround = 100;
constexpr float kPi = 3.14159265f;

Point3D KnotPoint(float s) {
    // The (2, 3) torus knot.
    const float r = std::cos(3.0f * s) + 2.0f;
    return {r * std::cos(2.0f * s), r * std::sin(2.0f * s), -std::sin(3.0f * s)};
}

Handle<Model> TorusKnotTube() {
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    const float radius = 0.35f;
    for (uint32_t i = 0; i < kAlong; ++i) {
        const float s = 2.0f * kPi * i / kAlong;
        const Point3D p = KnotPoint(s);
        Point3D tangent = KnotPoint(s + 1e-3f) - KnotPoint(s - 1e-3f);
        tangent = tangent / Length(tangent);
        Point3D normal = Cross(tangent, Point3D{0, 0, 1});
        normal = normal / Length(normal);
        const Point3D binormal = Cross(tangent, normal);
        for (uint32_t j = 0; j < kAround; ++j) {
            const float a = 2.0f * kPi * j / kAround;
            vertices.push_back(p + (normal * std::cos(a) + binormal * std::sin(a)) * radius);
        }
    }
    for (uint32_t i = 0; i < kAlong; ++i) {
        for (uint32_t j = 0; j < kAround; ++j) {
            const uint32_t a = i * kAround + j, b = i * kAround + (j + 1) % kAround;
            const uint32_t c = ((i + 1) % kAlong) * kAround + j;
            const uint32_t d = ((i + 1) % kAlong) * kAround + (j + 1) % kAround;
            indices.insert(indices.end(), {a, c, d, a, d, b});
        }
    }
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new TriangularMesh());
    auto* mesh = static_cast<MeshShape*>(model->surface->GetShape());
    mesh->SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
    mesh->SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    return model;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Runs query over all rays on each of threads passes, the threads taking chunks of rays in
// turn (so that cheap and costly image rows spread evenly) from a common start; answers
// Mrays/s, the hit count of one pass and Mrays per CPU second of the threads (a shared
// machine slows the clock rate, less this one).
template <class Query>
double Measure(const std::vector<Ray>& rays, uint32_t threads, Query query, uint64_t& hits,
               double& cpuRate) {
    constexpr size_t kChunk = 4096;
    const size_t total = rays.size() * threads;
    std::vector<uint64_t> counts(threads, 0);
    std::vector<double> cpu(threads, 0.0);
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t]() {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            uint64_t found = 0;
            const double cpuStart = ThreadSeconds();
            for (size_t begin = next.fetch_add(kChunk); begin < total;
                 begin = next.fetch_add(kChunk)) {
                const size_t end = std::min(total, begin + kChunk);
                for (size_t i = begin; i < end; ++i)
                    found += query(rays[i % rays.size()], t) ? 1 : 0;
            }
            cpu[t] = ThreadSeconds() - cpuStart;
            counts[t] = found;
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = Seconds(start);
    hits = 0;
    double cpuSeconds = 0.0;
    for (uint32_t t = 0; t < threads; ++t) {
        hits += counts[t];
        cpuSeconds += cpu[t];
    }
    hits /= threads;
    cpuRate = total / cpuSeconds / 1e6;
    return total / seconds / 1e6;
}

// One form's two lines: wall-clock rates against the reference and the target, then the
// rates per CPU second of the threads.
void PrintRow(const char* label, const double rates[2], const double cpuRates[2], uint64_t hits,
              double reference, uint32_t cores) {
    const double perThread = rates[1] / cores;
    std::printf(
        "  %-24s 1 thread %6.2f Mrays/s (%.2f x reference, %.2f x target) | %u threads "
        "%7.2f Mrays/s (%.2f x %u x one) | hits %llu\n"
        "  %-24s per CPU second: 1 thread %6.2f Mrays (%.2f x target) | %u threads %6.2f "
        "Mrays (%.2f x one)\n",
        label, rates[0], rates[0] / reference, rates[0] / (reference * kTargetShare), cores,
        rates[1], perThread / rates[0], cores, static_cast<unsigned long long>(hits), "",
        cpuRates[0], cpuRates[0] / (reference * kTargetShare), cores, cpuRates[1],
        cpuRates[1] / cpuRates[0]);
}

void Report(const char* name, const std::vector<Ray>& rays, const OctreeEnvironment& environment,
            double reference, uint32_t cores) {
    const Octree& octree = environment.GetOctree();
    struct Form {
        const char* label;
        bool occlusion;
        bool full;
    };
    const Form forms[] = {{"nearest, octree walk", false, false},
                          {"nearest, full query", false, true},
                          {"occlusion, octree walk", true, false},
                          {"occlusion, full query", true, true}};
    std::printf("%s rays (%zu):\n", name, rays.size());
    for (const Form& form : forms) {
        double rates[2] = {0, 0}, cpuRates[2] = {0, 0};
        uint64_t hits = 0;
        const uint32_t threadCounts[2] = {1, cores};
        for (int k = 0; k < 2; ++k) {
            rates[k] = Measure(
                rays, threadCounts[k],
                [&](const Ray& ray, uint32_t thread) {
                    if (form.occlusion) {
                        if (form.full) return environment.IsOccluded(ray, thread);
                        OctreeHit hit;
                        return octree.IsOccluded(ray, hit, thread);
                    }
                    if (form.full) {
                        PathVertex vertex;
                        return environment.IntersectNearest(ray, vertex, thread);
                    }
                    OctreeHit hit;
                    Point3D point;
                    float t = 0.0f;
                    return octree.IntersectNearestUnfiltered(ray, hit, point, t, thread);
                },
                hits, cpuRates[k]);
        }
        PrintRow(form.label, rates, cpuRates, hits, reference, cores);
    }
}

void ReportKDTree(const char* name, const std::vector<Ray>& rays,
                  const KDTreeEnvironment& environment, double reference, uint32_t cores) {
    const KDTree& tree = environment.GetTree();
    const char* labels[] = {"nearest, kd-tree walk", "nearest, full query",
                            "occlusion, kd-tree walk", "occlusion, full query"};
    std::printf("%s rays (%zu), kDTree Environment:\n", name, rays.size());
    for (int form = 0; form < 4; ++form) {
        const bool occlusion = form >= 2, full = form % 2 == 1;
        double rates[2] = {0, 0}, cpuRates[2] = {0, 0};
        uint64_t hits = 0;
        const uint32_t threadCounts[2] = {1, cores};
        for (int k = 0; k < 2; ++k) {
            rates[k] = Measure(
                rays, threadCounts[k],
                [&](const Ray& ray, uint32_t thread) {
                    SurfaceParameters hit;
                    if (occlusion) {
                        return full ? environment.IsOccluded(ray, thread)
                                    : tree.IsOccluded(ray, hit, static_cast<int32_t>(thread));
                    }
                    if (full) {
                        PathVertex vertex;
                        return environment.IntersectNearest(ray, vertex, thread);
                    }
                    Point3D point;
                    return tree.IntersectNearest(ray, hit, point, static_cast<int32_t>(thread));
                },
                hits, cpuRates[k]);
        }
        PrintRow(labels[form], rates, cpuRates, hits, reference, cores);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool kdTree = false;
    for (int i = 1; i + 1 < argc; ++i)
        kdTree = kdTree ||
                 (std::string(argv[i]) == "--environment" && std::string(argv[i + 1]) == "kdtree");
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    Array<Handle<Model>> models;
    models.Append(TorusKnotTube());
    OctreeEnvironment environment;
    environment.SetThreadCount(cores);
    const auto buildStart = std::chrono::steady_clock::now();
    if (!environment.BuildScene(models, nullptr, false)) {
        std::fprintf(stderr, "build failed\n");
        return 1;
    }
    const double buildSeconds = Seconds(buildStart);
    const OctreeStatistics statistics = environment.GetOctree().GetStatistics();
    std::printf("build: %llu triangles, %llu nodes, %llu leaves in %.3f s\n",
                static_cast<unsigned long long>(statistics.triangles),
                static_cast<unsigned long long>(statistics.nodes),
                static_cast<unsigned long long>(statistics.leaves), buildSeconds);
    KDTreeEnvironment kdEnvironment;
    if (kdTree) {
        kdEnvironment.SetThreadCount(cores);
        const auto kdStart = std::chrono::steady_clock::now();
        kdEnvironment.BuildScene(models, nullptr, false);
        const double kdSeconds = Seconds(kdStart);
        const KDTree& tree = kdEnvironment.GetTree();
        std::printf("kd-tree build: %zu triangles, %u nodes, %u leaves, depth %u in %.3f s\n",
                    kdEnvironment.GetElementMap().size(), tree.CountNodes(), tree.CountLeaves(),
                    tree.GetDepth(), kdSeconds);
    }

    Point3D low, high;
    environment.GetBounds(low, high);
    const Point3D centre = (low + high) * 0.5f;
    const float extent = Length(high - low);

    // Pinhole rays framing the knot from above and aside.
    std::vector<Ray> primary;
    primary.reserve(size_t{kImageSide} * kImageSide);
    const Point3D eye = centre + Point3D{0.0f, -1.2f, 0.9f} * extent;
    Point3D forward = centre - eye;
    forward = forward / Length(forward);
    Point3D right = Cross(forward, Point3D{0, 0, 1});
    right = right / Length(right);
    const Point3D up = Cross(right, forward);
    const float halfWidth = 0.5f * extent / Length(centre - eye) * 1.1f;
    for (uint32_t y = 0; y < kImageSide; ++y) {
        for (uint32_t x = 0; x < kImageSide; ++x) {
            const float u = ((x + 0.5f) / kImageSide * 2.0f - 1.0f) * halfWidth;
            const float v = ((y + 0.5f) / kImageSide * 2.0f - 1.0f) * halfWidth;
            primary.push_back(Ray::FromOrigin(eye, forward + right * u + up * v));
        }
    }
    // Random rays: origins uniform in the box, uniform directions, fixed seed.
    std::vector<Ray> random;
    random.reserve(kRandomRays);
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < kRandomRays; ++i) {
        const Point3D o{low.x + (high.x - low.x) * unit(generator),
                        low.y + (high.y - low.y) * unit(generator),
                        low.z + (high.z - low.z) * unit(generator)};
        const float z = 2.0f * unit(generator) - 1.0f, phi = 2.0f * kPi * unit(generator);
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        random.push_back(Ray::FromOrigin(o, {r * std::cos(phi), r * std::sin(phi), z}));
    }
    std::printf(
        "reference (tuned BVH, per thread): primary %.1f, random %.1f Mrays/s; "
        "target %.0f%% of it\n",
        kReferencePrimary, kReferenceRandom, kTargetShare * 100);
    Report("primary", primary, environment, kReferencePrimary, cores);
    Report("random", random, environment, kReferenceRandom, cores);
    if (kdTree) {
        ReportKDTree("primary", primary, kdEnvironment, kReferencePrimary, cores);
        ReportKDTree("random", random, kdEnvironment, kReferenceRandom, cores);
        kdEnvironment.Shutdown();
    }
    environment.Shutdown();
    return 0;
}
