// cornell_noise.cpp: the error at equal samples of the path-traced Cornell box of
// bench_cornell_box: 128 × 128 pixels of 8 × 8 super-samples ("Super Sampling" "8x8", so 64
// camera rays a pixel, one diffuse direction per bounce, depth 5) on the render thread, against
// a reference of 32 × 32 super-samples (1024 a pixel) traced on every core. The super-samples
// of a pixel are averaged (a box of one pixel). Printed: the RMS error over the reference's
// mean brightness, over the whole image and split between the pixels at the edges of the
// emitter that the camera sees and the rest, and the time per camera sample. Given two raw
// images of another renderer of the same box (its 64-sample image and its reference, as
// bench/cornell_box_cycles.py writes them), the same figures for those and the ratio.
//
// The two parts of the split differ in kind. Away from the emitter's edges the error is the
// estimator's noise. At the edges a super-sample grid (each super-sample's ray goes through
// its pixel's centre) finds the emitter's coverage of a pixel in steps of one row or column
// of the grid: that error is the same from render to render and falls only as the grid's
// side grows, while a renderer that jitters its samples within the pixel turns it into noise.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cornell_scene.h"
#include "vsdk.h"

namespace {

const char* const kTracer = bench_support::kCornellTracer;
/// A pixel lies at an edge of the seen emitter when the brightness of its 3 × 3 neighbourhood
/// in the reference spans this many times the image's mean: the lit walls stay far below it.
constexpr double kEdgeSpan = 10.0;

// The scene and tracer settings of bench_cornell_box's path-traced rows.
bool BuildScene(unsigned size) {
    const std::string resolution = std::to_string(size) + "x" + std::to_string(size);
    if (!bench_support::BuildCornellBox(resolution.c_str())) return false;
    VSDK_SetBooleanParameter((std::string(kTracer) + "Sampling Criteria/Trace Diffusers").c_str(),
                             true);
    return true;
}

using Image = std::vector<float>;  // size × size RGB, row 0 at the top

// Renders with side × side super-samples a pixel, on the render thread or on threads workers,
// and averages them; empty on failure.
Image Render(unsigned size, unsigned side, unsigned threads, double& seconds) {
    const std::string factors = std::to_string(side) + "x" + std::to_string(side);
    VSDK_SetStringParameter((std::string(kTracer) + "Super Sampling").c_str(), factors.c_str());
    // The workers copy the tracer as it is set now.
    if (threads > 1 && VSDK_SetDistributedRendering(threads, false, 0, "", -1) != 1) return {};
    const auto start = std::chrono::steady_clock::now();
    if (VSDK_StartRendering(nullptr, nullptr, false) != 1) return {};
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int width = 0, height = 0;
    float* pixels = nullptr;
    float scale = 1;
    if (VSDK_GetImage(&width, &height, &pixels, &scale) != 1 || pixels == nullptr ||
        width != int(size * side) || height != int(size * side)) {
        return {};
    }
    std::vector<double> sums(size_t(size) * size * 3, 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t to = (size_t(y / side) * size + size_t(x / side)) * 3;
            const size_t from = (size_t(y) * width + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c)
                sums[to + c] += pixels[from + c];
        }
    }
    Image image(sums.size());
    const double weight = double(scale) / (double(side) * side);
    for (size_t i = 0; i < sums.size(); ++i)
        image[i] = static_cast<float>(sums[i] * weight);
    return image;
}

Image ReadRaw(const char* name, unsigned size) {
    Image image(size_t(size) * size * 3);
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return {};
    const size_t read = std::fread(image.data(), sizeof(float), image.size(), file);
    std::fclose(file);
    return read == image.size() ? image : Image();
}

void WriteRaw(const std::string& name, const Image& image) {
    if (FILE* file = std::fopen(name.c_str(), "wb")) {
        std::fwrite(image.data(), sizeof(float), image.size(), file);
        std::fclose(file);
    }
}

struct Error {
    double all = 0;    // RMS over the whole image, over the reference's mean
    double edges = 0;  // the same over the emitter's edge pixels
    double rest = 0;   // and over the others
    unsigned edgePixels = 0;
};

double Brightness(const Image& image, size_t pixel) {
    return (image[3 * pixel] + image[3 * pixel + 1] + image[3 * pixel + 2]) / 3.0;
}

Error Compare(const Image& image, const Image& reference, unsigned size) {
    double mean = 0;
    for (const float v : reference)
        mean += v;
    mean /= double(reference.size());
    double sums[2] = {0, 0};
    unsigned counts[2] = {0, 0};
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            double low = 1e30, high = -1e30;
            for (unsigned yy = y > 0 ? y - 1 : 0; yy <= std::min(y + 1, size - 1); ++yy) {
                for (unsigned xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, size - 1); ++xx) {
                    const double b = Brightness(reference, size_t(yy) * size + xx);
                    low = std::min(low, b);
                    high = std::max(high, b);
                }
            }
            const int part = high - low > kEdgeSpan * mean ? 0 : 1;
            const size_t p = size_t(y) * size + x;
            for (int c = 0; c < 3; ++c) {
                const double d = double(image[3 * p + c]) - reference[3 * p + c];
                sums[part] += d * d;
            }
            counts[part] += 3;
        }
    }
    Error error;
    error.edgePixels = counts[0] / 3;
    error.all = std::sqrt((sums[0] + sums[1]) / (counts[0] + counts[1])) / mean;
    error.edges = counts[0] > 0 ? std::sqrt(sums[0] / counts[0]) / mean : 0.0;
    error.rest = counts[1] > 0 ? std::sqrt(sums[1] / counts[1]) / mean : 0.0;
    return error;
}

void PrintError(const char* who, unsigned samples, const Error& e) {
    std::printf(
        "%s, %u samples a pixel: relative RMS error %.4f; at the %u pixels of the seen "
        "emitter's edges %.4f, elsewhere %.4f\n",
        who, samples, e.all, e.edgePixels, e.edges, e.rest);
}

}  // namespace

// Arguments: the image's side (128), the super-sample grid's side (8), the reference's (32),
// then optionally the other renderer's image and reference (raw floats, RGB, row 0 at the
// top, the image's size). With CORNELL_IMAGE set, the engine's two averaged images are
// written to that name with "-image" and "-reference" added.
int main(int argc, char** argv) {
    const unsigned size = argc > 1 ? unsigned(std::max(2, std::atoi(argv[1]))) : 128;
    const unsigned side = argc > 2 ? unsigned(std::max(1, std::atoi(argv[2]))) : 8;
    const unsigned referenceSide = argc > 3 ? unsigned(std::max(1, std::atoi(argv[3]))) : 32;
    if (!BuildScene(size)) {
        std::fprintf(stderr, "error: the bench scene could not be built\n");
        return 1;
    }
    double seconds = 0;
    const Image image = Render(size, side, 1, seconds);
    const double samples = double(size) * size * side * side;
    if (image.empty()) {
        std::fprintf(stderr, "error: the render failed\n");
        return 1;
    }
    double referenceSeconds = 0;
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    const Image reference = Render(size, referenceSide, threads, referenceSeconds);
    if (reference.empty()) {
        std::fprintf(stderr, "error: the reference render failed\n");
        return 1;
    }
    VSDK_Shutdown();
    if (const char* dump = std::getenv("CORNELL_IMAGE")) {
        WriteRaw(std::string(dump) + "-image", image);
        WriteRaw(std::string(dump) + "-reference", reference);
    }
    std::printf("%u x %u, %u samples a pixel on the render thread: %.3f s, %.2f us a sample\n",
                size, size, side * side, seconds, 1e6 * seconds / samples);
    const Error engine = Compare(image, reference, size);
    PrintError("engine", side * side, engine);
    if (argc > 5) {
        const Image other = ReadRaw(argv[4], size);
        const Image otherReference = ReadRaw(argv[5], size);
        if (other.empty() || otherReference.empty()) {
            std::fprintf(stderr, "error: the other renderer's images could not be read\n");
            return 1;
        }
        const Error yardstick = Compare(other, otherReference, size);
        PrintError("other renderer", side * side, yardstick);
        std::printf(
            "engine over other renderer: x%.2f of its RMS error (target 1.3); at the "
            "emitter's edges x%.2f, elsewhere x%.2f\n",
            engine.all / yardstick.all, engine.edges / yardstick.edges,
            engine.rest / yardstick.rest);
    }
    return 0;
}
