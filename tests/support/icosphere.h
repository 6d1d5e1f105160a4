// icosphere.h: the closed unit icosphere the density and photon tests share.
// 20 faces split into four, three times: 642 corners, 1280 triangles wound outwards.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/point3d.h"

namespace vsdk::test_support {

/// Fills corners and triangle indices of the closed unit icosphere of 1280 triangles.
inline void IcosphereMesh(std::vector<Point3D>& v, std::vector<uint32_t>& f) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
         4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
         6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (Point3D& p : v)
        p = Normalize(p);
    for (int level = 0; level < 3; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> middle;
        auto mid = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            v.push_back(Normalize((v[a] + v[b]) * 0.5f));
            return middle[key] = static_cast<uint32_t>(v.size() - 1);
        };
        std::vector<uint32_t> next;
        for (size_t i = 0; i < f.size(); i += 3) {
            const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
            const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f = next;
    }
}

}  // namespace vsdk::test_support
