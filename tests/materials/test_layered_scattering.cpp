// test_layered_scattering.cpp: the layered mixture: weighted sums, layer choice, sequences
// over layers and the mixture density. Layers are diffuse and mirror parts on constant cells.
#include "materials/layered_scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "materials/diffuse_scattering.h"
#include "materials/mirror_scattering.h"
#include "materials/scattering_checks.h"

namespace vsdk {
namespace {

using test_support::ColorCell;
using test_support::Grey;

constexpr float kPi = 3.14159265f;

// The reflectance handle is a member of the base class and the cell one of this class, so the
// binding is done in the constructor body, when both exist. The cell lives inside the object and
// keeps its colour at hand.
class TestDiffuse : public DiffuseBSDF {
  public:
    explicit TestDiffuse(const RGB& color) : m_cell(color) { m_reflectance = m_cell.Bind(); }

  private:
    ColorCell m_cell;
};

class TestMirror : public MirrorBSDF {
  public:
    explicit TestMirror(const RGB& color) : m_cell(color) { m_reflectance = m_cell.Bind(); }

  private:
    ColorCell m_cell;
};

/// A layered part over the given layers with grey weights (none when weights is empty).
struct Mix {
    // The layers are passed on as raw pointers, so the caller's BSDFs must outlive the mixture.
    // The cells are held by unique_ptr and keep their addresses while the vector grows.
    Mix(std::vector<BSDF*> layers, std::vector<RGB> weights) {
        for (const RGB& w : weights)
            cells.push_back(std::make_unique<ColorCell>(w));
        std::vector<Handle<TextureEvaluator>> bound;
        for (auto& cell : cells)
            bound.push_back(cell->Bind());
        bsdf.SetLayers(std::move(layers));
        bsdf.SetWeights(std::move(bound));
    }
    // Declared before bsdf, so the cells are destroyed after the mixture that reads them.
    std::vector<std::unique_ptr<ColorCell>> cells;
    LayeredBSDF bsdf;
};

TEST(LayeredBSDF, WithoutLayersScattersNothing) {
    Mix mix({}, {});
    HitRecord hit;
    test_support::TwisterGenerator generator(1);
    ScatteringSample sample;
    sample.random = &generator;
    // The sevens are a marker: Evaluate must return 0 and leave the output untouched.
    RGB out{7, 7, 7};
    Point3D direction;
    const Point3D up{0, 0, 1};
    EXPECT_EQ(mix.bsdf.Evaluate(up, hit, up, out, -1), 0);
    EXPECT_FLOAT_EQ(out.r, 7.0f);
    EXPECT_FALSE(mix.bsdf.Sample(up, hit, sample, direction, out));
    EXPECT_FALSE(mix.bsdf.SampleComponent(up, hit, sample, direction, out));
    // An index of -1 marks the end of a component sequence, reached here at the first call.
    EXPECT_EQ(sample.sampleIndex, -1);
    EXPECT_EQ(mix.bsdf.GetPDF(up, hit, sample, up, false), 0.0f);
    EXPECT_EQ(mix.bsdf.GetScatteringProbability(up, hit, sample), 0.0f);
    EXPECT_EQ(mix.bsdf.GetGlossyShare(), 0.0f);
    EXPECT_EQ(mix.bsdf.GetKind(), ScatteringKind::kLayered);
}

TEST(LayeredBSDF, WeightedDiffuseLayersHaveTheWeightedAlbedo) {
    TestDiffuse a(Grey(0.8f)), b(Grey(0.6f));
    Mix mix({&a, &b}, {Grey(0.5f), Grey(0.4f)});
    HitRecord hit;
    const Point3D wo{0.2f, 0.1f, 0.9f};
    // Quadrature of f·cos over the hemisphere: 0.8·0.5 + 0.6·0.4.
    double albedo = 0;
    const int steps = 200;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            // Midpoint rule over 200 · 200 cells. The value already contains the cosine, so only
            // sin θ dθ dφ is multiplied in.
            const double theta = (i + 0.5) * (kPi / 2) / steps;
            const double phi = (j + 0.5) * 2 * kPi / steps;
            const Point3D wi{float(std::sin(theta) * std::cos(phi)),
                             float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))};
            RGB value;
            if (mix.bsdf.Evaluate(wo, hit, wi, value, -1) != 0)
                albedo += value.g * std::sin(theta) * (kPi / 2 / steps) * (2 * kPi / steps);
        }
    }
    EXPECT_NEAR(albedo, 0.64, 1e-3);
    EXPECT_LE(albedo, 1.0);

    test_support::TwisterGenerator generator(7);
    ScatteringSample sample;
    sample.random = &generator;
    // Without roulette the reflectance stays in the returned weight instead of deciding whether a
    // sample survives.
    sample.russianRoulette = false;
    const int n = 20000;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; ++i) {
        Point3D direction;
        RGB weight;
        // A failed draw adds nothing to the sums but still counts in n, so it enters the mean as a
        // weight of 0.
        if (!mix.bsdf.Sample(wo, hit, sample, direction, weight)) continue;
        sum += weight.g;
        sumSq += double(weight.g) * weight.g;
    }
    const double mean = sum / n;
    // Standard error of the mean, from the variance of the weights: the mean of the squares less
    // the square of the mean, divided by n.
    const double error = std::sqrt((sumSq / n - mean * mean) / n);
    EXPECT_NEAR(mean, 0.64, 4 * error);
}

TEST(LayeredBSDF, DensityIsTheLuminanceWeightedMixture) {
    TestDiffuse diffuse(Grey(0.5f));
    TestMirror mirror(Grey(0.9f));
    const Point3D wo{0, 0.6f, 0.8f};
    const Point3D wi{0.6f, 0, 0.8f};
    HitRecord hit;
    ScatteringSample sample;
    sample.russianRoulette = false;
    // The layers' own densities serve as reference, taken with roulette off like the mixture's, so
    // that no survival factor separates the two.
    const float diffusePdf = diffuse.GetPDF(wo, hit, sample, wi, false);
    const float mirrorPdf = mirror.GetPDF(wo, hit, sample, wi, false);
    // The choice probabilities are 0.3 / 0.4 = 0.75 and 0.1 / 0.4 = 0.25. Without weights, below,
    // each layer counts one half.
    Mix weighted({&diffuse, &mirror}, {Grey(0.3f), Grey(0.1f)});
    EXPECT_NEAR(weighted.bsdf.GetPDF(wo, hit, sample, wi, false),
                (0.3f * diffusePdf + 0.1f * mirrorPdf) / 0.4f, 1e-5f);
    Mix plain({&diffuse, &mirror}, {});
    EXPECT_NEAR(plain.bsdf.GetPDF(wo, hit, sample, wi, false), (diffusePdf + mirrorPdf) / 2, 1e-6f);
    // The weights sum to 0, so no layer can be chosen: density, sample and value must all report
    // nothing rather than divide by that sum.
    Mix black({&diffuse, &mirror}, {Grey(0), Grey(0)});
    EXPECT_EQ(black.bsdf.GetPDF(wo, hit, sample, wi, false), 0.0f);
    Point3D direction;
    RGB weight;
    test_support::TwisterGenerator generator(2);
    sample.random = &generator;
    EXPECT_FALSE(black.bsdf.Sample(wo, hit, sample, direction, weight));
    RGB value;
    EXPECT_EQ(black.bsdf.Evaluate(wo, hit, wi, value, -1), 0);
}

TEST(LayeredBSDF, UnweightedSamplingPicksEachLayerAndScalesByTheLayerCount) {
    TestDiffuse diffuse(Grey(0.5f));
    TestMirror mirror(Grey(0.9f));
    Mix mix({&diffuse, &mirror}, {});
    HitRecord hit;
    test_support::TwisterGenerator generator(11);
    ScatteringSample sample;
    sample.random = &generator;
    sample.russianRoulette = false;
    const Point3D wo{0, 0.6f, 0.8f};
    int mirrored = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(mix.bsdf.Sample(wo, hit, sample, direction, weight));
        // The sampled component tells which layer was chosen. Each is chosen with probability 1/2,
        // so its reflectance comes back doubled: 1.8 for the mirror, 1.0 for the diffuse layer.
        if (sample.sampledComponents == ScatteringComponent::kSpecularReflection) {
            ++mirrored;
            EXPECT_NEAR(weight.r, 2 * 0.9f, 1e-5f);
        } else {
            EXPECT_NEAR(weight.r, 2 * 0.5f, 1e-5f);
        }
    }
    // Binomial(4000, 1/2): 4 standard deviations are about 126.
    EXPECT_NEAR(mirrored, n / 2, 126);
}

TEST(LayeredBSDF, ComponentSequenceVisitsEachLayerOnceAndSkipsBlackWeights) {
    TestDiffuse a(Grey(0.5f)), b(Grey(0.7f)), c(Grey(0.9f));
    // Covers three cases: a full weight, a black one that is skipped, and a red one that is black
    // in green but must still be visited.
    Mix mix({&a, &b, &c}, {Grey(1), Grey(0), RGB{1, 0, 0}});
    HitRecord hit;
    test_support::TwisterGenerator generator(5);
    ScatteringSample sample;
    sample.random = &generator;
    sample.russianRoulette = false;
    const Point3D wo{0, 0, 1};
    std::vector<float> reds;
    std::vector<float> greens;
    // The sequence ends when the index turns -1; the limit of 10 steps keeps a sequence that never
    // ends from hanging the test.
    for (int step = 0; step < 10 && sample.sampleIndex != -1; ++step) {
        Point3D direction;
        RGB weight;
        if (mix.bsdf.SampleComponent(wo, hit, sample, direction, weight)) {
            reds.push_back(weight.r);
            greens.push_back(weight.g);
        }
    }
    EXPECT_EQ(sample.sampleIndex, -1);
    ASSERT_EQ(reds.size(), 2u);
    // A sequence visits layers in order instead of choosing one, so the results are weight times
    // reflectance, 0.5 and 0.9, with no factor for the layer count.
    EXPECT_NEAR(reds[0], 0.5f, 1e-5f);
    EXPECT_NEAR(reds[1], 0.9f, 1e-5f);
    EXPECT_EQ(greens[1], 0.0f);
}

}  // namespace
}  // namespace vsdk
