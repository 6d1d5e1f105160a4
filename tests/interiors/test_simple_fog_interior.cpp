// test_simple_fog_interior.cpp: the homogeneous fog against Beer–Lambert, its closed-form
// emission, the stratified in-scattering mean and the laws of its two samplers.
#include "interiors/simple_fog_interior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "direct_light_estimators/direct_light_estimator.h"
#include "foundation/accumulation_buffer.h"
#include "ray_tracers/ray_tracer.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "support/parameter_cases.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

using test_support::KernelContext;
using test_support::RecordingLog;

// Ties attenuation distance to falloff: at distance d half the light is left, so the falloff is ln
// 2 / d. A distance of 2 gives 0.6931 / 2 = 0.3466.
constexpr double kLn2 = 0.69314718055994531;

// A failed ASSERT leaves only this helper, so the calling test runs on with the parameter
// unchanged.
void Set(SimpleFogInterior& fog, const char* name, const ParameterValue& value) {
    ASSERT_TRUE(fog.SetParameter(name, value, nullptr)) << name;
}

// A refused read is recorded as a failure but does not stop the test; the caller then compares
// whatever colour the value holds.
RGB GetColor(SimpleFogInterior& fog, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(fog.GetParameter(name, value, nullptr)) << name;
    return value.GetRGB();
}

float GetReal(SimpleFogInterior& fog, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(fog.GetParameter(name, value, nullptr)) << name;
    return value.GetReal();
}

// Answers (1, 1, 1) at every medium point and remembers what it was asked.
class UnitEstimator final : public DirectLightEstimator {
  public:
    // Const because the interface is, hence the mutable records. They are filled without a lock,
    // so this estimator must not be active while several threads integrate.
    bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator*,
                          uint32_t) const override {
        ++calls;
        // Kept as a bare address for comparing identity; it does not keep the medium alive.
        media.push_back(point.medium.Get());
        positions.push_back(point.position);
        out = RGB(1, 1, 1);
        return true;
    }
    mutable uint32_t calls = 0;
    mutable std::vector<const Interior*> media;
    mutable std::vector<Point3D> positions;
};

// A fog of a kernel: a recording log, an active scene with global settings and, when asked,
// the unit estimator as the active direct-light estimator.
class SimpleFogInScattering : public ::testing::Test {
  protected:
    // The initialisers rely on the member order: log is declared before context, whose log stream
    // wraps it. The tests keep the bare pointer to read the text that was logged.
    SimpleFogInScattering() : log(new RecordingLog()), context(false, Handle<LogStream>(log)) {
        Handle<Scene> scene(new Scene());
        scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        context.kernel->ActiveScene() = scene;
        // The fog is a plain member that the kernel did not create, so it is adopted here. The
        // tests need that link for the fog to find the scene's step and the active estimator.
        context.kernel->Adopt(fog);
    }

    // Not part of the set-up: a test that leaves this call out runs with an empty estimator cell,
    // which is how the missing-estimator warning is provoked.
    void UseEstimator() { context.kernel->ActiveDirectLightEstimator() = estimatorCell; }
    // The step is a length held by the scene, not by the fog. A segment of length 4 with a step of
    // 0.01 is cut into 400 strata.
    void SetScatterDensity(float step) {
        ASSERT_TRUE(context.kernel->ActiveScene()->globalSettings->SetParameter(
            "Scatter Density", ParameterValue::Real(step), nullptr));
    }

    RecordingLog* log;
    KernelContext context;
    SimpleFogInterior fog;
    // Must stay above estimatorCell, which is initialised from it. The bare pointer gives the
    // tests the recorded calls, whether or not the cell is made active.
    UnitEstimator* estimator = new UnitEstimator();
    Handle<DirectLightEstimator> estimatorCell{estimator};
};

// Makes fog grey of extinction sigma, scattering scatter × white.
void MakeScattering(SimpleFogInterior& fog, float sigma, float scatter) {
    // Sets the falloff directly rather than through the attenuation distance, so that sigma can
    // also be zero or negative, as some cases below need.
    Set(fog, "Falloff", ParameterValue(RGB(sigma, sigma, sigma)));
    Set(fog, "Scatter Intensity", ParameterValue::Real(scatter));
}

// A fog as created has no effect: it counts as void, its simplified clone is empty, and both
// integrators return false without writing their output.
TEST(SimpleFogInterior, ByNameIsAVoidFogWithItsParameterList) {
    KernelContext context;
    const Handle<Module> module = context.Create("Simple Fog Interior");
    ASSERT_FALSE(module.IsEmpty());
    EXPECT_EQ(module->GetType(), 19u);
    EXPECT_EQ(module->GetVersion(), "1.02");
    EXPECT_EQ(module->GetLabel(), "Simple Fog Interior");
    EXPECT_TRUE(module->IsVoid());
    EXPECT_TRUE(module->CloneSimplified().IsEmpty());
    auto& fog = static_cast<SimpleFogInterior&>(*module);
    RGB out(9, 9, 9);
    EXPECT_FALSE(fog.GetTransmittance({0, 0, 0}, {0, 0, 5}, out));
    EXPECT_FALSE(fog.IntegrateVolume({0, 0, 0}, {0, 0, 5}, out, nullptr, 0));
    EXPECT_EQ(out, RGB(9, 9, 9));

    // The order counts too. Names such as "Attenuation Distance", "Emittance" and "N-K File" are
    // accepted by SetParameter but are not listed here.
    EXPECT_EQ(
        test_support::ToTexts(fog.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Absorption", "Falloff", "Emittance Color", "Emittance Intensity",
                                  "Scatter Color", "Scatter Intensity", "Absorption Bias"}));
    EXPECT_EQ(fog.GetParameterGroupCount(), 1u);
    EXPECT_EQ(fog.GetParameterGroupName(0), "Fog");
    ASSERT_EQ(fog.GetParameterGroupSize(0), 4u);
    // The group shows the combined "Emittance" and "Scatter", whereas the name list above has
    // their colour and intensity parts.
    const char* items[] = {"Absorption", "Emittance", "Scatter", "Falloff"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fog.GetParameterGroupItem(0, i), items[i]);
        EXPECT_EQ(fog.GetParameterGroupItemFlag(0, i), 1u);
    }
    // Indices one past the end are answered with an empty name and a size of zero.
    EXPECT_EQ(fog.GetParameterGroupItem(0, 4), "");
    EXPECT_EQ(fog.GetParameterGroupSize(1), 0u);
}

// One fog is carried through the whole test, so later expectations build on the values set
// earlier.
TEST(SimpleFogInterior, ParametersReadBackThroughTheirAliases) {
    SimpleFogInterior fog;
    Set(fog, "Attenuation Distance", ParameterValue::Real(2));
    test_support::ExpectColor(GetColor(fog, "Falloff"), RGB(0.34657359f, 0.34657359f, 0.34657359f));
    EXPECT_NEAR(GetReal(fog, "Attenuation Distance"), 2.0f, 1e-6f);
    Set(fog, "Falloff", ParameterValue(RGB(1, 2, 4)));
    // The distance is read from the largest falloff component: for (1, 2, 4) it is ln 2 / 4 =
    // 0.1733.
    EXPECT_NEAR(GetReal(fog, "Attenuation Distance"), kLn2 / 4, 1e-7);
    // Zero stands for no falloff in both directions, which avoids dividing ln 2 by zero. The
    // Integer also shows that a real parameter takes other numeric types.
    Set(fog, "Attenuation Distance", ParameterValue::Integer(0));
    EXPECT_EQ(GetColor(fog, "Falloff"), RGB(0, 0, 0));
    EXPECT_EQ(GetReal(fog, "Attenuation Distance"), 0.0f);

    Set(fog, "Emittance", ParameterValue(RGB(1, 0.5f, 0)));
    EXPECT_EQ(GetColor(fog, "Emittance"), RGB(1, 0.5f, 0));
    Set(fog, "Emittance Intensity", ParameterValue::Integer(2));
    // The combined name reads back as colour times intensity, 2 × (1, 0.5, 0), while "Emittance
    // Color" below still gives the colour alone.
    EXPECT_EQ(GetColor(fog, "Emittance"), RGB(2, 1, 0));
    EXPECT_EQ(GetColor(fog, "Emittance Color"), RGB(1, 0.5f, 0));
    Set(fog, "Scatter", ParameterValue(RGB(0.5f, 0.5f, 1)));
    // True counts as an intensity of 1, so the scatter colour reads back unscaled.
    Set(fog, "Scatter Intensity", ParameterValue::Boolean(true));
    EXPECT_EQ(GetColor(fog, "Scatter"), RGB(0.5f, 0.5f, 1));

    // The write-only forms act on the falloff, never on the absorption.
    Set(fog, "Absorption Color", ParameterValue(RGB(1, 2, 4)));
    // Scales the colour just set: 0.5 × (1, 2, 4) gives the falloff (0.5, 1, 2).
    Set(fog, "Absorption Intensity", ParameterValue::Real(0.5f));
    EXPECT_EQ(GetColor(fog, "Falloff"), RGB(0.5f, 1, 2));
    EXPECT_EQ(GetColor(fog, "Absorption"), RGB(1, 1, 1));
    ParameterValue value;
    EXPECT_FALSE(fog.GetParameter("Absorption Intensity", value, nullptr));
    EXPECT_FALSE(fog.GetParameter("Absorption Color", value, nullptr));
    EXPECT_FALSE(fog.GetParameter("N-K File", value, nullptr));
    // Parameter names are case-sensitive.
    EXPECT_FALSE(fog.SetParameter("falloff", ParameterValue(RGB(1, 1, 1)), nullptr));
    // A colour parameter given another type reads black.
    Set(fog, "Absorption Bias", ParameterValue::Real(0.5f));
    // The set itself succeeded: a wrong type is not refused here but stored as black.
    EXPECT_EQ(GetColor(fog, "Absorption Bias"), RGB(0, 0, 0));
    EXPECT_FALSE(fog.IsVoid());

    // A bias other than black lets the clone check below tell a copied value from a black one.
    Set(fog, "Absorption Bias", ParameterValue(RGB(0.25f, 0, 0)));
    fog.SetLabel("Mist");
    const Handle<Module> clone = fog.Clone();
    auto& copy = static_cast<SimpleFogInterior&>(*clone);
    EXPECT_EQ(copy.GetLabel(), "Mist");
    EXPECT_EQ(GetColor(copy, "Falloff"), RGB(0.5f, 1, 2));
    EXPECT_EQ(GetColor(copy, "Absorption Bias"), RGB(0.25f, 0, 0));
    EXPECT_EQ(GetColor(copy, "Emittance"), RGB(2, 1, 0));
}

TEST(SimpleFogInterior, TransmittanceFollowsBeerLambertDownToTheBias) {
    SimpleFogInterior fog;
    Set(fog, "Attenuation Distance", ParameterValue::Real(2));
    RGB out;
    // The segment has length 2, equal to the attenuation distance, so half the light is left. It
    // starts away from the origin because only the length may count.
    ASSERT_TRUE(fog.GetTransmittance({1, 1, 1}, {1, 1, 3}, out));
    test_support::ExpectColor(out, RGB(0.5f, 0.5f, 0.5f));
    Set(fog, "Absorption Bias", ParameterValue(RGB(0.2f, 0.2f, 0.2f)));
    ASSERT_TRUE(fog.GetTransmittance({0, 0, 0}, {0, 2, 0}, out));
    // The bias is a floor and the exponential fills the rest: 0.2 + (1 − 0.2) × 0.5 = 0.6.
    test_support::ExpectColor(out, RGB(0.6f, 0.6f, 0.6f));
    Set(fog, "Absorption", ParameterValue(RGB(0.5f, 1, 1)));
    // Over this length the exponential vanishes in float. Red ends at the bias like the other
    // channels although its absorption is 0.5, so that colour scales only the decaying part.
    ASSERT_TRUE(fog.GetTransmittance({0, 0, 0}, {0, 1e4f, 0}, out));
    test_support::ExpectColor(out, RGB(0.2f, 0.2f, 0.2f));
    // Without falloff neither absorption nor bias applies.
    Set(fog, "Falloff", ParameterValue(RGB(0, 0, 0)));
    out = RGB(7, 7, 7);
    // False tells the caller that nothing is attenuated, and the output keeps its old value.
    EXPECT_FALSE(fog.GetTransmittance({0, 0, 0}, {0, 2, 0}, out));
    EXPECT_EQ(out, RGB(7, 7, 7));
}

TEST(SimpleFogInterior, EmissionIsIntegratedAlongTheSegment) {
    struct Case {
        float sigma;
        RGB expected;
    };
    // 2 × (1, 0.5, 0) × (1 − e^(−σL))/σ over L = 4, and × L without falloff.
    const Case cases[] = {{0.5f, {3.4586589f, 1.7293294f, 0}}, {0.0f, {8, 4, 0}}};
    // The second case has a sigma of 0, where the closed form would divide by zero; its limit is
    // the length itself, so red gives 2 × 4 = 8.
    for (const Case& c : cases) {
        SimpleFogInterior fog;
        Set(fog, "Emittance", ParameterValue(RGB(1, 0.5f, 0)));
        Set(fog, "Emittance Intensity", ParameterValue::Real(2));
        Set(fog, "Falloff", ParameterValue(RGB(c.sigma, c.sigma, c.sigma)));
        RGB out(9, 9, 9);
        // Emission alone needs no random numbers, so a null generator will do.
        ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 0, 4}, out, nullptr, 0));
        test_support::ExpectColor(out, c.expected, 2e-6f);
    }
}

TEST_F(SimpleFogInScattering, InScatteringIsTheStratifiedMeanOfTransmittedLight) {
    UseEstimator();
    SetScatterDensity(0.01f);
    MakeScattering(fog, 0.5f, 0.2f);
    RandomGenerator generator;
    generator.Seed(3);
    RGB out;
    // 0.2 × mean of e^(−0.5 r) over r in [0, 4] = 0.1 × (1 − e^(−2)).
    ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 4, 0}, out, &generator, 0));
    EXPECT_NEAR(out.r, 0.0864665f, 0.0864665f * 1e-3f);
    EXPECT_NEAR(out.b, 0.0864665f, 0.0864665f * 1e-3f);
    // Length 4 divided by the step of 0.01.
    EXPECT_EQ(estimator->calls, 400u);
    // Every query is a point of the segment inside this fog, one per stratum.
    for (uint32_t i = 0; i < estimator->calls; ++i) {
        EXPECT_EQ(estimator->media[i], &fog);
        const Point3D& p = estimator->positions[i];
        EXPECT_EQ(p.x, 0.0f);
        // Calls arrive in order along the segment, so call i lies in [0.01 i, 0.01 (i + 1)]. The
        // slack of 1e-5 covers float rounding.
        EXPECT_GE(p.y, 0.01f * float(i) - 1e-5f);
        EXPECT_LE(p.y, 0.01f * float(i + 1) + 1e-5f);
    }
    EXPECT_EQ(log->text, "");

    // A clone hands out itself as the medium.
    const Handle<Module> clone = fog.Clone();
    // Drops the 400 entries of the original fog, so that entry 0 belongs to the clone. The test
    // does not adopt the clone, so cloning must carry over the link to the kernel.
    estimator->media.clear();
    ASSERT_TRUE(static_cast<SimpleFogInterior&>(*clone).IntegrateVolume({0, 0, 0}, {0, 0.05f, 0},
                                                                        out, &generator, 0));
    ASSERT_FALSE(estimator->media.empty());
    EXPECT_EQ(estimator->media[0], clone.Get());
}

TEST_F(SimpleFogInScattering, StrataAreBoundedAndShortSegmentsGetNone) {
    UseEstimator();
    MakeScattering(fog, 0.5f, 0.2f);
    // A step of 0 would ask for billions of strata: the count is capped, the mean still holds.
    SetScatterDensity(0.0f);
    RGB out;
    // A null generator is accepted here too, and the mean keeps the same tolerance without random
    // offsets.
    ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 4, 0}, out, nullptr, 0));
    EXPECT_EQ(estimator->calls, SimpleFogInterior::kMaxStrata);
    EXPECT_NEAR(out.g, 0.0864665f, 0.0864665f * 1e-3f);

    SetScatterDensity(1.0f);
    // The estimator counts across the whole test, so each count needs a fresh start.
    estimator->calls = 0;
    out = RGB(9, 9, 9);
    // 0.5 / 1 is less than one whole stratum, so the estimator is not asked. The call still
    // succeeds and overwrites the output with black.
    ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 0.5f, 0}, out, nullptr, 0));
    EXPECT_EQ(estimator->calls, 0u);
    EXPECT_EQ(out, RGB(0, 0, 0));
    // A negative step gives no strata either.
    SetScatterDensity(-1.0f);
    // 4 / −1 is negative and must end as zero strata; converted straight to an unsigned count it
    // could become huge.
    ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 4, 0}, out, nullptr, 0));
    EXPECT_EQ(estimator->calls, 0u);
}

TEST_F(SimpleFogInScattering, WithoutAnEstimatorOnlyEmissionIsAdded) {
    SetScatterDensity(0.01f);
    MakeScattering(fog, 0.0f, 0.2f);
    Set(fog, "Emittance", ParameterValue(RGB(1, 1, 1)));
    RGB out;
    // Without falloff the emission is 1 × 4. The missing estimator costs only the in-scattering:
    // the call still returns true.
    ASSERT_TRUE(fog.IntegrateVolume({0, 0, 0}, {0, 4, 0}, out, nullptr, 0));
    test_support::ExpectColor(out, RGB(4, 4, 4), 1e-5f);
    // The whole log is compared, so the warning must appear once for the segment, not once for
    // each of its 400 strata.
    EXPECT_EQ(log->text, "Warning: Active direct light estimator is null\n");
}

// A ray tracer whose render sends segments through a fog from several threads at once;
// optionally its set-up first takes the direct-light estimator as the engine's tracers do,
// which reports an empty cell.
class FogSegmentTracer final : public RayTracer {
  public:
    static constexpr uint32_t kThreads = 4;
    static constexpr uint32_t kSegments = 200;

    // A null setUpKernel leaves the set-up step out. The fog is held by reference and must outlive
    // each render.
    FogSegmentTracer(const SimpleFogInterior& fog, Kernel* setUpKernel)
        : m_fog(fog), m_setUpKernel(setUpKernel) {}
    bool Render(AccumulationBuffer&) override {
        // Called only for its side effect, the report of an empty cell; the result is dropped.
        if (m_setUpKernel != nullptr) m_setUpKernel->GetActiveDirectLightEstimator();
        std::vector<std::thread> workers;
        for (uint32_t thread = 0; thread < kThreads; ++thread) {
            // The thread number is captured by value because the loop variable changes while
            // workers run. The fog is shared by all of them, and each has its own output colour.
            workers.emplace_back([this, thread] {
                for (uint32_t i = 0; i < kSegments; ++i) {
                    RGB out;
                    m_fog.IntegrateVolume({0, 0, 0}, {0, 4, 0}, out, nullptr, thread);
                }
            });
        }
        // Each worker must be joined before the vector goes, since destroying a joinable
        // std::thread ends the program. It also keeps all integration inside the render.
        for (std::thread& worker : workers)
            worker.join();
        return true;
    }

  private:
    const SimpleFogInterior& m_fog;
    Kernel* m_setUpKernel;
};

// Each render makes 4 × 200 = 800 calls from four threads, yet may add just one warning.
TEST_F(SimpleFogInScattering, AMissingEstimatorIsReportedOncePerRender) {
    constexpr uint32_t kRenders = 3;
    SetScatterDensity(0.01f);
    MakeScattering(fog, 0.0f, 0.2f);
    const std::string warning = "Warning: Active direct light estimator is null\n";
    // In the second round the set-up reports the empty cell first, and the workers must then stay
    // silent.
    for (const bool setUpTakesTheEstimator : {false, true}) {
        SCOPED_TRACE(setUpTakesTheEstimator);
        log->text.clear();
        Kernel* setUp = setUpTakesTheEstimator ? context.kernel.get() : nullptr;
        context.kernel->SetActiveRayTracer(Handle<RayTracer>(new FogSegmentTracer(fog, setUp)));
        for (uint32_t render = 1; render <= kRenders; ++render) {
            AccumulationBuffer image;
            ASSERT_TRUE(context.kernel->Render(image));
            size_t count = 0;
            for (size_t at = log->text.find(warning); at != std::string::npos;
                 at = log->text.find(warning, at + 1)) {
                ++count;
            }
            // The log is not cleared between renders, so the count grows 1, 2, 3. A warning given
            // once per kernel would stay at 1.
            EXPECT_EQ(count, render);
        }
    }
}

// Kolmogorov–Smirnov distance of the samples to the exponential law of rate lambda.
double ExponentialKSDistance(std::vector<double> samples, double lambda) {
    // Sorts its own copy, since samples is passed by value; the steps of the empirical
    // distribution need ascending order.
    std::sort(samples.begin(), samples.end());
    const double n = double(samples.size());
    double distance = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double cdf = 1.0 - std::exp(-lambda * samples[i]);
        // At sample i the empirical distribution jumps from i/n to (i + 1)/n, so the gap to the
        // law is measured on both sides of the jump.
        distance = std::max({distance, cdf - double(i) / n, double(i + 1) / n - cdf});
    }
    return distance;
}

TEST(SimpleFogInterior, OpenRayDistancesAreExponential) {
    SimpleFogInterior fog;
    MakeScattering(fog, 0.5f, 1.0f);
    // Distances are drawn with one rate for all channels, the luminance of the falloff. It comes
    // out slightly above 0.5, hence the mean of 1.9999988 rather than 2.
    const double density = RGB(0.5f, 0.5f, 0.5f).Luminance();
    EXPECT_NEAR(1.0 / density, 1.9999988, 1e-6);
    RandomGenerator generator;
    generator.Seed(11);
    ScatteringSample sample;
    sample.random = &generator;
    // A direction of length 2: distances are measured along the unit direction.
    const Ray ray = Ray::FromOrigin({1, 2, 3}, {0, 2, 0});
    constexpr int kSamples = 20000;
    std::vector<double> distances;
    for (int i = 0; i < kSamples; ++i) {
        RGB weight;
        Point3D point;
        if (!fog.SampleDistance(ray, sample, weight, point)) continue;
        // On an open ray with falloff an interaction is certain, so the survival probability is 1.
        EXPECT_EQ(sample.survivalProbability, 1.0f);
        // The ray starts at y = 2 and runs along +y, so this is the distance flown, whatever the
        // length of the direction.
        const double t = double(point.y) - 2.0;
        EXPECT_NEAR(point.x, 1.0f, 1e-6f);
        distances.push_back(t);
        // The density is σ̄·e^(−σ̄t) at the point drawn; a grey fog weighs 1/σ̄.
        EXPECT_NEAR(sample.pdf, density * std::exp(-density * t), 1e-4);
        EXPECT_NEAR(weight.g, 1.0 / density, 1e-4);
    }
    // Refused draws were skipped above; this keeps them below 1% so that they cannot distort the
    // distribution test.
    ASSERT_GT(distances.size(), size_t(kSamples * 0.99));
    // 0.1% critical value 1.95/√n.
    EXPECT_LT(ExponentialKSDistance(distances, density), 1.95 / std::sqrt(double(kSamples)));
}

TEST(SimpleFogInterior, ClosedSegmentsInteractBeforeTheirEnd) {
    SimpleFogInterior fog;
    MakeScattering(fog, 0.5f, 1.0f);
    RandomGenerator generator;
    generator.Seed(5);
    ScatteringSample sample;
    sample.random = &generator;
    const Ray segment = Ray::Segment({0, 0, 0}, {0, 0, 3});
    constexpr int kSamples = 20000;
    int interactions = 0;
    for (int i = 0; i < kSamples; ++i) {
        RGB weight;
        // A marker outside the segment, which shows whether a refused sample wrote the point.
        Point3D point(-1, -1, -1);
        if (fog.SampleDistance(segment, sample, weight, point)) {
            ++interactions;
            EXPECT_GT(point.z, 0.0f);
            EXPECT_LT(point.z, 3.0f);
        } else {
            EXPECT_EQ(point, Point3D(-1, -1, -1));
        }
        // The chance of interacting before the end, 1 − e^(−0.5 × 3) = 0.77687, is reported
        // whether or not this draw interacted.
        EXPECT_NEAR(sample.survivalProbability, 0.7768700f, 1e-5f);
    }
    const double p = 0.7768700;
    // Allows four standard errors: √(0.7769 × 0.2231 / 20000) = 0.0029, so about 0.012.
    EXPECT_NEAR(interactions / double(kSamples), p, 4 * std::sqrt(p * (1 - p) / kSamples));
}

TEST(SimpleFogInterior, DistanceSamplingRefusesUnboundedFlights) {
    struct Case {
        const char* what;
        float sigma;
        float scatter;
        float draw;
    };
    // With distance −ln(1 − u) / σ, a draw of 1 is infinitely far, a falloff of 0 divides by zero
    // and a negative one gives a negative distance. The last case has a valid distance but nothing
    // to scatter.
    const Case cases[] = {
        {"draw of 1", 0.5f, 1.0f, 1.0f},
        {"no falloff on an open ray", 0.0f, 1.0f, 0.5f},
        {"negative falloff", -0.5f, 1.0f, 0.5f},
        {"no scattering", 0.5f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SimpleFogInterior fog;
        MakeScattering(fog, c.sigma, c.scatter);
        RandomGenerator generator;
        // Queued numbers are handed out before generated ones, which fixes the draw for this case.
        generator.GetQueue().PushBack(c.draw);
        ScatteringSample sample;
        sample.random = &generator;
        RGB weight(7, 7, 7);
        Point3D point(7, 7, 7);
        EXPECT_FALSE(
            fog.SampleDistance(Ray::FromOrigin({0, 0, 0}, {1, 0, 0}), sample, weight, point))
            << c.what;
        // A refusal sets the survival probability to 0 and leaves point and weight as they were.
        EXPECT_EQ(sample.survivalProbability, 0.0f) << c.what;
        EXPECT_EQ(point, Point3D(7, 7, 7)) << c.what;
        EXPECT_EQ(weight, RGB(7, 7, 7)) << c.what;
    }
}

TEST(SimpleFogInterior, DirectionsAreUniformWithAConsistentDensityAndWeight) {
    SimpleFogInterior fog;
    Set(fog, "Scatter", ParameterValue(RGB(0.5f, 1, 0.25f)));
    Set(fog, "Scatter Intensity", ParameterValue::Real(0.8f));
    // The colour (0.5, 1, 0.25) times the intensity 0.8.
    const RGB sigmaS(0.4f, 0.8f, 0.2f);
    // The uniform density over the sphere, 1 / (4π).
    EXPECT_FLOAT_EQ(fog.GetPhasePDF({0, 0, 1}, {1, 0, 0}), 0.07957747f);
    for (const float p : {1.0f, 0.5f}) {
        RandomGenerator generator;
        generator.Seed(p == 1.0f ? 21 : 22);
        ScatteringSample sample;
        sample.random = &generator;
        // The cap limits the chance that a path goes on: at 0.5 about half the samples are
        // refused.
        sample.rouletteCap = p;
        EXPECT_EQ(fog.GetScatteringProbability({0, 0, 1}, {0, 0, 0}, sample), p);
        constexpr int kSamples = 100000;
        // Ten bands in z times eight sectors in angle. Equal steps in z cut equal areas from a
        // sphere, so uniform directions fill all 80 cells alike.
        std::vector<int> cells(80);
        double sum = 0, sumSquares = 0;
        for (int i = 0; i < kSamples; ++i) {
            RGB weight;
            Point3D d;
            // Refused samples stay in the mean as zero. At p = 0.5 the accepted ones must weigh
            // 0.8 / 0.5 = 1.6 for the mean to remain 0.8.
            double g = 0;
            if (fog.SampleDirection({0, 0, 1}, sample, weight, d)) {
                EXPECT_NEAR(LengthSquared(d), 1.0f, 1e-5f);
                EXPECT_EQ(sample.sampledComponents, 0x200);
                // The reported density includes the chance of going on, not just the phase
                // function.
                EXPECT_NEAR(sample.pdf, p * fog.GetPhasePDF({0, 0, 1}, d), 1e-9f);
                g = weight.g;
                const double phi = std::atan2(d.y, d.x) + M_PI;
                // z = 1 gives 10, one past the last band, so it is clamped to 9; an angle of a
                // full turn is likewise clamped to sector 7.
                const int zCell = std::min(9, int((d.z + 1.0) * 5));
                ++cells[zCell * 8 + std::min(7, int(phi / (2 * M_PI) * 8))];
            }
            EXPECT_EQ(sample.survivalProbability, p);
            sum += g;
            sumSquares += g * g;
        }
        // Expected counts come from the accepted samples, since at p = 0.5 only about half of them
        // reach a cell.
        const int accepted = std::accumulate(cells.begin(), cells.end(), 0);
        double chi = 0;
        for (const int c : cells) {
            const double expected = accepted / 80.0;
            chi += (c - expected) * (c - expected) / expected;
        }
        // 99.9% quantile of chi-square with 79 degrees of freedom.
        EXPECT_LT(chi, 124.0) << p;
        const double mean = sum / kSamples;
        const double error = std::sqrt((sumSquares / kSamples - mean * mean) / kSamples);
        EXPECT_NEAR(mean, sigmaS.g, 3 * std::max(error, 1e-7)) << p;
    }
    ScatteringSample sample;
    sample.rouletteCap = 0.5f;
    EXPECT_NEAR(sample.rouletteCap * fog.GetPhasePDF({0, 0, 1}, {0, 1, 0}), 0.039788736f, 1e-9f);

    RGB out(9, 9, 9);
    // The mask 0x1FF lacks the bit 0x200 under which the sampler reports its directions, so
    // nothing is evaluated and the output stays untouched.
    EXPECT_EQ(fog.EvaluateScattering({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, out, 0x1FF), 0u);
    EXPECT_EQ(out, RGB(9, 9, 9));
    EXPECT_EQ(fog.EvaluateScattering({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, out, 0x200), 0x200u);
    // The value is the scattering colour itself, without the phase density of 0.0796.
    test_support::ExpectColor(out, sigmaS);

    // A fog that does not scatter ends every path.
    SimpleFogInterior clear;
    // Back to a cap of 1, so that the survival probability of 0 below comes from the fog and not
    // from the cap.
    sample.rouletteCap = 1.0f;
    RGB weight;
    Point3D d;
    EXPECT_FALSE(clear.SampleDirection({0, 0, 1}, sample, weight, d));
    EXPECT_EQ(sample.survivalProbability, 0.0f);
}

// Writes an N-K file in nanometres over 380-780 nm; returns its path.
std::string WriteNK(const char* stem, const std::vector<std::pair<float, float>>& nk) {
    // The caller removes the file. Nine significant digits are enough for each float to read back
    // exactly.
    const std::string path = ::testing::TempDir() + stem + ".nk";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "0 380 780 %zu\n", nk.size());
    for (const auto& [n, k] : nk)
        std::fprintf(file, "%.9g %.9g\n", n, k);
    std::fclose(file);
    return path;
}

TEST(SimpleFogInterior, NKFilesGiveTheFalloffFromTheirExtinction) {
    // k proportional to the wavelength gives the flat absorption 4π · 10^-3 per unit.
    std::vector<std::pair<float, float>> flat;
    // Five samples from 380 to 780 nm in steps of 100. At 380 nm, k / λ = 3.8e-10 / 3.8e-7 = 1e-3,
    // and the ratio is the same at the others.
    for (int i = 0; i < 5; ++i)
        flat.push_back({1.5f, (380.0f + 100.0f * i) * 1e-12f});
    const std::string flatFile = WriteNK("fog_flat", flat);
    // With one sample the step over the range would be 400 / 0, so this file has to be refused.
    const std::string single = WriteNK("fog_single", {{1.5f, 1e-9f}});

    SimpleFogInterior fog;
    // Not white, so that the reset to white by the loaded file shows below; the bias, also set,
    // must survive the load.
    Set(fog, "Absorption", ParameterValue(RGB(0.5f, 0.5f, 0.5f)));
    Set(fog, "Absorption Bias", ParameterValue(RGB(0.1f, 0.1f, 0.1f)));
    Set(fog, "N-K File", ParameterValue(flatFile.c_str()));
    const RGB falloff = GetColor(fog, "Falloff");
    const float alpha = 0.012566371f;
    // The tolerances leave room for turning the spectrum into RGB, where a flat spectrum need not
    // give exactly equal channels.
    EXPECT_NEAR(falloff.Luminance(), alpha, alpha * 0.01f);
    EXPECT_NEAR(falloff.r, falloff.b, alpha * 0.05f);
    EXPECT_EQ(GetColor(fog, "Absorption"), RGB(1, 1, 1));
    EXPECT_EQ(GetColor(fog, "Absorption Bias"), RGB(0.1f, 0.1f, 0.1f));

    // Refused: one sample (no wavelength step), a missing file, a value that is no String.
    Set(fog, "Falloff", ParameterValue(RGB(1, 2, 3)));
    EXPECT_FALSE(fog.SetParameter("N-K File", ParameterValue(single.c_str()), nullptr));
    EXPECT_FALSE(fog.SetParameter("N-K File", ParameterValue("no/such/file.nk"), nullptr));
    EXPECT_FALSE(
        fog.SetParameter("N-K File", ParameterValue::File(String(flatFile.c_str())), nullptr));
    EXPECT_EQ(GetColor(fog, "Falloff"), RGB(1, 2, 3));
    // Removed only now: the File value above names a readable file, so its refusal must come from
    // the type.
    std::remove(flatFile.c_str());
    std::remove(single.c_str());
}

// Colours and numbers given as texts must be wholly finite numbers; others are refused.
TEST(SimpleFogInterior, TextsThatAreNotWhollyNumbersAreRefused) {
    SimpleFogInterior fog;
    Set(fog, "Absorption", ParameterValue(RGB(0.5f, 0.25f, 1)));
    Set(fog, "Emittance Intensity", ParameterValue::Real(2));
    test_support::ExpectOddTextsRefused(
        fog, {"Absorption", "Falloff", "Attenuation Distance", "Emittance", "Emittance Intensity",
              "Scatter", "Scatter Intensity"});
    // After the refusals a well-formed text, three numbers parted by spaces, is still taken as a
    // colour.
    Set(fog, "Absorption", ParameterValue("1 0.5 0"));
    EXPECT_EQ(GetColor(fog, "Absorption"), RGB(1, 0.5f, 0));
}

}  // namespace
}  // namespace vsdk
