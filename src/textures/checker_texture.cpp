// checker_texture.cpp: the checker pattern and its module.
// The average colour is kept beside the two colours and recomputed when either is set.
#include "textures/checker_texture.h"

#include <cmath>
#include <cstdint>

#include "interaction/hit_record.h"
#include "textures/placement_parameters.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = CheckerTexture::kName;
constexpr const char* kLowColor = "Low Color";
constexpr const char* kHighColor = "High Color";
/// Cubes per texture-space unit.
constexpr float kCellsPerUnit = 8.0f;
constexpr float kLargestCell = 4294967295.0f;

constexpr const char* kGroupNames[] = {"Checker Options", kCoordinatesGroupName};
constexpr uint8_t kOptionsGroup = 0;
constexpr uint8_t kCoordinatesGroup = 1;

constexpr auto kParameters =
    WithPlacement<2>({{
                         {kLowColor, ParameterType::kRGB, nullptr, {}, {kOptionsGroup, 0}},
                         {kHighColor, ParameterType::kRGB, nullptr, {}, {kOptionsGroup, 1}},
                     }},
                     kCoordinatesGroup);
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

/// The cell number along one axis: a on the positive side, 1 − a on the negative one, so
/// that a = −1 shares the parity of [0, 1). NaN lands in cell 0.
uint32_t Cell(float a) {
    const float n = a >= 0.0f ? a : 1.0f - a;
    if (!(n >= 0.0f)) return 0;
    return n >= kLargestCell ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

void CheckerEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    out = Pattern(GetSourcePoint(hit));
}

void CheckerEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    out = Pattern({x, y, z});
}

void CheckerEvaluator::GetAverageColor(RGB& out) const {
    out = m_average;
}

int CheckerEvaluator::GetKind() const {
    return EvaluatorKind::kChecker;
}

bool CheckerEvaluator::IsBlack() const {
    return false;
}

bool CheckerEvaluator::IsUniform() const {
    return false;
}

float CheckerEvaluator::GetFeatureScale() const {
    return kCellsPerUnit;
}

void CheckerEvaluator::SetColors(const RGB& low, const RGB& high) {
    m_low = low;
    m_high = high;
    m_average = (low + high) * 0.5f;
}

const RGB& CheckerEvaluator::Pattern(const Point3D& p) const {
    const Point3D q = ToTextureSpace(p) * kCellsPerUnit;
    const uint32_t parity = Cell(q.x) ^ Cell(q.y) ^ Cell(q.z);
    return (parity & 1u) != 0 ? m_low : m_high;
}

String CheckerTexture::GetName() const {
    return kModuleName;
}

String CheckerTexture::GetVersion() const {
    return kTextureVersion;
}

Handle<Module> CheckerTexture::Clone() const {
    return Handle<Module>(new CheckerTexture(*this));
}

bool CheckerTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kLowColor)) {
        value = ParameterValue(m_low);
        return true;
    }
    if (name.Equals(kHighColor)) {
        value = ParameterValue(m_high);
        return true;
    }
    return GetPlacementParameter(*this, name, value);
}

bool CheckerTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    const bool low = name.Equals(kLowColor);
    if (low || name.Equals(kHighColor)) {
        if (value.GetType() != ParameterType::kRGB) return false;
        if (low) {
            SetColors(value.GetRGB(), m_high);
        } else {
            SetColors(m_low, value.GetRGB());
        }
        return true;
    }
    return SetPlacementParameter(*this, name, value);
}

const ParameterTable& CheckerTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
