// test_metropolis_light_transport.cpp: the Metropolis tracer's settings, its mutation step,
// its seed paths and passes, and its images of scenes with known radiance.
#include "path_space/metropolis_light_transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "environments/environment_preparation.h"
#include "geometry/ray.h"
#include "path_space/bidirectional_path_tracer.h"
#include "path_space_box.h"
#include "path_space_scenes.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using namespace path_space_test;

/// Keeps every item written, numbers included.
class FullLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override { return Add(item); }
    LogStream& operator<<(char c) override { return Add(std::string(1, c)); }
    LogStream& operator<<(int32_t v) override { return Add(std::to_string(v)); }
    LogStream& operator<<(uint32_t v) override { return Add(std::to_string(v)); }
    // Floats take the double overload so that both are printed alike with %g, which keeps six
    // significant digits: 1/12 is logged as 0.0833333.
    LogStream& operator<<(float v) override { return *this << static_cast<double>(v); }
    LogStream& operator<<(double v) override {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return Add(text);
    }
    std::string text;

  private:
    LogStream& Add(const std::string& item) {
        text += item;
        return *this;
    }
};

/// A kernel whose log keeps numbers, which the tracers of a test belong to (Tracer).
struct MetropolisScene {
    // The Handle given to the kernel owns the log, while the raw pointer stays here for the tests
    // to read the text. Members are initialised in the order of their declaration, so log has to
    // stay declared before kernel, whose initialiser uses it.
    MetropolisScene()
        : log(new FullLog()),
          kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)),
          scene(new Scene()) {
        kernel.SetActiveScene(scene);
        kernel.SetActiveEnvironment(Handle<Environment>(new OctreeEnvironment()));
        EnsureGlobalSettings(scene->globalSettings);
    }
    PinholeCamera& AddCamera(int32_t width, int32_t height) {
        auto* camera = new PinholeCamera();
        camera->SetResolution(width, height);
        scene->activeCamera = Handle<Camera>(camera);
        return *camera;
    }
    /// The camera at the origin at 64 × 64, a 4 × 4 Lambert square (ρ = 0.5) at z = 2 and a
    /// white inverse-square Omni Light of intensity 1 at (0, 0, 1): mean radiance 1/12.
    void SceneA(int32_t size = 64) {
        AddCamera(size, size);
        scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
    }
    /// The camera inside a closed cube of ρ = 0.5 walls emitting radiance 1 inward.
    void Furnace(int32_t size) {
        // A view ray hits a wall that emits 1 and reflects half of what arrives there, so the
        // radiance is 1 + 0.5 + 0.25 + …, close to 2 in every direction.
        AddCamera(size, size);
        scene->AddModel(InwardCube(Lambert(0.5f), WhiteDiffuseLight()));
    }

    FullLog* log;
    Kernel kernel;
    Handle<Scene> scene;
};

/// A tracer that renders into an image without saving it.
Handle<MetropolisLightTransport> Tracer(
    Kernel& kernel, std::initializer_list<std::pair<const char*, ParameterValue>> settings = {}) {
    Handle<MetropolisLightTransport> tracer(new MetropolisLightTransport());
    kernel.Adopt(*tracer);
    EXPECT_TRUE(tracer->SetParameter("Image Filename", ParameterValue(""), nullptr));
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(tracer->SetParameter(name, value, nullptr)) << name;
    return tracer;
}

// Only green is summed, which is enough for the grey scenes this is used on. RadianceScale turns
// the stored sums into radiance, so an image that holds the passes of two workers can be held
// against 1/12 just as a finished one can.
double ImageMean(const AccumulationBuffer& image) {
    double sum = 0;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x)
            sum += image.Pixel(x, y).g;
    }
    return sum / (double(image.Width()) * image.Height()) * image.RadianceScale();
}

/// The number after text in the log, or −1.
double LoggedNumber(const std::string& log, const std::string& text) {
    // The first occurrence counts; a caller that wants a later one passes a shortened log. atof
    // stops at the first character that cannot belong to a number, so for "brightness 0.083 (1%
    // error)" the result is 0.083.
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    return std::atof(log.c_str() + at + text.size());
}

TEST(MetropolisLightTransport, SettingsTable) {
    MetropolisLightTransport tracer;
    ParameterValue value;
    struct Read {
        const char* name;
        const char* text;  // String result, or null for a number
        double number;
    };
    for (const Read& r :
         {Read{"Seed Paths", nullptr, 50000}, Read{"Random Seed", "Automatic", 0},
          Read{"Super Sampling", "3x3", 0}, Read{"Image Filename", "temp.jpg", 0},
          Read{"Max Ray Tracing Depth", nullptr, 100}, Read{"Max Iterations", nullptr, 10000},
          Read{"Max Consecutive Rejections", nullptr, 200}, Read{"Filtering", "None", 0}}) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(tracer.GetParameter(r.name, value, nullptr));
        if (r.text != nullptr) {
            EXPECT_STREQ(value.GetString().CStr(), r.text);
        } else {
            EXPECT_EQ(value.GetInteger(), static_cast<int32_t>(r.number));
        }
    }
    // The comma operator finishes the read into value before GetReal is evaluated, which lets one
    // expression do both.
    EXPECT_FLOAT_EQ(
        (tracer.GetParameter("Large Step Probability", value, nullptr), value.GetReal()), 0.2f);
    EXPECT_EQ(tracer.GetPassCount(), 1u);
    EXPECT_STREQ(tracer.GetName().CStr(), "Metropolis Light Transport");
    EXPECT_EQ(tracer.GetType(), ModuleType::kRayTracer);

    struct Write {
        const char* name;
        ParameterValue value;
        bool accepted;
        const char* readsAs;  // String read back; null: the read is refused
    };
    // The rows run in order on one tracer, so a row depends on those above it. A refused write
    // must keep the last accepted value: after Gauss is taken, Bilinear is refused and the setting
    // still reads Gauss. An accepted write may still be unreadable: Filtering takes the integer 7
    // but then refuses to be read.
    const Write writes[] = {
        {"Seed Paths", ParameterValue("Automatic"), true, "Automatic"},
        {"Seed Paths", ParameterValue::Integer(-1), true, "Automatic"},
        {"Seed Paths", ParameterValue("Many"), false, "Automatic"},
        {"Filtering", ParameterValue::Integer(7), true, nullptr},
        {"Filtering", ParameterValue("Gauss"), true, "Gauss"},
        {"Filtering", ParameterValue("Bilinear"), false, "Gauss"},
        {"Filtering", ParameterValue::Real(1.0f), false, "Gauss"},
        // Any type names a file: other types name none.
        {"Image Filename", ParameterValue::Integer(1), true, ""},
        {"Random Seed", ParameterValue("12"), true, nullptr},
        {"Random Seed", ParameterValue("12abc"), false, nullptr},
        {"Random Seed", ParameterValue(""), false, nullptr},
        {"Super Sampling", ParameterValue("1x1"), true, "None"},
        {"Super Sampling", ParameterValue("2x2"), true, "2x2"},
        // The passes divide by the product of the factors.
        {"Super Sampling", ParameterValue("0x2"), false, "2x2"},
        {"Super Sampling", ParameterValue("65536x65536"), false, "2x2"},
        {"Super Sampling", ParameterValue("-1x-1"), false, "2x2"},
        {"Super Sampling", ParameterValue("big"), false, "2x2"},
        {"Super Sampling", ParameterValue("3x3abc"), false, "2x2"},
        {"Super Sampling", ParameterValue("3x3 extra"), false, "2x2"},
        {"Redistribution", ParameterValue::Boolean(true), true, nullptr},
        {"No Such Setting", ParameterValue::Integer(1), false, nullptr},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.name) + " " + std::to_string(&w - writes));
        EXPECT_EQ(tracer.SetParameter(w.name, w.value, nullptr), w.accepted);
        const bool read = tracer.GetParameter(w.name, value, nullptr);
        if (w.readsAs != nullptr) {
            ASSERT_TRUE(read);
            EXPECT_STREQ(value.GetString().CStr(), w.readsAs);
        } else if (std::string(w.name) == "Random Seed") {
            EXPECT_EQ(value.GetInteger(), 12);
        } else {
            EXPECT_FALSE(read);
        }
    }
    // An Integer is accepted for this Real setting and converted. The value 2 comes back as
    // written, so a number above 1 is not pulled back into the range of a probability.
    ASSERT_TRUE(tracer.SetParameter("Large Step Probability", ParameterValue::Integer(2), nullptr));
    tracer.GetParameter("Large Step Probability", value, nullptr);
    EXPECT_EQ(value.GetReal(), 2.0f);

    // The pointer leads to the tracer's own limits, not to a copy, so it also shows the zeros that
    // switching the redistribution off writes below. At this point the table above has switched it
    // on.
    const uint32_t* limits = tracer.GetRedistributionLimits();
    EXPECT_EQ(std::vector<uint32_t>(limits, limits + 5),
              (std::vector<uint32_t>{128, 128, 512, 512, 512}));
    tracer.SetParameter("Redistribution", ParameterValue::Boolean(false), nullptr);
    EXPECT_EQ(std::vector<uint32_t>(limits, limits + 5), (std::vector<uint32_t>(5, 0)));

    // Unlisted settings answer but are not listed, saved or described.
    const Array<String> names = tracer.GetParameterNames(nullptr);
    ASSERT_EQ(names.Size(), 12);
    EXPECT_STREQ(names[0].CStr(), "Max Ray Tracing Depth");
    EXPECT_STREQ(names[11].CStr(), "Random Seed");
    for (const String& name : names)
        EXPECT_FALSE(name.Equals("Volumetric Scattering") || name.Equals("Filtering"));
    EXPECT_TRUE(tracer.GetParameterDescription("Volumetric Scattering", nullptr).IsEmpty());
    ASSERT_TRUE(
        tracer.SetParameter("Volumetric Scattering", ParameterValue::Boolean(true), nullptr));
    ASSERT_TRUE(tracer.GetParameter("Volumetric Scattering", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    EXPECT_EQ(tracer.GetParameterOptions("Filtering", nullptr).Size(), 2);
    EXPECT_EQ(tracer.GetParameterOptions("Super Sampling", nullptr).Size(), 3);
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 0);  // not running
}

TEST(MetropolisLightTransport, ACloneTakesTheParametersAndNoneOfTheChain) {
    MetropolisLightTransport tracer;
    ASSERT_TRUE(
        tracer.SetParameter("Max Mutation Distance", ParameterValue::Real(0.125f), nullptr));
    // The five samples stand for a chain in progress. They must stay with the source, while the
    // setting written above has to reach the copy.
    MetropolisRender& source = tracer.GetRender();
    for (uint32_t k = 0; k < 5; ++k)
        source.GetEyeSamples().Append(PrimarySample{0.1f * k, k});
    Handle<Module> second = tracer.Clone();
    MetropolisRender& copy = static_cast<MetropolisLightTransport&>(*second).GetRender();
    ASSERT_NE(copy.GetGenerator(), nullptr);
    EXPECT_NE(copy.GetGenerator(), source.GetGenerator());
    // The clone's engine has to draw from the clone's own generator. If it still pointed to the
    // source's, two workers on two threads would change the state of one generator without a lock.
    EXPECT_EQ(copy.GetEngine().walkSample.random, copy.GetGenerator());
    // The distance is read from the generator, not from the tracer, so a clone that makes a new
    // generator has to pass the setting on to it.
    EXPECT_EQ(copy.GetGenerator()->GetMutationDistance(), 0.125f);
    EXPECT_TRUE(copy.GetEyeSamples().IsEmpty());
    EXPECT_EQ(source.GetEyeSamples().Size(), 5);
}

/// A tracer whose chain is set by hand: a current state at (1, 1), a proposal at (2, 1).
struct HandChain {
    // The settings go to the tracer before Clone, which copies them; the tests then work on the
    // clone's chain. With redistribution off a splat falls on one pixel and can be read back
    // there. The rejection limit of 3 is the one the test of long runs counts from. No scene or
    // kernel is needed, as no path is traced.
    HandChain() {
        tracer.SetParameter("Redistribution", ParameterValue::Boolean(false), nullptr);
        tracer.SetParameter("Max Consecutive Rejections", ParameterValue::Integer(3), nullptr);
        clone = tracer.Clone();
        chain = &static_cast<MetropolisLightTransport*>(clone.Get())->GetRender();
        chain->SetAverageBrightness(0.5f);
        image.SizeForRender(4, 4, 1, 1);
        PathSample& current = chain->GetCurrentState();
        current.x = current.y = 1;
        SetColour(current, 1.0f);
        PathSample& proposal = chain->GetProposal();
        proposal.x = 2;
        proposal.y = 1;
    }
    // Brightness is stored in the path, so it must be updated after the colour changes. For a grey
    // colour it equals the value given, which the expected weights below rely on.
    static void SetColour(PathSample& path, float brightness) {
        path.colour = RGB(brightness, brightness, brightness);
        path.UpdateBrightness();
    }

    MetropolisLightTransport tracer;
    Handle<Module> clone;
    MetropolisRender* chain = nullptr;
    AccumulationBuffer image;
};

TEST(MetropolisLightTransport, AcceptanceWeighsBothStatesByTheirExpectedValues) {
    const float pL = 0.2f, b = 0.5f;
    {
        SCOPED_TRACE("a proposal of brightness 0 is rejected and never splatted");
        HandChain h;
        HandChain::SetColour(h.chain->GetProposal(), 0.0f);
        MetropolisRender::ChainState state;
        h.chain->AcceptOrReject(h.image, state, 1.0f);
        // The current state has brightness 1 and the proposal has no chance of being accepted, so
        // the whole expected value 1 goes to the current state: 1 / (1/0.5 + 0.2) = 1/2.2 ≈
        // 0.4545.
        EXPECT_NEAR(state.currentWeight, 1.0f / (1.0f / b + pL), 1e-6f);
        EXPECT_EQ(state.rejections, 1u);
        EXPECT_EQ(h.chain->GetCurrentState().x, 1.0f);
        EXPECT_TRUE(h.image.Pixel(2, 1).IsBlack());
        EXPECT_EQ(h.chain->GetChainTime(), 0u);
    }
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "twice as bright, large step" : "twice as bright, small step");
        HandChain h;
        // Twice the brightness of the current state puts the acceptance at its ceiling of 1, so
        // the proposal is taken whatever number is drawn and the outcome does not depend on the
        // generator.
        HandChain::SetColour(h.chain->GetProposal(), 2.0f);
        h.chain->GetProposal().largeStep = large;
        MetropolisRender::ChainState state;
        state.currentWeight = 0.75f;
        h.chain->AcceptOrReject(h.image, state, 0.5f);
        // The leaving state is splatted with its weight times the pass factor.
        EXPECT_NEAR(h.image.Pixel(1, 1).g, 0.75f * 0.5f, 1e-6f);
        EXPECT_EQ(h.chain->GetCurrentState().x, 2.0f);
        const float brightness = h.chain->GetCurrentState().brightness;
        // A small step that is taken starts with 1 / (2/0.5 + 0.2) = 1/4.2 ≈ 0.238. A large step
        // adds 1 to the numerator, giving 2/4.2 ≈ 0.476. The old state gains nothing in this step,
        // as its share is 1 minus the acceptance of 1, which is why it leaves with exactly 0.75.
        EXPECT_NEAR(state.currentWeight, (1.0f + (large ? 1 : 0)) / (brightness / b + pL), 1e-6f);
        EXPECT_EQ(h.chain->GetChainTime(), 1u);
        EXPECT_EQ(h.chain->GetLastLargeStepTime(), 0u);
        EXPECT_EQ(h.chain->GetAcceptedInPass(), 1u);
    }
}

TEST(MetropolisLightTransport, LongRejectionRunsDriveTheDrawTowardZero) {
    struct Case {
        uint32_t rejections;
        double exponent;
    };
    const float u = 0.9f;
    // At the limit of 3 the draw is unchanged. Beyond it the exponent is 2 · (rejections − 3)²: 4
    // gives 2, 5 gives 8, 6 gives 18 and 13 gives 200. A draw of 0.9 falls to 0.43 at 5 rejections
    // and to 0.15 at 6.
    for (const Case c : {Case{3, 1}, Case{4, 2}, Case{5, 8}, Case{6, 18}, Case{13, 200}}) {
        SCOPED_TRACE(c.rejections);
        EXPECT_FLOAT_EQ(MetropolisRender::ForcedAcceptanceDraw(u, c.rejections, 3),
                        static_cast<float>(std::pow(static_cast<double>(u), c.exponent)));
    }
    // In the step: past the limit a proposal of a quarter the brightness is soon taken.
    HandChain h;
    MetropolisRender::ChainState state;
    uint32_t tries = 0;
    // The current state has brightness 1, so the plain acceptance is 0.25. After seven rejections
    // in a row the draw is raised to the power 32, and a draw below 0.957 is then enough. The
    // bound of 50 tries keeps a chain that accepts nothing from looping forever.
    while (h.chain->GetChainTime() == 0 && tries < 50) {
        HandChain::SetColour(h.chain->GetProposal(), 0.25f);
        h.chain->AcceptOrReject(h.image, state, 1.0f);
        ++tries;
    }
    EXPECT_EQ(h.chain->GetChainTime(), 1u);
    EXPECT_LE(tries, 8u);
}

TEST(MetropolisLightTransport, SplatsOutsideTheImageLandOnItsEdgeOrNowhere) {
    HandChain h;
    PathSample path;
    path.colour = RGB(1, 1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        int column, row;  // −1: dropped
    };
    // The image is 4 × 4, so x = 4 is one column past the end and moves to column 3, and y = −2
    // moves to row 0. The value 1e20 does not fit an integer, so it has to be limited while it is
    // still a float. NaN and infinity name no position and drop the splat.
    for (const Case c : {Case{4, 0, 3, 0}, Case{1, -2, 1, 0}, Case{1e20f, 1e20f, 3, 3},
                         Case{nan, 1, -1, -1}, Case{1, inf, -1, -1}}) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        AccumulationBuffer image;
        image.SizeForRender(4, 4, 1, 1);
        path.x = c.x;
        path.y = c.y;
        h.chain->SplatPath(image, path, 0.5f);
        double total = 0;
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x)
                total += image.Pixel(x, y).r;
        }
        if (c.column < 0) {
            EXPECT_EQ(total, 0.0);
        } else {
            EXPECT_EQ(image.Pixel(uint32_t(c.column), uint32_t(c.row)).r, 0.5f);
        }
    }
    // This buffer was never sized and has no pixels, so moving the position to the nearest edge
    // cannot give a valid index. The call has to return before it writes.
    AccumulationBuffer empty;
    path.x = path.y = 0;
    h.chain->SplatPath(empty, path, 1.0f);  // nothing to write into, nothing written
}

TEST(MetropolisLightTransport, SceneAFindsATwelfthAndRendersIt) {
    for (bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional);
        MetropolisScene fixture;
        fixture.SceneA();
        auto tracer =
            Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                    {"Max Iterations", ParameterValue::Integer(2)},
                                    {"Bidirectional", ParameterValue::Boolean(bidirectional)}});
        AccumulationBuffer image;
        ASSERT_TRUE(tracer->Render(image));
        const std::string& log = fixture.log->text;
        const std::string found = "Metropolis Light Transport: Found average brightness ";
        EXPECT_NEAR(LoggedNumber(log, found), 1.0 / 12, 0.02 / 12) << log;
        // Twice the "Seed Paths" setting is reported, here 2 · 50000 from the default; the test
        // without light sees 4000 for a setting of 2000.
        EXPECT_NE(log.find("% error) using 100000 seed paths\n"), std::string::npos);
        for (const char* pass : {"Ray Tracing #0  : |", "Ray Tracing #1  : |"}) {
            const std::string bar =
                std::string(pass) + "ooooooo|ooooooo|ooooooo|ooooooo|ooooooo| (";
            EXPECT_NE(log.find(bar), std::string::npos) << pass;
        }
        // Each pass logs its mutations and its acceptance ratio as 100 · accepted / 32768.
        const size_t stats = log.find("Mutations: 32768 , rate: ");
        // At 64 × 64 without super-sampling a pass makes 32768 = 8 · 4096 mutations, eight for
        // each pixel.
        ASSERT_NE(stats, std::string::npos);
        EXPECT_NE(log.find(" m/sec, average acceptance length: ", stats), std::string::npos);
        // GetAcceptedInPass still holds the count of the last pass, so the ratio has to be read
        // from the last of the two lines; rfind cuts the log there.
        const double ratio = LoggedNumber(log.substr(log.rfind("Mutations: 32768 , rate: ")),
                                          " nodes, acceptance ratio: ");
        EXPECT_EQ(ratio,
                  100 * tracer->GetRender().GetAcceptedInPass() / 32768);  // of the last pass
        EXPECT_GT(ratio, 0);
        EXPECT_LT(ratio, 100);
        EXPECT_NE(log.find("Finished in "), std::string::npos);
        EXPECT_NE(log.find(" m/sec, ratio "), std::string::npos);
        // Two passes were added, yet the weight is 1: Render hands back an image that is already
        // normalised.
        EXPECT_EQ(image.weight, 1.0);
        EXPECT_NEAR(ImageMean(image), 1.0 / 12, 0.04 / 12);
    }
}

TEST(MetropolisLightTransport, ThreeByThreeMakesOneMutationPerSuperSampledPixel) {
    MetropolisScene fixture;
    fixture.SceneA(16);
    auto tracer = Tracer(fixture.kernel, {{"Max Iterations", ParameterValue::Integer(1)},
                                          {"Seed Paths", ParameterValue::Integer(2000)}});
    AccumulationBuffer image;
    ASSERT_TRUE(tracer->Render(image));
    EXPECT_EQ(image.Width(), 48u);
    // The image is 3 · 16 = 48 on a side, and 48 · 48 = 2304. That is nine mutations for each
    // camera pixel, close to the eight of a render without super-sampling.
    EXPECT_NE(fixture.log->text.find("Mutations: 2304 , rate: "), std::string::npos)
        << fixture.log->text;
}

TEST(MetropolisLightTransport, ACloneRendersWhatItsSourceRendersWithEachParameterSet) {
    // Each row moves one parameter off the base settings; a copy that left it out would
    // render another image than its source's.
    struct Case {
        const char* name;
        ParameterValue value;
    };
    const Case cases[] = {
        {"Random Seed", ParameterValue::Integer(7)},
        {"Seed Paths", ParameterValue::Integer(1000)},
        {"Max Ray Tracing Depth", ParameterValue::Integer(1)},
        {"Max Iterations", ParameterValue::Integer(2)},
        {"Max Consecutive Rejections", ParameterValue::Integer(3)},
        {"Large Step Probability", ParameterValue::Real(0.7f)},
        {"Max Mutation Distance", ParameterValue::Real(0.2f)},
        {"Bidirectional", ParameterValue::Boolean(false)},
        {"Super Sampling", ParameterValue("2x1")},
    };
    const auto render = [](RayTracer& tracer) {
        AccumulationBuffer image;
        EXPECT_TRUE(tracer.Render(image));
        return image;
    };
    MetropolisScene fixture;
    fixture.SceneA(8);
    // The images are compared pixel by pixel, so the test also needs a tracer to repeat its own
    // image from one render to the next, even though these settings leave the random seed at
    // Automatic.
    const std::initializer_list<std::pair<const char*, ParameterValue>> base = {
        {"Max Iterations", ParameterValue::Integer(1)},
        {"Seed Paths", ParameterValue::Integer(2000)},
        {"Super Sampling", ParameterValue("None")}};
    const AccumulationBuffer defaults = render(*Tracer(fixture.kernel, base));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Tracer(fixture.kernel, base);
        ASSERT_TRUE(source->SetParameter(c.name, c.value, nullptr));
        // A render in between leaves nothing behind that a copy takes.
        render(*source);
        const Handle<Module> copy = source->Clone();
        const AccumulationBuffer copied = render(static_cast<RayTracer&>(*copy));
        const AccumulationBuffer original = render(*source);
        EXPECT_EQ(test_support::DifferingPixels(copied, original), 0u);
        EXPECT_EQ(copied.weight, original.weight);
        // Without this check, a row whose parameter has no visible effect would pass even if Clone
        // forgot to copy it.
        EXPECT_GT(test_support::DifferingPixels(original, defaults), 0u);
    }
}

TEST(MetropolisLightTransport, WithoutLightNothingCanBeRendered) {
    enum Change { kNoLight, kBlackLight, kNoSeedPaths };
    for (Change change : {kNoLight, kBlackLight, kNoSeedPaths}) {
        SCOPED_TRACE(change);
        MetropolisScene fixture;
        fixture.AddCamera(8, 8);
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        if (change != kNoLight) {
            Handle<Emittance> emittance = WhiteOmni();
            if (change == kBlackLight) emittance->GetEmitter().SetMultiplier(0.0f);
            fixture.scene->lights.Append(LightAt(emittance, {0, 0, 1}));
        }
        auto tracer =
            Tracer(fixture.kernel,
                   {{"Seed Paths", ParameterValue::Integer(change == kNoSeedPaths ? 0 : 2000)}});
        AccumulationBuffer image;
        image.SizeForRender(3, 3, 1, 1);
        // The image gets a size unlike the camera's and a marked pixel, so that a failed render
        // which resized or cleared it would be noticed.
        image.Pixel(1, 1) = RGB(7, 7, 7);
        EXPECT_FALSE(tracer->Render(image));
        // With 2000 seed paths the estimate runs and reports 0 over 2 · 2000 paths before the
        // error. With no seed paths the test asks for the error alone.
        const std::string expected = change == kNoSeedPaths
                                         ? ""
                                         : "Metropolis Light Transport: Found average brightness 0 "
                                           "(0% error) using 4000 seed paths\n";
        EXPECT_NE(
            fixture.log->text.find(expected + "Error: Zero average brightness - Metropolis light "
                                              "transport can not be performed\n"),
            std::string::npos)
            << fixture.log->text;
        EXPECT_EQ(image.Width(), 3u);
        EXPECT_EQ(image.Pixel(1, 1), RGB(7, 7, 7));
        // A render that fails must not leave the tracer initialised, or the next Initialize would
        // be refused as a repeated one.
        EXPECT_FALSE(tracer->IsInitialized());
    }
}

TEST(MetropolisLightTransport, ABorrowedImageMustHoldTheCamera) {
    MetropolisScene fixture;
    fixture.SceneA(8);
    auto tracer = Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                          {"Seed Paths", ParameterValue::Integer(500)}});
    RGB pixels[16];
    AccumulationBuffer image;
    // The buffer works on the array above, which the test owns. It is 4 × 4 while the camera wants
    // 8 × 8, and borrowed memory cannot be enlarged, so the render must refuse and leave the 16
    // pixels alone.
    image.SetBorrowed(pixels, 4, 4, 0);
    EXPECT_FALSE(tracer->Render(image));
    EXPECT_NE(fixture.log->text.find("Error: "), std::string::npos);
    for (const RGB& p : pixels)
        EXPECT_TRUE(p.IsBlack());
}

TEST(MetropolisLightTransport, InitializationIsRefusedTwiceAndForOtherWorkers) {
    MetropolisScene fixture;
    fixture.SceneA(8);
    auto tracer = Tracer(fixture.kernel, {{"Seed Paths", ParameterValue::Integer(500)}});
    // The calls have to come in pairs: Initialize is refused while an earlier one is in force, and
    // Shutdown is refused when none is. Each refusal leaves a warning in the log.
    ASSERT_TRUE(tracer->Initialize(0, 0));
    EXPECT_FALSE(tracer->Initialize(0, 0));
    EXPECT_NE(fixture.log->text.find("Warning: Metropolis light transport already initialized.\n"),
              std::string::npos);
    EXPECT_TRUE(tracer->Shutdown());
    EXPECT_FALSE(tracer->Shutdown());
    EXPECT_NE(fixture.log->text.find("Warning: Metropolis light transport not properly "
                                     "initialized.\n"),
              std::string::npos);

    // One worker of another kind is enough to refuse the whole list. The valid clone in front of
    // it must not stay initialised, since the caller was told that the setup failed.
    Array<Handle<RayTracer>> workers;
    workers.Append(Handle<RayTracer>::StaticCast(tracer->Clone()));
    workers.Append(Handle<RayTracer>(new BidirectionalPathTracer()));
    EXPECT_FALSE(tracer->InitializeWorkers(workers, 0));
    EXPECT_FALSE(workers[0]->IsInitialized());
}

TEST(MetropolisLightTransport, WorkersShareTheImageUnderTheLock) {
    MetropolisScene fixture;
    fixture.SceneA(16);
    auto tracer = Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                          {"Seed Paths", ParameterValue::Integer(2000)},
                                          {"Max Iterations", ParameterValue::Integer(2)}});
    Array<Handle<RayTracer>> workers;
    for (int i = 0; i < 2; ++i)
        workers.Append(Handle<RayTracer>::StaticCast(tracer->Clone()));
    // A threaded render sizes the environment's per-thread state before the workers start.
    fixture.kernel.GetActiveEnvironment()->SetThreadCount(2);
    ASSERT_TRUE(tracer->InitializeWorkers(workers, 0));
    // The workers share one estimate: both hold the same average brightness and start from a path
    // of the same brightness, with the seed paths reported once. Their generators are separate
    // objects, as both threads draw numbers at the same time.
    auto& first = static_cast<MetropolisLightTransport&>(*workers[0]);
    auto& second = static_cast<MetropolisLightTransport&>(*workers[1]);
    EXPECT_EQ(second.GetRender().GetAverageBrightness(), first.GetRender().GetAverageBrightness());
    EXPECT_EQ(second.GetRender().GetCurrentState().brightness,
              first.GetRender().GetCurrentState().brightness);
    EXPECT_NE(second.GetRender().GetGenerator(), first.GetRender().GetGenerator());
    EXPECT_EQ(fixture.log->text.find("seed paths"), fixture.log->text.rfind("seed paths"));

    AccumulationBuffer image;
    image.SizeForRender(16, 16, 1, 1);
    image.weight = 0.0;
    std::mutex lock;
    std::thread other([&] { EXPECT_TRUE(second.RenderPass(image, lock)); });
    // This is an EXPECT, since an ASSERT that fails here would leave the test with the other
    // thread still joinable, and the destructor of std::thread would then end the program.
    EXPECT_TRUE(first.RenderPass(image, lock));
    other.join();
    EXPECT_NEAR(image.weight, 4.0, 1e-9);  // 1 per pass and worker
    EXPECT_NE(fixture.log->text.find("Thread ID 1, Pass 0 ("), std::string::npos);
    EXPECT_NE(fixture.log->text.find("Thread ID 0, Pass 1 ("), std::string::npos);
    EXPECT_NEAR(ImageMean(image), 1.0 / 12, 0.1 / 12);
    for (auto& worker : workers)
        EXPECT_TRUE(worker->Shutdown());
}

// Workers that share out the passes run each once: of three, worker 1 of 2 runs pass 1 only.
TEST(MetropolisLightTransport, WorkersSharingThePassesRunEachOnce) {
    MetropolisScene fixture;
    fixture.SceneA(16);
    auto tracer = Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                          {"Seed Paths", ParameterValue::Integer(2000)},
                                          {"Max Iterations", ParameterValue::Integer(3)}});
    Array<Handle<RayTracer>> workers;
    for (uint32_t i = 0; i < 2; ++i) {
        workers.Append(Handle<RayTracer>::StaticCast(tracer->Clone()));
        // Worker i takes the passes whose number leaves the remainder i when divided by 2: worker
        // 0 runs passes 0 and 2, worker 1 runs pass 1. The share is set before the workers are
        // initialised.
        workers[static_cast<int32_t>(i)]->SetPassShare(i, 2);
    }
    fixture.kernel.GetActiveEnvironment()->SetThreadCount(2);
    ASSERT_TRUE(tracer->InitializeWorkers(workers, 0));
    AccumulationBuffer image;
    image.SizeForRender(16, 16, 1, 1);
    image.weight = 0.0;
    std::mutex lock;
    std::thread other([&] { EXPECT_TRUE(workers[1]->RenderPass(image, lock)); });
    EXPECT_TRUE(workers[0]->RenderPass(image, lock));
    other.join();
    // Three passes in all give a weight of 3; without the shares each worker would run all three
    // and the weight would be 6.
    EXPECT_NEAR(image.weight, 3.0, 1e-9);
    const std::string& log = fixture.log->text;
    for (const char* line :
         {"Thread ID 0, Pass 0 (", "Thread ID 1, Pass 1 (", "Thread ID 0, Pass 2 ("}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("Thread ID 1, Pass 0 ("), std::string::npos) << log;
    EXPECT_NEAR(ImageMean(image), 1.0 / 12, 0.1 / 12);
    for (auto& worker : workers)
        EXPECT_TRUE(worker->Shutdown());
}

// A worker's chain, paths and sample lists move to the heap of the thread that renders it:
// the move must keep the chain's state, so the pixels come out bit for bit as on the set-up
// thread, also when a later call runs on yet another thread.
TEST(MetropolisLightTransport, AWorkerRendersTheSameOnAnyThread) {
    // The fixed seed makes two calls of this lambda comparable. Only the thread that runs
    // RenderPass differs between them; Initialize and Shutdown stay on the calling thread.
    const auto render = [](bool elsewhere) {
        MetropolisScene fixture;
        fixture.SceneA(16);
        auto tracer = Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                              {"Seed Paths", ParameterValue::Integer(2000)},
                                              {"Random Seed", ParameterValue::Integer(11)},
                                              {"Max Iterations", ParameterValue::Integer(2)}});
        EXPECT_TRUE(tracer->Initialize(0, 0));
        AccumulationBuffer image;
        image.SizeForRender(16, 16, 1, 1);
        std::mutex lock;
        for (int call = 0; call < 2; ++call) {
            if (elsewhere) {
                // A new thread is started for each call and joined at once, so the second call has
                // to pick up a chain that another thread left behind, and nothing runs in
                // parallel.
                std::thread([&] { EXPECT_TRUE(tracer->RenderPass(image, lock)); }).join();
            } else {
                EXPECT_TRUE(tracer->RenderPass(image, lock));
            }
        }
        EXPECT_TRUE(tracer->Shutdown());
        return image;
    };
    const AccumulationBuffer here = render(false);
    const AccumulationBuffer there = render(true);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(there.Pixel(x, y).r, here.Pixel(x, y).r) << x << "," << y;
            ASSERT_EQ(there.Pixel(x, y).b, here.Pixel(x, y).b) << x << "," << y;
        }
    }
    EXPECT_EQ(there.weight, here.weight);
}

/// Scene A's radiance at image position (x, y): ρ I cos θ / (π r²) on the square, averaged
/// over a 4 × 4 grid in the pixel; the noise-free direct light a standard tracer computes.
double SceneARadiance(const Camera& camera, uint32_t x, uint32_t y) {
    constexpr int kGrid = 4;
    double sum = 0;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            const Ray ray = camera.GenerateRay(x + (i + 0.5f) / kGrid, y + (j + 0.5f) / kGrid);
            const Point3D d = ray.direction;
            // A ray that does not point toward +z cannot meet the plane z = 2 in front of the
            // camera. Written with a negation, the test also turns away a NaN, and the division
            // below is spared a zero.
            if (!(d.z > 0)) continue;
            const Point3D p = ray.origin + d * ((2.0f - ray.origin.z) / d.z);
            // A position past the square adds no light but still counts in the divisor at the end,
            // so a pixel on the border gets its covered share.
            if (std::fabs(p.x) > 2 || std::fabs(p.y) > 2) continue;
            // The light is 1 away from the plane, so r² = x² + y² + 1 and cos θ = 1/r, which makes
            // the divisor π r³. At the centre r = 1 and the radiance is 0.5/π ≈ 0.159; at (1, 1) r
            // = √3 and it is 0.0306.
            const double r = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + 1.0);
            sum += 0.5 / (3.14159265358979 * r * r * r);
        }
    }
    return sum / (kGrid * kGrid);
}

TEST(MetropolisLightTransport, SceneAOverSixteenSeedsMatchesTheDirectLight) {
    // The 32 × 32 image is split into 4 × 4 blocks of 64 pixels. A block is noisy in one render,
    // but sixteen seeds give both its mean and the spread by which that mean is judged.
    constexpr uint32_t kSize = 32, kBlock = 8, kBlocks = kSize / kBlock, kSeeds = 16;
    for (bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional);
        std::vector<double> blockSums(kBlocks * kBlocks, 0.0), blockSquares(kBlocks * kBlocks, 0.0);
        double meanSum = 0;
        std::vector<double> reference(kBlocks * kBlocks, 0.0);
        double referenceMean = 0;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            MetropolisScene fixture;
            fixture.SceneA(kSize);
            if (seed == 1) {
                const Camera& camera = *fixture.scene->activeCamera;
                for (uint32_t y = 0; y < kSize; ++y) {
                    for (uint32_t x = 0; x < kSize; ++x) {
                        const double l = SceneARadiance(camera, x, y);
                        // Pixel (9, 17) lies in block column 1 and block row 2 and adds to entry 2
                        // · 4 + 1 = 9. Dividing by 64 on the way makes the finished entry a mean.
                        reference[(y / kBlock) * kBlocks + x / kBlock] += l / (kBlock * kBlock);
                        referenceMean += l / (kSize * kSize);
                    }
                }
            }
            auto tracer =
                Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                        {"Max Iterations", ParameterValue::Integer(1)},
                                        {"Seed Paths", ParameterValue::Integer(5000)},
                                        {"Random Seed", ParameterValue::Integer(int32_t(seed))},
                                        {"Bidirectional", ParameterValue::Boolean(bidirectional)}});
            AccumulationBuffer image;
            ASSERT_TRUE(tracer->Render(image));
            meanSum += ImageMean(image);
            for (uint32_t b = 0; b < kBlocks * kBlocks; ++b) {
                double block = 0;
                for (uint32_t y = 0; y < kBlock; ++y) {
                    for (uint32_t x = 0; x < kBlock; ++x) {
                        // The block's first pixel is found back from its number: block 9 starts at
                        // (8, 16). The pixels are used without RadianceScale because Render
                        // returns the image with a weight of 1.
                        block +=
                            image.Pixel((b % kBlocks) * kBlock + x, (b / kBlocks) * kBlock + y).g;
                    }
                }
                block /= kBlock * kBlock;
                blockSums[b] += block;
                blockSquares[b] += block * block;
            }
        }
        // A view that covers |x|, |y| ≤ 1 of the plane z = 2 gives 1/12. Seen from the light, that
        // part is one face of a cube around it, a sixth of the sphere, 2π/3. Times 0.5/π this is
        // 1/3, and spread over an area of 4 it is 1/12.
        ASSERT_NEAR(referenceMean, 1.0 / 12, 0.01 / 12);  // the reference itself
        // The bidirectional path tracer renders the same mean.
        MetropolisScene fixture;
        fixture.SceneA(kSize);
        BidirectionalPathTracer bidirectionalTracer;
        fixture.kernel.Adopt(bidirectionalTracer);
        bidirectionalTracer.SetParameter("Max Iterations", ParameterValue::Integer(16), nullptr);
        AccumulationBuffer bidirectionalImage;
        ASSERT_TRUE(bidirectionalTracer.Render(bidirectionalImage));
        EXPECT_NEAR(meanSum / kSeeds, ImageMean(bidirectionalImage), 0.02 / 12);
        EXPECT_NEAR(meanSum / kSeeds, 1.0 / 12, 0.02 / 12);
        EXPECT_NEAR(meanSum / kSeeds, referenceMean, 0.02 * referenceMean);
        for (uint32_t b = 0; b < kBlocks * kBlocks; ++b) {
            const double mean = blockSums[b] / kSeeds;
            // The mean of the squares minus the square of the mean, times 16/15, is the unbiased
            // variance over the seeds. Rounding can push it just below 0, so it is limited before
            // the square root. Dividing by 16 under the root gives the standard error of the mean,
            // not the spread of one render.
            const double variance =
                (blockSquares[b] / kSeeds - mean * mean) * kSeeds / (kSeeds - 1);
            const double error = std::sqrt(std::max(variance, 0.0) / kSeeds);
            // Five standard errors leave room for sixteen blocks being tested at once, and 1e-6
            // keeps a block without any spread from asking for exact equality.
            EXPECT_LE(std::fabs(mean - reference[b]), 5 * error + 1e-6) << "block " << b;
        }
    }
}

TEST(MetropolisLightTransport, TheFurnaceAverageIsTheSeriesOfBounces) {
    for (bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional);
        MetropolisScene fixture;
        fixture.Furnace(16);
        auto tracer =
            Tracer(fixture.kernel, {{"Bidirectional", ParameterValue::Boolean(bidirectional)},
                                    {"Seed Paths", ParameterValue::Integer(10000)}});
        // Initialize alone traces the seed paths, so the estimate can be read without rendering a
        // pass.
        ASSERT_TRUE(tracer->Initialize(0, 0));
        // (1 − ρ^(D+1)) / (1 − ρ) at ρ = 0.5 and depth 100.
        EXPECT_NEAR(tracer->GetRender().GetAverageBrightness(), 2.0, 0.04);
        EXPECT_NEAR(LoggedNumber(fixture.log->text, "Found average brightness "), 2.0, 0.04);
        EXPECT_TRUE(tracer->Shutdown());
    }
    // Rendered, with the eye-path form's energy redistribution at work on the walls.
    MetropolisScene fixture;
    fixture.Furnace(16);
    auto tracer = Tracer(fixture.kernel, {{"Bidirectional", ParameterValue::Boolean(false)},
                                          {"Seed Paths", ParameterValue::Integer(20000)},
                                          {"Super Sampling", ParameterValue("None")},
                                          {"Max Iterations", ParameterValue::Integer(2)}});
    AccumulationBuffer image;
    ASSERT_TRUE(tracer->Render(image));
    EXPECT_NEAR(ImageMean(image), 2.0, 0.06);
}

/// A box of path_space_box.h at 8 × 8 and the tracer's runs on it.
struct Box {
    explicit Box(const BoxSpec& layout) {
        fixture.AddCamera(8, 8);
        models = AddBox(*fixture.scene, layout);
        fixture.Build();
    }
    /// The seed paths' brightness, and the image when passes > 0.
    float Run(int32_t seed, int32_t passes, AccumulationBuffer* image,
              std::initializer_list<std::pair<const char*, ParameterValue>> more = {}) {
        // The caller's extra settings are applied after these, so they win: the depth test passes
        // 10000 seed paths and overrides the 5000.
        auto tracer = Tracer(fixture.kernel, {{"Seed Paths", ParameterValue::Integer(5000)},
                                              {"Random Seed", ParameterValue::Integer(seed)},
                                              {"Super Sampling", ParameterValue("None")},
                                              {"Max Iterations", ParameterValue::Integer(passes)}});
        for (const auto& [name, value] : more)
            EXPECT_TRUE(tracer->SetParameter(name, value, nullptr)) << name;
        float brightness = 0;
        // Without an image only Initialize runs, and its estimate is returned. With one the whole
        // render runs, and the luminance of the image's mean is returned. Both stand for the same
        // quantity, which is what lets a test use the cheaper one.
        if (image != nullptr) {
            EXPECT_TRUE(tracer->Render(*image));
            brightness = ImageMeanOf(*image).Luminance();
        } else {
            EXPECT_TRUE(tracer->Initialize(0, 0));
            brightness = tracer->GetRender().GetAverageBrightness();
            EXPECT_TRUE(tracer->Shutdown());
        }
        return brightness;
    }
    MeanEstimate Reference(uint32_t samples, uint32_t maxBounces = UINT32_MAX) const {
        return BoxReference(*fixture.environment, *fixture.scene->activeCamera, models, maxBounces)
            .Mean(samples, 99);
    }
    SceneFixture fixture;
    BoxModels models;
};

/// The closed box of albedo 0.95 in millimetres (path_space_box.h), whose light arrives after
/// some twenty bounces, each adding a factor near 1e-6 to a path's density: the seed paths'
/// mean brightness (the luminance of the image mean) against the independent path tracer.
/// Then linearity and repetition: an emitter 8 times as bright gives 8 times the brightness
/// and, the same seed making the same chain, 8 times the image; the same seed, the same image.
TEST(MetropolisLightTransport, LongPathsKeepTheirLightAndTheImageScalesWithIt) {
    Box closed(ClosedBox(1000.0f));
    // First: the tracer's shut-down releases the environment.
    const MeanEstimate reference = closed.Reference(40000);
    // MeanOf works on colours, so each brightness is stored as a grey and the mean is read back
    // from the green channel. The spread over the five seeds gives the error.
    std::vector<RGB> brightness;
    for (int32_t seed = 1; seed <= 5; ++seed) {
        const float b = closed.Run(seed, 0, nullptr);
        brightness.push_back(RGB(b, b, b));
    }
    const MeanEstimate found = MeanOf(brightness);
    const double expected = reference.mean.Luminance();
    // The luminance's error is at most that of its parts.
    EXPECT_NEAR(found.mean.g, expected,
                AgreementBound(expected, found.error.g, reference.error.Luminance()));

    BoxSpec bright = ClosedBox(1000.0f);
    bright.radiance = 8.0f;
    Box eight(bright);
    // Both runs use seed 1, so the same paths are traced and the light's factor of 8 comes through
    // up to rounding. With different seeds the noise of the seed paths would swamp so small a
    // tolerance.
    EXPECT_NEAR(eight.Run(1, 0, nullptr), 8.0f * brightness[0].g, 1e-4f * brightness[0].g);
    AccumulationBuffer a, again, b;
    closed.Run(3, 2, &a);
    closed.Run(3, 2, &again);
    eight.Run(3, 2, &b);
    double total = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const RGB p = a.Pixel(x, y) * a.RadianceScale(), q = b.Pixel(x, y) * b.RadianceScale();
            // Two renders with seed 3 have to agree exactly, while the brighter box is compared
            // with a tolerance, as its sums may round differently.
            ASSERT_EQ(again.Pixel(x, y), a.Pixel(x, y)) << x << "," << y;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Channel(q, c), 8 * Channel(p, c), 1e-3 * Channel(q, c))
                    << x << "," << y;
            total += p.g;
        }
    }
    // Black images would pass the comparisons above, so the render has to have found some light.
    EXPECT_GT(total, 0.0);
}

/// "Max Ray Tracing Depth" d bounds each subpath's walk: eye paths alone reach the camera
/// after at most d reflections, while the bidirectional strategy joins an eye and a light
/// subpath of up to d steps each, 2d reflections. Against the reference cut there (at d = 1
/// the two differ by 27 %); the seed paths' brightness is the image's luminance.
TEST(MetropolisLightTransport, TheDepthBoundsEachSubpath) {
    // The braces matter: with parentheses this line would declare a function instead of a box.
    Box box{BoxSpec()};
    // First: the tracer's shut-down releases the environment.
    const MeanEstimate references[] = {box.Reference(40000, 1), box.Reference(40000, 2)};
    for (const bool bidirectional : {false, true}) {
        SCOPED_TRACE(bidirectional);
        // Both strategies run with a depth of 1 but are held against different cuts: eye paths
        // against the reference of 1 bounce, joined subpaths against that of 2.
        const MeanEstimate& reference = references[bidirectional ? 1 : 0];
        const double expected = reference.mean.Luminance();
        std::vector<RGB> brightness;
        for (int32_t seed = 1; seed <= 4; ++seed) {
            const float b = box.Run(seed, 0, nullptr,
                                    {{"Max Ray Tracing Depth", ParameterValue::Integer(1)},
                                     {"Bidirectional", ParameterValue::Boolean(bidirectional)},
                                     {"Seed Paths", ParameterValue::Integer(10000)}});
            brightness.push_back(RGB(b, b, b));
        }
        const MeanEstimate found = MeanOf(brightness);
        EXPECT_NEAR(found.mean.g, expected,
                    AgreementBound(expected, found.error.g, reference.error.Luminance()));
    }
}

/// A chain bound to a scene with a camera and nothing to hit: every perturbed prefix escapes.
struct EmptyScene {
    // No render is started here, so the constructor does by hand what the chain needs: it prepares
    // the environment, binds the engine to the scene and sets the average brightness. At an
    // average of 0.5, a path of brightness 1 is twice as bright as the average.
    EmptyScene() {
        fixture.AddCamera(4, 4);
        PrepareEnvironment(*fixture.scene, fixture.kernel.GetActiveEnvironment());
        tracer.SetParameter("Bidirectional", ParameterValue::Boolean(false), nullptr);
        clone = tracer.Clone();
        chain = &static_cast<MetropolisLightTransport*>(clone.Get())->GetRender();
        chain->GetEngine().SetScene(fixture.scene, fixture.kernel.GetActiveEnvironment());
        chain->SetAverageBrightness(0.5f);
        image.SizeForRender(4, 4, 1, 1);
        // Camera, two diffuse vertices, joined to a light point by a diffuse scattering.
        path.x = 2;
        path.y = 1;
        path.colour = RGB(1, 1, 1);
        path.UpdateBrightness();
        for (int k = 0; k < 3; ++k) {
            path.eyePath.Append(PathVertex());
            path.eyeNodes.Append(PathNode());
        }
        path.eyeNodes[2].components = ScatteringComponent::kDiffuse;
        path.eyeNodes[2].pdf = 0.3f;
        path.lightPath.Append(PathVertex());
        path.lightNodes.Append(PathNode());
        path.componentFlags = ScatteringComponent::kDiffuse;
        for (int k = 0; k < 4; ++k)
            samples.Append(PrimarySample{0.25f * k + 0.1f, 0});
    }

    MetropolisScene fixture;
    MetropolisLightTransport tracer;
    Handle<Module> clone;
    MetropolisRender* chain = nullptr;
    AccumulationBuffer image;
    PathSample path;
    Array<PrimarySample> samples;
};

TEST(MetropolisLightTransport, RedistributionKeepsThePathsEnergy) {
    struct Case {
        const char* name;
        float w;
        uint32_t splats;
    };
    // n = 2 · (β / b̄) · w = 4w, then n + 1 steps up to the limit 128; huge weights are
    // clamped, not wrapped to no splat at all.
    for (const Case c : {Case{"no split", 0.1f, 1}, Case{"thirteen steps", 3.0f, 13},
                         Case{"limited", 1000.0f, 128}, Case{"beyond 32 bits", 1e10f, 128}}) {
        SCOPED_TRACE(c.name);
        EmptyScene s;
        const float distance = s.chain->GetGenerator()->GetMutationDistance();
        // A weight of 3 gives n = 12 and so 13 splats; 1000 gives n = 4000 and stops at 128. For
        // 1e10, n is 4e10, more than a 32-bit integer holds, so the limit has to be applied before
        // the conversion.
        EXPECT_EQ(s.chain->RedistributeSplat(s.image, s.path, c.w, 0.5f, &s.samples), c.splats);
        const double expected = double(c.w) * 0.5 * s.path.colour.g;
        // However many splats there are, their sum has to be w · 0.5 · colour, which is 1.5 for a
        // weight of 3. The perturbed paths find nothing to hit, so their shares all fall to the
        // path's own pixel (2, 1).
        EXPECT_NEAR(s.image.Pixel(2, 1).g, expected, 1e-5 * expected);
        // The chain's next mutation draws from the same generator, so a distance changed for the
        // splitting has to be put back before the return.
        EXPECT_EQ(s.chain->GetGenerator()->GetMutationDistance(), distance);
    }
}

TEST(MetropolisLightTransport, StopsAtOnceOrAfterThePassAndReportsItsPhase) {
    MetropolisScene fixture;
    fixture.SceneA(8);
    auto tracer = Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                          {"Seed Paths", ParameterValue::Integer(500)},
                                          {"Max Iterations", ParameterValue::Integer(5)}});
    AccumulationBuffer image;
    image.SizeForRender(8, 8, 1, 1);
    image.weight = 0.0;
    std::mutex lock;
    ASSERT_TRUE(tracer->Initialize(0, 0));
    String phase;
    tracer->GetProgress(&phase);
    EXPECT_STREQ(phase.CStr(), "Warming Up");
    EXPECT_EQ(tracer->GetCommandNames(nullptr).Size(), 2);
    EXPECT_FALSE(tracer->ExecuteCommand("Stop", nullptr));
    EXPECT_TRUE(tracer->ExecuteCommand("Stop Tracing", nullptr));
    EXPECT_TRUE(tracer->RenderPass(image, lock));  // not running: nothing at all
    EXPECT_EQ(image.weight, 0.0);
    EXPECT_EQ(tracer->GetCommandNames(nullptr).Size(), 0);
    EXPECT_TRUE(tracer->Shutdown());

    // A pause during the passes runs its hook on the render thread; the stop the hook asks
    // for ends the render after the pass in progress, which is complete: its weight is in.
    ASSERT_TRUE(tracer->Initialize(0, 0));
    // The count is raised so far that the stop, not the last pass, ends the render.
    tracer->SetParameter("Max Iterations", ParameterValue::Integer(1000000), nullptr);
    struct Pauser {
        // Pause takes a plain function and a void pointer, so the tracer travels through the
        // pointer and the hook has to be static.
        static void Hook(void* data) {
            static_cast<MetropolisLightTransport*>(data)->ExecuteCommand("Stop Tracing Next Pass",
                                                                         nullptr);
        }
    };
    fixture.log->text.clear();
    std::thread render([&] { EXPECT_TRUE(tracer->RenderPass(image, lock)); });
    // With position 0, rfind matches only at the start of the text: it returns 0 once the phase
    // begins with "Ray Tracing ", which ends the loop. Waiting for that makes the pause fall into
    // the passes and not into the time before them.
    for (String text;
         tracer->GetProgress(&text), std::string(text.CStr()).rfind("Ray Tracing ", 0);)
        std::this_thread::yield();
    EXPECT_TRUE(tracer->Pause(&Pauser::Hook, tracer.Get()));
    // The join has to come before the log and the weight are read, because the render thread
    // writes both.
    render.join();
    size_t passes = 0;
    // Each search starts one character past the last hit; without ++at it would find the same one
    // forever.
    for (size_t at = 0;
         (at = fixture.log->text.find("Thread ID 0, Pass ", at)) != std::string::npos; ++at)
        ++passes;
    EXPECT_GE(passes, 1u);
    EXPECT_NEAR(image.weight, static_cast<double>(passes), 1e-6);
    EXPECT_TRUE(tracer->Shutdown());

    // No pass at all: the summary still comes, with nothing accepted.
    tracer->SetParameter("Max Iterations", ParameterValue::Integer(0), nullptr);
    fixture.log->text.clear();
    image = AccumulationBuffer();
    EXPECT_TRUE(tracer->Render(image));
    EXPECT_NE(fixture.log->text.find(" seconds, accepted 0 m/sec, ratio 0%\n"), std::string::npos)
        << fixture.log->text;
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

// Lights near the float range: a colour of 3e38 at multiplier or power 1 gives finite paths
// whose splat sums pass the range; at 10 a path's importance may be infinite, and such a path
// carries nothing. Either way the chains, splats and worker merges leave every pixel finite.
TEST(MetropolisLightTransport, LightsPastTheFloatRangeLeaveEveryPixelFinite) {
    // The largest float is about 3.4e38, so one such value fits but the sum of two, 6e38, does
    // not. A power of 10 takes the light itself past the range.
    constexpr float kColour = 3e38f;
    struct Case {
        const char* name;
        bool furnace;  // a diffuse-light cube around the camera, else an omni light
        float power;
        bool bidirectional;
        bool workers;
    } cases[] = {{"omni light", false, 1, true, false},
                 {"omni light, unidirectional", false, 1, false, false},
                 {"omni light, two workers", false, 1, true, true},
                 {"omni light past the range", false, 10, true, false},
                 {"diffuse furnace", true, 1, true, false},
                 {"diffuse furnace, two workers", true, 1, false, true},
                 {"diffuse furnace past the range", true, 10, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetropolisScene fixture;
        fixture.AddCamera(16, 16);
        if (c.furnace) {
            auto* emitter = new DiffuseLight();
            emitter->SetChildByName("./Radiance/", Constant(RGB(kColour, kColour, kColour)),
                                    ModuleType::kAny);
            emitter->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr);
            emitter->SetParameter("Power", ParameterValue::Real(c.power), nullptr);
            fixture.scene->AddModel(InwardCube(Lambert(0.5f), Handle<Emittance>(emitter)));
        } else {
            auto* omni = new OmniLight();
            // Green is 0 beside two huge channels. An infinite factor times 0 gives NaN, so an
            // overflow can show in this channel as well.
            omni->SetChildByName("./Radiance/", Constant(RGB(kColour, 0, kColour)),
                                 ModuleType::kAny);
            Handle<Light> placed = LightAt(Handle<Emittance>(omni), {0, 0, 1});
            placed->multiplier = c.power;
            fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
            fixture.scene->lights.Append(placed);
        }
        auto tracer =
            Tracer(fixture.kernel, {{"Super Sampling", ParameterValue("None")},
                                    {"Seed Paths", ParameterValue::Integer(2000)},
                                    {"Max Iterations", ParameterValue::Integer(2)},
                                    {"Bidirectional", ParameterValue::Boolean(c.bidirectional)}});
        AccumulationBuffer image;
        bool rendered = false;
        if (c.workers) {
            Array<Handle<RayTracer>> workers;
            for (int i = 0; i < 2; ++i)
                workers.Append(Handle<RayTracer>::StaticCast(tracer->Clone()));
            fixture.kernel.GetActiveEnvironment()->SetThreadCount(2);
            ASSERT_TRUE(tracer->InitializeWorkers(workers, 0));
            image.SizeForRender(16, 16, 1, 1);
            image.weight = 0.0;
            std::mutex lock;
            std::thread other([&] { EXPECT_TRUE(workers[1]->RenderPass(image, lock)); });
            // The result is stored and checked later, so that the join below is reached in any
            // case.
            rendered = workers[0]->RenderPass(image, lock);
            other.join();
            for (auto& worker : workers)
                EXPECT_TRUE(worker->Shutdown());
            // Render leaves a normalised image, while the workers leave plain sums, so that step
            // is done here and its result is checked too.
            image.Normalize();
        } else {
            rendered = tracer->Render(image);
        }
        // Only lights within the range have to give an image. Past it the render may be refused,
        // but the pixels have to be finite either way; an image that was never sized has none to
        // check.
        if (c.power == 1) {
            EXPECT_TRUE(rendered) << fixture.log->text;
        }
        for (uint32_t y = 0; y < image.Height(); ++y) {
            for (uint32_t x = 0; x < image.Width(); ++x)
                ASSERT_TRUE(IsFinite(image.Pixel(x, y))) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vsdk
