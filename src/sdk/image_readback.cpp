// image_readback.cpp: the rendered image for the host, as floats, as 8-bit RGB or as a file.
// The image and the bitmap stay the library's; the host must not free them.
#include "image_handlers/image_handler.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {
constexpr int32_t kMitchellFilter = 1;
}  // namespace

extern "C" {

VSDK_API int VSDK_GetImage(int* width, int* height, float** pixels, float* scale) {
    const AccumulationBuffer& image = GetProcessImage();
    if (width) *width = static_cast<int>(image.Width());
    if (height) *height = static_cast<int>(image.Height());
    if (pixels) *pixels = const_cast<float*>(reinterpret_cast<const float*>(image.Data()));
    if (scale) *scale = image.RadianceScale();
    return 1;
}

VSDK_API int VSDK_GetBitmap(int* width, int* height, unsigned char** rgb) {
    return Guarded(0, [=] {
        Array2D<RGB8>& bitmap = RenderBitmap();
        ImageHandler converter;
        if (!converter.GetBitmap(GetProcessImage(), bitmap, nullptr, kMitchellFilter)) return 0;
        if (width) *width = static_cast<int>(bitmap.Columns());
        if (height) *height = static_cast<int>(bitmap.Rows());
        if (rgb) *rgb = reinterpret_cast<unsigned char*>(bitmap.Data());
        return 1;
    });
}

VSDK_API int VSDK_SaveImage(const char* file) {
    return Guarded(0, [file] {
        if (ProcessKernel() == nullptr) return 0;
        return ProcessKernel()->SaveImage(String(file), GetProcessImage(), nullptr, kMitchellFilter)
                   ? 1
                   : 0;
    });
}

VSDK_API int VSDK_CanSaveImage(const char* file) {
    return Guarded(0, [file] {
        if (ProcessKernel() == nullptr) return 0;
        return ProcessKernel()->CanSaveImage(String(file)) ? 1 : 0;
    });
}

}  // extern "C"
