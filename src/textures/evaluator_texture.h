// evaluator_texture.h: the texture modules that are their own evaluators.
// Evaluation reads the module itself; copies and hand-overs are plain evaluator values.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "interaction/texture_evaluator.h"
#include "module/module_type.h"
#include "module/parameter_table.h"
#include "textures/placement_parameters.h"
#include "textures/texture.h"

namespace vsdk {

/// How a bound row of texture module T reaches a member of its evaluator part: the member's
/// pointer is of the part's class, which is no module. See BindPart.
template <class T, ParameterRule R, auto Member>
struct BoundPart {
    static bool Get(const ParameterSpec& row, const Module& module, ParameterValue& value) {
        return parameter_rules::Write<R>(row, static_cast<const T&>(module).*Member, value);
    }
    static bool Set(const ParameterSpec& row, Module& module, const ParameterValue& value) {
        return parameter_rules::Read<R>(row, value, static_cast<T&>(module).*Member);
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        static_cast<T&>(to).*Member = static_cast<const T&>(from).*Member;
    }
};

/// A row's binding to a member of texture module T's evaluator part, read and reported by
/// rule R: BindPart<MarbleTexture, ParameterRule::kReal, &MarbleTexture::m_omega>.
template <class T, ParameterRule R, auto Member>
inline constexpr ParameterBinding BindPart{
    &BoundPart<T, R, Member>::Get, &BoundPart<T, R, Member>::Set, &BoundPart<T, R, Member>::Copy};

/// A listed row of texture module T, of the given type code, bound by BindPart.
template <class T, ParameterRule R, auto Member>
constexpr ParameterSpec PartRow(const char* name, uint32_t type, ParameterGroupSlot slot) {
    return {name, type, nullptr, {}, slot, true, BindPart<T, R, Member>};
}

/// A texture module whose evaluator part E (of evaluator kind Kind) is a base of its own:
/// the module answers GetEvaluator with itself, CreateEvaluator with a copy of its E part,
/// and AssignEvaluator takes the value of an evaluator of the same kind. Derived is the
/// final module class; it states its kName, and its name, version and type word follow
/// from it, as does Clone (a copy of the whole module). A placed part answers the
/// placement parameters for every name its table does not bind.
template <class Derived, class E, int32_t Kind = E::kKind>
class EvaluatorTexture : public TabledModule<Texture>, public E {
  public:
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    EvaluatorTexture() = default;
    /// Starts the evaluator part from the given arguments.
    template <class... Args>
    explicit EvaluatorTexture(Args&&... args) : E(std::forward<Args>(args)...) {}

    String GetName() const override { return Derived::kName; }
    String GetVersion() const override { return kTextureVersion; }
    Handle<Module> Clone() const override {
        return Handle<Module>(new Derived(static_cast<const Derived&>(*this)));
    }

    TextureEvaluator* GetEvaluator() override { return static_cast<E*>(this); }
    bool AssignEvaluator(const TextureEvaluator& evaluator) override {
        if (evaluator.GetKind() != Kind) return false;
        static_cast<E&>(*this) = static_cast<const E&>(evaluator);
        return true;
    }
    Handle<TextureEvaluator> CreateEvaluator() const override {
        return Handle<TextureEvaluator>(new E(static_cast<const E&>(*this)));
    }

  protected:
    static constexpr bool kPlaced = std::is_base_of_v<PlacedTextureEvaluator, E>;

    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             [[maybe_unused]] ModuleGroup* context) override {
        if constexpr (kPlaced) {
            return GetPlacementParameter(*this, name, value);
        } else {
            return TabledModule::GetUnboundParameter(name, value, context);
        }
    }
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             [[maybe_unused]] ModuleGroup* context) override {
        if constexpr (kPlaced) {
            return SetPlacementParameter(*this, name, value);
        } else {
            return TabledModule::SetUnboundParameter(name, value, context);
        }
    }
};

}  // namespace vsdk
