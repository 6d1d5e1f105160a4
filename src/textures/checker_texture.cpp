// checker_texture.cpp: the checker pattern and its module.
// The average colour is kept beside the two colours and recomputed when either is set.
#include "textures/checker_texture.h"

#include <cmath>
#include <cstdint>

#include "interaction/hit_record.h"
#include "textures/placement_parameters.h"

namespace vsdk {

namespace {

/// Cubes per texture-space unit.
constexpr float kCellsPerUnit = 8.0f;
constexpr float kLargestCell = 4294967295.0f;

constexpr const char* kGroupNames[] = {"Checker Options", kCoordinatesGroupName};

/// The cell number along one axis: a on the positive side, 1 − a on the negative one, so
/// that a = −1 shares the parity of [0, 1). NaN lands in cell 0.
uint32_t Cell(float a) {
    const float n = a >= 0.0f ? a : 1.0f - a;
    if (!(n >= 0.0f)) return 0;
    return n >= kLargestCell ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

float CheckerEvaluator::GetFeatureScale() const {
    return kCellsPerUnit;
}

void CheckerEvaluator::SetColors(const RGB& low, const RGB& high) {
    m_low = low;
    m_high = high;
    UpdateAverage();
}

const RGB& CheckerEvaluator::PatternColor(const Point3D& q, HitRecord*) const {
    const Point3D c = q * kCellsPerUnit;
    const uint32_t parity = Cell(c.x) ^ Cell(c.y) ^ Cell(c.z);
    return (parity & 1u) != 0 ? m_low : m_high;
}

template <>
const ParameterTable& CheckerTexture::GetParameterTable() const {
    static constexpr auto kParameters = ProceduralParameters<CheckerTexture, 2, 0>(
        BlendColorParameters<CheckerTexture>(), std::array<ParameterSpec, 0>{});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
