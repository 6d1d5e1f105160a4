// test_sphere.cpp: the "Sphere" module: its surface answers, its "Radius" parameter, cloning.
// Expected values are solved by hand for the unit sphere; the shape's own cases live in geometry/.
#include "surfaces/sphere.h"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/builtin_modules.h"
#include "module/linker.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectPoint;

// Drives the built-in sphere surface through the Surface interface. Each test takes a fresh module
// from a linker loaded with the built-in templates, works on its radius as a named parameter, and
// reads the effect back from ray queries, bounds, area or a clone. The tests share no sphere, so
// each starts from the radius a new module has, which is 1. Points and directions are compared
// within this tolerance.
constexpr float kTolerance = 1e-6f;

// A sphere module created by name, as the start-up registration makes it.
Handle<Surface> CreateSphere() {
    Linker linker;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    // The linker is a local and is gone on return; the handle owns the sphere, which the tests go
    // on using without it.
    Handle<Module> module(linker.CreateObject(linker.Lookup("Sphere", ModuleType::kSurface)));
    return Handle<Surface>::StaticCast(module);
}

// Reads the radius back through the parameter interface, so each use also checks that it is
// reported as a Real. EXPECT records a failed read without ending the calling test.
float Radius(Surface& sphere) {
    ParameterValue value;
    EXPECT_TRUE(sphere.GetParameter("Radius", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kReal);
    return value.GetReal();
}

TEST(Sphere, SegmentThroughTheCentreHitsBothPolesInSolverOrder) {
    Handle<Surface> sphere = CreateSphere();
    const Ray ray = Ray::Segment({0, 0, 5}, {0, 0, -5});  // roots 0.4 and 0.6

    Transform frame;
    // Starts at 7 so that the 0 checked below must have been written by the query.
    int32_t element = 7;
    ASSERT_TRUE(sphere->IntersectNearest(ray, frame, element));
    EXPECT_EQ(element, 0);
    ExpectPoint(frame.translation, {0, 0, 1}, kTolerance);
    // Column 2 of the hit frame is the outward normal. On a unit sphere at the origin it has the
    // same coordinates as the hit point.
    ExpectPoint(frame.Column(2), {0, 0, 1}, kTolerance);

    Array<Transform> frames;
    Array<int32_t> elements;
    // The hits come in solver order, not by distance: the far pole at z = 5 - 10 * 0.6 = -1
    // precedes the near one at z = 5 - 10 * 0.4 = 1.
    ASSERT_EQ(sphere->IntersectAll(ray, frames, elements), 2u);
    ASSERT_EQ(frames.Size(), 2);
    ExpectPoint(frames[0].translation, {0, 0, -1}, kTolerance);  // root 0.6 comes first
    ExpectPoint(frames[0].Column(2), {0, 0, -1}, kTolerance);
    ExpectPoint(frames[1].translation, {0, 0, 1}, kTolerance);
    ASSERT_EQ(elements.Size(), 2);
    EXPECT_EQ(elements[0], 0);
    EXPECT_EQ(elements[1], 0);
    EXPECT_TRUE(sphere->IsOccluded(ray));

    // A miss empties both lists.
    const Ray beside = Ray::Segment({2, 0, 5}, {2, 0, -5});
    EXPECT_EQ(sphere->IntersectAll(beside, frames, elements), 0u);
    EXPECT_EQ(frames.Size(), 0);
    EXPECT_EQ(elements.Size(), 0);
    EXPECT_FALSE(sphere->IntersectNearest(beside, frame, element));
    EXPECT_FALSE(sphere->IsOccluded(beside));
}

TEST(Sphere, RadiusTwoGivesAreaSixteenPiAndBoundsOfTwo) {
    Handle<Surface> sphere = CreateSphere();
    ASSERT_TRUE(sphere->SetParameter("Radius", ParameterValue::Real(2.0f), nullptr));
    constexpr float kSixteenPi = 16.0f * std::numbers::pi_v<float>;
    // The area is 4 * pi * r * r, so r = 2 gives 4 * pi * 4 = 16 * pi.
    EXPECT_FLOAT_EQ(sphere->GetShape()->GetTotalArea(), kSixteenPi);
    Point3D min, max;
    ASSERT_TRUE(sphere->GetBounds(min, max));
    ExpectPoint(min, {-2, -2, -2}, kTolerance);
    ExpectPoint(max, {2, 2, 2}, kTolerance);

    Transform frame;
    int32_t element = -1;
    ASSERT_TRUE(sphere->IntersectNearest(Ray::Segment({0, 0, 5}, {0, 0, -5}), frame, element));
    ExpectPoint(frame.translation, {0, 0, 2}, kTolerance);
}

TEST(Sphere, RadiusParameterReadsNumbersAndZeroesOtherTypes) {
    Handle<Surface> sphere = CreateSphere();
    EXPECT_FLOAT_EQ(Radius(*sphere), 1.0f);
    const Array<String> names = sphere->GetParameterNames(nullptr);
    ASSERT_EQ(names.Size(), 1);
    EXPECT_EQ(names[0], "Radius");
    EXPECT_EQ(sphere->GetParameterType("Radius", nullptr), ParameterType::kReal);
    EXPECT_TRUE(sphere->GetParameterDescription("Radius", nullptr).IsEmpty());

    // Declared ahead of the table because one row refers to it and must read 0.75 through that
    // reference.
    ParameterValue held = ParameterValue::Real(0.75f);
    struct Case {
        const char* what;
        ParameterValue value;
        float radius;
    };
    const Case cases[] = {
        {"Real", ParameterValue::Real(2.5f), 2.5f},
        {"negative Real, unclamped", ParameterValue::Real(-3.0f), -3.0f},
        {"Integer", ParameterValue::Integer(3), 3.0f},
        {"Boolean true", ParameterValue::Boolean(true), 1.0f},
        {"Boolean false", ParameterValue::Boolean(false), 0.0f},
        {"reference to a Real", ParameterValue::ReferenceTo(held), 0.75f},
        {"String", ParameterValue("3"), 3.0f},
        {"RGB", ParameterValue(RGB(1, 1, 1)), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back 5 before each row. No row expects 5, so a set that returned true but stored
        // nothing would be caught.
        ASSERT_TRUE(sphere->SetParameter("Radius", ParameterValue::Real(5.0f), nullptr));
        EXPECT_TRUE(sphere->SetParameter("Radius", c.value, nullptr));
        EXPECT_FLOAT_EQ(Radius(*sphere), c.radius);
        // Only the rows that end at radius 0 leave an empty shape; the row with -3 must not.
        EXPECT_EQ(sphere->GetShape()->IsEmpty(), c.radius == 0.0f);
    }
    // A text that is not wholly a finite number is refused and the sphere keeps its radius.
    for (const char* text : {"big", "1.5abc", "1,5", "nan", "inf", "1e309", "0x10", ""}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(sphere->SetParameter("Radius", ParameterValue::Real(5.0f), nullptr));
        // The text 1e309 looks like a number but exceeds the largest double, about 1.8e308, so it
        // counts as not finite.
        EXPECT_FALSE(sphere->SetParameter("Radius", ParameterValue(text), nullptr));
        EXPECT_FLOAT_EQ(Radius(*sphere), 5.0f);
    }
}

TEST(Sphere, OtherParameterNamesAreRefused) {
    Handle<Surface> sphere = CreateSphere();
    // Names are matched whole and by case: a lower-case first letter, a trailing space or a
    // trailing slash each make a different name.
    for (const char* name : {"radius", "Radius ", "", "Radius/"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(sphere->SetParameter(name, ParameterValue::Real(4.0f), nullptr));
        ParameterValue value = ParameterValue::Integer(9);
        EXPECT_FALSE(sphere->GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetInteger(), 9) << "the value is left alone";
        EXPECT_EQ(sphere->GetParameterType(name, nullptr), ParameterType::kEmpty);
    }
    EXPECT_FLOAT_EQ(Radius(*sphere), 1.0f);
}

TEST(Sphere, CloneCopiesTheRadiusAndStaysIndependent) {
    Handle<Surface> sphere = CreateSphere();
    sphere->SetParameter("Radius", ParameterValue::Real(2.0f), nullptr);
    Handle<Surface> copy = Handle<Surface>::StaticCast(sphere->Clone());
    EXPECT_FLOAT_EQ(Radius(*copy), 2.0f);
    copy->SetParameter("Radius", ParameterValue::Real(3.0f), nullptr);
    EXPECT_FLOAT_EQ(Radius(*sphere), 2.0f);
    Point3D min, max;
    ASSERT_TRUE(copy->GetBounds(min, max));
    EXPECT_FLOAT_EQ(max.x, 3.0f);
}

}  // namespace
}  // namespace vsdk
