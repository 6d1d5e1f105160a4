// kernel_images.cpp: saving the rendered image and retrieving texture bitmaps.
// Each texture file is read once per scene; its images stay in the scene's bitmap cache.
#include "image_handlers/image_handler.h"
#include "kernel/kernel.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// The average colour of 8-bit pixels in 0..1; the average of no pixels is black.
template <class Pixel, class Sum>
RGB AverageOf(const Array2D<Pixel>& pixels, Sum sum) {
    // One operand is widened before the multiplication, so the product is formed in 64 bits and a
    // very large image cannot wrap the count.
    const uint64_t count = static_cast<uint64_t>(pixels.Rows()) * pixels.Columns();
    if (count == 0) return RGB();
    double totals[3] = {0, 0, 0};
    for (uint32_t r = 0; r < pixels.Rows(); ++r) {
        for (uint32_t c = 0; c < pixels.Columns(); ++c)
            sum(pixels.At(r, c), totals);
    }
    // Dividing by the count and by 255 in one factor maps bytes to 0..1: two pixels with red 255
    // and 0 total 255, and 255 / (2 * 255) gives 0.5.
    const double scale = 1.0 / (static_cast<double>(count) * 255.0);
    return {static_cast<float>(totals[0] * scale), static_cast<float>(totals[1] * scale),
            static_cast<float>(totals[2] * scale)};
}

}  // namespace

// Handlers are tried in list order and the first that succeeds ends the search. An empty list or
// refusal by all gives false, with nothing logged here.
bool Kernel::SaveImage(const String& file, AccumulationBuffer& image, ColorMap map,
                       int32_t filterMode) {
    for (Handle<ImageHandler>& handler : ImageHandlers()) {
        if (handler.GetOrCreate()->SaveImage(file, image, map, filterMode, true)) return true;
    }
    return false;
}

// Acceptance by one handler is enough and logs nothing. Otherwise one error line is written; the
// preset reason survives only when the list is empty.
bool Kernel::CanSaveImage(const String& file) {
    String reason = "no image handler writes files";
    bool refused = false;
    for (Handle<ImageHandler>& handler : ImageHandlers()) {
        // The first refusal names the reason: the list's first handler is the usual writer.
        String refusal;
        if (handler.GetOrCreate()->CanSaveFile(file, refusal)) return true;
        if (!refused) reason = refusal;
        refused = true;
    }
    GetLog() << "Error: Could not write file \"" << file << "\": " << reason << ".\n";
    return false;
}

BitmapInfo Kernel::RetrieveBitmap(const String& file, int32_t mipMapping) {
    // The cache lives in the active scene, so one must exist before the lookup: the first listed
    // scene, or a new one if none is listed. ImportMaterialLibrary counts on this and clears the
    // active entry afterwards if it had none before.
    if (GetActiveScene().IsEmpty()) {
        if (Scenes().Size() == 0) AddScene(Handle<Scene>(new Scene()));
        SetActiveScene(Scenes()[0]);
    }
    Scene& scene = *ActiveScene().GetOrCreate();
    String resolved = ResolveFilePath(file);
    // ResolveFilePath answers an empty string when it finds nothing; the handlers then get the
    // name as it was given.
    if (resolved.IsEmpty()) resolved = file;

    // A hit ignores mipMapping: the choice made by the call that filled the entry stands.
    const int32_t cached = FindBitmapInfoEntry(scene.bitmaps, file);
    if (cached >= 0) {
        // This is a copy, so clearing the flags leaves those of the cached entry untouched.
        BitmapInfo found = scene.bitmaps[static_cast<uint32_t>(cached)].info;
        found.flags = 0;
        return found;
    }

    bool highDynamicRange = false;
    for (const Handle<ImageHandler>& handler : ImageHandlers()) {
        if (handler->IsHighDynamicRange(resolved)) {
            highDynamicRange = true;
            break;
        }
    }
    BitmapInfoEntry entry;
    entry.name = file;
    entry.file = resolved;
    if (highDynamicRange) {
        Handle<Bitmap<RGB>> image(new Bitmap<RGB>());
        // The image is attached only on success; after a failure the cached entry holds no image.
        if (LoadFloatBitmap(resolved, *image)) entry.info.image = image;
    } else {
        Handle<Bitmap<RGB8>> color(new Bitmap<RGB8>());
        Handle<Bitmap<unsigned char>> alpha(new Bitmap<unsigned char>());
        if (LoadBitmapWithAlpha(resolved, *color, *alpha, mipMapping)) {
            // A file may yield colour, alpha or both; a part without pixels is left out of the
            // entry.
            if (color->Pixels().Count() > 0) entry.info.color = color;
            if (alpha->Pixels().Count() > 0) entry.info.alpha = alpha;
        }
    }
    // Registered also after a failure, so that the file is not asked for again.
    scene.bitmaps.Append(entry);
    return entry.info;
}

bool Kernel::LoadFloatBitmap(const String& file, Bitmap<RGB>& image) {
    bool loaded = false;
    for (Handle<ImageHandler>& handler : ImageHandlers()) {
        if (handler.GetOrCreate()->LoadFloatImage(file, image.Pixels())) {
            loaded = true;
            break;
        }
    }
    if (!loaded) return false;
    const Array2D<RGB>& pixels = image.Pixels();
    const uint64_t count = static_cast<uint64_t>(pixels.Rows()) * pixels.Columns();
    // The maximum is taken per channel, so it need not be the colour of one pixel: (1,0,0) and
    // (0,2,0) give (1,2,0). It starts at black, so negative values never show in it.
    RGB sum, maximum;
    for (uint32_t r = 0; r < pixels.Rows(); ++r) {
        for (uint32_t c = 0; c < pixels.Columns(); ++c) {
            const RGB& p = pixels.At(r, c);
            sum += p;
            for (int k = 0; k < 3; ++k)
                maximum[k] = std::max(maximum[k], p[k]);
        }
    }
    // The average of no pixels is black rather than a division by zero.
    image.SetAverage(count ? sum * static_cast<float>(1.0 / static_cast<double>(count)) : RGB());
    image.SetMaximum(maximum);
    return true;
}

bool Kernel::LoadBitmapWithAlpha(const String& file, Bitmap<RGB8>& color,
                                 Bitmap<unsigned char>& alpha, int32_t mipMapping) {
    // -1 defers to the kernel's own setting, 0 turns the pyramid off and other values turn it on.
    const bool pyramid = mipMapping == -1 ? GetMipMapping() : mipMapping != 0;
    bool loaded = false;
    for (Handle<ImageHandler>& handler : ImageHandlers()) {
        if (handler.GetOrCreate()->LoadBitmapWithAlpha(file, color.Pixels(), alpha.Pixels())) {
            loaded = true;
            break;
        }
    }
    if (!loaded) return false;
    if (pyramid) {
        color.BuildPyramid(true, true, false);
        alpha.BuildPyramid(true, true, false);
        return true;
    }
    color.SetAverage(AverageOf(color.Pixels(), [](const RGB8& p, double* totals) {
        totals[0] += p.r;
        totals[1] += p.g;
        totals[2] += p.b;
    }));
    // Only the first total is filled, so the average sits in r alone and is then copied to all
    // three channels: alpha 0 and 255 give (0.5, 0.5, 0.5).
    const RGB grey =
        AverageOf(alpha.Pixels(), [](unsigned char p, double* totals) { totals[0] += p; });
    alpha.SetAverage({grey.r, grey.r, grey.r});
    // Without a pyramid both bitmaps end with no levels.
    color.Levels().Reallocate(0);
    color.Levels().SetSize(0);
    alpha.Levels().Reallocate(0);
    alpha.Levels().SetSize(0);
    return true;
}

}  // namespace vsdk
