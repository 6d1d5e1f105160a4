// procedural_texture.h: what the placed pattern textures share: their evaluator base, their
// blend colours, reading colour and octave parameters, saturating float-to-integer steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/parameter_value.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/placement_parameters.h"
#include "textures/texture.h"

namespace vsdk {

/// Octave counts are stored within 0..kMaxOctaves: a negative count read as unsigned
/// would ask for billions of octaves.
inline constexpr uint32_t kMaxOctaves = 64;

/// The blend colours' parameter names.
inline constexpr const char* kLowColorName = "Low Color";
inline constexpr const char* kHighColorName = "High Color";
/// The name that the Perlin Noise, Marble and Windy textures take for "High Color".
inline constexpr const char* kHighColorAlias = "Color";

/// The octave and omega parameters' names.
inline constexpr const char* kOctavesName = "Octaves";
inline constexpr const char* kOmegaName = "Omega";

/// Copies an RGB value into color; false (color unchanged) for any other type.
bool ReadColor(const ParameterValue& value, RGB& color);
/// The value as an octave count (an Integer, a Real truncated, a Boolean 0 or 1), clamped
/// to 0..kMaxOctaves.
uint32_t ReadOctaveCount(const ParameterValue& value);
/// a truncated to an unsigned 32-bit integer: negative and NaN give 0, 2^32 and above the
/// largest value.
uint32_t SaturateToUnsigned(float a);

/// The table order of the procedural textures: the colours, the placement parameters in
/// group 1 ("Coordinates", bound to texture module T's placement), then the texture's own
/// parameters.
template <class T, size_t C, size_t N>
constexpr std::array<ParameterSpec, C + kPlacementParameterCount + N> ProceduralParameters(
    const std::array<ParameterSpec, C>& colors, const std::array<ParameterSpec, N>& own) {
    std::array<ParameterSpec, C + kPlacementParameterCount + N> all{};
    const auto placement = BoundPlacementParameters<T>(1);
    size_t i = 0;
    for (const ParameterSpec& entry : colors)
        all[i++] = entry;
    for (const ParameterSpec& entry : placement)
        all[i++] = entry;
    for (const ParameterSpec& entry : own)
        all[i++] = entry;
    return all;
}

/// A placed pattern of evaluator kind Kind. Unless the pattern says otherwise, it varies
/// over the surface and is never black everywhere, whatever its colours.
template <int32_t Kind>
class PatternEvaluator : public PlacedTextureEvaluator {
  public:
    static constexpr int32_t kKind = Kind;

    int GetKind() const override { return Kind; }
    bool IsBlack() const override { return false; }
    bool IsUniform() const override { return false; }
};

/// A pattern whose colour follows from the point in texture space. Derived answers
///   RGB PatternColor(const Point3D& q, HitRecord* hit) const;
/// for q = the placed source point of the hit (hit then is the hit), or the placed point
/// of EvaluateAt (hit null).
template <class Derived, class Base>
class PointPattern : public Base {
  public:
    using Base::Base;

    void Evaluate(const Point3D&, HitRecord& hit, RGB& out) const override {
        out = Self().PatternColor(this->ToTextureSpace(this->GetSourcePoint(hit)), &hit);
    }
    void EvaluateAt(float x, float y, float z, RGB& out) const override {
        out = Self().PatternColor(this->ToTextureSpace({x, y, z}), nullptr);
    }

  private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

/// The two colours that a pattern blends, and their mean (the texture's average colour):
/// "Low Color" and "High Color"; the noise, marble and windy textures take "Color" for
/// "High Color" too.
class BlendColors {
  public:
    const RGB& GetLowColor() const { return m_low; }
    const RGB& GetHighColor() const { return m_high; }
    /// Sets the high (or the low) colour and the mean; false (colours kept) for a value that
    /// is no RGB.
    bool SetBlendColor(bool high, const ParameterValue& value);

  protected:
    BlendColors(const RGB& high, const RGB& low) : m_high(high), m_low(low) { UpdateAverage(); }
    /// Colours with the mean a texture has always started from (rounded apart from
    /// UpdateAverage's).
    BlendColors(const RGB& high, const RGB& low, const RGB& average)
        : m_high(high), m_low(low), m_average(average) {}

    void UpdateAverage() { m_average = (m_high + m_low) * 0.5f; }

    RGB m_high;
    RGB m_low;
    RGB m_average;
};

/// A pattern over two blend colours; its average is their mean.
template <int32_t Kind>
class BlendEvaluator : public PatternEvaluator<Kind>, public BlendColors {
  public:
    void GetAverageColor(RGB& out) const override { out = m_average; }

  protected:
    using BlendColors::BlendColors;
};

/// How a row of texture module T reaches one of its blend colours (the high one when High);
/// a row that is not Readable only sets it.
template <class T, bool High, bool Readable = true>
struct BoundBlendColor {
    static bool Get(const ParameterSpec&, const Module& module, ParameterValue& value) {
        if constexpr (!Readable) return false;
        const T& texture = static_cast<const T&>(module);
        value = ParameterValue(High ? texture.GetHighColor() : texture.GetLowColor());
        return true;
    }
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        return static_cast<T&>(module).SetBlendColor(High, value);
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        const T& source = static_cast<const T&>(from);
        static_cast<T&>(to).SetBlendColor(
            High, ParameterValue(High ? source.GetHighColor() : source.GetLowColor()));
    }
};

template <class T, bool High, bool Readable = true>
inline constexpr ParameterBinding BindBlendColor{&BoundBlendColor<T, High, Readable>::Get,
                                                 &BoundBlendColor<T, High, Readable>::Set,
                                                 &BoundBlendColor<T, High, Readable>::Copy};

/// "Low Color" and "High Color" of texture module T, as items 0 and 1 of group 0.
template <class T>
constexpr std::array<ParameterSpec, 2> BlendColorParameters() {
    return {{
        {kLowColorName, ParameterType::kRGB, nullptr, {}, {0, 0}, true, BindBlendColor<T, false>},
        {kHighColorName, ParameterType::kRGB, nullptr, {}, {0, 1}, true, BindBlendColor<T, true>},
    }};
}

/// The unlisted "Color" of texture module T: it sets "High Color" and reads as nothing.
template <class T>
constexpr ParameterSpec HighColorAlias() {
    return {kHighColorAlias, ParameterType::kRGB,           nullptr, {}, {},
            false,           BindBlendColor<T, true, false>};
}

/// How a row of texture module T reaches an octave count member: set through
/// ReadOctaveCount, reported as an Integer.
template <class T, auto Member>
inline constexpr ParameterBinding BindOctaveCount =
    BindReadMember<ParameterRule::kInteger, &ReadOctaveCount, Member, T>;

/// A listed Integer row of texture module T bound to an octave count member.
template <class T, auto Member>
constexpr ParameterSpec OctaveCountRow(const char* name, ParameterGroupSlot slot) {
    return {name, ParameterType::kInteger, nullptr, {}, slot, true, BindOctaveCount<T, Member>};
}

/// "Octaves" and "Omega" (Real) of texture module T, items 2 and 3 of group 0, bound to
/// the members Octaves and Omega of its evaluator part.
template <class T, auto Octaves, auto Omega>
constexpr std::array<ParameterSpec, 2> NoiseParameters() {
    return {{
        OctaveCountRow<T, Octaves>(kOctavesName, {0, 2}),
        {kOmegaName,
         ParameterType::kReal,
         nullptr,
         {},
         {0, 3},
         true,
         BindMember<ParameterRule::kReal, Omega, T>},
    }};
}

}  // namespace vsdk
