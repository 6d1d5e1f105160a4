// image_handler.h: the kind base of the image-file readers and writers.
// Handlers also turn the accumulated image into 8-bit bitmaps for the host.
#pragma once

#include <cstdint>

#include "foundation/accumulation_buffer.h"
#include "foundation/array2d.h"
#include "foundation/rgb.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

/// A per-pixel mapping applied to radiance before it is stored (a display filter); null for
/// none.
using ColorMap = RGB (*)(const RGB& color);

/// How a linear value in 0..1 becomes an 8-bit code: as it is, or through the sRGB transfer
/// curve that displays expect.
enum class DisplayEncoding : int32_t {
    kLinear = 0,
    kSrgb = 1,
};

/// The sRGB transfer curve of a linear value: 12.92 v up to 0.0031308, 1.055 v^(1/2.4) - 0.055
/// above. Values are clamped to 0..1 first; NaN gives 0.
float EncodeSrgb(float linear);

/// Whether the storage of a 2-D array holds every element its shape addresses: the handlers
/// read and write only arrays that pass.
template <class T>
bool StorageCoversShape(const Array2D<T>& a) {
    if (a.Rows() == 0 || a.Columns() == 0) return true;
    const uint64_t last = uint64_t(a.Rows() - 1) * a.Stride() + a.Columns();
    return last <= a.Count();
}

/// How many rows of columns elements a borrowed array can take without writing past its
/// storage.
template <class T>
uint32_t RowsThatFit(const Array2D<T>& a, uint32_t columns) {
    if (columns == 0 || a.Count() < columns) return 0;
    return (a.Count() - columns) / a.Stride() + 1;
}

/// An image handler reads and writes image files. The null handler reads and writes
/// nothing.
class ImageHandler : public KindModule<ModuleType::kImageHandler, "Null Image Handler"> {
  public:
    /// The type word and version of every built-in image handler module.
    static constexpr uint32_t kType = ModuleType::kImageHandler;
    static constexpr const char* kVersion = "1.02";

    ImageHandler();
    ~ImageHandler() override;

    virtual bool CanLoad() const;
    virtual bool CanSave() const;
    virtual bool IsHighDynamicRange(const String& file) const;
    /// Reads an image into 8-bit colour pixels and 8-bit alpha pixels (row 0 the top line).
    virtual bool LoadBitmapWithAlpha(const String& file, Array2D<RGB8>& color,
                                     Array2D<unsigned char>& alpha);
    virtual bool LoadBitmap(const String& file, Array2D<RGB8>& color);
    virtual bool LoadFloatImage(const String& file, Array2D<RGB>& color);
    virtual bool SaveBitmap(const String& file, const Array2D<RGB8>& color);
    virtual bool SaveImage(const String& file, const AccumulationBuffer& image, ColorMap map,
                           int32_t filterMode, bool flag);
    virtual RGB MapColor(const RGB& color, float scale, float exponent) const;
    /// The image as an 8-bit bitmap of linear codes, reduced by its super-sampling factors.
    virtual bool GetBitmap(const AccumulationBuffer& image, Array2D<RGB8>& out, ColorMap map,
                           int32_t filterMode);
    /// Whether SaveImage could write the file, asked before an image is made: false, with
    /// the reason and no file touched, when the name's format or its folder rules a save
    /// out. The default trusts CanSave.
    virtual bool CanSaveFile(const String& file, String& reason) const;
    /// Takes from a handler of the same label, read from a kernel file, the settings that
    /// belong to the saved scene rather than to the running engine. The default takes none.
    virtual void TakeSavedSettings(const ImageHandler& saved);

  protected:
    /// As GetBitmap, each channel encoded as asked once it is reduced: the reduction averages
    /// linear values, and only the result goes through the curve.
    static bool MakeBitmap(const AccumulationBuffer& image, Array2D<RGB8>& out, ColorMap map,
                           int32_t filterMode, DisplayEncoding encoding);
};

}  // namespace vsdk
