// model_package.cpp: the package's packaged model and instance frames.
#include "scene/model_package.h"

namespace vsdk {

ModelPackage::ModelPackage() = default;
ModelPackage::~ModelPackage() = default;

String ModelPackage::GetName() const {
    return "Model Package";
}
bool ModelPackage::IsPackage() const {
    return true;
}
Handle<Model>* ModelPackage::GetPackagedModelCell() {
    return &packagedModel;
}
const Handle<Model>* ModelPackage::GetPackagedModelCellConst() const {
    return &packagedModel;
}

bool ModelPackage::SetPackagedModel(const Handle<Model>& model) {
    packagedModel = model;
    return true;
}

int32_t ModelPackage::GetInstanceCount() const {
    return instanceFrames.Size();
}

const Transform* ModelPackage::GetInstanceFrame(int32_t index) const {
    if (index < 0 || index >= instanceFrames.Size()) return nullptr;
    return &instanceFrames[static_cast<uint32_t>(index)];
}

void ModelPackage::SetInstanceFrame(int32_t index, const Transform& frame) {
    if (index >= 0 && index < instanceFrames.Size()) {
        instanceFrames[static_cast<uint32_t>(index)] = frame;
    }
}

}  // namespace vsdk
