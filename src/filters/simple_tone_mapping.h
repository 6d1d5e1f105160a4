// simple_tone_mapping.h: the built-in tone-mapping filter "Simple Tone Mapping".
// MapColor only reads the settings, so render threads may call it at the same time.
#pragma once

#include <cstdint>

#include "filters/filter.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Hue in degrees (0..360; -1 for black, not a number for grey), saturation and value.
struct HSVColor {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
};

/// The hue, saturation and value of an RGB colour; value is the largest channel.
HSVColor RGBToHSV(float r, float g, float b);

/// Maps high-dynamic-range colours to display colours, optionally undoing a display gamma
/// first. Parameters:
///   "Enabled"            Boolean  true
///   "Method"             String   "Simple" (one of "None", "Simple", "Linear",
///                                 "Exponential", "Exponential HSV")
///   "Exposure"           Real     1.0   (Simple only)
///   "Gamma"              Real     1.0   (Simple only)
///   "Dark Multiplier"    Real     1.0   (Linear, Exponential, Exponential HSV)
///   "Bright Multiplier"  Real     1.0   (Linear, Exponential, Exponential HSV)
///   "Reverse Correction" Boolean  true
///   "Reverse Gamma"      Real     2.2
/// Write-only: "Gamma Correction" x sets gamma to x / 2.2 and reverse gamma to 2.2.
class SimpleToneMapping final : public NamedModule<SimpleToneMapping, TabledModule<Filter>> {
  public:
    static constexpr const char* kName = "Simple Tone Mapping";

    enum class Method : int32_t {
        kNone = 0,
        kSimple = 1,
        kLinear = 2,
        kExponential = 3,
        kExponentialHSV = 4,
    };

    SimpleToneMapping();
    ~SimpleToneMapping() override;

    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    bool ReservedQuery() const override;
    bool FilterColor(RGB& color) const override;
    bool Process(AccumulationBuffer& image) override;
    RGB MapColor(const RGB& color) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    int32_t GetMethodCode() const { return static_cast<int32_t>(m_method); }
    void SetMethodCode(int32_t method) { m_method = static_cast<Method>(method); }
    bool SetGammaCorrection(const ParameterValue& value);

    /// The mapping in the precision of Colour's channels (float as specified, or double).
    template <class Colour>
    Colour Map(Colour c) const;

    uint8_t m_enabled = 1;
    uint8_t m_reverseCorrection = 1;
    Method m_method = Method::kSimple;
    float m_reverseGamma = 2.2f;
    float m_gamma = 1.0f;
    float m_exposure = 1.0f;
    float m_darkMultiplier = 1.0f;
    float m_brightMultiplier = 1.0f;
};

// Entry points of the registered module.

}  // namespace vsdk
