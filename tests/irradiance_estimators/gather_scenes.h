// gather_scenes.h: scenes of known indirect light for the final-gathering tests: a closed
// ambient cube (a furnace), a lit diffuse sphere seen from inside and a floor under a sky.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "foundation/mersenne_twister.h"
#include "irradiance_estimators/diffuse_interreflection.h"
#include "irradiance_estimators/photon_map.h"
#include "lights/light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "materials/whitted_material.h"
#include "module/module_template.h"
#include "ray_tracers/tracer_doubles.h"
#include "support/scratch_folder.h"
#include "surfaces/sphere.h"
#include "surfaces/triangular_mesh.h"
#include "textures/constant_texture.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk::gather_scenes {

/// The search radius a photon map starts from.
constexpr float kPhotonStartRadius = 1000.0f;

inline Handle<Texture> Gray(float value) {
    return Handle<Texture>(new ConstantTexture(RGB(value, value, value)));
}

/// A triangular-mesh model of the given corners and triangles.
inline Handle<Model> MeshModel(const std::vector<Point3D>& vertices,
                               const std::vector<uint32_t>& indices,
                               const Handle<Material>& material) {
    auto* mesh = new TriangularMesh(static_cast<uint32_t>(vertices.size()), 0,
                                    static_cast<uint32_t>(indices.size() / 3));
    for (uint32_t i = 0; i < vertices.size(); ++i)
        (*mesh->GetVertexData())[i] = vertices[i];
    for (uint32_t i = 0; i < indices.size(); ++i)
        (*mesh->GetIndexData())[i] = indices[i];
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(mesh);
    model->material = material;
    return model;
}

/// The closed cube [−h, h]³ (12 triangles).
inline Handle<Model> Cube(float h, const Handle<Material>& material) {
    return MeshModel({{-h, -h, -h},
                      {h, -h, -h},
                      {h, h, -h},
                      {-h, h, -h},
                      {-h, -h, h},
                      {h, -h, h},
                      {h, h, h},
                      {-h, h, h}},
                     {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                      2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3},
                     material);
}

inline Handle<Material> AmbientDiffuse(float ambient, float diffuse) {
    auto* material = new WhittedMaterial(Gray(ambient), Gray(diffuse), {}, {}, {}, 128, 1, 0);
    material->Prepare();
    return Handle<Material>(material);
}

/// A kernel with a scene, a pinhole camera at the origin, an octree environment over the
/// scene's models, and a Diffuse Interreflection estimator in the kernel's list (active).
class GatherScene : public tracer_doubles::TracerFixture {
  protected:
    void SetUp() override {
        TracerFixture::SetUp();
        const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        camera->SetFrame(Transform::FromRows(rows));
        camera->SetResolution(24, 16);
        octree = Handle<Environment>(new OctreeEnvironment());
        kernel->SetActiveEnvironment(octree);
        estimatorHandle = Handle<IrradianceEstimator>(new DiffuseInterreflection());
        estimator = static_cast<DiffuseInterreflection*>(estimatorHandle.Get());
        kernel->Adopt(*estimator);
        kernel->IrradianceEstimators().Append(estimatorHandle);
        kernel->SetActiveIrradianceEstimator(estimatorHandle);
        Set("Antialiasing", ParameterValue("None"));
        Set("Linear Lightflow", ParameterValue::Boolean(false));
    }
    void TearDown() override {
        // Photon estimates share process-wide lookup records and a search radius, and photon
        // shooting draws from the process-wide generator: leave them as a new process has them.
        PhotonMap::SetThreadCount(1);
        PhotonMap::SetSearchRadius(kPhotonStartRadius);
        GetProcessGenerator().Seed(MersenneTwister::kDefaultSeed);
        TracerFixture::TearDown();
    }

    /// The furnace: a closed 2 m cube of ambient 0.5 and diffuse 0.5 under ambient light 1.
    void MakeFurnace() {
        scene->models.Append(Cube(1.0f, AmbientDiffuse(0.5f, 0.5f)));
        SetSetting("Ambient Light", ParameterValue(RGB(1, 1, 1)));
        SetEstimator("Ambient Lighting", ParameterValue::Boolean(true));
    }
    void SetEstimator(const char* name, const ParameterValue& value) {
        ASSERT_TRUE(estimator->SetParameter(name, value, nullptr)) << name;
    }
    /// The kernel's world as a render fills it, for a set-up.
    RenderWorld World() { return FillRenderWorld(kernel.get(), 0); }
    /// Builds the environment and initialises the estimator.
    void Start() {
        ASSERT_TRUE(PrepareEnvironment(*scene, octree));
        ASSERT_TRUE(estimator->InitializeInWorld(World()));
    }
    /// The nearest scene hit along a ray from the origin.
    PathVertex HitFrom(const Point3D& origin, const Point3D& direction) {
        PathVertex vertex;
        EXPECT_TRUE(octree->IntersectNearest(Ray::FromOrigin(origin, direction), vertex, 0));
        return vertex;
    }
    RGB AtHit(const Point3D& origin, const Point3D& direction, uint32_t thread = 0) {
        PathVertex vertex = HitFrom(origin, direction);
        RGB out(-1, -1, -1);
        EXPECT_TRUE(estimator->EstimateAtHit(origin, vertex, out, 3, nullptr, thread));
        return out;
    }
    RGB Irradiance(const Point3D& position, const Point3D& normal, uint32_t thread = 0) {
        RGB out(-1, -1, -1);
        EXPECT_TRUE(estimator->EstimateIrradiance(position, normal, out, 3, nullptr, thread));
        return out;
    }
    /// The mean green of an image.
    static double Mean(const AccumulationBuffer& image) {
        double sum = 0;
        for (uint32_t y = 0; y < image.Height(); ++y) {
            for (uint32_t x = 0; x < image.Width(); ++x)
                sum += image.Pixel(x, y).g;
        }
        return sum / (static_cast<double>(image.Width()) * image.Height());
    }
    /// A threaded render over copies of the fixture's tracer.
    bool RenderThreaded(uint32_t threads, AccumulationBuffer& out) {
        kernel->RayTracers().Reallocate(0);
        kernel->RayTracers().SetSize(0);
        Handle<RayTracer> threaded(
            static_cast<RayTracer*>(ModuleTemplate::NewObjectOf<ThreadedRayTracer>()));
        kernel->Adopt(*threaded);
        for (uint32_t i = 0; i < threads; ++i) {
            const Handle<Module> copy = tracer.Clone();
            const String label = "#" + FormatUnsigned(i);
            copy->SetLabel(label);
            kernel->RayTracers().Append(Handle<RayTracer>::StaticCast(copy));
            threaded->SetParameter("Thread #" + FormatUnsigned(i), ParameterValue(label), nullptr);
        }
        kernel->RayTracers().Append(threaded);
        return threaded->Render(out);
    }

    // The estimator names its cache files relative to the working folder.
    test_support::ScratchFolder scratch;
    Handle<Environment> octree;
    Handle<IrradianceEstimator> estimatorHandle;
    DiffuseInterreflection* estimator = nullptr;  // owned by estimatorHandle
};

}  // namespace vsdk::gather_scenes
