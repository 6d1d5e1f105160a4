// test_photon_map.cpp: photon storage, the kd-tree order, nearest searches and the body.
// Random maps are checked against the tree invariant and a brute-force sort.
#include "irradiance_estimators/photon_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "support/photon_map_checks.h"

namespace vsdk {
namespace {

using test_support::BodyOf;
using test_support::ExpectTreeInvariant;
using test_support::File;

File FileOf(const std::vector<unsigned char>& bytes) {
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

/// A map of count photons at random points of a box (clustered to make ties), up (+z).
PhotonMap RandomMap(int32_t count, uint32_t seed, bool ties) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    PhotonMap map;
    map.Init(0);
    for (int32_t i = 0; i < count; ++i) {
        Point3D p(unit(random), unit(random), 0.25f * unit(random));
        if (ties) p = Point3D(std::round(4 * p.x) / 4, std::round(4 * p.y) / 4, 0.0f);
        map.Store(RGB(1, 1, 1), p, Point3D(0, 0, 1));
    }
    map.Balance();
    return map;
}

TEST(PhotonMap, StoresDirectionsAsBytes) {
    struct Case {
        Point3D direction;
        int phi, theta;
    };
    const Case cases[] = {
        {{0, 0, -1}, 0, 255},
        {{0, 0, 1}, 0, 0},
        {{0, -1, 0}, 192, 128},
        {{-1, 0, 0}, 128, 128},
    };
    for (const Case& c : cases) {
        PhotonMap map;
        map.Init(0);
        ASSERT_TRUE(map.Store(RGB(1, 2, 3), Point3D(4, 5, 6), c.direction));
        EXPECT_EQ(map.GetPhoton(1).phi, c.phi);
        EXPECT_EQ(map.GetPhoton(1).theta, c.theta);
    }
    const Point3D down = PhotonMap::DecodeDirection(0, 128);
    EXPECT_NEAR(down.x, 1.0f, 1e-6f);
    EXPECT_NEAR(down.z, 0.0f, 1e-6f);
}

TEST(PhotonMap, DirectionBytesFollowTheAngleFormulas) {
    // The bytes are acos(z) × 256/π and atan2(y, x) × 128/π in double precision, truncated
    // toward zero: for random directions and for directions at, just below and just above
    // every step boundary of both angles.
    const auto near = [](double value, int side) {
        const auto v = static_cast<float>(value);
        return side == 0 ? v : std::nextafter(v, side * 2.0f);
    };
    std::vector<Point3D> directions;
    for (int k = 0; k <= 256; ++k) {
        const double theta = k * std::numbers::pi / 256;
        const double phi = k * std::numbers::pi / 128 - std::numbers::pi;
        for (const int side : {-1, 0, 1}) {
            const float z = std::clamp(near(std::cos(theta), side), -1.0f, 1.0f);
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            directions.emplace_back(r, 0.0f, z);
            const float x = static_cast<float>(std::cos(phi));
            const float y = near(std::sin(phi), side);
            directions.emplace_back(x, y, 0.0f);
            directions.emplace_back(x * 0.6f, y * 0.6f, 0.8f);
        }
    }
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 200000; ++i)
        directions.push_back(Normalize(Point3D(normal(random), normal(random), normal(random))));
    PhotonMap map;
    map.Init(static_cast<int32_t>(directions.size()));
    for (const Point3D& d : directions)
        map.Store(RGB(), Point3D(), d);
    for (size_t i = 0; i < directions.size(); ++i) {
        const Point3D& d = directions[i];
        const auto theta =
            static_cast<int>(std::acos(static_cast<double>(d.z)) * 81.48733086305042);
        const auto phi = static_cast<int>(
            std::atan2(static_cast<double>(d.y), static_cast<double>(d.x)) * 40.74366543152521);
        const Photon& photon = map.GetPhoton(static_cast<int32_t>(i + 1));
        ASSERT_EQ(photon.theta, std::min(theta, 255)) << d.x << " " << d.y << " " << d.z;
        ASSERT_EQ(photon.phi, std::min(phi, 255) & 0xFF) << d.x << " " << d.y << " " << d.z;
    }
}

TEST(PhotonMap, BalancePlacesTheLeftBalancedMedian) {
    // Points along x only: node 1 holds the fourth smallest of 5 and the fourth of 7.
    for (const int32_t count : {1, 5, 7}) {
        SCOPED_TRACE(count);
        PhotonMap map;
        map.Init(0);
        for (int32_t i = count; i >= 1; --i)
            map.Store(RGB(), Point3D(static_cast<float>(i), 0, 0), Point3D(0, 0, 1));
        map.Balance();
        EXPECT_EQ(map.GetPhoton(1).position[0], count == 1 ? 1.0f : 4.0f);
        EXPECT_EQ(map.GetPhoton(1).splitAxis, 0);
        ExpectTreeInvariant(map);
    }
}

TEST(PhotonMap, StorageDoublesWhenFull) {
    PhotonMap map;
    map.Init(0);
    EXPECT_EQ(map.GetCapacity(), 10000);
    for (int i = 0; i < 10001; ++i)
        map.Store(RGB(), Point3D(), Point3D(0, 0, 1));
    EXPECT_EQ(map.GetCapacity(), 20000);
    EXPECT_EQ(map.GetStoredCount(), 10001);
}

TEST(PhotonMap, AStoreLimitStopsTheMapThereAndOutlivesInit) {
    PhotonMap map;
    EXPECT_EQ(map.GetStoreLimit(), PhotonMap::kMaxStored);
    map.SetStoreLimit(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(map.GetStoreLimit(), PhotonMap::kMaxStored);
    map.SetStoreLimit(15000);
    map.Init(0);
    EXPECT_EQ(map.GetStoreLimit(), 15000);
    for (int i = 0; i < 15000; ++i)
        ASSERT_TRUE(map.Store(RGB(1, 2, 3), Point3D(), Point3D(0, 0, 1))) << i;
    // The growth stops at the limit, and the refused photon leaves the map as it was.
    EXPECT_EQ(map.GetCapacity(), 15000);
    EXPECT_FALSE(map.Store(RGB(1, 2, 3), Point3D(5, 5, 5), Point3D(0, 0, 1)));
    EXPECT_EQ(map.GetStoredCount(), 15000);
    EXPECT_EQ(map.GetBoundsMax()[0], 0.0f);

    // Scaling reaches the photons asked for and no others.
    map.ScalePower(14999, std::numeric_limits<int32_t>::max(), 2.0f);
    EXPECT_EQ(map.GetPhoton(14998).power[2], 3.0f);
    EXPECT_EQ(map.GetPhoton(14999).power[0], 2.0f);
    EXPECT_EQ(map.GetPhoton(15000).power[2], 6.0f);
}

/// The estimate at at, seen from a normal pointing down, of count photons from the start
/// radius start.
RGB EstimateFrom(const PhotonMap& map, const Point3D& at, int32_t count, float start) {
    PhotonMap::SetSearchRadius(start);
    RGB out;
    map.IrradianceEstimate(out, at, Point3D(0, 0, -1), count, 0);
    return out;
}

TEST(PhotonMap, NearestPhotonsMatchABruteForceSort) {
    struct Case {
        int32_t photons;
        bool ties;
    };
    // The largest map is balanced on several threads.
    const Case cases[] = {{1, false},    {2, false},      {300, true},
                          {5000, false}, {100000, false}, {300000, false}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photons);
        const PhotonMap map = RandomMap(c.photons, 11, c.ties);
        ExpectTreeInvariant(map);
        for (const int32_t k : {1, 50, 256, c.photons + 5}) {
            const Point3D at(unit(random), unit(random), 0.1f);
            std::vector<float> all;
            for (int32_t i = 1; i <= map.GetStoredCount(); ++i) {
                const Photon& p = map.GetPhoton(i);
                const Point3D d(p.position[0] - at.x, p.position[1] - at.y, p.position[2] - at.z);
                all.push_back(Dot(d, d));
            }
            std::sort(all.begin(), all.end());
            // A start radius of 1000 reaches every photon: with more than k the radius becomes
            // the k-th nearest distance, and so with exactly k; with fewer it grows 1.414-fold
            // until it passes 10000.
            const RGB out = EstimateFrom(map, at, k, 1000.0f);
            const size_t kept = std::min<size_t>(static_cast<size_t>(k), all.size());
            float expected = 1000.0f;
            if (all.size() >= static_cast<size_t>(k)) {
                expected = std::sqrt(all[kept - 1]);
            } else {
                while (expected < 10000.0f)
                    expected *= 1.414f;
            }
            EXPECT_NEAR(PhotonMap::GetSearchRadius(), expected, 1e-4f * expected) << k;
            // All photons travel up: seen from a normal pointing down they all count.
            EXPECT_NEAR(out.r * 3.1415927f * expected * expected, static_cast<float>(kept),
                        1e-3f * static_cast<float>(kept))
                << k;
        }
    }
}

TEST(PhotonMap, AnEstimateIsTheSameFromAnyStartRadius) {
    // The start radius is whatever the thread's last estimate left: a start below the k-th
    // nearest distance, where more than 80 % of k lie, used to answer from those alone; one
    // at or just beyond it finds more than k in its first search.
    const PhotonMap map = RandomMap(5000, 3, false);
    const Point3D at(0.4f, 0.6f, 0.1f);
    const RGB wide = EstimateFrom(map, at, 100, 1000.0f);
    const float nearest = PhotonMap::GetSearchRadius();
    for (const float start : {1.1f * nearest, nearest, 0.93f * nearest, 0.5f * nearest, 1e-4f}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(EstimateFrom(map, at, 100, start).r, wide.r);
        EXPECT_EQ(PhotonMap::GetSearchRadius(), nearest);
    }
    PhotonMap::SetSearchRadius(1000.0f);
}

TEST(PhotonMap, CountsOverTheStoredPhotonsAllGatherAlikeWithoutHugeBuffers) {
    // The lookup buffers are bounded by the map, so even the largest count costs no more
    // memory than the photons; every count over the stored ones gathers them all.
    const PhotonMap map = RandomMap(300, 5, false);
    const Point3D at(0.5f, 0.5f, 0.1f);
    const RGB few = EstimateFrom(map, at, 400, 1000.0f);
    const float radius = PhotonMap::GetSearchRadius();
    EXPECT_GE(radius, 10000.0f);
    for (const int32_t count : {1 << 26, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(count);
        const RGB out = EstimateFrom(map, at, count, 1000.0f);
        EXPECT_EQ(PhotonMap::GetSearchRadius(), radius);
        EXPECT_EQ(out.r, few.r);
        EXPECT_NEAR(out.r * 3.1415927f * radius * radius, 300.0f, 0.3f);
    }
    PhotonMap::SetSearchRadius(1000.0f);
}

TEST(PhotonMap, EstimatesKeepWorkingAfterAZeroRadius) {
    PhotonMap map;
    map.Init(0);
    map.Store(RGB(1, 1, 1), Point3D(0, 0, 0), Point3D(0, 0, -1));
    map.Store(RGB(1, 1, 1), Point3D(1, 0, 0), Point3D(0, 0, -1));
    map.Balance();
    RGB out;
    // A query exactly at a photon with count 1 finds it at distance 0.
    map.IrradianceEstimate(out, Point3D(0, 0, 0), Point3D(0, 0, 1), 1, 0);
    EXPECT_EQ(PhotonMap::GetSearchRadius(), 0.0f);
    map.IrradianceEstimate(out, Point3D(0.9f, 0, 0), Point3D(0, 0, 1), 1, 0);
    EXPECT_NEAR(PhotonMap::GetSearchRadius(), 0.1f, 1e-5f);
    EXPECT_NEAR(out.g, 1.0f / (3.1415927f * 0.01f), 1e-2f);
    // Photons from behind count for the radius but add nothing.
    map.IrradianceEstimate(out, Point3D(0.9f, 0, 0), Point3D(0, 0, -1), 1, 0);
    EXPECT_EQ(out.g, 0.0f);
    // A thread index without a record answers black and keeps the radius.
    const float radius = PhotonMap::GetSearchRadius();
    out = RGB(5, 5, 5);
    map.IrradianceEstimate(out, Point3D(), Point3D(0, 0, 1), 1, 3);
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(PhotonMap::GetSearchRadius(), radius);
    PhotonMap empty;
    empty.Init(0);
    empty.Balance();
    empty.IrradianceEstimate(out, Point3D(), Point3D(0, 0, 1), 10, 0);
    EXPECT_EQ(out.b, 0.0f);
    EXPECT_GE(PhotonMap::GetSearchRadius(), 10000.0f);
    PhotonMap::SetSearchRadius(1000.0f);
}

TEST(PhotonMap, ConcurrentEstimatesAgreeWithOneThread) {
    // A regular grid of photons arriving from above: spacing 0.01, power 1 each.
    PhotonMap map;
    map.Init(0);
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j)
            map.Store(RGB(1, 1, 1), Point3D(i * 0.01f, j * 0.01f, 0), Point3D(0, 0, -1));
    }
    map.Balance();
    constexpr uint32_t kThreads = 8;
    constexpr int kQueries = 200;
    PhotonMap::SetThreadCount(kThreads);
    auto at = [](int q) {
        return Point3D(0.25f + 0.5f * (q % 20) / 20, 0.25f + 0.025f * (q / 20), 0);
    };
    std::vector<float> expected(kQueries);
    for (int q = 0; q < kQueries; ++q) {
        RGB out;
        map.IrradianceEstimate(out, at(q), Point3D(0, 0, 1), 50, 0);
        expected[q] = out.r;
    }
    // The start radius depends on the threads' order, so answers may differ a little.
    std::vector<std::vector<float>> answers(kThreads, std::vector<float>(kQueries));
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int q = 0; q < kQueries; ++q) {
                RGB out;
                map.IrradianceEstimate(out, at(q), Point3D(0, 0, 1), 50, t);
                answers[t][q] = out.r;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (uint32_t t = 0; t < kThreads; ++t) {
        for (int q = 0; q < kQueries; ++q) {
            ASSERT_GT(expected[q], 0.0f);
            EXPECT_NEAR(answers[t][q], expected[q], 0.25f * expected[q]) << t << " " << q;
        }
    }
    PhotonMap::SetThreadCount(1);
    PhotonMap::SetSearchRadius(1000.0f);
}

TEST(PhotonMap, BodyReadsBackToTheSameBytes) {
    const PhotonMap map = RandomMap(1000, 3, false);
    const std::vector<unsigned char> body = BodyOf(map);
    ASSERT_EQ(body.size(), 32u + 28u * 1000u);
    PhotonMap read;
    File file = FileOf(body);
    ASSERT_TRUE(read.Read(file.get()));
    EXPECT_EQ(read.GetHalfCount(), 500);
    EXPECT_EQ(BodyOf(read), body);
    ExpectTreeInvariant(read);

    PhotonMap small;
    File one = FileOf(BodyOf(RandomMap(3, 1, false)));
    ASSERT_TRUE(small.Read(one.get()));
    EXPECT_EQ(small.GetCapacity(), 100);
}

TEST(PhotonMap, DirectPhotonsCountForTheRadiusButCanBeLeftOut) {
    // Three photons of power 1, 3 and 5 fall straight down near the origin, the second
    // marked as come straight from a light and the third straight from an emitting model:
    // the count of 3 gathers all of them either way, so the radius is the same and only
    // the power of the photons left out drops.
    PhotonMap map;
    map.Init(0);
    const Point3D down(0, 0, -1);
    ASSERT_TRUE(map.Store(RGB(1, 1, 1), Point3D(0.1f, 0, 0), down));
    ASSERT_TRUE(map.Store(RGB(3, 3, 3), Point3D(0, 0.2f, 0), down, kDirectPhoton));
    ASSERT_TRUE(
        map.Store(RGB(5, 5, 5), Point3D(0, -0.1f, 0), down, kDirectPhoton | kEmitterPhoton));
    map.Balance();
    RGB all, scattered, withoutLights;
    const Point3D up(0, 0, 1);
    map.IrradianceEstimate(all, Point3D(), up, 3, 0);
    map.IrradianceEstimate(scattered, Point3D(), up, 3, 0, DirectPhotons::kLeaveOut);
    map.IrradianceEstimate(withoutLights, Point3D(), up, 3, 0, DirectPhotons::kLeaveOutLights);
    ASSERT_GT(all.g, 0.0f);
    EXPECT_FLOAT_EQ(scattered.g, all.g / 9.0f);
    EXPECT_FLOAT_EQ(withoutLights.g, all.g * 6.0f / 9.0f);

    // The marks survive a body; a body written with the byte 0 (as before the marks) reads
    // every photon as scattered, and bits without a meaning are dropped.
    std::vector<unsigned char> body = BodyOf(map);
    PhotonMap read;
    File file = FileOf(body);
    ASSERT_TRUE(read.Read(file.get()));
    EXPECT_EQ(BodyOf(read), body);
    for (size_t flags = PhotonMap::kHeaderBytes + 27; flags < body.size(); flags += 28)
        body[flags] = 0;
    File old = FileOf(body);
    ASSERT_TRUE(read.Read(old.get()));
    read.IrradianceEstimate(scattered, Point3D(), up, 3, 0, DirectPhotons::kLeaveOut);
    EXPECT_FLOAT_EQ(scattered.g, all.g);
    for (size_t flags = PhotonMap::kHeaderBytes + 27; flags < body.size(); flags += 28)
        body[flags] = 0xFC;
    File unknown = FileOf(body);
    ASSERT_TRUE(read.Read(unknown.get()));
    read.IrradianceEstimate(scattered, Point3D(), up, 3, 0, DirectPhotons::kLeaveOut);
    EXPECT_FLOAT_EQ(scattered.g, all.g);
}

TEST(PhotonMap, MalformedBodiesAreRefused) {
    const std::vector<unsigned char> good = BodyOf(RandomMap(10, 5, false));
    auto withWord = [&](size_t offset, uint32_t value) {
        std::vector<unsigned char> bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    std::vector<unsigned char> badAxis = good;
    badAxis[32 + 28 + 26] = 7;
    const std::vector<std::vector<unsigned char>> cases = {
        std::vector<unsigned char>(good.begin(), good.begin() + 20),  // short header
        std::vector<unsigned char>(good.begin(), good.end() - 5),     // short photons
        withWord(24, 0x7FFFFFFF),                                     // count beyond the bytes
        withWord(28, 9),                                              // half count not N / 2
        badAxis,
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        PhotonMap map;
        File file = FileOf(cases[i]);
        EXPECT_FALSE(map.Read(file.get()));
        EXPECT_EQ(map.GetStoredCount(), 0);
        RGB out(1, 1, 1);
        map.IrradianceEstimate(out, Point3D(), Point3D(0, 0, 1), 5, 0);
        EXPECT_EQ(out.r, 0.0f);
    }
    PhotonMap::SetSearchRadius(1000.0f);
}

}  // namespace
}  // namespace vsdk
