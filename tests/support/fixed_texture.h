// fixed_texture.h: a texture whose colour and normal perturbation are set by the test.
// It reports itself as varying, so mapping modifiers treat it as a real pattern.
#pragma once

#include "interaction/hit_record.h"
#include "interaction/texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk::test_support {

class FixedTexture final : public Texture, public TextureEvaluator {
  public:
    FixedTexture(const RGB& color, const Point3D& normal) : m_color(color), m_normal(normal) {}

    String GetName() const override { return "Fixed Texture"; }
    Handle<Module> Clone() const override { return Handle<Module>(new FixedTexture(*this)); }
    TextureEvaluator* GetEvaluator() override { return this; }
    const TextureEvaluator* GetEvaluator() const override { return this; }

    void Evaluate(const Point3D&, HitRecord&, RGB& out) const override { out = m_color; }
    Point3D EvaluateNormal(HitRecord&) const override { return m_normal; }
    bool IsUniform() const override { return false; }

  private:
    RGB m_color;
    Point3D m_normal;
};

/// A hit at the origin whose frames are the world axes (x, y, z), ray origin not recorded.
inline HitRecord AxisHit() {
    HitRecord hit = HitRecord::Default();
    hit.frameSet = 0;
    return hit;
}

}  // namespace vsdk::test_support
