// math_constants.h: π and the multiples and ratios of it the engine uses.
// Each float is the exact value rounded once to float; the doubles are the double roundings.
#pragma once

namespace vsdk {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kFourPi = 12.566371f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kInversePi = 0.31830987f;
inline constexpr float kInverseTwoPi = 0.15915494f;
inline constexpr float kInverseFourPi = 0.07957747f;
inline constexpr float kTwoOverPi = 0.63661975f;

inline constexpr double kPiDouble = 3.14159265358979323846;
inline constexpr double kTwoPiDouble = 2.0 * kPiDouble;
inline constexpr double kFourPiDouble = 4.0 * kPiDouble;
inline constexpr double kEightPiDouble = 8.0 * kPiDouble;
inline constexpr double kHalfPiDouble = 0.5 * kPiDouble;

}  // namespace vsdk
