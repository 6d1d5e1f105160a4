// image_library_bridge.cpp: the FreeImage calls behind "Free Image Support".
// Every library image lives in a LibraryImage, so it is released on every path.
#include "image_handlers/image_library_bridge.h"

#include "foundation/accumulation_buffer.h"
#include "foundation/file_pointer.h"
#include "foundation/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace vsdk {

namespace {

constexpr int kLoadFlags = 0;
constexpr unsigned kTrueColourBits = 24;
constexpr unsigned kAlphaColourBits = 32;
constexpr unsigned kGreyBits = 8;
constexpr unsigned kBitsPerByte = 8;

/// Drago's operator with both numbers 0 runs with the library's usual display gamma.
constexpr double kDefaultDragoGamma = 2.2;
constexpr double kDefaultDragoExposure = 0.0;

// FreeImage keeps a reference count of its initialisations that is not thread-safe, so
// the first use initialises it exactly once.
std::once_flag g_libraryInitialized;

// Process-wide by design (every instance of the handler shares the JPEG quality); atomic
// only so that a save on a worker thread may read it while the host sets it.
std::atomic<uint32_t> g_saveFlags{kDefaultImageSaveFlags};

/// An owned target takes width × height pixels without padding; a borrowed one is kept.
/// False, with the target as it was, for a file image beyond the engine's image limit or
/// storage that cannot be had.
template <class T>
bool SizeTarget(Array2D<T>& target, uint32_t width, uint32_t height) {
    if (target.IsBorrowed()) return true;
    const uint64_t count = uint64_t{width} * height;
    if (count > kMaxImagePixels) return false;
    if (target.Count() != count && !target.TryReallocate(static_cast<uint32_t>(count))) {
        return false;
    }
    target.SetShape(height, width, 0);
    return true;
}

/// The rows and columns of a target that a width × height image covers, never past the
/// target's storage.
struct Overlap {
    uint32_t rows = 0;
    uint32_t columns = 0;
};

template <class T>
Overlap OverlapOf(const Array2D<T>& target, uint32_t width, uint32_t height) {
    Overlap overlap;
    overlap.columns = std::min(target.Columns(), width);
    overlap.rows = std::min({target.Rows(), height, RowsThatFit(target, overlap.columns)});
    return overlap;
}

/// The image emptied: no pixels, rows, columns or padding.
template <class T>
void Empty(Array2D<T>& a) {
    a.Reallocate(0);
    a.SetShape(0, 0, 0);
}

unsigned DLL_CALLCONV ReadFromFile(void* buffer, unsigned size, unsigned count, fi_handle file) {
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<FILE*>(file)));
}

int DLL_CALLCONV SeekInFile(fi_handle file, long offset, int origin) {
    return std::fseek(static_cast<FILE*>(file), offset, origin);
}

long DLL_CALLCONV TellInFile(fi_handle file) {
    return std::ftell(static_cast<FILE*>(file));
}

LibraryImage LoadLibraryImage(FREE_IMAGE_FORMAT format, const char* file) {
    // The library reads through a stream the engine opened, which only a regular file can
    // be: by name it would open a FIFO itself and wait on it forever.
    const FilePointer stream(OpenRegularFile(file, "rb"));
    if (!stream) return LibraryImage();
    FreeImageIO io{};
    io.read_proc = ReadFromFile;
    io.seek_proc = SeekInFile;
    io.tell_proc = TellInFile;
    return LibraryImage(FreeImage_LoadFromHandle(format, &io, stream.get(), kLoadFlags));
}

FREE_IMAGE_FORMAT FormatOf(const char* file) {
    return FreeImage_GetFIFFromFilename(file ? file : "");
}

bool IsGrey(FIBITMAP* image) {
    return FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == kGreyBits &&
           FreeImage_GetColorType(image) == FIC_MINISBLACK;
}

bool IsTrueColour(FIBITMAP* image) {
    const unsigned bits = FreeImage_GetBPP(image);
    return FreeImage_GetImageType(image) == FIT_BITMAP &&
           (bits == kTrueColourBits || bits == kAlphaColourBits);
}

/// A 24-bit copy of the image, or a 32-bit one when the image has transparency.
LibraryImage ConvertToTrueColour(FIBITMAP* image) {
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
    if (type == FIT_BITMAP || type == FIT_RGB16 || type == FIT_RGBA16) {
        const bool keepAlpha = type == FIT_RGBA16 || FreeImage_IsTransparent(image);
        return LibraryImage(keepAlpha ? FreeImage_ConvertTo32Bits(image)
                                      : FreeImage_ConvertTo24Bits(image));
    }
    LibraryImage standard(FreeImage_ConvertToStandardType(image, TRUE));
    if (!standard) return LibraryImage();
    return LibraryImage(FreeImage_ConvertTo24Bits(standard.get()));
}

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using LibraryMemory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

constexpr const char* kNoFormatReason = "no image format is known for this name";
constexpr const char* kUnwritableFormatReason = "this image format cannot be written";
constexpr const char* kEncodingReason = "the image could not be encoded";

void SetReason(String* reason, const String& text) {
    if (reason) *reason = text;
}

// Encoded in memory first: the library writes straight into the file it opens and does not
// check the writes, so a full disk would leave a cut file behind a successful answer.
bool Save(FREE_IMAGE_FORMAT format, FIBITMAP* image, const char* file, String* reason) {
    const LibraryMemory memory(FreeImage_OpenMemory());
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!memory ||
        FreeImage_SaveToMemory(format, image, memory.get(),
                               static_cast<int>(GetImageSaveFlags())) != TRUE ||
        FreeImage_AcquireMemory(memory.get(), &data, &size) != TRUE) {
        SetReason(reason, kEncodingReason);
        return false;
    }
    String failure;
    if (!ReplaceFileWithData(file, data, size, failure)) {
        SetReason(reason, failure);
        return false;
    }
    return true;
}

// The format of a save: known, and written from the pixels that this kind of save gives.
bool CheckSaveFormat(FREE_IMAGE_FORMAT format, bool floats, String* reason) {
    if (format == FIF_UNKNOWN) {
        SetReason(reason, kNoFormatReason);
        return false;
    }
    const bool writable =
        FreeImage_FIFSupportsWriting(format) &&
        (floats ? FreeImage_FIFSupportsExportType(format, FIT_RGBF)
                : FreeImage_FIFSupportsExportBPP(format, static_cast<int>(kTrueColourBits)));
    if (!writable) SetReason(reason, kUnwritableFormatReason);
    return writable;
}

bool IsFloatFormat(FREE_IMAGE_FORMAT format) {
    return format != FIF_UNKNOWN && FreeImage_FIFSupportsExportType(format, FIT_RGBF) &&
           !FreeImage_FIFSupportsExportBPP(format, static_cast<int>(kTrueColourBits));
}

}  // namespace

void InitializeImageLibrary() {
    std::call_once(g_libraryInitialized, [] { FreeImage_Initialise(FALSE); });
}

uint32_t GetImageSaveFlags() {
    return g_saveFlags.load(std::memory_order_relaxed);
}

void SetImageSaveFlags(uint32_t flags) {
    g_saveFlags.store(flags, std::memory_order_relaxed);
}

bool IsHighDynamicRangeFileName(const char* file) {
    InitializeImageLibrary();
    return FormatOf(file) == FIF_HDR;
}

bool IsFloatImageFileName(const char* file) {
    InitializeImageLibrary();
    return IsFloatFormat(FormatOf(file));
}

bool CanWriteImageFileName(const char* file, String* reason) {
    InitializeImageLibrary();
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    return CheckSaveFormat(format, IsFloatFormat(format), reason);
}

bool LoadHighDynamicRangeFile(const char* file, Array2D<RGB>& image) {
    InitializeImageLibrary();
    if (FormatOf(file) != FIF_HDR) return false;
    const LibraryImage loaded = LoadLibraryImage(FIF_HDR, file);
    if (!loaded) return false;
    const LibraryImage floats(FreeImage_ConvertToRGBF(loaded.get()));
    if (!floats) return false;
    const unsigned width = FreeImage_GetWidth(floats.get());
    const unsigned height = FreeImage_GetHeight(floats.get());
    if (!SizeTarget(image, width, height)) return false;
    const Overlap overlap = OverlapOf(image, width, height);
    for (uint32_t r = 0; r < overlap.rows; ++r) {
        const auto* line =
            reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(floats.get(), height - 1 - r));
        for (uint32_t c = 0; c < overlap.columns; ++c)
            image.At(r, c) = RGB(line[c].red, line[c].green, line[c].blue);
    }
    return true;
}

bool LoadBitmapFile(const char* file, Array2D<RGB8>& bitmap, Array2D<unsigned char>* alpha) {
    InitializeImageLibrary();
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (format == FIF_UNKNOWN) return false;
    const LibraryImage loaded = LoadLibraryImage(format, file);
    if (!loaded) return false;
    return CopyLibraryImageToBitmap(loaded.get(), bitmap, alpha);
}

bool CopyLibraryImageToBitmap(FIBITMAP* image, Array2D<RGB8>& bitmap,
                              Array2D<unsigned char>* alpha) {
    if (image == nullptr) return false;
    LibraryImage converted;
    FIBITMAP* source = image;
    const bool grey = IsGrey(image);
    if (!grey && !IsTrueColour(image)) {
        converted = ConvertToTrueColour(image);
        if (!converted) return false;
        source = converted.get();
    }
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    const unsigned bytesPerPixel = FreeImage_GetBPP(source) / kBitsPerByte;
    const bool withAlpha = alpha != nullptr && !grey &&
                           bytesPerPixel * kBitsPerByte == kAlphaColourBits &&
                           FreeImage_GetColorType(source) == FIC_RGBALPHA;
    if (!SizeTarget(bitmap, width, height)) return false;
    const Overlap overlap = OverlapOf(bitmap, width, height);
    Overlap alphaOverlap;
    if (withAlpha) {
        if (!SizeTarget(*alpha, width, height)) return false;
        alphaOverlap = OverlapOf(*alpha, width, height);
    } else if (alpha != nullptr) {
        Empty(*alpha);
    }

    for (uint32_t r = 0; r < std::max(overlap.rows, alphaOverlap.rows); ++r) {
        const BYTE* line = FreeImage_GetScanLine(source, height - 1 - r);
        if (r < overlap.rows) {
            for (uint32_t c = 0; c < overlap.columns; ++c) {
                if (grey) {
                    bitmap.At(r, c) = RGB8(line[c], line[c], line[c]);
                } else {
                    const BYTE* pixel = line + size_t(c) * bytesPerPixel;
                    bitmap.At(r, c) =
                        RGB8(pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN], pixel[FI_RGBA_BLUE]);
                }
            }
        }
        if (r < alphaOverlap.rows) {
            for (uint32_t c = 0; c < alphaOverlap.columns; ++c)
                alpha->At(r, c) = line[size_t(c) * bytesPerPixel + FI_RGBA_ALPHA];
        }
    }
    return true;
}

bool SaveBitmapFile(const char* file, const Array2D<RGB8>& bitmap, String* reason) {
    InitializeImageLibrary();
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (!CheckSaveFormat(format, false, reason)) return false;
    const uint32_t rows = bitmap.Rows();
    const uint32_t columns = bitmap.Columns();
    if (rows == 0 || columns == 0 || !StorageCoversShape(bitmap)) {
        SetReason(reason, kEncodingReason);
        return false;
    }
    const LibraryImage image(FreeImage_Allocate(static_cast<int>(columns), static_cast<int>(rows),
                                                kTrueColourBits, FI_RGBA_RED_MASK,
                                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!image) {
        SetReason(reason, kEncodingReason);
        return false;
    }
    const unsigned bytesPerPixel = kTrueColourBits / kBitsPerByte;
    for (uint32_t r = 0; r < rows; ++r) {
        BYTE* line = FreeImage_GetScanLine(image.get(), static_cast<int>(rows - 1 - r));
        for (uint32_t c = 0; c < columns; ++c) {
            BYTE* pixel = line + size_t(c) * bytesPerPixel;
            const RGB8& p = bitmap.At(r, c);
            pixel[FI_RGBA_RED] = p.r;
            pixel[FI_RGBA_GREEN] = p.g;
            pixel[FI_RGBA_BLUE] = p.b;
        }
    }
    return Save(format, image.get(), file, reason);
}

bool CopyFloatImageToLibraryImage(const Array2D<RGB>& image, float scale, LibraryImage& target) {
    return CopyMappedFloatImageToLibraryImage(image, scale, target, nullptr);
}

bool CopyMappedFloatImageToLibraryImage(const Array2D<RGB>& image, float scale,
                                        LibraryImage& target, ColorMap map) {
    InitializeImageLibrary();
    target.reset();
    const uint32_t rows = image.Rows();
    const uint32_t columns = image.Columns();
    if (rows == 0 || columns == 0 || !StorageCoversShape(image)) return false;
    target.reset(FreeImage_AllocateT(FIT_RGBF, static_cast<int>(columns), static_cast<int>(rows)));
    if (!target) return false;
    for (uint32_t y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(target.get(), int(y)));
        for (uint32_t c = 0; c < columns; ++c) {
            const RGB radiance = image.At(rows - 1 - y, c) * scale;
            const RGB p = map ? map(radiance) : radiance;
            line[c] = FIRGBF{p.r, p.g, p.b};
        }
    }
    return true;
}

bool SaveFloatImageFile(const char* file, const Array2D<RGB>& image, float scale, ColorMap map,
                        String* reason) {
    InitializeImageLibrary();
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (!CheckSaveFormat(format, true, reason)) return false;
    LibraryImage floats;
    if (!CopyMappedFloatImageToLibraryImage(image, scale, floats, map)) {
        SetReason(reason, kEncodingReason);
        return false;
    }
    return Save(format, floats.get(), file, reason);
}

bool ToneMapFloatImage(const Array2D<RGB>& image, float scale, Array2D<RGB8>& bitmap,
                       uint32_t toneMapOperator, double p1, double p2, double p3, double p4) {
    if (toneMapOperator > kToneMapReinhard) return false;
    LibraryImage floats;
    if (!CopyFloatImageToLibraryImage(image, scale, floats)) return false;
    LibraryImage mapped;
    if (toneMapOperator == kToneMapDrago) {
        const bool defaults = p1 == 0.0 && p2 == 0.0;
        mapped.reset(FreeImage_TmoDrago03(floats.get(), defaults ? kDefaultDragoGamma : p1,
                                          defaults ? kDefaultDragoExposure : p2));
    } else {
        mapped.reset(FreeImage_TmoReinhard05Ex(floats.get(), p1, p2, p3, p4));
    }
    if (!mapped) return false;
    return CopyLibraryImageToBitmap(mapped.get(), bitmap, nullptr);
}

}  // namespace vsdk
