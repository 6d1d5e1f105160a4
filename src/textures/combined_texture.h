// combined_texture.h: the texture module "Combined Texture": the product of its members.
// Made by name, from a list of textures (the importers) or by cloning.
#pragma once

#include "textures/texture_member_list.h"

namespace vsdk {

/// The component-wise product of the members' colours; no member gives white.
class CombinedEvaluator : public CombiningEvaluator<CombinedEvaluator, EvaluatorKind::kCombined> {
  public:
    /// Σ N_i · Π_{j≠i} L(c_j), c_j the member colours at the hit seen along the normal.
    Point3D EvaluateNormal(HitRecord& hit) const override;
    bool IsBlack() const override;
    bool IsWhite() const override;
    bool IsUniform() const override;
    bool IsViewDependent() const override;

    /// The product of the members' colours, each written by color(member, out); a single
    /// member is passed straight through.
    template <class MemberColor>
    void Combine(RGB& out, MemberColor color) const {
        if (GetLayerCount() == 1) return color(GetLayer(0), out);
        RGB product(1, 1, 1), member;
        for (uint32_t i = 0; i < GetLayerCount(); ++i) {
            color(GetLayer(i), member);
            product = product * member;
        }
        out = product;
    }
};

/// Members: "Add " + a texture name, SetChildByName, "./" + label + "/Remove", "Remove All".
/// No parameters.
class CombinedTexture final : public CompositeTexture<CombinedTexture, CombinedEvaluator> {
  public:
    static constexpr const char* kName = "Combined Texture";

    CombinedTexture() = default;
    /// The members in order; an empty handle becomes a null texture.
    explicit CombinedTexture(const Array<Handle<Texture>>& members);
};

}  // namespace vsdk
