// spectrum.h: colours as functions of wavelength (nm): sampled, CIE XYZ and RGB spectra.
// Any spectrum converts into any other through ConvertSpectrum; arithmetic converts operands first.
#pragma once

#include "foundation/array.h"
#include "foundation/rgb.h"

#include <cstdint>

namespace vsdk {

/// The kind code a spectrum reports; codes 1, 4 and 5 are reserved, codes above 6 convert to
/// nothing.
using SpectrumKind = uint32_t;

/// The grid of the colour-matching and basis tables: 81 wavelengths, 380 to 780 nm, 5 nm apart.
inline constexpr uint32_t kSpectrumTableSize = 81;
inline constexpr float kSpectrumMinWavelength = 380.0f;
inline constexpr float kSpectrumMaxWavelength = 780.0f;

/// RGB of the engine's primaries (x, y: R 0.64 0.33, G 0.29 0.60, B 0.15 0.06, equal-energy
/// white) to CIE XYZ; rows give X, Y, Z. The Y row is the luminance weight of R, G and B.
inline constexpr float kRGBToXYZ[3][3] = {
    {0.514138f, 0.323885f, 0.161977f},
    {kLuminanceRed, kLuminanceGreen, kLuminanceBlue},
    {0.0241002f, 0.122853f, 0.853077f},
};
/// CIE XYZ to the engine's RGB; rows give R, G, B.
inline constexpr float kXYZToRGB[3][3] = {
    {2.56534f, -1.16686f, -0.398468f},
    {-1.02211f, 1.97828f, 0.0438215f},
    {0.0747217f, -0.251931f, 1.17717f},
};

/// The base spectrum: zero at every wavelength, without components or samples. Every operation
/// that takes a spectrum accepts any kind and leaves it unchanged. Component indices must be 0,
/// 1 or 2; sample indices at or beyond the count read 0 and are ignored on writing.
class Spectrum {
  public:
    static constexpr SpectrumKind kKind = 0;

    Spectrum() = default;
    Spectrum(const Spectrum&) = default;
    Spectrum& operator=(const Spectrum&) = default;
    virtual ~Spectrum() = default;

    /// The value at wavelength (nm).
    virtual float Evaluate(float wavelength) const;
    virtual void SetConstant(float value);
    virtual SpectrumKind GetKind() const;
    virtual float GetMinWavelength() const;
    virtual float GetMaxWavelength() const;
    virtual bool IsBlack() const;
    virtual bool IsWhite() const;
    /// The CIE Y of the spectrum.
    virtual float GetLuminance() const;
    virtual void SetLuminance(float luminance);
    virtual bool HasComponents() const;
    virtual bool HasBasis() const;
    virtual uint32_t GetComponentCount() const;
    virtual uint32_t GetBasisSampleCount() const;
    /// The spectral basis of component index (81 values), null without a basis; every index
    /// above 1 gives the third.
    virtual const float* GetBasisFunction(uint32_t index) const;
    /// The colour-matching function of component index (81 values, each summing to 1), null
    /// without one; every index above 1 gives the third.
    virtual const float* GetMatchingFunction(uint32_t index) const;
    virtual float GetComponent(uint32_t index) const;
    virtual void SetComponent(uint32_t index, float value);
    virtual float GetComponentWavelength(uint32_t index) const;
    virtual bool IsSampled() const;
    virtual uint32_t GetSampleCount() const;
    virtual float GetSampleWavelength(uint32_t index) const;
    virtual const float* GetSamples() const;
    virtual float GetSample(uint32_t index) const;
    virtual void SetSample(uint32_t index, float value);
    virtual void Assign(const Spectrum& other);
    virtual void Add(const Spectrum& other);
    virtual void Subtract(const Spectrum& other);
    virtual void Multiply(const Spectrum& other);
    virtual void Divide(const Spectrum& other);
    virtual void Scale(float factor);
    virtual void DivideByScalar(float divisor);
    /// this = factor × other.
    virtual void AssignScaled(const Spectrum& other, float factor);
    /// this = a × first + b × second.
    virtual void AssignCombination(const Spectrum& first, float a, const Spectrum& second, float b);
    /// this = a × first + b × second + c × third.
    virtual void AssignCombination3(const Spectrum& first, float a, const Spectrum& second, float b,
                                    const Spectrum& third, float c);
    virtual void AddScaled(const Spectrum& other, float factor);
    virtual void SubtractScaled(const Spectrum& other, float factor);
    /// this = factor × other × this.
    virtual void MultiplyScaled(const Spectrum& other, float factor);
    /// this = this ÷ (factor × other).
    virtual void DivideScaled(const Spectrum& other, float factor);
};

/// Values at equally spaced wavelengths: sample i lies at min + i × (max − min) / (count − 1).
/// The stored luminance follows the operations; after writing samples directly call
/// RecomputeLuminance. Range and count change only through SetRange, Resize and a copy from
/// another sampled spectrum.
class SampledSpectrum : public Spectrum {
  public:
    static constexpr SpectrumKind kKind = 6;

    /// 380–780 nm, no samples, luminance 0.
    SampledSpectrum() = default;
    /// count samples of 0 over minWavelength..maxWavelength.
    SampledSpectrum(float minWavelength, float maxWavelength, uint32_t count);
    SampledSpectrum(const SampledSpectrum& other);
    SampledSpectrum(SampledSpectrum&& other) noexcept = default;
    SampledSpectrum& operator=(const SampledSpectrum& other);
    SampledSpectrum& operator=(SampledSpectrum&& other) noexcept = default;
    ~SampledSpectrum() override = default;

    float Evaluate(float wavelength) const override;
    void SetConstant(float value) override;
    SpectrumKind GetKind() const override;
    float GetMinWavelength() const override;
    float GetMaxWavelength() const override;
    bool IsBlack() const override;
    float GetLuminance() const override;
    void SetLuminance(float luminance) override;
    bool IsSampled() const override;
    uint32_t GetSampleCount() const override;
    float GetSampleWavelength(uint32_t index) const override;
    const float* GetSamples() const override;
    float GetSample(uint32_t index) const override;
    void SetSample(uint32_t index, float value) override;
    void Assign(const Spectrum& other) override;
    void Add(const Spectrum& other) override;
    void Subtract(const Spectrum& other) override;
    void Multiply(const Spectrum& other) override;
    void Divide(const Spectrum& other) override;
    void Scale(float factor) override;
    void DivideByScalar(float divisor) override;
    void AssignScaled(const Spectrum& other, float factor) override;
    void AddScaled(const Spectrum& other, float factor) override;
    void SubtractScaled(const Spectrum& other, float factor) override;
    void MultiplyScaled(const Spectrum& other, float factor) override;
    void DivideScaled(const Spectrum& other, float factor) override;

    void SetRange(float minWavelength, float maxWavelength);
    /// Makes the count count: the first samples are kept, new ones are 0. The luminance is not
    /// touched.
    void Resize(uint32_t count);
    /// Writable sample storage of GetSampleCount() floats.
    float* SampleData() { return m_samples.Data(); }
    /// Sets the luminance to the Y of the samples.
    void RecomputeLuminance();
    /// The sampled-to-sampled copy: range, samples, count and luminance.
    void CopyFrom(const SampledSpectrum& source);

  private:
    /// Applies op(sample, operand value) to every sample, reading the operand on this
    /// spectrum's grid.
    template <class Op>
    void Combine(const Spectrum& other, Op op);

    float m_minWavelength = kSpectrumMinWavelength;
    float m_maxWavelength = kSpectrumMaxWavelength;
    Array<float> m_samples;
    float m_luminance = 0.0f;
};

/// The storage and component-wise arithmetic of the three-component kinds. Derived is the kind
/// itself: an operand is converted into a Derived before its components are combined, so an
/// XYZ spectrum combines in XYZ and an RGB one in RGB.
template <class Derived>
class ThreeComponentSpectrum : public Spectrum {
  public:
    void SetConstant(float value) override;
    float GetMinWavelength() const override;
    float GetMaxWavelength() const override;
    bool IsBlack() const override;
    bool IsWhite() const override;
    bool HasComponents() const override;
    uint32_t GetComponentCount() const override;
    float GetComponent(uint32_t index) const override;
    void SetComponent(uint32_t index, float value) override;
    float GetComponentWavelength(uint32_t index) const override;
    void Assign(const Spectrum& other) override;
    void Add(const Spectrum& other) override;
    void Subtract(const Spectrum& other) override;
    void Multiply(const Spectrum& other) override;
    void Divide(const Spectrum& other) override;
    void Scale(float factor) override;
    void DivideByScalar(float divisor) override;
    void AssignScaled(const Spectrum& other, float factor) override;
    void AddScaled(const Spectrum& other, float factor) override;
    void SubtractScaled(const Spectrum& other, float factor) override;
    void MultiplyScaled(const Spectrum& other, float factor) override;
    void DivideScaled(const Spectrum& other, float factor) override;

  protected:
    ThreeComponentSpectrum() = default;
    ThreeComponentSpectrum(float c0, float c1, float c2) : m_components{c0, c1, c2} {}

    /// The three components, read by the kinds' own overrides without a virtual call.
    const float* Components() const { return m_components; }
    float* Components() { return m_components; }

  private:
    /// Applies op(component, operand component) after converting the operand to Derived.
    template <class Op>
    void Combine(const Spectrum& other, Op op);

    float m_components[3] = {0.0f, 0.0f, 0.0f};
};

/// CIE 1931 tristimulus values X, Y, Z; as a function of wavelength the sum of the basis
/// functions weighted by X, Y and Z over 380–780 nm.
class RGBSpectrum : public ThreeComponentSpectrum<RGBSpectrum> {
  public:
    static constexpr SpectrumKind kKind = 3;

    RGBSpectrum() = default;
    RGBSpectrum(float x, float y, float z) : ThreeComponentSpectrum(x, y, z) {}

    float Evaluate(float wavelength) const override;
    SpectrumKind GetKind() const override;
    float GetLuminance() const override;
    void SetLuminance(float luminance) override;
    bool HasBasis() const override;
    uint32_t GetBasisSampleCount() const override;
    const float* GetBasisFunction(uint32_t index) const override;
    const float* GetMatchingFunction(uint32_t index) const override;
};

/// Red, green and blue of the engine's primaries; as a function of wavelength, their XYZ
/// (kRGBToXYZ) evaluated as an RGBSpectrum.
class MatrixRGBSpectrum : public ThreeComponentSpectrum<MatrixRGBSpectrum> {
  public:
    static constexpr SpectrumKind kKind = 2;

    MatrixRGBSpectrum() = default;
    MatrixRGBSpectrum(float r, float g, float b) : ThreeComponentSpectrum(r, g, b) {}
    explicit MatrixRGBSpectrum(const RGB& colour)
        : ThreeComponentSpectrum(colour.r, colour.g, colour.b) {}

    float Evaluate(float wavelength) const override;
    SpectrumKind GetKind() const override;
    float GetLuminance() const override;

    RGB ToRGB() const { return {Components()[0], Components()[1], Components()[2]}; }
};

// Both kinds are instantiated once, in spectrum.cpp.
extern template class ThreeComponentSpectrum<RGBSpectrum>;
extern template class ThreeComponentSpectrum<MatrixRGBSpectrum>;

/// Converts source into target by their kinds; does nothing when either kind is above 6.
void ConvertSpectrum(const Spectrum& source, Spectrum& target);
/// Fills every sample of a sampled target with source evaluated at its wavelength and gives it
/// the source's luminance.
void ResampleSpectrum(const Spectrum& source, Spectrum& target);
/// Sets X, Y, Z of an RGBSpectrum target to the sampled source summed against the
/// colour-matching functions.
void IntegrateSpectrum(const Spectrum& source, Spectrum& target);

}  // namespace vsdk
