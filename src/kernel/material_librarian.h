// material_librarian.h: a material library, sample models kept for their materials.
// Each library keeps its own bitmap cache for the textures of its materials.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "module/bitmap_info_list.h"
#include "module/kind_module.h"

namespace vsdk {

/// A material library (kind 27, "Material Librarian"). Its children are its models in load
/// order, each named by its label; a loader appends them with SetChildByName, and the list
/// only ever grows. Its label is the library's name.
///
/// Parameters: "Images Filename" (String, empty): stored and reported, used by nothing else.
/// No other parameter, no command.
class MaterialLibrarian : public KindModule<ModuleType::kMaterialLibrarian, "Material Librarian"> {
  public:
    MaterialLibrarian();
    ~MaterialLibrarian() override;

    /// Releases the references left in the model list's spare slots.
    void CleanUp() override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    /// Appends the module to the models whatever the name and kind, and answers true: the
    /// loaders hand a library nothing but models.
    bool SetChildByName(const String& name, const Handle<Module>& module, uint32_t kind) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    /// A value that is not a String stores the empty text.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    String imagesFilename;
    Array<Handle<Model>> models;
    /// The images the library's textures loaded, one entry per file; the kernel's clean-up
    /// drops the entries nothing else uses.
    Array<BitmapInfoEntry> bitmaps;
};

}  // namespace vsdk
