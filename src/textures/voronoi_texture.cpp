// voronoi_texture.cpp: the feature table, the F2 − F1 search and the module.
// The table comes from a private copy of glibc's additive feedback generator, so the
// process-wide rand() is neither re-seeded nor raced.
#include "textures/voronoi_texture.h"

#include <array>
#include <cmath>
#include <mutex>

#include "interaction/hit_record.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr uint32_t kTableCells = 10;
constexpr uint32_t kPointsPerCell = 4;
constexpr uint32_t kFeatureCount = kTableCells * kTableCells * kTableCells * kPointsPerCell * 3;
constexpr float kSearchRadius = 0.7f;
constexpr float kTwoToMinus31 = 4.656612873077393e-10f;

constexpr const char* kGroupNames[] = {"Voronoi Options", kCoordinatesGroupName};

/// glibc's random(): an additive feedback generator over 34 words seeded by a Lehmer
/// sequence, its first 310 outputs discarded; each result is the sum shifted right once.
class LibcRandom {
  public:
    explicit LibcRandom(uint32_t seed) {
        m_state[0] = static_cast<int32_t>(seed);
        for (int i = 1; i < 31; ++i) {
            const int64_t word = (16807 * static_cast<int64_t>(m_state[i - 1])) % 2147483647;
            m_state[i] = static_cast<int32_t>(word < 0 ? word + 2147483647 : word);
        }
        for (int i = 31; i < 34; ++i)
            m_state[i] = m_state[i - 31];
        m_index = 34;
        for (int i = 0; i < 310; ++i)
            Step();
    }
    int32_t Next() { return static_cast<int32_t>(Step() >> 1); }

  private:
    uint32_t Step() {
        const uint32_t value = static_cast<uint32_t>(m_state[(m_index - 31) % 34]) +
                               static_cast<uint32_t>(m_state[(m_index - 3) % 34]);
        m_state[m_index % 34] = static_cast<int32_t>(value);
        ++m_index;
        return value;
    }

    std::array<int32_t, 34> m_state{};
    uint32_t m_index = 0;
};

std::array<float, kFeatureCount>& FeatureStorage() {
    static std::array<float, kFeatureCount> table{};
    return table;
}

/// The table cell index along one axis: the lattice cell modulo 10, made non-negative.
uint32_t TableCell(float coordinate, float side) {
    const double wrapped = std::fmod(static_cast<double>(coordinate) + side, 10.0) + 10.0;
    // NaN (non-finite coordinates) lands in cell 0.
    const uint32_t cell =
        wrapped >= 0.0 && wrapped < 4294967296.0 ? static_cast<uint32_t>(wrapped) : 0;
    return cell % kTableCells;
}

}  // namespace

const float* GetVoronoiFeatures() {
    static std::once_flag built;
    std::call_once(built, [] {
        LibcRandom random(1);
        for (float& value : FeatureStorage())
            value = static_cast<float>(random.Next()) * kTwoToMinus31;
    });
    return FeatureStorage().data();
}

float VoronoiEvaluator::FeatureDistance(const Point3D& p) {
    static constexpr int kOffsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1},
                                           {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
    const float* features = GetVoronoiFeatures();
    const float point[3] = {p.x, p.y, p.z};
    float cell[3], side[3];
    for (int a = 0; a < 3; ++a) {
        cell[a] = std::floor(point[a]);
        side[a] = point[a] - cell[a] >= 0.5f ? 1.0f : -1.0f;
    }
    float f1 = -1.0f, f2 = -1.0f;
    for (const auto& offset : kOffsets) {
        float lattice[3];
        uint32_t index[3];
        for (int a = 0; a < 3; ++a) {
            const float step = side[a] * static_cast<float>(offset[a]);
            lattice[a] = cell[a] + step;
            index[a] = TableCell(point[a], step);
        }
        const float* points = features + index[0] * 1200 + index[1] * 120 + index[2] * 12;
        for (uint32_t i = 0; i < kPointsPerCell; ++i) {
            float squared = 0.0f;
            bool inside = true;
            for (int a = 0; a < 3 && inside; ++a) {
                const float feature = lattice[a] + points[3 * i + a];
                inside = feature > point[a] - kSearchRadius && feature < point[a] + kSearchRadius;
                const float d = feature - point[a];
                squared += d * d;
            }
            if (!inside) continue;
            const float e = std::sqrt(squared);
            if (f1 < 0.0f) {
                f1 = e;
            } else if (e < f1) {
                f2 = f1;
                f1 = e;
            } else if (f2 < 0.0f || e < f2) {
                f2 = e;
            }
        }
    }
    return f2 - f1;
}

RGB VoronoiEvaluator::PatternColor(const Point3D& q, HitRecord* hit) const {
    const Point3D* differentials =
        hit != nullptr && hit->differentialsValid ? hit->differentials : nullptr;
    const float d = FeatureDistance(q);
    const float plateau = m_plateauWidth;
    const float ridge = m_plateauWidth + m_ridgeWidth;
    if (differentials == nullptr) {
        if (d < plateau) return m_plateau;
        return d <= ridge ? m_ridge : m_cell;
    }
    const float w = std::sqrt(LengthSquared(differentials[0]) + LengthSquared(differentials[1]));
    const float g = w / 2.0f;
    if (d < plateau - g) return m_plateau;
    if (d < plateau + g) {
        const float t = (d - (plateau - g)) / w;
        return m_plateau * (1.0f - t) + m_ridge * t;
    }
    if (d < ridge - g) return m_ridge;
    if (d < ridge + g) {
        const float t = (d - (ridge - g)) / w;
        return m_ridge * (1.0f - t) + m_cell * t;
    }
    return m_cell;
}

void VoronoiEvaluator::GetAverageColor(RGB& out) const {
    out = (m_cell + m_ridge + m_plateau) * 0.33333f;
}

template <>
const ParameterTable& VoronoiTexture::GetParameterTable() const {
    using T = VoronoiTexture;
    using enum ParameterRule;
    static constexpr auto kParameters = ProceduralParameters<T, 3, 2>(
        {{
            PartRow<T, kRGBOnly, &T::m_cell>("Cell Color", ParameterType::kRGB, {0, 0}),
            PartRow<T, kRGBOnly, &T::m_ridge>("Ridge Color", ParameterType::kRGB, {0, 1}),
            PartRow<T, kRGBOnly, &T::m_plateau>("Plateau Color", ParameterType::kRGB, {0, 2}),
        }},
        {{PartRow<T, kReal, &T::m_ridgeWidth>("Ridge", ParameterType::kReal, {0, 3}),
          PartRow<T, kReal, &T::m_plateauWidth>("Plateau", ParameterType::kReal, {0, 4})}});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
