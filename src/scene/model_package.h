// model_package.h: a model placed once per instance frame.
// The packaged model is shared, not a child: paths never reach into it.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/transform.h"
#include "scene/model.h"

namespace vsdk {

/// A model package (kind 14, "Model Package"): one packaged model and its instance frames;
/// the copy placed by instance frame f is the packaged model under f ∘ its frame. Of the
/// model part only the label and the "Enabled" flag take part in the package's operations.
///
/// Parameters: "Alias" (String, ""; setting it looks the packaged model up by label in the
/// active scene's "./Instances/Model/" list), "Position" (Transform List, empty), and "#"
/// followed by an instance index (Transform; setting an index past the end grows the list
/// with identity frames, up to kMaxInstanceFrames). Commands: "Add Instance", "Remove All".
class ModelPackage : public Model {
  public:
    /// The most instance frames that a "#" index may grow the list to.
    static constexpr uint32_t kMaxInstanceFrames = 1u << 20;

    ModelPackage();
    /// Shares the model part and the packaged model; the instance frames are an own copy.
    ModelPackage(const ModelPackage& other);
    ModelPackage& operator=(const ModelPackage&) = delete;
    ~ModelPackage() override;

    String GetName() const override;
    /// A shallow copy placing the same packaged model.
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    /// The table's types, and Transform for an instance frame "#n" that exists.
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    /// The own label (or "Model Package") followed by " (" + the packaged model's stored
    /// label + ")".
    String GetLabel() const override;
    /// The own label (or name) as for every module, and also the label shown above, by
    /// which listings and the "Active" parameter name the package.
    bool MatchesLabel(const String& text) const override;

    bool IsPackage() const override;
    Handle<Model>* GetPackagedModelCell() override;
    const Handle<Model>* GetPackagedModelCellConst() const override;
    /// Places model (empty: the shared default model); the alias becomes its label.
    bool SetPackagedModel(const Handle<Model>& model) override;
    int32_t GetInstanceCount() const override;
    const Transform* GetInstanceFrame(int32_t index) const override;
    void SetInstanceFrame(int32_t index, const Transform& frame) override;
    /// The union of the packaged model's box under each instance frame; false without
    /// instances or without a packaged box. The package's own frame takes no part.
    bool GetBounds(Point3D& min, Point3D& max) const override;
    /// Every instance frame f becomes t ∘ f; nothing else moves.
    void ApplyTransform(const Transform& t) override;

    String alias;
    Handle<Model> packagedModel;
    Array<Transform> instanceFrames;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    bool SetAlias(const String& text, ModuleGroup* context);
};

}  // namespace vsdk
