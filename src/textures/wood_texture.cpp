// wood_texture.cpp: the ring pattern and its module.
// The ring number saturates, so far points and large scales stay defined.
#include "textures/wood_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "module/module_type.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Counted in steps of 1/200 unit of radius, the factor in PatternColor: 60 steps make 0.3 units,
// 40 make 0.2.
constexpr uint32_t kRingPeriod = 60;
constexpr uint32_t kHighWidth = 40;

constexpr const char* kGroupNames[] = {"Wood Options", kCoordinatesGroupName};

}  // namespace

const RGB& WoodEvaluator::PatternColor(const Point3D& q, HitRecord*) const {
    const float r = std::sqrt(q.x * q.x + q.z * q.z);
    // The angle jumps by 2π where it wraps around, but 20 is a whole number, so the sine below
    // meets itself without a seam.
    const float theta =
        static_cast<float>(std::atan2(static_cast<double>(q.x), static_cast<double>(q.z)));
    // At θ = 0 and y = 0, r = 0.1 gives 20.5, a high ring, and r = 0.25 gives 50.5, a low one.
    const float v = (2.0f * std::sin(20.0f * theta + q.y / 150.0f) + r) * 200.0f + 0.5f;
    return SaturateToUnsigned(v) % kRingPeriod < kHighWidth ? m_high : m_low;
}

template <>
const ParameterTable& WoodTexture::GetParameterTable() const {
    // No rows beyond the shared ones, hence the count 0 and the empty array.
    static constexpr auto kParameters = ProceduralParameters<WoodTexture, 2, 0>(
        BlendColorParameters<WoodTexture>(), std::array<ParameterSpec, 0>{});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
