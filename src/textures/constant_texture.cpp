// constant_texture.cpp: the "Constant Texture" module and its one-colour evaluator.
// The colour is returned as stored; consumers decode it.
#include "textures/constant_texture.h"

#include "module/parameter_table.h"
#include "textures/channel_parameters.h"

namespace vsdk {

namespace {}  // namespace

void ConstantEvaluator::Evaluate(const Point3D&, HitRecord&, RGB& out) const {
    out = m_color;
}

void ConstantEvaluator::EvaluateAt(float, float, float, RGB& out) const {
    out = m_color;
}

void ConstantEvaluator::GetAverageColor(RGB& out) const {
    out = m_color;
}

int ConstantEvaluator::GetKind() const {
    return EvaluatorKind::kConstant;
}

bool ConstantEvaluator::IsBlack() const {
    return m_color.IsBlack();
}

bool ConstantEvaluator::IsWhite() const {
    return m_color == RGB(1, 1, 1);
}

bool ConstantEvaluator::SetColor(const ParameterValue& value) {
    return value.GetType() == ParameterType::kRGB && ReadAnyColor(value, m_color);
}

const ParameterTable& ConstantTexture::GetParameterTable() const {
    using T = ConstantTexture;
    static constexpr ParameterSpec kParameters[] = {
        {"Color",
         ParameterType::kRGB,
         nullptr,
         {},
         {},
         true,
         BindMember<ParameterRule::kRGBOnly, &T::m_color, T>},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

}  // namespace vsdk
