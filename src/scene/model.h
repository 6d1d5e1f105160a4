// model.h: a surface placed in a scene with its material, emittance, interior and modifiers.
// Components are shared modules held through handles; several models may share one.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/transform.h"
#include "kernel/module.h"

namespace vsdk {

/// A model: a frame, seven component cells, a texture-coordinate channel, sub-models and
/// seven flags. Sub-model frames live in the same space as the model's own.
class Model : public Module {
  public:
    /// Flag bits.
    static constexpr uint8_t kEnabled = 1u << 0;
    static constexpr uint8_t kVisible = 1u << 1;
    static constexpr uint8_t kShadowCaster = 1u << 2;
    static constexpr uint8_t kShadowReceiver = 1u << 3;
    static constexpr uint8_t kCausticsTransmitter = 1u << 4;
    static constexpr uint8_t kCausticsReceiver = 1u << 5;
    static constexpr uint8_t kExitBlocker = 1u << 6;
    static constexpr uint8_t kDefaultFlags = 63;

    Model();
    ~Model() override;

    uint32_t GetType() const override;
    String GetName() const override;
    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    // The model kind's own operations.
    virtual bool IsPackage() const;
    /// For a package, the cell of the model it instances; null for a plain model.
    virtual Handle<Model>* GetPackagedModelCell();
    virtual const Handle<Model>* GetPackagedModelCellConst() const;
    virtual bool SetPackagedModel(const Handle<Model>& model);
    virtual int32_t GetInstanceCount() const;
    /// For a package, its instance frame index; null for a plain model.
    virtual const Transform* GetInstanceFrame(int32_t index) const;
    virtual void SetInstanceFrame(int32_t index, const Transform& frame);
    virtual bool GetBounds(Point3D& min, Point3D& max) const;
    virtual void ApplyTransform(const Transform& t);

    /// A new model sharing every component, the map channel and the flags, carrying frame.
    Handle<Model> CopyWithFrame(const Transform& frame) const;

    bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }

    Transform frame;
    Handle<Surface> surface;
    Handle<Material> material;
    Handle<Emittance> emittance;
    Handle<Interior> interior;
    // Modifier cells hold either modifier kind: the two share the HitModifier layout.
    Handle<HitModifier> acceptanceModifier;
    Handle<HitModifier> intersectionModifier;
    Handle<RadianceModifier> radianceModifier;
    Handle<Array<Point2D>> mapChannel;
    Array<Handle<Model>> subModels;
    uint8_t flags = kDefaultFlags;
};

}  // namespace vsdk
