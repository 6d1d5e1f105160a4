// test_scene_prepare.cpp: the scene's preparation of an environment: build, areas, outer media.
// Media are found by random rays from the process-wide generator, seeded for each test.
#include <gtest/gtest.h>

// The dispersion record is the materials' own type, incomplete here: borrowed handles to it
// are never deleted, but the handle's deleter is still instantiated.
#pragma GCC diagnostic ignored "-Wdelete-incomplete"

#include <cmath>
#include <cstring>
#include <vector>

#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "foundation/mersenne_twister.h"
#include "geometry/mesh_shape.h"
#include "geometry/sphere_shape.h"
#include "lights/diffuse_light.h"
#include "lights/emitter.h"
#include "materials/bsdf.h"
#include "materials/material.h"
#include "module/module_template.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/sphere.h"
#include "surfaces/triangular_mesh.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

// Stands for a dispersion record: the test only compares handles (the record type is the
// materials' own), so a handle is told apart by the block it shares.
alignas(8) unsigned char g_boxDispersion[16];
alignas(8) unsigned char g_sphereDispersion[16];

Handle<DispersionIndices> DispersionAt(unsigned char* storage) {
    return Handle<DispersionIndices>::Borrow(reinterpret_cast<DispersionIndices*>(storage));
}

bool SameHandle(const Handle<DispersionIndices>& a, const Handle<DispersionIndices>& b) {
    static_assert(sizeof(Handle<DispersionIndices>) == sizeof(void*));
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A refracting scattering with a given inner index (0: a sheet without inside) that records
// the outer medium it is told.
class MediumBSDF final : public BSDF {
  public:
    MediumBSDF(float inner, Handle<DispersionIndices> dispersion)
        : m_inner(inner), m_dispersion(dispersion) {}
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override {
        if (dispersion != nullptr) *dispersion = m_dispersion;
        return m_inner;
    }
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override {
        outerIndex = index;
        outerMedium = dispersion != nullptr ? *dispersion : Handle<DispersionIndices>();
        ++calls;
        return true;
    }
    float outerIndex = -1.0f;
    Handle<DispersionIndices> outerMedium;
    int calls = 0;

  private:
    float m_inner;
    Handle<DispersionIndices> m_dispersion;
};

class MediumMaterial final : public Material {
  public:
    MediumMaterial(float inner, Handle<DispersionIndices> dispersion) : bsdf(inner, dispersion) {}
    const BSDF& GetBSDF() const override { return bsdf; }
    BSDF& GetBSDF() override { return bsdf; }
    MediumBSDF bsdf;
};

Handle<Model> MeshModel(const std::vector<Point3D>& vertices,
                        const std::vector<uint32_t>& indices) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new TriangularMesh());
    auto* mesh = static_cast<MeshShape*>(model->surface->GetShape());
    mesh->SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
    mesh->SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    return model;
}

// The cube [−s, s]³, wound outwards.
Handle<Model> BoxModel(float s) {
    std::vector<Point3D> corners;
    for (uint32_t id = 0; id < 8; ++id)
        corners.push_back({id & 1 ? s : -s, id & 2 ? s : -s, id & 4 ? s : -s});
    return MeshModel(corners, {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 0, 1, 5, 0, 5, 4,
                               6, 7, 3, 6, 3, 2, 0, 4, 6, 0, 6, 2, 3, 7, 5, 3, 5, 1});
}

TEST(ScenePrepare, BuildsOnceAndGivesADiffuseLightItsArea) {
    Scene scene;
    // A 1 × 2 rectangle of two triangles: area 2.
    Handle<Model> lamp =
        MeshModel({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3});
    Handle<Module> light(ModuleTemplate::NewObjectOf<DiffuseLight>());
    ASSERT_TRUE(light->SetParameter("Unit", ParameterValue("Watts"), nullptr));
    ASSERT_TRUE(light->SetParameter("Power", ParameterValue::Real(100.0f), nullptr));
    lamp->emittance = Handle<Emittance>::StaticCast(light);
    // A white radiance: a black emitter would be given no area.
    static_cast<DiffuseLight&>(*lamp->emittance).GetRadianceCell() =
        Handle<TextureEvaluator>(new ConstantEvaluator(RGB(1, 1, 1)));
    scene.models.Append(lamp);
    Handle<Environment> environment(new OctreeEnvironment());
    ASSERT_TRUE(PrepareEnvironment(scene, environment));
    const Emittance& emittance = *lamp->emittance;
    EXPECT_NEAR(emittance.GetEmitter().GetMultiplier(), 100.0f / (2.0f * 3.14159265f), 1e-5f);
    EXPECT_FALSE(scene.globalSettings->GetSkyPortalFlag());

    // Prepared already: a second call answers true and builds nothing (a changed power
    // would otherwise be given the area again).
    ASSERT_TRUE(light->SetParameter("Power", ParameterValue::Real(50.0f), nullptr));
    const float before = emittance.GetEmitter().GetMultiplier();
    EXPECT_TRUE(PrepareEnvironment(scene, environment));
    EXPECT_EQ(emittance.GetEmitter().GetMultiplier(), before);
    environment->Shutdown();

    Handle<Environment> empty;
    EXPECT_TRUE(PrepareEnvironment(scene, empty));
    EXPECT_FALSE(empty.IsEmpty());
}

TEST(ScenePrepare, OuterMediaComeFromTheModelsTheRaysLeave) {
    GetProcessGenerator().Seed(5489);
    Scene scene;
    Handle<Model> sphere(new Model());
    sphere->surface = Handle<Surface>(new Sphere());
    static_cast<SphereShape*>(sphere->surface->GetShape())->SetRadius(1.0f);
    auto* glass = new MediumMaterial(1.5f, DispersionAt(g_sphereDispersion));
    sphere->material = Handle<Material>(glass);
    Handle<Model> box = BoxModel(3.0f);
    const Handle<DispersionIndices> boxMedium = DispersionAt(g_boxDispersion);
    auto* water = new MediumMaterial(1.33f, boxMedium);
    box->material = Handle<Material>(water);
    Handle<Model> pane =
        MeshModel({{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}}, {0, 1, 2, 0, 2, 3});
    auto* sheet = new MediumMaterial(0.0f, Handle<DispersionIndices>());
    pane->material = Handle<Material>(sheet);
    scene.models.Append(sphere);
    scene.models.Append(box);
    scene.models.Append(pane);
    Handle<Environment> environment(new OctreeEnvironment());
    ASSERT_TRUE(PrepareEnvironment(scene, environment));
    EXPECT_FLOAT_EQ(glass->bsdf.outerIndex, 1.33f);
    EXPECT_TRUE(SameHandle(glass->bsdf.outerMedium, boxMedium));
    EXPECT_FLOAT_EQ(water->bsdf.outerIndex, 1.0f);
    EXPECT_TRUE(water->bsdf.outerMedium.IsEmpty());
    EXPECT_FLOAT_EQ(sheet->bsdf.outerIndex, 1.0f);
    EXPECT_TRUE(sheet->bsdf.outerMedium.IsEmpty());
    environment->Shutdown();
}

}  // namespace
}  // namespace vsdk
