// rgb.h: linear float colours and 8-bit pixels.
// A new RGB is black; a new RGB8 (a pixel of a fresh buffer) is uninitialised.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/zeroed_storage.h"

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

/// Black is three zero floats: arrays of colours live in zeroed storage.
template <>
struct HasZeroDefault<RGB> : std::true_type {};

/// True when no component is infinite or not a number.
inline bool IsFinite(const RGB& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

/// x as a float that is always finite: beyond the float range it saturates at the largest
/// float of its sign, and not a number becomes 0.
inline float ToFiniteFloat(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (std::isnan(x)) return 0.0f;
    return static_cast<float>(x > kLargest ? kLargest : (x < -kLargest ? -kLargest : x));
}

namespace detail {
/// A channel of the sum before + sample that left the float range, made finite: beyond it the
/// largest float of its sign; not a number (a sample that is none) leaves before, made finite.
inline float FiniteSumChannel(float sum, float before) {
    if (std::isnan(sum)) return ToFiniteFloat(before);
    return std::copysign(std::numeric_limits<float>::max(), sum);
}
}  // namespace detail

/// Adds sample to sum, keeping sum finite: a channel that passes the float range saturates at
/// the largest float of its sign, and a sample channel that is not a number is left out.
/// Ordinary sums are the plain float sums; the cost is one compare per channel.
inline void AddSaturated(RGB& sum, const RGB& sample) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    const RGB before = sum;
    sum += sample;
    if (!(std::fabs(sum.r) <= kLargest)) sum.r = detail::FiniteSumChannel(sum.r, before.r);
    if (!(std::fabs(sum.g) <= kLargest)) sum.g = detail::FiniteSumChannel(sum.g, before.g);
    if (!(std::fabs(sum.b) <= kLargest)) sum.b = detail::FiniteSumChannel(sum.b, before.b);
}

/// c with each channel made finite as ToFiniteFloat does: beyond the float range the largest
/// float of its sign, not a number 0.
inline RGB ToFiniteRGB(const RGB& c) {
    if (IsFinite(c)) return c;
    return {ToFiniteFloat(c.r), ToFiniteFloat(c.g), ToFiniteFloat(c.b)};
}

struct RGB8 {
    uint8_t r, g, b;

    RGB8() = default;
    constexpr RGB8(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const RGB8& o) const { return r == o.r && g == o.g && b == o.b; }
};

}  // namespace vsdk
