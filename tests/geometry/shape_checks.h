// shape_checks.h: comparisons and random draws shared by the shape tests.
// References in the tests are written independently of the shapes, in double where it helps.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <utility>

#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "geometry/ray.h"

namespace vsdk::shape_checks {

struct LineHit {
    bool hit = false;
    float t = 0, u = 0, v = 0;
};

// The watertight test step by step (the ray's dominant axis, the shear to it, the three
// edge functions, retaken in double when 0, then t and the weights), written out by
// components so that it shares no code with the kernel. Its float operations are the same,
// so results must agree bit for bit, grazing rays included. The line's hit, whatever t; u
// and v are the weights of p1 and p2.
inline LineHit WatertightReference(const Ray& ray, const Point3D& p0, const Point3D& p1,
                                   const Point3D& p2) {
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    int kz = 2;
    if (std::fabs(d[0]) > std::fabs(d[1])) {
        if (std::fabs(d[0]) > std::fabs(d[2])) kz = 0;
    } else if (std::fabs(d[1]) > std::fabs(d[2])) {
        kz = 1;
    }
    int kx = (kz + 1) % 3, ky = (kx + 1) % 3;
    if (d[kz] < 0.0f) std::swap(kx, ky);
    const float sz = 1.0f / d[kz], sx = d[kx] * sz, sy = d[ky] * sz;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const Point3D corners[3] = {p0, p1, p2};
    float x[3], y[3], z[3];
    for (int j = 0; j < 3; ++j) {
        const float c[3] = {corners[j].x - o[0], corners[j].y - o[1], corners[j].z - o[2]};
        z[j] = c[kz];
        x[j] = c[kx] - sx * z[j];
        y[j] = c[ky] - sy * z[j];
    }
    const auto edge = [](float px, float py, float qx, float qy) {
        const float e = px * qy - py * qx;
        return e != 0.0f ? e : static_cast<float>(double{px} * qy - double{py} * qx);
    };
    const float e0 = edge(x[2], y[2], x[1], y[1]);
    const float e1 = edge(x[0], y[0], x[2], y[2]);
    const float e2 = edge(x[1], y[1], x[0], y[0]);
    const bool negative = e0 < 0.0f || e1 < 0.0f || e2 < 0.0f;
    const bool positive = e0 > 0.0f || e1 > 0.0f || e2 > 0.0f;
    if (negative && positive) return {};
    const float det = e0 + e1 + e2;
    if (det == 0.0f || std::isnan(det)) return {};
    const float scaled = e0 * (sz * z[0]) + e1 * (sz * z[1]) + e2 * (sz * z[2]);
    const float inverse = 1.0f / det;
    const float t = scaled * inverse;
    return {true, t, e1 * inverse, e2 * inverse};
}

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
