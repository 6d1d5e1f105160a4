// shader_texture.h: the evaluator bridge through which a linked texture object shades.
// Each evaluation places the point first and hands the object a five-word record.
#pragma once

#include <utility>

#include "foundation/handle.h"
#include "kernel/linked_object.h"
#include "textures/texture_evaluator.h"

namespace vsdk {

/// The evaluator of a texture implemented by a LinkedTextureObject. The point handed to
/// the object is the placed one (offset + scale × source per axis), the source being the
/// hit point, or the hit's local point when local is set; EvaluateAt places (x, y, z) and
/// passes the direction (0, 0, 1) and no hit. An empty link reads as the default object,
/// which writes black. The object's boolean answer has no place in the evaluator
/// interface and is dropped. Writes only the out colour and the hit's stored local point.
class PluginTextureEvaluator : public PlacedTextureEvaluator {
  public:
    PluginTextureEvaluator() = default;
    explicit PluginTextureEvaluator(Handle<LinkedTextureObject> link) : m_link(std::move(link)) {}

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;

    const Handle<LinkedTextureObject>& GetLink() const { return m_link; }
    void SetLink(Handle<LinkedTextureObject> link) { m_link = std::move(link); }

  protected:
    Handle<LinkedTextureObject> m_link;
};

}  // namespace vsdk
