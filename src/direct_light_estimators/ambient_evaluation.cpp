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

// The scattering component of each "./Evaluation/" switch, in table order after "Enabled".
constexpr uint32_t kComponentBits[] = {1, 2, 8, 4, 16, 32, 64, 128};

}  // namespace

AmbientEvaluation::AmbientEvaluation() {
    SetLabel(kName);
}

AmbientEvaluation::~AmbientEvaluation() = default;

// Nothing is prepared here or released in Shutdown: Estimate works from the vertex it is given and
// the evaluation mask, so no state is taken from the world.
bool AmbientEvaluation::InitializeInWorld(const RenderWorld&) {
    return true;
}
bool AmbientEvaluation::Shutdown() {
    return true;
}

const ParameterTable& AmbientEvaluation::GetParameterTable() const {
    using enum ParameterRule;
    // Each "./Evaluation/" row ties its switch to one bit of m_evaluationMask, by position in
    // kComponentBits. The bits do not rise in row order: Specular takes 8 and Translucent 4. With
    // the initial mask 2, switching on Ambient and Specular gives 1 + 2 + 8 = 11.
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Enabled",
         .type = ParameterType::kBoolean,
         .help = "If true, then the ambient evaluation is enabled.",
         .binding =
             BindAccessors<kSwitch, &AmbientEvaluation::IsEnabled, &AmbientEvaluation::SetEnabled>},
        {.name = "./Evaluation/Ambient",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the ambient component.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[0]>},
        {.name = "./Evaluation/Diffuse",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the diffuse component.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[1]>},
        {.name = "./Evaluation/Specular",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the glossy reflection.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[2]>},
        {.name = "./Evaluation/Translucent",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the translucent component.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[3]>},
        {.name = "./Evaluation/Transmitted",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the glossy transmission.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[4]>},
        {.name = "./Evaluation/Reflection",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the specular reflection.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[5]>},
        {.name = "./Evaluation/Refraction",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the specular refraction.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[6]>},
        {.name = "./Evaluation/Transparent",
         .type = ParameterType::kBoolean,
         .help = "Evaluate the plain transmission.",
         .binding = BindMaskBits<&AmbientEvaluation::m_evaluationMask, kComponentBits[7]>},
    };
    // Nine rows against eight bits plus "Enabled". This catches a row or bit added on one side
    // only, but not two entries swapped, so keep the order in step by hand.
    static_assert(std::size(kParameters) == std::size(kComponentBits) + 1);
    // Both the rows and the table are static because the method returns a reference that must
    // outlive the call. All instances can share them, since the rows bind members of the class and
    // not of one object.
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

// The random generator and thread index stay unnamed because the estimate draws no samples.
bool AmbientEvaluation::Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                 RandomGenerator*, uint32_t) const {
    // A vertex without a model falls back to the default one, so there is a material to read
    // below.
    const Model& model = vertex.model ? *vertex.model : *Handle<Model>::Default();
    const BSDF& bsdf = ReadBSDF(model.material);
    // Points from the hit towards the viewer, in the shading frame. It is not normalised here: a
    // viewer 3 units away gives a vector from a difference of length 3.
    const Point3D w =
        vertex.hit.shadingFrame.InverseTransformVector(viewPoint - vertex.hit.Point());
    // The bits add up to at most 255, so the cast to a signed mask keeps the value. The scattering
    // function's own result decides whether the estimate succeeds.
    return bsdf.GetComponentColor(w, vertex.hit, out, static_cast<int32_t>(m_evaluationMask));
}

// Answers false and leaves the colour untouched, as a point in a medium brings no surface hit to
// evaluate.
bool AmbientEvaluation::EstimateInMedium(const MediumPoint&, RGB&, RandomGenerator*,
                                         uint32_t) const {
    return false;
}

}  // namespace vsdk
