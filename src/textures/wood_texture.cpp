// wood_texture.cpp: the ring pattern and its module.
// The ring number saturates, so far points and large scales stay defined.
#include "textures/wood_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "module/module_type.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = WoodTexture::kName;
constexpr const char* kLowColor = "Low Color";
constexpr const char* kHighColor = "High Color";
constexpr uint32_t kRingPeriod = 60;
constexpr uint32_t kHighWidth = 40;

constexpr const char* kGroupNames[] = {"Wood Options", kCoordinatesGroupName};

constexpr auto kParameters =
    ProceduralParameters<2, 0>({{
                                   {kLowColor, ParameterType::kRGB, nullptr, {}, {0, 0}},
                                   {kHighColor, ParameterType::kRGB, nullptr, {}, {0, 1}},
                               }},
                               std::array<ParameterSpec, 0>{});
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

const RGB& WoodEvaluator::Rings(const Point3D& p) const {
    const Point3D q = ToTextureSpace(p);
    const float r = std::sqrt(q.x * q.x + q.z * q.z);
    const float theta =
        static_cast<float>(std::atan2(static_cast<double>(q.x), static_cast<double>(q.z)));
    const float v = (2.0f * std::sin(20.0f * theta + q.y / 150.0f) + r) * 200.0f + 0.5f;
    return SaturateToUnsigned(v) % kRingPeriod < kHighWidth ? m_high : m_low;
}

void WoodEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    out = Rings(GetSourcePoint(hit));
}

void WoodEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    out = Rings({x, y, z});
}

void WoodEvaluator::GetAverageColor(RGB& out) const {
    out = m_average;
}

int WoodEvaluator::GetKind() const {
    return EvaluatorKind::kWood;
}

bool WoodEvaluator::IsBlack() const {
    return false;
}

bool WoodEvaluator::IsUniform() const {
    return false;
}

String WoodTexture::GetName() const {
    return kModuleName;
}

String WoodTexture::GetVersion() const {
    return kTextureVersion;
}

Handle<Module> WoodTexture::Clone() const {
    return Handle<Module>(new WoodTexture(*this));
}

bool WoodTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kLowColor)) {
        value = ParameterValue(m_low);
    } else if (name.Equals(kHighColor)) {
        value = ParameterValue(m_high);
    } else {
        return GetPlacementParameter(*this, name, value);
    }
    return true;
}

bool WoodTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kLowColor)) {
        if (!ReadColor(value, m_low)) return false;
    } else if (name.Equals(kHighColor)) {
        if (!ReadColor(value, m_high)) return false;
    } else {
        return SetPlacementParameter(*this, name, value);
    }
    UpdateAverage();
    return true;
}

const ParameterTable& WoodTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
