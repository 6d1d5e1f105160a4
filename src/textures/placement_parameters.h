// placement_parameters.h: the "Coordinates" parameters that every placed texture shares.
// A placed texture's table ends with these seven; its get and set try them first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/parameter_table.h"

namespace vsdk {

class PlacedTextureEvaluator;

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
