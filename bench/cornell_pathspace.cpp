// cornell_pathspace.cpp: the "Bidirectional Path Tracer" and "Metropolis Light Transport" on
// a Cornell box of albedo-1 walls in metres and in millimetres, the same box at half albedo
// and a nearly closed box, against an independent path tracer of the same scene (path_space_
// box.h): mean error, block RMS (RMS of the differences of 8 x 8 block means) and time.
// Usage: bench_cornell_pathspace [size] [bdpt passes] [mlt passes] [reference samples per pixel]
//        [mlt seed paths]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/path_space/path_space_box.h"
#include "path_space/bidirectional_path_tracer.h"
#include "path_space/metropolis_light_transport.h"

namespace {

using namespace vsdk;
using namespace vsdk::path_space_test;
using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time during a long render cannot
// distort the result.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Case {
    const char* name;
    BoxSpec layout;
};

/// RMS over the channels of the differences between 8 × 8 block means of two images.
double BlockRms(const AccumulationBuffer& a, const AccumulationBuffer& b) {
    // Only whole blocks count: a size of 64 gives 8 × 8 blocks, while a size of 70 also gives 8
    // and ignores the last 6 columns and rows. The block count comes from a alone, so b must be at
    // least as large.
    const uint32_t w = a.Width() / 8, h = a.Height() / 8;
    double sum = 0;
    for (uint32_t by = 0; by < h; ++by) {
        for (uint32_t bx = 0; bx < w; ++bx) {
            // The differences keep their sign within a block, so independent pixel noise largely
            // cancels while an error shared by neighbouring pixels remains.
            double d[3] = {0, 0, 0};
            for (uint32_t y = 0; y < 8; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    const RGB& p = a.Pixel(bx * 8 + x, by * 8 + y);
                    const RGB& q = b.Pixel(bx * 8 + x, by * 8 + y);
                    // Each image is multiplied by its own scale, since the two buffers may hold
                    // their pixels in different scales.
                    d[0] += p.r * a.RadianceScale() - q.r * b.RadianceScale();
                    d[1] += p.g * a.RadianceScale() - q.g * b.RadianceScale();
                    d[2] += p.b * a.RadianceScale() - q.b * b.RadianceScale();
                }
            }
            // Dividing by the 64 pixels turns the sum into a difference of means: a sum of 6.4 is
            // a mean difference of 0.1 and adds 0.01.
            for (double v : d)
                sum += (v / 64) * (v / 64);
        }
    }
    return std::sqrt(sum / (3.0 * w * h));
}

/// The reference image: pixel by pixel, samples each, from the independent tracer.
void ReferenceImage(SceneFixture& fixture, const BoxModels& models, uint32_t size, uint32_t samples,
                    AccumulationBuffer& image, MeanEstimate& mean) {
    image.SizeForRender(size, size, 1, 1);
    image.weight = 1.0;
    BoxReference reference(*fixture.environment, *fixture.scene->activeCamera, models);
    // The overall mean is a separate estimate from the pixels below, with as many samples as the
    // whole image. The product is 32-bit: 256 × 64 × 64 = 1048576 fits, but it must stay below
    // 2^32.
    mean = reference.Mean(samples * size * size, 7);
    for (uint32_t y = 0; y < size; ++y) {
        // The last argument differs for each pixel: at size 64, x = 3, y = 2 gives 1000 + 128 + 3
        // = 1131.
        for (uint32_t x = 0; x < size; ++x)
            image.Pixel(x, y) = reference.PixelMean(x, y, samples, 1000 + y * size + x);
    }
}

void Row(const char* method, const RGB& mean, const MeanEstimate& reference, double rms,
         double seconds) {
    // Signed percentage of the reference: 0.55 against 0.50 prints as +10, so a positive figure
    // means too bright. The reference channel must not be zero.
    const auto error = [](float a, float b) { return 100.0 * (a - b) / b; };
    std::printf(
        "  %-28s mean %.4f %.4f %.4f  error %+6.2f %+6.2f %+6.2f %%  block RMS %.4f  "
        "%.1f s\n",
        method, mean.r, mean.g, mean.b, error(mean.r, reference.mean.r),
        error(mean.g, reference.mean.g), error(mean.b, reference.mean.b), rms, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are positional, so setting a later one means giving those before it. The size
    // should be a multiple of 8 for BlockRms to cover the whole image.
    const uint32_t size = argc > 1 ? uint32_t(std::atoi(argv[1])) : 64;
    const int32_t bdptPasses = argc > 2 ? std::atoi(argv[2]) : 256;
    const int32_t mltPasses = argc > 3 ? std::atoi(argv[3]) : 64;
    const uint32_t referenceSamples = argc > 4 ? uint32_t(std::atoi(argv[4])) : 256;
    const int32_t seedPaths = argc > 5 ? std::atoi(argv[5]) : 50000;
    BoxSpec half;
    half.left = RGB(0.5f, 0, 0);
    half.right = RGB(0, 0.5f, 0);
    half.white = RGB(0.5f, 0.5f, 0.5f);
    // The published box is some 556 mm wide.
    BoxSpec millimetres;
    // Half of 556, as the unscaled box is 2 units wide.
    millimetres.scale = 278.0f;
    // The first two cases differ only in scale, so a gap between their relative errors points to a
    // dependence on the scene's units.
    const Case cases[] = {
        {"Cornell box, albedo 1, metres", BoxSpec()},
        {"Cornell box, albedo 1, millimetres", millimetres},
        {"Cornell box, albedo 0.5, metres", half},
        {"closed box with a window, albedo 0.95, millimetres", ClosedBox(1000.0f)}};
    for (const Case& c : cases) {
        // A new fixture for each case keeps one box's models and camera out of the next.
        SceneFixture fixture;
        fixture.AddCamera(int32_t(size), int32_t(size));
        const BoxModels models = AddBox(*fixture.scene, c.layout);
        fixture.Build();
        std::printf("%s (%ux%u)\n", c.name, size, size);
        AccumulationBuffer reference;
        MeanEstimate mean;
        Clock::time_point start = Clock::now();
        ReferenceImage(fixture, models, size, referenceSamples, reference, mean);
        std::printf("  %-28s mean %.4f %.4f %.4f  (standard error %.4f %.4f %.4f)  %.1f s\n",
                    "independent path tracer", mean.mean.r, mean.mean.g, mean.mean.b, mean.error.r,
                    mean.error.g, mean.error.b, Seconds(start));
        {
            BidirectionalPathTracer tracer;
            fixture.kernel.Adopt(tracer);
            tracer.SetParameter("Max Iterations", ParameterValue::Integer(bdptPasses), nullptr);
            AccumulationBuffer image;
            // Restarted here so that creating and configuring the tracer is not timed.
            start = Clock::now();
            tracer.Render(image);
            Row("Bidirectional Path Tracer", ImageMeanOf(image), mean, BlockRms(image, reference),
                Seconds(start));
        }
        {
            MetropolisLightTransport tracer;
            fixture.kernel.Adopt(tracer);
            tracer.SetParameter("Image Filename", ParameterValue(""), nullptr);
            // BlockRms pairs pixels by position, so the image has to keep the reference's
            // resolution.
            tracer.SetParameter("Super Sampling", ParameterValue("None"), nullptr);
            tracer.SetParameter("Max Iterations", ParameterValue::Integer(mltPasses), nullptr);
            tracer.SetParameter("Seed Paths", ParameterValue::Integer(seedPaths), nullptr);
            AccumulationBuffer image;
            start = Clock::now();
            tracer.Render(image);
            Row("Metropolis Light Transport", ImageMeanOf(image), mean, BlockRms(image, reference),
                Seconds(start));
        }
    }
    // The errors are only printed; a large one does not change the exit status.
    return 0;
}
