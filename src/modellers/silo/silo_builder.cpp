// silo_builder.cpp: meshes, Whitted Materials and diffuse lights of the Silo records.
// Nothing is shared between groups, not even groups of one Silo material.
#include "modellers/silo/silo_builder.h"

#include <string>

#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "materials/whitted_material.h"
#include "modellers/importer_support.h"
#include "module/module_type.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

String ModelLabel(uint32_t shape, uint32_t group, uint32_t groups) {
    std::string label = "Shape #" + std::to_string(shape);
    if (groups > 1) label += " @" + std::to_string(group);
    return String(label.c_str());
}

}  // namespace

bool SiloBuilder::BuildModels(const SiloTemplates& templates, Scene& scene,
                              const Array<SiloMaterial>& materials,
                              const Array<SiloShape>& shapes) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(shapes.Size()); ++i) {
        const SiloShape& shape = shapes[i];
        const auto groups = static_cast<uint32_t>(shape.groupTriangles.Size());
        for (uint32_t g = 0; g < groups; ++g) {
            const Handle<Model> model(new Model());
            model->surface = BuildMesh(templates, shape.vertices, shape.normals,
                                       shape.groupTriangles[g], shape.shad != 0);
            model->frame = shape.frame;
            ConvertMaterial(templates, *model, materials, shape.groupMaterials[g]);
            model->SetLabel(ModelLabel(i, g, groups));
            scene.AddModel(model);
        }
    }
    return true;
}

Handle<Surface> SiloBuilder::BuildMesh(const SiloTemplates& templates,
                                       const Array<Point3D>& vertices,
                                       const Array<Point3D>& normals, const Array<int32_t>& indices,
                                       bool smooth) {
    Array<uint32_t> corners;
    corners.Initialize(indices.Size(), 0);
    for (int32_t i = 0; i < indices.Size(); ++i)
        corners[static_cast<uint32_t>(i)] =
            static_cast<uint32_t>(indices[static_cast<uint32_t>(i)]);
    return CreateMeshSurface(*templates.kernel, templates.mesh, vertices, normals, corners,
                             &smooth);
}

bool SiloBuilder::ConvertMaterial(const SiloTemplates& templates, Model& model,
                                  const Array<SiloMaterial>& materials, int32_t index) {
    if (index < 0 || index >= materials.Size()) return false;
    const SiloMaterial& m = materials[static_cast<uint32_t>(index)];
    const Handle<Material> material(
        new WhittedMaterial(ColorTexture(m.ambient[0], m.ambient[1], m.ambient[2]),
                            ColorTexture(m.diffuse[0], m.diffuse[1], m.diffuse[2]),
                            ColorTexture(m.specular[0], m.specular[1], m.specular[2]),
                            Handle<Texture>(), Handle<Texture>(), m.shininess, 1.0f, 0));
    material->SetLabel(m.name);
    model.material = material;
    const Handle<Texture> radiance = ColorTexture(m.emission[0], m.emission[1], m.emission[2]);
    if (radiance.IsEmpty()) return true;
    if (templates.diffuseLight == -1) {
        templates.kernel->GetLog() << "Error: Could not create \"Diffuse Light\"\n";
        return false;
    }
    const Handle<Module> light = CreateFromTemplate(*templates.kernel, templates.diffuseLight);
    if (light.IsEmpty() || light->GetType() != ModuleType::kEmittance) return true;
    light->SetChildByName("./Radiance/", radiance, ModuleType::kAny);
    model.emittance = Handle<Emittance>::StaticCast(light);
    return true;
}

bool SiloBuilder::SetSkyFrame(Scene& scene) {
    const Transform frame =
        Transform::FromPointAndAxes(Point3D{0, 0, 0}, Point3D{1, 0, 0}, Point3D{0, 0, -1});
    if (scene.globalSettings.IsEmpty())
        scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    scene.globalSettings->SetParameter("Sky Frame", ParameterValue::FromTransform(frame), nullptr);
    return true;
}

}  // namespace vsdk
