// model.h: a surface placed in a scene with its material, emittance, interior and modifiers.
// Components are shared modules held through handles; sub-model frames share the model's space.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "module/kind_module.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// A model (kind 14, "Default Model"): a frame, seven component cells, a texture-coordinate
/// channel, sub-models and seven flags. Its children are the seven components (surface,
/// material, emittance, interior, acceptance, intersection and radiance modifier) followed
/// by the sub-models; an empty component reads as the null module of its kind, an empty
/// sub-model as the shared default model. Sub-model frames are in the same space as the
/// model's own: the model's frame is never applied to them.
///
/// Parameters: "Map Channel" (Point2D List, none), "Frame" (Transform, the identity of type
/// 1), and the Boolean flags "Enabled", "Visible", "Shadow Caster", "Shadow Receiver",
/// "Caustics Transmitter", "Caustics Receiver" (all true) and "Exit Blocker" (false).
/// Commands: "./" + a component's label + "/" followed by "Set " + a module name of its
/// kind (a Linker must be reachable through the context's "Linker" parameter), "Reset",
/// and for the surface "Subdivide", "Flip Normals" and "Weld Vertices" [tolerance].
class Model : public KindModule<ModuleType::kModel, "Default Model", TabledModule<Module>> {
  public:
    /// Flag bits; bit 7 has no meaning.
    static constexpr uint8_t kEnabled = 1u << 0;
    static constexpr uint8_t kVisible = 1u << 1;
    static constexpr uint8_t kShadowCaster = 1u << 2;
    static constexpr uint8_t kShadowReceiver = 1u << 3;
    static constexpr uint8_t kCausticsTransmitter = 1u << 4;
    static constexpr uint8_t kCausticsReceiver = 1u << 5;
    static constexpr uint8_t kExitBlocker = 1u << 6;
    static constexpr uint8_t kDefaultFlags = 63;
    /// The component cells come first among the children.
    static constexpr uint32_t kComponentCount = 7;

    Model();
    ~Model() override;

    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;
    /// A deep copy: every component and sub-model is cloned (a component whose module
    /// cannot be cloned ends empty); the map channel stays shared.
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    String GetChildName(uint32_t index) const override;
    /// Files the module by its own kind, whatever the name and kind asked for: a model is
    /// appended to the sub-models, a component kind replaces that component.
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    // The model kind's own operations; a plain model places itself once.
    virtual bool IsPackage() const;
    /// For a package, the cell of the model it places; null for a plain model.
    virtual Handle<Model>* GetPackagedModelCell();
    virtual const Handle<Model>* GetPackagedModelCellConst() const;
    virtual bool SetPackagedModel(const Handle<Model>& model);
    virtual int32_t GetInstanceCount() const;
    /// For a package, its instance frame index; null for a plain model or out of range.
    virtual const Transform* GetInstanceFrame(int32_t index) const;
    virtual void SetInstanceFrame(int32_t index, const Transform& frame);
    /// The scene-space box of the surface and the sub-models; false when none has one.
    virtual bool GetBounds(Point3D& min, Point3D& max) const;
    /// Moves the model by t (t after the frame) and its sub-models by the same change.
    virtual void ApplyTransform(const Transform& t);

    /// A new model sharing every component, the map channel and the flags, carrying frame;
    /// it has no label and no sub-models.
    Handle<Model> CopyWithFrame(const Transform& frame) const;
    /// The box of the surface under outer ∘ frame (frame alone without outer), united with
    /// the sub-models' boxes under outer alone; min and max are untouched when false.
    bool ComputeBounds(Point3D& min, Point3D& max, const Transform* outer) const;
    /// Sets each sub-model's frame to d ∘ its frame, to any depth (empty cells first get a
    /// new default model).
    void TransformSubModels(const Transform& d);
    /// Bakes the frame into the surface when the surface can, then does the same for every
    /// sub-model.
    void CommitPosition();

    /// The null module an empty component cell reads as (index below kComponentCount).
    static const Module& GetNullComponent(uint32_t index);
    /// The class-wide shader cell (kind 23) of the scene's shader commands; no model reads it.
    static Handle<Module>& SharedShader();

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

  protected:
    /// Shares the components, the map channel and the sub-models of other (references
    /// added); the sub-model list is always an own list.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    const ParameterTable& GetParameterTable() const override;

  private:
    /// "Map Channel": the shared list itself; setting it stores an own copy, an empty list
    /// none.
    bool GetMapChannel(ParameterValue& value) const;
    bool SetMapChannel(const ParameterValue& value);
    /// Component cell index as a module cell.
    Handle<Module>& ComponentCell(uint32_t index);
    /// The module in component cell index, or its null module when the cell is empty.
    const Module& ComponentModule(uint32_t index) const;
    bool ExecuteSurfaceCommand(const String& rest);
};

}  // namespace vsdk
