// test_interior.cpp: the interior kind base: the empty medium and its simplified clone.
// The null interior neither absorbs nor scatters, and its samplers report a zero density.
#include "interiors/interior.h"

#include <gtest/gtest.h>

#include "support/clone_probe.h"

namespace vsdk {
namespace {

TEST(Interior, NullInteriorSamplesNothing) {
    const Interior& interior = *Handle<Interior>().Get();
    ScatteringSample sample;
    sample.pdf = 0.5f;
    RGB weight{1, 1, 1};
    Point3D point{0, 0, 0};
    EXPECT_FALSE(
        interior.SampleDistance(Ray::Segment({0, 0, 0}, {0, 0, 1}), sample, weight, point));
    EXPECT_EQ(sample.pdf, 0.0f);
    sample.pdf = 0.5f;
    EXPECT_FALSE(interior.SampleDirection({0, 0, 1}, sample, weight, point));
    EXPECT_EQ(sample.pdf, 0.0f);
    RGB transmittance{0.25f, 0.5f, 0.75f};
    EXPECT_FALSE(interior.GetTransmittance({0, 0, 0}, {0, 0, 1}, transmittance));
    EXPECT_EQ(transmittance, RGB(0.25f, 0.5f, 0.75f));
}

TEST(Interior, CloneSimplifiedDropsOnlyVoidInteriors) {
    test_support::ExpectCloneSimplifiedDropsOnlyVoidModules<Interior>();
}

}  // namespace
}  // namespace vsdk
