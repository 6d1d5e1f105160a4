// expect.h: checks and builders many tests share: names as texts, points near, test frames.
// ExpectPoint compares each coordinate absolutely; pass a tolerance that fits the values' scale.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/accumulation_buffer.h"
#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "foundation/transform.h"

namespace vsdk::test_support {

/// The per-coordinate tolerance of ExpectPoint unless a caller asks for another.
inline constexpr float kPointTolerance = 1e-5f;

/// The number of pixels whose colours differ in any channel; UINT32_MAX when the sizes differ.
inline uint32_t DifferingPixels(const AccumulationBuffer& a, const AccumulationBuffer& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return UINT32_MAX;
    uint32_t count = 0;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (uint32_t x = 0; x < a.Width(); ++x)
            count += a.Pixel(x, y) == b.Pixel(x, y) ? 0 : 1;
    }
    return count;
}

/// The names as standard strings, in order, so that a whole list compares in one EXPECT_EQ.
inline std::vector<std::string> ToTexts(const Array<String>& names) {
    std::vector<std::string> texts;
    for (const String& name : names)
        texts.push_back(name.CStr());
    return texts;
}

/// The members' labels (unlabelled: module names), in list order.
template <class T>
std::vector<std::string> Labels(const Array<Handle<T>>& list) {
    std::vector<std::string> labels;
    for (const Handle<T>& member : list)
        labels.push_back(member->GetLabel().CStr());
    return labels;
}

inline void ExpectPoint(const Point3D& actual, const Point3D& expected,
                        float tolerance = kPointTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// Compares each channel absolutely.
inline void ExpectColor(const RGB& actual, const RGB& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

/// A frame that only moves.
inline Transform Translation(float x, float y, float z) {
    Transform t;
    t.translation = {x, y, z};
    return t;
}

/// A quarter turn about z, then a move: makes the order of composition visible.
inline Transform TurnAndMove(float x, float y, float z) {
    Transform t = Transform::FromEulerAngles(0, 0, std::numbers::pi_v<float> / 2);
    t.translation = {x, y, z};
    return t;
}

}  // namespace vsdk::test_support
