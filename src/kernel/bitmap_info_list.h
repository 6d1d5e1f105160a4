// bitmap_info_list.h: the bitmap cache that every scene and material library keeps.
// Each entry remembers one requested image file, also when it failed to load.
#pragma once

#include <cstdint>

#include "foundation/bitmap.h"
#include "foundation/handle.h"
#include "foundation/rgb.h"
#include "foundation/string.h"

namespace vsdk {

/// The images of one file as the bitmap retrieval hands them out.
struct BitmapInfo {
    Handle<Bitmap<RGB8>> color;
    Handle<Bitmap<unsigned char>> alpha;
    Handle<Bitmap<RGB>> image;
    uint8_t flags = 0;
};

/// One image file of a bitmap cache: the name as requested and as resolved, and its images.
/// Members are released in reverse order: the float image, the alpha, the colour bitmap,
/// then the names.
struct BitmapInfoEntry {
    String name;
    String file;
    BitmapInfo info;
};

}  // namespace vsdk
