// material_librarian.h: a material library, models kept for their materials.
// Each library keeps its own bitmap cache for the textures of its materials.
#pragma once

#include "foundation/array.h"
#include "kernel/bitmap_info_list.h"
#include "kernel/module.h"

namespace vsdk {

/// A material library (kind 27, "Material Librarian").
class MaterialLibrarian : public Module {
  public:
    MaterialLibrarian();
    ~MaterialLibrarian() override;

    uint32_t GetType() const override;
    String GetName() const override;
    void CleanUp() override;

    String imagesFilename;
    Array<Handle<Model>> models;
    Array<BitmapInfoEntry> bitmaps;
};

}  // namespace vsdk
