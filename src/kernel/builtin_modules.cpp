// builtin_modules.cpp: the entry points of the built-in module kinds, in registration order.
// The only file that knows the concrete module classes; stand-ins mark kinds not built yet.
#include "kernel/builtin_modules.h"

#include "cameras/camera.h"
#include "cameras/pinhole_camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "environments/octree_environment.h"
#include "environments/raw_environment.h"
#include "filters/filter.h"
#include "filters/simple_tone_mapping.h"
#include "image_handlers/free_image_support.h"
#include "image_handlers/image_handler.h"
#include "interiors/interior.h"
#include "interiors/simple_fog_interior.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/diffuse_interreflection.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "irradiance_estimators/photon_mapping.h"
#include "kernel/linker.h"
#include "kernel/placeholder_modules.h"
#include "lights/diffuse_light.h"
#include "lights/emittance.h"
#include "lights/omni_light.h"
#include "lights/spot_light.h"
#include "materials/lafortune_material.h"
#include "materials/layered_material.h"
#include "materials/material.h"
#include "materials/material_instance.h"
#include "materials/snell_material.h"
#include "materials/thin_glass_material.h"
#include "materials/ward_material.h"
#include "materials/whitted_material.h"
#include "modellers/modeller.h"
#include "modellers/obj/obj_modeller.h"
#include "modellers/three_ds/three_ds_modeller.h"
#include "modellers/xml/xml_modeller.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/alpha_mapping.h"
#include "modifiers/bump_mapping.h"
#include "modifiers/combined_acceptance_modifier.h"
#include "modifiers/combined_intersection_modifier.h"
#include "modifiers/edge_emphasis.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"
#include "surfaces/surface.h"
#include "surfaces/triangular_mesh.h"
#include "textures/bitmap_texture.h"
#include "textures/constant_texture.h"
#include "textures/marble_texture.h"
#include "textures/perlin_noise_texture.h"
#include "textures/texture.h"
#include "textures/weighted_texture.h"
#include "textures/windy_texture.h"
#include "textures/wood_texture.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {

namespace {

constexpr const char* kBuiltinVersion = "1.02";

// The kernel each module unit was told at start-up.
Kernel*& StoredKernel() {
    static Kernel* kernel = nullptr;
    return kernel;
}

bool StoreKernel(Kernel* kernel) {
    StoredKernel() = kernel;
    return kernel != nullptr;
}

// Entry points of a stand-in of kind Kind named Name.
template <class Kind, const char* const* Name, uint32_t Type, bool HasKernel>
ModuleTemplate PlaceholderTemplate() {
    return ModuleTemplate([]() -> Module* { return new PlaceholderModule<Kind>(*Name); },
                          []() { return *Name; }, []() { return kBuiltinVersion; },
                          []() { return Type; }, HasKernel ? &StoreKernel : nullptr);
}

#define VSDK_PLACEHOLDER(Id, Kind, Text, Type, HasKernel)                  \
    constexpr const char* k##Id##Name = Text;                              \
    ModuleTemplate Id() {                                                  \
        return PlaceholderTemplate<Kind, &k##Id##Name, Type, HasKernel>(); \
    }

// Stand-ins: each is replaced by its real module as that module is built.
ModuleTemplate XMLModellerEntry() {
    return ModuleTemplate(xml_modeller::GetNewObject, xml_modeller::GetModuleName,
                          xml_modeller::GetModuleVersion, xml_modeller::GetModuleType,
                          xml_modeller::SetModuleKernel);
}
ModuleTemplate ThreeDSModellerEntry() {
    return ModuleTemplate(three_ds_modeller::GetNewObject, three_ds_modeller::GetModuleName,
                          three_ds_modeller::GetModuleVersion, three_ds_modeller::GetModuleType,
                          three_ds_modeller::SetModuleKernel);
}
ModuleTemplate OBJModellerEntry() {
    return ModuleTemplate(obj_modeller::GetNewObject, obj_modeller::GetModuleName,
                          obj_modeller::GetModuleVersion, obj_modeller::GetModuleType,
                          obj_modeller::SetModuleKernel);
}
ModuleTemplate PlaneEntry() {
    return ModuleTemplate(plane::GetNewObject, plane::GetModuleName, plane::GetModuleVersion,
                          plane::GetModuleType, nullptr);
}
ModuleTemplate SphereEntry() {
    return ModuleTemplate(sphere::GetNewObject, sphere::GetModuleName, sphere::GetModuleVersion,
                          sphere::GetModuleType, nullptr);
}
ModuleTemplate TriangularMeshEntry() {
    return ModuleTemplate(triangular_mesh::GetNewObject, triangular_mesh::GetModuleName,
                          triangular_mesh::GetModuleVersion, triangular_mesh::GetModuleType,
                          nullptr);
}
ModuleTemplate ConstantTextureEntry() {
    return ModuleTemplate(constant_texture::GetNewObject, constant_texture::GetModuleName,
                          constant_texture::GetModuleVersion, constant_texture::GetModuleType,
                          nullptr);
}
ModuleTemplate BitmapTextureEntry() {
    return ModuleTemplate(bitmap_texture::GetNewObject, bitmap_texture::GetModuleName,
                          bitmap_texture::GetModuleVersion, bitmap_texture::GetModuleType, nullptr);
}
ModuleTemplate WeightedTextureEntry() {
    return ModuleTemplate(weighted_texture::GetNewObject, weighted_texture::GetModuleName,
                          weighted_texture::GetModuleVersion, weighted_texture::GetModuleType,
                          nullptr);
}
ModuleTemplate PerlinNoiseTextureEntry() {
    return ModuleTemplate(perlin_noise_texture::GetNewObject, perlin_noise_texture::GetModuleName,
                          perlin_noise_texture::GetModuleVersion,
                          perlin_noise_texture::GetModuleType, nullptr);
}
ModuleTemplate WindyTextureEntry() {
    return ModuleTemplate(windy_texture::GetNewObject, windy_texture::GetModuleName,
                          windy_texture::GetModuleVersion, windy_texture::GetModuleType, nullptr);
}
ModuleTemplate WoodTextureEntry() {
    return ModuleTemplate(wood_texture::GetNewObject, wood_texture::GetModuleName,
                          wood_texture::GetModuleVersion, wood_texture::GetModuleType, nullptr);
}
ModuleTemplate MarbleTextureEntry() {
    return ModuleTemplate(marble_texture::GetNewObject, marble_texture::GetModuleName,
                          marble_texture::GetModuleVersion, marble_texture::GetModuleType, nullptr);
}
ModuleTemplate WhittedMaterialEntry() {
    return ModuleTemplate(whitted_material::GetNewObject, whitted_material::GetModuleName,
                          whitted_material::GetModuleVersion, whitted_material::GetModuleType,
                          nullptr);
}
ModuleTemplate SnellMaterialEntry() {
    return ModuleTemplate(snell_material::GetNewObject, snell_material::GetModuleName,
                          snell_material::GetModuleVersion, snell_material::GetModuleType, nullptr);
}
ModuleTemplate ThinGlassMaterialEntry() {
    return ModuleTemplate(thin_glass_material::GetNewObject, thin_glass_material::GetModuleName,
                          thin_glass_material::GetModuleVersion, thin_glass_material::GetModuleType,
                          nullptr);
}
ModuleTemplate WardMaterialEntry() {
    return ModuleTemplate(ward_material::GetNewObject, ward_material::GetModuleName,
                          ward_material::GetModuleVersion, ward_material::GetModuleType, nullptr);
}
ModuleTemplate LafortuneMaterialEntry() {
    return ModuleTemplate(lafortune_material::GetNewObject, lafortune_material::GetModuleName,
                          lafortune_material::GetModuleVersion, lafortune_material::GetModuleType,
                          nullptr);
}
ModuleTemplate LayeredMaterialEntry() {
    return ModuleTemplate(layered_material::GetNewObject, layered_material::GetModuleName,
                          layered_material::GetModuleVersion, layered_material::GetModuleType,
                          nullptr);
}
ModuleTemplate OmniLightEntry() {
    return ModuleTemplate(omni_light::GetNewObject, omni_light::GetModuleName,
                          omni_light::GetModuleVersion, omni_light::GetModuleType, nullptr);
}
ModuleTemplate DiffuseLightEntry() {
    return ModuleTemplate(diffuse_light::GetNewObject, diffuse_light::GetModuleName,
                          diffuse_light::GetModuleVersion, diffuse_light::GetModuleType, nullptr);
}
ModuleTemplate SpotLightEntry() {
    return ModuleTemplate(spot_light::GetNewObject, spot_light::GetModuleName,
                          spot_light::GetModuleVersion, spot_light::GetModuleType, nullptr);
}
ModuleTemplate SimpleFogInteriorEntry() {
    return ModuleTemplate(simple_fog_interior::GetNewObject, simple_fog_interior::GetModuleName,
                          simple_fog_interior::GetModuleVersion, simple_fog_interior::GetModuleType,
                          simple_fog_interior::SetModuleKernel);
}
ModuleTemplate BumpMappingEntry() {
    return ModuleTemplate(bump_mapping::GetNewObject, bump_mapping::GetModuleName,
                          bump_mapping::GetModuleVersion, bump_mapping::GetModuleType, nullptr);
}
ModuleTemplate CombinedIntersectionModifierEntry() {
    return ModuleTemplate(combined_intersection_modifier::GetNewObject,
                          combined_intersection_modifier::GetModuleName,
                          combined_intersection_modifier::GetModuleVersion,
                          combined_intersection_modifier::GetModuleType, nullptr);
}
ModuleTemplate AlphaMappingEntry() {
    return ModuleTemplate(alpha_mapping::GetNewObject, alpha_mapping::GetModuleName,
                          alpha_mapping::GetModuleVersion, alpha_mapping::GetModuleType, nullptr);
}
ModuleTemplate CombinedAcceptanceModifierEntry() {
    return ModuleTemplate(combined_acceptance_modifier::GetNewObject,
                          combined_acceptance_modifier::GetModuleName,
                          combined_acceptance_modifier::GetModuleVersion,
                          combined_acceptance_modifier::GetModuleType, nullptr);
}
ModuleTemplate EdgeEmphasisEntry() {
    return ModuleTemplate(edge_emphasis::GetNewObject, edge_emphasis::GetModuleName,
                          edge_emphasis::GetModuleVersion, edge_emphasis::GetModuleType, nullptr);
}
ModuleTemplate PinholeCameraEntry() {
    return ModuleTemplate(pinhole_camera::GetNewObject, pinhole_camera::GetModuleName,
                          pinhole_camera::GetModuleVersion, pinhole_camera::GetModuleType, nullptr);
}
ModuleTemplate OctreeEnvironmentEntry() {
    return ModuleTemplate(octree_environment::GetNewObject, octree_environment::GetModuleName,
                          octree_environment::GetModuleVersion, octree_environment::GetModuleType,
                          octree_environment::SetModuleKernel);
}
ModuleTemplate RawEnvironmentEntry() {
    return ModuleTemplate(raw_environment::GetNewObject, raw_environment::GetModuleName,
                          raw_environment::GetModuleVersion, raw_environment::GetModuleType,
                          raw_environment::SetModuleKernel);
}
ModuleTemplate SimpleToneMappingEntry() {
    return ModuleTemplate(simple_tone_mapping::GetNewObject, simple_tone_mapping::GetModuleName,
                          simple_tone_mapping::GetModuleVersion, simple_tone_mapping::GetModuleType,
                          nullptr);
}
ModuleTemplate FreeImageSupportEntry() {
    return ModuleTemplate(free_image_support::GetNewObject, free_image_support::GetModuleName,
                          free_image_support::GetModuleVersion, free_image_support::GetModuleType,
                          nullptr);
}
ModuleTemplate RefractionEnhancedEntry() {
    return ModuleTemplate(refraction_enhanced::GetNewObject, refraction_enhanced::GetModuleName,
                          refraction_enhanced::GetModuleVersion, refraction_enhanced::GetModuleType,
                          refraction_enhanced::SetModuleKernel);
}
ModuleTemplate DensityEstimationEntry() {
    return ModuleTemplate(density_estimation::GetNewObject, density_estimation::GetModuleName,
                          density_estimation::GetModuleVersion, density_estimation::GetModuleType,
                          density_estimation::SetModuleKernel);
}
ModuleTemplate DiffuseInterreflectionEntry() {
    return ModuleTemplate(
        diffuse_interreflection::GetNewObject, diffuse_interreflection::GetModuleName,
        diffuse_interreflection::GetModuleVersion, diffuse_interreflection::GetModuleType,
        diffuse_interreflection::SetModuleKernel);
}
ModuleTemplate PhotonMappingEntry() {
    return ModuleTemplate(photon_mapping::GetNewObject, photon_mapping::GetModuleName,
                          photon_mapping::GetModuleVersion, photon_mapping::GetModuleType,
                          photon_mapping::SetModuleKernel);
}
ModuleTemplate StandardRayTracerEntry() {
    return ModuleTemplate(standard_ray_tracer::GetNewObject, standard_ray_tracer::GetModuleName,
                          standard_ray_tracer::GetModuleVersion, standard_ray_tracer::GetModuleType,
                          standard_ray_tracer::SetModuleKernel);
}
ModuleTemplate ThreadedRayTracerEntry() {
    return ModuleTemplate(threaded_ray_tracer::GetNewObject, threaded_ray_tracer::GetModuleName,
                          threaded_ray_tracer::GetModuleVersion, threaded_ray_tracer::GetModuleType,
                          threaded_ray_tracer::SetModuleKernel);
}

#undef VSDK_PLACEHOLDER

using TemplateFactory = ModuleTemplate (*)();

constexpr TemplateFactory kBuiltins[kBuiltinModuleCount] = {
    XMLModellerEntry,
    ThreeDSModellerEntry,
    OBJModellerEntry,
    PlaneEntry,
    SphereEntry,
    TriangularMeshEntry,
    ConstantTextureEntry,
    BitmapTextureEntry,
    WeightedTextureEntry,
    PerlinNoiseTextureEntry,
    WindyTextureEntry,
    WoodTextureEntry,
    MarbleTextureEntry,
    WhittedMaterialEntry,
    SnellMaterialEntry,
    ThinGlassMaterialEntry,
    WardMaterialEntry,
    LafortuneMaterialEntry,
    LayeredMaterialEntry,
    OmniLightEntry,
    DiffuseLightEntry,
    SpotLightEntry,
    SimpleFogInteriorEntry,
    BumpMappingEntry,
    CombinedIntersectionModifierEntry,
    AlphaMappingEntry,
    CombinedAcceptanceModifierEntry,
    EdgeEmphasisEntry,
    PinholeCameraEntry,
    OctreeEnvironmentEntry,
    RawEnvironmentEntry,
    SimpleToneMappingEntry,
    FreeImageSupportEntry,
    RefractionEnhancedEntry,
    DensityEstimationEntry,
    DiffuseInterreflectionEntry,
    PhotonMappingEntry,
    StandardRayTracerEntry,
    ThreadedRayTracerEntry,
};

}  // namespace

ModuleTemplate GetBuiltinModuleTemplate(uint32_t index) {
    return index < kBuiltinModuleCount ? kBuiltins[index]() : ModuleTemplate();
}

void SetUnregisteredModuleKernels(Kernel* kernel) {
    CallModuleKernelSetter(material_instance::SetModuleKernel, kernel);
    // The camera's entry has no setter, yet its refusals belong on the kernel's log.
    CallModuleKernelSetter(pinhole_camera::SetModuleKernel, kernel);
}

}  // namespace vsdk
