// test_hit_modifier.cpp: the modifier kind bases: the null modifiers keep every hit, and a
// void modifier is dropped by CloneSimplified.
#include "modifiers/hit_modifier.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "support/clone_probe.h"

namespace vsdk {
namespace {

// An empty handle's Get() yields a null modifier that can be called, so code holding an optional
// modifier needs no check for null. Each kind must then behave as if no modifier were there: true,
// with hit and radiance unchanged.
TEST(HitModifier, NullModifiersAcceptAndKeepEveryHit) {
    HitRecord hit;
    hit.element = 4;
    hit.shadingNormal = {0, 1, 0};
    EXPECT_TRUE(Handle<IntersectionModifier>().Get()->Modify(hit));
    EXPECT_TRUE(Handle<AcceptanceModifier>().Get()->Accept(hit));
    RGB radiance{1, 2, 3};
    EXPECT_TRUE(Handle<RadianceModifier>().Get()->Modify(hit, radiance));
    EXPECT_EQ(radiance, RGB(1, 2, 3));
    EXPECT_EQ(hit.element, 4);
    EXPECT_EQ(hit.shadingNormal, (Point3D{0, 1, 0}));
    // The flag was not set above, so a null intersection modifier has not claimed to have changed
    // the normal either.
    EXPECT_EQ(hit.normalPerturbed, 0);
}

TEST(HitModifier, CloneSimplifiedDropsOnlyVoidModifiers) {
    {
        // All three kinds run the same helper template, whose failures point into the helper; the
        // trace tells which kind was being tried.
        SCOPED_TRACE("intersection");
        test_support::ExpectCloneSimplifiedDropsOnlyVoidModules<IntersectionModifier>();
    }
    {
        SCOPED_TRACE("acceptance");
        test_support::ExpectCloneSimplifiedDropsOnlyVoidModules<AcceptanceModifier>();
    }
    {
        SCOPED_TRACE("radiance");
        test_support::ExpectCloneSimplifiedDropsOnlyVoidModules<RadianceModifier>();
    }
}

}  // namespace
}  // namespace vsdk
