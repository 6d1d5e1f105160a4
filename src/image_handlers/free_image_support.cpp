// free_image_support.cpp: parameters and file operations of "Free Image Support".
// The JPEG quality lives in the bridge's process-wide save flags, so every instance shares it.
#include "image_handlers/free_image_support.h"

#include <cstdio>

#include "foundation/log_stream.h"
#include "image_handlers/image_library_bridge.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = FreeImageSupport::kName;
constexpr const char* kModuleVersion = FreeImageSupport::kVersion;

constexpr const char* kToneMappingName = "Tone Mapping";
constexpr const char* kJpegQualityName = "Jpeg Quality";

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

struct JpegQuality {
    const char* text;
    uint32_t flags;
};

/// The quality words and the save flags they store. "Perfect" is quality 100 with no chroma
/// subsampling, the best the JPEG writer offers; it stays apart from "Higher" (quality 100,
/// 4:2:0) so that the word reads back.
constexpr JpegQuality kJpegQualities[] = {
    {"Low", JPEG_QUALITYBAD},       {"Medium", JPEG_QUALITYAVERAGE},
    {"Normal", JPEG_QUALITYNORMAL}, {"High", JPEG_QUALITYGOOD},
    {"Higher", JPEG_QUALITYSUPERB}, {"Perfect", JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444},
};

}  // namespace

FreeImageSupport::FreeImageSupport() = default;
FreeImageSupport::~FreeImageSupport() = default;

String FreeImageSupport::GetName() const {
    return kModuleName;
}

String FreeImageSupport::GetVersion() const {
    return kModuleVersion;
}

Array<String> FreeImageSupport::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    names.Append(kToneMappingName);
    names.Append(kJpegQualityName);
    return names;
}

bool FreeImageSupport::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name == kToneMappingName) {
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
                    value = ParameterValue(
                        String(kReinhardText) + " " + FormatGeneral(m_intensity) + " " +
                        FormatGeneral(m_contrast) + " " + FormatGeneral(m_adaptation) + " " +
                        FormatGeneral(m_colorCorrection));
                }
                return true;
        }
        return false;
    }
    if (name == kJpegQualityName) {
        const uint32_t flags = GetImageSaveFlags();
        for (const JpegQuality& quality : kJpegQualities) {
            if (quality.flags == flags) {
                value = ParameterValue(quality.text);
                return true;
            }
        }
    }
    return false;
}

bool FreeImageSupport::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (value.GetType() != ParameterType::kString) return false;
    if (name == kToneMappingName) return SetToneMapping(value.GetString());
    if (name == kJpegQualityName) return SetJpegQuality(value.GetString());
    return false;
}

Array<ParameterValue> FreeImageSupport::GetParameterOptions(const String& name, ModuleGroup*) {
    Array<ParameterValue> options;
    if (name == kToneMappingName) {
        for (const char* text : kToneMappingOptions)
            options.Append(ParameterValue(text));
    } else if (name == kJpegQualityName) {
        for (const JpegQuality& quality : kJpegQualities)
            options.Append(ParameterValue(quality.text));
    }
    return options;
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
    return SaveBitmapFile(file.CStr(), color);
}

bool FreeImageSupport::SaveImage(const String& file, const AccumulationBuffer& image, ColorMap map,
                                 int32_t filterMode, bool) {
    if (image.valid == 0) return false;
    // The float and operator paths get radiance, as the 8-bit conversion computes it.
    const float scale = image.RadianceScale();
    if (IsHighDynamicRangeFileName(file.CStr()))
        return SaveFloatImageFile(file.CStr(), image, scale, map);

    Array2D<RGB8> bitmap;
    if (m_toneMapping == ToneMapping::kDrago || m_toneMapping == ToneMapping::kReinhard) {
        const uint32_t toneMapOperator =
            m_toneMapping == ToneMapping::kDrago ? kToneMapDrago : kToneMapReinhard;
        if (!ToneMapFloatImage(image, scale, bitmap, toneMapOperator, m_intensity, m_contrast,
                               m_adaptation, m_colorCorrection))
            return false;
    } else if (!GetBitmap(image, bitmap, m_toneMapping == ToneMapping::kExternal ? map : nullptr,
                          filterMode)) {
        return false;
    }
    return SaveBitmap(file, bitmap);
}

bool FreeImageSupport::SetToneMapping(const String& text) {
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

bool FreeImageSupport::SetJpegQuality(const String& text) {
    for (const JpegQuality& quality : kJpegQualities) {
        if (text == quality.text) {
            SetImageSaveFlags(quality.flags);
            return true;
        }
    }
    return false;
}

FreeImageSupport* FreeImageSupport::NewObject() {
    InitializeImageLibrary();
    auto* handler = new FreeImageSupport();
    handler->SetLabel(kName);
    return handler;
}

}  // namespace vsdk
