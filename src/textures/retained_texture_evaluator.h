// retained_texture_evaluator.h: what a shared evaluator cell holds once its texture's owner lets
// go. Cells borrow a texture's evaluator part; others bound to such a cell must not outlive the
// texture.
#pragma once

#include "foundation/handle.h"
#include "interaction/texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

/// The object of a shared evaluator cell's block once the module that borrowed the block
/// from its texture lets that texture go (replaces it, drops it, binds its cell elsewhere
/// or is destroyed) while others are still bound to the block: it keeps the texture alive
/// for them and answers as the texture's evaluator does, looked up at each use. It is not
/// itself placed, so it keeps the base answer to HasPlacement; code that casts a cell's
/// evaluator by its kind looks through it with EvaluatorBehind first.
class RetainedTextureEvaluator final : public TextureEvaluator {
  public:
    explicit RetainedTextureEvaluator(const Handle<Texture>& texture) : m_texture(texture) {}

    /// The texture's evaluator part; the shared base instance when it has none.
    TextureEvaluator& Target() const;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    Point3D EvaluateNormal(HitRecord& hit) const override;
    int GetKind() const override;
    int GetValueKind() const override;
    bool IsBlack() const override;
    bool IsWhite() const override;
    bool IsUniform() const override;
    bool IsViewDependent() const override;

  private:
    Handle<Texture> m_texture;
};

/// The evaluator a cell stands for: its object, or the target of a retained texture.
TextureEvaluator& EvaluatorBehind(const Handle<TextureEvaluator>& cell);

/// To be called before texture leaves its slot or cell is bound to anything else: when
/// others share cell's block and that block borrows texture's evaluator part, the block is
/// given a RetainedTextureEvaluator of texture (and owns it), so they keep reading the
/// colours they were bound to. Nothing otherwise: an unshared or owning block, or one that
/// borrows from another texture, whose holder looks after it.
void LetGoOfTexture(const Handle<Texture>& texture, Handle<TextureEvaluator>& cell);

}  // namespace vsdk
