// sky_parameters.cpp: the clear-sky radiance of the "Physical Sky" background.
// Coefficients are the published ones of Preetham, Shirley and Smits (1999), appendix A.2.
#include "scene/sky_parameters.h"

#include <cmath>
#include <numbers>

namespace vsdk {

namespace {

/// The Perez coefficients A to E of one channel as linear functions of turbidity:
/// coefficient = slope * T + intercept.
struct LinearInTurbidity {
    float slope;
    float intercept;
};

enum Channel { kLuminance = 0, kChromaticityX = 1, kChromaticityY = 2 };
constexpr int kCoefficientsPerChannel = 5;

constexpr LinearInTurbidity kDistribution[3][kCoefficientsPerChannel] = {
    // Y
    {{0.1787f, -1.4630f},
     {-0.3554f, 0.4275f},
     {-0.0227f, 5.3251f},
     {0.1206f, -2.5771f},
     {-0.0670f, 0.3703f}},
    // x
    {{-0.0193f, -0.2592f},
     {-0.0665f, 0.0008f},
     {-0.0004f, 0.2125f},
     {-0.0641f, -0.8989f},
     {-0.0033f, 0.0452f}},
    // y
    {{-0.0167f, -0.2608f},
     {-0.0950f, 0.0092f},
     {-0.0079f, 0.2102f},
     {-0.0441f, -1.6537f},
     {-0.0109f, 0.0529f}},
};

/// Zenith chromaticity = [T^2 T 1] * rows * [theta^3 theta^2 theta 1] (sun zenith theta).
constexpr float kZenithX[3][4] = {
    {0.00166f, -0.00375f, 0.00209f, 0.0f},
    {-0.02903f, 0.06377f, -0.03202f, 0.00394f},
    {0.11693f, -0.21196f, 0.06052f, 0.25886f},
};
constexpr float kZenithY[3][4] = {
    {0.00275f, -0.00610f, 0.00317f, 0.0f},
    {-0.04214f, 0.08970f, -0.04153f, 0.00516f},
    {0.15346f, -0.26756f, 0.06670f, 0.26688f},
};

// Zenith luminance (kcd/m^2): (a * T + b) * tan(chi) + c * T + d.
constexpr double kZenithLuminanceSlope = 4.0453;
constexpr double kZenithLuminanceOffset = -4.9710;
constexpr double kZenithLuminanceTurbidity = -0.2155;
constexpr double kZenithLuminanceConstant = 2.4192;

// Luminance beyond this is taken as fully bright: the compression would overflow.
constexpr float kMaxLuminance = 1e20f;
constexpr double kLuminanceCompression = 0.1;

float ZenithChromaticity(const float (&rows)[3][4], const SkyParameters& sky) {
    const float t = sky.sunZenith;
    const float weights[3] = {sky.turbiditySquared, sky.turbidity, 1.0f};
    float sum = 0.0f;
    for (int row = 0; row < 3; ++row) {
        const float* r = rows[row];
        sum += weights[row] * (((r[0] * t + r[1]) * t + r[2]) * t + r[3]);
    }
    return sum;
}

float Distribution(Channel channel, const SkyParameters& sky, float theta, float gamma) {
    float k[kCoefficientsPerChannel];
    for (int i = 0; i < kCoefficientsPerChannel; ++i) {
        const LinearInTurbidity& entry = kDistribution[channel][i];
        k[i] = entry.slope * sky.turbidity + entry.intercept;
    }
    return PerezFunction(sky, k[0], k[1], k[2], k[3], k[4], theta, gamma);
}

}  // namespace

void SkyParameters::SetTurbidity(float value) {
    turbidity = value;
    turbiditySquared = value * value;
}

void SkyParameters::SetSunAngles(float zenith, float azimuth) {
    sunZenith = zenith;
    sunAzimuth = azimuth;
}

float PerezFunction(const SkyParameters& sky, float a, float b, float c, float d, float e,
                    float theta, float gamma) {
    const float cosGamma = std::cos(gamma);
    const float cosSun = std::cos(sky.sunZenith);
    const float numerator = (1.0f + a * std::exp(b / std::cos(theta))) *
                            (1.0f + c * std::exp(d * gamma) + e * cosGamma * cosGamma);
    const float zenith =
        (1.0f + a * std::exp(b)) * (1.0f + c * std::exp(d * sky.sunZenith) + e * cosSun * cosSun);
    return numerator / zenith;
}

RGB XyYToRGB(float x, float y, float luminance) {
    const float X = x * luminance / y;
    const float Z = (1.0f - x - y) * luminance / y;
    return {3.240479f * X - 1.53715f * luminance - 0.498535f * Z,
            -0.969256f * X + 1.875991f * luminance + 0.041556f * Z,
            0.055648f * X - 0.204043f * luminance + 1.057311f * Z};
}

RGB SkyParameters::GetRadiance(float theta, float phi) const {
    // Angle to the sun; rounding can push the cosine just outside [-1, 1].
    const float cosToSun = std::cos(sunZenith) * std::cos(theta) +
                           std::sin(theta) * std::sin(sunZenith) * std::cos(sunAzimuth - phi);
    float gamma;
    if (cosToSun > 1.0f) {
        gamma = 0.0f;
    } else if (cosToSun < -1.0f) {
        gamma = std::numbers::pi_v<float>;
    } else {
        gamma = std::acos(cosToSun);
    }

    // The published fit can go negative for low suns; its magnitude is kept.
    const double chi =
        (4.0 / 9.0 - turbidity / 120.0) * (std::numbers::pi - 2.0 * static_cast<double>(sunZenith));
    const auto zenithLuminance = static_cast<float>(
        std::fabs((kZenithLuminanceSlope * turbidity + kZenithLuminanceOffset) * std::tan(chi) +
                  kZenithLuminanceTurbidity * turbidity + kZenithLuminanceConstant));
    const float zenithX = ZenithChromaticity(kZenithX, *this);
    const float zenithY = ZenithChromaticity(kZenithY, *this);

    const float luminance = zenithLuminance * Distribution(kLuminance, *this, theta, gamma);
    const float x = zenithX * Distribution(kChromaticityX, *this, theta, gamma);
    const float y = zenithY * Distribution(kChromaticityY, *this, theta, gamma);
    if (!(luminance > 0.0f)) return RGB();

    const float compressed =
        luminance > kMaxLuminance
            ? 1.0f
            : static_cast<float>(
                  1.0 - std::exp(-kLuminanceCompression *
                                 std::pow(static_cast<double>(luminance), 1.0 / luminanceGamma)));
    RGB color = XyYToRGB(x, y, compressed);
    for (int i = 0; i < 3; ++i) {
        if (color[i] <= 0.0f) color[i] = 0.0f;
    }
    if (chromaticityGamma != 1.0f) {
        const float exponent = 1.0f / chromaticityGamma;
        for (int i = 0; i < 3; ++i)
            color[i] = std::pow(color[i], exponent);
    }
    return color;
}

}  // namespace vsdk
