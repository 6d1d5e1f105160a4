// point2d.h: two floats, a texture coordinate or a planar point.
// Fresh array slots are left uninitialised; write Point2D{} for the origin.
#pragma once

namespace vsdk {

struct Point2D {
    float x, y;

    Point2D() = default;
    constexpr Point2D(float x_, float y_) : x(x_), y(y_) {}

    constexpr Point2D operator+(const Point2D& o) const { return {x + o.x, y + o.y}; }
    constexpr Point2D operator-(const Point2D& o) const { return {x - o.x, y - o.y}; }
    constexpr Point2D operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Point2D& o) const { return x == o.x && y == o.y; }
};

}  // namespace vsdk
