// numeric.cpp: Gaussian elimination, quadratic roots, 2 × 2 eigenproblems, polygon samples.
// Single precision throughout, as the callers' geometry is.
#include "foundation/numeric.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_constants.h"

namespace vsdk {

namespace {
constexpr float kMinNormal = 1.1754944e-38f;
constexpr float kTouchTolerance = 1e-6f;
}  // namespace

bool AreFinite(std::span<const float> values) {
    for (const float value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

bool SolveLinearSystem(Array2D<float>& a, Array2D<float>& b) {
    const uint32_t n = a.Rows();
    if (a.Columns() != n || b.Rows() != n) return false;
    const uint32_t m = b.Columns();
    if (n == 0 || m == 0) return true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t pivot = i;
        for (uint32_t j = i + 1; j < n; ++j) {
            if (std::fabs(a.At(j, i)) > std::fabs(a.At(pivot, i))) pivot = j;
        }
        if (a.At(pivot, i) == 0.0f) return false;
        if (pivot != i) {
            for (uint32_t c = i; c < n; ++c)
                std::swap(a.At(i, c), a.At(pivot, c));
            for (uint32_t c = 0; c < m; ++c)
                std::swap(b.At(i, c), b.At(pivot, c));
        }
        for (uint32_t k = i + 1; k < n; ++k) {
            const float f = a.At(k, i) / a.At(i, i);
            for (uint32_t c = i + 1; c < n; ++c)
                a.At(k, c) -= f * a.At(i, c);
            for (uint32_t c = 0; c < m; ++c)
                b.At(k, c) -= f * b.At(i, c);
        }
    }
    for (uint32_t j = n; j-- > 0;) {
        for (uint32_t l = 0; l < m; ++l) {
            const float x = b.At(j, l) / a.At(j, j);
            b.At(j, l) = x;
            for (uint32_t r = 0; r < j; ++r)
                b.At(r, l) -= x * a.At(r, j);
        }
    }
    return true;
}

int SolveQuadratic(float a, float b, float c, float roots[2]) {
    if (a == 0.0f) {
        if (b == 0.0f) return 0;
        roots[0] = -c / b;
        return 1;
    }
    const float discriminant = b * b + (a * -4.0f) * c;
    if (discriminant >= kMinNormal) {
        const float sign = b >= 0.0f ? 1.0f : -1.0f;
        const float q = -0.5f * (b + sign * std::sqrt(discriminant));
        roots[0] = q / a;
        roots[1] = c / q;
        return 2;
    }
    if (discriminant >= -std::fabs(a) * kTouchTolerance) {
        roots[0] = roots[1] = -0.5f * b / a;
        return 2;
    }
    return 0;
}

bool SolveEigen2x2(float a, float b, float c, float d, float& smallest, float& largest,
                   float vectorOfSmallest[2], float vectorOfLargest[2]) {
    float roots[2];
    if (SolveQuadratic(1.0f, -(a + d), a * d - c * b, roots) != 2) return false;
    smallest = std::min(roots[0], roots[1]);
    largest = std::max(roots[0], roots[1]);
    // Solve for the eigenvalue whose matrix M − w·I is better conditioned.
    const bool useLargest = std::max(std::fabs(a - largest), std::fabs(d - largest)) >
                            std::max(std::fabs(a - smallest), std::fabs(d - smallest));
    const float w = useLargest ? largest : smallest;
    const float p = std::fabs(a - w), q = std::fabs(b), r = std::fabs(c), s = std::fabs(d - w);
    if (std::max({p, q, r, s}) < kMinNormal) {
        vectorOfSmallest[0] = 1.0f;
        vectorOfSmallest[1] = 0.0f;
        vectorOfLargest[0] = 0.0f;
        vectorOfLargest[1] = 1.0f;
        return true;
    }
    float x = 1.0f, y = 1.0f;
    if (std::max(p, q) > std::max(r, s)) {
        x = q < p ? -c / (a - w) : -(d - w) / b;
    } else {
        y = r > s ? -(a - w) / c : -b / (d - w);
    }
    const float length = std::sqrt(x * x + y * y);
    if (length >= kMinNormal) {
        x /= length;
        y /= length;
    }
    if (useLargest) {
        vectorOfLargest[0] = x;
        vectorOfLargest[1] = y;
        vectorOfSmallest[0] = y;
        vectorOfSmallest[1] = -x;
    } else {
        vectorOfSmallest[0] = x;
        vectorOfSmallest[1] = y;
        vectorOfLargest[0] = -y;
        vectorOfLargest[1] = x;
    }
    return true;
}

Point2D SampleRegularPolygon(float u, float v, uint32_t sides, float radius) {
    if (sides == 0) return {0.0f, 0.0f};
    const float x = static_cast<float>(sides) * u;
    uint32_t k = x > 0.0f ? static_cast<uint32_t>(std::min(x, 4294967040.0f)) : 0u;
    k = std::min(k, sides - 1);
    const float t = x - static_cast<float>(k);
    const float alpha = kTwoPi / static_cast<float>(sides);
    const float theta0 = static_cast<float>(k) * alpha;
    const float theta1 = static_cast<float>(k + 1) * alpha;
    const float rho = std::sqrt(v) * radius;
    return {rho * ((1.0f - t) * std::cos(theta0) + t * std::cos(theta1)),
            rho * ((1.0f - t) * std::sin(theta0) + t * std::sin(theta1))};
}

}  // namespace vsdk
