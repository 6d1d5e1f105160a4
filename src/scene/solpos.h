// solpos.h: the sun's position and extraterrestrial irradiance from a place, date and time.
// The record keeps the published solar-position record's defaults, switch bits and error bits.
#pragma once

#include <cstdint>

namespace vsdk {

/// Function switch bits: each enables one computation of ComputeSolarPosition. The values are
/// the published ones, so a caller's switch word (such as 0xFFFE) keeps its meaning.
inline constexpr uint32_t kSolarDayOfYearInput = 0x0001;  ///< Date given as dayOfYear.
inline constexpr uint32_t kSolarGeometry = 0x0002;
inline constexpr uint32_t kSolarZenithNoRefraction = 0x0004;
inline constexpr uint32_t kSolarSunsetHourAngle = 0x0008;  ///< Not computed.
inline constexpr uint32_t kSolarShadowBand = 0x0010;       ///< Validated only, not computed.
inline constexpr uint32_t kSolarTrueSolarTime = 0x0020;
inline constexpr uint32_t kSolarSunriseSunset = 0x0040;  ///< Not computed.
inline constexpr uint32_t kSolarAzimuth = 0x0080;
inline constexpr uint32_t kSolarRefraction = 0x0100;
inline constexpr uint32_t kSolarAirMass = 0x0200;  ///< Not computed.
inline constexpr uint32_t kSolarPrime = 0x0400;    ///< Not computed.
inline constexpr uint32_t kSolarTilt = 0x0800;     ///< Validated only, not computed.
inline constexpr uint32_t kSolarExtraterrestrial = 0x1000;
inline constexpr uint32_t kSolarAll = 0xFFFF;

/// Error bits of ComputeSolarPosition's result, in the order DecodeSolarPositionErrors writes.
inline constexpr uint32_t kSolarYearError = 1u << 0;
inline constexpr uint32_t kSolarMonthError = 1u << 1;
inline constexpr uint32_t kSolarDayError = 1u << 2;
inline constexpr uint32_t kSolarDayOfYearError = 1u << 3;
inline constexpr uint32_t kSolarHourError = 1u << 4;
inline constexpr uint32_t kSolarMinuteError = 1u << 5;
inline constexpr uint32_t kSolarSecondError = 1u << 6;
inline constexpr uint32_t kSolarTimeZoneError = 1u << 7;
inline constexpr uint32_t kSolarIntervalError = 1u << 8;
inline constexpr uint32_t kSolarLatitudeError = 1u << 9;
inline constexpr uint32_t kSolarLongitudeError = 1u << 10;
inline constexpr uint32_t kSolarTemperatureError = 1u << 11;
inline constexpr uint32_t kSolarPressureError = 1u << 12;
inline constexpr uint32_t kSolarTiltError = 1u << 13;
inline constexpr uint32_t kSolarAspectError = 1u << 14;
inline constexpr uint32_t kSolarShadowBandWidthError = 1u << 15;
inline constexpr uint32_t kSolarShadowBandRadiusError = 1u << 16;
inline constexpr uint32_t kSolarShadowBandSkyFactorError = 1u << 17;

/// Inputs and outputs of one solar-position computation. A default-constructed record holds
/// the published initial values: the date, time and place start out of range so that a caller
/// who forgets one gets an error bit instead of a plausible sun. Angles are in degrees,
/// azimuths clockwise from north, times in local standard time.
struct SolarPosition {
    // Inputs.
    int32_t year = -99;
    int32_t month = -99;       ///< 1 to 12; an output when kSolarDayOfYearInput is set.
    int32_t day = -99;         ///< Day of the month; an output like month.
    int32_t dayOfYear = -999;  ///< 1 on 1 January; an input only with kSolarDayOfYearInput.
    int32_t hour = -99;        ///< 0 to 24; 24 only as 24:00:00.
    int32_t minute = -99;
    int32_t second = -99;
    int32_t interval = 0;  ///< Seconds; the time given is the end of a measurement interval.
    uint32_t function = kSolarAll;
    float latitude = -99.0f;         ///< North positive.
    float longitude = -999.0f;       ///< East positive.
    float timezone = -99.0f;         ///< Hours east of Greenwich.
    float temperature = 15.0f;       ///< Degrees Celsius, for the refraction correction.
    float pressure = 1013.0f;        ///< Millibars, for the refraction correction.
    float tilt = 0.0f;               ///< Of a receiving panel from horizontal.
    float aspect = 180.0f;           ///< The direction a receiving panel faces.
    float solarConstant = 1367.0f;   ///< W/m².
    float shadowBandWidth = 7.6f;    ///< Centimetres.
    float shadowBandRadius = 31.7f;  ///< Centimetres.
    float shadowBandSkyFactor = 0.04f;

    // Outputs of the solar geometry.
    float dayAngle = 0.0f;       ///< 360 (dayOfYear - 1) / 365.
    float erv = 0.0f;            ///< Earth radius vector factor, (mean distance / distance)².
    float universalTime = 0.0f;  ///< Hours; may leave 0 to 24 by the time zone.
    // A float would round these two to minutes; the other outputs are fine in single precision.
    double julianDay = 0.0;     ///< Julian day minus 2,400,000.
    double eclipticTime = 0.0;  ///< Days since 1 January 2000, 12:00 UT.
    float meanLongitude = 0.0f;
    float meanAnomaly = 0.0f;
    float eclipticLongitude = 0.0f;
    float obliquity = 0.0f;    ///< Of the ecliptic.
    float declination = 0.0f;  ///< North positive.
    float rightAscension = 0.0f;
    float greenwichSiderealTime = 0.0f;  ///< Hours.
    float localSiderealTime = 0.0f;      ///< Degrees.
    float hourAngle = 0.0f;              ///< West of the meridian positive, -180 to 180.

    // Outputs of the sun's place in the sky.
    float zenithNoRefraction = 0.0f;     ///< At most 99: nine degrees below the horizon.
    float elevationNoRefraction = 0.0f;  ///< 90 - zenithNoRefraction.
    float trueSolarTime = 0.0f;          ///< Minutes from midnight.
    float trueSolarTimeFix = 0.0f;       ///< True solar minus local standard time, minutes.
    float equationOfTime = 0.0f;         ///< True minus local mean solar time, minutes.
    float azim = 0.0f;                   ///< Meaningless at night and at the zenith.
    float elevationRefracted = 0.0f;     ///< At least -9.
    float zenithRefracted = 0.0f;
    float coszen = 0.0f;  ///< Cosine of zenithRefracted.
    float etrn = 0.0f;    ///< Extraterrestrial direct normal irradiance, W/m².
    float etr = 0.0f;     ///< Extraterrestrial global horizontal irradiance, W/m²; 0 at night.
};

/// Validates the inputs that the function switch needs and, when they are all in range, runs
/// the enabled computations. Returns 0, or the error bits of every input out of range; on
/// error no output changes.
uint32_t ComputeSolarPosition(SolarPosition& position);

/// Writes one "S_decode ==> ..." line to standard error for each error bit set, in bit order,
/// naming the offending input's value. Writes nothing for 0.
void DecodeSolarPositionErrors(uint32_t errors, const SolarPosition& position);

}  // namespace vsdk
