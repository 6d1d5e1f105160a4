// image_library_bridge.h: reading and writing raster files through the FreeImage library.
// Engine row 0 is the top line of the picture; FreeImage keeps scanline 0 at the bottom.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <memory>

#include "foundation/array2d.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "image_handlers/image_handler.h"

namespace vsdk {

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
/// A FreeImage bitmap owned by the engine.
using LibraryImage = std::unique_ptr<FIBITMAP, BitmapDeleter>;

/// The tone-mapping operators of ToneMapFloatImage.
inline constexpr uint32_t kToneMapDrago = 0;
inline constexpr uint32_t kToneMapReinhard = 1;

/// The save flags every save starts with: JPEG quality 100 ("Higher").
inline constexpr uint32_t kDefaultImageSaveFlags = JPEG_QUALITYSUPERB;

/// Initialises FreeImage for the process (without local plug-ins) on the first call; later
/// calls do nothing. Safe from many threads. The bridge operations call it themselves.
void InitializeImageLibrary();

/// The process-wide flag word passed to every FreeImage save (loads always pass 0).
uint32_t GetImageSaveFlags();
void SetImageSaveFlags(uint32_t flags);

// File names are C strings; the format is chosen from the name's extension (any case).
// Every operation answers false, without a message, when the name names no format or the
// library cannot read, write, convert or map the image; the saves also give the reason when
// asked. A save encodes the whole file in memory and then replaces the named file in one
// step, so that a failed save leaves the file that was there as it was. A target array that owns
// its storage takes the image's size (rows = height, no padding; storage replaced only when the
// pixel count changes); a borrowed target keeps its storage and shape and receives the part of the
// image it overlaps.

/// True when the format chosen for the name is Radiance HDR.
bool IsHighDynamicRangeFileName(const char* file);
/// True when the name's format is written from float pixels: the formats the library writes
/// as float colour and not as 8-bit colour (Radiance HDR, OpenEXR, PFM).
bool IsFloatImageFileName(const char* file);
/// True when the library writes the name's format from the pixels the saves give it: float
/// colour for the float formats, 24-bit colour for the rest. False, with the reason, when
/// the name has no format or the library cannot write it.
bool CanWriteImageFileName(const char* file, String* reason = nullptr);
/// Reads a Radiance HDR file into float pixels.
bool LoadHighDynamicRangeFile(const char* file, Array2D<RGB>& image);
/// Reads any 8-bit-displayable file into RGB pixels and, when alpha is given, its alpha
/// channel (emptied to 0 × 0 for an image without one).
bool LoadBitmapFile(const char* file, Array2D<RGB8>& bitmap, Array2D<unsigned char>* alpha);
/// Writes 8-bit pixels as a 24-bit image.
bool SaveBitmapFile(const char* file, const Array2D<RGB8>& bitmap, String* reason = nullptr);
/// Writes float pixels, each multiplied by scale and then passed through map when one is
/// given, as a float RGB image. scale turns pixel sums into radiance
/// (AccumulationBuffer::RadianceScale); 1 for plain pixels.
bool SaveFloatImageFile(const char* file, const Array2D<RGB>& image, float scale, ColorMap map,
                        String* reason = nullptr);
/// Maps float pixels (times scale) to 8-bit pixels with Drago's operator (p1 gamma, p2
/// exposure; both 0 mean gamma 2.2, exposure 0) or Reinhard's (intensity, contrast,
/// adaptation, colour correction).
bool ToneMapFloatImage(const Array2D<RGB>& image, float scale, Array2D<RGB8>& bitmap,
                       uint32_t toneMapOperator, double p1, double p2, double p3, double p4);

/// A new float RGB library image of the image's size holding pixel × scale.
bool CopyFloatImageToLibraryImage(const Array2D<RGB>& image, float scale, LibraryImage& target);
/// As CopyFloatImageToLibraryImage, storing map(pixel × scale).
bool CopyMappedFloatImageToLibraryImage(const Array2D<RGB>& image, float scale,
                                        LibraryImage& target, ColorMap map);
/// Copies a library image into RGB pixels and, when alpha is given, its alpha channel.
/// Images other than 8-bit grey, 24-bit and 32-bit colour are converted to 24 or 32 bits
/// first; false when that fails.
bool CopyLibraryImageToBitmap(FIBITMAP* image, Array2D<RGB8>& bitmap,
                              Array2D<unsigned char>* alpha);

}  // namespace vsdk
