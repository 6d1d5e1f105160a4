// evaluator_texture.h: the texture modules that are their own evaluators.
// Evaluation reads the module itself; copies and hand-overs are plain evaluator values.
#pragma once

#include <cstdint>
#include <utility>

#include "interaction/texture_evaluator.h"
#include "module/module_type.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "textures/texture.h"

namespace vsdk {

/// A listed row of texture module T, of the given type code, bound to a member of T's
/// evaluator part by rule R: PartRow<MarbleTexture, ParameterRule::kReal, &T::m_omega>.
template <class T, ParameterRule R, auto Member>
constexpr ParameterSpec PartRow(const char* name, uint32_t type, ParameterGroupSlot slot) {
    return {name, type, nullptr, {}, slot, true, BindMember<R, Member, T>};
}

/// A texture module whose evaluator part E (of evaluator kind Kind) is a base of its own:
/// the module answers GetEvaluator with itself, CreateEvaluator with a copy of its E part,
/// and AssignEvaluator takes the value of an evaluator of the same kind. Derived is the
/// final module class; it states its kName, and its name, version and type word follow
/// from it, as does Clone (a copy of the whole module).
template <class Derived, class E, int32_t Kind = E::kKind>
class EvaluatorTexture : public NamedModule<Derived, TabledModule<Texture>>, public E {
  public:
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    EvaluatorTexture() = default;
    /// Starts the evaluator part from the given arguments.
    template <class... Args>
    explicit EvaluatorTexture(Args&&... args) : E(std::forward<Args>(args)...) {}

    TextureEvaluator* GetEvaluator() override { return static_cast<E*>(this); }
    bool AssignEvaluator(const TextureEvaluator& evaluator) override {
        if (evaluator.GetKind() != Kind) return false;
        static_cast<E&>(*this) = static_cast<const E&>(evaluator);
        return true;
    }
    Handle<TextureEvaluator> CreateEvaluator() const override {
        return Handle<TextureEvaluator>(new E(static_cast<const E&>(*this)));
    }
};

/// A texture module that is its evaluator part E and a parameter table, nothing more: its
/// name is Name, and the module's source file states the table by specialising
/// GetParameterTable (declared beside the alias):
///   inline constexpr char kWoodTextureName[] = "Wood Texture";
///   using WoodTexture = TableTexture<WoodEvaluator, kWoodTextureName>;
///   template <>
///   const ParameterTable& WoodTexture::GetParameterTable() const;
template <class E, const char* Name>
class TableTexture final : public EvaluatorTexture<TableTexture<E, Name>, E> {
  public:
    static constexpr const char* kName = Name;

    using EvaluatorTexture<TableTexture<E, Name>, E>::EvaluatorTexture;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
