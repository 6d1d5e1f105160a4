// triangle_index.h: the three vertex indices of one triangle, in order.
// Fresh array slots are left uninitialised.
#pragma once

#include <cstdint>

namespace vsdk {

struct TriangleIndex {
    uint32_t a, b, c;

    TriangleIndex() = default;
    constexpr TriangleIndex(uint32_t a_, uint32_t b_, uint32_t c_) : a(a_), b(b_), c(c_) {}

    constexpr uint32_t operator[](int i) const { return i == 0 ? a : (i == 1 ? b : c); }
    uint32_t& operator[](int i) { return i == 0 ? a : (i == 1 ? b : c); }
    constexpr bool operator==(const TriangleIndex& o) const {
        return a == o.a && b == o.b && c == o.c;
    }
};

}  // namespace vsdk
