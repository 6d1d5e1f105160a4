// sky_parameters.h: the analytic clear-sky model (Perez distribution, Preetham daylight).
// Angles are radians; callers keep the view zenith angle below pi/2 (the model diverges there).
#pragma once

#include "foundation/rgb.h"

namespace vsdk {

/// The clear-sky record of the "Physical Sky": turbidity, sun position and the two gammas of
/// the engine's tone curve. A plain value that its owner writes directly; GetRadiance only
/// reads it, so one record serves many render threads.
///
/// The model is Preetham, Shirley and Smits' daylight (zenith luminance and chromaticity from
/// turbidity and sun zenith angle, Perez distribution around them) with three changes: the
/// zenith luminance is taken as an absolute value, the luminance is compressed into 0..1
/// before the colour conversion, and a chromaticity gamma is applied to the RGB result.
struct SkyParameters {
    static constexpr float kDefaultTurbidity = 2.0f;
    static constexpr float kDefaultLuminanceGamma = 1.2f;
    static constexpr float kDefaultChromaticityGamma = 1.8f;

    float turbidity = kDefaultTurbidity;
    /// Kept equal to turbidity squared by SetTurbidity.
    float turbiditySquared = kDefaultTurbidity * kDefaultTurbidity;
    /// Radians from the zenith.
    float sunZenith = 0.0f;
    /// Radians, in the azimuth convention of the caller (the same as GetRadiance's phi).
    float sunAzimuth = 0.0f;
    float luminanceGamma = kDefaultLuminanceGamma;
    float chromaticityGamma = kDefaultChromaticityGamma;

    SkyParameters() = default;

    /// Stores the turbidity and its square.
    void SetTurbidity(float value);
    /// Stores the sun's zenith angle and azimuth (radians).
    void SetSunAngles(float zenith, float azimuth);

    /// The linear RGB of the sky seen in the direction with zenith angle theta and azimuth
    /// phi; no channel is negative. (0, 0) gives the zenith colour.
    RGB GetRadiance(float theta, float phi) const;
};

/// The Perez distribution of one channel relative to its zenith value, for a direction at
/// zenith angle theta and angle gamma from the sun of the record: exactly 1 at the zenith.
float PerezFunction(const SkyParameters& sky, float a, float b, float c, float d, float e,
                    float theta, float gamma);

/// CIE xyY to linear RGB (Rec. 709 primaries, D65 white); y must not be 0. Channels are
/// returned as the matrix gives them, negative ones included.
RGB XyYToRGB(float x, float y, float luminance);

}  // namespace vsdk
