// model.cpp: identity, flags and frame copies of a model.
// Frame copies are what the environments gather for packaged and instanced models.
#include "scene/model.h"

namespace vsdk {

Model::Model() = default;
Model::~Model() = default;

uint32_t Model::GetType() const {
    return ModuleType::kModel;
}
String Model::GetName() const {
    return "Default Model";
}

bool Model::SetEnabled(int enabled) {
    flags = static_cast<uint8_t>(enabled ? (flags | kEnabled) : (flags & ~kEnabled));
    return true;
}

bool Model::IsEnabled() const {
    return HasFlag(kEnabled);
}

bool Model::IsPackage() const {
    return false;
}
Handle<Model>* Model::GetPackagedModelCell() {
    return nullptr;
}
const Handle<Model>* Model::GetPackagedModelCellConst() const {
    return nullptr;
}
bool Model::SetPackagedModel(const Handle<Model>&) {
    return false;
}
int32_t Model::GetInstanceCount() const {
    return 0;
}
const Transform* Model::GetInstanceFrame(int32_t) const {
    return nullptr;
}
void Model::SetInstanceFrame(int32_t, const Transform&) {}
bool Model::GetBounds(Point3D&, Point3D&) const {
    return false;
}
void Model::ApplyTransform(const Transform&) {}

Handle<Model> Model::CopyWithFrame(const Transform& newFrame) const {
    Handle<Model> copy(new Model());
    Model& model = *copy;
    model.frame = newFrame;
    model.surface = surface;
    model.material = material;
    model.emittance = emittance;
    model.interior = interior;
    model.acceptanceModifier = acceptanceModifier;
    model.intersectionModifier = intersectionModifier;
    model.radianceModifier = radianceModifier;
    model.mapChannel = mapChannel;
    model.subModels = subModels;
    model.flags = flags;
    return copy;
}

}  // namespace vsdk
