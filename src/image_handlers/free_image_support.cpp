// free_image_support.cpp: parameters and file operations of "Free Image Support".
// The JPEG quality lives in the bridge's process-wide save flags, so every instance shares it.
#include "image_handlers/free_image_support.h"

#include <cstdio>
#include <iterator>

#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "image_handlers/image_library_bridge.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

constexpr const char* kNoneText = "None";
constexpr const char* kExternalText = "External";
constexpr const char* kDragoText = "Drago";
constexpr const char* kReinhardText = "Reinhard";
/// "Reinhard" is recognised by its first eight characters; its numbers follow the blank.
constexpr uint32_t kReinhardNumbersStart = 9;
constexpr int kReinhardNumberCount = 4;

/// The numbers that read back as a plain "Reinhard".
constexpr float kDefaultIntensity = 0.0f;
constexpr float kDefaultContrast = 0.0f;
constexpr float kDefaultAdaptation = 1.0f;
constexpr float kDefaultColorCorrection = 0.0f;

constexpr const char* kToneMappingOptions[] = {kNoneText, kExternalText, kReinhardText, kDragoText};

/// The quality words, and at the same index the save flags each stores. "Perfect" is quality
/// 100 with no chroma subsampling, the best the JPEG writer offers; it stays apart from
/// "Higher" (quality 100, 4:2:0) so that the word reads back.
constexpr const char* kJpegQualityNames[] = {"Low",  "Medium", "Normal",
                                             "High", "Higher", "Perfect"};
constexpr uint32_t kJpegQualityFlags[] = {
    JPEG_QUALITYBAD,  JPEG_QUALITYAVERAGE, JPEG_QUALITYNORMAL,
    JPEG_QUALITYGOOD, JPEG_QUALITYSUPERB,  JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444};
static_assert(std::size(kJpegQualityNames) == std::size(kJpegQualityFlags));

/// The encoding words, in the order of DisplayEncoding.
constexpr const char* kDisplayEncodingNames[] = {"Linear", "sRGB"};

/// One line for a save that wrote nothing; always false, for the caller to return.
bool ReportSaveFailure(const String& file, const String& reason) {
    *GetProcessLog() << "Error: Could not write file \"" << file << "\": " << reason << ".\n";
    return false;
}

}  // namespace

FreeImageSupport::FreeImageSupport() = default;
FreeImageSupport::~FreeImageSupport() = default;

const ParameterTable& FreeImageSupport::GetParameterTable() const {
    using T = FreeImageSupport;
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Tone Mapping",
         .type = ParameterType::kString,
         .options = kToneMappingOptions,
         .binding = BindValue<&T::GetToneMapping, &T::ReadToneMapping>},
        {.name = "Jpeg Quality",
         .type = ParameterType::kString,
         .options = kJpegQualityNames,
         .binding = BindValue<&T::GetJpegQuality, &T::ReadJpegQuality>},
        {.name = "Display Encoding",
         .type = ParameterType::kString,
         .options = kDisplayEncodingNames,
         .binding = BindValue<&T::GetDisplayEncoding, &T::ReadDisplayEncoding>},
    };
    static constexpr ParameterTable kTable(kParameters);
    return kTable;
}

bool FreeImageSupport::GetToneMapping(ParameterValue& value) const {
    switch (m_toneMapping) {
        case ToneMapping::kNone:
            value = ParameterValue(kNoneText);
            return true;
        case ToneMapping::kExternal:
            value = ParameterValue(kExternalText);
            return true;
        case ToneMapping::kDrago:
            value = ParameterValue(kDragoText);
            return true;
        case ToneMapping::kReinhard:
            if (m_intensity == kDefaultIntensity && m_contrast == kDefaultContrast &&
                m_adaptation == kDefaultAdaptation &&
                m_colorCorrection == kDefaultColorCorrection) {
                value = ParameterValue(kReinhardText);
            } else {
                value =
                    ParameterValue(String(kReinhardText) + " " + FormatGeneral(m_intensity) + " " +
                                   FormatGeneral(m_contrast) + " " + FormatGeneral(m_adaptation) +
                                   " " + FormatGeneral(m_colorCorrection));
            }
            return true;
    }
    return false;
}

bool FreeImageSupport::GetJpegQuality(ParameterValue& value) const {
    const uint32_t flags = GetImageSaveFlags();
    for (size_t i = 0; i < std::size(kJpegQualityFlags); ++i) {
        if (kJpegQualityFlags[i] == flags) {
            value = ParameterValue(kJpegQualityNames[i]);
            return true;
        }
    }
    return false;
}

bool FreeImageSupport::GetDisplayEncoding(ParameterValue& value) const {
    value = ParameterValue(kDisplayEncodingNames[static_cast<int32_t>(m_displayEncoding)]);
    return true;
}

bool FreeImageSupport::CanLoad() const {
    return true;
}

bool FreeImageSupport::CanSave() const {
    return true;
}

bool FreeImageSupport::IsHighDynamicRange(const String& file) const {
    return IsHighDynamicRangeFileName(file.CStr());
}

bool FreeImageSupport::LoadBitmapWithAlpha(const String& file, Array2D<RGB8>& color,
                                           Array2D<unsigned char>& alpha) {
    return LoadBitmapFile(file.CStr(), color, &alpha);
}

bool FreeImageSupport::LoadBitmap(const String& file, Array2D<RGB8>& color) {
    return LoadBitmapFile(file.CStr(), color, nullptr);
}

bool FreeImageSupport::LoadFloatImage(const String& file, Array2D<RGB>& color) {
    return LoadHighDynamicRangeFile(file.CStr(), color);
}

bool FreeImageSupport::SaveBitmap(const String& file, const Array2D<RGB8>& color) {
    String reason;
    return SaveBitmapFile(file.CStr(), color, &reason) || ReportSaveFailure(file, reason);
}

bool FreeImageSupport::CanSaveFile(const String& file, String& reason) const {
    return CanWriteImageFileName(file.CStr(), &reason) && CanCreateFile(file.CStr(), reason);
}

bool FreeImageSupport::SaveImage(const String& file, const AccumulationBuffer& image, ColorMap map,
                                 int32_t filterMode, bool) {
    if (image.valid == 0) return false;
    // Refused before any conversion or tone mapping is spent on the image.
    String reason;
    if (!CanSaveFile(file, reason)) return ReportSaveFailure(file, reason);
    // The float and operator paths get radiance, as the 8-bit conversion computes it.
    const float scale = image.RadianceScale();
    if (IsFloatImageFileName(file.CStr())) {
        return SaveFloatImageFile(file.CStr(), image, scale, map, &reason) ||
               ReportSaveFailure(file, reason);
    }

    Array2D<RGB8> bitmap;
    if (m_toneMapping == ToneMapping::kDrago || m_toneMapping == ToneMapping::kReinhard) {
        const uint32_t toneMapOperator =
            m_toneMapping == ToneMapping::kDrago ? kToneMapDrago : kToneMapReinhard;
        if (!ToneMapFloatImage(image, scale, bitmap, toneMapOperator, m_intensity, m_contrast,
                               m_adaptation, m_colorCorrection))
            return false;
    } else if (!MakeBitmap(image, bitmap, m_toneMapping == ToneMapping::kExternal ? map : nullptr,
                           filterMode, m_displayEncoding)) {
        return false;
    }
    return SaveBitmap(file, bitmap);
}

bool FreeImageSupport::ReadToneMapping(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    const String text = value.GetString();
    if (text == kNoneText) {
        m_toneMapping = ToneMapping::kNone;
    } else if (text == kExternalText) {
        m_toneMapping = ToneMapping::kExternal;
    } else if (text == kDragoText) {
        m_toneMapping = ToneMapping::kDrago;
    } else if (text.StartsWith(kReinhardText)) {
        m_toneMapping = ToneMapping::kReinhard;
        if (text.Length() > kReinhardNumbersStart) {
            float numbers[kReinhardNumberCount] = {m_intensity, m_contrast, m_adaptation,
                                                   m_colorCorrection};
            // sscanf stops at the first unreadable number; the ones before it are kept.
            std::sscanf(text.CStr() + kReinhardNumbersStart, "%f %f %f %f", &numbers[0],
                        &numbers[1], &numbers[2], &numbers[3]);
            m_intensity = numbers[0];
            m_contrast = numbers[1];
            m_adaptation = numbers[2];
            m_colorCorrection = numbers[3];
        }
    } else {
        return false;
    }
    return true;
}

bool FreeImageSupport::ReadJpegQuality(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    const int32_t quality = FindName(value.GetString(), kJpegQualityNames);
    if (quality < 0) return false;
    SetImageSaveFlags(kJpegQualityFlags[quality]);
    return true;
}

void FreeImageSupport::TakeSavedSettings(const ImageHandler& saved) {
    if (const auto* handler = dynamic_cast<const FreeImageSupport*>(&saved))
        m_displayEncoding = handler->m_displayEncoding;
}

bool FreeImageSupport::ReadDisplayEncoding(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    const int32_t encoding = FindName(value.GetString(), kDisplayEncodingNames);
    if (encoding < 0) return false;
    m_displayEncoding = static_cast<DisplayEncoding>(encoding);
    return true;
}

FreeImageSupport* FreeImageSupport::NewObject() {
    InitializeImageLibrary();
    auto* handler = new FreeImageSupport();
    handler->SetLabel(kName);
    return handler;
}

}  // namespace vsdk
