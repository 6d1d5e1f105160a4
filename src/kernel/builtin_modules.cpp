// builtin_modules.cpp: the registration table of the built-in module kinds, in order.
// The only file that knows the concrete module classes: one line per kind.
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

// The camera's log kernel comes through SetUnregisteredModuleKernels: its entry has no setter.
ModuleTemplate PinholeCameraTemplate() {
    ModuleTemplate entry = ModuleTemplate::Of<PinholeCamera>();
    entry.setModuleKernel = nullptr;
    return entry;
}

using TemplateFactory = ModuleTemplate (*)();

constexpr TemplateFactory kBuiltins[kBuiltinModuleCount] = {
    ModuleTemplate::Of<XMLModeller>,
    ModuleTemplate::Of<ThreeDSModeller>,
    ModuleTemplate::Of<OBJModeller>,
    ModuleTemplate::Of<Plane>,
    ModuleTemplate::Of<Sphere>,
    ModuleTemplate::Of<TriangularMesh>,
    ModuleTemplate::Of<ConstantTexture>,
    ModuleTemplate::Of<BitmapTexture>,
    ModuleTemplate::Of<WeightedTexture>,
    ModuleTemplate::Of<PerlinNoiseTexture>,
    ModuleTemplate::Of<WindyTexture>,
    ModuleTemplate::Of<WoodTexture>,
    ModuleTemplate::Of<MarbleTexture>,
    ModuleTemplate::Of<WhittedMaterial>,
    ModuleTemplate::Of<SnellMaterial>,
    ModuleTemplate::Of<ThinGlassMaterial>,
    ModuleTemplate::Of<WardMaterial>,
    ModuleTemplate::Of<LafortuneMaterial>,
    ModuleTemplate::Of<LayeredMaterial>,
    ModuleTemplate::Of<OmniLight>,
    ModuleTemplate::Of<DiffuseLight>,
    ModuleTemplate::Of<SpotLight>,
    ModuleTemplate::Of<SimpleFogInterior>,
    ModuleTemplate::Of<BumpMapping>,
    ModuleTemplate::Of<CombinedIntersectionModifier>,
    ModuleTemplate::Of<AlphaMapping>,
    ModuleTemplate::Of<CombinedAcceptanceModifier>,
    ModuleTemplate::Of<EdgeEmphasis>,
    PinholeCameraTemplate,
    ModuleTemplate::Of<OctreeEnvironment>,
    ModuleTemplate::Of<RawEnvironment>,
    ModuleTemplate::Of<SimpleToneMapping>,
    ModuleTemplate::Of<FreeImageSupport>,
    ModuleTemplate::Of<RefractionEnhanced>,
    ModuleTemplate::Of<DensityEstimation>,
    ModuleTemplate::Of<DiffuseInterreflection>,
    ModuleTemplate::Of<PhotonMapping>,
    ModuleTemplate::Of<StandardRayTracer>,
    ModuleTemplate::Of<ThreadedRayTracer>,
};

}  // namespace

ModuleTemplate GetBuiltinModuleTemplate(uint32_t index) {
    return index < kBuiltinModuleCount ? kBuiltins[index]() : ModuleTemplate();
}

void SetUnregisteredModuleKernels(Kernel* kernel) {
    CallModuleKernelSetter(material_instance::SetModuleKernel, kernel);
    CallModuleKernelSetter(PinholeCamera::SetModuleKernel, kernel);
}

}  // namespace vsdk
