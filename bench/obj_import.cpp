// obj_import.cpp: loading a million-triangle Wavefront OBJ file, against reading the same file
// line by line and splitting it into words. Prints both times, triangles per second and the
// ratio, for plain corners and for v/vt/vn corners.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

namespace {

// Builds a generated grid mesh on disk in two corner styles and compares the SDK's load time with
// a plain text scan of the same bytes. main writes both files before it starts the SDK, then
// Measure runs once per file: it scans the text, opens a new scene, loads the file and checks the
// triangle count before it prints any figures. Failures travel as a bool up to main, which shuts
// down and deletes the files either way.
constexpr unsigned kGrid = 708;  // 2 · 707² = 999,698 triangles
// Two triangles for each of the 707 × 707 cells. Measure demands exactly this count, so a change
// to how WriteGrid splits a cell must be matched here.
constexpr uint64_t kTriangles = 2ull * (kGrid - 1) * (kGrid - 1);
// Only picks the word "met" or "missed" in the output; a missed target does not change the exit
// code.
constexpr double kAllowedRatio = 10.0;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A height field of kGrid × kGrid vertices; with corners, every corner names its vertex,
/// texture coordinate and normal.
bool WriteGrid(const std::string& path, bool corners) {
    std::ofstream out(path, std::ios::binary);
    // The longest text is a face with corners: nine indices of up to six digits (708² = 501,264)
    // make 65 characters. snprintf would cut off anything beyond the buffer.
    char line[128];
    for (unsigned j = 0; j < kGrid; ++j) {
        for (unsigned i = 0; i < kGrid; ++i) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", i * 0.01, j * 0.01,
                          0.001 * ((i * 7 + j * 3) % 11));
            out << line;
            if (corners) {
                // Dividing by kGrid - 1 as a double runs the coordinates from 0 to 1 inclusive.
                // One vt and one vn per vertex keeps the three lists equally long, so one index
                // serves all three in a face.
                std::snprintf(line, sizeof line, "vt %.6f %.6f\nvn 0 0 1\n", i / double(kGrid - 1),
                              j / double(kGrid - 1));
                out << line;
            }
        }
    }
    for (unsigned j = 0; j + 1 < kGrid; ++j) {
        for (unsigned i = 0; i + 1 < kGrid; ++i) {
            // OBJ indices start at 1, hence the + 1. The first cell has a = 1, b = 2, c = 709 and
            // d = 710, giving faces 1 2 710 and 1 710 709, which share the diagonal and wind the
            // same way.
            const unsigned a = j * kGrid + i + 1, b = a + 1, c = a + kGrid, d = c + 1;
            if (corners) {
                std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b,
                              d, d, d);
                out << line;
                std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, d, d, d,
                              c, c, c);
            } else {
                std::snprintf(line, sizeof line, "f %u %u %u\nf %u %u %u\n", a, b, d, a, d, c);
            }
            out << line;
        }
    }
    // A failed open or write leaves the stream in a failed state, so the loops run on without
    // effect and the result is false.
    return static_cast<bool>(out);
}

/// The reference: every line read with std::getline and split into words; the word count.
uint64_t SplitWords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line, word;
    uint64_t words = 0;
    while (std::getline(in, line)) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                ++i;
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                ++i;
            // Blanks at the end of a line leave start equal to i, so no empty word is counted: "f
            // 1 2 710" followed by a carriage return gives four words.
            if (i > start) {
                word.assign(line, start, i - start);
                ++words;
            }
        }
    }
    return words;
}

// Adds up index list sizes over the active scene, three indices to a triangle. The cast is
// unchecked, so it relies on every surface in the scene being a TriangularMesh.
uint64_t LoadedTriangles() {
    uint64_t triangles = 0;
    for (const vsdk::Handle<vsdk::Model>& model : vsdk::FindActiveScene()->models) {
        if (model->surface.IsEmpty()) continue;
        triangles += static_cast<vsdk::TriangularMesh&>(*model->surface).GetIndexList().Size() / 3;
    }
    return triangles;
}

bool Measure(const std::string& path, const char* name) {
    const auto readStart = std::chrono::steady_clock::now();
    const uint64_t words = SplitWords(path);
    const double readSeconds = Seconds(readStart);
    // Sits between the two timings so that neither includes it.
    if (VSDK_NewScene("Bench") != 1) return false;
    const auto loadStart = std::chrono::steady_clock::now();
    const bool loaded = VSDK_OpenScene(path.c_str()) == 1;
    const double loadSeconds = Seconds(loadStart);
    // A failed load counts as zero triangles and so ends in the same mismatch error as an
    // incomplete one.
    const uint64_t triangles = loaded ? LoadedTriangles() : 0;
    if (triangles != kTriangles) {
        std::fprintf(stderr, "error: %s: %llu triangles loaded, %llu expected\n", name,
                     static_cast<unsigned long long>(triangles),
                     static_cast<unsigned long long>(kTriangles));
        return false;
    }
    const double ratio = loadSeconds / readSeconds;
    std::printf("%s (%.1f MB, %llu words):\n", name,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6,
                static_cast<unsigned long long>(words));
    std::printf("  (a) getline and words: %.3f s\n", readSeconds);
    std::printf("  (b) Load:              %.3f s, %.0f triangles/s\n", loadSeconds,
                static_cast<double>(triangles) / loadSeconds);
    std::printf("  (b)/(a) = %.2f (target: within %.0f): %s\n", ratio, kAllowedRatio,
                ratio <= kAllowedRatio ? "met" : "missed");
    return true;
}

}  // namespace

int main() {
    // The process id in the name keeps simultaneous runs out of each other's files.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("vsdk_obj_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(folder);
    const std::string plain = folder + "/grid.obj";
    const std::string corners = folder + "/grid_corners.obj";
    bool ok = WriteGrid(plain, false) && WriteGrid(corners, true);
    // The import logs its progress lines; only the figures are wanted here.
    vsdk::GetProcessLogHandle() = vsdk::Handle<vsdk::LogStream>(new vsdk::LogStream());
    ok = ok && VSDK_Init(nullptr) == 1;
    if (ok) {
        vsdk::ProcessKernel()->GetLogHandle() =
            vsdk::Handle<vsdk::LogStream>(new vsdk::LogStream());
        ok = Measure(plain, "v and f corners") && Measure(corners, "v/vt/vn corners");
    }
    // Reached on failure too, because errors are gathered in ok instead of returning early.
    VSDK_Shutdown();
    std::filesystem::remove_all(folder);
    if (!ok) std::fprintf(stderr, "error: the OBJ import bench failed\n");
    return ok ? 0 : 1;
}
