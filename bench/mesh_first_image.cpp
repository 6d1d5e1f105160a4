// mesh_first_image.cpp: from a Wavefront OBJ file to the first image, the way a host meets a
// big mesh: open the file, add a camera that sees the whole mesh and render 16 x 16 pixels on
// one thread (the scene build included). Prints the load, the render and the process's peak
// resident set. With --reference, the same file's triangles are read by a minimal reader and
// the reference BVH is built over them on one thread instead: its build time and this
// process's peak are the yardsticks of the first form, which a script runs beside it:
//   bench_mesh_first_image FILE              the engine, from file to image
//   bench_mesh_first_image --reference FILE  the reference BVH's one-thread build
//   bench_mesh_first_image --write-torus FILE  writes a closed 1 M-triangle torus to FILE
// Pin both to one CPU (taskset) to read them against each other; bench/mesh_first_image.sh
// does all three.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "reference_bvh.h"
#include "vsdk.h"

namespace {

constexpr const char* kResolution = "16x16";

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of the process's status in MB: "VmRSS:" the resident set, "VmHWM:" its peak; −1
// where it cannot be read.
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return -1.0;
}

double PeakMb() {
    return StatusMb("VmHWM:");
}

// The "v" positions and "f" triangles (fans for longer faces; the vertex number of a
// "v/vt/vn" corner) of an OBJ file; false with a message when a face names a missing vertex
// or no triangle is found.
bool ReadTriangles(const char* path, std::vector<float>& positions,
                   std::vector<uint32_t>& indices) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Error: cannot open %s\n", path);
        return false;
    }
    std::string line;
    std::vector<int64_t> corners;
    while (std::getline(in, line)) {
        const char* at = line.data();
        const char* end = at + line.size();
        const auto skip = [&] {
            while (at < end && (*at == ' ' || *at == '\t' || *at == '\r'))
                ++at;
        };
        skip();
        if (end - at < 2 || (at[1] != ' ' && at[1] != '\t')) continue;
        const char kind = *at;
        at += 2;
        if (kind == 'v') {
            for (int k = 0; k < 3; ++k) {
                skip();
                float value = 0.0f;
                at = std::from_chars(at, end, value).ptr;
                positions.push_back(value);
            }
        } else if (kind == 'f') {
            corners.clear();
            for (;;) {
                skip();
                int64_t number = 0;
                const auto read = std::from_chars(at, end, number);
                if (read.ptr == at) break;
                at = read.ptr;
                while (at < end && *at != ' ' && *at != '\t')
                    ++at;
                const auto count = static_cast<int64_t>(positions.size() / 3);
                number = number < 0 ? count + number : number - 1;
                if (number < 0 || number >= count) {
                    std::fprintf(stderr, "Error: %s names a missing vertex\n", path);
                    return false;
                }
                corners.push_back(number);
            }
            for (size_t k = 2; k < corners.size(); ++k) {
                for (const int64_t corner : {corners[0], corners[k - 1], corners[k]})
                    indices.push_back(static_cast<uint32_t>(corner));
            }
        }
    }
    if (indices.empty()) {
        std::fprintf(stderr, "Error: %s holds no triangle\n", path);
        return false;
    }
    return true;
}

int Reference(const char* path) {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    const auto readStart = std::chrono::steady_clock::now();
    if (!ReadTriangles(path, positions, indices)) return 1;
    const double readSeconds = Seconds(readStart);
    bench_support::ReferenceBVH bvh;
    const auto buildStart = std::chrono::steady_clock::now();
    if (!bvh.Build(positions.data(), positions.size() / 3, indices.data(), indices.size() / 3)) {
        std::fprintf(stderr, "Error: the reference BVH build failed\n");
        return 1;
    }
    const double buildSeconds = Seconds(buildStart);
    std::printf("reference: %zu triangles, read %.3f s, build %.3f s, peak %.1f MB\n",
                indices.size() / 3, readSeconds, buildSeconds, PeakMb());
    return 0;
}

// The bounds of the mesh's positions, read from the file's "v" lines.
bool MeshBounds(const char* path, float (&low)[3], float (&high)[3]) {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    if (!ReadTriangles(path, positions, indices)) return false;
    for (int k = 0; k < 3; ++k) {
        low[k] = HUGE_VALF;
        high[k] = -HUGE_VALF;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], positions[i]);
        high[i % 3] = std::max(high[i % 3], positions[i]);
    }
    return true;
}

int Engine(const char* path) {
    // The camera's place is worked out first and its memory handed back, so that the peak
    // is the engine's.
    float low[3], high[3];
    if (!MeshBounds(path, low, high)) return 1;
    VSDK_SetLogCallback(nullptr, nullptr);
    if (VSDK_Init(nullptr) != 1) {
        std::fprintf(stderr, "Error: the engine did not start\n");
        return 1;
    }
    const double startMb = StatusMb("VmRSS:");
    const auto loadStart = std::chrono::steady_clock::now();
    const bool loaded = VSDK_OpenScene(path) == 1;
    const double loadSeconds = Seconds(loadStart);
    const double loadPeak = PeakMb(), loadedMb = StatusMb("VmRSS:");
    // Looking down −z of the camera from beyond the mesh's +z side onto its centre.
    const float centre[3] = {0.5f * (low[0] + high[0]), 0.5f * (low[1] + high[1]),
                             0.5f * (low[2] + high[2])};
    const float reach = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    const float frame[12] = {1, 0,         0, centre[0], 0, 1,
                             0, centre[1], 0, 0,         1, high[2] + 2.0f * reach};
    const int camera = loaded ? VSDK_AddPinholeCamera("Bench Camera") : -1;
    bool ok = camera >= 0 && VSDK_SetCameraFrame(static_cast<unsigned>(camera), frame) == 1 &&
              VSDK_SetActiveNthCamera(static_cast<unsigned>(camera), kResolution) == 1 &&
              VSDK_SetDistributedRendering(1, false, 0, "", -1) == 1;
    const auto renderStart = std::chrono::steady_clock::now();
    ok = ok && VSDK_StartRendering(nullptr, nullptr, false) == 1;
    const double renderSeconds = Seconds(renderStart);
    int width = 0, height = 0;
    float* pixels = nullptr;
    float scale = 0.0f;
    ok = ok && VSDK_GetImage(&width, &height, &pixels, &scale) == 1 && width == 16 && height == 16;
    VSDK_Shutdown();
    if (!ok) {
        std::fprintf(stderr, "Error: %s did not load and render\n", path);
        return 1;
    }
    std::printf(
        "engine: started at %.1f MB; load %.3f s (peak %.1f MB, %.1f MB after); build "
        "and render %.3f s; total %.3f s, peak %.1f MB\n",
        startMb, loadSeconds, loadPeak, loadedMb, renderSeconds, loadSeconds + renderSeconds,
        PeakMb());
    return 0;
}

}  // namespace

// A closed torus of 2 · kRing · kTube = 1,000,000 triangles over kRing · kTube vertices.
constexpr int kRing = 1000;
constexpr int kTube = 500;

int WriteTorus(const char* path) {
    std::ofstream out(path, std::ios::binary);
    char line[96];
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < kRing; ++i) {
        const double u = kTwoPi * i / kRing;
        for (int j = 0; j < kTube; ++j) {
            const double v = kTwoPi * j / kTube, r = 1.0 + 0.35 * std::cos(v);
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", r * std::cos(u), r * std::sin(u),
                          0.35 * std::sin(v));
            out << line;
        }
    }
    for (int i = 0; i < kRing; ++i) {
        for (int j = 0; j < kTube; ++j) {
            const int a = i * kTube + j + 1, b = (i + 1) % kRing * kTube + j + 1;
            const int c = (i + 1) % kRing * kTube + (j + 1) % kTube + 1;
            const int d = i * kTube + (j + 1) % kTube + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            out << line;
        }
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "Error: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--reference") == 0) return Reference(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-torus") == 0) return WriteTorus(argv[2]);
    if (argc == 2) return Engine(argv[1]);
    std::fprintf(stderr, "usage: bench_mesh_first_image [--reference | --write-torus] FILE.obj\n");
    return 2;
}
