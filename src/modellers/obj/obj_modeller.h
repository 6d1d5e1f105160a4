// obj_modeller.h: the modeller module "OBJ Modeller": scenes from Wavefront OBJ files.
// Each material record of the parsed file becomes a model with a mesh and a Whitted Material.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "modellers/importer_support.h"
#include "modellers/scene_importer.h"
#include "module/parameter_table.h"

namespace vsdk {

class Kernel;
class HitModifier;
class Material;
class Scene;
class Surface;
class Texture;
struct OBJMapPlacement;
struct OBJMaterial;
struct OBJModel;

/// What every OBJ import of the process shares: the target of the running import, its scale,
/// the template indices and the work arrays of one model. The lock held over Import guards it.
struct OBJModellerShared {
    Scene* targetScene = nullptr;
    float sharedScale = 1.0f;
    int32_t meshTemplate = -1;
    int32_t cameraTemplate = -1;
    int32_t omniLightTemplate = -1;
    int32_t spotLightTemplate = -1;
    int32_t bumpTemplate = -1;
    Array<Point3D> workVertices;
    Array<Point3D> workNormals;
    Array<uint32_t> workIndices;
    Array<Point2D> workTextureCoordinates;
    /// The texture look-ups of the running import.
    TextureLookup textures;
};

OBJModellerShared& GetOBJModellerShared();

/// Imports OBJ files with their MTL libraries; exports nothing. One import runs at a time in
/// the process; GetProgress may be asked from another thread.
///
/// Parameters:
///   "Import Scale"       Real     1.0   multiplies every vertex position
///   "Group by Material"  Boolean  true  models follow "usemtl" materials; off, "o"/"g" groups
class OBJModeller final : public SceneImporter<OBJModeller, TabledModule<Modeller>> {
  public:
    static constexpr const char* kName = "OBJ Modeller";
    static constexpr const char* kVersion = "1.02";
    /// Names ending with ".obj" in any ASCII case.
    static constexpr const char* kExtension = "obj";
    /// GetProgress: "Loading Scene" while the file is read, then this while models are built
    /// (and after, until the next import).
    static constexpr const char* kBuildPhase = "Constructing Models";

    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    /// Only a Real "Import Scale" and a Boolean "Group by Material" are taken.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    /// Fills a scene target; false, with the scene untouched, when the file cannot be read,
    /// is not text, a face names a missing vertex, texture coordinate or normal, or a number
    /// or scaled position is not finite. A file that builds no model loads with a warning.
    bool Import(const String& file, const Handle<Module>& target) override;

    /// One model per material record holding a triangle, into the shared target scene.
    bool BuildScene(const OBJModel& model, int32_t maxVertexIndex);
    /// A mesh of the shared work arrays; empty (after the mesh error line) on failure.
    Handle<Surface> CreateMeshSurface(const Array<Point3D>& vertices, const Array<Point3D>& normals,
                                      const Array<uint32_t>& indices) const;
    /// A mesh of the shared work arrays that takes their storage over (they are left with
    /// the template's lists) where the mesh template makes a "Triangular Mesh", else a copy
    /// as CreateMeshSurface makes; empty (after the mesh error line) on failure.
    Handle<Surface> AdoptMeshSurface() const;
    /// A "Whitted Material" of the record's colours and maps; never empty.
    Handle<Material> ConvertMaterial(const OBJMaterial& record) const;
    /// The colour, the image or both weighted 1 : 1; empty for a black colour without image.
    /// The image is placed as the map statement asked.
    Handle<Texture> MakeChannelTexture(const double (&color)[3], const std::string& map,
                                       const OBJMapPlacement& placement) const;
    /// A "Bump Mapping" of the placed image with the strength; empty without template or
    /// image.
    Handle<HitModifier> MakeBumpModifier(const std::string& map, double multiplier,
                                         const OBJMapPlacement& placement) const;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float m_importScale = 1.0f;
    bool m_groupByMaterial = true;
};

}  // namespace vsdk
