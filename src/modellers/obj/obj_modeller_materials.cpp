// obj_modeller_materials.cpp: MTL records into Whitted Materials, channel textures and bumps.
// Every record becomes a Whitted Material, whatever its "illum"; only the bump goes through
// the Linker.
#include "kernel/kernel.h"
#include "materials/whitted_material.h"
#include "modellers/importer_support.h"
#include "modellers/obj/obj_model.h"
#include "modellers/obj/obj_modeller.h"
#include "modifiers/hit_modifier.h"
#include "module/bitmap_info_list.h"
#include "module/module_type.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/constant_texture.h"
#include "textures/image_map.h"
#include "textures/weighted_texture.h"

namespace vsdk {

namespace {

// Passed as the colour where a channel must come from its map alone: MakeChannelTexture then gives
// the bare image, or an empty handle when there is none.
constexpr double kBlack[3] = {0.0, 0.0, 0.0};
constexpr float kDefaultShininess = 128.0f;

// A component that is not a number makes the colour not black.
bool IsBlack(const double (&c)[3]) {
    return c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0;
}

// The name and the kernel are tested before the kernel is dereferenced, so a true result also
// tells the caller that there is a kernel. The info is used only after true.
bool RetrieveMap(Kernel* kernel, const std::string& map, BitmapInfo& info) {
    OBJModellerShared& shared = GetOBJModellerShared();
    return !map.empty() && kernel != nullptr &&
           RetrieveTextureImages(*kernel, map, shared.textures, info);
}

/// The statement's scale and offset on the image's coordinates. The file's v runs up and the
/// engine's down (v becomes −v), so the v offset changes sign; a scale works alike on both.
void Place(TextureMapping& mapping, const OBJMapPlacement& placement) {
    for (int axis = 0; axis < 2; ++axis) {
        // Axis 0 keeps its sign and axis 1 is negated: an offset of (0.25, 0.25) is stored as
        // (0.25, −0.25), while a scale of (2, 2) stays as it is.
        const double sign = axis == 0 ? 1.0 : -1.0;
        mapping.scale[axis] = static_cast<float>(placement.scale[axis]);
        mapping.offset[axis] = static_cast<float>(sign * placement.offset[axis]);
    }
}

}  // namespace

// An image that does not load counts as no image, so the colour alone decides between a constant
// texture and an empty handle. With an image, a black colour adds no layer, and any other colour
// is layered with it.
Handle<Texture> OBJModeller::MakeChannelTexture(const double (&color)[3], const std::string& map,
                                                const OBJMapPlacement& placement) const {
    BitmapInfo info;
    const bool loaded = RetrieveMap(GetKernel(), map, info);
    const bool black = IsBlack(color);
    if (!loaded) {
        if (black) return Handle<Texture>();
        return Handle<Texture>(
            new ConstantTexture(RGB(static_cast<float>(color[0]), static_cast<float>(color[1]),
                                    static_cast<float>(color[2]))));
    }
    auto* bitmap = new BitmapTexture(info, true);
    Place(bitmap->GetMapping(), placement);
    const Handle<Texture> image(bitmap);
    if (black) return image;
    // Layers and weights are parallel lists, colour first and image second; a layer added here
    // needs its weight below.
    Array<Handle<Texture>> layers;
    layers.Append(Handle<Texture>(
        new ConstantTexture(RGB(static_cast<float>(color[0]), static_cast<float>(color[1]),
                                static_cast<float>(color[2])))));
    layers.Append(image);
    Array<float> weights;
    weights.Append(1.0f);
    weights.Append(1.0f);
    return Handle<Texture>(new WeightedTexture(layers, weights));
}

Handle<Material> OBJModeller::ConvertMaterial(const OBJMaterial& record) const {
    const auto ns = static_cast<float>(record.shininess);
    const auto ni = static_cast<float>(record.refractionIndex);
    const Handle<Texture> ambient =
        MakeChannelTexture(record.ambient, record.ambientMap, record.ambientPlacement);
    // A diffuse map replaces the diffuse colour; one that does not load leaves the colour.
    Handle<Texture> diffuse =
        MakeChannelTexture(kBlack, record.diffuseMap, record.diffusePlacement);
    // Empty here means no map or one that failed to load. A black diffuse colour then still leaves
    // the channel empty.
    if (diffuse.IsEmpty()) diffuse = MakeChannelTexture(record.diffuse, "", OBJMapPlacement());
    // The highlight's strength follows from the exponent: 2 gives 8 / 6 ≈ 1.33, 10 gives 40 / 102
    // ≈ 0.39. The 2 in the divisor keeps an exponent of 0 from dividing by zero; the factor is
    // then 0, which leaves only a specular map.
    const float factor = (ns * 4.0f) / (ns * ns + 2.0f);
    const double specular[3] = {record.specular[0] * static_cast<double>(factor),
                                record.specular[1] * static_cast<double>(factor),
                                record.specular[2] * static_cast<double>(factor)};
    const Handle<Texture> specularTexture =
        MakeChannelTexture(specular, record.specularMap, record.specularPlacement);
    const Handle<Texture> reflection =
        MakeChannelTexture(kBlack, record.reflectionMap, record.reflectionPlacement);
    // Opacity becomes transparency: a dissolve of 0.25 gives a grey of 0.75, and 1 gives black. A
    // dissolve above 1 would make t negative, so the test below passes black instead.
    const double t = 1.0 - record.dissolve;
    const double grey[3] = {t, t, t};
    const Handle<Texture> refraction =
        MakeChannelTexture(t > 0.0 ? grey : kBlack, record.dissolveMap, record.dissolvePlacement);
    // Replaced only after the factor was taken from the file's own value, so a shininess of 0 does
    // not bring back the specular colour.
    const float shininess = ns == 0.0f ? kDefaultShininess : ns;
    return Handle<Material>(new WhittedMaterial(ambient, diffuse, specularTexture, reflection,
                                                refraction, shininess, ni, 0));
}

Handle<HitModifier> OBJModeller::MakeBumpModifier(const std::string& map, double multiplier,
                                                  const OBJMapPlacement& placement) const {
    const OBJModellerShared& shared = GetOBJModellerShared();
    if (shared.bumpTemplate == -1 || map.empty()) return Handle<HitModifier>();
    BitmapInfo info;
    // This also returns when there is no kernel, which the dereference below relies on.
    if (!RetrieveMap(GetKernel(), map, info)) return Handle<HitModifier>();
    ImageMap image(info, true, false);
    // The placement has to be set before the image is handed over as the "Bitmap" value.
    Place(image.GetMapping(), placement);
    const Handle<Module> bump = CreateFromTemplate(*GetKernel(), shared.bumpTemplate);
    // The static cast at the end is valid only for this module type, so a template that makes
    // anything else yields no bump.
    if (bump.IsEmpty() || bump->GetType() != ModuleType::kIntersectionModifier)
        return Handle<HitModifier>();
    bump->SetParameter("Bitmap", ImageMapValue(image), nullptr);
    bump->SetParameter("Strength", ParameterValue::Real(static_cast<float>(multiplier)), nullptr);
    return Handle<HitModifier>::StaticCast(bump);
}

}  // namespace vsdk
