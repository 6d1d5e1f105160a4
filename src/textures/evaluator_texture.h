// evaluator_texture.h: the texture modules that are their own evaluators.
// Evaluation reads the module itself; copies and hand-overs are plain evaluator values.
#pragma once

#include <cstdint>
#include <utility>

#include "interaction/texture_evaluator.h"
#include "module/parameter_table.h"
#include "textures/texture.h"

namespace vsdk {

/// A texture module whose evaluator part E (of evaluator kind Kind) is a base of its own:
/// the module answers GetEvaluator with itself, CreateEvaluator with a copy of its E part,
/// and AssignEvaluator takes the value of an evaluator of the same kind.
template <class E, int32_t Kind>
class EvaluatorTexture : public TabledModule<Texture>, public E {
  public:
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

}  // namespace vsdk
