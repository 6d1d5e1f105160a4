// test_light_sampler.cpp: which lights become sources and how omni lights are aimed, and
// chi-square tests of the light points on emitting models and of Diffuse Light directions.
#include "path_space/light_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lights/emitter.h"
#include "path_space/path_space_engine.h"
#include "path_space_scenes.h"
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {
namespace {

using namespace path_space_test;

// Rebuild is not called here, so the sampler is in its initial state. A draw must then report
// kNoLightPoint even though it is given a generator and room for a ray.
TEST(LightSampler, ANewSamplerHasNoSources) {
    LightSampler sampler;
    EXPECT_EQ(sampler.GetSourceCount(), 0u);
    MersenneTwisterGenerator random;
    EmissionSample record;
    record.random = &random;
    PathVertex vertex;
    PathNode point, ray;
    Point3D start;
    EXPECT_EQ(sampler.SampleLightVertex(record, vertex, point, &ray, start),
              LightSampler::kNoLightPoint);
}

TEST(LightSampler, SourcesAndAimingFollowTheLightAndTheSceneBox) {
    enum Change { kNone, kInsideBox, kDisabled, kNegative, kBlack };
    struct Case {
        const char* name;
        Change change;
        uint32_t sources;
        uint32_t aim;  // aiming kind of the one light
    };
    // The square lies in the plane z = 2 and the light at z = 1. Alone, the square makes a flat
    // scene box with the light outside it, so a cone from the light can cover the box. A second
    // square at z = 0 stretches the box over z from 0 to 2, around the light, and no cone can then
    // cover it. In the rows with 0 sources the aim column is not read.
    const Case cases[] = {
        {"omni below the square", kNone, 1, LightSampler::kCone},
        {"omni inside the box", kInsideBox, 1, LightSampler::kNotAimed},
        {"disabled", kDisabled, 0, 0},
        {"negative light", kNegative, 0, 0},
        {"black", kBlack, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFixture fixture;
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        if (c.change == kInsideBox) {
            fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 0, false, Lambert(0.5f)));
        }
        Handle<Emittance> emittance = WhiteOmni();
        if (c.change == kBlack) emittance->GetEmitter().SetMultiplier(0.0f);
        Handle<Light> light = LightAt(emittance, {0, 0, 1});
        if (c.change == kDisabled) light->enabled = 0;
        if (c.change == kNegative) light->negativeLight = 1;
        fixture.scene->lights.Append(light);
        fixture.Build();

        LightSampler sampler;
        sampler.Rebuild(fixture.scene, fixture.environment);
        ASSERT_EQ(sampler.GetSourceCount(), c.sources);
        if (c.sources == 0) continue;
        const uint32_t flags = sampler.GetLightFlags()[0];
        EXPECT_EQ(flags & LightSampler::kAimMask, c.aim);

        MersenneTwisterGenerator random;
        EmissionSample record;
        record.random = &random;
        PathVertex vertex;
        PathNode point, ray;
        Point3D start;
        ASSERT_EQ(sampler.SampleLightVertex(record, vertex, point, &ray, start),
                  LightSampler::kPointAndRay);
        EXPECT_EQ(vertex.light, light.Get());
        EXPECT_EQ(point.kind, PathNode::kLightPoint);
        // The density is 1 because the only source is chosen with certainty and an omni light
        // emits from a single position.
        EXPECT_FLOAT_EQ(point.pdf, 1.0f);
        if (c.aim == LightSampler::kNotAimed) {
            // The emitter's own sampling: uniform over the sphere.
            EXPECT_NEAR(ray.pdf, 1.0f / (4.0f * 3.14159265f), 1e-5f);
            continue;
        }
        // The flags word holds two values: the aiming kind in the bits of kAimMask and, from
        // kRecordShift upward, the index of the light's aim record.
        const LightAimRecord& aim = sampler.GetAimRecords()[flags >> LightSampler::kRecordShift];
        // The centre of the box is 1 away from the light and a corner is √(1² + 2² + 2²) = 3 away,
        // so the cosine of the cone is 1/3. The solid angle is 2π(1 − 1/3) = 4.18879, and the
        // radius is half the square's diagonal, √8 = 2.828427.
        EXPECT_NEAR(1.0f - aim.coneParameter, 1.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(aim.densityFactor, 4.18879f, 1e-4f);
        EXPECT_NEAR(aim.radius, 2.828427f, 1e-5f);
        // Every cone direction reaches the square's plane inside the cone.
        for (int k = 0; k < 100; ++k) {
            ASSERT_EQ(sampler.SampleLightVertex(record, vertex, point, &ray, start),
                      LightSampler::kPointAndRay);
            EXPECT_GE(ray.direction.z, 1.0f / 3.0f - 1e-5f);
            EXPECT_NEAR(ray.pdf, 1.0f / aim.densityFactor, 1e-6f);
            // The direction is passed at three times its length: the density has to depend on the
            // direction alone and agree with the one the draw stored.
            EXPECT_NEAR(sampler.GetEmissionPdf(vertex, ray.direction * 3.0f, record), ray.pdf,
                        1e-6f);
        }
    }
}

// With 2 sources, a draw of 1 scaled by the count would be index 2, one past the end, so this end
// of the range must be held to the last source. A draw of 0 checks the other end.
TEST(LightSampler, ADrawOfOneChoosesTheLastSource) {
    SceneFixture fixture;
    fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
    fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 0, false, Lambert(0.5f)));
    Handle<Light> first = LightAt(WhiteOmni(), {0, 0, 1});
    Handle<Light> last = LightAt(WhiteOmni(), {0.5f, 0, 1});
    fixture.scene->lights.Append(first);
    fixture.scene->lights.Append(last);
    fixture.Build();
    LightSampler sampler;
    sampler.Rebuild(fixture.scene, fixture.environment);
    ASSERT_EQ(sampler.GetSourceCount(), 2u);
    MersenneTwisterGenerator random;
    EmissionSample record;
    record.random = &random;
    PathVertex vertex;
    PathNode point;
    Point3D start;
    // The pushed number is the next one the generator hands out, and the sampler spends it on the
    // choice of the source.
    random.GetQueue().PushFront(1.0f);
    ASSERT_EQ(sampler.SampleLightVertex(record, vertex, point, nullptr, start),
              LightSampler::kPointOnly);
    EXPECT_EQ(vertex.light, last.Get());
    EXPECT_FLOAT_EQ(point.pdf, 0.5f);
    random.GetQueue().PushFront(0.0f);
    sampler.SampleLightVertex(record, vertex, point, nullptr, start);
    EXPECT_EQ(vertex.light, first.Get());
}

/// Pearson's statistic of counts against expected counts.
double ChiSquare(const std::vector<double>& counts, const std::vector<double>& expected) {
    // Both vectors need the same size, and no expected count may be 0, since it is a divisor.
    // Counts 12 and 8 against 10 and 10 give 0.4 + 0.4 = 0.8.
    double sum = 0.0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const double d = counts[i] - expected[i];
        sum += d * d / expected[i];
    }
    return sum;
}

class EmittingTriangles : public testing::Test {
  protected:
    void SetUp() override {
        // Two triangles of areas 0.5 and 2 facing +z, both of one emitting model.
        model = MeshModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {5, 0, 0}, {3, 2, 0}},
                          {0, 1, 2, 3, 4, 5}, Lambert(0.5f), WhiteDiffuseLight());
        fixture.scene->AddModel(model);
        fixture.Build();
        sampler.Rebuild(fixture.scene, fixture.environment);
        record.random = &random;
        record.cosineWeighted = true;
    }
    SceneFixture fixture;
    Handle<Model> model;
    LightSampler sampler;
    MersenneTwisterGenerator random;
    EmissionSample record;
};

TEST_F(EmittingTriangles, PointsAreUniformOverEachElementWithDensityOneOverMAN) {
    ASSERT_EQ(sampler.GetSourceCount(), 1u);
    // Eight bins: the four midpoint sub-triangles of each triangle, each holding 1/8.
    const Point3D corners[2][3] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                   {{3, 0, 0}, {5, 0, 0}, {3, 2, 0}}};
    const float areas[2] = {0.5f, 2.0f};
    std::vector<double> counts(8, 0.0);
    const int samples = 40000;
    PathVertex vertex;
    PathNode point;
    Point3D start;
    for (int k = 0; k < samples; ++k) {
        ASSERT_EQ(sampler.SampleLightVertex(record, vertex, point, nullptr, start),
                  LightSampler::kPointOnly);
        const Point3D p = vertex.hit.Point();
        const int e = p.x < 2.0f ? 0 : 1;
        // The two triangles are drawn equally often whatever their size, so the density is 1/(2 ·
        // 0.5) = 1 on the small one and 1/(2 · 2) = 0.25 on the large one.
        EXPECT_NEAR(point.pdf, 1.0f / (2.0f * areas[e]), 1e-5f);
        EXPECT_NEAR(sampler.GetLightPointPdf(vertex), point.pdf, 1e-6f);
        EXPECT_EQ(point.kind, PathNode::kVisibleLightPoint);
        // Barycentric coordinates in the right triangle of legs along x and y.
        const Point3D& a = corners[e][0];
        const float legX = corners[e][1].x - a.x, legY = corners[e][2].y - a.y;
        const float b = (p.x - a.x) / legX, c = (p.y - a.y) / legY, w = 1.0f - b - c;
        // A coordinate above 0.5 puts the point in the sub-triangle at that corner; with none
        // above, it lies in the middle one. For p = (0.7, 0.1) on the first triangle, b = 0.7, c =
        // 0.1 and w = 0.2, so the bin is 1.
        const int bin = w > 0.5f ? 0 : b > 0.5f ? 1 : c > 0.5f ? 2 : 3;
        counts[static_cast<size_t>(4 * e + bin)] += 1.0;
    }
    const std::vector<double> expected(8, samples / 8.0);
    // 7 degrees of freedom: 24.32 is the 0.001 tail.
    EXPECT_LT(ChiSquare(counts, expected), 24.32);
}

TEST_F(EmittingTriangles, DiffuseLightDirectionsFollowTheCosineOverPi) {
    const int bins = 10, samples = 40000;
    std::vector<double> counts(bins, 0.0), expected(bins);
    for (int i = 0; i < bins; ++i) {
        const double a = double(i) / bins, b = double(i + 1) / bins;
        // Under a density of cos θ / π, the share of directions whose cosine lies between a and b
        // is b² − a². The first bin expects 1 % of the samples, 400, and the last one 19 %, 7600.
        expected[static_cast<size_t>(i)] = samples * (b * b - a * a);
    }
    PathVertex vertex;
    PathNode point, ray;
    Point3D start;
    for (int k = 0; k < samples; ++k) {
        ASSERT_EQ(sampler.SampleLightVertex(record, vertex, point, &ray, start),
                  LightSampler::kPointAndRay);
        const float cosine = ray.direction.z;
        ASSERT_GT(cosine, 0.0f);
        EXPECT_NEAR(ray.pdf, cosine / 3.14159265f, 1e-4f);
        EXPECT_NEAR(sampler.GetEmissionPdf(vertex, ray.direction, record), ray.pdf, 1e-4f);
        // A cosine of exactly 1 gives 10, one past the last bin, so it is counted in bin 9.
        counts[static_cast<size_t>(std::min(int(cosine * bins), bins - 1))] += 1.0;
    }
    // 9 degrees of freedom: 27.88 is the 0.001 tail.
    EXPECT_LT(ChiSquare(counts, expected), 27.88);
}

}  // namespace
}  // namespace vsdk
