// texture_channel_module.h: the numbered texture channels of a module kind and their cells.
// Materials, emittances and hit modifiers read their textures through such channels.
#pragma once

#include <cstdint>

#include "foundation/handle.h"
#include "interaction/texture_evaluator.h"

namespace vsdk {

class Texture;

/// The channel side of a module kind on Base: numbered texture channels, each with the
/// evaluator cell its texture is bound into. The defaults have none; the const reads go
/// through the writable ones, so that a module overrides those alone.
template <class Base>
class TextureChannelModule : public Base {
  public:
    using Base::Base;

    virtual uint32_t GetTextureChannelCount() const { return 0; }
    virtual Handle<Texture>* GetTextureChannel(uint32_t) { return nullptr; }
    virtual const Handle<Texture>* GetTextureChannel(uint32_t index) const {
        return const_cast<TextureChannelModule*>(this)->GetTextureChannel(index);
    }
    virtual Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t) { return nullptr; }
    virtual const Handle<TextureEvaluator>* GetEvaluatorCell(uint32_t index) const {
        return const_cast<TextureChannelModule*>(this)->GetEvaluatorCell(index);
    }
    /// The components as the module's textures see them; unchanged by default.
    virtual uint32_t MapComponent(uint32_t components) const { return components; }
};

}  // namespace vsdk
