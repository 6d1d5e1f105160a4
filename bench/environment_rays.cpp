// environment_rays.cpp: Octree Environment throughput on a 200,000-triangle torus-knot tube, or
// on the triangles of an OBJ file ("--mesh FILE"). Prints build time (1 thread, all cores) and
// memory beside reference_bvh.h's BVH, then Mrays/s (1 thread, all cores) with ratios to a tuned
// BVH library's fixed figures and to the reference BVH measured in the same rounds on the same
// rays, for single rays and for batches of rays from one origin, then every row's ratios in one
// summary; "--environment kdtree" adds the kDTree Environment's build and rows beside the
// octree's. Memory is the process's resident set: what a build leaves resident, and its peak
// above the resident set before it (Linux; other systems print no memory).
// Each figure is the best of three rounds, every round measures the BVH before the rows, and
// every 1-thread run is pinned to the CPU the program started on. "--threads N" takes N threads
// for "all cores"; "--builds-only" stops after the builds' figures.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <malloc.h>
#endif

#include "cpu_speeds.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "geometry/mesh_shape.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "reference_bvh.h"
#include "scene/model.h"
#include "surfaces/triangular_mesh.h"
#include "thread_clock.h"

namespace {

using namespace vsdk;
using bench_support::CpuPlace;
using bench_support::CpuSpeeds;
using bench_support::ReferenceBVH;
using bench_support::ReferenceHit;
using bench_support::ReferenceStatistics;

// Per-thread Mrays/s of a well-tuned BVH library on this scene, and the targets set from it.
constexpr double kReferencePrimary = 14.0;
constexpr double kReferenceRandom = 5.7;
constexpr double kTargetShare = 0.5;
constexpr uint32_t kImageSide = 1024;
constexpr uint32_t kRandomRays = 2000000;
// "--quick": a 128-pixel image, 20,000 random rays and one thread, small enough for an
// instruction-counting profiler (whose counts the machine's load does not change).
constexpr uint32_t kQuickImageSide = 128;
constexpr uint32_t kQuickRandomRays = 20000;
// Rounds of each set of rows ("--quick": one). The host's speed drifts within a run, by tens
// of percent on a shared machine: measured in turn in every round, the reference and the
// rows meet the same drift, and the best of each round's figures is what the code can do.
constexpr uint32_t kRounds = 3;
constexpr uint32_t kAlong = 1000;
constexpr uint32_t kAround = 100;
constexpr float kPi = 3.14159265f;
// Rays per batch of the batch rows (the environments' chunk).
constexpr size_t kBatchRays = 256;
// Batch occlusion rows test segments this many box diagonals long: past the box, so they
// are blocked exactly where the unbounded rays the BVH takes are.
constexpr float kSegmentReach = 2.0f;

Point3D KnotPoint(float s) {
    // The (2, 3) torus knot.
    const float r = std::cos(3.0f * s) + 2.0f;
    return {r * std::cos(2.0f * s), r * std::sin(2.0f * s), -std::sin(3.0f * s)};
}

// The tube's vertices (x, y, z each) and triangles (three vertex numbers each).
struct TubeMesh {
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
};

TubeMesh TorusKnotTube() {
    TubeMesh tube;
    std::vector<Point3D>& vertices = tube.vertices;
    std::vector<uint32_t>& indices = tube.indices;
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
    return tube;
}

// The triangles of an OBJ file's faces ("v" and "f" lines; a face of more corners is split
// into a fan from its first; "v/vt/vn" corners take the vertex, negative numbers count back
// from the last vertex). False, with a message, when the file cannot be read, a face names a
// missing vertex or there is no triangle.
bool LoadObj(const char* path, TubeMesh& mesh) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "Error: cannot open the mesh file %s\n", path);
        return false;
    }
    std::string line;
    std::vector<int64_t> corners;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const char* text = line.c_str();
        while (*text == ' ' || *text == '\t')
            ++text;
        if (text[0] == 'v' && (text[1] == ' ' || text[1] == '\t')) {
            char* end = nullptr;
            Point3D p;
            p.x = std::strtof(text + 2, &end);
            p.y = std::strtof(end, &end);
            p.z = std::strtof(end, &end);
            mesh.vertices.push_back(p);
        } else if (text[0] == 'f' && (text[1] == ' ' || text[1] == '\t')) {
            corners.clear();
            const char* at = text + 2;
            for (;;) {
                char* end = nullptr;
                const long long value = std::strtoll(at, &end, 10);
                if (end == at) break;
                corners.push_back(value);
                at = end;
                // The texture and normal numbers after the vertex's.
                while (*at != '\0' && *at != ' ' && *at != '\t')
                    ++at;
            }
            const auto count = static_cast<int64_t>(mesh.vertices.size());
            for (int64_t& corner : corners) {
                corner = corner < 0 ? count + corner : corner - 1;
                if (corner < 0 || corner >= count) {
                    std::fprintf(stderr, "Error: line %llu of %s names a missing vertex\n",
                                 static_cast<unsigned long long>(number), path);
                    return false;
                }
            }
            for (size_t k = 2; k < corners.size(); ++k) {
                mesh.indices.insert(mesh.indices.end(), {static_cast<uint32_t>(corners[0]),
                                                         static_cast<uint32_t>(corners[k - 1]),
                                                         static_cast<uint32_t>(corners[k])});
            }
        }
    }
    if (mesh.indices.empty()) {
        std::fprintf(stderr, "Error: %s holds no triangle\n", path);
        return false;
    }
    return true;
}

// The process's resident set in kB: field "VmRSS" now, "VmHWM" its peak since the last
// ResetPeak; −1 where it cannot be read.
long long ResidentKb(const char* field) {
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1);
    }
#else
    (void)field;
#endif
    return -1;
}

// Returns the freed heap to the system and restarts the peak of the resident set.
void ResetPeak() {
#if defined(__linux__)
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
#endif
}

// One build's figures: its time and, in MB of the resident set, what it left resident and its
// peak above the resident set before it (−1: not known).
struct BuildFigure {
    double seconds = 0.0;
    double retainedMb = -1.0;
    double peakMb = -1.0;
};

// Times build(), on a thread of its own pinned to the one-thread CPU when oneCpu is set.
template <class Build>
BuildFigure MeasureBuild(Build build, bool oneCpu, int cpu) {
    ResetPeak();
    const long long before = ResidentKb("VmRSS");
    BuildFigure figure;
    bool built = false;
    std::thread runner([&] {
        if (oneCpu) bench_support::PinCurrentThread(cpu);
        const auto start = std::chrono::steady_clock::now();
        built = build();
        figure.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    runner.join();
    const long long after = ResidentKb("VmRSS"), peak = ResidentKb("VmHWM");
    if (before >= 0 && after >= 0 && peak >= 0) {
        figure.retainedMb = static_cast<double>(after - before) / 1024.0;
        figure.peakMb = static_cast<double>(peak - before) / 1024.0;
    }
    if (!built) figure.seconds = -1.0;
    return figure;
}

std::string DescribeMemory(const BuildFigure& figure) {
    if (figure.retainedMb < 0.0) return "memory not known";
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MB retained, %.1f MB peak", figure.retainedMb,
                  figure.peakMb);
    return text;
}

// "a / b" when both are known and b is not 0, else "-".
std::string Ratio(double a, double b) {
    if (!(a >= 0.0 && b > 0.0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

Handle<Model> MeshModel(const TubeMesh& tube) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new TriangularMesh());
    auto* mesh = static_cast<MeshShape*>(model->surface->GetShape());
    mesh->SetVertexList(tube.vertices.data(), static_cast<uint32_t>(tube.vertices.size()));
    mesh->SetIndexList(tube.indices.data(), static_cast<uint32_t>(tube.indices.size()));
    return model;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CPU every 1-thread run is pinned to (−1: none): a virtual machine's CPUs can run the
// same work at speeds 1.5 times apart, so a row and the reference it is read against run on
// the same one.
int& OneThreadCpu() {
    static int cpu = -1;
    return cpu;
}

// Runs query over all rays on each of threads passes, the threads taking chunks of rays in
// turn (so that cheap and costly image rows spread evenly) from a common start; answers
// Mrays/s, the hit count of one pass, Mrays per CPU second of the threads (a shared
// machine slows the clock rate, less this one) and where thread 0 ran. query(first, end,
// thread) answers the hits of rays [first, end): one ray, or one batch of kBatchRays
// consecutive rays (which share an origin) when batch is set.
template <class Query>
double Measure(const std::vector<Ray>& rays, bool batch, uint32_t threads, Query query,
               uint64_t& hits, double& cpuRate, CpuPlace& firstThread, double& stolenShare) {
    constexpr size_t kChunkRays = 4096;
    const size_t groupRays = batch ? kBatchRays : 1;
    const size_t groups = (rays.size() + groupRays - 1) / groupRays;
    const size_t chunk = kChunkRays / groupRays;
    const size_t total = groups * threads;
    std::vector<uint64_t> counts(threads, 0);
    std::vector<double> cpu(threads, 0.0);
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t]() {
            if (threads == 1) bench_support::PinCurrentThread(OneThreadCpu());
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            uint64_t found = 0;
            if (t == 0) firstThread.MarkStart();
            const double cpuStart = bench_support::ThreadCpuSeconds();
            for (size_t begin = next.fetch_add(chunk); begin < total;
                 begin = next.fetch_add(chunk)) {
                const size_t end = std::min(total, begin + chunk);
                // One division a chunk rather than a ray: a few percent of the fastest queries.
                size_t group = begin % groups;
                for (size_t i = begin; i < end; ++i) {
                    const size_t first = group * groupRays;
                    found += query(first, std::min(rays.size(), first + groupRays), t);
                    if (++group == groups) group = 0;
                }
            }
            cpu[t] = bench_support::ThreadCpuSeconds() - cpuStart;
            if (t == 0) firstThread.MarkEnd();
            counts[t] = found;
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    const double stolen = bench_support::HostStolenSeconds();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = Seconds(start);
    const double taken = bench_support::HostStolenSince(stolen);
    stolenShare = taken >= 0.0 && seconds > 0.0 ? taken / (seconds * threads) : -1.0;
    hits = 0;
    double cpuSeconds = 0.0;
    for (uint32_t t = 0; t < threads; ++t) {
        hits += counts[t];
        cpuSeconds += cpu[t];
    }
    hits /= threads;
    const double raysRun = static_cast<double>(rays.size()) * threads;
    cpuRate = raysRun / cpuSeconds / 1e6;
    return raysRun / seconds / 1e6;
}

// Wall-clock and per-CPU-second Mrays/s of one query form on 1 thread and on all cores, the
// hit count of one pass, and where the 1-thread run ran.
struct Rates {
    double wall[2] = {0, 0};
    double cpu[2] = {0, 0};
    uint64_t hits = 0;
    CpuPlace oneThread;
    // The share of cores x wall time the host took from the CPUs during the all-cores run
    // (negative when not known): a shared host's other tenants, which thread CPU time hides.
    double stolen = -1;

    // The host's ceiling on the all-cores scaling: the threads take chunks as they go.
    std::string DescribeCeiling(const CpuSpeeds& speeds, uint32_t cores) const {
        std::string text = speeds.DescribeCeiling(CpuSpeeds::Work::kDynamic, cores, oneThread,
                                                  wall[1] / cores / wall[0]);
        if (stolen >= 0.0) {
            char taken[64];
            std::snprintf(taken, sizeof taken, "; the host took %.0f%% of the CPUs' time",
                          100.0 * stolen);
            text += taken;
        }
        return text;
    }
};

// query(first, end, thread) as Measure takes it.
template <class Query>
Rates MeasureRanges(const std::vector<Ray>& rays, bool batch, uint32_t cores, Query query) {
    Rates rates;
    const uint32_t threadCounts[2] = {1, cores};
    CpuPlace firstThread[2];
    double stolen[2] = {-1, -1};
    for (int k = 0; k < 2; ++k)
        rates.wall[k] = Measure(rays, batch, threadCounts[k], query, rates.hits, rates.cpu[k],
                                firstThread[k], stolen[k]);
    rates.stolen = stolen[1];
    rates.oneThread = firstThread[0];
    return rates;
}

// query(ray, thread) answers whether the ray hits.
template <class Query>
Rates MeasureForm(const std::vector<Ray>& rays, uint32_t cores, Query query) {
    return MeasureRanges(rays, false, cores, [&](size_t first, size_t, uint32_t thread) {
        return query(rays[first], thread) ? uint64_t{1} : uint64_t{0};
    });
}

// A render's tracer fills one vertex per thread again and again, bounce after bounce; the full
// queries below do the same rather than make a fresh vertex for every ray.
struct alignas(64) ThreadVertex {
    PathVertex vertex;
};

// The reference BVH's figures on one ray set, measured in the same rounds as the rows.
struct Measured {
    Rates nearest, occlusion;
    // Half its nearest-hit rate per thread (wall, per CPU second): the target, for occlusion
    // as for nearest hit.
    double Target(int clock) const {
        return kTargetShare * (clock == 0 ? nearest.wall[0] : nearest.cpu[0]);
    }
};

Measured MeasureReference(const std::vector<Ray>& rays, const ReferenceBVH& bvh, uint32_t cores) {
    Measured measured;
    measured.nearest = MeasureForm(rays, cores, [&](const Ray& ray, uint32_t) {
        ReferenceHit hit;
        return bvh.IntersectNearest(ray, hit);
    });
    measured.occlusion =
        MeasureForm(rays, cores, [&](const Ray& ray, uint32_t) { return bvh.IsOccluded(ray); });
    return measured;
}

// best takes the higher of each rate of next; the place of the 1-thread run follows its rate.
void KeepBest(Rates& best, const Rates& next) {
    if (next.wall[0] > best.wall[0]) best.oneThread = next.oneThread;
    if (next.wall[1] > best.wall[1]) best.stolen = next.stolen;
    for (int k = 0; k < 2; ++k) {
        best.wall[k] = std::max(best.wall[k], next.wall[k]);
        best.cpu[k] = std::max(best.cpu[k], next.cpu[k]);
    }
    best.hits = next.hits;
}

// What every set of rows is measured with.
struct Run {
    uint32_t cores = 1;
    uint32_t rounds = kRounds;
    // Null where the CPU cannot run it.
    const ReferenceBVH* bvh = nullptr;
};

// The rows of one set, measureRow(row) → Rates of one round, and the BVH on referenceRays,
// taken in turn in each of the run's rounds, best of rounds each; measured is left empty
// without a BVH.
template <class MeasureRow>
std::vector<Rates> MeasureRounds(const Run& run, const std::vector<Ray>& referenceRays, size_t rows,
                                 MeasureRow measureRow, Measured& measured) {
    std::vector<Rates> best(rows);
    for (uint32_t round = 0; round < run.rounds; ++round) {
        if (run.bvh != nullptr) {
            const Measured next = MeasureReference(referenceRays, *run.bvh, run.cores);
            KeepBest(measured.nearest, next.nearest);
            KeepBest(measured.occlusion, next.occlusion);
        }
        for (size_t row = 0; row < rows; ++row)
            KeepBest(best[row], measureRow(row));
    }
    return best;
}

// Every row's ratios to the BVH measured in the same rounds, printed together at the end.
struct SummaryRow {
    std::string label;
    double oneThread;
    double allCores;
    // All cores' rate over cores x one thread's.
    double scaling;
    // The same ratios per CPU second of the threads: steadier on a shared machine.
    double oneThreadCpu;
    double allCoresCpu;
};
std::vector<SummaryRow>& Summary() {
    static std::vector<SummaryRow> rows;
    return rows;
}
// The ray set and tree of the rows being printed.
std::string& CurrentSet() {
    static std::string set;
    return set;
}

void PrintSummary(const Run& run) {
    if (Summary().empty()) return;
    std::printf(
        "summary, rate over the BVH measured in the same rounds, best of %u rounds each (wall "
        "clock, then per CPU second):\n",
        run.rounds);
    std::printf("  %-50s %8s %8s %11s %8s %8s\n", "row", "1 thread", "all", "all / N x 1", "1 cpu",
                "all cpu");
    for (const SummaryRow& row : Summary())
        std::printf("  %-50s %8.3f %8.3f %11.3f %8.3f %8.3f\n", row.label.c_str(), row.oneThread,
                    row.allCores, row.scaling, row.oneThreadCpu, row.allCoresCpu);
    std::printf("  (%u cores)\n", run.cores);
}

// One form's two lines: wall-clock rates against the fixed reference and target, and against
// the BVH measured in the same rounds (same form, same thread count) and the target taken from it;
// then the same per CPU second of the threads.
void PrintRow(const char* label, const Rates& rates, bool occlusion, double reference,
              uint32_t cores, const Measured* measured, const CpuSpeeds& speeds) {
    const Rates* same =
        measured ? (occlusion ? &measured->occlusion : &measured->nearest) : nullptr;
    char versus[4][80] = {"", "", "", ""};
    if (same) {
        std::snprintf(versus[0], sizeof versus[0], "; %.2f x measured BVH, %.2f x its target",
                      rates.wall[0] / same->wall[0], rates.wall[0] / measured->Target(0));
        std::snprintf(versus[1], sizeof versus[1], "; %.2f x measured BVH",
                      rates.wall[1] / same->wall[1]);
        std::snprintf(versus[2], sizeof versus[2], "; %.2f x measured BVH, %.2f x its target",
                      rates.cpu[0] / same->cpu[0], rates.cpu[0] / measured->Target(1));
        std::snprintf(versus[3], sizeof versus[3], "; %.2f x measured BVH",
                      rates.cpu[1] / same->cpu[1]);
    }
    char bvhHits[48] = "";
    if (same)
        std::snprintf(bvhHits, sizeof bvhHits, " (BVH %llu)",
                      static_cast<unsigned long long>(same->hits));
    const double perThread = rates.wall[1] / cores;
    if (same)
        Summary().push_back({CurrentSet() + ", " + label, rates.wall[0] / same->wall[0],
                             rates.wall[1] / same->wall[1], perThread / rates.wall[0],
                             rates.cpu[0] / same->cpu[0], rates.cpu[1] / same->cpu[1]});
    const std::string host = rates.DescribeCeiling(speeds, cores);
    std::printf(
        "  %-24s 1 thread %6.2f Mrays/s (%.2f x reference, %.2f x target%s) | %u threads "
        "%7.2f Mrays/s (%.2f x %u x one; %s%s) | hits %llu%s\n"
        "  %-24s per CPU second: 1 thread %6.2f Mrays (%.2f x target%s) | %u threads %6.2f "
        "Mrays (%.2f x one%s)\n",
        label, rates.wall[0], rates.wall[0] / reference, rates.wall[0] / (reference * kTargetShare),
        versus[0], cores, rates.wall[1], perThread / rates.wall[0], cores, host.c_str(), versus[1],
        static_cast<unsigned long long>(rates.hits), bvhHits, "", rates.cpu[0],
        rates.cpu[0] / (reference * kTargetShare), versus[2], cores, rates.cpu[1],
        rates.cpu[1] / rates.cpu[0], versus[3]);
}

// speeds: those measured right before the rounds.
void PrintReference(const char* name, const Measured& measured, double reference, uint32_t cores,
                    const CpuSpeeds& speeds) {
    std::printf(
        "%s rays, reference BVH measured in the same rounds (target: 0.5 x its nearest-hit rate "
        "per thread = %.2f Mrays/s, %.2f per CPU second; occlusion no less):\n",
        name, measured.Target(0), measured.Target(1));
    const Rates* forms[2] = {&measured.nearest, &measured.occlusion};
    const char* labels[2] = {"nearest, BVH", "occlusion, BVH"};
    for (int form = 0; form < 2; ++form) {
        const Rates& rates = *forms[form];
        const std::string host = rates.DescribeCeiling(speeds, cores);
        std::printf(
            "  %-24s 1 thread %6.2f Mrays/s (%.2f x reference) | %u threads %7.2f Mrays/s "
            "(%.2f x %u x one; %s) | hits %llu\n"
            "  %-24s per CPU second: 1 thread %6.2f Mrays | %u threads %6.2f Mrays (%.2f x one)\n",
            labels[form], rates.wall[0], rates.wall[0] / reference, cores, rates.wall[1],
            rates.wall[1] / cores / rates.wall[0], cores, host.c_str(),
            static_cast<unsigned long long>(rates.hits), "", rates.cpu[0], cores, rates.cpu[1],
            rates.cpu[1] / rates.cpu[0]);
    }
}

// The four forms of every set, in this order: nearest hits by the tree's own walk and by the
// full query, then occlusion alike.
using FormLabels = std::array<const char*, 4>;

// What the form at a place of FormLabels asks for.
struct Form {
    explicit Form(size_t place) : occlusion(place >= 2), full(place % 2 == 1) {}
    bool occlusion;
    bool full;
};

// One set printed: the host's CPU speeds, the BVH's best figures (when it ran), the title and
// the rows, which the summary lists under setName.
void PrintSet(const char* title, const char* referenceName, const std::string& setName,
              const FormLabels& labels, const std::vector<Rates>& rates, const Run& run,
              const Measured& measured, double reference, const CpuSpeeds& speeds) {
    speeds.Print();
    if (run.bvh != nullptr) PrintReference(referenceName, measured, reference, run.cores, speeds);
    std::printf("%s", title);
    CurrentSet() = setName;
    const Measured* same = run.bvh != nullptr ? &measured : nullptr;
    for (size_t form = 0; form < labels.size(); ++form)
        PrintRow(labels[form], rates[form], Form(form).occlusion, reference, run.cores, same,
                 speeds);
}

void Report(const char* name, const std::vector<Ray>& rays, const OctreeEnvironment& environment,
            double reference, const Run& run) {
    const Octree& octree = environment.GetOctree();
    const FormLabels labels = {"nearest, octree walk", "nearest, full query",
                               "occlusion, octree walk", "occlusion, full query"};
    // Measured for each set of rows: how the host shares the CPUs changes within seconds.
    const CpuSpeeds speeds = CpuSpeeds::Measure();
    std::vector<ThreadVertex> vertices(run.cores);
    Measured measured;
    const std::vector<Rates> rates = MeasureRounds(
        run, rays, labels.size(),
        [&](size_t form) {
            const auto [occlusion, full] = Form(form);
            return MeasureForm(rays, run.cores, [&](const Ray& ray, uint32_t thread) {
                if (occlusion) {
                    if (full) return environment.IsOccluded(ray, thread);
                    OctreeHit hit;
                    return octree.IsOccluded(ray, hit, thread);
                }
                if (full) return environment.IntersectNearest(ray, vertices[thread].vertex, thread);
                OctreeHit hit;
                Point3D point;
                float t = 0.0f;
                return octree.IntersectNearestUnfiltered(ray, hit, point, t, thread);
            });
        },
        measured);
    const std::string title = std::string(name) + " rays (" + std::to_string(rays.size()) + "):\n";
    PrintSet(title.c_str(), name, std::string(name) + ", octree", labels, rates, run, measured,
             reference, speeds);
}

void ReportKDTree(const char* name, const std::vector<Ray>& rays,
                  const KDTreeEnvironment& environment, double reference, const Run& run) {
    const KDTree& tree = environment.GetTree();
    const FormLabels labels = {"nearest, kd-tree walk", "nearest, full query",
                               "occlusion, kd-tree walk", "occlusion, full query"};
    const CpuSpeeds speeds = CpuSpeeds::Measure();
    std::vector<ThreadVertex> vertices(run.cores);
    Measured measured;
    const std::vector<Rates> rates = MeasureRounds(
        run, rays, labels.size(),
        [&](size_t form) {
            const auto [occlusion, full] = Form(form);
            return MeasureForm(rays, run.cores, [&](const Ray& ray, uint32_t thread) {
                SurfaceParameters hit;
                if (occlusion) {
                    return full ? environment.IsOccluded(ray, thread)
                                : tree.IsOccluded(ray, hit, static_cast<int32_t>(thread));
                }
                if (full) return environment.IntersectNearest(ray, vertices[thread].vertex, thread);
                Point3D point;
                return tree.IntersectNearest(ray, hit, point, static_cast<int32_t>(thread));
            });
        },
        measured);
    const std::string title =
        std::string(name) + " rays (" + std::to_string(rays.size()) + "), kDTree Environment:\n";
    PrintSet(title.c_str(), name, std::string(name) + ", kd-tree", labels, rates, run, measured,
             reference, speeds);
}

// Rays in runs of kBatchRays from one origin, with the directions and segment targets the
// batch queries take.
struct BatchSet {
    std::vector<Ray> rays;
    std::vector<Point3D> directions;
    std::vector<Point3D> targets;
};

// rays with each run of kBatchRays moved to its first ray's origin (when shareOrigins).
BatchSet MakeBatchSet(const std::vector<Ray>& rays, bool shareOrigins, float reach) {
    BatchSet set;
    for (size_t i = 0; i < rays.size(); ++i) {
        const Point3D& origin = shareOrigins ? rays[i - i % kBatchRays].origin : rays[i].origin;
        set.rays.push_back(Ray::FromOrigin(origin, rays[i].direction));
        set.directions.push_back(rays[i].direction);
        set.targets.push_back(origin + rays[i].direction * reach);
    }
    return set;
}

// One thread's answers of a batch.
struct BatchScratch {
    std::vector<OctreeHit> hits = std::vector<OctreeHit>(kBatchRays);
    std::vector<uint32_t> indices = std::vector<uint32_t>(kBatchRays);
    std::vector<Point3D> points = std::vector<Point3D>(kBatchRays);
    std::vector<const WalkNode*> leaves = std::vector<const WalkNode*>(kBatchRays);
    std::vector<SurfaceParameters> parameters = std::vector<SurfaceParameters>(kBatchRays);
    std::vector<PathVertex> vertices = std::vector<PathVertex>(kBatchRays);
    std::vector<uint8_t> blocked = std::vector<uint8_t>(kBatchRays);
};

// The batch forms of both trees (the kd-tree's when kdEnvironment is set), walk and full
// query, against the BVH's single rays on the same rays.
void ReportBatches(const char* name, const char* referenceName, const BatchSet& set,
                   const OctreeEnvironment& environment, const KDTreeEnvironment* kdEnvironment,
                   double reference, const Run& run) {
    std::vector<BatchScratch> scratch(run.cores);
    const Point3D* directions = set.directions.data();
    const Point3D* targets = set.targets.data();
    const std::vector<Ray>& rays = set.rays;
    static const FormLabels labels[2] = {{"nearest, octree batch", "nearest, full batch",
                                          "occlusion, octree batch", "occlusion, full batch"},
                                         {"nearest, kd-tree batch", "nearest, full batch",
                                          "occlusion, kd-tree batch", "occlusion, full batch"}};
    for (int tree = 0; tree < (kdEnvironment != nullptr ? 2 : 1); ++tree) {
        const CpuSpeeds speeds = CpuSpeeds::Measure();
        const Octree& octree = environment.GetOctree();
        Measured measured;
        const std::vector<Rates> rates = MeasureRounds(
            run, rays, labels[tree].size(),
            [&](size_t form) {
                const auto [occlusion, full] = Form(form);
                return MeasureRanges(
                    rays, true, run.cores,
                    [&](size_t first, size_t end, uint32_t thread) -> uint64_t {
                        BatchScratch& own = scratch[thread];
                        const auto n = static_cast<uint32_t>(end - first);
                        const Point3D& origin = rays[first].origin;
                        const auto index = static_cast<int32_t>(thread);
                        if (tree == 1) {
                            const KDTree& kd = kdEnvironment->GetTree();
                            if (occlusion) {
                                return full ? kdEnvironment->IsOccludedBatch(
                                                  n, origin, targets + first, own.blocked.data(),
                                                  thread)
                                            : kd.IsOccludedBatch(n, origin, targets + first,
                                                                 own.blocked.data(), index);
                            }
                            return full ? kdEnvironment->IntersectNearestBatch(
                                              n, origin, directions + first, own.vertices.data(),
                                              thread)
                                        : kd.IntersectNearestBatch(n, origin, directions + first,
                                                                   own.parameters.data(), index);
                        }
                        if (occlusion) {
                            return full ? environment.IsOccludedBatch(n, origin, targets + first,
                                                                      own.blocked.data(), thread)
                                        : octree.IsOccludedBatch(n, origin, targets + first,
                                                                 own.blocked.data(), thread);
                        }
                        return full
                                   ? environment.IntersectNearestBatch(
                                         n, origin, directions + first, own.vertices.data(), thread)
                                   : octree.IntersectNearestBatch(
                                         n, origin, directions + first, own.hits.data(),
                                         own.indices.data(), own.points.data(), own.leaves.data(),
                                         thread);
                    });
            },
            measured);
        char title[160];
        std::snprintf(title, sizeof title,
                      "%s rays (%zu) in batches of %zu from one origin, occlusion on segments "
                      "past the box, %s:\n",
                      name, rays.size(), kBatchRays, tree == 0 ? "octree" : "kd-tree");
        PrintSet(title, referenceName, std::string(name) + (tree == 0 ? ", octree" : ", kd-tree"),
                 labels[tree], rates, run, measured, reference, speeds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool kdTree = false, quick = false, buildsOnly = false;
    const char* meshPath = nullptr;
    uint32_t threads = 0;
    for (int i = 1; i < argc; ++i) {
        kdTree = kdTree || (i + 1 < argc && std::string(argv[i]) == "--environment" &&
                            std::string(argv[i + 1]) == "kdtree");
        quick = quick || std::string(argv[i]) == "--quick";
        buildsOnly = buildsOnly || std::string(argv[i]) == "--builds-only";
        if (i + 1 < argc && std::string(argv[i]) == "--mesh") meshPath = argv[i + 1];
        if (i + 1 < argc && std::string(argv[i]) == "--threads")
            threads = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    const uint32_t cores =
        quick ? 1u : std::max(1u, threads != 0 ? threads : std::thread::hardware_concurrency());
    const uint32_t imageSide = quick ? kQuickImageSide : kImageSide;
    const uint32_t randomRays = quick ? kQuickRandomRays : kRandomRays;
    // The CPU the program started on takes every 1-thread run, the builds' too.
    OneThreadCpu() = bench_support::CurrentCpu();
    TubeMesh tube;
    if (meshPath != nullptr) {
        const auto loadStart = std::chrono::steady_clock::now();
        if (!LoadObj(meshPath, tube)) return 1;
        std::printf("mesh: %s, %zu vertices, %zu triangles, read in %.3f s\n", meshPath,
                    tube.vertices.size(), tube.indices.size() / 3, Seconds(loadStart));
    } else {
        tube = TorusKnotTube();
    }
    Array<Handle<Model>> models;
    models.Append(MeshModel(tube));
    const int cpu = OneThreadCpu();
    // Each tree built once on one thread, measured and let go, then on every core for the
    // rows; the yardstick, a tuned BVH over the same triangles, builds on one thread.
    std::printf(
        "builds (memory: the process's resident set, what the build leaves and its "
        "peak above the set before it):\n");
    const auto buildOctree = [&](OctreeEnvironment& environment, uint32_t threads) {
        environment.SetThreadCount(threads);
        return environment.BuildScene(models, nullptr, false);
    };
    BuildFigure octreeOne;
    if (cores > 1) {
        OctreeEnvironment single;
        octreeOne = MeasureBuild([&] { return buildOctree(single, 1); }, true, cpu);
        single.Shutdown();
    }
    OctreeEnvironment environment;
    const BuildFigure octreeAll =
        MeasureBuild([&] { return buildOctree(environment, cores); }, cores == 1, cpu);
    if (cores == 1) octreeOne = octreeAll;
    if (octreeAll.seconds < 0.0) {
        std::fprintf(stderr, "build failed\n");
        return 1;
    }
    const double buildSeconds = octreeAll.seconds;
    const OctreeStatistics statistics = environment.GetOctree().GetStatistics();
    std::printf("build: %llu triangles, %llu nodes, %llu leaves in %.3f s\n",
                static_cast<unsigned long long>(statistics.triangles),
                static_cast<unsigned long long>(statistics.nodes),
                static_cast<unsigned long long>(statistics.leaves), buildSeconds);
    KDTreeEnvironment kdEnvironment;
    BuildFigure kdOne, kdAll;
    if (kdTree) {
        const auto buildKDTree = [&](KDTreeEnvironment& target, uint32_t threads) {
            target.SetThreadCount(threads);
            return target.BuildScene(models, nullptr, false);
        };
        if (cores > 1) {
            KDTreeEnvironment single;
            kdOne = MeasureBuild([&] { return buildKDTree(single, 1); }, true, cpu);
            single.Shutdown();
        }
        kdAll = MeasureBuild([&] { return buildKDTree(kdEnvironment, cores); }, cores == 1, cpu);
        if (cores == 1) kdOne = kdAll;
        const KDTree& tree = kdEnvironment.GetTree();
        std::printf("kd-tree build: %zu triangles, %u nodes, %u leaves, depth %u in %.3f s\n",
                    kdEnvironment.GetElementMap().size(), tree.CountNodes(), tree.CountLeaves(),
                    tree.GetDepth(), kdAll.seconds);
    }
    ReferenceBVH bvh;
    const bool bvhRuns = ReferenceBVH::Supported();
    BuildFigure bvhBuild;
    if (bvhRuns) {
        static_assert(sizeof(Point3D) == 3 * sizeof(float));
        bvhBuild = MeasureBuild(
            [&] {
                return bvh.Build(&tube.vertices[0].x, tube.vertices.size(), tube.indices.data(),
                                 tube.indices.size() / 3);
            },
            true, cpu);
        if (bvhBuild.seconds < 0.0) {
            std::fprintf(stderr, "reference BVH build failed\n");
            return 1;
        }
        const ReferenceStatistics bvhStatistics = bvh.GetStatistics();
        std::printf(
            "reference BVH build: %zu triangles, %zu %u-wide nodes, %zu leaves, depth %u in "
            "%.3f s on 1 thread\n",
            bvhStatistics.triangles, bvhStatistics.nodes, ReferenceBVH::kWidth,
            bvhStatistics.leaves, bvhStatistics.depth, bvhBuild.seconds);
    } else {
        std::printf("reference BVH not run: this CPU lacks AVX2 or FMA\n");
    }
    // Time and memory beside the BVH's, and the threads' gain over one thread.
    const auto printBuild = [&](const char* name, const BuildFigure& one, const BuildFigure& all) {
        std::printf(
            "  %-14s 1 thread %7.3f s (%s x BVH), %s (%s x BVH's retained, %s x its "
            "peak)\n",
            name, one.seconds, Ratio(one.seconds, bvhBuild.seconds).c_str(),
            DescribeMemory(one).c_str(), Ratio(one.retainedMb, bvhBuild.retainedMb).c_str(),
            Ratio(one.peakMb, bvhBuild.peakMb).c_str());
        if (cores > 1) {
            std::printf("  %-14s %u threads %6.3f s (%s x BVH, %s of N x 1 thread's rate), %s\n",
                        "", cores, all.seconds, Ratio(all.seconds, bvhBuild.seconds).c_str(),
                        Ratio(one.seconds, cores * all.seconds).c_str(),
                        DescribeMemory(all).c_str());
        }
    };
    printBuild("octree", octreeOne, octreeAll);
    if (kdTree) printBuild("kd-tree", kdOne, kdAll);
    if (bvhRuns) {
        std::printf("  %-14s 1 thread %7.3f s, %s\n", "reference BVH", bvhBuild.seconds,
                    DescribeMemory(bvhBuild).c_str());
    }
    if (buildsOnly) {
        if (kdTree) kdEnvironment.Shutdown();
        environment.Shutdown();
        return 0;
    }

    Point3D low, high;
    environment.GetBounds(low, high);
    const Point3D centre = (low + high) * 0.5f;
    const float extent = Length(high - low);

    // Pinhole rays framing the knot from above and aside.
    std::vector<Ray> primary;
    primary.reserve(size_t{imageSide} * imageSide);
    const Point3D eye = centre + Point3D{0.0f, -1.2f, 0.9f} * extent;
    Point3D forward = centre - eye;
    forward = forward / Length(forward);
    Point3D right = Cross(forward, Point3D{0, 0, 1});
    right = right / Length(right);
    const Point3D up = Cross(right, forward);
    const float halfWidth = 0.5f * extent / Length(centre - eye) * 1.1f;
    for (uint32_t y = 0; y < imageSide; ++y) {
        for (uint32_t x = 0; x < imageSide; ++x) {
            const float u = ((x + 0.5f) / imageSide * 2.0f - 1.0f) * halfWidth;
            const float v = ((y + 0.5f) / imageSide * 2.0f - 1.0f) * halfWidth;
            primary.push_back(Ray::FromOrigin(eye, forward + right * u + up * v));
        }
    }
    // Random rays: origins uniform in the box, uniform directions, fixed seed.
    std::vector<Ray> random;
    random.reserve(randomRays);
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < randomRays; ++i) {
        const Point3D o{low.x + (high.x - low.x) * unit(generator),
                        low.y + (high.y - low.y) * unit(generator),
                        low.z + (high.z - low.z) * unit(generator)};
        const float z = 2.0f * unit(generator) - 1.0f, phi = 2.0f * kPi * unit(generator);
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        random.push_back(Ray::FromOrigin(o, {r * std::cos(phi), r * std::sin(phi), z}));
    }
    std::printf(
        "fixed reference (a tuned BVH library, per thread): primary %.1f, random %.1f Mrays/s; "
        "target %.0f%% of it\n",
        kReferencePrimary, kReferenceRandom, kTargetShare * 100);
    Run run;
    run.cores = cores;
    run.rounds = quick ? 1u : kRounds;
    run.bvh = bvhRuns ? &bvh : nullptr;
    Report("primary", primary, environment, kReferencePrimary, run);
    Report("random", random, environment, kReferenceRandom, run);
    if (kdTree) {
        ReportKDTree("primary", primary, kdEnvironment, kReferencePrimary, run);
        ReportKDTree("random", random, kdEnvironment, kReferenceRandom, run);
    }
    // Batches: the pinhole rays share the eye already; random rays share an origin by runs.
    const float reach = kSegmentReach * extent;
    const BatchSet primaryBatch = MakeBatchSet(primary, false, reach);
    const BatchSet randomBatch = MakeBatchSet(random, true, reach);
    const KDTreeEnvironment* kdBatches = kdTree ? &kdEnvironment : nullptr;
    ReportBatches("primary", "primary", primaryBatch, environment, kdBatches, kReferencePrimary,
                  run);
    ReportBatches("random", "random, shared origins", randomBatch, environment, kdBatches,
                  kReferenceRandom, run);
    PrintSummary(run);
    if (kdTree) kdEnvironment.Shutdown();
    environment.Shutdown();
    return 0;
}
