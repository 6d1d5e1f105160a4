// test_spectrum.cpp: spectrum evaluation, arithmetic, luminance upkeep and kind conversions.
// Expected values are CIE 1931 facts and the published basis values, never the code's output.
#include "foundation/spectrum.h"

#include <gtest/gtest.h>

#include <functional>

namespace vsdk {
namespace {

// Allowance for round trips and luminance sums, wide enough for the roughly 3e-5 by which the
// published matrices miss white.
constexpr float kTolerance = 1e-4f;

/// 81 samples, 5 nm apart over 380–780 nm, all value (luminance recomputed).
SampledSpectrum MakeVisible(float value) {
    // The count includes both ends: (780 - 380) / 5 + 1 = 81.
    SampledSpectrum spectrum(380.0f, 780.0f, 81);
    spectrum.SetConstant(value);
    return spectrum;
}

/// A spectrum of a kind no conversion knows.
class UnknownKindSpectrum : public Spectrum {
  public:
    SpectrumKind GetKind() const override { return 9; }
    // Non-zero on purpose: when arithmetic treats this operand as (0, 0, 0), that cannot come from
    // a luminance of zero.
    float GetLuminance() const override { return 3.0f; }
};

// A tolerance of 0 demands exact equality, which the unknown-kind test uses to show that nothing
// changed.
void ExpectComponents(const Spectrum& spectrum, float c0, float c1, float c2, float tolerance) {
    EXPECT_NEAR(spectrum.GetComponent(0), c0, tolerance);
    EXPECT_NEAR(spectrum.GetComponent(1), c1, tolerance);
    EXPECT_NEAR(spectrum.GetComponent(2), c2, tolerance);
}

TEST(Spectrum, BaseIsBlackEverywhere) {
    const Spectrum base;
    EXPECT_EQ(base.GetKind(), 0u);
    EXPECT_TRUE(base.IsBlack());
    EXPECT_FALSE(base.IsWhite());
    EXPECT_FALSE(base.HasComponents());
    EXPECT_EQ(base.Evaluate(550.0f), 0.0f);
    EXPECT_EQ(base.GetBasisFunction(0), nullptr);
    EXPECT_EQ(base.GetSamples(), nullptr);
}

// Multiplies the two matrices and expects the identity, then sums each row of the first. The row
// sums are the XYZ of RGB (1, 1, 1), so sums of 1 mean that equal RGB maps to equal-energy white.
TEST(MatrixRGBSpectrum, MatricesAreInversesWithEqualEnergyWhite) {
    for (int r = 0; r < 3; ++r) {
        float rowSum = 0.0f;
        for (int c = 0; c < 3; ++c) {
            float product = 0.0f;
            for (int k = 0; k < 3; ++k)
                product += kRGBToXYZ[r][k] * kXYZToRGB[k][c];
            EXPECT_NEAR(product, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
            rowSum += kRGBToXYZ[r][c];
        }
        // The published matrices hold white to about 3e-5.
        EXPECT_NEAR(rowSum, 1.0f, kTolerance) << "row " << r;
    }
    // The Y row doubles as the luminance weights.
    const MatrixRGBSpectrum colour(0.2f, 0.5f, 0.9f);
    EXPECT_NEAR(colour.GetLuminance(), RGB(0.2f, 0.5f, 0.9f).Luminance(), 1e-6f);
}

// The steps build on one another, so a wrong result early on shifts the later ones. Each operand
// is of a different spectrum kind, so the sampled and XYZ ones must be converted before they are
// applied.
TEST(MatrixRGBSpectrum, ArithmeticConvertsTheOperandToRGB) {
    MatrixRGBSpectrum colour(2.0f, 4.0f, 6.0f);
    // White converts to R = G = B = 1 only to the matrices' precision.
    constexpr float kWhiteTolerance = 1e-3f;
    colour.Multiply(MakeVisible(1.0f));
    ExpectComponents(colour, 2.0f, 4.0f, 6.0f, kWhiteTolerance);
    colour.AddScaled(RGBSpectrum(1.0f, 1.0f, 1.0f), 0.5f);
    ExpectComponents(colour, 2.5f, 4.5f, 6.5f, kWhiteTolerance);
    // The operand is scaled before the division: 2.5 / (1 * 0.5) = 5, 4.5 / (2 * 0.5) = 4.5 and
    // 6.5 / (4 * 0.5) = 3.25.
    colour.DivideScaled(MatrixRGBSpectrum(1.0f, 2.0f, 4.0f), 0.5f);
    ExpectComponents(colour, 5.0f, 4.5f, 3.25f, kWhiteTolerance);
}

TEST(RGBSpectrum, BasisMatchesPublishedValues) {
    const RGBSpectrum xyz;
    const float* bX = xyz.GetBasisFunction(0);
    const float* bY = xyz.GetBasisFunction(1);
    const float* bZ = xyz.GetBasisFunction(2);
    ASSERT_NE(bX, nullptr);
    // An index past the last component gives the last table instead of null, unlike the base
    // class, which has no tables at all.
    EXPECT_EQ(xyz.GetBasisFunction(7), bZ);
    EXPECT_NEAR(bX[0], 0.00191664f, 1e-5f);
    EXPECT_NEAR(bY[0], -0.00192599f, 1e-5f);
    EXPECT_NEAR(bZ[0], 0.00471424f, 1e-5f);
    // Turns a wavelength into a table index: (525 - 380) / 5 = 29.
    EXPECT_NEAR(bX[(525 - 380) / 5], -1.80771f, 1e-5f);

    struct Peak {
        const float* table;
        int wavelength;
        float value;
    };
    for (const Peak& peak :
         {Peak{bX, 610, 2.47419f}, Peak{bY, 535, 2.48131f}, Peak{bZ, 450, 1.32109f}}) {
        SCOPED_TRACE(peak.wavelength);
        int best = 0;
        // Finds the index of the largest entry; the strict comparison keeps the first of equal
        // ones. Index 46 stands for 380 + 5 * 46 = 610 nm, the peak expected of the first table.
        for (int k = 1; k < 81; ++k) {
            if (peak.table[k] > peak.table[best]) best = k;
        }
        EXPECT_EQ(380 + 5 * best, peak.wavelength);
        EXPECT_NEAR(peak.table[best], peak.value, 1e-5f);
        // The last entry, at 780 nm, is exactly zero, which agrees with evaluation giving zero
        // from there on.
        EXPECT_EQ(peak.table[80], 0.0f);
    }
}

TEST(RGBSpectrum, EvaluateFollowsBasisAndVanishesFrom780) {
    const RGBSpectrum xyz(0.3f, 0.7f, 1.2f);
    const float* bX = xyz.GetBasisFunction(0);
    const float* bY = xyz.GetBasisFunction(1);
    const float* bZ = xyz.GetBasisFunction(2);
    // The expected value at table entry k: the three basis functions weighted by the spectrum's
    // own components.
    auto basisSum = [&](int k) { return 0.3f * bX[k] + 0.7f * bY[k] + 1.2f * bZ[k]; };
    // 450 nm is entry (450 - 380) / 5 = 14. The next line takes 452.5 nm, halfway to entry 15, so
    // both entries count half.
    EXPECT_NEAR(xyz.Evaluate(450.0f), basisSum(14), 1e-5f);
    EXPECT_NEAR(xyz.Evaluate(452.5f), 0.5f * (basisSum(14) + basisSum(15)), 1e-5f);
    // Below the range the first entry is held, whereas from 780 nm upwards the result drops to
    // zero. The two ends behave differently.
    EXPECT_NEAR(xyz.Evaluate(300.0f), basisSum(0), 1e-5f);
    for (float wavelength : {780.0f, 781.0f, 1000.0f}) {
        EXPECT_EQ(xyz.Evaluate(wavelength), 0.0f) << wavelength;
        EXPECT_EQ(MatrixRGBSpectrum(5.0f, 1.0f, 2.0f).Evaluate(wavelength), 0.0f) << wavelength;
    }
}

// Every case starts from (2, 4, 8) with the operand (1, 2, 4). The operations take the operand as
// a plain Spectrum, so its kind has to be found at run time.
TEST(RGBSpectrum, ArithmeticIsComponentWise) {
    struct Case {
        const char* name;
        std::function<void(RGBSpectrum&, const Spectrum&)> apply;
        float expected[3];
    };
    const RGBSpectrum operand(1.0f, 2.0f, 4.0f);
    const Case cases[] = {
        {"Add", [](RGBSpectrum& s, const Spectrum& o) { s.Add(o); }, {3, 6, 12}},
        {"Subtract", [](RGBSpectrum& s, const Spectrum& o) { s.Subtract(o); }, {1, 2, 4}},
        {"Multiply", [](RGBSpectrum& s, const Spectrum& o) { s.Multiply(o); }, {2, 8, 32}},
        {"Divide", [](RGBSpectrum& s, const Spectrum& o) { s.Divide(o); }, {2, 2, 2}},
        {"AssignScaled",
         [](RGBSpectrum& s, const Spectrum& o) { s.AssignScaled(o, 3); },
         {3, 6, 12}},
        {"SubtractScaled",
         [](RGBSpectrum& s, const Spectrum& o) { s.SubtractScaled(o, 2); },
         {0, 0, 0}},
        {"MultiplyScaled",
         [](RGBSpectrum& s, const Spectrum& o) { s.MultiplyScaled(o, 0.5f); },
         {1, 4, 16}},
        {"AssignCombination",
         [](RGBSpectrum& s, const Spectrum& o) {
             // Overwrites the old components rather than adding to them: 2 * (1, 2, 4) - 1 * (1,
             // 1, 1) = (1, 3, 7).
             s.AssignCombination(o, 2, RGBSpectrum(1, 1, 1), -1);
         },
         {1, 3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RGBSpectrum target(2.0f, 4.0f, 8.0f);
        c.apply(target, operand);
        ExpectComponents(target, c.expected[0], c.expected[1], c.expected[2], 1e-6f);
    }
}

// Outside its range a sampled spectrum holds its end values, 10 below 400 nm and 40 above 700 nm.
// In between it is linear: 675 nm lies three quarters of the way from 30 to 40, which gives 37.5.
TEST(SampledSpectrum, EvaluateClampsAndInterpolates) {
    SampledSpectrum ramp(400.0f, 700.0f, 4);  // 400, 500, 600, 700 nm
    for (uint32_t i = 0; i < 4; ++i)
        ramp.SetSample(i, 10.0f * static_cast<float>(i + 1));
    ramp.SetSample(4, 99.0f);  // beyond the count: ignored
    struct Case {
        float wavelength, expected;
    };
    for (const Case& c :
         {Case{100.0f, 10.0f}, Case{400.0f, 10.0f}, Case{500.0f, 20.0f}, Case{600.0f, 30.0f},
          Case{550.0f, 25.0f}, Case{675.0f, 37.5f}, Case{700.0f, 40.0f}, Case{900.0f, 40.0f}}) {
        SCOPED_TRACE(c.wavelength);
        EXPECT_NEAR(ramp.Evaluate(c.wavelength), c.expected, 1e-5f);
    }
    // Reading past the count gives 0, which also shows that the 99 written above was dropped.
    EXPECT_EQ(ramp.GetSample(4), 0.0f);
    EXPECT_EQ(ramp.GetSampleWavelength(2), 600.0f);
    // A default-constructed spectrum must evaluate to 0 instead of reading a sample it does not
    // have.
    EXPECT_EQ(SampledSpectrum().Evaluate(500.0f), 0.0f);
}

TEST(SampledSpectrum, AssignResamplesOntoItsOwnGrid) {
    // A straight line in wavelength is reproduced exactly by linear interpolation.
    SampledSpectrum source(380.0f, 780.0f, 81);
    for (uint32_t i = 0; i < 81; ++i)
        source.SetSample(i, 0.5f * source.GetSampleWavelength(i));
    // Differs from what the samples would give, so the last check can tell a carried luminance
    // from a recomputed one.
    source.SetLuminance(4.0f);
    // 41 samples over 300 nm are 7.5 nm apart, so many of them fall between the source's 5 nm
    // steps and have to be interpolated.
    SampledSpectrum target(400.0f, 700.0f, 41);
    target.Assign(source);
    ASSERT_EQ(target.GetSampleCount(), 41u);
    EXPECT_EQ(target.GetMinWavelength(), 400.0f);
    EXPECT_EQ(target.GetMaxWavelength(), 700.0f);
    for (uint32_t i = 0; i < 41; ++i) {
        EXPECT_NEAR(target.GetSample(i), 0.5f * (400.0f + 7.5f * static_cast<float>(i)), 1e-3f)
            << i;
    }
    EXPECT_EQ(target.GetLuminance(), 4.0f);
}

// Multiplying by a spectrum changes the shape, so the luminance is worked out again from the
// samples and the stored 7 is lost. Scaling by a number just scales the stored value: 7 * 2 = 14.
TEST(SampledSpectrum, LuminanceIsCarriedOrRecomputed) {
    SampledSpectrum multiplied = MakeVisible(1.0f);
    multiplied.SetLuminance(7.0f);
    // Copied before the multiplication, so it still carries the stored luminance of 7.
    SampledSpectrum scaled = multiplied;
    multiplied.Multiply(MakeVisible(1.0f));
    for (uint32_t i = 0; i < 81; ++i)
        EXPECT_EQ(multiplied.GetSample(i), 1.0f) << i;
    EXPECT_NEAR(multiplied.GetLuminance(), 1.0f, kTolerance);

    scaled.Scale(2.0f);
    for (uint32_t i = 0; i < 81; ++i)
        EXPECT_EQ(scaled.GetSample(i), 2.0f) << i;
    EXPECT_FLOAT_EQ(scaled.GetLuminance(), 14.0f);
}

// The stored luminances go through the same arithmetic as the samples, without being recomputed.
// For SubtractScaled the samples give 2 - 3 * 1 = -1 and the luminance 2 - 3 * 5 = -13; negative
// results are not clamped.
TEST(SampledSpectrum, AdditiveOperationsCarryTheOperandLuminance) {
    struct Case {
        const char* name;
        std::function<void(SampledSpectrum&, const Spectrum&)> apply;
        float sample, luminance;
    };
    const Case cases[] = {
        {"Assign", [](SampledSpectrum& s, const Spectrum& o) { s.Assign(o); }, 1, 5},
        {"Add", [](SampledSpectrum& s, const Spectrum& o) { s.Add(o); }, 3, 7},
        {"Subtract", [](SampledSpectrum& s, const Spectrum& o) { s.Subtract(o); }, 1, -3},
        {"AssignScaled", [](SampledSpectrum& s, const Spectrum& o) { s.AssignScaled(o, 3); }, 3,
         15},
        {"AddScaled", [](SampledSpectrum& s, const Spectrum& o) { s.AddScaled(o, 3); }, 5, 17},
        {"SubtractScaled", [](SampledSpectrum& s, const Spectrum& o) { s.SubtractScaled(o, 3); },
         -1, -13},
    };
    SampledSpectrum operand = MakeVisible(1.0f);
    operand.SetLuminance(5.0f);  // deliberately not the samples' Y
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampledSpectrum target = MakeVisible(2.0f);
        target.SetLuminance(2.0f);
        c.apply(target, operand);
        // The first and last samples are checked, so a loop that stops early or starts late is
        // caught.
        EXPECT_EQ(target.GetSample(0), c.sample);
        EXPECT_EQ(target.GetSample(80), c.sample);
        EXPECT_FLOAT_EQ(target.GetLuminance(), c.luminance);
    }
}

// Setting a sample does not update the stored luminance, so a spectrum with a sample of 2 still
// counts as black. Code that fills in samples has to recompute or set the luminance before relying
// on IsBlack.
TEST(SampledSpectrum, BlackMeansStoredLuminanceZero) {
    SampledSpectrum spectrum(380.0f, 780.0f, 3);
    spectrum.SetSample(1, 2.0f);
    EXPECT_TRUE(spectrum.IsBlack());
    spectrum.SetLuminance(0.5f);
    EXPECT_FALSE(spectrum.IsBlack());
    spectrum.RecomputeLuminance();
    EXPECT_GT(spectrum.GetLuminance(), 0.0f);
}

TEST(SampledSpectrum, CopiesAreIndependentAndResizeKeepsLeadingSamples) {
    SampledSpectrum original = MakeVisible(1.0f);
    SampledSpectrum copy(original);
    // Changing the original after the copy was made shows that the copy has its own sample
    // storage.
    original.SetSample(0, 9.0f);
    EXPECT_EQ(copy.GetSample(0), 1.0f);
    EXPECT_NE(copy.GetSamples(), original.GetSamples());

    // Growing from 81 to 83 keeps the old samples, and the last new one reads as 0.
    copy.Resize(83);
    EXPECT_EQ(copy.GetSampleCount(), 83u);
    EXPECT_EQ(copy.GetSample(80), 1.0f);
    EXPECT_EQ(copy.GetSample(82), 0.0f);
    // After shrinking, index 2 is beyond the count and reads as 0, although it held 1 before.
    copy.Resize(2);
    EXPECT_EQ(copy.GetSampleCount(), 2u);
    EXPECT_EQ(copy.GetSample(1), 1.0f);
    EXPECT_EQ(copy.GetSample(2), 0.0f);
}

// Fixes the normalisation: a flat spectrum of ones has X = Y = Z = 1, hence luminance 1, and
// through the matrices R = G = B = 1.
TEST(ConvertSpectrum, AllOnesSampledIsUnitXYZAndRGB) {
    const SampledSpectrum ones = MakeVisible(1.0f);
    RGBSpectrum xyz;
    ConvertSpectrum(ones, xyz);
    ExpectComponents(xyz, 1.0f, 1.0f, 1.0f, kTolerance);
    MatrixRGBSpectrum rgb;
    ConvertSpectrum(ones, rgb);
    ExpectComponents(rgb, 1.0f, 1.0f, 1.0f, kTolerance);
    EXPECT_NEAR(ones.GetLuminance(), 1.0f, kTolerance);
}

// The target keeps the usual 81-sample grid, and its luminance is the source's Y. In the last case
// Y is 0, so the stored luminance is 0 although the samples are not; converting back must still
// recover Z = 3.
TEST(ConvertSpectrum, XYZRoundTripsThroughSampled) {
    struct Case {
        float x, y, z;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{0.95f, 1.0f, 1.09f}, Case{0.2f, 0.7f, 0.1f},
                          Case{0.0f, 0.0f, 3.0f}}) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        SampledSpectrum sampled(380.0f, 780.0f, 81);
        ConvertSpectrum(RGBSpectrum(c.x, c.y, c.z), sampled);
        EXPECT_FLOAT_EQ(sampled.GetLuminance(), c.y);
        RGBSpectrum back;
        ConvertSpectrum(sampled, back);
        ExpectComponents(back, c.x, c.y, c.z, kTolerance);
    }
}

// Pure red picks out the first column of the RGB to XYZ matrix, so the three expected values are
// its entries, with the luminance weight of red in the middle.
TEST(ConvertSpectrum, RGBAndXYZConvertThroughTheMatrices) {
    RGBSpectrum xyz;
    ConvertSpectrum(MatrixRGBSpectrum(1.0f, 0.0f, 0.0f), xyz);
    ExpectComponents(xyz, 0.514138f, 0.265103f, 0.0241002f, 1e-6f);
    MatrixRGBSpectrum rgb;
    // Feeds the result of the first conversion back, so this checks the inverse direction.
    ConvertSpectrum(xyz, rgb);
    ExpectComponents(rgb, 1.0f, 0.0f, 0.0f, 1e-5f);

    // Through a sampled spectrum and back.
    SampledSpectrum sampled(380.0f, 780.0f, 81);
    ConvertSpectrum(MatrixRGBSpectrum(0.2f, 0.4f, 0.8f), sampled);
    ConvertSpectrum(sampled, rgb);
    ExpectComponents(rgb, 0.2f, 0.4f, 0.8f, kTolerance);
}

// Unlike Assign, which resamples onto the target's own grid, a conversion replaces the grid: the
// 81 samples over 380 to 780 nm become 3 over 500 to 600 nm. The luminance of 0.25 is copied, not
// derived from the samples.
TEST(ConvertSpectrum, SampledToSampledTakesRangeCountAndLuminance) {
    SampledSpectrum source(500.0f, 600.0f, 3);
    source.SetSample(2, 4.0f);
    source.SetLuminance(0.25f);
    SampledSpectrum target = MakeVisible(1.0f);
    ConvertSpectrum(source, target);
    EXPECT_EQ(target.GetMinWavelength(), 500.0f);
    EXPECT_EQ(target.GetMaxWavelength(), 600.0f);
    EXPECT_EQ(target.GetSampleCount(), 3u);
    EXPECT_EQ(target.GetSample(2), 4.0f);
    EXPECT_EQ(target.GetLuminance(), 0.25f);
}

// The base kind stands for black, so converting from it must overwrite the target's old contents
// in each of the three kinds.
TEST(ConvertSpectrum, FromBaseZeroesTheTarget) {
    const Spectrum base;
    MatrixRGBSpectrum rgb(1.0f, 2.0f, 3.0f);
    ConvertSpectrum(base, rgb);
    EXPECT_TRUE(rgb.IsBlack());
    RGBSpectrum xyz(1.0f, 2.0f, 3.0f);
    ConvertSpectrum(base, xyz);
    EXPECT_TRUE(xyz.IsBlack());
    SampledSpectrum sampled = MakeVisible(2.0f);
    ConvertSpectrum(base, sampled);
    // Checks a sample as well as IsBlack, because the latter looks only at the stored luminance
    // and would miss samples left at 2.
    EXPECT_EQ(sampled.GetSample(40), 0.0f);
    EXPECT_TRUE(sampled.IsBlack());
}

// An unknown kind differs from the base kind: a conversion from it leaves the target as it was
// instead of zeroing it.
TEST(ConvertSpectrum, UnknownKindChangesNothing) {
    const UnknownKindSpectrum unknown;
    MatrixRGBSpectrum rgb(1.0f, 2.0f, 3.0f);
    ConvertSpectrum(unknown, rgb);
    ExpectComponents(rgb, 1.0f, 2.0f, 3.0f, 0.0f);
    UnknownKindSpectrum target;
    ConvertSpectrum(rgb, target);  // nothing to do, nothing to crash

    // Arithmetic then sees an operand of (0, 0, 0).
    rgb.Add(unknown);
    ExpectComponents(rgb, 1.0f, 2.0f, 3.0f, 0.0f);
    // Multiplying shows the zero operand that adding cannot: adding (0, 0, 0) looks the same as
    // doing nothing, but the product has to turn black.
    rgb.Multiply(unknown);
    EXPECT_TRUE(rgb.IsBlack());
}

}  // namespace
}  // namespace vsdk
