// test_solpos.cpp: the solar-position routine against an independent ephemeris, and its checks.
// Reference values come from PyEphem (libastro), not from this code; see the table's comment.
#include "scene/solpos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace vsdk {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The published accuracy of the algorithm is about 0.01 degrees over its century; the sun
// generation needs 0.05 degrees, and a quarter of that in minutes of time.
constexpr double kAngleTolerance = 0.05;
constexpr double kMinutesTolerance = kAngleTolerance * 4.0;
// Spencer's 1971 series for the radius-vector factor swings about 8e-4 wider than the modern
// orbit between perihelion and aphelion; the algorithm keeps it, so the bound is 0.1 %.
constexpr double kErvTolerance = 1e-3;

// The record as the sun generation fills it: every computation, month and day as input, and
// its fixed weather and panel.
constexpr uint32_t kEngineFunction = 0xFFFE;

SolarPosition EngineRecord(float longitude, float latitude, int timeZone, int year, int month,
                           int day, int hour, int minute, int second) {
    SolarPosition p;
    p.longitude = longitude;
    p.latitude = latitude;
    p.timezone = static_cast<float>(timeZone);
    p.year = year;
    p.month = month;
    p.day = day;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
    p.function = kEngineFunction;
    p.temperature = 27.0f;
    p.pressure = 1006.0f;
    p.aspect = 0.0f;
    return p;
}

// Angle in degrees between two sun directions given by zenith and azimuth (degrees); unlike
// the azimuth difference alone it stays meaningful near the zenith.
double Separation(double zenithA, double azimuthA, double zenithB, double azimuthB) {
    auto direction = [](double zenith, double azimuth, double out[3]) {
        const double z = zenith * kRadiansPerDegree, a = azimuth * kRadiansPerDegree;
        out[0] = std::sin(a) * std::sin(z);
        out[1] = std::cos(a) * std::sin(z);
        out[2] = std::cos(z);
    };
    double a[3], b[3];
    direction(zenithA, azimuthA, a);
    direction(zenithB, azimuthB, b);
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::atan2(std::hypot(cross[0], cross[1], cross[2]), dot) / kRadiansPerDegree;
}

// Hour angles and clock differences wrap; compare them the short way round.
double WrappedDifference(double a, double b, double period) {
    double d = std::fmod(a - b, period);
    if (d > period / 2) d -= period;
    if (d < -period / 2) d += period;
    return d;
}

// Reference sun positions from PyEphem 4.1.4 (Debian python3-ephem, libastro), computed with
// an Observer at elevation 0 for the UT instant local time - time zone, epoch of date:
//   zenith, azimuth  90 - alt and az of ephem.Sun with pressure 0 (no refraction);
//   refracted        90 - alt with pressure 1006 mbar and temperature 27 °C, ephem's own
//                    refraction model (not the one this routine uses);
//   declination      g_dec (geocentric apparent);
//   hour angle       sidereal_time() - g_ra, west positive;
//   equation of time (180 + hour angle) * 4 - (UT minutes + 4 * longitude), minutes;
//   erv              1 / earth_distance².
// ephem includes the sun's parallax (under 0.003 degrees), which this routine leaves out.
struct EphemerisCase {
    const char* name;
    float longitude, latitude;
    int timeZone, year, month, day, hour, minute, second;
    double zenith, azimuth, refractedZenith, declination, hourAngle, equationOfTime, erv;
};

constexpr EphemerisCase kEphemerisCases[] = {
    // The engine's example "GenerateSun 0 0 GT0 21-3-2009 12:00:00".
    {"Null Island equinox noon", 0.0f, 0.0f, 0, 2009, 3, 21, 12, 0, 0, 1.8273, 77.3669, 1.8268,
     0.3996, -1.7830, -7.132, 1.00762},
    {"Golden CO summer morning", -105.18f, 39.742f, -7, 2020, 7, 1, 9, 30, 0, 36.6263, 105.3922,
     36.6151, 23.0382, -38.6840, -4.016, 0.96752},
    {"Sydney summer evening", 151.21f, -33.87f, 10, 2015, 12, 21, 17, 45, 0, 75.6310, 251.1909,
     75.5732, -23.4316, 87.9999, 2.159, 1.03330},
    {"Reykjavik winter midday", -21.94f, 64.15f, 0, 2030, 1, 15, 13, 0, 0, 85.5104, 171.3001,
     85.3479, -21.0506, -9.2985, -9.434, 1.03353},
    {"Tokyo leap day morning", 139.69f, 35.68f, 9, 2024, 2, 29, 10, 15, 30, 49.2842, 147.1009,
     49.2666, -7.8423, -24.5550, -12.480, 1.01913},
    {"Buenos Aires winter afternoon", -58.38f, -34.6f, -3, 1975, 6, 10, 15, 20, 0, 67.3693,
     323.3254, 67.3330, 23.0059, 36.7917, 0.687, 0.97007},
    {"Cape Town first day of range", 18.42f, -33.92f, 2, 1950, 1, 1, 7, 0, 0, 75.3490, 108.1767,
     75.2920, -23.0546, -87.4147, -3.339, 1.03440},
    {"Honolulu last year of range", -157.86f, 21.3f, -10, 2049, 12, 31, 16, 5, 0, 67.6817, 232.1782,
     67.6449, -22.9890, 52.5399, -3.400, 1.03419},
};

TEST(SolarPosition, GeometryMatchesEphemeris) {
    for (const EphemerisCase& c : kEphemerisCases) {
        SCOPED_TRACE(c.name);
        SolarPosition p = EngineRecord(c.longitude, c.latitude, c.timeZone, c.year, c.month, c.day,
                                       c.hour, c.minute, c.second);
        ASSERT_EQ(ComputeSolarPosition(p), 0u);
        EXPECT_NEAR(p.declination, c.declination, kAngleTolerance);
        EXPECT_NEAR(WrappedDifference(p.hourAngle, c.hourAngle, 360.0), 0.0, kAngleTolerance);
        EXPECT_NEAR(WrappedDifference(p.equationOfTime, c.equationOfTime, 1440.0), 0.0,
                    kMinutesTolerance);
        EXPECT_NEAR(p.erv, c.erv, kErvTolerance);
    }
}

TEST(SolarPosition, UnrefractedSunMatchesEphemeris) {
    for (const EphemerisCase& c : kEphemerisCases) {
        SCOPED_TRACE(c.name);
        SolarPosition p = EngineRecord(c.longitude, c.latitude, c.timeZone, c.year, c.month, c.day,
                                       c.hour, c.minute, c.second);
        ASSERT_EQ(ComputeSolarPosition(p), 0u);
        EXPECT_NEAR(p.zenithNoRefraction, c.zenith, kAngleTolerance);
        EXPECT_LT(Separation(p.zenithNoRefraction, p.azim, c.zenith, c.azimuth), kAngleTolerance);
        // Away from the zenith the azimuth itself is well defined and must agree too.
        if (c.zenith > 10.0) {
            EXPECT_NEAR(WrappedDifference(p.azim, c.azimuth, 360.0), 0.0, kAngleTolerance);
        }
    }
}

// The two refraction models differ by minutes of arc only within a degree or two of the
// horizon; the lowest sun here (Reykjavik, 4.5 degrees up) is still well clear of that.
TEST(SolarPosition, RefractedSunMatchesEphemeris) {
    for (const EphemerisCase& c : kEphemerisCases) {
        SCOPED_TRACE(c.name);
        SolarPosition p = EngineRecord(c.longitude, c.latitude, c.timeZone, c.year, c.month, c.day,
                                       c.hour, c.minute, c.second);
        ASSERT_EQ(ComputeSolarPosition(p), 0u);
        EXPECT_NEAR(std::acos(p.coszen) / kRadiansPerDegree, c.refractedZenith, kAngleTolerance);
        // Refraction only ever lifts the sun.
        EXPECT_LE(p.zenithRefracted, p.zenithNoRefraction);
        // The irradiance inherits the radius-vector and zenith bounds.
        const double etrTolerance =
            p.solarConstant * (kErvTolerance + kAngleTolerance * kRadiansPerDegree);
        EXPECT_NEAR(p.etr,
                    p.solarConstant * c.erv * std::cos(c.refractedZenith * kRadiansPerDegree),
                    etrTolerance);
    }
}

TEST(SolarPosition, EquinoxNoonOnTheEquatorPutsTheSunNearTheZenith) {
    SolarPosition p = EngineRecord(0.0f, 0.0f, 0, 2009, 3, 21, 12, 0, 0);
    ASSERT_EQ(ComputeSolarPosition(p), 0u);
    // Declination and equation of time together keep it within about two degrees.
    EXPECT_GT(p.coszen, std::cos(2.5 * kRadiansPerDegree));
    EXPECT_NEAR(p.etr, p.solarConstant * p.erv * p.coszen, 1e-3);
    EXPECT_EQ(p.dayOfYear, 80);
}

TEST(SolarPosition, SunBelowTheHorizonHasNoExtraterrestrialIrradiance) {
    // Midnight on the equator: the sun is near the nadir.
    SolarPosition p = EngineRecord(0.0f, 0.0f, 0, 2009, 3, 21, 0, 0, 0);
    ASSERT_EQ(ComputeSolarPosition(p), 0u);
    // Held at nine degrees below the horizon, then lifted by the (small) refraction there.
    EXPECT_FLOAT_EQ(p.zenithNoRefraction, 99.0f);
    EXPECT_GE(p.elevationRefracted, -9.0f);
    EXPECT_LT(p.elevationRefracted, -8.9f);
    EXPECT_LT(p.coszen, 0.0f);
    EXPECT_EQ(p.etr, 0.0f);
    EXPECT_EQ(p.etrn, 0.0f);
    EXPECT_GT(p.erv, 0.9f);
}

TEST(SolarPosition, MidnightAsHour24IsTheNextDaysHour0) {
    SolarPosition closing = EngineRecord(18.42f, -33.92f, 2, 2024, 2, 28, 24, 0, 0);
    SolarPosition opening = EngineRecord(18.42f, -33.92f, 2, 2024, 2, 29, 0, 0, 0);
    ASSERT_EQ(ComputeSolarPosition(closing), 0u);
    ASSERT_EQ(ComputeSolarPosition(opening), 0u);
    EXPECT_NEAR(closing.zenithNoRefraction, opening.zenithNoRefraction, 1e-4);
    EXPECT_NEAR(closing.azim, opening.azim, 1e-4);
    EXPECT_NEAR(closing.declination, opening.declination, 1e-5);
}

TEST(SolarPosition, IntervalPutsTheSunAtItsMidpoint) {
    // Ten minutes ending at 12:10 are represented by 12:05.
    SolarPosition measured = EngineRecord(-105.18f, 39.742f, -7, 2020, 7, 1, 12, 10, 0);
    measured.interval = 600;
    SolarPosition instant = EngineRecord(-105.18f, 39.742f, -7, 2020, 7, 1, 12, 5, 0);
    ASSERT_EQ(ComputeSolarPosition(measured), 0u);
    ASSERT_EQ(ComputeSolarPosition(instant), 0u);
    EXPECT_NEAR(measured.zenithNoRefraction, instant.zenithNoRefraction, 1e-4);
    EXPECT_NEAR(measured.azim, instant.azim, 1e-3);
    EXPECT_NEAR(measured.equationOfTime, instant.equationOfTime, 1e-3);
}

TEST(SolarPosition, DayOfYearAndMonthDayConvertBothWays) {
    struct Case {
        int year, month, day, dayOfYear;
    };
    constexpr Case kCases[] = {
        {2023, 1, 1, 1},  {2023, 3, 1, 60},    {2024, 2, 29, 60},   {2024, 3, 1, 61},
        {2000, 3, 1, 61}, {2023, 12, 31, 365}, {2024, 12, 31, 366},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        SolarPosition fromDate = EngineRecord(0.0f, 0.0f, 0, c.year, c.month, c.day, 12, 0, 0);
        ASSERT_EQ(ComputeSolarPosition(fromDate), 0u);
        EXPECT_EQ(fromDate.dayOfYear, c.dayOfYear);

        SolarPosition fromDayOfYear = EngineRecord(0.0f, 0.0f, 0, c.year, -99, -99, 12, 0, 0);
        fromDayOfYear.function = kEngineFunction | kSolarDayOfYearInput;
        fromDayOfYear.dayOfYear = c.dayOfYear;
        ASSERT_EQ(ComputeSolarPosition(fromDayOfYear), 0u);
        EXPECT_EQ(fromDayOfYear.month, c.month);
        EXPECT_EQ(fromDayOfYear.day, c.day);
        EXPECT_EQ(fromDayOfYear.coszen, fromDate.coszen);
    }
}

TEST(SolarPosition, DefaultRecordHasThePublishedDefaultsAndNeedsDateTimeAndPlace) {
    SolarPosition p;
    EXPECT_EQ(p.interval, 0);
    EXPECT_EQ(p.tilt, 0.0f);
    EXPECT_EQ(p.solarConstant, 1367.0f);
    EXPECT_EQ(p.shadowBandWidth, 7.6f);
    EXPECT_EQ(p.shadowBandRadius, 31.7f);
    EXPECT_EQ(p.shadowBandSkyFactor, 0.04f);
    EXPECT_EQ(p.function, kSolarAll);
    // All switches on means the date comes as a day of year, which also starts out of range.
    EXPECT_EQ(ComputeSolarPosition(p), kSolarYearError | kSolarDayOfYearError | kSolarHourError |
                                           kSolarMinuteError | kSolarSecondError |
                                           kSolarTimeZoneError | kSolarLatitudeError |
                                           kSolarLongitudeError);
}

// Each bad input sets its bit and S_decode names it on standard error, in bit order.
TEST(SolarPosition, BadInputsSetTheirBitsAndDecodeNamesThem) {
    struct Case {
        const char* name;
        void (*spoil)(SolarPosition&);
        uint32_t errors;
        const char* message;
    };
    const Case kCases[] = {
        {"year before range", [](SolarPosition& p) { p.year = 1949; }, kSolarYearError,
         "S_decode ==> Please fix the year: 1949 [1950-2050]\n"},
        {"year after range", [](SolarPosition& p) { p.year = 2051; }, kSolarYearError,
         "S_decode ==> Please fix the year: 2051 [1950-2050]\n"},
        {"month 13", [](SolarPosition& p) { p.month = 13; }, kSolarMonthError,
         "S_decode ==> Please fix the month: 13\n"},
        {"day 0", [](SolarPosition& p) { p.day = 0; }, kSolarDayError,
         "S_decode ==> Please fix the day-of-month: 0\n"},
        {"day of year 367",
         [](SolarPosition& p) {
             p.function |= kSolarDayOfYearInput;
             p.dayOfYear = 367;
         },
         kSolarDayOfYearError, "S_decode ==> Please fix the day-of-year: 367\n"},
        {"hour 25", [](SolarPosition& p) { p.hour = 25; }, kSolarHourError,
         "S_decode ==> Please fix the hour: 25\n"},
        {"minute 60", [](SolarPosition& p) { p.minute = 60; }, kSolarMinuteError,
         "S_decode ==> Please fix the minute: 60\n"},
        {"second -1", [](SolarPosition& p) { p.second = -1; }, kSolarSecondError,
         "S_decode ==> Please fix the second: -1\n"},
        {"24:01:00",
         [](SolarPosition& p) {
             p.hour = 24;
             p.minute = 1;
         },
         kSolarHourError | kSolarMinuteError,
         "S_decode ==> Please fix the hour: 24\nS_decode ==> Please fix the minute: 1\n"},
        {"24:00:01",
         [](SolarPosition& p) {
             p.hour = 24;
             p.second = 1;
         },
         kSolarHourError | kSolarSecondError,
         "S_decode ==> Please fix the hour: 24\nS_decode ==> Please fix the second: 1\n"},
        {"time zone 13", [](SolarPosition& p) { p.timezone = 13.0f; }, kSolarTimeZoneError,
         "S_decode ==> Please fix the time zone: 13.000000\n"},
        {"interval over 8 hours", [](SolarPosition& p) { p.interval = 28801; }, kSolarIntervalError,
         "S_decode ==> Please fix the interval: 28801\n"},
        {"latitude past the pole", [](SolarPosition& p) { p.latitude = 90.5f; },
         kSolarLatitudeError, "S_decode ==> Please fix the latitude: 90.500000\n"},
        {"longitude past the date line", [](SolarPosition& p) { p.longitude = -180.25f; },
         kSolarLongitudeError, "S_decode ==> Please fix the longitude: -180.250000\n"},
        {"temperature 101", [](SolarPosition& p) { p.temperature = 101.0f; },
         kSolarTemperatureError, "S_decode ==> Please fix the temperature: 101.000000\n"},
        {"negative pressure", [](SolarPosition& p) { p.pressure = -1.0f; }, kSolarPressureError,
         "S_decode ==> Please fix the pressure: -1.000000\n"},
        {"tilt 181", [](SolarPosition& p) { p.tilt = 181.0f; }, kSolarTiltError,
         "S_decode ==> Please fix the tilt: 181.000000\n"},
        {"aspect -361", [](SolarPosition& p) { p.aspect = -361.0f; }, kSolarAspectError,
         "S_decode ==> Please fix the aspect: -361.000000\n"},
        {"shadow band width 0.5", [](SolarPosition& p) { p.shadowBandWidth = 0.5f; },
         kSolarShadowBandWidthError, "S_decode ==> Please fix the shadowband width: 0.500000\n"},
        {"shadow band radius 101", [](SolarPosition& p) { p.shadowBandRadius = 101.0f; },
         kSolarShadowBandRadiusError,
         "S_decode ==> Please fix the shadowband radius: 101.000000\n"},
        {"sky factor 1.5", [](SolarPosition& p) { p.shadowBandSkyFactor = 1.5f; },
         kSolarShadowBandSkyFactorError,
         "S_decode ==> Please fix the shadowband sky factor: 1.500000\n"},
        {"several at once",
         [](SolarPosition& p) {
             p.longitude = 200.0f;
             p.year = 1949;
             p.month = 13;
         },
         kSolarYearError | kSolarMonthError | kSolarLongitudeError,
         "S_decode ==> Please fix the year: 1949 [1950-2050]\n"
         "S_decode ==> Please fix the month: 13\n"
         "S_decode ==> Please fix the longitude: 200.000000\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SolarPosition p = EngineRecord(0.0f, 0.0f, 0, 2009, 3, 21, 12, 0, 0);
        c.spoil(p);
        // A failed computation must leave every output as it was.
        p.coszen = 0.25f;
        p.azim = 42.0f;
        p.etr = 7.0f;
        const uint32_t errors = ComputeSolarPosition(p);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(p.coszen, 0.25f);
        EXPECT_EQ(p.azim, 42.0f);
        EXPECT_EQ(p.etr, 7.0f);
        testing::internal::CaptureStderr();
        DecodeSolarPositionErrors(errors, p);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(SolarPosition, InputsAreCheckedOnlyForTheComputationsSwitchedOn) {
    SolarPosition p = EngineRecord(0.0f, 0.0f, 0, 2009, 3, 21, 12, 0, 0);
    p.pressure = 3000.0f;
    p.tilt = 400.0f;
    p.shadowBandRadius = 0.0f;
    p.function = kSolarGeometry | kSolarZenithNoRefraction | kSolarAzimuth;
    EXPECT_EQ(ComputeSolarPosition(p), 0u);
    EXPECT_NEAR(p.zenithNoRefraction, kEphemerisCases[0].zenith, kAngleTolerance);

    SolarPosition noDate;
    noDate.function = kSolarRefraction;
    EXPECT_EQ(ComputeSolarPosition(noDate), 0u);
}

TEST(SolarPosition, DecodeWritesNothingWithoutErrors) {
    const SolarPosition p;
    testing::internal::CaptureStderr();
    DecodeSolarPositionErrors(0, p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vsdk
