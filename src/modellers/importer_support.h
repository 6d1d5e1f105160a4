// importer_support.h: helpers the scene importers share.
// Labels from file names, template look-ups through the Linker and timed log lines.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

class Kernel;
class Scene;
class Surface;
class Texture;
struct BitmapInfo;

/// ": it is a folder" or ": it is not a regular file" when file names something other than a
/// regular file, to end the line saying it could not be read; "" otherwise.
std::string NotAFileNote(const char* file);

/// The file's base name: the text after the last "/" or "\", without its last extension.
String ImportLabel(const String& file);

/// The template index of name and type, or -1 after logging warning (when not null).
int32_t LookupTemplate(Kernel& kernel, const char* name, uint32_t type, const char* warning);

/// The scene-building templates of one import; -1 where the Linker has none.
struct ImportTemplates {
    int32_t mesh = -1;
    int32_t camera = -1;
    int32_t diffuseLight = -1;
    int32_t omni = -1;
    int32_t spot = -1;
    int32_t bump = -1;
};

/// Looks up the "Triangular Mesh", "Pinhole Camera", "Diffuse Light" (only when
/// withDiffuseLight), "Omni Light", "Spot Light" and "Bump Mapping" templates in that order,
/// logging "Warning: Can not retrieve ..." for each missing one.
ImportTemplates LookupImportTemplates(Kernel& kernel, bool withDiffuseLight);

/// Whether file's name ends in "." and extension ("sia"), in any case.
bool HasImportExtension(const String& file, const char* extension);

/// The one extension ("sia") a modeller imports, as its extension list.
Array<String> ImportExtensionList(const char* extension);

/// The scene an import fills: target, or null when target is empty or no scene.
Scene* ImportedScene(const Handle<Module>& target);

/// A new module of the template at index, empty for -1.
Handle<Module> CreateFromTemplate(Kernel& kernel, int32_t index);

/// Whole seconds of the wall clock.
uint32_t WallSeconds();

/// A mesh of the "Triangular Mesh" template at index holding copies of the lists; normals
/// are set only when not empty, "Smooth" only when given. Empty, after logging "Error: Can
/// not set proper triangular mesh surface", when there is no template or a list is refused.
Handle<Surface> CreateMeshSurface(Kernel& kernel, int32_t index, const Array<Point3D>& vertices,
                                  const Array<Point3D>& normals, const Array<uint32_t>& indices,
                                  const bool* smooth = nullptr);

/// A Constant Texture of (r, g, b); empty when no channel is above 0.
Handle<Texture> ColorTexture(float r, float g, float b);

/// The images of file through the kernel's bitmap retrieval; false when none loaded.
bool RetrieveImages(Kernel& kernel, const char* file, BitmapInfo& info);

/// The texture look-ups of one import: the imported file's folder and the names already
/// reported missing.
struct TextureLookup {
    /// With its trailing separator; "" for the working folder.
    std::string modelDirectory;
    std::set<std::string> missing;
};

/// The images of file as RetrieveImages finds them. When that finds none, a file named alike
/// in any ASCII case: along the folders of the name from the model's folder, in the model's
/// folder itself and in its "textures" folder (of any case). False, after logging "Warning:
/// Can not load texture file NAME\n" once per name and lookup, when nothing loads.
bool RetrieveTextureImages(Kernel& kernel, const std::string& file, TextureLookup& lookup,
                           BitmapInfo& info);

}  // namespace vsdk
