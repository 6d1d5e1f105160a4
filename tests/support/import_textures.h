// import_textures.h: what the importer tests need of textures: image files and a readable
// description of a texture tree, so that whole channels compare in one expectation.
#pragma once

#include <FreeImage.h>

#include <cstdio>
#include <string>

#include "foundation/handle.h"
#include "image_handlers/image_library_bridge.h"
#include "textures/constant_texture.h"
#include "textures/texture.h"
#include "textures/weighted_texture.h"

namespace vsdk::test_support {

/// Writes a 2 × 2 grey PNG; false when it cannot.
inline bool WritePicture(const std::string& path) {
    const LibraryImage picture(
        FreeImage_Allocate(2, 2, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!picture) return false;
    for (int y = 0; y < 2; ++y) {
        BYTE* line = FreeImage_GetScanLine(picture.get(), y);
        for (int i = 0; i < 6; ++i)
            line[i] = 128;
    }
    return FreeImage_Save(FIF_PNG, picture.get(), path.c_str(), 0);
}

/// Writes a 2 × 2 PNG whose four pixels differ in colour; false when it cannot.
inline bool WriteFourColourPicture(const std::string& path) {
    const LibraryImage picture(
        FreeImage_Allocate(2, 2, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!picture) return false;
    const BYTE colours[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    for (int y = 0; y < 2; ++y) {
        BYTE* line = FreeImage_GetScanLine(picture.get(), y);
        for (int x = 0; x < 2; ++x) {
            line[3 * x + FI_RGBA_RED] = colours[y][x][0];
            line[3 * x + FI_RGBA_GREEN] = colours[y][x][1];
            line[3 * x + FI_RGBA_BLUE] = colours[y][x][2];
        }
    }
    return FreeImage_Save(FIF_PNG, picture.get(), path.c_str(), 0);
}

/// "none", "Constant(r g b)", "Bitmap", "Weighted[layer*w, ...]" or "Combined[a, b]", with
/// numbers to four significant digits.
inline std::string DescribeTexture(const Handle<Module>& texture) {
    if (texture.IsEmpty()) return "none";
    const std::string name = texture->GetName().CStr();
    char text[96];
    if (name == "Constant Texture") {
        const RGB& c = static_cast<const ConstantTexture&>(*texture).GetColor();
        std::snprintf(text, sizeof text, "Constant(%.4g %.4g %.4g)", c.r, c.g, c.b);
        return text;
    }
    if (name == "Bitmap Texture") return "Bitmap";
    const bool weighted = name == "Weighted Texture";
    if (!weighted && name != "Combined Texture") return name;
    std::string out = weighted ? "Weighted[" : "Combined[";
    for (uint32_t i = 0; i < texture->GetChildCount(); ++i) {
        if (i > 0) out += ", ";
        out += DescribeTexture(*texture->GetChildCellConst(i));
        if (weighted) {
            const auto& evaluator = static_cast<const WeightedEvaluator&>(
                *static_cast<Texture&>(*texture).GetEvaluator());
            std::snprintf(text, sizeof text, "*%.4g", evaluator.GetWeight(i));
            out += text;
        }
    }
    return out + "]";
}

}  // namespace vsdk::test_support
