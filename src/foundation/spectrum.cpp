// spectrum.cpp: the spectrum classes, their conversion table and the CIE 1931 tables.
// The matching and basis tables are built at compile time: read-only, no start-up races.
#include "foundation/spectrum.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vsdk {

namespace {

using Table = std::array<float, kSpectrumTableSize>;

// The XYZ and RGB kinds store this many components; it also bounds the component loops and the
// index checks in GetComponent and SetComponent.
constexpr uint32_t kComponentCount = 3;
// The highest kind with a row and a column in kConversions. ConvertSpectrum compares against it
// before indexing, so it must grow together with the table.
constexpr SpectrumKind kMaxKnownKind = 6;
// Wavelengths in nm that GetComponentWavelength reports for components 0, 1 and 2. No conversion
// reads them; those work from the matching and basis tables.
constexpr float kComponentWavelengths[kComponentCount] = {600.0f, 550.0f, 450.0f};

// CIE 1931 2-degree standard observer, four-decimal published form, 380..780 nm in 5 nm steps.
constexpr Table kPublishedX = {
    0.0014f, 0.0022f, 0.0042f, 0.0076f, 0.0143f, 0.0232f, 0.0435f, 0.0776f, 0.1344f,
    0.2148f, 0.2839f, 0.3285f, 0.3483f, 0.3481f, 0.3362f, 0.3187f, 0.2908f, 0.2511f,
    0.1954f, 0.1421f, 0.0956f, 0.0580f, 0.0320f, 0.0147f, 0.0049f, 0.0024f, 0.0093f,
    0.0291f, 0.0633f, 0.1096f, 0.1655f, 0.2257f, 0.2904f, 0.3597f, 0.4334f, 0.5121f,
    0.5945f, 0.6784f, 0.7621f, 0.8425f, 0.9163f, 0.9786f, 1.0263f, 1.0567f, 1.0622f,
    1.0456f, 1.0026f, 0.9384f, 0.8544f, 0.7514f, 0.6424f, 0.5419f, 0.4479f, 0.3608f,
    0.2835f, 0.2187f, 0.1649f, 0.1212f, 0.0874f, 0.0636f, 0.0468f, 0.0329f, 0.0227f,
    0.0158f, 0.0114f, 0.0081f, 0.0058f, 0.0041f, 0.0029f, 0.0020f, 0.0014f, 0.0010f,
    0.0007f, 0.0005f, 0.0003f, 0.0002f, 0.0002f, 0.0001f, 0.0001f, 0.0001f, 0.0000f,
};
// Entry j of these tables lies at 380 + 5 × j nm: the peak 1.0000 here is entry 35, so 380 + 175 =
// 555 nm. The three tables must keep this common grid, since MakeBasis and IntegrateSpectrum pair
// their entries by index.
constexpr Table kPublishedY = {
    0.0000f, 0.0001f, 0.0001f, 0.0002f, 0.0004f, 0.0006f, 0.0012f, 0.0022f, 0.0040f,
    0.0073f, 0.0116f, 0.0168f, 0.0230f, 0.0298f, 0.0380f, 0.0480f, 0.0600f, 0.0739f,
    0.0910f, 0.1126f, 0.1390f, 0.1693f, 0.2080f, 0.2586f, 0.3230f, 0.4073f, 0.5030f,
    0.6082f, 0.7100f, 0.7932f, 0.8620f, 0.9149f, 0.9540f, 0.9803f, 0.9950f, 1.0000f,
    0.9950f, 0.9786f, 0.9520f, 0.9154f, 0.8700f, 0.8163f, 0.7570f, 0.6949f, 0.6310f,
    0.5668f, 0.5030f, 0.4412f, 0.3810f, 0.3210f, 0.2650f, 0.2170f, 0.1750f, 0.1382f,
    0.1070f, 0.0816f, 0.0610f, 0.0446f, 0.0320f, 0.0232f, 0.0170f, 0.0119f, 0.0082f,
    0.0057f, 0.0041f, 0.0029f, 0.0021f, 0.0015f, 0.0010f, 0.0007f, 0.0005f, 0.0004f,
    0.0002f, 0.0002f, 0.0001f, 0.0001f, 0.0001f, 0.0000f, 0.0000f, 0.0000f, 0.0000f,
};
// z-bar is 0 from 635 nm on; the remaining entries are value-initialised.
constexpr Table kPublishedZ = {
    0.0065f, 0.0105f, 0.0201f, 0.0362f, 0.0679f, 0.1102f, 0.2074f, 0.3713f, 0.6456f,
    1.0391f, 1.3856f, 1.6230f, 1.7471f, 1.7826f, 1.7721f, 1.7441f, 1.6692f, 1.5281f,
    1.2876f, 1.0419f, 0.8130f, 0.6162f, 0.4652f, 0.3533f, 0.2720f, 0.2123f, 0.1582f,
    0.1117f, 0.0782f, 0.0573f, 0.0422f, 0.0298f, 0.0203f, 0.0134f, 0.0087f, 0.0057f,
    0.0039f, 0.0027f, 0.0021f, 0.0018f, 0.0017f, 0.0014f, 0.0011f, 0.0010f, 0.0008f,
    0.0006f, 0.0003f, 0.0002f, 0.0002f, 0.0001f, 0.0000f,
};

// Scaled to sum 1, so that a spectrum of 1 everywhere has X = Y = Z = 1.
constexpr Table Normalised(const Table& table) {
    // Summed in double, so that each entry is rounded to float once, after the division.
    double sum = 0.0;
    for (float value : table) {
        sum += value;
    }
    Table result{};
    for (uint32_t i = 0; i < kSpectrumTableSize; ++i) {
        result[i] = static_cast<float>(table[i] / sum);
    }
    return result;
}

// Order X, Y, Z, matching the component order of RGBSpectrum. As each table sums to 1, integration
// is a plain sum of products and needs no factor for the 5 nm spacing.
constexpr std::array<Table, kComponentCount> kMatching = {
    Normalised(kPublishedX), Normalised(kPublishedY), Normalised(kPublishedZ)};

// The dual basis of the matching functions (inverse Gram matrix times the tables): each basis
// function sums to 1 against its own matching function and to 0 against the others, so that
// resampling XYZ and integrating it again returns the same XYZ.
constexpr std::array<Table, kComponentCount> MakeBasis() {
    // gram[k][l] is the sum over the grid of matching function k times matching function l. It is
    // symmetric, because swapping k and l only swaps the two factors.
    double gram[3][3] = {};
    for (uint32_t k = 0; k < kComponentCount; ++k) {
        for (uint32_t l = 0; l < kComponentCount; ++l) {
            for (uint32_t j = 0; j < kSpectrumTableSize; ++j) {
                gram[k][l] += static_cast<double>(kMatching[k][j]) * kMatching[l][j];
            }
        }
    }
    // Taking the rows and columns cyclically after r and c builds the sign into the cofactor. For
    // r = 0, c = 1 the rows are 1, 2 and the columns 2, 0, giving g12 × g20 − g10 × g22, which is
    // already the negated minor.
    double cofactor[3][3] = {};
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            const uint32_t c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = gram[r1][c1] * gram[r2][c2] - gram[r1][c2] * gram[r2][c1];
        }
    }
    // Expansion along row 0. The division below needs it to be non-zero, which holds as long as no
    // matching table is a weighted sum of the other two.
    const double determinant =
        gram[0][0] * cofactor[0][0] + gram[0][1] * cofactor[0][1] + gram[0][2] * cofactor[0][2];
    std::array<Table, kComponentCount> basis{};
    for (uint32_t k = 0; k < kComponentCount; ++k) {
        for (uint32_t j = 0; j < kSpectrumTableSize; ++j) {
            double value = 0.0;
            // The inverse is the transposed cofactor matrix over the determinant; the Gram
            // matrix is symmetric, so the transpose changes nothing.
            for (uint32_t l = 0; l < kComponentCount; ++l) {
                value += cofactor[l][k] / determinant * kMatching[l][j];
            }
            basis[k][j] = static_cast<float>(value);
        }
    }
    return basis;
}

// Depends on kMatching, which must stay defined above it. Changing a published table changes this
// basis with it, so the XYZ round trip is kept.
constexpr std::array<Table, kComponentCount> kBasis = MakeBasis();

/// Linear interpolation of n samples spread evenly over lo..hi, clamped to the end samples.
template <class SampleAt>
float Interpolate(float wavelength, float lo, float hi, uint32_t n, SampleAt sampleAt) {
    // These early returns also guard the arithmetic below: n = 0 has no sample to read, n = 1
    // would make the divisor n - 1 zero, and for a range of zero width any ordinary wavelength
    // meets one of the two end tests. Outside the range the end sample is held; it does not fall
    // to 0.
    if (n == 0) return 0.0f;
    if (n == 1 || wavelength <= lo) return sampleAt(0);
    if (wavelength >= hi) return sampleAt(n - 1);
    const float step = (hi - lo) / static_cast<float>(n - 1);
    // The argument order matters: std::max returns its first argument when the comparison fails,
    // so a wavelength that is not a number gives index 0 and the conversion to an integer stays
    // defined. The result is then still not a number.
    auto i = static_cast<uint32_t>(std::max(0.0f, (wavelength - lo) / step));
    // Rounding can put a wavelength just below hi onto the last sample.
    if (i + 1 >= n) i = n - 2;
    // For 552 nm on the 380 to 780 nm grid of 81 entries, step is 5 and i = 172 / 5 cut to 34,
    // whose sample lies at 550 nm. The result is the left sample plus (552 - 550) / 5 = 0.4 of the
    // way to sample 35.
    const float left = sampleAt(i);
    return left +
           (wavelength - (static_cast<float>(i) * step + lo)) * (sampleAt(i + 1) - left) / step;
}

// The basis functions are mixed inside the sampler, so just the one or two table entries that
// Interpolate asks for are computed, not all 81. Below 380 and above 780 nm the end entry is held.
float EvaluateXYZ(const float xyz[3], float wavelength) {
    return Interpolate(wavelength, kSpectrumMinWavelength, kSpectrumMaxWavelength,
                       kSpectrumTableSize, [xyz](uint32_t k) {
                           return xyz[0] * kBasis[0][k] + xyz[1] * kBasis[1][k] +
                                  xyz[2] * kBasis[2][k];
                       });
}

void ApplyMatrix(const float (&matrix)[3][3], const Spectrum& source, Spectrum& target) {
    // All three components are read before the first is written, so source and target may be the
    // same object.
    const float in[3] = {source.GetComponent(0), source.GetComponent(1), source.GetComponent(2)};
    for (uint32_t row = 0; row < kComponentCount; ++row) {
        target.SetComponent(
            row, matrix[row][0] * in[0] + matrix[row][1] * in[1] + matrix[row][2] * in[2]);
    }
}

using Conversion = void (*)(const Spectrum&, Spectrum&);

// Leaves the target as it was. Callers that need a defined value for an unconvertible source start
// from a zeroed target, as ThreeComponentSpectrum::Combine does.
void ConvertNothing(const Spectrum&, Spectrum&) {}
// For the base kind, which is zero at every wavelength. Going through SetConstant lets a sampled
// target clear its samples and its stored luminance together.
void ConvertToZero(const Spectrum&, Spectrum& target) {
    target.SetConstant(0.0f);
}
// Serves XYZ to XYZ and RGB to RGB, where the components already mean the same thing and no matrix
// applies.
void CopyComponents(const Spectrum& source, Spectrum& target) {
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        target.SetComponent(c, source.GetComponent(c));
    }
}
void ConvertRGBToXYZ(const Spectrum& source, Spectrum& target) {
    ApplyMatrix(kRGBToXYZ, source, target);
}
void ConvertXYZToRGB(const Spectrum& source, Spectrum& target) {
    ApplyMatrix(kXYZToRGB, source, target);
}
// Converting to XYZ once up front spares a matrix product per sample: MatrixRGBSpectrum::Evaluate
// would repeat it for every wavelength that ResampleSpectrum asks for.
void ConvertRGBToSampled(const Spectrum& source, Spectrum& target) {
    RGBSpectrum xyz;
    ConvertRGBToXYZ(source, xyz);
    ResampleSpectrum(xyz, target);
}
// The stop at XYZ is required, since IntegrateSpectrum takes its grid and matching functions from
// the target and MatrixRGBSpectrum has none.
void ConvertSampledToRGB(const Spectrum& source, Spectrum& target) {
    RGBSpectrum xyz;
    IntegrateSpectrum(source, xyz);
    ConvertXYZToRGB(xyz, target);
}
// Kind 6 is only ever reported by SampledSpectrum.
void CopySampled(const Spectrum& source, Spectrum& target) {
    // The casts rely on kConversions[6][6] being the one entry that leads here, so both objects
    // have reported kind 6. Unlike SampledSpectrum::Assign, this replaces the target's range and
    // count as well.
    static_cast<SampledSpectrum&>(target).CopyFrom(static_cast<const SampledSpectrum&>(source));
}

// Rows are source kinds, columns target kinds; the reserved kinds 1, 4 and 5 convert to nothing.
constexpr Conversion kNo = ConvertNothing;
constexpr Conversion kZero = ConvertToZero;
// An RGB source (2) and a sampled target (6) pick kConversions[2][6], ConvertRGBToSampled. Column
// 0 is all kNo because a base Spectrum stores nothing to write to, while row 0 clears the kinds
// that do. A new kind needs its row, its column and a higher kMaxKnownKind.
constexpr Conversion kConversions[kMaxKnownKind + 1][kMaxKnownKind + 1] = {
    {kNo, kNo, kZero, kZero, kNo, kNo, kZero},
    {kNo, kNo, kNo, kNo, kNo, kNo, kNo},
    {kNo, kNo, CopyComponents, ConvertRGBToXYZ, kNo, kNo, ConvertRGBToSampled},
    {kNo, kNo, ConvertXYZToRGB, CopyComponents, kNo, kNo, ResampleSpectrum},
    {kNo, kNo, kNo, kNo, kNo, kNo, kNo},
    {kNo, kNo, kNo, kNo, kNo, kNo, kNo},
    {kNo, kNo, ConvertSampledToRGB, IntegrateSpectrum, kNo, kNo, CopySampled},
};

}  // namespace

// ---- Spectrum ----------------------------------------------------------------------------

float Spectrum::Evaluate(float) const {
    return 0.0f;
}
void Spectrum::SetConstant(float) {}
SpectrumKind Spectrum::GetKind() const {
    return kKind;
}
float Spectrum::GetMinWavelength() const {
    return 0.0f;
}
float Spectrum::GetMaxWavelength() const {
    return 0.0f;
}
bool Spectrum::IsBlack() const {
    return true;
}
// SampledSpectrum does not override this, so a sampled spectrum answers false even when all its
// samples are 1.
bool Spectrum::IsWhite() const {
    return false;
}
float Spectrum::GetLuminance() const {
    return 0.0f;
}
// Kinds without a luminance they can set, MatrixRGBSpectrum among them, inherit this and ignore
// the call.
void Spectrum::SetLuminance(float) {}
// Asks the virtual count, so a derived kind that reports components answers correctly without
// overriding this too.
bool Spectrum::HasComponents() const {
    return GetComponentCount() != 0;
}
bool Spectrum::HasBasis() const {
    return false;
}
uint32_t Spectrum::GetComponentCount() const {
    return 0;
}
uint32_t Spectrum::GetBasisSampleCount() const {
    return 0;
}
const float* Spectrum::GetBasisFunction(uint32_t) const {
    return nullptr;
}
const float* Spectrum::GetMatchingFunction(uint32_t) const {
    return nullptr;
}
float Spectrum::GetComponent(uint32_t) const {
    return 0.0f;
}
void Spectrum::SetComponent(uint32_t, float) {}
float Spectrum::GetComponentWavelength(uint32_t) const {
    return 0.0f;
}
bool Spectrum::IsSampled() const {
    return false;
}
uint32_t Spectrum::GetSampleCount() const {
    return 0;
}
float Spectrum::GetSampleWavelength(uint32_t) const {
    return 0.0f;
}
const float* Spectrum::GetSamples() const {
    return nullptr;
}
float Spectrum::GetSample(uint32_t) const {
    return 0.0f;
}
void Spectrum::SetSample(uint32_t, float) {}
void Spectrum::Assign(const Spectrum&) {}
void Spectrum::Add(const Spectrum&) {}
void Spectrum::Subtract(const Spectrum&) {}
void Spectrum::Multiply(const Spectrum&) {}
void Spectrum::Divide(const Spectrum&) {}
void Spectrum::Scale(float) {}
void Spectrum::DivideByScalar(float) {}
// Built from two virtual calls, so it works for any kind that overrides Assign and Scale. The
// sampled and three-component kinds replace it with a single pass.
void Spectrum::AssignScaled(const Spectrum& other, float factor) {
    Assign(other);
    Scale(factor);
}
// Not overridden by the kinds here; the work reaches them through their own AssignScaled and
// AddScaled. This object is overwritten before second is read, so first may be this object but
// second must be a different one.
void Spectrum::AssignCombination(const Spectrum& first, float a, const Spectrum& second, float b) {
    AssignScaled(first, a);
    AddScaled(second, b);
}
// The same order rule as in AssignCombination: second and third are read after this object has
// been overwritten, so neither may be this object.
void Spectrum::AssignCombination3(const Spectrum& first, float a, const Spectrum& second, float b,
                                  const Spectrum& third, float c) {
    AssignScaled(first, a);
    AddScaled(second, b);
    AddScaled(third, c);
}
// Left empty where the multiplying forms below have a fallback: adding and then scaling would
// scale the value already held as well. A kind with storage therefore has to override this and
// SubtractScaled itself.
void Spectrum::AddScaled(const Spectrum&, float) {}
void Spectrum::SubtractScaled(const Spectrum&, float) {}
// Multiplication allows a fallback because the factor can be applied to the finished product:
// (this × other) × factor.
void Spectrum::MultiplyScaled(const Spectrum& other, float factor) {
    Multiply(other);
    Scale(factor);
}
void Spectrum::DivideScaled(const Spectrum& other, float factor) {
    Divide(other);
    DivideByScalar(factor);
}

// ---- SampledSpectrum ---------------------------------------------------------------------

SampledSpectrum::SampledSpectrum(float minWavelength, float maxWavelength, uint32_t count)
    : m_minWavelength(minWavelength), m_maxWavelength(maxWavelength) {
    // Starting from an empty array, Resize zeroes all count samples, which agrees with the initial
    // luminance of 0.
    Resize(count);
}

SampledSpectrum::SampledSpectrum(const SampledSpectrum& other) : Spectrum(other) {
    CopyFrom(other);
}

SampledSpectrum& SampledSpectrum::operator=(const SampledSpectrum& other) {
    CopyFrom(other);
    return *this;
}

float SampledSpectrum::Evaluate(float wavelength) const {
    const float* samples = m_samples.Data();
    return Interpolate(wavelength, m_minWavelength, m_maxWavelength, GetSampleCount(),
                       [samples](uint32_t i) { return samples[i]; });
}

// The luminance is integrated, not set to value. Interpolate holds the end samples, so a constant
// 1 over 400 to 700 nm still gives a Y of about 1; with no samples it is 0.
void SampledSpectrum::SetConstant(float value) {
    std::fill(m_samples.begin(), m_samples.end(), value);
    RecomputeLuminance();
}

SpectrumKind SampledSpectrum::GetKind() const {
    return kKind;
}
float SampledSpectrum::GetMinWavelength() const {
    return m_minWavelength;
}
float SampledSpectrum::GetMaxWavelength() const {
    return m_maxWavelength;
}
// Tests the stored luminance and not the samples. Samples written through SetSample or SampleData
// do not show here until RecomputeLuminance has run.
bool SampledSpectrum::IsBlack() const {
    return m_luminance == 0.0f;
}
float SampledSpectrum::GetLuminance() const {
    return m_luminance;
}
// Changes the stored number alone and leaves the samples as they are. ResampleSpectrum uses this
// to hand over the source's Y after filling the samples.
void SampledSpectrum::SetLuminance(float luminance) {
    m_luminance = luminance;
}
bool SampledSpectrum::IsSampled() const {
    return true;
}
uint32_t SampledSpectrum::GetSampleCount() const {
    return static_cast<uint32_t>(m_samples.Size());
}

// With 81 samples over 380 to 780 nm, index 34 gives 380 + 34 × 400 / 80 = 550. The index is not
// clamped, so one at or beyond the count gives a wavelength past the end of the range.
float SampledSpectrum::GetSampleWavelength(uint32_t index) const {
    const uint32_t count = GetSampleCount();
    // A single sample has no spacing; it sits at the start of the range.
    if (count <= 1) return m_minWavelength;
    return m_minWavelength + static_cast<float>(index) * (m_maxWavelength - m_minWavelength) /
                                 static_cast<float>(count - 1);
}

const float* SampledSpectrum::GetSamples() const {
    return m_samples.Data();
}

float SampledSpectrum::GetSample(uint32_t index) const {
    return index < GetSampleCount() ? m_samples[index] : 0.0f;
}

// Does not update the luminance, so that a loop over many samples can finish with one
// RecomputeLuminance or SetLuminance.
void SampledSpectrum::SetSample(uint32_t index, float value) {
    if (index < GetSampleCount()) m_samples[index] = value;
}

// Each op receives the operand value as a copy before it writes the sample, so other may be this
// very object: Divide by itself reads p, then stores p / p.
template <class Op>
void SampledSpectrum::Combine(const Spectrum& other, Op op) {
    const uint32_t count = GetSampleCount();
    float* samples = m_samples.Data();
    // Same grid: use the samples as they are, without interpolation error.
    if (other.GetKind() == kKind && other.GetMinWavelength() == m_minWavelength &&
        other.GetMaxWavelength() == m_maxWavelength && other.GetSampleCount() == count) {
        const float* operand = other.GetSamples();
        for (uint32_t i = 0; i < count; ++i) {
            op(samples[i], operand[i]);
        }
        return;
    }
    // On a different grid, or for another kind, the operand is evaluated at this spectrum's own
    // wavelengths. Range and count stay as they are; an operand covering less is extended by
    // whatever its Evaluate returns outside its range.
    for (uint32_t i = 0; i < count; ++i) {
        op(samples[i], other.Evaluate(GetSampleWavelength(i)));
    }
}

// Keeps this spectrum's grid, where a conversion between two sampled spectra would take over the
// source's. The luminance is the operand's own Y, not one integrated from the resampled values.
void SampledSpectrum::Assign(const Spectrum& other) {
    const float luminance = other.GetLuminance();
    Combine(other, [](float& p, float q) { p = q; });
    m_luminance = luminance;
}

// Y is a weighted sum of the samples, so the Y of a sum is the sum of the Ys and no new
// integration is needed. The same holds for Subtract, Scale and the scaled forms of adding and
// assigning.
void SampledSpectrum::Add(const Spectrum& other) {
    const float luminance = other.GetLuminance();
    Combine(other, [](float& p, float q) { p += q; });
    m_luminance += luminance;
}

void SampledSpectrum::Subtract(const Spectrum& other) {
    const float luminance = other.GetLuminance();
    Combine(other, [](float& p, float q) { p -= q; });
    m_luminance -= luminance;
}

// The Y of a product does not follow from the two Ys: samples {1, 0} times {0, 1} on one grid give
// all zeros although both operands have a positive Y. The product is therefore integrated again,
// as it is for each multiplying or dividing operation by a spectrum.
void SampledSpectrum::Multiply(const Spectrum& other) {
    Combine(other, [](float& p, float q) { p *= q; });
    RecomputeLuminance();
}

void SampledSpectrum::Divide(const Spectrum& other) {
    Combine(other, [](float& p, float q) { p /= q; });
    RecomputeLuminance();
}

void SampledSpectrum::Scale(float factor) {
    for (float& sample : m_samples) {
        sample *= factor;
    }
    m_luminance *= factor;
}

void SampledSpectrum::DivideByScalar(float divisor) {
    for (float& sample : m_samples) {
        sample /= divisor;
    }
    m_luminance /= divisor;
}

void SampledSpectrum::AssignScaled(const Spectrum& other, float factor) {
    const float luminance = other.GetLuminance();
    Combine(other, [factor](float& p, float q) { p = factor * q; });
    m_luminance = factor * luminance;
}

void SampledSpectrum::AddScaled(const Spectrum& other, float factor) {
    const float luminance = other.GetLuminance();
    Combine(other, [factor](float& p, float q) { p += factor * q; });
    m_luminance += factor * luminance;
}

void SampledSpectrum::SubtractScaled(const Spectrum& other, float factor) {
    const float luminance = other.GetLuminance();
    Combine(other, [factor](float& p, float q) { p -= factor * q; });
    m_luminance -= factor * luminance;
}

// Factor and product go into one pass, followed by one integration. The inherited version would
// multiply, integrate and then make a second pass in Scale.
void SampledSpectrum::MultiplyScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& p, float q) { p = factor * q * p; });
    RecomputeLuminance();
}

void SampledSpectrum::DivideScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& p, float q) { p /= factor * q; });
    RecomputeLuminance();
}

// Moves the existing samples to new wavelengths without resampling them. The stored luminance
// still belongs to the old range until RecomputeLuminance is called.
void SampledSpectrum::SetRange(float minWavelength, float maxWavelength) {
    m_minWavelength = minWavelength;
    m_maxWavelength = maxWavelength;
}

// Going from 4 samples to 10 keeps samples 0 to 3 and zeroes 4 to 9; going back to 4 drops the
// tail. Array takes signed sizes, so count must fit in int32_t. Pointers from GetSamples or
// SampleData should be fetched again afterwards, as growing replaces the array.
void SampledSpectrum::Resize(uint32_t count) {
    const uint32_t kept = std::min(count, GetSampleCount());
    if (count > m_samples.Capacity()) {
        Array<float> grown;
        grown.Initialize(static_cast<int32_t>(count), 0);
        for (uint32_t i = 0; i < kept; ++i) {
            grown[i] = m_samples[i];
        }
        m_samples = std::move(grown);
    }
    m_samples.SetSize(static_cast<int32_t>(count));
    // Runs even when the capacity was sufficient, because slots beyond the old count may still
    // hold values from before an earlier shrink.
    for (uint32_t i = kept; i < count; ++i) {
        m_samples[i] = 0.0f;
    }
}

// The conversion from kind 6 to kind 3 is IntegrateSpectrum, and component 1 of its result is Y.
// This does not recurse, since integration writes to the XYZ target and just reads this spectrum.
void SampledSpectrum::RecomputeLuminance() {
    RGBSpectrum xyz;
    ConvertSpectrum(*this, xyz);
    m_luminance = xyz.GetComponent(1);
}

void SampledSpectrum::CopyFrom(const SampledSpectrum& source) {
    // Copying onto itself changes nothing, and the array is never asked to copy from itself.
    if (this == &source) return;
    m_minWavelength = source.m_minWavelength;
    m_maxWavelength = source.m_maxWavelength;
    m_samples.CopyFrom(source.m_samples);
    m_luminance = source.m_luminance;
}

// ---- ThreeComponentSpectrum --------------------------------------------------------------

template <class Derived>
void ThreeComponentSpectrum<Derived>::SetConstant(float value) {
    // The value goes to the stored components, so its meaning depends on the kind: 1 means X = Y =
    // Z = 1 for RGBSpectrum and R = G = B = 1 for MatrixRGBSpectrum.
    m_components[0] = m_components[1] = m_components[2] = value;
}
template <class Derived>
float ThreeComponentSpectrum<Derived>::GetMinWavelength() const {
    return kSpectrumMinWavelength;
}
template <class Derived>
float ThreeComponentSpectrum<Derived>::GetMaxWavelength() const {
    return kSpectrumMaxWavelength;
}
template <class Derived>
bool ThreeComponentSpectrum<Derived>::IsBlack() const {
    return m_components[0] == 0.0f && m_components[1] == 0.0f && m_components[2] == 0.0f;
}
template <class Derived>
bool ThreeComponentSpectrum<Derived>::IsWhite() const {
    return m_components[0] == 1.0f && m_components[1] == 1.0f && m_components[2] == 1.0f;
}
template <class Derived>
bool ThreeComponentSpectrum<Derived>::HasComponents() const {
    return true;
}
template <class Derived>
uint32_t ThreeComponentSpectrum<Derived>::GetComponentCount() const {
    return kComponentCount;
}
template <class Derived>
float ThreeComponentSpectrum<Derived>::GetComponent(uint32_t index) const {
    return index < kComponentCount ? m_components[index] : 0.0f;
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::SetComponent(uint32_t index, float value) {
    if (index < kComponentCount) m_components[index] = value;
}
template <class Derived>
float ThreeComponentSpectrum<Derived>::GetComponentWavelength(uint32_t index) const {
    return index < kComponentCount ? kComponentWavelengths[index] : 0.0f;
}

template <class Derived>
template <class Op>
void ThreeComponentSpectrum<Derived>::Combine(const Spectrum& other, Op op) {
    // Starts at (0, 0, 0): an operand no conversion knows combines as black.
    Derived operand;
    // The operand is converted into a separate object, so other stays unchanged and may be this
    // object itself.
    ConvertSpectrum(other, operand);
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        op(m_components[c], operand.m_components[c]);
    }
}

template <class Derived>
void ThreeComponentSpectrum<Derived>::Assign(const Spectrum& other) {
    // Converts straight into this object, so a source of a reserved or unknown kind leaves the
    // components as they were. AssignScaled goes through Combine and turns black for the same
    // source.
    ConvertSpectrum(other, *this);
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::Add(const Spectrum& other) {
    Combine(other, [](float& c, float t) { c += t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::Subtract(const Spectrum& other) {
    Combine(other, [](float& c, float t) { c -= t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::Multiply(const Spectrum& other) {
    Combine(other, [](float& c, float t) { c *= t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::Divide(const Spectrum& other) {
    // No component is tested for zero: with IEEE floats a zero divisor gives an infinity, or not a
    // number for 0 / 0.
    Combine(other, [](float& c, float t) { c /= t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::Scale(float factor) {
    for (float& c : m_components) {
        c *= factor;
    }
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::DivideByScalar(float divisor) {
    for (float& c : m_components) {
        c /= divisor;
    }
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::AssignScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& c, float t) { c = factor * t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::AddScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& c, float t) { c += factor * t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::SubtractScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& c, float t) { c -= factor * t; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::MultiplyScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& c, float t) { c = factor * t * c; });
}
template <class Derived>
void ThreeComponentSpectrum<Derived>::DivideScaled(const Spectrum& other, float factor) {
    Combine(other, [factor](float& c, float t) { c /= factor * t; });
}

// The header declares these two instantiations extern, so they must exist here. They also have to
// follow the member definitions above, as an explicit instantiation covers just the members
// already defined at that point. Another Derived needs its own line here.
template class ThreeComponentSpectrum<RGBSpectrum>;
template class ThreeComponentSpectrum<MatrixRGBSpectrum>;

// ---- RGBSpectrum -------------------------------------------------------------------------

float RGBSpectrum::Evaluate(float wavelength) const {
    return EvaluateXYZ(Components(), wavelength);
}
SpectrumKind RGBSpectrum::GetKind() const {
    return kKind;
}
float RGBSpectrum::GetLuminance() const {
    return Components()[1];
}
// Replaces Y and leaves X and Z, so the chromaticity shifts unless they are scaled as well.
void RGBSpectrum::SetLuminance(float luminance) {
    Components()[1] = luminance;
}
bool RGBSpectrum::HasBasis() const {
    return true;
}
uint32_t RGBSpectrum::GetBasisSampleCount() const {
    return kSpectrumTableSize;
}
// Points into the constant table, so it stays valid for the whole run and must not be freed. The
// clamp keeps any index inside the three functions.
const float* RGBSpectrum::GetBasisFunction(uint32_t index) const {
    return kBasis[std::min(index, 2u)].data();
}
const float* RGBSpectrum::GetMatchingFunction(uint32_t index) const {
    return kMatching[std::min(index, 2u)].data();
}

// ---- MatrixRGBSpectrum -------------------------------------------------------------------

float MatrixRGBSpectrum::Evaluate(float wavelength) const {
    RGBSpectrum xyz;
    ConvertRGBToXYZ(*this, xyz);
    return xyz.Evaluate(wavelength);
}
SpectrumKind MatrixRGBSpectrum::GetKind() const {
    return kKind;
}
float MatrixRGBSpectrum::GetLuminance() const {
    const float* rgb = Components();
    // The same weights as the Y row of kRGBToXYZ, so this agrees with component 1 after
    // ConvertRGBToXYZ without computing X and Z. White (1, 1, 1) gives 0.265103 + 0.670107 +
    // 0.0647906, about 1.
    return kLuminanceRed * rgb[0] + kLuminanceGreen * rgb[1] + kLuminanceBlue * rgb[2];
}

// ---- Conversions -------------------------------------------------------------------------

void ConvertSpectrum(const Spectrum& source, Spectrum& target) {
    const SpectrumKind from = source.GetKind();
    const SpectrumKind to = target.GetKind();
    // Must come before the lookup, as a larger kind would index outside the 7 by 7 table. The
    // kinds are unsigned, so an upper bound is enough.
    if (from > kMaxKnownKind || to > kMaxKnownKind) return;
    kConversions[from][to](source, target);
}

void ResampleSpectrum(const Spectrum& source, Spectrum& target) {
    // The target's range and count decide where the source is read, so they must be set before the
    // call. A target without samples skips the loop.
    const uint32_t count = target.GetSampleCount();
    for (uint32_t i = 0; i < count; ++i) {
        target.SetSample(i, source.Evaluate(target.GetSampleWavelength(i)));
    }
    // Has to be set explicitly, because SetSample leaves the luminance alone. Taking the source's
    // Y also keeps it exact when the target grid is too coarse to reproduce it.
    target.SetLuminance(source.GetLuminance());
}

void IntegrateSpectrum(const Spectrum& source, Spectrum& target) {
    const uint32_t n = source.GetSampleCount();
    const float* samples = source.GetSamples();
    float sums[3] = {0.0f, 0.0f, 0.0f};
    // Without samples the sums stay 0 and the target becomes black; it does not keep its earlier
    // components.
    if (n != 0) {
        const float lo = source.GetMinWavelength();
        const float hi = source.GetMaxWavelength();
        // The sum runs over the target's matching grid, not over the source's samples, so sources
        // of any count are weighted alike. For RGBSpectrum that is 81 points with a step of 400 /
        // 80 = 5 nm. A narrower source counts with its end samples outside its own range.
        const uint32_t gridCount = target.GetBasisSampleCount();
        const float gridStart = target.GetMinWavelength();
        const float gridStep = gridCount > 1 ? (target.GetMaxWavelength() - gridStart) /
                                                   static_cast<float>(gridCount - 1)
                                             : 0.0f;
        const float* matching[3] = {target.GetMatchingFunction(0), target.GetMatchingFunction(1),
                                    target.GetMatchingFunction(2)};
        for (uint32_t k = 0; k < gridCount; ++k) {
            const float wavelength = gridStart + static_cast<float>(k) * gridStep;
            const float v =
                Interpolate(wavelength, lo, hi, n, [samples](uint32_t i) { return samples[i]; });
            for (uint32_t c = 0; c < kComponentCount; ++c) {
                // The matching functions sum to 1, so no step width enters: a source of 1
                // everywhere gives X, Y and Z of about 1.
                sums[c] += v * matching[c][k];
            }
        }
    }
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        target.SetComponent(c, sums[c]);
    }
}

}  // namespace vsdk
