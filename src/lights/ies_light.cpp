// ies_light.cpp: the "IES Light": loading and resampling an LM-63 table, grid lookups,
// emission and its sampling uniform in azimuth and polar angle up to the cutoff.
#include "lights/ies_light.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/math_constants.h"
#include "foundation/platform.h"
#include "lights/ies_reader.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

// Turns a table of luminous intensities into a light. Loading resamples the table's irregular
// angle lists onto a regular grid, with rows over polar angles 0 to 180 degrees and columns over
// the azimuth, and then derives the cutoff, the polar limit of emission as a fraction of 180
// degrees. Emission and sampling look up the grid within that cutoff, so the cutoff must be
// recomputed whenever the grid is refilled. Lookups take both angles as fractions, u of the full
// turn and w of the half turn, and the texture colour, multiplier and attenuation scale the
// result.
constexpr uint32_t kIESFlags =
    EmitterFlags::kFrontSide | EmitterFlags::kBackSide | EmitterFlags::kEmitter;
constexpr float kWattsPerLumen = 0.0014641288f;  // 1/683
// This is 1 / (2π²), not 1 / (2π)²; together with kTwoPiSquared it converts between the sampled
// angles and solid angle.
constexpr float kInverseTwoPiSquared = 0.05066059f;
constexpr float kTwoPiSquared = 19.739208f;
// Floor for the sine of the polar angle, which keeps the sampling density finite on the axis.
constexpr float kMinSine = 0.00001f;

constexpr const char* kGroupNames[] = {"Radiance"};
constexpr ParameterSpec kFilenameSpec{"Filename", ParameterType::kFile, nullptr, {}, {0, 1, 1}};

// The smallest positive step between consecutive angles, starting from start.
double FinestStep(const std::vector<float>& angles, double start) {
    // Duplicated or descending neighbours are skipped: 0, 5, 5, 7.5 gives 2.5. A list with a
    // single angle returns start unchanged.
    double step = start;
    for (size_t k = 1; k < angles.size(); ++k) {
        const double difference = static_cast<double>(angles[k]) - angles[k - 1];
        if (difference > 0.0 && difference < step) step = difference;
    }
    return step;
}

// (x − a) / (b − a), 0 for a duplicated angle.
float Fraction(float x, float a, float b) {
    return b != a ? (x - a) / (b - a) : 0.0f;
}

// One candela row at vertical angle theta, linear between the listed angles.
float RowValue(const IESData& record, const std::vector<float>& row, float theta) {
    const std::vector<float>& v = record.verticalAngles;
    // Angles below the first listed one take the first value, while angles beyond the last fall
    // out of the loop and count as dark.
    if (theta <= v[0]) return row[0];
    for (size_t j = 1; j < v.size(); ++j) {
        if (v[j] >= theta) {
            const float t = Fraction(theta, v[j - 1], v[j]);
            return row[j - 1] + t * (row[j] - row[j - 1]);
        }
    }
    return 0.0f;
}

}  // namespace

// Interpolates along the polar angle within two neighbouring rows, then between those rows along
// the azimuth. Angles are in degrees. Empty angle lists, or a row count that differs from the
// horizontal angles, give 0.
float LookupCandela(const IESData& record, float theta, float phi) {
    const std::vector<float>& h = record.horizontalAngles;
    if (record.verticalAngles.empty() || h.empty() || record.candela.size() != h.size())
        return 0.0f;
    const float m = record.candelaMultiplier;
    // A single horizontal angle describes a light symmetric about its axis, so phi is ignored.
    if (h.size() == 1) return m * RowValue(record, record.candela[0], theta);

    const float last = h.back();
    float p;
    if (last == 360.0f) {
        p = std::clamp(phi, 0.0f, 360.0f);
    } else {
        // Tables that end before 360 rely on symmetry. The azimuth is mirrored into 0 to 180, and
        // for a quadrant table again into 0 to 90: 200 becomes 160, then 20.
        p = phi > 180.0f ? 360.0f - phi : std::fabs(phi);
        if (last == 90.0f && p > 90.0f) p = 180.0f - p;
        p = std::max(p, 0.0f);
    }
    size_t lo = h.size() - 2;
    size_t hi = h.size() - 1;
    if (p <= h[0]) {
        // The pair is reversed here, so p equal to h[0] gives a fraction of 1 and selects row 0
        // alone.
        lo = 1;
        hi = 0;
    } else {
        for (size_t k = 1; k < h.size(); ++k) {
            if (h[k] >= p) {
                lo = k - 1;
                hi = k;
                break;
            }
        }
    }
    const float s = Fraction(p, h[lo], h[hi]);
    const float a = RowValue(record, record.candela[lo], theta);
    const float b = RowValue(record, record.candela[hi], theta);
    return m * (a + s * (b - a));
}

IESLight::IESLight() : ColorItemLight(EmitterAttenuation::None(), kIESFlags) {}

bool IESLight::GetFileValue(ParameterValue& value) const {
    if (m_fileName.IsEmpty()) {
        value = ParameterValue::File(String(GetResourcePath().CStr()) + "/ies/*.ies");
    } else {
        value = ParameterValue::File(m_fileName);
    }
    return true;
}

// The name is stored before loading, so it stays set even when the file can't be read and false is
// returned. Values of other types change nothing.
bool IESLight::SetFileValue(const ParameterValue& value) {
    if (value.GetType() == ParameterType::kString) {
        m_fileName = value.GetString();
    } else if (value.GetType() == ParameterType::kFile) {
        m_fileName = value.GetFile();
    } else {
        return false;
    }
    return LoadFile();
}

// Spreads the emission over the area: 4 gives a multiplier of 0.25. Zero, negative and NaN areas
// fail the comparison and give 1. Any multiplier set earlier is overwritten.
bool IESLight::SetEmitterArea(float area) {
    m_multiplier = area > 0.0f ? 1.0f / area : 1.0f;
    return true;
}

bool IESLight::LoadFile() {
    IESData record;
    FILE* stream = OpenIESFile(m_fileName.CStr());
    if (stream == nullptr || !ReadIESFile(m_fileName.CStr(), record, stream)) {
        // An empty grid is the mark of a light without data; emission queries test for it and
        // IsBlack reports it.
        m_grid = Array2D<float>();
        return false;
    }
    const double vertical = FinestStep(record.verticalAngles, 180.0);
    const double horizontal = FinestStep(record.horizontalAngles, 360.0);
    // The reader bounds the lists, so the steps are at least 0.1° apart unless tiny
    // differences are written; bound the grid the same way.
    const uint32_t rows = static_cast<uint32_t>(std::min(
        std::floor(180.0 / vertical + 0.5) + 1.0, static_cast<double>(kMaxIESVerticalAngles)));
    // The azimuth wraps, so 360 gets no column of its own: a step of 15 degrees gives 24 columns,
    // whereas a vertical step of 5 gives 37 rows because both poles are stored.
    const uint32_t columns = static_cast<uint32_t>(std::clamp(
        std::floor(360.0 / horizontal + 0.5), 1.0, static_cast<double>(kMaxIESHorizontalAngles)));
    // At least two rows keep r1 above zero for the division below.
    m_grid.Resize2D(std::max(rows, 2u), columns);
    const uint32_t r1 = m_grid.Rows() - 1;
    for (uint32_t r = 0; r < m_grid.Rows(); ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Spacing follows the row count, not the finest step, so the last row lies exactly at
            // 180 degrees.
            const float theta = static_cast<float>(180.0 * r / r1);
            const float phi = static_cast<float>(360.0 * c / columns);
            m_grid.At(r, c) = LookupCandela(record, theta, phi) * kWattsPerLumen;
        }
    }
    ReleaseIESData(record);
    UpdateCutoff();
    return true;
}

// Scans from the last row upwards and stops at the first lit one. With 181 rows and row 90 the
// last lit, the cutoff is 91 / 181, about 90.5 degrees, just past that row. A fully dark grid
// gives 0.
void IESLight::UpdateCutoff() {
    const uint32_t rows = m_grid.Rows();
    for (uint32_t i = rows; i-- > 0;) {
        for (uint32_t c = 0; c < m_grid.Columns(); ++c) {
            if (m_grid.At(i, c) > 0.0f) {
                m_cutoff = i == rows - 1 ? 1.0f : static_cast<float>(i + 1) / rows;
                return;
            }
        }
    }
    m_cutoff = 0.0f;
}

// Bilinear lookup that wraps in azimuth but not in polar angle. With 24 columns, u = 0.99 gives x
// = 23.76, which blends column 23 with column 0 at weight 0.76.
float IESLight::LookupIntensity(float u, float w) const {
    const uint32_t rows = m_grid.Rows();
    const uint32_t columns = m_grid.Columns();
    if (rows == 0 || columns == 0) return 0.0f;
    const uint32_t span = rows > 1 ? rows - 1 : 1;
    const float y = std::clamp(w, 0.0f, 1.0f) * static_cast<float>(span);
    const float x = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(columns);
    const uint32_t i = static_cast<uint32_t>(x);
    const uint32_t j = std::min(static_cast<uint32_t>(y), rows - 1);
    const float a = x - static_cast<float>(i);
    // At u = 1 the index equals the column count; the remainder brings it back to column 0.
    const uint32_t c0 = i % columns;
    const uint32_t c1 = c0 + 1 == columns ? 0 : c0 + 1;
    auto column = [&](uint32_t c) {
        if (j < span && j + 1 < rows) {
            const float b = y - static_cast<float>(j);
            return (1.0f - b) * m_grid.At(j, c) + b * m_grid.At(j + 1, c);
        }
        return m_grid.At(j, c);
    };
    return (1.0f - a) * column(c0) + a * column(c1);
}

// Shared front end of both evaluations: converts v to the grid fractions and succeeds only for a
// positive intensity. The negated length test also rejects NaN.
bool IESLight::IntensityToward(const Point3D& v, float& intensity) const {
    if (m_grid.Count() == 0) return false;
    const float length = Length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    double phi = std::atan2(static_cast<double>(v.y), static_cast<double>(v.x));
    // atan2 returns angles from -π to π, while the grid's azimuth starts at 0 and runs one full
    // turn.
    if (phi < 0.0) phi += kTwoPi;
    const float u = static_cast<float>(phi) * kInverseTwoPi;
    // Rounding can push the quotient slightly beyond 1, where acos would return NaN.
    const float w = std::acos(std::clamp(v.z / length, -1.0f, 1.0f)) * kInversePi;
    if (!std::isfinite(w) || w > m_cutoff) return false;
    intensity = LookupIntensity(u, w);
    return intensity > 0.0f;
}

bool IESLight::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    float intensity = 0.0f;
    if (!IntensityToward(v, intensity)) return false;
    out = EvaluateRadiance(v, hit) * (intensity * m_multiplier * Attenuation(Length(v)));
    return true;
}

bool IESLight::EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    float intensity = 0.0f;
    if (!IntensityToward(v, intensity)) return false;
    const float d = Length(v);
    // For an inverse-square law d * d cancels the factor: at distance 2, 4 * 0.25 = 1. The small
    // addend keeps the quotient finite when v.z is 0.
    const float scale = intensity * m_multiplier * d * d * m_attenuation.Factor(d) /
                        (std::fabs(v.z) / d + 0.00001f);
    out = EvaluateRadiance(v, hit) * scale;
    return true;
}

// Compares cosines instead of angles, which avoids an acos: a cutoff of 0.5 makes the limit about
// 0, accepting the +z half space. The grid's values are not consulted.
bool IESLight::Illuminates(HitRecord&, const Point3D& v) const {
    if (m_grid.Count() == 0) return false;
    return v.z >= Length(v) * std::cos(kPi * m_cutoff);
}

bool IESLight::GetIntensity(HitRecord& hit, RGB& out) const {
    if (m_grid.Count() == 0) return false;
    return RadianceEmitter::GetIntensity(hit, out);
}

// Draws azimuth and polar angle uniformly, the latter only up to the cutoff. A draw that lands on
// a dark spot returns false with direction already written, but sample.pdf and out untouched.
bool IESLight::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                              RGB& out) const {
    if (m_grid.Count() == 0 || !(m_cutoff > 0.0f)) return false;
    RandomGenerator fallback;
    RandomGenerator& random = GeneratorOf(sample, fallback);
    const float u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    const float w = u2 * m_cutoff;
    const float phi = kTwoPi * u1;
    const float theta = kPi * w;
    direction = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
    const float intensity = LookupIntensity(u1, w);
    if (!(intensity > 0.0f)) return false;
    const float s = std::max(kMinSine, std::sin(theta));
    // The angles have densities 1 / 2π and 1 / (π * cutoff); dividing by the sine converts their
    // product to solid angle. At 45 degrees with cutoff 0.5 this is 0.05066 / (0.7071 * 0.5),
    // about 0.143. The scale of out below is the reciprocal, so both must change together.
    sample.pdf = kInverseTwoPiSquared / (s * m_cutoff);
    out = EvaluateRadiance(direction, hit) *
          (intensity * m_multiplier * kTwoPiSquared * s * m_cutoff);
    return true;
}

// Has to mirror the density in SampleEmission, including the sine floor, or weights that combine
// both would disagree. Directions outside the cutoff have density 0 because they are never drawn.
float IESLight::GetEmissionPDF(HitRecord&, const EmissionSample&, const Point3D& v) const {
    const float length = Length(v);
    if (!(m_cutoff > 0.0f) || !(length > 0.0f)) return 0.0f;
    if (v.z < length * std::cos(kPi * m_cutoff)) return 0.0f;
    // The sine from the off-axis part keeps its precision near the axis.
    const float sine = std::sqrt(v.x * v.x + v.y * v.y) / length;
    return kInverseTwoPiSquared / (std::max(kMinSine, sine) * m_cutoff);
}

int IESLight::GetEmitterKind() const {
    return EmitterKind::kIES;
}

bool IESLight::IsBlack() const {
    return m_grid.Count() == 0 || RadianceEmitter::IsBlack();
}

// Only "Filename" is bound to accessors here; the other two rows are served by the base's unbound
// parameter handling.
const ParameterTable& IESLight::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        Bound(kFilenameSpec, BindValue<&IESLight::GetFileValue, &IESLight::SetFileValue>),
        {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames, {}},
        {"Color", ParameterType::kRGB, nullptr, {}, {0, 0, 1}, false},
    };
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
