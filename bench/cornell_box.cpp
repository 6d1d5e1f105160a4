// cornell_box.cpp: a 256 × 256 Cornell box (Diffuse Material walls and boxes, a Diffuse Light
// square under the ceiling) with 2 × 2 super-sampling, rendered by the Standard Ray Tracer
// with direct light only and with path tracing ("Trace Diffusers", one diffuse sample per bounce,
// depth 5): first on the render thread (microseconds per pixel sample, samples per second, CPU
// seconds per sample, allocations per sample once warm), then through the Threaded Ray Tracer
// at 2, 4 … threads up to the core count, each row's microseconds per pixel sample and rate
// against N × the one-thread row, the cores it kept busy (CPU over wall time: on a shared
// machine fewer than N) and the page faults of the render. Best of three renders per row. In
// turn with each threaded row's renders, N copies of the process render alone at once: the
// machine's own scaling for this render, against which the row's CPU per sample shows what the
// threads cost.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "cornell_scene.h"
#include "thread_clock.h"
#include "vsdk.h"

int main(int argc, char** argv);

namespace {

unsigned g_imageSize = 256;               // the third argument, when given
bool g_singleRender = false;              // a fourth argument "once"
constexpr unsigned kSamplesPerPixel = 4;  // 2 × 2 super-sampling
constexpr int kRuns = 3;
const char* const kTracer = bench_support::kCornellTracer;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The process's page faults so far: each costs microseconds (tens under some hypervisors), so
// a render that maps its memory afresh every time shows here.
long ProcessPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Physical cores: distinct (package, core) pairs; the hardware threads otherwise.
unsigned CoreCount() {
    std::set<std::string> cores;
    for (unsigned cpu = 0;; ++cpu) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::ifstream core(base + "core_id");
        std::ifstream package(base + "physical_package_id");
        std::string c;
        std::string p;
        if (!(core >> c) || !(package >> p)) break;
        cores.insert(p + ":" + c);
    }
    return cores.empty() ? std::thread::hardware_concurrency()
                         : static_cast<unsigned>(cores.size());
}

// The box with the tracer's 2 × 2 super-sampling; whether diffusers are traced is the mode's.
bool BuildScene() {
    if (!bench_support::BuildCornellBox("256x256")) return false;
    VSDK_SetStringParameter((std::string(kTracer) + "Super Sampling").c_str(), "2x2");
    return true;
}

// Where the render thread's CPU time goes, by sampling: a profiling timer interrupts the
// process every millisecond of CPU time and the handler keeps the interrupted call stack.
// A sample lies in a ray query when a frame belongs to an environment's member function.
class QueryShare {
  public:
    void Start() {
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the handler
        t_self = this;
        m_count.store(0);
        struct sigaction action {};
        action.sa_handler = &QueryShare::OnSignal;
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        itimerval timer{};
        timer.it_interval.tv_usec = 1000;
        timer.it_value.tv_usec = 1000;
        setitimer(ITIMER_PROF, &timer, nullptr);
    }
    /// The share of samples inside ray queries; negative when it cannot be told.
    double Stop() {
        itimerval timer{};
        setitimer(ITIMER_PROF, &timer, nullptr);
        signal(SIGPROF, SIG_IGN);
        const uint32_t count = std::min<uint32_t>(m_count.load(), kSamples);
        if (count == 0 || !LoadSymbols()) return -1;
        uint32_t inQueries = 0;
        for (uint32_t i = 0; i < count; ++i) {
            for (int f = 0; f < m_depth[i]; ++f) {
                if (IsQuery(m_frames[i][f])) {
                    ++inQueries;
                    break;
                }
            }
        }
        return double(inQueries) / count;
    }

  private:
    static constexpr uint32_t kSamples = 60000;
    static constexpr int kDepth = 40;

    static void OnSignal(int) {
        QueryShare* self = t_self;
        if (self == nullptr) return;
        const uint32_t i = self->m_count.fetch_add(1);
        if (i >= kSamples) return;
        self->m_depth[i] = backtrace(self->m_frames[i].data(), kDepth);
    }

    // The program's functions from its symbol table (nm): their start addresses in order,
    // whether each is an environment's, and where the program was loaded.
    bool LoadSymbols() {
        char program[4096];
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        if (length <= 0) return false;
        program[length] = 0;
        const std::string command =
            std::string("nm -C --defined-only '") + program + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return false;
        char line[4096];
        uintptr_t mainAddress = 0;
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            char* end = nullptr;
            const uintptr_t address = std::strtoull(line, &end, 16);
            if (end == line || end[0] != ' ' || (end[1] != 't' && end[1] != 'T')) continue;
            std::string name = end + 3;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            if (name == "main") mainAddress = address;
            m_functions.push_back({address, name.find("Environment::") != std::string::npos});
        }
        pclose(pipe);
        std::sort(m_functions.begin(), m_functions.end(),
                  [](const Function& a, const Function& b) { return a.start < b.start; });
        m_bias = reinterpret_cast<uintptr_t>(&main) - mainAddress;
        return mainAddress != 0;
    }
    bool IsQuery(void* pc) const {
        const uintptr_t address = reinterpret_cast<uintptr_t>(pc) - m_bias;
        auto after = std::upper_bound(m_functions.begin(), m_functions.end(), address,
                                      [](uintptr_t a, const Function& f) { return a < f.start; });
        return after != m_functions.begin() && std::prev(after)->query;
    }

    struct Function {
        uintptr_t start;
        bool query;
    };
    std::vector<Function> m_functions;
    uintptr_t m_bias = 0;
    static inline QueryShare* t_self = nullptr;
    std::atomic<uint32_t> m_count{0};
    std::vector<std::array<void*, kDepth>> m_frames =
        std::vector<std::array<void*, kDepth>>(kSamples);
    std::vector<int> m_depth = std::vector<int>(kSamples);
};

struct Run {
    double wall = 0;
    double cpu = 0;
    uint64_t allocations = 0;
    long pageFaults = 0;
    // CPU seconds the host took from the machine's CPUs meanwhile; negative when not known.
    double stolen = -1;
};

Run RenderOnce() {
    Run run;
    const uint64_t allocations = bench_support::AllocationCount();
    const long pageFaults = ProcessPageFaults();
    const double cpu = ProcessCpuSeconds();
    const double stolen = bench_support::HostStolenSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (VSDK_StartRendering(nullptr, nullptr, false) != 1) {
        std::fprintf(stderr, "error: the render failed\n");
        std::exit(1);
    }
    run.wall = Seconds(start);
    run.cpu = ProcessCpuSeconds() - cpu;
    run.stolen = bench_support::HostStolenSince(stolen);
    run.allocations = bench_support::AllocationCount() - allocations;
    run.pageFaults = ProcessPageFaults() - pageFaults;
    return run;
}

Run BestOf(int runs) {
    Run best;
    for (int i = 0; i < runs; ++i) {
        const Run run = RenderOnce();
        if (i == 0 || run.wall < best.wall) best = run;
    }
    return best;
}

// The image's mean brightness, so that a scene that lost its light shows.
double MeanBrightness() {
    int width = 0, height = 0;
    float* pixels = nullptr;
    float scale = 1;
    if (VSDK_GetImage(&width, &height, &pixels, &scale) != 1 || pixels == nullptr) return 0;
    double sum = 0;
    for (int i = 0; i < width * height * 3; ++i)
        sum += pixels[i];
    return scale * sum / std::max(1.0, 3.0 * width * height);
}

// The image's floats as they stand, for comparing two builds pixel by pixel.
void SaveRawImage(const std::string& name) {
    int width = 0, height = 0;
    float* pixels = nullptr;
    float scale = 1;
    if (VSDK_GetImage(&width, &height, &pixels, &scale) != 1 || pixels == nullptr) return;
    if (FILE* file = std::fopen(name.c_str(), "wb")) {
        std::fwrite(pixels, sizeof(float), size_t(width) * height * 3, file);
        std::fclose(file);
    }
}

// Copies of this process, forked while it still renders on its render thread alone, each
// waiting to render once whenever asked. n of them rendering at once show what the machine
// gives n busy cores for this render (shared caches and memory, clocks, the host's other load)
// with nothing shared between the renders: the ceiling a threaded row is read against. Asked
// in the same rounds as the threaded row, the copies meet the same drift of a shared host.
class RenderCopies {
  public:
    RenderCopies() = default;
    RenderCopies(const RenderCopies&) = delete;
    RenderCopies& operator=(const RenderCopies&) = delete;
    ~RenderCopies() {
        // A closed command pipe ends a copy.
        for (const Copy& copy : m_copies) {
            close(copy.command);
            close(copy.result);
        }
        for (const Copy& copy : m_copies) {
            int status = 0;
            waitpid(copy.pid, &status, 0);
        }
    }

    /// Forks count copies; false when one could not be made.
    bool Start(unsigned count) {
        std::fflush(stdout);
        for (unsigned i = 0; i < count; ++i) {
            int command[2];
            int result[2];
            if (pipe(command) != 0) return false;
            if (pipe(result) != 0) {
                close(command[0]);
                close(command[1]);
                return false;
            }
            const pid_t child = fork();
            if (child < 0) {
                for (const int end : {command[0], command[1], result[0], result[1]})
                    close(end);
                return false;
            }
            if (child == 0) {
                close(command[1]);
                close(result[0]);
                // The earlier copies' pipes are theirs: held here, they would not end.
                for (const Copy& earlier : m_copies) {
                    close(earlier.command);
                    close(earlier.result);
                }
                // The copies' render logs would bury the rows.
                const int quiet = open("/dev/null", O_WRONLY);
                if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
                char asked = 0;
                while (read(command[0], &asked, 1) == 1) {
                    const Run run = RenderOnce();
                    const double times[2] = {run.wall, run.cpu};
                    if (write(result[1], times, sizeof times) != sizeof times) _exit(1);
                }
                _exit(0);
            }
            close(command[0]);
            close(result[1]);
            m_copies.push_back({child, command[1], result[0]});
        }
        return true;
    }

    /// The first n copies render at once; wall and cpu := the means of their renders' wall
    /// and CPU seconds. False when a copy did not answer.
    bool Render(unsigned n, double& wall, double& cpu) {
        if (n > m_copies.size()) return false;
        const char ask = 'r';
        for (unsigned i = 0; i < n; ++i) {
            if (write(m_copies[i].command, &ask, 1) != 1) return false;
        }
        double sums[2] = {0, 0};
        for (unsigned i = 0; i < n; ++i) {
            double times[2] = {0, 0};
            if (read(m_copies[i].result, times, sizeof times) != sizeof times) return false;
            sums[0] += times[0];
            sums[1] += times[1];
        }
        wall = sums[0] / n;
        cpu = sums[1] / n;
        return true;
    }

  private:
    struct Copy {
        pid_t pid;
        int command;
        int result;
    };
    std::vector<Copy> m_copies;
};

void SetResolution(unsigned size) {
    const std::string text = std::to_string(size) + "x" + std::to_string(size);
    VSDK_SetActiveNthCamera(0, text.c_str());
}

// One light mode's rows. The tracer's settings are made before the threaded tracer copies it.
int RunRows(bool pathTracing, unsigned most) {
    if (!BuildScene()) {
        std::fprintf(stderr, "error: the bench scene could not be built\n");
        return 1;
    }
    const char* label = pathTracing ? "path tracing" : "direct light";
    const std::string diffusers = std::string(kTracer) + "Sampling Criteria/Trace Diffusers";
    VSDK_SetBooleanParameter(diffusers.c_str(), pathTracing);
    const double samples = double(g_imageSize) * g_imageSize * kSamplesPerPixel;
    if (g_singleRender) {
        // One render and nothing else, for instruction counts under callgrind: on the render
        // thread, or through the threaded tracer when a thread count above 1 is given.
        SetResolution(g_imageSize);
        if (most > 1 && VSDK_SetDistributedRendering(most, false, 0, "", -1) != 1) {
            std::fprintf(stderr, "error: %u threads could not be set up\n", most);
            return 1;
        }
        const Run run = RenderOnce();
        if (const char* dump = std::getenv("CORNELL_IMAGE"))
            SaveRawImage(std::string(dump) + "-" + label);
        std::printf("%s, one render: %.3f s, %.3f us per pixel sample, mean brightness %.4f\n",
                    label, run.wall, 1e6 * run.wall / samples, MeanBrightness());
        VSDK_Shutdown();
        return 0;
    }
    // Allocations per sample once warm: the difference between two image sizes.
    SetResolution(g_imageSize / 2);
    RenderOnce();
    const Run small = RenderOnce();
    SetResolution(g_imageSize);
    const Run single = BestOf(kRuns);
    const double perSample =
        (double(single.allocations) - double(small.allocations)) / (samples * 3.0 / 4.0);
    if (const char* dump = std::getenv("CORNELL_IMAGE"))
        SaveRawImage(std::string(dump) + "-" + label);
    std::printf(
        "%s, render thread: %.3f s, %.3f us per pixel sample, %.0f samples/s, %.2f us CPU per "
        "sample, %.3f allocations per sample, mean brightness %.4f\n",
        label, single.wall, 1e6 * single.wall / samples, samples / single.wall,
        1e6 * single.cpu / samples, perSample, MeanBrightness());
    QueryShare profile;
    profile.Start();
    RenderOnce();
    const double share = profile.Stop();
    if (share < 0) {
        std::printf("%s, render thread: the share of time in ray queries is not known\n", label);
    } else {
        std::printf("%s, render thread: %.0f%% of the CPU time in ray queries (sampled)\n", label,
                    100.0 * share);
    }
    std::fflush(stdout);
    const unsigned cores = most != 0 ? std::min(most, CoreCount()) : CoreCount();
    std::vector<unsigned> counts;
    for (unsigned n = 1; n < cores; n *= 2)
        counts.push_back(n);
    counts.push_back(cores);
    // Forked before the threaded rows: the copies must not inherit the threaded tracer or its
    // threads.
    RenderCopies copies;
    if (cores > 1 && !copies.Start(cores)) {
        std::fprintf(stderr, "error: %u copies of the process could not be made\n", cores);
        return 1;
    }
    for (const unsigned n : counts) {
        // One thread is the render thread's own tracer (the threaded tracer needs two).
        if (n > 1 && VSDK_SetDistributedRendering(n, false, 0, "", -1) != 1) {
            std::fprintf(stderr, "error: %u threads could not be set up\n", n);
            return 1;
        }
        Run run = single;
        // In turn with the row's renders: one copy alone (the one thread the row is read
        // against) and n copies at once; the best of each.
        Run alone = single;
        double together = 0;
        for (int round = 0; n > 1 && round < kRuns; ++round) {
            const Run next = RenderOnce();
            if (round == 0 || next.wall < run.wall) run = next;
            Run one;
            double wall = 0;
            double cpu = 0;
            if (!copies.Render(1, one.wall, one.cpu) || !copies.Render(n, wall, cpu)) {
                std::fprintf(stderr, "error: %u independent renders could not run\n", n);
                return 1;
            }
            if (round == 0 || one.wall < alone.wall) alone = one;
            together = round == 0 ? cpu : std::min(together, cpu);
        }
        const double rate = samples / run.wall / n;
        const double oneRate = samples / alone.wall;
        if (n > 1) {
            std::printf(
                "%s, independent renders N=%u: %.2f us CPU per sample, x%.2f of one render's "
                "samples per CPU second (%u copies of the process, each on its render thread, "
                "at once, in turn with the threaded row)\n",
                label, n, 1e6 * together / samples, alone.cpu / together, n);
        }
        std::printf(
            "%s, %s N=%u: %.3f s, %.3f us per pixel sample, %.0f samples/s per thread, %.2f us "
            "CPU per sample, x%.2f of N x one thread (target 0.90; one thread %.0f samples/s in "
            "the same rounds), %.2f cores busy, %ld page faults, mean brightness %.4f\n",
            label, n == 1 ? "render thread" : "threaded", n, run.wall, 1e6 * run.wall / samples,
            rate, 1e6 * run.cpu / samples, rate / oneRate, oneRate, run.cpu / run.wall,
            run.pageFaults, MeanBrightness());
        if (n > 1) {
            // What the threads cost beyond what the machine gives n busy cores.
            std::printf(
                "%s, threaded N=%u: x%.2f of the independent renders' samples per CPU "
                "second\n",
                label, n, together / run.cpu);
        }
        if (run.stolen >= 0.0) {
            // On a shared host a row can fall short for want of CPUs rather than of the engine.
            std::printf("%s, %s N=%u: the host took %.0f%% of N x the wall time from the CPUs\n",
                        label, n == 1 ? "render thread" : "threaded", n,
                        100.0 * run.stolen / (run.wall * n));
        }
        std::fflush(stdout);
    }
    VSDK_Shutdown();
    return 0;
}

}  // namespace

// Arguments: "direct" or "path" runs that mode alone; a second argument, the highest thread
// count (1: the render thread's rows alone); a third, the image's side (256; a small one suits
// a run under callgrind); a fourth, "once", renders the mode once at that size (through the
// threaded tracer when the highest thread count is above 1) and prints only its time (for
// callgrind's counts). With CORNELL_IMAGE set, the render thread's image is written to that name
// and the mode's as raw floats.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const unsigned most = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
    if (argc > 3) g_imageSize = std::max(2u, static_cast<unsigned>(std::atoi(argv[3])));
    g_singleRender = argc > 4 && std::strcmp(argv[4], "once") == 0;
    std::printf("%u cores, %u x %u, %u samples per pixel, best of %d\n", CoreCount(), g_imageSize,
                g_imageSize, kSamplesPerPixel, kRuns);
    std::fflush(stdout);
    // Each mode in a process of its own, so that both start from the same engine state.
    for (const bool pathTracing : {false, true}) {
        if ((only == "direct" && pathTracing) || (only == "path" && !pathTracing)) continue;
        const pid_t child = fork();
        if (child == 0) return RunRows(pathTracing, most);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return 1;
        }
    }
    return 0;
}
