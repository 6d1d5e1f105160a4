// texture.h: the kind base of the textures and the null texture.
// A concrete texture evaluates colours through its TextureEvaluator part.
#pragma once

#include <cstdint>

#include "interaction/texture_evaluator.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

/// The version every built-in texture module reports.
inline constexpr const char* kTextureVersion = "1.02";

/// A texture: a module whose evaluator gives colours at surface points. The null texture
/// has no evaluator and is void.
class Texture : public KindModule<ModuleType::kTexture, "Null Texture"> {
  public:
    Texture();
    ~Texture() override;

    /// Void without an evaluator, or when the evaluator is black everywhere.
    bool IsVoid() const override;

    virtual uint32_t ReservedQuery1() const;
    virtual uint32_t ReservedQuery2() const;
    virtual TextureEvaluator* GetEvaluator();
    virtual const TextureEvaluator* GetEvaluator() const;
    virtual bool AssignEvaluator(const TextureEvaluator& evaluator);
    virtual void Prepare();
    /// A standalone evaluator of the texture, owned by the handle.
    virtual Handle<TextureEvaluator> CreateEvaluator() const;
};

}  // namespace vsdk
