// test_global_illumination.cpp: the global-illumination set-ups driven through the C
// interface on a small closed box, each against path tracing of the same scene (light paths
// counted once), a white furnace, linearity in the light's power, the area light's units and
// repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sdk_fixtures.h"
#include "support/gi_box.h"
#include "vsdk.h"

namespace {

using namespace vsdk::gi_box;
using vsdk::sdk_fixtures::StdoutCapture;

/// Coarse enough for the sanitizers, fine enough for a 2 % comparison of means.
BoxSpec TestBox() {
    BoxSpec layout;
    layout.width = layout.height = 12;
    return layout;
}

/// Fewer pixels for the renders that only compare means.
BoxSpec SmallBox() {
    BoxSpec layout;
    layout.width = layout.height = 8;
    return layout;
}

Effort TestEffort() {
    Effort effort;
    effort.photons = 8000;
    effort.gathered = 100;
    effort.photonDepth = 10;
    effort.pathPasses = 48;
    effort.pathDepth = 10;
    return effort;
}

/// Renders setup on a fresh engine, on the caller's thread or, with threads above 1, through
/// the Threaded Ray Tracer; the image's pixels, empty when a call was refused.
std::vector<float> RenderBox(const BoxSpec& layout, const GiSetup& setup, const Effort& effort,
                             float lightScale = 1.0f, unsigned threads = 1,
                             std::string* log = nullptr) {
    std::vector<float> pixels;
    if (VSDK_Init(nullptr) != 1) return pixels;
    bool ok = VSDK_NewScene("S") == 1 && BuildBox(layout) && SetLightScale(layout, lightScale) &&
              Configure(setup, effort);
    if (ok && threads > 1)
        ok = Accepted(VSDK_SetDistributedRendering(threads, false, 0, nullptr, 0),
                      "VSDK_SetDistributedRendering");
    {
        StdoutCapture quiet;
        ok = ok && VSDK_StartRendering(nullptr, nullptr, false) == 1;
        if (log != nullptr) *log = quiet.Take();
    }
    int width = 0, height = 0;
    if (ok) pixels = Pixels(width, height);
    // A super-sampled image (Metropolis Light Transport stores 3 × 3) at the camera's size.
    if (ok && (width != layout.width || height != layout.height))
        pixels = BoxReduced(pixels, width, height, layout.width, layout.height);
    VSDK_Shutdown();
    return pixels;
}

/// Path tracing of the box, all bounces or at most depth diffuse ones.
std::vector<float> PathTraced(const BoxSpec& layout, int depth) {
    Effort effort = TestEffort();
    effort.pathDepth = depth;
    return RenderBox(layout, {"path tracing", Method::kPathTracing}, effort);
}

/// The standard error, in channel c, of the mean of image − reference over the pixels not
/// excluded, from the spread of that difference's means over the block × block tiles free of
/// excluded pixels: both images estimate the same scene, so the tiles differ only by the two
/// renders' noise. Noise that spans several tiles (a Markov chain's) is not seen.
double StandardErrorOfDifference(const std::vector<float>& image,
                                 const std::vector<float>& reference, int side, int block, int c,
                                 const std::vector<bool>& excluded) {
    const std::vector<double> tiles =
        TileDifferences(image, reference, side, side, block, excluded, c);
    if (tiles.size() < 2) return 0.0;
    const auto n = static_cast<double>(tiles.size());
    double mean = 0.0, squares = 0.0;
    for (const double tile : tiles)
        mean += tile / n;
    for (const double tile : tiles)
        squares += (tile - mean) * (tile - mean);
    return std::sqrt(squares / (n - 1.0) / n);
}

/// Compares the means of the pixels that see neither the light nor its edge (unless
/// countLight): those hang on where in the pixel the camera samples, which differs between
/// the tracer's modes. The light's pixels are those where the reference reads above half the
/// lamp's radiance; the image under test has no say in which pixels are compared. With
/// standardErrors above 0 the bound is the larger of the relative tolerance and that many
/// standard errors of the difference (2 × 2 tiles).
void ExpectMeansWithin(const std::vector<float>& image, const std::vector<float>& reference,
                       double tolerance, bool countLight = false, float lamp = BoxSpec{}.radiance,
                       double standardErrors = 0.0) {
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.size(), reference.size());
    // Every view of these tests is square.
    const auto side =
        static_cast<int>(std::lround(std::sqrt(static_cast<double>(image.size() / 3))));
    ASSERT_EQ(3u * side * side, image.size());
    std::vector<bool> light = WithNeighbours(LightPixels(reference, reference, 0.5f * lamp), side);
    if (countLight) light.assign(light.size(), false);
    const Means mean = MeanOf(image, light), truth = MeanOf(reference, light);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        double bound = tolerance * truth.rgb[c];
        if (standardErrors > 0.0)
            bound = std::max(bound, standardErrors * StandardErrorOfDifference(image, reference,
                                                                               side, 2, c, light));
        EXPECT_NEAR(mean.rgb[c], truth.rgb[c], bound);
    }
}

/// A set-up, its bound against path tracing (a relative tolerance or, when larger, that many
/// standard errors of the difference) and its photons (0: the effort's).
struct SetUpCase {
    GiSetup setup;
    double tolerance = 0.02;
    double standardErrors = 0.0;
    int photons = 0;
};

/// Each case on layout against path tracing of it, with effort; the reference takes
/// referencePasses progressive passes (0: the effort's).
template <size_t N>
void ExpectSetUpsMatchPathTracing(const BoxSpec& layout, Effort effort, const SetUpCase (&cases)[N],
                                  int referencePasses = 0) {
    Effort referenceEffort = effort;
    if (referencePasses > 0) referenceEffort.pathPasses = referencePasses;
    const std::vector<float> reference =
        RenderBox(layout, {"path tracing", Method::kPathTracing}, referenceEffort);
    ASSERT_FALSE(reference.empty());
    const int photons = effort.photons;
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.setup.name);
        effort.photons = c.photons > 0 ? c.photons : photons;
        ExpectMeansWithin(RenderBox(layout, c.setup, effort), reference, c.tolerance, false,
                          layout.radiance, c.standardErrors);
    }
}

/// Photon mapping's photons on the test box: with 8000 the 100 nearest span some 15 cm of
/// this 1 m box, and the sphere they fill takes in the photons on the next wall that travel
/// toward the surface; photon mapping alone then reads +6 %, with 16000 to 64000 photons
/// within about 1 % (gathering 50 of 16000 reads +1.4 %, near the k / (k − 1) that counting
/// the farthest of k photons inside its own disc adds). Density estimation reads within 1 %
/// with 8000.
constexpr int kMappedPhotons = 32000;

TEST(GlobalIllumination, EverySetUpCountsEachLightPathOnce) {
    // Direct light added by the tracer's estimator and by the photons would read +20 % here.
    const SetUpCase cases[] = {
        {{"photon mapping + direct estimator", Method::kPhotonMapping}, 0.02, 0.0, kMappedPhotons},
        {{"photon mapping alone", Method::kPhotonMapping, false}, 0.02, 0.0, kMappedPhotons},
        {{"density estimation, direct lighting on", Method::kDensityEstimation, true, true}},
        {{"density estimation, direct lighting off", Method::kDensityEstimation, true, false}},
    };
    ExpectSetUpsMatchPathTracing(TestBox(), TestEffort(), cases);
}

TEST(GlobalIllumination, GatheringOverPhotonsCountsEachLightPathOnce) {
    // Light sampling and the photons both bringing the direct light at the gather hits would
    // count the light of one bounce, a fifth of this image, twice: +22 %. With "Accuracy" 0.5,
    // records whose reach the nearest hit alone set carried the box's middle to its darker edges
    // and read +1 to +3 %, against +0.1 to +1.4 % with radii that the irradiance's gradient limits.
    // The gathering alone reads within 0.2 % of paths of one bounce where the pixels are sampled
    // alike, and the photons' estimate of the direct light at the gather hits adds some 0.4 %.
    const SetUpCase cases[] = {
        {{"gathering, photon secondary, light sampling", Method::kDiffuseInterreflection, true,
          true, true, true, 1, 0.5f, 64}},
        {{"gathering, photon secondary, light sampling, no cache", Method::kDiffuseInterreflection,
          true, true, true, true, 1, 0.0f, 64}},
        {{"gathering, photon secondary, cache", Method::kDiffuseInterreflection, true, true, true,
          false, 1, 0.5f, 64}},
        {{"gathering, photon secondary, no cache", Method::kDiffuseInterreflection, true, true,
          true, false, 1, 0.0f, 64}},
    };
    Effort effort = TestEffort();
    effort.photons = kMappedPhotons;
    ExpectSetUpsMatchPathTracing(TestBox(), effort, cases);
}

TEST(GlobalIllumination, GatheringMatchesPathsOfThatManyBouncesWhereItsCachesAreFine) {
    // Depth 1 with and without the cache, against path tracing with that depth limit. Gather
    // origins moved off the surface toward their viewer (5 % of the way, at most 5 cm) read
    // 2 to 3 % high here, and as much again at each deeper depth.
    const BoxSpec layout = TestBox();
    struct Case {
        int depth;
        float accuracy;
    } cases[] = {{1, 0.5f}, {1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " at accuracy " + std::to_string(c.accuracy));
        GiSetup setup{"gathering", Method::kDiffuseInterreflection};
        setup.lightSampling = true;
        setup.depth = c.depth;
        setup.accuracy = c.accuracy;
        setup.rays = 128;
        ExpectMeansWithin(RenderBox(layout, setup, TestEffort()), PathTraced(layout, c.depth),
                          0.02);
    }
}

// At depth 3 with "Accuracy" 0.5 the second and third depths gather 60 and 33 rays (half and a
// quarter of 128, stratified) at error limits of 1 and 2. Counting the area light where those
// few rays met it, some 2 of 60 from the floor, left each deeper record's direct light off by
// some 75 %, and the few records that serve much of the box moved the image's mean from -5 to
// +16 % with the ray count. Sampling the light at every depth's hits reads +1.0 to +2.1 % from
// 96 to 160 rays, +0.5 to +1 % at accuracy 0.25 and within 0.4 % at "Perfect" accuracy.
TEST(GlobalIllumination, GatheringDepthMatchesPathsOfThatManyBounces) {
    // Without a secondary estimator depth d gathers the paths of at most d bounces after the
    // shading point, as path tracing with a depth limit of d does.
    const BoxSpec layout = TestBox();
    for (const int depth : {1, 3}) {
        SCOPED_TRACE(depth);
        const GiSetup setup{
            "gathering", Method::kDiffuseInterreflection, true, true, false, true, depth, 0.5f,
            128};
        ExpectMeansWithin(RenderBox(layout, setup, TestEffort()), PathTraced(layout, depth), 0.02);
    }
}

TEST(GlobalIllumination, ImagesAreLinearInTheLightWithoutARadianceLimit) {
    // A render starts the tracer's generators afresh, so path tracing draws the same paths
    // twice and only its absolute cut-offs may tell the scaled image apart. Photon shooting
    // starts its stream afresh too, but a photon below the brightness cut-off draws for its
    // survival where the brighter one does not: from there the two renders differ by noise.
    const BoxSpec layout = TestBox();
    Effort effort = TestEffort();
    effort.photons = 4000;
    effort.pathPasses = 4;
    constexpr float kScale = 5.0f;
    struct Case {
        GiSetup setup;
        double tolerance;
    };
    const Case cases[] = {
        {{"path tracing", Method::kPathTracing}, 0.002},
        {{"photon mapping", Method::kPhotonMapping}, 0.04},
        {{"density estimation", Method::kDensityEstimation}, 0.04},
        {{"gathering, depth 2", Method::kDiffuseInterreflection, true, true, false, true, 2, 0.5f,
          16, 0.0f},
         0.002},
        {{"gathering, photon secondary", Method::kDiffuseInterreflection, true, true, true, true, 1,
          0.5f, 16, 0.0f},
         0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup.name);
        const std::vector<float> once = RenderBox(layout, c.setup, effort);
        std::vector<float> scaled = RenderBox(layout, c.setup, effort, kScale);
        ASSERT_EQ(once.size(), scaled.size());
        for (float& value : scaled)
            value /= kScale;
        ExpectMeansWithin(scaled, once, c.tolerance);
    }
}

TEST(GlobalIllumination, AreaLightInWattsEqualsItsRadiance) {
    // "Watts" of L · π · A on a one-sided light of area A give the radiance L.
    BoxSpec layout = TestBox();
    const GiSetup direct{"direct light", Method::kDirectLight};
    const std::vector<float> radiance = RenderBox(layout, direct, TestEffort());
    ASSERT_FALSE(radiance.empty());
    EXPECT_GT(MeanOf(radiance).Luminance(), 0.0);
    layout.lightInWatts = true;
    ExpectMeansWithin(RenderBox(layout, direct, TestEffort()), radiance, 1e-4);
}

struct RepeatCase {
    GiSetup setup;
    unsigned threads;
};

void ExpectRepeats(const RepeatCase& c) {
    SCOPED_TRACE(std::string(c.setup.name) + " on " + std::to_string(c.threads) + " threads");
    const BoxSpec layout = SmallBox();
    Effort effort = TestEffort();
    effort.photons = 2000;
    effort.pathPasses = 2;
    effort.seedPaths = 2000;
    const std::vector<float> first = RenderBox(layout, c.setup, effort, 1.0f, c.threads);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(RenderBox(layout, c.setup, effort, 1.0f, c.threads), first);
}

TEST(GlobalIllumination, SameSeedAndThreadCountGiveTheSameImage) {
    const RepeatCase cases[] = {
        {{"path tracing", Method::kPathTracing}, 1},
        {{"bidirectional", Method::kBidirectional}, 1},
        {{"metropolis", Method::kMetropolis}, 1},
    };
    for (const RepeatCase& c : cases)
        ExpectRepeats(c);
}

TEST(GlobalIllumination, PhotonShootingRepeatsWithTheSeed) {
    // Diffuse Interreflection on several threads is left out: its cache holds the records in
    // the order the threads store them, and later lookups interpolate whatever is there.
    const RepeatCase cases[] = {
        {{"photon mapping", Method::kPhotonMapping}, 1},
        {{"photon mapping", Method::kPhotonMapping}, 3},
        {{"density estimation", Method::kDensityEstimation}, 1},
        {{"density estimation", Method::kDensityEstimation}, 3},
        {{"gathering", Method::kDiffuseInterreflection, true, true, true, true, 1, 0.5f, 16}, 1},
    };
    for (const RepeatCase& c : cases)
        ExpectRepeats(c);
}

TEST(GlobalIllumination, ThreadedRendersRepeatWithTheSeed) {
    const RepeatCase cases[] = {
        {{"path tracing", Method::kPathTracing}, 3},
        {{"bidirectional", Method::kBidirectional}, 3},
    };
    for (const RepeatCase& c : cases)
        ExpectRepeats(c);
}

/// Walls of albedo 0.95 all round and a small hole in the front wall: light bounces some
/// fifteen times before the walls, the lamp or the hole take it.
BoxSpec NearlyClosedBox(float radiance) {
    BoxSpec layout = SmallBox();
    for (int c = 0; c < 3; ++c)
        layout.white[c] = layout.left[c] = layout.right[c] = 0.95f;
    layout.openingHalf = 0.1f;
    layout.radiance = radiance;
    return layout;
}

Effort MultiBounceEffort() {
    Effort effort = TestEffort();
    effort.photonDepth = effort.pathDepth = 60;
    effort.photons = 4000;
    effort.pathPasses = 24;
    return effort;
}

/// Long paths carry most of the light in the nearly closed box, so a loss that grows with the
/// path's length shows as a darker mean. Against path tracing's converged mean, photon mapping
/// reads +2 % with 4000 photons and +1 % with 16000, density estimation within 0.2 % with 4000
/// and the bidirectional tracer within 0.2 % at the same depth of 60. Some 1 % of the light
/// comes after more than 60 bounces: at its own default depth of 100 the bidirectional tracer
/// read 1 % above path tracing at 60, as path tracing at 100 does. Metropolis Light Transport
/// keeps its default depth, which bounds each of its subpaths rather than the whole path.
/// Roulette sets each path's length, so its light varies much from path to path: the mean of
/// 24 passes spreads by 1 % (one standard deviation) from one random stream to the next, and a
/// 2 % bound would hold or fail with the stream. The reference takes four times the passes,
/// which halves that spread.
constexpr int kManyBouncesReferencePasses = 96;
template <size_t N>
void ExpectManyBouncesMatchPathTracing(const SetUpCase (&cases)[N]) {
    ExpectSetUpsMatchPathTracing(NearlyClosedBox(50.0f), MultiBounceEffort(), cases,
                                 kManyBouncesReferencePasses);
}

TEST(GlobalIllumination, PhotonMethodsFollowManyBounces) {
    const SetUpCase cases[] = {
        {{"photon mapping alone", Method::kPhotonMapping, false}, 0.02, 0.0, 16000},
        {{"photon mapping + direct estimator", Method::kPhotonMapping}, 0.02, 0.0, 16000},
        {{"density estimation, direct lighting off", Method::kDensityEstimation, true, false},
         0.02},
        {{"density estimation, direct lighting on", Method::kDensityEstimation, true, true}, 0.02},
    };
    ExpectManyBouncesMatchPathTracing(cases);
}

TEST(GlobalIllumination, PathSpaceTracersFollowManyBounces) {
    // Within 1 %, or three standard errors where the sanitizers' budget leaves a tracer
    // noisier than that.
    const SetUpCase cases[] = {
        {{"bidirectional", Method::kBidirectional}, 0.01, 3.0},
        {{"metropolis", Method::kMetropolis}, 0.01, 3.0},
    };
    ExpectManyBouncesMatchPathTracing(cases);
}

TEST(GlobalIllumination, PhotonMappingIsLinearInADimLampsPower) {
    const Effort effort = MultiBounceEffort();
    const GiSetup setup{"photon mapping alone", Method::kPhotonMapping, false};
    constexpr float kScale = 100.0f;
    const std::vector<float> bright = RenderBox(NearlyClosedBox(0.1f * kScale), setup, effort);
    std::vector<float> dim = RenderBox(NearlyClosedBox(0.1f), setup, effort);
    ASSERT_EQ(dim.size(), bright.size());
    for (float& value : dim)
        value *= kScale;
    ExpectMeansWithin(dim, bright, 0.04, false, 0.1f * kScale);
}

TEST(GlobalIllumination, DensityEstimationsMeshIsAsFineWithoutItsDirectLighting) {
    // The mesh detail follows how densely the photons fall. "Direct Lighting" off does not
    // deposit the first hits, but they fall all the same: counted only when deposited, the
    // detail stayed at its coarsest (12 cm in a 1 m box) whatever the photon count, and the
    // indirect light read 20-65 % high along the walls' edges.
    const std::string detail = "Density Estimation: Using ";
    std::string found[2];
    for (const bool direct : {true, false}) {
        std::string log;
        const GiSetup setup{"density estimation", Method::kDensityEstimation, true, direct};
        ASSERT_FALSE(RenderBox(TestBox(), setup, TestEffort(), 1.0f, 1, &log).empty());
        const size_t at = log.find(detail);
        ASSERT_NE(at, std::string::npos) << log;
        found[direct ? 1 : 0] = log.substr(at, log.find('\n', at) - at);
    }
    EXPECT_EQ(found[0], found[1]);
}

/// A unit sphere of diffuse albedo 0.8 at the origin under a white "Sky Color", seen from
/// (−5, 0, 0) along +x, the sky frame's up (+z) across the view.
class Furnace : public testing::Test {
  protected:
    static constexpr float kAlbedo = 0.8f;
    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "32x32"), 1);
        const float camera[12] = {0, 0, 1, -5, 1, 0, 0, 0, 0, 1, 0, 0};
        ASSERT_EQ(VSDK_SetCameraFrame(0, camera), 1);
        ASSERT_EQ(VSDK_AddModel("Ball"), 0);
        ASSERT_EQ(VSDK_ParseMessage(ModelPath("Ball", "Null Surface/Set Sphere").c_str()), 1);
        const float albedo[3] = {kAlbedo, kAlbedo, kAlbedo};
        ASSERT_TRUE(SetDiffuse("Ball", albedo));
        const std::string settings = "./Scenes/S/Default Global Settings/";
        ASSERT_EQ(VSDK_SetStringParameter((settings + "Background Type").c_str(), "Sky Color"), 1);
        const float white[3] = {1, 1, 1};
        ASSERT_EQ(VSDK_SetRGBParameter((settings + "Background Color").c_str(), white), 1);
        ASSERT_TRUE(QuietTracer());
    }
    void TearDown() override { VSDK_Shutdown(); }
    /// The mean green of the pixels that show the ball.
    static double BallMean() {
        {
            StdoutCapture quiet;
            EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        }
        int width = 0, height = 0;
        const std::vector<float> pixels = Pixels(width, height);
        // Pixels within two of one that sees only sky may also see the sky in part.
        const auto sky = [&](int x, int y) {
            const size_t i = 3 * (static_cast<size_t>(y) * width + x);
            return pixels[i] == 1.0f && pixels[i + 1] == 1.0f && pixels[i + 2] == 1.0f;
        };
        const auto nearSky = [&](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= width || v >= height || sky(u, v)) return true;
                }
            return false;
        };
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (nearSky(x, y)) continue;
                sum += pixels[3 * (static_cast<size_t>(y) * width + x) + 1];
                ++count;
            }
        EXPECT_GT(count, 40);
        return count > 0 ? sum / count : 0.0;
    }
};

TEST_F(Furnace, PathTracingShowsTheAlbedo) {
    // Every path leaves the convex ball after one bounce and meets the sky's 1.
    ASSERT_TRUE(Configure({"path tracing", Method::kPathTracing}, TestEffort()));
    EXPECT_NEAR(BallMean(), kAlbedo, 1e-3);
}

TEST_F(Furnace, GatheringShowsTheAlbedo) {
    const GiSetup setup{
        "gathering", Method::kDiffuseInterreflection, true, true, false, false, 1, 0.5f, 64};
    ASSERT_TRUE(Configure(setup, TestEffort()));
    EXPECT_NEAR(BallMean(), kAlbedo, 1e-3);
}

TEST_F(Furnace, PhotonsComeFromTheSkysUpperHemisphere) {
    // Sky photons arrive from the sky frame's upper hemisphere only: a normal n then gets
    // the irradiance π (1 + n_z) / 2 and leaves ρ (1 + n_z) / 2. The view is symmetric in
    // z, so the ball's mean is ρ / 2, where path tracing sees ρ. The mean of one shot
    // varies by some 4 % from run to run, more photons or wider estimates alike.
    Effort effort = TestEffort();
    effort.photons = 40000;
    effort.gathered = 100;
    ASSERT_TRUE(Configure({"photon mapping", Method::kPhotonMapping}, effort));
    EXPECT_NEAR(BallMean(), kAlbedo * (1.0 + 0.0) / 2.0, 0.08 * kAlbedo / 2.0);
}

}  // namespace

// Metropolis Light Transport stores its image 3 × 3 super-sampled. On an open box of albedo
// 0.5 seen from outside every stored pixel is finite, and the image reduced to the camera's size
// agrees with path tracing; read at the stored size against the camera-sized reference, the
// comparison ran past the reference's pixels and read NaN.
TEST(GlobalIllumination, MetropolisOnTheCornellBoxIsFiniteAndMatchesPathTracing) {
    BoxSpec layout = SmallBox();
    layout.closed = false;
    layout.cameraZ = -1.4f;
    layout.lightHalf = 0.12f;
    layout.radiance = 8.0f;
    Effort effort = TestEffort();
    effort.pathDepth = 40;
    const std::vector<float> reference =
        RenderBox(layout, {"path tracing", Method::kPathTracing}, effort);
    ASSERT_EQ(reference.size(), 3u * layout.width * layout.height);

    ASSERT_EQ(VSDK_Init(nullptr), 1);
    ASSERT_TRUE(VSDK_NewScene("S") == 1 && BuildBox(layout) &&
                Configure({"metropolis", Method::kMetropolis}, effort));
    {
        StdoutCapture quiet;
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    }
    int width = 0, height = 0;
    const std::vector<float> stored = Pixels(width, height);
    VSDK_Shutdown();
    ASSERT_EQ(width, 3 * layout.width);
    ASSERT_EQ(height, 3 * layout.height);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_TRUE(std::isfinite(stored[i])) << "value " << i;
    // Counted with the light. The walls alone (the lamp's pixel and its neighbours left out)
    // read from -19 % to +68 % with the seed at this budget and from -7 % to +12 % with ten
    // times the passes, the bidirectional tracer within 2 %: the lamp's paths are hundreds of
    // times brighter than the walls', so the chain seldom visits the walls and their share is
    // its noise. Forced acceptance plays no part: with "Max Consecutive Rejections" at 2 · 10⁹
    // the mean is the same.
    ExpectMeansWithin(BoxReduced(stored, width, height, layout.width, layout.height), reference,
                      0.10, /*countLight=*/true);
}
