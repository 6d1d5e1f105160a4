// test_voronoi_texture.cpp: the feature table against the C library, F2 − F1 against a
// brute force, the colour bands with and without differentials, and concurrent first use.
#include "textures/voronoi_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// These are the texture's default colours; the tests that compare against them never set any.
const RGB kCell(1, 1, 1), kRidge(0, 0, 0), kPlateau(0.5f, 0.5f, 0.5f);

TEST(VoronoiTexture, TableMatchesTheCLibraryGenerator) {
    const float* table = GetVoronoiFeatures();
    srand(1);
    // 12000 values are 10 · 10 · 10 cells with 4 feature points of 3 coordinates each. The order
    // of the draws matters, since every value is compared with the rand() call of the same index.
    for (int i = 0; i < 12000; ++i)
        ASSERT_EQ(table[i], static_cast<float>(rand()) * 4.656612873077393e-10f) << i;
    EXPECT_NEAR(table[0], 0.840188f, 1e-6f);
    EXPECT_NEAR(table[1], 0.394383f, 1e-6f);
    EXPECT_NEAR(table[2], 0.783099f, 1e-6f);
}

TEST(VoronoiTexture, BandsAtKnownPoints) {
    VoronoiTexture voronoi;
    struct Case {
        Point3D p;
        float distance;
        RGB color;
    };
    // The bands follow one another as the distance grows: about 0.003 is plateau, 0.244 is ridge
    // and 0.344 is cell. Each point lies clear of the band borders, so without differentials it
    // gets one pure colour.
    const Case cases[] = {
        {{1.3f, 2.7f, 4.1f}, 0.002965f, kPlateau},
        {{0.5f, 0.5f, 0.5f}, 0.243802f, kRidge},
        {{3.3f, 3.3f, 3.3f}, 0.343570f, kCell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        EXPECT_NEAR(VoronoiEvaluator::FeatureDistance(c.p), c.distance, 1e-6f);
        RGB out;
        voronoi.EvaluateAt(c.p.x, c.p.y, c.p.z, out);
        EXPECT_EQ(out, c.color);
        // The features repeat every 10 units.
        voronoi.EvaluateAt(c.p.x + 10, c.p.y, c.p.z - 20, out);
        EXPECT_EQ(out, c.color);
    }
    RGB out;
    voronoi.EvaluateAt(NAN, 0.5f, 0.5f, out);  // nothing found: d = 0, the plateau
    EXPECT_EQ(out, kPlateau);
}

TEST(VoronoiTexture, DifferentialsBlendTheBandBorders) {
    VoronoiTexture voronoi;
    // Local placement is switched off so that the shading point is evaluated as it stands.
    voronoi.SetParameter("Local", ParameterValue::Boolean(false), nullptr);
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.5f, 0.5f, 0.5f};
    hit.differentialsValid = 1;
    hit.differentials[0] = {0.2f, 0, 0};
    RGB out;
    voronoi.Evaluate({0, 0, 1}, hit, out);
    // The share of cell colour in the blend. The point lies in the ridge band, but the 0.2
    // differential widens the lookup across the border to the cell band. With a black ridge and a
    // white cell the result is a grey of about 0.219.
    const float t = 0.219012f;
    ExpectColor(out, kRidge * (1 - t) + kCell * t, 1e-5f);
    // Zero-length differentials: the same bands as none.
    hit.differentials[0] = {0, 0, 0};
    voronoi.Evaluate({0, 0, 1}, hit, out);
    EXPECT_EQ(out, kRidge);
}

/// F2 − F1 over every feature point of the 27 cells around p (no search box).
float BruteForce(const Point3D& p, float& f2) {
    const float* table = GetVoronoiFeatures();
    std::vector<float> distances;
    // Floor, not a plain cast, finds the cell of a negative coordinate: −0.3 belongs to cell −1,
    // while truncation would give 0.
    const int cx = static_cast<int>(std::floor(p.x)), cy = static_cast<int>(std::floor(p.y)),
              cz = static_cast<int>(std::floor(p.z));
    for (int i = cx - 1; i <= cx + 1; ++i)
        for (int j = cy - 1; j <= cy + 1; ++j)
            for (int k = cz - 1; k <= cz + 1; ++k) {
                // The remainder keeps the sign of i in C++, so 10 is added before the second one:
                // −3 % 10 is −3, then 7 % 10 is 7. One step in x skips 1200 floats, in y 120 and
                // in z 12, the size of one cell.
                const float* f = table + ((i % 10 + 10) % 10) * 1200 + ((j % 10 + 10) % 10) * 120 +
                                 ((k % 10 + 10) % 10) * 12;
                for (int n = 0; n < 4; ++n) {
                    // The table index is wrapped but the position uses i, j and k as they are,
                    // which puts the repeated features into the cell really next to p.
                    const float dx = i + f[3 * n] - p.x, dy = j + f[3 * n + 1] - p.y,
                                dz = k + f[3 * n + 2] - p.z;
                    distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
                }
            }
    // Only the two smallest of the 27 · 4 = 108 distances are needed, so the rest stay unsorted.
    std::partial_sort(distances.begin(), distances.begin() + 2, distances.end());
    f2 = distances[1];
    return distances[1] - distances[0];
}

TEST(VoronoiTexture, MatchesABruteForceWhereTheSecondFeatureIsNear) {
    // The fixed seed gives the same points on each run, and the range from −30 to 30 covers
    // negative cells and several repeats of the table.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f);
    int compared = 0;
    for (int i = 0; i < 10000; ++i) {
        const Point3D p{coordinate(generator), coordinate(generator), coordinate(generator)};
        float f2 = 0;
        const float expected = BruteForce(p, f2);
        // The brute force has no search box, so the two are compared only where the second feature
        // is closer than 0.5.
        if (!(f2 < 0.5f)) continue;
        ++compared;
        EXPECT_NEAR(VoronoiEvaluator::FeatureDistance(p), expected, 1e-5f)
            << p.x << ", " << p.y << ", " << p.z;
    }
    // Guards the filter above: if it let almost nothing through, the test would pass without
    // having compared much.
    EXPECT_GT(compared, 1000);
}

TEST(VoronoiTexture, ThreadsAgree) {
    VoronoiTexture voronoi;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own entry.
    std::vector<std::vector<RGB>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&voronoi, &results, t] {
            // The thread number t is captured by value, because the loop outside changes its own t
            // while the threads run.
            for (int i = 0; i < 500; ++i) {
                RGB out;
                voronoi.EvaluateAt(i * 0.031f, i * 0.017f, 1.0f - i * 0.013f, out);
                results[t].push_back(out);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(results[t], results[0]);
}

TEST(VoronoiTexture, ParametersAndAverage) {
    VoronoiTexture voronoi;
    EXPECT_EQ(test_support::ToTexts(voronoi.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Cell Color", "Ridge Color", "Plateau Color", "Offset X",
                                        "Offset Y", "Offset Z", "Scale X", "Scale Y", "Scale Z",
                                        "Local", "Ridge", "Plateau"}));
    EXPECT_STREQ(voronoi.GetParameterGroupName(0).CStr(), "Voronoi Options");
    // Three colours and the two band parameters. In the group "Ridge" follows the colours
    // directly, whereas the parameter list has the placement in between.
    EXPECT_EQ(voronoi.GetParameterGroupSize(0), 5u);
    EXPECT_STREQ(voronoi.GetParameterGroupItem(0, 3).CStr(), "Ridge");
    EXPECT_FALSE(voronoi.SetParameter("Color", ParameterValue(RGB(1, 0, 0)), nullptr));
    ASSERT_TRUE(voronoi.SetParameter("Ridge Color", ParameterValue(RGB(3, 0, 0)), nullptr));
    RGB average;
    voronoi.GetAverageColor(average);
    // The plain mean of the three colours: (1, 1, 1) + (3, 0, 0) + (0.5, 0.5, 0.5) is (4.5, 1.5,
    // 1.5), and a third of that is about (1.5, 0.5, 0.5).
    ExpectColor(average, RGB(4.5f, 1.5f, 1.5f) * 0.33333f);
    ASSERT_TRUE(voronoi.SetParameter("Plateau", ParameterValue::Integer(0), nullptr));
    ASSERT_TRUE(voronoi.SetParameter("Ridge", ParameterValue::Integer(0), nullptr));
    RGB out;
    // With both band parameters at 0, the distance of about 0.344 here lies beyond plateau and
    // ridge, which leaves the cell colour.
    voronoi.EvaluateAt(3.3f, 3.3f, 3.3f, out);
    EXPECT_EQ(out, RGB(1, 1, 1));
}

}  // namespace
}  // namespace vsdk
