// point3d.h: three floats, a position or a direction.
// Fresh array slots are left uninitialised; write Point3D{} for the origin.
#pragma once

#include <cmath>

namespace vsdk {

/// The smallest normal float: vectors shorter than this are never normalised.
inline constexpr float kMinNormalFloat = 1.1754944e-38f;

struct Point3D {
    float x, y, z;

    Point3D() = default;
    constexpr Point3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Point3D operator+(const Point3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3D operator-(const Point3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3D operator-() const { return {-x, -y, -z}; }
    constexpr Point3D operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Point3D operator/(float s) const { return {x / s, y / s, z / s}; }
    Point3D& operator+=(const Point3D& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Point3D& operator-=(const Point3D& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Point3D& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Point3D& o) const { return x == o.x && y == o.y && z == o.z; }
};

constexpr Point3D operator*(float s, const Point3D& p) {
    return p * s;
}

constexpr float Dot(const Point3D& a, const Point3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr Point3D Cross(const Point3D& a, const Point3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float LengthSquared(const Point3D& v) {
    return Dot(v, v);
}
inline float Length(const Point3D& v) {
    return std::sqrt(Dot(v, v));
}

/// v divided by its length, or v unchanged when it is shorter than the smallest normal float.
inline Point3D Normalize(const Point3D& v) {
    const float length = Length(v);
    return length >= kMinNormalFloat ? v / length : v;
}

}  // namespace vsdk
