// texture_fixtures.h: what the texture tests share: constant members for the composites.
// Members own their colour; a composite test builds its layers from them.
#pragma once

#include "foundation/handle.h"
#include "textures/constant_texture.h"

namespace vsdk::test_support {

/// A new "Constant Texture" of color in an owning handle.
inline Handle<Texture> MakeConstant(const RGB& color) {
    return Handle<Texture>(new ConstantTexture(color));
}

}  // namespace vsdk::test_support
