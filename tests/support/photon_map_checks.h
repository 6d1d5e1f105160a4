// photon_map_checks.h: the kd-tree invariant and the written body of a photon map.
// Shared by the photon map's own tests and those of the estimators that fill one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "irradiance_estimators/photon_map.h"

namespace vsdk::test_support {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// The bytes PhotonMap::Write gives.
inline std::vector<unsigned char> BodyOf(const PhotonMap& map) {
    File file(std::tmpfile());
    map.Write(file.get());
    std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

/// Every node's left subtree lies not above it on its split axis, its right not below.
inline void ExpectTreeInvariant(const PhotonMap& map) {
    const int32_t n = map.GetStoredCount();
    ASSERT_EQ(map.GetHalfCount(), n / 2);
    for (int32_t node = 1; node <= map.GetHalfCount(); ++node) {
        const Photon& parent = map.GetPhoton(node);
        const int axis = parent.splitAxis;
        ASSERT_LE(axis, 2);
        std::vector<int32_t> stack;
        for (int32_t side = 0; side < 2; ++side) {
            stack.assign(1, 2 * node + side);
            while (!stack.empty()) {
                const int32_t i = stack.back();
                stack.pop_back();
                if (i > n) continue;
                const float c = map.GetPhoton(i).position[axis];
                if (side == 0) {
                    ASSERT_LE(c, parent.position[axis]) << node << " " << i;
                } else {
                    ASSERT_GE(c, parent.position[axis]) << node << " " << i;
                }
                stack.push_back(2 * i);
                stack.push_back(2 * i + 1);
            }
        }
    }
}

}  // namespace vsdk::test_support
