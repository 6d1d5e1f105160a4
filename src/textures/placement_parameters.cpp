// placement_parameters.cpp: reading and writing the offset, scale and local flag by name.
// Names beginning "Offset " or "Scale " are told apart by their axis letter.
#include "textures/placement_parameters.h"

#include "module/parameter_table.h"
#include "textures/placed_texture_evaluator.h"

namespace vsdk {

namespace {

constexpr const char* kLocal = "Local";
constexpr const char* kOffset = "Offset ";
constexpr const char* kScale = "Scale ";
constexpr const char* kAxes[] = {"X", "Y", "Z"};

/// The component of the placement a name addresses, or null.
float* FindComponent(Point3D& offset, Point3D& scale, const String& name) {
    Point3D* vector = nullptr;
    uint32_t prefix = 0;
    if (name.StartsWith(kOffset)) {
        vector = &offset;
        prefix = String(kOffset).Length();
    } else if (name.StartsWith(kScale)) {
        vector = &scale;
        prefix = String(kScale).Length();
    } else {
        return nullptr;
    }
    if (name.Length() != prefix + 1) return nullptr;
    float* components[] = {&vector->x, &vector->y, &vector->z};
    for (int axis = 0; axis < 3; ++axis) {
        if (name.CStr()[prefix] == kAxes[axis][0]) return components[axis];
    }
    return nullptr;
}

}  // namespace

bool IsPlacementName(const String& name) {
    return name.StartsWith(kOffset) || name.StartsWith(kScale) || name.Equals(kLocal);
}

bool SetPlacementParameter(PlacedTextureEvaluator& evaluator, const String& name,
                           const ParameterValue& value) {
    if (name.Equals(kLocal)) {
        bool local = false;
        if (!ReadAnySwitch(value, local)) return false;
        evaluator.SetLocal(local);
        return true;
    }
    Point3D offset = evaluator.GetOffset(), scale = evaluator.GetScale();
    float* component = FindComponent(offset, scale, name);
    if (component == nullptr || !ReadAnyReal(value, *component)) return false;
    evaluator.SetOffset(offset);
    evaluator.SetScale(scale);
    return true;
}

bool GetPlacementParameter(const PlacedTextureEvaluator& evaluator, const String& name,
                           ParameterValue& value) {
    if (name.Equals(kLocal)) {
        value = ParameterValue::Boolean(evaluator.IsLocal());
        return true;
    }
    Point3D offset = evaluator.GetOffset(), scale = evaluator.GetScale();
    const float* component = FindComponent(offset, scale, name);
    if (component == nullptr) return false;
    value = ParameterValue::Real(*component);
    return true;
}

}  // namespace vsdk
