// global_illumination.cpp: the Cornell box (walls of albedo 1, open front, one area light in
// the ceiling) rendered by every global-illumination set-up, against path tracing.
// Prints each set-up's mean error, the RMS of its 8 x 8 block-mean differences and its time.
// Usage: bench_global_illumination [size] [path samples per axis] [photons per light]
// The light's pixels and those on its edge are left out of every comparison. Environment:
// GI_BENCH_IMAGES (a folder for PNGs), GI_BENCH_BLOCK_MAP (print each block's error),
// GI_BENCH_ONLY (render only the set-ups whose name holds it), GI_BENCH_SEED (path-space seed).
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/support/gi_box.h"

namespace {

using namespace vsdk::gi_box;

constexpr int kBlock = 8;

struct Rendered {
    std::vector<float> pixels;
    int width = 0;
    int height = 0;
    double seconds = 0.0;
};

bool Render(const BoxSpec& layout, const GiSetup& setup, const Effort& effort, Rendered& out) {
    if (VSDK_Init(nullptr) != 1 || VSDK_NewScene("S") != 1) return false;
    bool ok = BuildBox(layout);
    if (!ok) std::fprintf(stderr, "the box could not be built\n");
    ok = ok && Configure(setup, effort);
    // GI_BENCH_SEED: the path-space tracers' "Random Seed", to tell a bias from one run's noise.
    const char* seed = std::getenv("GI_BENCH_SEED");
    if (ok && seed != nullptr &&
        (setup.method == Method::kMetropolis || setup.method == Method::kBidirectional)) {
        const char* tracer = setup.method == Method::kMetropolis ? "Metropolis Light Transport"
                                                                 : "Bidirectional Path Tracer";
        ok = Accepted(
            VSDK_SetIntegerParameter(
                (std::string("./Ray Tracers/") + tracer + "/Random Seed").c_str(), std::atoi(seed)),
            "Random Seed");
    }
    const auto start = std::chrono::steady_clock::now();
    ok = ok && Accepted(VSDK_StartRendering(nullptr, nullptr, false), "VSDK_StartRendering");
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A super-sampled image (Metropolis Light Transport's is 3 × 3) is compared at the
    // camera's size, as its bitmap is reduced.
    if (ok) {
        const std::vector<float> stored = Pixels(out.width, out.height);
        out.pixels = BoxReduced(stored, out.width, out.height, layout.width, layout.height);
        out.width = layout.width;
        out.height = layout.height;
    }
    // GI_BENCH_IMAGES names a folder for the images, one PNG per set-up.
    if (const char* folder = std::getenv("GI_BENCH_IMAGES"); ok && folder != nullptr) {
        std::string file = std::string(folder) + "/" + setup.name + ".png";
        for (char& c : file)
            if (c == ' ' || c == ',') c = '_';
        VSDK_SaveImage(file.c_str());
    }
    VSDK_Shutdown();
    return ok && !out.pixels.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 256;
    Effort effort;
    effort.pathPasses = argc > 2 ? std::atoi(argv[2]) : 64;
    effort.photons = argc > 3 ? std::atoi(argv[3]) : 200000;
    effort.gathered = 200;
    effort.photonDepth = 40;
    effort.pathDepth = 40;
    const BoxSpec layout = OpenCornellBox(size);
    // The engine's log goes to standard output: the table gets a stream of its own.
    std::FILE* table = fdopen(dup(fileno(stdout)), "w");
    if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;

    const bool diagnose = argc > 4;
    struct Diagnosis {
        GiSetup setup;
        int depth;
    };
    const Diagnosis diagnoses[] = {
        {{"Path tracing, depth 1", Method::kPathTracing}, 1},
        {{"Photon Mapping alone, photon depth 1", Method::kPhotonMapping, false}, 1},
        {{"DI LS depth 1 no cache", Method::kDiffuseInterreflection, true, true, false, true, 1,
          0.0f, 256, 0.0f},
         1},
        {{"Path tracing, depth 2", Method::kPathTracing}, 2},
        {{"Photon Mapping alone, photon depth 2", Method::kPhotonMapping, false}, 2},
        {{"DI LS depth 2 no cache", Method::kDiffuseInterreflection, true, true, false, true, 2,
          0.0f, 256, 0.0f},
         2},
    };
    const GiSetup setups[] = {
        {"Path tracing (reference)", Method::kPathTracing},
        {"Photon Mapping + direct estimator", Method::kPhotonMapping},
        {"Photon Mapping alone", Method::kPhotonMapping, false},
        {"Density Estimation, Direct Lighting on", Method::kDensityEstimation, true, true},
        {"Density Estimation, Direct Lighting off", Method::kDensityEstimation, true, false},
        {"DI + Photon Mapping, Light Sampling", Method::kDiffuseInterreflection, true, true, true,
         true, 1, 0.5f, 256},
        {"DI + Photon Mapping, accuracy 0.5", Method::kDiffuseInterreflection, true, true, true,
         false, 1, 0.5f, 256},
        {"DI + Photon Mapping, Radiance Limit 0", Method::kDiffuseInterreflection, true, true, true,
         false, 1, 0.5f, 256, 0.0f},
        {"DI + Photon Mapping, no cache", Method::kDiffuseInterreflection, true, true, true, false,
         1, 0.0f, 256},
        {"DI, Light Sampling, depth 1", Method::kDiffuseInterreflection, true, true, false, true, 1,
         0.5f, 256},
        {"Bidirectional Path Tracer", Method::kBidirectional},
        {"Metropolis Light Transport", Method::kMetropolis},
        // Gathering three deep brings paths of three bounces: the rows below compare with path
        // tracing of that many.
        {"Path tracing, depth 3 (reference below)", Method::kPathTracing},
        {"DI, Light Sampling, depth 3", Method::kDiffuseInterreflection, true, true, false, true, 3,
         0.5f, 256},
        {"DI, Light Sampling, depth 3, Radiance Limit 0", Method::kDiffuseInterreflection, true,
         true, false, true, 3, 0.5f, 256, 0.0f},
        {"DI, Light Sampling, depth 3, accuracy 0.25", Method::kDiffuseInterreflection, true, true,
         false, true, 3, 0.25f, 256},
    };
    Rendered reference;
    std::fprintf(table,
                 "Cornell box %dx%d, walls of albedo 1; path tracing %d paths per pixel, "
                 "%d photons per light\n",
                 size, size, effort.pathPasses, effort.photons);
    std::fprintf(table, "%-42s %9s %9s %9s %10s %9s\n", "set-up", "R err %", "G err %", "B err %",
                 "block RMS", "seconds");
    int row = 0;
    for (const GiSetup& setup : setups) {
        if (diagnose && row == static_cast<int>(std::size(diagnoses))) break;
        const GiSetup& chosen = diagnose ? diagnoses[row].setup : setup;
        Effort used = effort;
        if (diagnose) used.pathDepth = used.photonDepth = diagnoses[row].depth;
        if (!diagnose && std::string(chosen.name).find("depth 3") != std::string::npos)
            used.pathDepth = 3;
        ++row;
        // GI_BENCH_ONLY names a part of the set-ups to render; the reference always renders.
        const char* only = std::getenv("GI_BENCH_ONLY");
        if (only != nullptr && row > 1 && std::string(chosen.name).find(only) == std::string::npos)
            continue;
        Rendered image;
        if (!Render(layout, chosen, used, image)) {
            std::fprintf(table, "%-42s failed\n", setup.name);
            return 1;
        }
        // A later path-traced row prints its difference from the reference above it, then
        // serves the rows below.
        const bool referenceRow =
            diagnose ? row == 1 || row == 4 : chosen.method == Method::kPathTracing;
        if (referenceRow && reference.pixels.empty()) reference = image;
        // The light's pixels and those on its edge, which see it in part.
        const std::vector<bool> light = WithNeighbours(
            LightPixels(image.pixels, reference.pixels, 0.5f * layout.radiance), image.width);
        const Means mean = MeanOf(image.pixels, light), truth = MeanOf(reference.pixels, light);
        double error[3];
        for (int c = 0; c < 3; ++c)
            error[c] = truth.rgb[c] > 0.0 ? 100.0 * (mean.rgb[c] / truth.rgb[c] - 1.0) : 0.0;
        const double rms =
            BlockRms(image.pixels, reference.pixels, image.width, image.height, kBlock, light) /
            truth.Luminance();
        std::fprintf(table, "%-42s %+9.2f %+9.2f %+9.2f %9.2f%% %9.2f\n", chosen.name, error[0],
                     error[1], error[2], 100.0 * rms, image.seconds);
        // GI_BENCH_BLOCK_MAP set: each block's relative error in per cent, image row 0 first.
        if (std::getenv("GI_BENCH_BLOCK_MAP") != nullptr) {
            const int columns = image.width / kBlock;
            const std::vector<double> errors = BlockErrors(
                image.pixels, reference.pixels, image.width, image.height, kBlock, light);
            for (size_t i = 0; i < errors.size(); ++i) {
                if (std::isnan(errors[i])) {
                    std::fprintf(table, "     .");
                } else {
                    std::fprintf(table, " %+5.0f", 100.0 * errors[i]);
                }
                if ((i + 1) % static_cast<size_t>(columns) == 0) std::fprintf(table, "\n");
            }
        }
        std::fflush(table);
        if (referenceRow) reference = image;
    }
    return 0;
}
