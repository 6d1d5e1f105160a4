// rgb.h: linear float colours and 8-bit pixels.
// A new RGB is black; a new RGB8 (a pixel of a fresh buffer) is uninitialised.
#pragma once

#include <cstdint>

namespace vsdk {

/// The luminance weights of red, green and blue: the Y row of the RGB-to-XYZ matrix.
inline constexpr float kLuminanceRed = 0.265103f;
inline constexpr float kLuminanceGreen = 0.670107f;
inline constexpr float kLuminanceBlue = 0.0647906f;

struct RGB {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    constexpr RGB() = default;
    constexpr RGB(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

    constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }

    constexpr RGB operator+(const RGB& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr RGB operator-(const RGB& o) const { return {r - o.r, g - o.g, b - o.b}; }
    constexpr RGB operator*(const RGB& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr RGB operator*(float s) const { return {r * s, g * s, b * s}; }
    constexpr RGB operator/(float s) const { return {r / s, g / s, b / s}; }
    RGB& operator+=(const RGB& o) {
        r += o.r;
        g += o.g;
        b += o.b;
        return *this;
    }
    RGB& operator*=(float s) {
        r *= s;
        g *= s;
        b *= s;
        return *this;
    }
    constexpr bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }

    constexpr float Luminance() const {
        return kLuminanceRed * r + kLuminanceGreen * g + kLuminanceBlue * b;
    }
    constexpr bool IsBlack() const { return r == 0.0f && g == 0.0f && b == 0.0f; }
};

constexpr RGB operator*(float s, const RGB& c) {
    return c * s;
}

struct RGB8 {
    uint8_t r, g, b;

    RGB8() = default;
    constexpr RGB8(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const RGB8& o) const { return r == o.r && g == o.g && b == o.b; }
};

}  // namespace vsdk
