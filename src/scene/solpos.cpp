// solpos.cpp: NREL's SOLPOS 2.0 solar position and intensity (Michalsky 1988, Spencer 1971, Iqbal).
// Valid for 1950 to 2050 to about 0.01 degrees; works in double, stores the record's floats.
#include "scene/solpos.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace vsdk {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Days in the year before the first of each month (index 1 to 12), common and leap years.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// The almanac's low-precision series is only fitted to this century.
constexpr int kFirstYear = 1950;
constexpr int kLastYear = 2050;
constexpr int kMaxInterval = 28800;
constexpr double kMaxTimeZone = 12.0;
constexpr double kMaxTemperature = 100.0;
constexpr double kMaxPressure = 2000.0;
constexpr double kMaxTilt = 180.0;
constexpr double kMaxAspect = 360.0;
constexpr double kMinShadowBand = 1.0;
constexpr double kMaxShadowBand = 100.0;

// Below this the sun is so far under the horizon that nothing downstream cares where.
constexpr double kMaxZenith = 99.0;
constexpr double kMinElevation = -9.0;

// Near the zenith the refraction formula diverges while the true correction vanishes.
constexpr double kNoRefractionAbove = 85.0;
// The refraction formula is fitted to 1013 mbar and 10 °C; other air scales it by density.
constexpr double kStandardPressure = 1013.0;
constexpr double kStandardTemperatureKelvin = 283.0;
constexpr double kCelsiusToKelvin = 273.0;

// A sun this close to the pole of the horizon (or an observer at a pole) has no azimuth.
constexpr double kMinAzimuthDenominator = 0.001;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Reduces an angle or time to [0, period): the series grow by many turns over the century.
double Wrap(double value, double period) {
    value = std::fmod(value, period);
    return value < 0.0 ? value + period : value;
}

double SinDegrees(double degrees) {
    return std::sin(degrees * kRadiansPerDegree);
}
double CosDegrees(double degrees) {
    return std::cos(degrees * kRadiansPerDegree);
}

uint32_t Validate(const SolarPosition& p) {
    // Ranges are written as what a valid value satisfies, so that NaN (which "%f" reads) fails.
    uint32_t errors = 0;
    if (p.function & kSolarGeometry) {
        const bool dayOfYearInput = (p.function & kSolarDayOfYearInput) != 0;
        if (p.year < kFirstYear || p.year > kLastYear) errors |= kSolarYearError;
        if (!dayOfYearInput && (p.month < 1 || p.month > 12)) errors |= kSolarMonthError;
        if (!dayOfYearInput && (p.day < 1 || p.day > 31)) errors |= kSolarDayError;
        if (dayOfYearInput && (p.dayOfYear < 1 || p.dayOfYear > 366)) {
            errors |= kSolarDayOfYearError;
        }
        if (p.hour < 0 || p.hour > 24) errors |= kSolarHourError;
        if (p.minute < 0 || p.minute > 59) errors |= kSolarMinuteError;
        if (p.second < 0 || p.second > 59) errors |= kSolarSecondError;
        // 24:00:00 closes a day; any later time belongs to the next one.
        if (p.hour == 24 && p.minute > 0) errors |= kSolarHourError | kSolarMinuteError;
        if (p.hour == 24 && p.second > 0) errors |= kSolarHourError | kSolarSecondError;
        if (!(std::fabs(p.timezone) <= kMaxTimeZone)) errors |= kSolarTimeZoneError;
        if (p.interval < 0 || p.interval > kMaxInterval) errors |= kSolarIntervalError;
        if (!(std::fabs(p.longitude) <= 180.0)) errors |= kSolarLongitudeError;
        if (!(std::fabs(p.latitude) <= 90.0)) errors |= kSolarLatitudeError;
    }
    if (p.function & kSolarRefraction) {
        if (!(std::fabs(p.temperature) <= kMaxTemperature)) errors |= kSolarTemperatureError;
        if (!(p.pressure >= 0.0f && p.pressure <= kMaxPressure)) errors |= kSolarPressureError;
    }
    if (p.function & kSolarTilt) {
        if (!(std::fabs(p.tilt) <= kMaxTilt)) errors |= kSolarTiltError;
        if (!(std::fabs(p.aspect) <= kMaxAspect)) errors |= kSolarAspectError;
    }
    if (p.function & kSolarShadowBand) {
        if (!(p.shadowBandWidth >= kMinShadowBand && p.shadowBandWidth <= kMaxShadowBand)) {
            errors |= kSolarShadowBandWidthError;
        }
        if (!(p.shadowBandRadius >= kMinShadowBand && p.shadowBandRadius <= kMaxShadowBand)) {
            errors |= kSolarShadowBandRadiusError;
        }
        if (!(std::fabs(p.shadowBandSkyFactor) <= 1.0)) errors |= kSolarShadowBandSkyFactorError;
    }
    return errors;
}

// Fills whichever of (month, day) and dayOfYear the switch does not take as input. Like the
// published routine, a day beyond its month's length (31 February) simply runs on.
void ConvertDate(SolarPosition& p) {
    const int leap = IsLeapYear(p.year) ? 1 : 0;
    if (p.function & kSolarDayOfYearInput) {
        int month = 12;
        while (p.dayOfYear <= kDaysBeforeMonth[leap][month])
            --month;
        p.month = month;
        p.day = p.dayOfYear - kDaysBeforeMonth[leap][month];
    } else {
        p.dayOfYear = p.day + kDaysBeforeMonth[0][p.month] + (p.month > 2 ? leap : 0);
    }
}

// Declination, right ascension and hour angle from the Astronomical Almanac's low-precision
// solar coordinates (Michalsky 1988); the radius vector from Spencer's Fourier series.
void ComputeGeometry(SolarPosition& p) {
    const double dayAngle = 360.0 * (p.dayOfYear - 1) / 365.0;
    p.dayAngle = static_cast<float>(dayAngle);
    p.erv = static_cast<float>(
        1.000110 + 0.034221 * CosDegrees(dayAngle) + 0.001280 * SinDegrees(dayAngle) +
        0.000719 * CosDegrees(2.0 * dayAngle) + 0.000077 * SinDegrees(2.0 * dayAngle));

    // The time given closes the interval; the sun is wanted at its middle.
    const double universalTime =
        (p.hour * 3600.0 + p.minute * 60.0 + p.second - p.interval / 2.0) / 3600.0 - p.timezone;
    p.universalTime = static_cast<float>(universalTime);

    // Whole leap days since 1949 by plain division by four: 2000 is a leap year, and the
    // range holds no century year that is not.
    const int yearsSince1949 = p.year - 1949;
    p.julianDay =
        32916.5 + yearsSince1949 * 365.0 + yearsSince1949 / 4 + p.dayOfYear + universalTime / 24.0;
    p.eclipticTime = p.julianDay - 51545.0;
    const double t = p.eclipticTime;

    const double meanLongitude = Wrap(280.460 + 0.9856474 * t, 360.0);
    const double meanAnomaly = Wrap(357.528 + 0.9856003 * t, 360.0);
    const double eclipticLongitude = Wrap(
        meanLongitude + 1.915 * SinDegrees(meanAnomaly) + 0.020 * SinDegrees(2.0 * meanAnomaly),
        360.0);
    const double obliquity = 23.439 - 4.0e-7 * t;
    const double declination =
        kDegreesPerRadian * std::asin(SinDegrees(obliquity) * SinDegrees(eclipticLongitude));
    const double rightAscension =
        Wrap(kDegreesPerRadian * std::atan2(CosDegrees(obliquity) * SinDegrees(eclipticLongitude),
                                            CosDegrees(eclipticLongitude)),
             360.0);
    const double greenwichSiderealTime = Wrap(6.697375 + 0.0657098242 * t + universalTime, 24.0);
    const double localSiderealTime = Wrap(greenwichSiderealTime * 15.0 + p.longitude, 360.0);
    double hourAngle = localSiderealTime - rightAscension;
    if (hourAngle < -180.0) {
        hourAngle += 360.0;
    } else if (hourAngle > 180.0) {
        hourAngle -= 360.0;
    }

    p.meanLongitude = static_cast<float>(meanLongitude);
    p.meanAnomaly = static_cast<float>(meanAnomaly);
    p.eclipticLongitude = static_cast<float>(eclipticLongitude);
    p.obliquity = static_cast<float>(obliquity);
    p.declination = static_cast<float>(declination);
    p.rightAscension = static_cast<float>(rightAscension);
    p.greenwichSiderealTime = static_cast<float>(greenwichSiderealTime);
    p.localSiderealTime = static_cast<float>(localSiderealTime);
    p.hourAngle = static_cast<float>(hourAngle);
}

// Apparent minus clock time, from the hour angle: the sun crosses the meridian at true noon.
void ComputeTrueSolarTime(SolarPosition& p) {
    const double trueSolarTime = (180.0 + p.hourAngle) * 4.0;
    double fix = trueSolarTime - p.hour * 60.0 - p.minute - p.second / 60.0 + p.interval / 120.0;
    // The hour angle wraps at midnight; keep the difference within half a day.
    while (fix > 720.0)
        fix -= 1440.0;
    while (fix < -720.0)
        fix += 1440.0;
    p.trueSolarTime = static_cast<float>(trueSolarTime);
    p.trueSolarTimeFix = static_cast<float>(fix);
    p.equationOfTime = static_cast<float>(fix + 60.0 * p.timezone - 4.0 * p.longitude);
}

// Zenith and azimuth on the spherical triangle of pole, zenith and sun (Iqbal 1983).
void ComputeZenith(SolarPosition& p) {
    const double cosZenith =
        SinDegrees(p.declination) * SinDegrees(p.latitude) +
        CosDegrees(p.declination) * CosDegrees(p.latitude) * CosDegrees(p.hourAngle);
    double zenith = kDegreesPerRadian * std::acos(std::fmin(1.0, std::fmax(-1.0, cosZenith)));
    zenith = std::fmin(zenith, kMaxZenith);
    p.zenithNoRefraction = static_cast<float>(zenith);
    p.elevationNoRefraction = static_cast<float>(90.0 - zenith);
}

// Uses the clamped elevation, so a sun deep below the horizon gets a nominal azimuth only.
void ComputeAzimuth(SolarPosition& p) {
    const double cosLatitude = CosDegrees(p.latitude);
    const double denominator = CosDegrees(p.elevationNoRefraction) * cosLatitude;
    double azimuth = 180.0;
    if (std::fabs(denominator) >= kMinAzimuthDenominator) {
        const double cosFromSouth = (SinDegrees(p.elevationNoRefraction) * SinDegrees(p.latitude) -
                                     SinDegrees(p.declination)) /
                                    denominator;
        azimuth =
            180.0 - kDegreesPerRadian * std::acos(std::fmin(1.0, std::fmax(-1.0, cosFromSouth)));
        // Afternoon: the sun has crossed the meridian to the west.
        if (p.hourAngle > 0.0f) azimuth = 360.0 - azimuth;
    }
    p.azim = static_cast<float>(azimuth);
}

// Zimmerman's (Sandia 1981) refraction in arc seconds, scaled by pressure and temperature.
void ComputeRefraction(SolarPosition& p) {
    const double elevation = p.elevationNoRefraction;
    double correction = 0.0;
    if (elevation <= kNoRefractionAbove) {
        const double tanElevation = std::tan(elevation * kRadiansPerDegree);
        if (elevation >= 5.0) {
            correction = 58.1 / tanElevation - 0.07 / std::pow(tanElevation, 3) +
                         0.000086 / std::pow(tanElevation, 5);
        } else if (elevation >= -0.575) {
            correction =
                1735.0 +
                elevation *
                    (-518.2 + elevation * (103.4 + elevation * (-12.79 + elevation * 0.711)));
        } else {
            correction = -20.774 / tanElevation;
        }
        const double atmosphere = (p.pressure * kStandardTemperatureKelvin) /
                                  (kStandardPressure * (kCelsiusToKelvin + p.temperature));
        correction *= atmosphere / 3600.0;
    }
    const double refracted = std::fmax(elevation + correction, kMinElevation);
    p.elevationRefracted = static_cast<float>(refracted);
    p.zenithRefracted = static_cast<float>(90.0 - refracted);
    p.coszen = static_cast<float>(CosDegrees(90.0 - refracted));
}

void ComputeExtraterrestrial(SolarPosition& p) {
    if (p.coszen > 0.0f) {
        p.etrn = p.solarConstant * p.erv;
        p.etr = p.etrn * p.coszen;
    } else {
        p.etrn = 0.0f;
        p.etr = 0.0f;
    }
}

}  // namespace

uint32_t ComputeSolarPosition(SolarPosition& position) {
    const uint32_t errors = Validate(position);
    if (errors != 0) return errors;

    // Each step reads only what the earlier ones wrote, so the switch is honoured step by step
    // and a caller who leaves out a prerequisite gets the record's previous values.
    const uint32_t function = position.function;
    if (function & kSolarGeometry) {
        ConvertDate(position);
        ComputeGeometry(position);
    }
    if (function & kSolarZenithNoRefraction) ComputeZenith(position);
    if (function & kSolarTrueSolarTime) ComputeTrueSolarTime(position);
    if (function & kSolarAzimuth) ComputeAzimuth(position);
    if (function & kSolarRefraction) ComputeRefraction(position);
    if (function & kSolarExtraterrestrial) ComputeExtraterrestrial(position);
    return 0;
}

void DecodeSolarPositionErrors(uint32_t errors, const SolarPosition& position) {
    const SolarPosition& p = position;
    if (errors & kSolarYearError) {
        std::fprintf(stderr, "S_decode ==> Please fix the year: %d [1950-2050]\n", p.year);
    }
    if (errors & kSolarMonthError) {
        std::fprintf(stderr, "S_decode ==> Please fix the month: %d\n", p.month);
    }
    if (errors & kSolarDayError) {
        std::fprintf(stderr, "S_decode ==> Please fix the day-of-month: %d\n", p.day);
    }
    if (errors & kSolarDayOfYearError) {
        std::fprintf(stderr, "S_decode ==> Please fix the day-of-year: %d\n", p.dayOfYear);
    }
    if (errors & kSolarHourError) {
        std::fprintf(stderr, "S_decode ==> Please fix the hour: %d\n", p.hour);
    }
    if (errors & kSolarMinuteError) {
        std::fprintf(stderr, "S_decode ==> Please fix the minute: %d\n", p.minute);
    }
    if (errors & kSolarSecondError) {
        std::fprintf(stderr, "S_decode ==> Please fix the second: %d\n", p.second);
    }
    if (errors & kSolarTimeZoneError) {
        std::fprintf(stderr, "S_decode ==> Please fix the time zone: %f\n", p.timezone);
    }
    if (errors & kSolarIntervalError) {
        std::fprintf(stderr, "S_decode ==> Please fix the interval: %d\n", p.interval);
    }
    if (errors & kSolarLatitudeError) {
        std::fprintf(stderr, "S_decode ==> Please fix the latitude: %f\n", p.latitude);
    }
    if (errors & kSolarLongitudeError) {
        std::fprintf(stderr, "S_decode ==> Please fix the longitude: %f\n", p.longitude);
    }
    if (errors & kSolarTemperatureError) {
        std::fprintf(stderr, "S_decode ==> Please fix the temperature: %f\n", p.temperature);
    }
    if (errors & kSolarPressureError) {
        std::fprintf(stderr, "S_decode ==> Please fix the pressure: %f\n", p.pressure);
    }
    if (errors & kSolarTiltError) {
        std::fprintf(stderr, "S_decode ==> Please fix the tilt: %f\n", p.tilt);
    }
    if (errors & kSolarAspectError) {
        std::fprintf(stderr, "S_decode ==> Please fix the aspect: %f\n", p.aspect);
    }
    if (errors & kSolarShadowBandWidthError) {
        std::fprintf(stderr, "S_decode ==> Please fix the shadowband width: %f\n",
                     p.shadowBandWidth);
    }
    if (errors & kSolarShadowBandRadiusError) {
        std::fprintf(stderr, "S_decode ==> Please fix the shadowband radius: %f\n",
                     p.shadowBandRadius);
    }
    if (errors & kSolarShadowBandSkyFactorError) {
        std::fprintf(stderr, "S_decode ==> Please fix the shadowband sky factor: %f\n",
                     p.shadowBandSkyFactor);
    }
}

}  // namespace vsdk
