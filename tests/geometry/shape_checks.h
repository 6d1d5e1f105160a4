// shape_checks.h: comparisons and random draws shared by the shape tests.
// References in the tests are written independently of the shapes, in double where it helps.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "geometry/ray.h"

namespace vsdk::shape_checks {

inline void ExpectNear(const Point3D& actual, const Point3D& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// A local frame: columns x, y, z and the translation, each within tolerance.
inline void ExpectFrameNear(const Transform& frame, const Point3D& x, const Point3D& y,
                            const Point3D& z, const Point3D& translation, float tolerance) {
    {
        SCOPED_TRACE("x axis");
        ExpectNear(frame.Column(0), x, tolerance);
    }
    {
        SCOPED_TRACE("y axis");
        ExpectNear(frame.Column(1), y, tolerance);
    }
    {
        SCOPED_TRACE("z axis");
        ExpectNear(frame.Column(2), z, tolerance);
    }
    {
        SCOPED_TRACE("translation");
        ExpectNear(frame.translation, translation, tolerance);
    }
}

/// The ray with its range opened below 0 and above 1 as asked.
inline Ray Flagged(Ray ray, bool openStart, bool openEnd) {
    ray.openStart = openStart;
    ray.openEnd = openEnd;
    return ray;
}

/// The answers of ReservedFlag1 to ReservedFlag13 (the last two asked with 0), in order.
inline void ExpectReservedFlags(const GeometryPrimitive& shape,
                                const std::array<bool, 13>& expected) {
    const bool actual[] = {shape.ReservedFlag1(),  shape.ReservedFlag2(),  shape.ReservedFlag3(),
                           shape.ReservedFlag4(),  shape.ReservedFlag5(),  shape.ReservedFlag6(),
                           shape.ReservedFlag7(),  shape.ReservedFlag8(),  shape.ReservedFlag9(),
                           shape.ReservedFlag10(), shape.ReservedFlag11(), shape.ReservedFlag12(0),
                           shape.ReservedFlag13(0)};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(::testing::Message() << "ReservedFlag" << i + 1);
        EXPECT_EQ(actual[i], expected[static_cast<size_t>(i)]);
    }
}

/// Uniform draws for random rays and shapes, from a fixed seed.
class RandomSource {
  public:
    explicit RandomSource(unsigned seed) : m_engine(seed) {}

    float Uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(m_engine);
    }
    Point3D InCube(float half) {
        const float x = Uniform(-half, half);
        const float y = Uniform(-half, half);
        return {x, y, Uniform(-half, half)};
    }
    bool Coin() { return std::uniform_int_distribution<int>(0, 1)(m_engine) == 1; }
    int Index(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_engine); }

  private:
    std::mt19937 m_engine;
};

/// A random rotation: the Euler angles drawn over whole turns.
inline Transform RandomRotation(RandomSource& random) {
    constexpr float kTurn = 6.2831855f;
    const float x = random.Uniform(0.0f, kTurn);
    const float y = random.Uniform(0.0f, kTurn);
    return Transform::FromEulerAngles(x, y, random.Uniform(0.0f, kTurn));
}

}  // namespace vsdk::shape_checks
