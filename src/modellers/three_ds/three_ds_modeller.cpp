// three_ds_modeller.cpp: the "3DS Modeller" module: import flow, materials, meshes, lights.
// The file's records come from our own chunk reader; faces naming missing points are dropped.
#include "modellers/three_ds/three_ds_modeller.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "foundation/math_constants.h"
#include "foundation/rgb.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "materials/whitted_material.h"
#include "modellers/importer_support.h"
#include "modellers/three_ds/three_ds_normals.h"
#include "modellers/three_ds/three_ds_reader.h"
#include "modifiers/hit_modifier.h"
#include "module/bitmap_info_list.h"
#include "module/module_type.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/combined_texture.h"
#include "textures/constant_texture.h"
#include "textures/image_map.h"
#include "textures/weighted_texture.h"

namespace vsdk {

namespace {

constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr int32_t kResolution = 200;

Lib3dsMaterial MakeDefaultMaterial() {
    Lib3dsMaterial m;
    std::memset(&m, 0, sizeof m);
    const float grey = 150.0f / 255.0f;
    for (int i = 0; i < 3; ++i)
        m.ambient[i] = m.diffuse[i] = grey;
    m.ambient[3] = m.diffuse[3] = m.specular[3] = 1.0f;
    m.shininess = 0.5f;
    m.shin_strength = 1.0f;
    m.shading = 3;
    return m;
}

/// The material of faces that name none the file holds; filled on first use.
Lib3dsMaterial& DefaultMaterial() {
    static Lib3dsMaterial material = MakeDefaultMaterial();
    return material;
}

struct ImportState {
    Kernel& kernel;
    Scene& scene;
    ThreeDSModeller& modeller;
    ImportTemplates templates;
    float scale;
    /// Whether the mesh being converted has texture coordinates for every point.
    bool texels = false;
    TextureLookup textures;
};

Point3D Scaled(const Lib3dsVector v, float s) {
    return Point3D{s * v[0], s * v[1], s * v[2]};
}

Point3D Normalized(const Point3D& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < kSmallestNormal) return v;
    return Point3D{v.x / length, v.y / length, v.z / length};
}

// Texture algebra of the material channels; constants are folded so that a material
// without bitmaps holds Constant Textures only.
const ConstantTexture* AsConstant(const Handle<Texture>& texture) {
    if (texture.IsEmpty() || !texture->GetName().Equals(ConstantTexture::kName)) return nullptr;
    return dynamic_cast<const ConstantTexture*>(texture.Get());
}

Handle<Texture> GreyTexture(float v) {
    return v > 0 ? Handle<Texture>(new ConstantTexture(RGB(v, v, v))) : Handle<Texture>();
}

Handle<Texture> ColorTexture(const float* c) {
    return vsdk::ColorTexture(c[0], c[1], c[2]);
}

Handle<Texture> MultiplyTextures(const Handle<Texture>& p, const Handle<Texture>& q) {
    if (p.IsEmpty() || q.IsEmpty()) return Handle<Texture>();
    const ConstantTexture* a = AsConstant(p);
    const ConstantTexture* b = AsConstant(q);
    if (a && b) return Handle<Texture>(new ConstantTexture(a->GetColor() * b->GetColor()));
    Array<Handle<Texture>> members;
    members.Append(p);
    members.Append(q);
    return Handle<Texture>(new CombinedTexture(members));
}

// a·P + b·Q; a term takes part when its texture is present and its weight is not 0.
Handle<Texture> BlendTextures(const Handle<Texture>& p, float a, const Handle<Texture>& q,
                              float b) {
    const bool first = !p.IsEmpty() && a != 0;
    const bool second = !q.IsEmpty() && b != 0;
    if (!first && !second) return Handle<Texture>();
    Array<Handle<Texture>> layers;
    Array<float> weights;
    if (first != second) {
        const Handle<Texture>& t = first ? p : q;
        const float w = first ? a : b;
        if (const ConstantTexture* c = AsConstant(t)) {
            const RGB& color = c->GetColor();
            if (color.r == 0 && color.g == 0 && color.b == 0) return Handle<Texture>();
            return Handle<Texture>(new ConstantTexture(color * w));
        }
        layers.Append(t);
        weights.Append(w);
    } else {
        const ConstantTexture* cp = AsConstant(p);
        const ConstantTexture* cq = AsConstant(q);
        if (cp && cq) {
            return Handle<Texture>(new ConstantTexture(cp->GetColor() * a + cq->GetColor() * b));
        }
        layers.Append(p);
        layers.Append(q);
        weights.Append(a);
        weights.Append(b);
    }
    return Handle<Texture>(new WeightedTexture(layers, weights));
}

// "None" and "auto" stand for no bitmap.
bool NamesNoBitmap(const Lib3dsTextureMap& map) {
    return std::strcmp(map.name, "None") == 0 || std::strcmp(map.name, "auto") == 0;
}

Handle<Texture> RetrieveTexture(ImportState& state, const Lib3dsTextureMap& map) {
    BitmapInfo info;
    if (!RetrieveTextureImages(state.kernel, map.name, state.textures, info))
        return Handle<Texture>();
    return Handle<Texture>(new BitmapTexture(info, true));
}

// A map without a base colour.
Handle<Texture> MapTexture(ImportState& state, const Lib3dsTextureMap& map) {
    const float percent = map.percent;
    if (percent == 0) return Handle<Texture>();
    if (NamesNoBitmap(map)) return GreyTexture(percent);
    const Handle<Texture> bitmap = RetrieveTexture(state, map);
    if (bitmap.IsEmpty() || percent == 1) return bitmap;
    return MultiplyTextures(bitmap, GreyTexture(percent));
}

// A map over a base colour: the bitmap blended with the colour by the map's percent. A
// bitmap that does not load leaves the colour whole.
Handle<Texture> MapColorTexture(ImportState& state, const Lib3dsTextureMap& map,
                                const float* color) {
    const float percent = map.percent;
    if (percent == 0 || NamesNoBitmap(map)) return ColorTexture(color);
    const Handle<Texture> bitmap = RetrieveTexture(state, map);
    if (bitmap.IsEmpty()) return ColorTexture(color);
    if (percent == 1) return bitmap;
    return BlendTextures(bitmap, percent, ColorTexture(color), 1.0f - percent);
}

// A map counts when it names something and the mesh has texture coordinates.
bool Usable(const ImportState& state, const Lib3dsTextureMap& map) {
    return map.name[0] != 0 && state.texels;
}

Handle<Material> ConvertMaterial(ImportState& state, const Lib3dsMaterial& m) {
    const float exponent = 128.0f * m.shininess;
    const float factor = 4.0f * m.shin_strength / (128.0f * m.shininess + 2.0f);
    const float specular[3] = {m.specular[0] * factor, m.specular[1] * factor,
                               m.specular[2] * factor};
    Handle<Texture> ambient = Usable(state, m.texture1_map)
                                  ? MapColorTexture(state, m.texture1_map, m.ambient)
                                  : ColorTexture(m.ambient);
    Handle<Texture> diffuse;
    if (Usable(state, m.texture2_map)) {
        diffuse = MapColorTexture(state, m.texture2_map, m.diffuse);
    } else if (Usable(state, m.texture1_map)) {
        diffuse = MapColorTexture(state, m.texture1_map, m.diffuse);
    } else {
        diffuse = ColorTexture(m.diffuse);
    }
    Handle<Texture> specularTexture = Usable(state, m.specular_map)
                                          ? MapColorTexture(state, m.specular_map, specular)
                                          : ColorTexture(specular);
    const Handle<Texture> reflection =
        Usable(state, m.reflection_map) ? MapTexture(state, m.reflection_map) : Handle<Texture>();
    Handle<Texture> refraction;
    const float t = m.transparency;
    if (t != 0) {
        ambient = BlendTextures(ambient, 1.0f - t, Handle<Texture>(), 0);
        diffuse = BlendTextures(diffuse, 1.0f - t, Handle<Texture>(), 0);
        specularTexture = BlendTextures(specularTexture, 1.0f - t, Handle<Texture>(), 0);
        refraction = GreyTexture(t);
    }
    const Handle<Material> material(new WhittedMaterial(ambient, diffuse, specularTexture,
                                                        reflection, refraction, exponent, 1.0f, 0));
    material->SetLabel(m.name);
    return material;
}

// A bump map with a loadable bitmap gives the model a Bump Mapping of the map's percent.
// The image is attached plainly also for a percent other than 1: "Strength" carries it.
void AttachBumpMapping(ImportState& state, Model& model, const Lib3dsMaterial& m) {
    const Lib3dsTextureMap& map = m.bump_map;
    if (state.templates.bump == -1 || !Usable(state, map) || !(map.percent > 0)) return;
    if (NamesNoBitmap(map)) return;
    BitmapInfo info;
    if (!RetrieveTextureImages(state.kernel, map.name, state.textures, info)) return;
    const Handle<Module> bump = CreateFromTemplate(state.kernel, state.templates.bump);
    if (bump.IsEmpty() || bump->GetType() != ModuleType::kIntersectionModifier) return;
    ImageMap image(info, true, false);
    bump->SetParameter("Bitmap", ImageMapValue(image), nullptr);
    bump->SetParameter("Strength", ParameterValue::Real(map.percent), nullptr);
    model.intersectionModifier = Handle<HitModifier>::StaticCast(bump);
}

const Lib3dsMaterial* FindMaterial(Lib3dsFile& file, const char* name) {
    for (const Lib3dsMaterial* m = file.materials; m != nullptr; m = m->next) {
        if (std::strcmp(m->name, name) == 0) return m;
    }
    return std::strcmp(DefaultMaterial().name, name) == 0 ? &DefaultMaterial() : nullptr;
}

// Drops faces naming points the mesh lacks, which lib3ds would read out of bounds.
void CompactFaces(ImportState& state, Lib3dsMesh& mesh) {
    Lib3dsDword kept = 0;
    for (Lib3dsDword f = 0; f < mesh.faces; ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        if (face.points[0] < mesh.points && face.points[1] < mesh.points &&
            face.points[2] < mesh.points) {
            if (kept != f) mesh.faceL[kept] = face;
            ++kept;
        }
    }
    if (kept != mesh.faces) {
        state.kernel.GetLog() << "Warning: Mesh \"" << mesh.name
                              << "\" has faces naming missing vertices; they are left out.\n";
        mesh.faces = kept;
    }
}

// Corner normals smoothed within the faces' groups, with a bounded amount of work.
void CalculateNormals(ImportState& state, const Lib3dsMesh& mesh, Point3D* normals) {
    const CornerNormalStats stats = CalculateCornerNormals(mesh, normals);
    if (stats.flatPositions == 0) return;
    state.kernel.GetLog() << "Warning: Mesh \"" << mesh.name << "\" has too many faces meeting at "
                          << stats.flatPositions
                          << " point(s) to smooth them; the corners there keep their faces' "
                             "normals.\n";
}

Handle<Surface> BuildSurface(ImportState& state, const Lib3dsMesh& mesh, const char* material,
                             const std::vector<Point3D>& normals,
                             const std::vector<uint8_t>& used) {
    Array<Point3D> vertices, cornerNormals;
    Array<uint32_t> indices;
    std::vector<uint32_t> remap(mesh.points, 0);
    uint32_t count = 0;
    for (Lib3dsDword i = 0; i < mesh.points; ++i) {
        if (!used[i]) continue;
        vertices.Append(Scaled(mesh.pointL[i].pos, state.scale));
        remap[i] = count++;
    }
    for (Lib3dsDword f = 0; f < mesh.faces; ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        if (std::strcmp(face.material, material) != 0) continue;
        for (int c = 0; c < 3; ++c) {
            indices.Append(remap[face.points[c]]);
            cornerNormals.Append(normals[3 * f + c]);
        }
    }
    return CreateMeshSurface(state.kernel, state.templates.mesh, vertices, cornerNormals, indices);
}

// Faces naming a material the file lacks keep their faces with the default material.
bool ConvertMeshes(ImportState& state, Lib3dsFile& file) {
    uint32_t meshCount = 0;
    for (Lib3dsMesh* mesh = file.meshes; mesh != nullptr; mesh = mesh->next)
        ++meshCount;
    uint32_t k = 0;
    for (Lib3dsMesh* mesh = file.meshes; mesh != nullptr; mesh = mesh->next, ++k) {
        CompactFaces(state, *mesh);
        if (mesh->faces == 0) continue;
        std::vector<Point3D> normals(3u * mesh->faces);
        CalculateNormals(state, *mesh, normals.data());
        // Fewer texels than points cannot give every vertex its coordinates.
        state.texels = mesh->texelL != nullptr && mesh->texels >= mesh->points;
        std::vector<uint8_t> done(mesh->faces, 0), used(mesh->points, 0);
        uint32_t handled = 0, groups = 0;
        while (handled < mesh->faces) {
            std::fill(used.begin(), used.end(), 0);
            const Lib3dsMaterial* chosen = nullptr;
            const char* chosenName = nullptr;
            for (Lib3dsDword f = 0; f < mesh->faces; ++f) {
                if (done[f]) continue;
                const Lib3dsFace& face = mesh->faceL[f];
                if (chosen == nullptr) {
                    chosenName = face.material;
                    chosen = FindMaterial(file, face.material);
                    if (chosen == nullptr) {
                        chosen = &DefaultMaterial();
                        state.kernel.GetLog()
                            << "Warning: Mesh \"" << mesh->name << "\" names the material \""
                            << face.material
                            << "\", which the file does not hold; its faces take the default "
                               "material.\n";
                    }
                }
                if (std::strcmp(face.material, chosenName) != 0) continue;
                for (int c = 0; c < 3; ++c)
                    used[face.points[c]] = 1;
                done[f] = 1;
                ++handled;
            }
            if (chosen == nullptr) continue;
            Handle<Model> model(new Model());
            if (state.texels) {
                Handle<Array<Point2D>> channel(new Array<Point2D>());
                for (Lib3dsDword i = 0; i < mesh->points; ++i) {
                    if (used[i]) channel->Append(Point2D{mesh->texelL[i][0], -mesh->texelL[i][1]});
                }
                if (channel->Size() > 0) model->mapChannel = channel;
            }
            model->material = ConvertMaterial(state, *chosen);
            model->material->SetLabel(chosenName);
            model->surface = BuildSurface(state, *mesh, chosenName, normals, used);
            AttachBumpMapping(state, *model, *chosen);
            if (groups == 0 && handled >= mesh->faces) {
                model->SetLabel(mesh->name);
            } else {
                char label[96];
                std::snprintf(label, sizeof label, "%s#%u", mesh->name, groups);
                model->SetLabel(label);
            }
            ++groups;
            state.scene.AddModel(model);
            state.modeller.SetProgress(
                (static_cast<float>(k) +
                 static_cast<float>(handled) / static_cast<float>(mesh->faces)) /
                static_cast<float>(meshCount));
        }
    }
    return true;
}

// Whether every position, scaled, stays finite in single precision.
bool PositionsFit(Lib3dsFile& file, float scale) {
    auto fits = [scale](const float* v) {
        return std::isfinite(scale * v[0]) && std::isfinite(scale * v[1]) &&
               std::isfinite(scale * v[2]);
    };
    for (const Lib3dsMesh* mesh = file.meshes; mesh != nullptr; mesh = mesh->next) {
        for (Lib3dsDword i = 0; i < mesh->points; ++i) {
            if (!fits(mesh->pointL[i].pos)) return false;
        }
    }
    for (const Lib3dsCamera* c = file.cameras; c != nullptr; c = c->next) {
        if (!fits(c->position) || !fits(c->target)) return false;
    }
    for (const Lib3dsLight* l = file.lights; l != nullptr; l = l->next) {
        if (!fits(l->position)) return false;
    }
    return true;
}

void ConvertCameras(ImportState& state, Lib3dsFile& file) {
    state.scene.cameras = Array<Handle<Camera>>();
    state.scene.activeCamera = Handle<Camera>();
    for (const Lib3dsCamera* c = file.cameras; c != nullptr; c = c->next) {
        const Point3D t = Scaled(c->position, state.scale);
        const Point3D target = Scaled(c->target, state.scale);
        const Point3D d = Normalized(Point3D{target.x - t.x, target.y - t.y, target.z - t.z});
        const Point3D x = Normalized(Point3D{d.y, -d.x, 0});
        Transform frame;
        if (x.x == 0 && x.y == 0) {
            // Looking along z: the first axis is undefined, so take any frame about d.
            frame = Transform::FromOriginAndDirection(t, d);
        } else {
            const Point3D y = Normalized(Cross(d, x));
            const float a = -c->roll;
            const float ca = std::cos(a), sa = std::sin(a);
            const Point3D x2{ca * x.x + sa * y.x, ca * x.y + sa * y.y, ca * x.z + sa * y.z};
            const Point3D y2{ca * y.x - sa * x.x, ca * y.y - sa * x.y, ca * y.z - sa * x.z};
            frame = Transform::Identity(Transform::kOrthonormal);
            const Point3D columns[3] = {x2, y2, d};
            for (int i = 0; i < 3; ++i) {
                frame.m[3 * i] = columns[i].x;
                frame.m[3 * i + 1] = columns[i].y;
                frame.m[3 * i + 2] = columns[i].z;
            }
            frame.translation = t;
        }
        const auto focal =
            static_cast<float>(25.0 * (0.5 / std::tan(c->fov * 0.5 * kPiDouble / 180.0)));
        if (state.templates.camera == -1) {
            state.kernel.GetLog() << "Error: Could not create \"Pinhole Camera\"\n";
            continue;
        }
        const Handle<Module> module = CreateFromTemplate(state.kernel, state.templates.camera);
        if (module.IsEmpty() || module->GetType() != ModuleType::kCamera) continue;
        const Handle<Camera> camera = Handle<Camera>::StaticCast(module);
        camera->SetLabel(c->name);
        camera->SetParameter("Focal Length (mm)", ParameterValue::Real(focal), nullptr);
        camera->SetParameter("Film Height (mm)", ParameterValue::Real(25.0f), nullptr);
        char resolution[32];
        std::snprintf(resolution, sizeof resolution, "%dx%d", kResolution, kResolution);
        camera->SetParameter("Resolution", ParameterValue(resolution), nullptr);
        camera->SetFrame(frame);
        state.scene.cameras.Append(camera);
        if (state.scene.activeCamera.IsEmpty()) state.scene.activeCamera = camera;
    }
}

void ConvertLights(ImportState& state, Lib3dsFile& file) {
    state.scene.lights = Array<Handle<Light>>();
    state.scene.activeLight = Handle<Light>();
    for (const Lib3dsLight* l = file.lights; l != nullptr; l = l->next) {
        const bool spot = l->spot_light != 0;
        const int32_t index = spot ? state.templates.spot : state.templates.omni;
        if (index == -1) {
            state.kernel.GetLog() << (spot ? "Error: Could not create \"Spot Light\"\n"
                                           : "Error: Could not create \"Omni Light\"\n");
            continue;
        }
        const Handle<Module> emittance = CreateFromTemplate(state.kernel, index);
        if (emittance.IsEmpty() || emittance->GetType() != ModuleType::kEmittance) continue;
        emittance->SetParameter("Attenuation", ParameterValue("None"), nullptr);
        const Handle<Texture> radiance = ColorTexture(l->color);
        if (!radiance.IsEmpty())
            emittance->SetChildByName("./Radiance/", radiance, ModuleType::kAny);
        Transform frame = Transform::Identity(Transform::kOrthonormal);
        const Point3D position = Scaled(l->position, state.scale);
        if (spot) {
            if (l->fall_off > 180.0f) {
                state.kernel.GetLog()
                    << "Warning: Spot light \"" << l->name << "\" has fall-off over 180 degrees.\n";
            }
            emittance->SetParameter("Fall Off", ParameterValue::Real(l->fall_off), nullptr);
            emittance->SetParameter("Hot Spot", ParameterValue::Real(l->hot_spot), nullptr);
            frame = Transform::FromOriginAndDirection(
                position, Point3D{l->spot[0] - l->position[0], l->spot[1] - l->position[1],
                                  l->spot[2] - l->position[2]});
        } else {
            frame.translation = position;
        }
        // The file's flag is kept inverted, as scenes made with this importer expect.
        const Handle<Light> light(new Light(Handle<Emittance>::StaticCast(emittance), frame,
                                            RGB(0, 0, 0), l->off == 0, l->shadowed != 0, false,
                                            l->multiplier * kPi, false, true, true, 4.0f, 0.2f));
        light->SetLabel(l->name);
        state.scene.lights.Append(light);
        if (state.scene.activeLight.IsEmpty()) state.scene.activeLight = light;
    }
}

}  // namespace

const ParameterTable& ThreeDSModeller::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        Bound({"Import Scale", ParameterType::kReal},
              BindMember<ParameterRule::kRealOnly, &ThreeDSModeller::m_importScale>),
    };
    static constexpr ParameterTable kTable(kParameters);
    return kTable;
}

bool ThreeDSModeller::Import(const String& file, const Handle<Module>& target) {
    const ImportRun run(*this, target);
    if (!run) return false;
    Kernel& kernel = *run.kernel;
    Scene& scene = *run.scene;
    LogStream& log = kernel.GetLog();
    log << "Parsing 3ds file " << file << "\n";
    const uint32_t t0 = WallSeconds();
    ThreeDSReadNotes notes;
    const ThreeDSFile data = ReadThreeDSFile(file.CStr(), &notes);
    const uint32_t t1 = WallSeconds();
    if (!data) {
        if (notes.error.empty()) {
            log << "Error: Can not read 3ds file " << file << NotAFileNote(file.CStr()).c_str()
                << "\n";
        } else {
            log << "Error: Invalid number in 3ds file " << file << ": " << notes.error.c_str()
                << "\n";
        }
        return false;
    }
    const float scale = m_importScale * data->master_scale;
    if (!PositionsFit(*data, scale)) {
        log << "Error: Positions of 3ds file " << file
            << " leave the floating-point range at the Import Scale\n";
        return false;
    }
    SetProgress(1.0f);
    log << "Successfully parsed file in " << (t1 - t0) << " seconds\n";
    for (const std::string& line : notes.warnings)
        log << line.c_str();

    const std::string path = file.CStr() ? file.CStr() : "";
    const size_t separator = path.find_last_of("/\\");
    ImportState state{kernel, scene, *this, ImportTemplates{}, scale, false, TextureLookup()};
    state.textures.modelDirectory =
        separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    state.templates = LookupImportTemplates(kernel, false);

    log << "Begining scene creation\n";
    const uint32_t t2 = WallSeconds();
    scene.Initialize();
    scene.SetLabel(ImportLabel(file));
    if (scene.globalSettings.IsEmpty())
        scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    scene.globalSettings->SetParameter("Ambient Light", ParameterValue(RGB(0, 0, 0)), nullptr);
    ConvertCameras(state, *data);
    ConvertLights(state, *data);
    SetPhase(2, 0);
    const bool created = ConvertMeshes(state, *data);
    const uint32_t t3 = WallSeconds();
    if (created) {
        log << "Successfully created scene in " << (t3 - t2) << " seconds\n";
    } else {
        log << "Failure in creating scene\n";
    }
    return true;
}

}  // namespace vsdk
