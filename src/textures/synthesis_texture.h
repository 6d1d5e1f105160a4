// synthesis_texture.h: the texture module "Synthesis Texture": a chain of members.
// Each member's colour (r, g, b) is the point at which the next member is evaluated.
#pragma once

#include "textures/texture_member_list.h"

namespace vsdk {

/// The last member's colour at the point the chain leads to; no member gives black.
class SynthesisEvaluator : public LayeredEvaluator {
  public:
    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    /// The last member's average.
    void GetAverageColor(RGB& out) const override;
    /// The component-wise product of the members' normals.
    Point3D EvaluateNormal(HitRecord& hit) const override;
    int GetKind() const override;
    bool IsBlack() const override;
    /// Uniform as soon as one member is.
    bool IsUniform() const override;
    /// As the first member: only it sees the direction.
    bool IsViewDependent() const override;

  private:
    /// Runs members 1 … n − 1 on the colour of member 0.
    void Chain(RGB& color) const;
};

/// Members as for the "Combined Texture"; no parameters.
class SynthesisTexture final : public CompositeTexture<SynthesisTexture, SynthesisEvaluator> {
  public:
    static constexpr const char* kName = "Synthesis Texture";

    SynthesisTexture() = default;
};

}  // namespace vsdk
