// test_bsdf.cpp: the scattering interface's shared routines, defaults and colour decoding.
// The scattering parts under test never read the hit, so a default record serves.
#include "materials/bsdf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

// In two's complement -1025 is -1 - 1024, so the default mask has every bit set but the one worth
// 1024. The AND with kForceGlossySampling checks that this flag is the bit left out.
TEST(ScatteringSample, DefaultsRequestEverythingButForcedGlossySampling) {
    const ScatteringSample s;
    EXPECT_EQ(s.componentMask, -1025);
    EXPECT_EQ(s.componentMask & ScatteringComponent::kForceGlossySampling, 0);
    EXPECT_TRUE(s.importanceSampling);
    EXPECT_TRUE(s.tracerOption1);
    EXPECT_FALSE(s.tracerOption2);
    EXPECT_TRUE(s.russianRoulette);
    EXPECT_FALSE(s.lightTransport);
    EXPECT_FALSE(s.reversePdfs);
    EXPECT_EQ(s.diffuseSamples, 1u);
    EXPECT_EQ(s.glossySamples, 1u);
    EXPECT_EQ(s.translucentSamples, 1u);
    EXPECT_EQ(s.glossyTransmissionSamples, 1u);
    EXPECT_EQ(s.dispersionSamples, 3u);
    EXPECT_EQ(s.rouletteCap, 1.0f);
    EXPECT_EQ(s.specularRouletteCap, 1.0f);
    EXPECT_EQ(s.sampleIndex, 0);
    EXPECT_EQ(s.wavelength, -1.0f);
    EXPECT_EQ(s.survivalProbability, 1.0f);
    EXPECT_EQ(s.pdf, 1.0f);
    EXPECT_EQ(s.forwardPdf, 1.0f);
    EXPECT_EQ(s.reversePdf, 1.0f);
    EXPECT_EQ(s.sampledComponents, 0);
    EXPECT_EQ(s.sampleCount, 1u);
    EXPECT_EQ(s.random, nullptr);
    EXPECT_EQ(s.channelWeights, nullptr);
    EXPECT_EQ(s.callerData, 0);
}

TEST(BSDF, BaseScattersNothing) {
    // The handle is empty, yet Get() is dereferenced, so an empty handle has to yield a real
    // object that does nothing. The kBase check further down pins that object to the plain base
    // class.
    const BSDF& base = *Handle<BSDF>().Get();
    HitRecord hit;
    const Point3D wo{0, 0, 1}, wi{0.3f, 0, 1};
    // Three distinct values make a write to any channel visible in the comparison after Evaluate.
    RGB out{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(base.Evaluate(wo, hit, wi, out, -1), 0);
    EXPECT_EQ(out, (RGB{0.1f, 0.2f, 0.3f}));
    EXPECT_FALSE(base.CanScatter(wo, hit, wi, -1));
    EXPECT_FALSE(base.GetComponentColor(wo, hit, out, ScatteringComponent::kDiffuse));

    ScatteringSample sample;
    Point3D direction{9, 9, 9};
    EXPECT_FALSE(base.Sample(wo, hit, sample, direction, out));
    // A fresh sample starts with survival probability 1, so the 0 read here was written by the
    // refused Sample call.
    EXPECT_EQ(sample.survivalProbability, 0.0f);
    EXPECT_EQ(base.GetPDF(wo, hit, sample, wi, false), 0.0f);
    EXPECT_EQ(base.GetScatteringProbability(wo, hit, sample), 0.0f);
    // A zero density makes the shared weight routine refuse without writing anything.
    EXPECT_FALSE(base.EvaluateSampleWeight(wo, hit, sample, wi, out, false));
    EXPECT_EQ(sample.pdf, 1.0f);

    EXPECT_EQ(base.GetKind(), ScatteringKind::kBase);
    EXPECT_EQ(base.GetActiveComponents(), 0);
    EXPECT_TRUE(base.GetComponentEvaluator(ScatteringComponent::kDiffuse).IsEmpty());
    EXPECT_TRUE(base.IsUniform());
    EXPECT_EQ(base.GetGlossyShare(), 0.0f);
    EXPECT_EQ(base.GetGlossyShareAtMasked(hit, -1), 0.0f);
    EXPECT_EQ(base.GetRefractiveIndex(nullptr), 0.0f);
    EXPECT_FALSE(BSDF().SetOuterMedium(1.5f, nullptr));
}

// A material whose density and value the test chooses; it records what the shared
// routine asks of it.
class ScriptedBSDF : public BSDF {
  public:
    // These three fields are the scripted answers, set by a test before it calls the shared
    // routine.
    float pdf = 0.5f;
    int32_t components = ScatteringComponent::kDiffuse;
    RGB value{0.2f, 0.4f, 0.6f};
    // Mutable because the overrides are const and still have to note their arguments.
    mutable int32_t askedMask = 0;
    mutable bool askedOnlySampled = false;

    int32_t Evaluate(const Point3D&, HitRecord&, const Point3D&, RGB& out,
                     int32_t mask) const override {
        askedMask = mask;
        // With no components the colour is left untouched, so whatever the caller had in it
        // survives this call. That forces the shared routine to clear the weight itself.
        if (components != 0) out = value;
        return components;
    }
    float GetPDF(const Point3D&, HitRecord&, const ScatteringSample&, const Point3D&,
                 bool onlySampled) const override {
        askedOnlySampled = onlySampled;
        return pdf;
    }
};

// EvaluateSampleWeight asks GetPDF for the density and Evaluate for the value, then stores the
// density and components in the sample. A density that is not above zero makes it return false
// with the weight and sample unchanged.
TEST(BSDF, EvaluateSampleWeightDividesTheValueByTheDensity) {
    struct Case {
        const char* name;
        float pdf;
        int32_t components;
        bool result;
        RGB weight;  // expected; the weight starts as (1, 2, 3)
        float samplePdf;
        int32_t sampledComponents;
    };
    // NaN compares false with everything, so a guard written as pdf <= 0 would let it through to
    // the division.
    const float nan = std::nanf("");
    HitRecord hit;
    // In the first case (0.2, 0.4, 0.6) divided by 0.5 gives (0.4, 0.8, 1.2). With no components
    // the call still succeeds and the weight is black, not (1, 2, 3) divided by 0.25.
    const Case cases[] = {
        {"positive density", 0.5f, 2, true, {0.4f, 0.8f, 1.2f}, 0.5f, 2},
        // The caller's stale weight must not come back divided.
        {"no component contributes", 0.25f, 0, true, {0, 0, 0}, 0.25f, 0},
        {"zero density", 0.0f, 2, false, {1, 2, 3}, 7.0f, 99},
        {"negative density", -1.0f, 2, false, {1, 2, 3}, 7.0f, 99},
        {"density not a number", nan, 2, false, {1, 2, 3}, 7.0f, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBSDF bsdf;
        bsdf.pdf = c.pdf;
        bsdf.components = c.components;
        ScatteringSample sample;
        sample.componentMask = 30;
        // 7 and 99 match no scripted answer, so finding them afterwards proves that a refusal left
        // the sample alone.
        sample.pdf = 7.0f;
        sample.sampledComponents = 99;
        RGB weight{1, 2, 3};
        EXPECT_EQ(bsdf.EvaluateSampleWeight({0, 0, 1}, hit, sample, {0, 0, 1}, weight, true),
                  c.result);
        EXPECT_TRUE(bsdf.askedOnlySampled);
        EXPECT_FLOAT_EQ(weight.r, c.weight.r);
        EXPECT_FLOAT_EQ(weight.g, c.weight.g);
        EXPECT_FLOAT_EQ(weight.b, c.weight.b);
        EXPECT_FLOAT_EQ(sample.pdf, c.samplePdf);
        EXPECT_EQ(sample.sampledComponents, c.sampledComponents);
        // The mask is checked only for accepted densities, since a refusal has no need to evaluate
        // the material.
        if (c.result) {
            EXPECT_EQ(bsdf.askedMask, 30);
        }
    }
}

// Only Sample is overridden here, so the inherited SampleComponent has to reach it through the
// virtual call and do the sequence bookkeeping itself.
TEST(BSDF, DefaultSequenceIsOneSampleOfTheClass) {
    struct OneDirection : BSDF {
        bool Sample(const Point3D&, HitRecord&, ScatteringSample& sample, Point3D& direction,
                    RGB& weight) const override {
            direction = {0, 0, 1};
            weight = {1, 1, 1};
            sample.sampledComponents = ScatteringComponent::kSpecularReflection;
            return true;
        }
    };
    HitRecord hit;
    ScatteringSample sample;
    // Starting from 5 shows that the default sequence resets the count to 1. The index likewise
    // goes from its default 0 to -1, which marks the end.
    sample.sampleCount = 5;
    Point3D direction;
    RGB weight;
    EXPECT_TRUE(OneDirection().SampleComponent({0, 0, 1}, hit, sample, direction, weight));
    EXPECT_EQ(sample.sampleIndex, -1);
    EXPECT_EQ(sample.sampleCount, 1u);
    EXPECT_EQ(sample.sampledComponents, ScatteringComponent::kSpecularReflection);

    // The base's own Sample absorbs: the sequence still ends at the first call.
    ScatteringSample absorbed;
    EXPECT_FALSE(BSDF().SampleComponent({0, 0, 1}, hit, absorbed, direction, weight));
    EXPECT_EQ(absorbed.sampleIndex, -1);
    EXPECT_EQ(absorbed.survivalProbability, 0.0f);
}

// A correction changes the colour in place and returns nothing.
void Halve(RGB& color) {
    color = color * 0.5f;
}

TEST(DecodeMaterialColor, SquareFlagThenCorrection) {
    struct Case {
        const char* name;
        ColorCorrection correction;
        bool square;
        RGB expected;  // of (0.5, 0.5, 1)
    };
    // Squaring and halving both turn 0.5 into 0.25, so the blue channel tells them apart: 1
    // squared stays 1, while 1 halved is 0.5. All these values are exact in binary, which allows
    // plain equality.
    const Case cases[] = {
        {"square flag", nullptr, true, {0.25f, 0.25f, 1.0f}},
        {"square flag wins over the correction", Halve, true, {0.25f, 0.25f, 1.0f}},
        {"correction", Halve, false, {0.25f, 0.25f, 0.5f}},
        {"nothing set", nullptr, false, {0.5f, 0.5f, 1.0f}},
    };
    // This is a reference to shared state that DecodeMaterialColor reads, so each Set below
    // affects later decoding too.
    ColorDecoding& decoding = GetMaterialColorDecoding();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decoding.Set(c.correction, 2.2f, c.square);
        RGB color{0.5f, 0.5f, 1.0f};
        DecodeMaterialColor(color);
        EXPECT_EQ(color, c.expected);
        // The value 2.2 is stored and read back but not applied by decoding: with nothing else
        // set, 0.5 stays 0.5.
        EXPECT_EQ(decoding.GetValue(), 2.2f);
    }
    // Puts the shared decoding back to neutral, or the last case's value would leak into other
    // tests in the same process.
    decoding.Set(nullptr, 1.0f, false);
}

}  // namespace
}  // namespace vsdk
