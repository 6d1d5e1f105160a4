// builtin_modules.cpp: the registration tables of the built-in and extension module kinds.
// The only file that knows the concrete module classes: one line per kind.
#include "kernel/builtin_modules.h"

#include <iterator>

#include "cameras/animation_camera.h"
#include "cameras/camera.h"
#include "cameras/pinhole_camera.h"
#include "direct_light_estimators/ambient_evaluation.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "direct_light_estimators/refraction_enhanced.h"
#include "direct_light_estimators/simple_shadow.h"
#include "environments/environment.h"
#include "environments/kd_tree_environment.h"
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
#include "kernel/modeller.h"
#include "lights/diffuse_light.h"
#include "lights/emittance.h"
#include "lights/ies_light.h"
#include "lights/omni_light.h"
#include "lights/projector_light.h"
#include "lights/sky_portal_light.h"
#include "lights/spot_light.h"
#include "materials/ambient_material.h"
#include "materials/ashikhmin_material.h"
#include "materials/diffuse_material.h"
#include "materials/lafortune_material.h"
#include "materials/layered_material.h"
#include "materials/material.h"
#include "materials/mirror_material.h"
#include "materials/phong_material.h"
#include "materials/snell_material.h"
#include "materials/thin_glass_material.h"
#include "materials/ward_material.h"
#include "materials/whitted_material.h"
#include "modellers/obj/obj_modeller.h"
#include "modellers/silo/silo_modeller.h"
#include "modellers/three_ds/three_ds_modeller.h"
#include "modellers/xml/xml_modeller.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/alpha_mapping.h"
#include "modifiers/bevel_mapping.h"
#include "modifiers/bump_mapping.h"
#include "modifiers/combined_acceptance_modifier.h"
#include "modifiers/combined_intersection_modifier.h"
#include "modifiers/edge_emphasis.h"
#include "modifiers/fluorescence.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/normal_mapping.h"
#include "modifiers/radiance_modifier.h"
#include "module/linker.h"
#include "path_space/bidirectional_path_tracer.h"
#include "path_space/metropolis_light_transport.h"
#include "ray_tracers/clay_ray_tracer.h"
#include "ray_tracers/depth_ray_tracer.h"
#include "ray_tracers/mask_ray_tracer.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"
#include "surfaces/surface.h"
#include "surfaces/triangular_mesh.h"
#include "textures/bitmap_texture.h"
#include "textures/checker_texture.h"
#include "textures/combined_texture.h"
#include "textures/constant_texture.h"
#include "textures/fresnel_conductor_texture.h"
#include "textures/fresnel_ramp_texture.h"
#include "textures/marble_texture.h"
#include "textures/normal_ramp_texture.h"
#include "textures/perlin_noise_texture.h"
#include "textures/ramp_texture.h"
#include "textures/synthesis_texture.h"
#include "textures/texture.h"
#include "textures/voronoi_texture.h"
#include "textures/weighted_texture.h"
#include "textures/windy_texture.h"
#include "textures/wireframe_texture.h"
#include "textures/wood_texture.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {

namespace {

using TemplateFactory = ModuleTemplate (*)();

// The built-in kinds, grouped by kind: modellers, surfaces, textures, materials, emittances,
// the interior, the intersection, acceptance and radiance modifiers, the camera, environments,
// the filter, the image handler, the direct-light estimator, the irradiance estimators and the
// ray tracers. Start-up writes the image library's credit line before the image handler.
constexpr TemplateFactory kBuiltins[] = {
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
    ModuleTemplate::Of<PinholeCamera>,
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

// Every other complete module a user can create by name, grouped by kind in the order of
// the built-ins' kinds. Surface and Material Instances, the component modules and the null
// modules have creation paths of their own and are not here.
constexpr TemplateFactory kExtensions[] = {
    ModuleTemplate::Of<SiloModeller>,
    ModuleTemplate::Of<CheckerTexture>,
    ModuleTemplate::Of<VoronoiTexture>,
    ModuleTemplate::Of<RampTexture>,
    ModuleTemplate::Of<NormalRampTexture>,
    ModuleTemplate::Of<FresnelRampTexture>,
    ModuleTemplate::Of<FresnelConductorTexture>,
    ModuleTemplate::Of<WireframeTexture>,
    ModuleTemplate::Of<CombinedTexture>,
    ModuleTemplate::Of<SynthesisTexture>,
    ModuleTemplate::Of<AmbientMaterial>,
    ModuleTemplate::Of<DiffuseMaterial>,
    ModuleTemplate::Of<MirrorMaterial>,
    ModuleTemplate::Of<PhongMaterial>,
    ModuleTemplate::Of<AshikhminMaterial>,
    ModuleTemplate::Of<IESLight>,
    ModuleTemplate::Of<ProjectorLight>,
    ModuleTemplate::Of<SkyPortalLight>,
    ModuleTemplate::Of<NormalMapping>,
    ModuleTemplate::Of<BevelMapping>,
    ModuleTemplate::Of<Fluorescence>,
    ModuleTemplate::Of<AnimationCamera>,
    ModuleTemplate::Of<KDTreeEnvironment>,
    ModuleTemplate::Of<AmbientEvaluation>,
    ModuleTemplate::Of<SimpleShadow>,
    ModuleTemplate::Of<BidirectionalPathTracer>,
    ModuleTemplate::Of<MetropolisLightTransport>,
    ModuleTemplate::Of<MinimalRayTracer>,
    ModuleTemplate::Of<ClayRayTracer>,
    ModuleTemplate::Of<DepthRayTracer>,
    ModuleTemplate::Of<MaskRayTracer>,
};

}  // namespace

// Counted from the tables themselves: a line added or removed there changes the count with it.
constexpr uint32_t kBuiltinModuleCount = std::size(kBuiltins);
// The included header declares this name as extern, which gives the constant external linkage; a
// namespace-scope constexpr would otherwise be private to this source file and other files could
// not link to it. As a compile-time constant it already has its value while other files run their
// start-up initialisers. The table now holds 31 rows.
constexpr uint32_t kExtensionModuleCount = std::size(kExtensions);

// Builds the record anew on each call, because the table holds function pointers and not finished
// records; nothing of a module kind is asked for its data until its index is requested. Callers
// enumerate from 0 to the count minus 1: index 0 gives the XMLModeller record and index 38 the
// ThreadedRayTracer record. Moving a row changes the index of every row between its old and new
// place.
ModuleTemplate GetBuiltinModuleTemplate(uint32_t index) {
    // The range test comes first and the conditional evaluates one branch only, so the table is
    // not read past its end. With 39 rows, index 39 already yields the empty record. The index is
    // unsigned, so a caller's -1 arrives as a huge number and takes the same path.
    return index < kBuiltinModuleCount ? kBuiltins[index]() : ModuleTemplate();
}

// Indices start again at 0 here instead of continuing after the built-ins: index 0 is
// SiloModeller, though it is registered behind all 39 built-in kinds. Code that walks both tables
// needs one loop for each, with its own count. Like the built-in lookup, it calls the row's
// factory for each request and keeps no record between calls.
ModuleTemplate GetExtensionModuleTemplate(uint32_t index) {
    // Index 30 reaches the last row, MaskRayTracer, and index 31 gives an empty record instead of
    // an error, so a caller that may overrun must test the record it gets.
    return index < kExtensionModuleCount ? kExtensions[index]() : ModuleTemplate();
}

}  // namespace vsdk
