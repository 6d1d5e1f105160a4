// placement_parameters.h: the "Coordinates" parameters that every placed texture shares.
// A placed texture's table holds these seven, bound to its placement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/parameter_table.h"
#include "textures/placed_texture_evaluator.h"

namespace vsdk {

/// The group name of the placement parameters.
inline constexpr const char* kCoordinatesGroupName = "Coordinates";
inline constexpr size_t kPlacementParameterCount = 7;

/// "Offset X", "Offset Y", "Offset Z", "Scale X", "Scale Y", "Scale Z" (Real) and "Local"
/// (Boolean), as items 0-6 of group.
constexpr std::array<ParameterSpec, kPlacementParameterCount> PlacementParameters(uint8_t group) {
    return {{
        {"Offset X", ParameterType::kReal, nullptr, {}, {group, 0}},
        {"Offset Y", ParameterType::kReal, nullptr, {}, {group, 1}},
        {"Offset Z", ParameterType::kReal, nullptr, {}, {group, 2}},
        {"Scale X", ParameterType::kReal, nullptr, {}, {group, 3}},
        {"Scale Y", ParameterType::kReal, nullptr, {}, {group, 4}},
        {"Scale Z", ParameterType::kReal, nullptr, {}, {group, 5}},
        {"Local", ParameterType::kBoolean, nullptr, {}, {group, 6}},
    }};
}

/// How a row of texture module T reaches component Axis (0 x, 1 y, 2 z) of a vector that
/// the accessors Getter (const Point3D& () const) and Setter (void (const Point3D&)) give:
/// set from any value as ParameterRule::kReal reads it (a text by its whole, refused when
/// not a finite number), reported as a Real.
template <class T, auto Getter, auto Setter, int Axis>
struct BoundAxis {
    static bool Get(const ParameterSpec&, const Module& module, ParameterValue& value) {
        value = ParameterValue::Real((static_cast<const T&>(module).*Getter)()[Axis]);
        return true;
    }
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        float component = 0.0f;
        if (!ReadAnyReal(value, component)) return false;
        Put(module, component);
        return true;
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        Put(to, (static_cast<const T&>(from).*Getter)()[Axis]);
    }
    static void Put(Module& module, float component) {
        T& texture = static_cast<T&>(module);
        Point3D vector = (texture.*Getter)();
        vector[Axis] = component;
        (texture.*Setter)(vector);
    }
};

template <class T, auto Getter, auto Setter, int Axis>
inline constexpr ParameterBinding BindAxis{&BoundAxis<T, Getter, Setter, Axis>::Get,
                                           &BoundAxis<T, Getter, Setter, Axis>::Set,
                                           &BoundAxis<T, Getter, Setter, Axis>::Copy};

/// The placement parameters of group bound to the placement of texture module T (a
/// PlacedTextureEvaluator): the numbers read any value as a Real, "Local" as a switch.
template <class T>
constexpr std::array<ParameterSpec, kPlacementParameterCount> BoundPlacementParameters(
    uint8_t group) {
    using P = PlacedTextureEvaluator;
    auto rows = PlacementParameters(group);
    rows[0].binding = BindAxis<T, &P::GetOffset, &P::SetOffset, 0>;
    rows[1].binding = BindAxis<T, &P::GetOffset, &P::SetOffset, 1>;
    rows[2].binding = BindAxis<T, &P::GetOffset, &P::SetOffset, 2>;
    rows[3].binding = BindAxis<T, &P::GetScale, &P::SetScale, 0>;
    rows[4].binding = BindAxis<T, &P::GetScale, &P::SetScale, 1>;
    rows[5].binding = BindAxis<T, &P::GetScale, &P::SetScale, 2>;
    rows[6].binding = BindAccessors<ParameterRule::kSwitch, &P::IsLocal, &P::SetLocal, T>;
    return rows;
}

/// Whether name addresses the placement: it begins "Offset " or "Scale ", or is "Local".
bool IsPlacementName(const String& name);

/// Sets a placement parameter: numbers from Real, Integer or Boolean values (other types
/// store 0), "Local" from Boolean, Integer or Real (other types store false). False only
/// for a name that is no placement parameter.
bool SetPlacementParameter(PlacedTextureEvaluator& evaluator, const String& name,
                           const ParameterValue& value);
/// Reads a placement parameter; false for a name that is no placement parameter.
bool GetPlacementParameter(const PlacedTextureEvaluator& evaluator, const String& name,
                           ParameterValue& value);

}  // namespace vsdk
