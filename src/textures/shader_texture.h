// shader_texture.h: textures whose colour a linked texture object computes.
// The object belongs to the code that made it: the engine gives it back, never deletes it.
#pragma once

#include <cstdint>

#include "foundation/handle.h"
#include "module/linked_object.h"
#include "module/parameter_table.h"
#include "textures/procedural_texture.h"
#include "textures/texture.h"

namespace vsdk {

/// The evaluator of a texture implemented by a LinkedTextureObject. The point handed to
/// the object is the placed one (offset + scale × source per axis), the source being the
/// hit point, or the hit's local point when local is set; EvaluateAt places (x, y, z) and
/// passes the direction (0, 0, 1) and no hit. An empty link reads as the default object,
/// which writes black. The object's boolean answer has no place in the evaluator
/// interface and is dropped. Writes only the out colour and the hit's stored local point.
/// When the evaluator drops the last reference to its object, it gives the object back
/// through the object's own ReleaseObject.
class PluginTextureEvaluator : public PatternEvaluator<EvaluatorKind::kShader> {
  public:
    PluginTextureEvaluator() = default;
    explicit PluginTextureEvaluator(const Handle<LinkedTextureObject>& link) : m_link(link) {}
    PluginTextureEvaluator(const PluginTextureEvaluator& other) = default;
    PluginTextureEvaluator& operator=(const PluginTextureEvaluator& other);
    ~PluginTextureEvaluator() override;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    /// What the object computes is unknown: never black, white or uniform; it is not told
    /// as view-dependent.
    bool IsViewDependent() const override;

    const Handle<LinkedTextureObject>& GetLink() const { return m_link; }
    void SetLink(const Handle<LinkedTextureObject>& link);

  protected:
    /// Drops this evaluator's reference; the last one gives the object back.
    void ReleaseLink();

    Handle<LinkedTextureObject> m_link;
};

/// A texture module around a linked texture object: name, version, description, parameters
/// and groups are the object's, followed by the placement parameters in a last group
/// "Coordinates". Not registered: a module library's object reaches it through the
/// constructor.
class ShaderTexture final : public TabledModule<Texture>, public PluginTextureEvaluator {
  public:
    ShaderTexture() = default;
    explicit ShaderTexture(const Handle<LinkedTextureObject>& shader)
        : PluginTextureEvaluator(shader) {}

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    String GetDescription() const override;
    /// Never void, whatever the object computes.
    bool IsVoid() const override;
    /// The copy's object is a new one from the held object's CreateNew.
    Handle<Module> Clone() const override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    String GetParameterDescription(const String& name, ModuleGroup* context) override;
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Texture.
    TextureEvaluator* GetEvaluator() override;
    /// Takes the placement and shares the other evaluator's object.
    bool AssignEvaluator(const TextureEvaluator& evaluator) override;
    /// A new object from CreateNew, with the default placement.
    Handle<TextureEvaluator> CreateEvaluator() const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The object's index of a parameter name that is no placement name, or −1.
    int32_t FindShaderParameter(const String& name) const;
    /// The object's group count; the placement group follows.
    uint32_t GetShaderGroupCount() const;
};

}  // namespace vsdk
