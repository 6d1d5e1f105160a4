// free_image_support.h: the built-in image handler "Free Image Support" (FreeImage files).
// HDR, EXR and PFM names are written as linear floats, the rest as 8 bits after tone mapping.
#pragma once

#include <cstdint>

#include "image_handlers/image_handler.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Reads and writes raster files through FreeImage; the format follows the file name's
/// extension. Parameters (all String, no help text):
///   "Tone Mapping"  "External"  one of "None", "External", "Reinhard", "Drago";
///                   "Reinhard i c a k" also sets the operator's intensity, contrast,
///                   adaptation and colour correction (Drago reads the first two as gamma
///                   and exposure; 0 and 0 mean gamma 2.2, exposure 0)
///   "Jpeg Quality"  "Higher"    one of "Low", "Medium", "Normal", "High", "Higher",
///                   "Perfect"; one setting for the whole process
///   "Display Encoding"  "Linear"  "Linear" or "sRGB": the transfer curve of the 8-bit
///                   files written without an operator ("None", "External"); float files stay
///                   linear, and Reinhard's and Drago's operators make display values already
/// "External" applies the colour map of whoever asks for the save; "None" ignores it.
class FreeImageSupport final : public NamedModule<FreeImageSupport, TabledModule<ImageHandler>> {
  public:
    static constexpr const char* kName = "Free Image Support";
    /// Initialises the image library on the first call, then makes a handler labelled with
    /// its name.
    static FreeImageSupport* NewObject();

    enum class ToneMapping : int32_t {
        kNone = 0,
        kExternal = 1,
        kDrago = 2,
        kReinhard = 3,
    };

    FreeImageSupport();
    ~FreeImageSupport() override;

    /// Not copied, so that Clone answers none.
    FreeImageSupport(const FreeImageSupport&) = delete;
    FreeImageSupport& operator=(const FreeImageSupport&) = delete;

    bool CanLoad() const override;
    bool CanSave() const override;
    bool IsHighDynamicRange(const String& file) const override;
    bool LoadBitmapWithAlpha(const String& file, Array2D<RGB8>& color,
                             Array2D<unsigned char>& alpha) override;
    bool LoadBitmap(const String& file, Array2D<RGB8>& color) override;
    bool LoadFloatImage(const String& file, Array2D<RGB>& color) override;
    bool SaveBitmap(const String& file, const Array2D<RGB8>& color) override;
    /// Radiance (pixel sums / weight) on every path: linear floats for the float formats
    /// (Radiance HDR, OpenEXR, PFM), otherwise tone-mapped to 8 bits in the display encoding. An
    /// image that was never rendered (not valid) is refused. The file is replaced whole or not at
    /// all; a name CanSaveFile refuses or a failed write gives one "Error: " line with the reason.
    bool SaveImage(const String& file, const AccumulationBuffer& image, ColorMap map,
                   int32_t filterMode, bool flag) override;
    /// A name whose format the library writes, in a folder that exists and may be written.
    bool CanSaveFile(const String& file, String& reason) const override;
    /// The display encoding of a saved "Free Image Support": it is the scene's choice. Tone
    /// mapping and JPEG quality stay the engine's.
    void TakeSavedSettings(const ImageHandler& saved) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    bool GetToneMapping(ParameterValue& value) const;
    /// A String only: a name of the options, or "Reinhard" with up to four numbers.
    bool ReadToneMapping(const ParameterValue& value);
    /// The word of the process-wide save flags; false when they match none.
    bool GetJpegQuality(ParameterValue& value) const;
    /// A String only, naming one of the qualities.
    bool ReadJpegQuality(const ParameterValue& value);
    bool GetDisplayEncoding(ParameterValue& value) const;
    /// A String only, naming one of the encodings.
    bool ReadDisplayEncoding(const ParameterValue& value);

    ToneMapping m_toneMapping = ToneMapping::kExternal;
    float m_intensity = 0.0f;
    float m_contrast = 0.0f;
    float m_adaptation = 1.0f;
    float m_colorCorrection = 0.0f;
    DisplayEncoding m_displayEncoding = DisplayEncoding::kLinear;
};

// Entry points of the registered module.

}  // namespace vsdk
