// test_refraction.cpp: refracted directions against Snell's law, from either side.
// The angles are computed here in double from the law itself.
#include "interaction/refraction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/expect.h"

namespace vsdk {
namespace {

TEST(RefractDirection, FollowsSnellsLawAndSignalsTotalReflection) {
    test_support::ExpectPoint(RefractDirection({0, 0, 1}, 1.5f), {0, 0, -1.5f});
    test_support::ExpectPoint(RefractDirection({0.3f, -2, 0.5f}, 1.0f), {-0.3f, 2, -0.5f});
    constexpr double kDegree = 3.14159265358979 / 180;
    struct Case {
        double incidence;  // degrees
        float eta;
        double refraction;  // degrees, or −1 for total reflection
    } cases[] = {
        {30, 1.5f, 19.4712206},
        {60, 1.5f, std::asin(std::sin(60 * kDegree) / 1.5) / kDegree},
        {30, 1 / 1.5f, std::asin(std::sin(30 * kDegree) * 1.5) / kDegree},
        // From inside glass total reflection begins at asin(1/1.5) = 41.8103 degrees.
        {41.81, 1 / 1.5f, std::asin(std::sin(41.81 * kDegree) * 1.5) / kDegree},
        {41.811, 1 / 1.5f, -1},
        {80, 1 / 1.5f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incidence);
        for (const float side : {1.0f, -1.0f}) {
            // Unnormalised, from either side.
            const Point3D d{float(2 * std::sin(c.incidence * kDegree)), 0,
                            side * float(2 * std::cos(c.incidence * kDegree))};
            const Point3D t = RefractDirection(d, c.eta);
            EXPECT_EQ(IsTotallyReflected(d, c.eta), c.refraction < 0);
            if (c.refraction < 0) {
                EXPECT_EQ(t.z, 0.0f);
                continue;
            }
            EXPECT_NEAR(Length(t), 2 * c.eta, 1e-5f);
            EXPECT_LT(t.z * d.z, 0.0f) << "leaves on the far side";
            const double angle = std::atan2(std::fabs(t.x), std::fabs(t.z)) / kDegree;
            EXPECT_NEAR(angle, c.refraction, 1e-4);
            EXPECT_LT(t.x * d.x, 0.0f);
        }
    }
}

}  // namespace
}  // namespace vsdk
