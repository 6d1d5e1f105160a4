// ambient_evaluation.cpp: the "Ambient Evaluation" module.
// The estimate asks the surface's scattering function for the colour of the selected components.
#include "direct_light_estimators/ambient_evaluation.h"

#include <iterator>

#include "environments/environment.h"
#include "interaction/path_vertex.h"
#include "materials/bsdf.h"
#include "scene/model.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = AmbientEvaluation::kName;
constexpr const char* kModuleVersion = AmbientEvaluation::kVersion;

// The scattering component of each "./Evaluation/" switch, in table order after "Enabled".
constexpr uint32_t kComponentBits[] = {1, 2, 8, 4, 16, 32, 64, 128};

constexpr ParameterSpec kParameters[] = {
    {"Enabled", ParameterType::kBoolean, "If true, then the ambient evaluation is enabled."},
    {"./Evaluation/Ambient", ParameterType::kBoolean, "Evaluate the ambient component."},
    {"./Evaluation/Diffuse", ParameterType::kBoolean, "Evaluate the diffuse component."},
    {"./Evaluation/Specular", ParameterType::kBoolean, "Evaluate the glossy reflection."},
    {"./Evaluation/Translucent", ParameterType::kBoolean, "Evaluate the translucent component."},
    {"./Evaluation/Transmitted", ParameterType::kBoolean, "Evaluate the glossy transmission."},
    {"./Evaluation/Reflection", ParameterType::kBoolean, "Evaluate the specular reflection."},
    {"./Evaluation/Refraction", ParameterType::kBoolean, "Evaluate the specular refraction."},
    {"./Evaluation/Transparent", ParameterType::kBoolean, "Evaluate the plain transmission."},
};
constexpr ParameterTable kParameterTable(kParameters);
static_assert(std::size(kParameters) == std::size(kComponentBits) + 1);

}  // namespace

AmbientEvaluation::AmbientEvaluation() {
    SetLabel(kModuleName);
}

AmbientEvaluation::~AmbientEvaluation() = default;

String AmbientEvaluation::GetName() const {
    return kModuleName;
}
String AmbientEvaluation::GetVersion() const {
    return kModuleVersion;
}
bool AmbientEvaluation::Initialize() {
    return true;
}
bool AmbientEvaluation::Shutdown() {
    return true;
}

const ParameterTable& AmbientEvaluation::GetParameterTable() const {
    return kParameterTable;
}

bool AmbientEvaluation::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    const int32_t index = kParameterTable.IndexOf(name);
    if (index < 0) return false;
    value = ParameterValue::Boolean(
        index == 0 ? IsEnabled() : (m_evaluationMask & kComponentBits[index - 1]) != 0);
    return true;
}

bool AmbientEvaluation::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    const int32_t index = kParameterTable.IndexOf(name);
    if (index < 0) return false;
    const bool on = value.GetBoolean();
    if (index == 0) {
        SetEnabled(on ? 1 : 0);
    } else if (on) {
        m_evaluationMask |= kComponentBits[index - 1];
    } else {
        m_evaluationMask &= ~kComponentBits[index - 1];
    }
    return true;
}

bool AmbientEvaluation::Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                 RandomGenerator*, uint32_t) const {
    const Model& model = vertex.model ? *vertex.model : *Handle<Model>::Default();
    const BSDF& bsdf = ReadBSDF(model.material);
    const Point3D w =
        vertex.hit.shadingFrame.InverseTransformVector(viewPoint - vertex.hit.Point());
    return bsdf.GetComponentColor(w, vertex.hit, out, static_cast<int32_t>(m_evaluationMask));
}

bool AmbientEvaluation::EstimateInMedium(const MediumPoint&, RGB&, RandomGenerator*,
                                         uint32_t) const {
    return false;
}

bool AmbientEvaluation::SetModuleKernel(Kernel* kernel) {
    return kernel != nullptr;
}

}  // namespace vsdk
