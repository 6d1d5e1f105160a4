// simple_tone_mapping.cpp: the colour curves and parameters of "Simple Tone Mapping".
// pow runs only for exponents other than exactly 1, and in double precision as the curves ask.
#include "filters/simple_tone_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vsdk {

namespace {

/// The method names, indexed by the method's value.
constexpr const char* kMethodNames[] = {"None", "Simple", "Linear", "Exponential",
                                        "Exponential HSV"};

/// The display gamma that "Gamma Correction" assumes, and the factor it scales gamma by: one
/// float step below the float nearest to 1 / 2.2, so that 2.2 × it rounds to exactly 1.
constexpr float kDisplayGamma = 2.2f;
constexpr float kGammaCorrectionScale = 0.45454544f;

/// The luminance weight of the Linear curve; deliberately not exactly 1/3.
constexpr float kLinearLuminanceWeight = 0.33333f;

constexpr float kDegreesPerSector = 60.0f;
constexpr float kSectorCount = 6.0f;
constexpr float kFullCircle = 360.0f;
constexpr float kBlackHue = -1.0f;
constexpr float kBlueSector = 4.0f;
constexpr float kGreenSector = 2.0f;

/// A colour in the precision a mapping runs in: float as the curves are defined, or
/// double for the colours whose float mapping leaves the float range.
template <class Real>
struct Channels {
    Real r, g, b;
};

/// x^(1 / exponent) for positive x, 0 otherwise; an exponent of exactly 1 skips pow.
template <class Real>
Real PositivePower(Real x, float exponent, double scale) {
    if (x <= Real(0)) return Real(0);
    if (exponent == 1.0f) return static_cast<Real>(scale) * x;
    return static_cast<Real>(scale *
                             std::pow(static_cast<double>(x), 1.0 / static_cast<double>(exponent)));
}

template <class Real>
Channels<Real> PositivePower(const Channels<Real>& c, float exponent, double scale) {
    return {PositivePower(c.r, exponent, scale), PositivePower(c.g, exponent, scale),
            PositivePower(c.b, exponent, scale)};
}

template <class Real>
Real Exponential(Real x, float dark, float bright) {
    // The product would be 0 whatever the exponential is, also one beyond the range.
    if (bright == 0.0f) return Real(1);
    return Real(1) - std::exp(-x * Real(dark)) * Real(bright);
}

template <class Real>
struct HSV {
    Real hue, saturation, value;
};

template <class Real>
HSV<Real> ToHSV(Real r, Real g, Real b) {
    const Real v = std::max({r, g, b});
    const Real m = std::min({r, g, b});
    if (v == Real(0)) return {Real(kBlackHue), Real(0), Real(0)};
    const Real d = v - m;
    // A grey has no hue; dividing 0 by 0 would only say so less plainly.
    if (d == Real(0)) return {std::numeric_limits<Real>::quiet_NaN(), Real(0), v};
    Real sector;
    if (r == v) {
        sector = (g - b) / d;
    } else if (g != v) {
        sector = Real(kBlueSector) + (r - g) / d;
    } else {
        sector = Real(kGreenSector) + (b - r) / d;
    }
    Real hue = Real(kDegreesPerSector) * sector;
    if (hue < Real(0)) hue += Real(kFullCircle);
    return {hue, d / v, v};
}

template <class Real>
Channels<Real> FromHSV(const HSV<Real>& hsv) {
    const Real v = hsv.value;
    const Real s = hsv.saturation;
    if (s == Real(0)) return {v, v, v};
    const Real h6 = hsv.hue / Real(kDegreesPerSector);
    const Real sector = std::floor(h6);
    const Real f = h6 - sector;
    const Real p = v * (Real(1) - s);
    const Real q = v * (Real(1) - s * f);
    const Real t = v * (Real(1) - s * (Real(1) - f));
    // Also keeps a non-finite hue (from a non-finite colour) out of the integer conversion.
    const int index =
        sector >= Real(0) && sector < Real(kSectorCount) ? static_cast<int>(sector) : -1;
    switch (index) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

}  // namespace

HSVColor RGBToHSV(float r, float g, float b) {
    const HSV<float> hsv = ToHSV(r, g, b);
    return {hsv.hue, hsv.saturation, hsv.value};
}

SimpleToneMapping::SimpleToneMapping() {
    SetLabel(kName);
}

SimpleToneMapping::~SimpleToneMapping() = default;

bool SimpleToneMapping::SetEnabled(int enabled) {
    m_enabled = enabled != 0 ? 1 : 0;
    return true;
}

bool SimpleToneMapping::IsEnabled() const {
    return m_enabled != 0;
}

bool SimpleToneMapping::SetGammaCorrection(const ParameterValue& value) {
    m_gamma = value.GetReal() * kGammaCorrectionScale;
    m_reverseGamma = kDisplayGamma;
    return true;
}

const ParameterTable& SimpleToneMapping::GetParameterTable() const {
    using enum ParameterRule;
    using T = SimpleToneMapping;
    static constexpr ParameterSpec kParameters[] = {
        Bound({"Enabled", ParameterType::kBoolean}, BindMember<kSwitch, &T::m_enabled>),
        {.name = "Method",
         .type = ParameterType::kString,
         .options = kMethodNames,
         .binding = BindAccessors<kChoice, &T::GetMethodCode, &T::SetMethodCode>},
        Bound({"Exposure", ParameterType::kReal}, BindMember<kReal, &T::m_exposure>),
        Bound({"Gamma", ParameterType::kReal}, BindMember<kReal, &T::m_gamma>),
        Bound({"Dark Multiplier", ParameterType::kReal}, BindMember<kReal, &T::m_darkMultiplier>),
        Bound({"Bright Multiplier", ParameterType::kReal},
              BindMember<kReal, &T::m_brightMultiplier>),
        Bound({"Reverse Correction", ParameterType::kBoolean},
              BindMember<kSwitch, &T::m_reverseCorrection>),
        Bound({"Reverse Gamma", ParameterType::kReal}, BindMember<kReal, &T::m_reverseGamma>),
        // Write-only and unlisted; its type is left to the module's own answer (none).
        {.name = "Gamma Correction",
         .listed = false,
         .binding = BindValue<nullptr, &T::SetGammaCorrection>},
    };
    static constexpr ParameterTable kTable(kParameters);
    return kTable;
}

bool SimpleToneMapping::ReservedQuery() const {
    return true;
}

bool SimpleToneMapping::FilterColor(RGB& color) const {
    if (m_enabled != 0) color = MapColor(color);
    return true;
}

bool SimpleToneMapping::Process(AccumulationBuffer& image) {
    if (m_enabled == 0 || image.Height() == 0) return true;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x)
            image.Pixel(x, y) = MapColor(image.Pixel(x, y));
    }
    return true;
}

template <class Colour>
Colour SimpleToneMapping::Map(Colour c) const {
    using Real = decltype(c.r);
    if (m_reverseCorrection != 0) c = PositivePower(c, m_reverseGamma, 1.0);

    switch (m_method) {
        case Method::kSimple:
            return PositivePower(c, m_gamma, static_cast<double>(m_exposure));
        case Method::kLinear: {
            const Real luminance = (c.r + c.g + c.b) * Real(kLinearLuminanceWeight);
            const Real k = luminance * Real(m_brightMultiplier) +
                           std::max(Real(0), Real(1) - luminance) * Real(m_darkMultiplier);
            return {c.r * k, c.g * k, c.b * k};
        }
        case Method::kExponential:
            return {Exponential(c.r, m_darkMultiplier, m_brightMultiplier),
                    Exponential(c.g, m_darkMultiplier, m_brightMultiplier),
                    Exponential(c.b, m_darkMultiplier, m_brightMultiplier)};
        case Method::kExponentialHSV: {
            HSV<Real> hsv = ToHSV(c.r, c.g, c.b);
            hsv.value = Exponential(hsv.value, m_darkMultiplier, m_brightMultiplier);
            return FromHSV(hsv);
        }
        case Method::kNone:
        default:
            return c;
    }
}

RGB SimpleToneMapping::MapColor(const RGB& color) const {
    const Channels<float> mapped = Map(Channels<float>{color.r, color.g, color.b});
    const RGB result(mapped.r, mapped.g, mapped.b);
    if (IsFinite(result)) return result;
    // A colour near the float range (or a negative one under the exponential curves) left
    // it: map again in double, where every finite float stays in range, and saturate.
    const Channels<double> wide = Map(Channels<double>{color.r, color.g, color.b});
    return {ToFiniteFloat(wide.r), ToFiniteFloat(wide.g), ToFiniteFloat(wide.b)};
}

}  // namespace vsdk
