// model_package.h: a model placed once per instance frame.
// The packaged model is shared; each instance frame places a copy of it.
#pragma once

#include "foundation/array.h"
#include "foundation/transform.h"
#include "scene/model.h"

namespace vsdk {

/// A model package (kind 14, "Model Package"): one packaged model and its instance frames.
class ModelPackage : public Model {
  public:
    ModelPackage();
    ~ModelPackage() override;

    String GetName() const override;
    bool IsPackage() const override;
    Handle<Model>* GetPackagedModelCell() override;
    const Handle<Model>* GetPackagedModelCellConst() const override;
    bool SetPackagedModel(const Handle<Model>& model) override;
    int32_t GetInstanceCount() const override;
    const Transform* GetInstanceFrame(int32_t index) const override;
    void SetInstanceFrame(int32_t index, const Transform& frame) override;

    Handle<Model> packagedModel;
    Array<Transform> instanceFrames;
};

}  // namespace vsdk
