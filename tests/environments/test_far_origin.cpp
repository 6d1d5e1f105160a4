// test_far_origin.cpp: the far-origin box's quick miss test against exact geometry, on
// boxes of every scale and rays that graze their faces, edges and corners.
#include "environments/far_origin.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace vsdk {
namespace {

// A box whose coordinates, and every origin and target below, lie on a grid of step
// `step`, few enough steps from zero that every difference of two of them is exact: a ray
// from an origin along target − origin then passes through the target itself.
struct GridBox {
    const char* name;
    Point3D low;
    Point3D high;
    float step;
};

float Along(std::mt19937& random, float low, float high, float step) {
    const auto steps = static_cast<int>(std::lround((high - low) / step));
    return low + step * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(random));
}

bool Inside(const Point3D& p, const GridBox& box) {
    for (int k = 0; k < 3; ++k)
        if (p[k] < box.low[k] || p[k] > box.high[k]) return false;
    return true;
}

TEST(FarOriginBox, QuickMissNeverRefusesARayThatMeetsTheBox) {
    // Unit, flat, far from zero, tiny and huge boxes.
    const GridBox boxes[] = {
        {"unit", {0, 0, 0}, {1, 1, 1}, 0x1p-10f},
        {"flat", {-1, -2, 3}, {1, 2, 3}, 0x1p-8f},
        {"far from zero",
         {0x1p20f, -0x1p20f, 0x1p20f},
         {0x1p20f + 4, -0x1p20f + 2, 0x1p20f + 1},
         0x1p-2f},
        {"tiny", {0x1p-100f, 0, -0x1p-100f}, {0x1p-99f, 0x1p-100f, 0}, 0x1p-110f},
        {"huge", {-0x1p100f, -0x1p99f, 0}, {0x1p100f, 0x1p99f, 0x1p100f}, 0x1p85f},
    };
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> pick(0, 5);
    for (const GridBox& box : boxes) {
        SCOPED_TRACE(box.name);
        FarOriginBox far;
        far.Set(box.low, box.high, {0, 0, 0});
        const Point3D size = box.high - box.low;
        const float reach = 3.0f * std::max({size.x, size.y, size.z});
        int tested = 0;
        for (int i = 0; i < 40000; ++i) {
            Point3D origin, target;
            for (int k = 0; k < 3; ++k) {
                origin[k] = Along(random, box.low[k] - reach, box.high[k] + reach, box.step);
                target[k] = Along(random, box.low[k], box.high[k], box.step);
                // Targets on faces, edges and corners; origins in the planes of faces, so
                // that the ray runs along a face or an edge.
                const int choice = pick(random);
                if (choice == 0) target[k] = box.low[k];
                if (choice == 1) target[k] = box.high[k];
                if (choice == 2) origin[k] = target[k];
            }
            if (Inside(origin, box) || far.IsFar(origin)) continue;
            const Ray ray = Ray::FromOrigin(origin, target - origin);
            ASSERT_EQ(ray.origin + ray.direction, target);
            if (!ray.IsTraceable()) continue;
            ++tested;
            ASSERT_FALSE(far.SurelyMisses(ray))
                << "origin " << origin.x << " " << origin.y << " " << origin.z << " target "
                << target.x << " " << target.y << " " << target.z;
        }
        EXPECT_GT(tested, 20000);
    }
}

TEST(FarOriginBox, QuickMissTellsClearMissesAndDefersWithoutABox) {
    const Point3D low{0, 0, 0}, high{1, 1, 1};
    FarOriginBox far;
    // Without a box nothing surely misses.
    EXPECT_FALSE(far.SurelyMisses(Ray::FromOrigin({2, 2, 2}, {1, 1, 1})));
    far.Set(low, high, {0, 0, 0});
    struct Case {
        const char* name;
        Point3D origin, direction;
        bool misses;
    };
    const Case cases[] = {
        {"turned away", {2, 0.5f, 0.5f}, {1, 0, 0}, true},
        {"behind the origin", {-1, 0.5f, 0.5f}, {-1, 0.01f, 0}, true},
        {"passes beside", {-1, 1.5f, 0.5f}, {1, 0, 0}, true},
        {"passes above a corner", {-1, -1, 1.2f}, {1, 1, 0}, true},
        {"tiny components beside", {-1, 1.5f, 0.5f}, {1, 1e-40f, -0.0f}, true},
        {"enters", {-1, 0.5f, 0.5f}, {1, 0, 0}, false},
        {"tiny components through", {-1, 0.5f, 0.5f}, {1, -1e-40f, 1e-30f}, false},
        {"slips in at a corner", {-1, -1, 0.5f}, {1, 1, 0}, false},
        {"huge speed through", {-1, 0.5f, 0.5f}, {1e30f, 1e28f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(far.SurelyMisses(Ray::FromOrigin(c.origin, c.direction)), c.misses);
    }
    // A box at the end of the float range defers every ray to the exact clip.
    FarOriginBox huge;
    huge.Set({-FLT_MAX, 0, 0}, {FLT_MAX, 1, 1}, {0, 0, 0});
    EXPECT_FALSE(huge.SurelyMisses(Ray::FromOrigin({0, 5, 0.5f}, {0, 1, 0})));
}

}  // namespace
}  // namespace vsdk
