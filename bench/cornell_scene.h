// cornell_scene.h: the Cornell box the Cornell benches render (Diffuse Material walls and
// boxes, a Diffuse Light square under the ceiling), set up through the C interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "lights/diffuse_light.h"
#include "materials/diffuse_material.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/sdk_state.h"
#include "textures/constant_texture.h"
#include "vsdk.h"

namespace bench_support {

inline const char* const kCornellTracer = "./Ray Tracers/Standard Ray Tracer/";

inline vsdk::Handle<vsdk::Material> CornellDiffuse(float r, float g, float b) {
    auto* material = new vsdk::DiffuseMaterial();
    material->SetChildByName(
        "./Reflectance/", vsdk::Handle<vsdk::Module>(new vsdk::ConstantTexture(vsdk::RGB(r, g, b))),
        vsdk::ModuleType::kAny);
    material->Prepare();
    return vsdk::Handle<vsdk::Material>(material);
}

// A model whose surface is a triangle mesh of the given points and indices, with material.
inline bool AddCornellMesh(const char* name, const std::vector<float>& points,
                           const std::vector<int>& indices,
                           const vsdk::Handle<vsdk::Material>& material,
                           vsdk::Handle<vsdk::Model>* out = nullptr) {
    const int m = VSDK_AddModel(name);
    if (m < 0 || VSDK_SetModelTriangularMesh(static_cast<unsigned>(m)) != 1) return false;
    VSDK_SetMeshVertexList(static_cast<unsigned>(m), static_cast<unsigned>(points.size() / 3),
                           reinterpret_cast<const float(*)[3]>(points.data()));
    VSDK_SetMeshIndexList(static_cast<unsigned>(m), static_cast<unsigned>(indices.size()),
                          indices.data());
    vsdk::Scene& scene = *vsdk::ProcessKernel()->GetActiveScene();
    scene.models[static_cast<uint32_t>(m)]->material = material;
    if (out != nullptr) *out = scene.models[static_cast<uint32_t>(m)];
    return true;
}

// A quad a b c d (counter-clockwise seen from the side it faces).
inline bool AddCornellQuad(const char* name, const std::vector<float>& corners,
                           const vsdk::Handle<vsdk::Material>& m,
                           vsdk::Handle<vsdk::Model>* out = nullptr) {
    return AddCornellMesh(name, corners, {0, 1, 2, 0, 2, 3}, m, out);
}

// An axis-aligned box from (x0, y0, 0) to (x1, y1, h) without its bottom face.
inline bool AddCornellBlock(const char* name, float x0, float y0, float x1, float y1, float h,
                            const vsdk::Handle<vsdk::Material>& m) {
    const std::vector<float> points = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0,
                                       x0, y0, h, x1, y0, h, x1, y1, h, x0, y1, h};
    const std::vector<int> indices = {4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6,
                                      1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    return AddCornellMesh(name, points, indices, m);
}

// A new engine with the box for a camera of the given resolution ("256x256"), and the
// Standard Ray Tracer set to write no file, trace scanlines without adaptive antialiasing
// and draw one direction per diffuse bounce, as path tracers draw them; the super-sampling
// and whether diffusers are traced are the bench's own. The box spans x in [−1, 1], y in
// [0, 2], z in [0, 2], open towards the camera at y = −3.4; the lamp faces down just under
// the ceiling.
inline bool BuildCornellBox(const char* resolution) {
    if (VSDK_Init(nullptr) != 1 || VSDK_NewScene("Cornell") != 1) return false;
    if (VSDK_AddPinholeCamera("Camera") != 0 || VSDK_SetActiveNthCamera(0, resolution) != 1) {
        return false;
    }
    const float cameraFrame[12] = {1, 0, 0, 0, 0, 0, 1, -3.4f, 0, -1, 0, 1};
    VSDK_SetCameraFrame(0, cameraFrame);
    const auto white = CornellDiffuse(0.73f, 0.73f, 0.73f);
    vsdk::Handle<vsdk::Model> lamp;
    const bool ok = AddCornellQuad("Floor", {-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0}, white) &&
                    AddCornellQuad("Ceiling", {-1, 0, 2, -1, 2, 2, 1, 2, 2, 1, 0, 2}, white) &&
                    AddCornellQuad("Back", {-1, 2, 0, 1, 2, 0, 1, 2, 2, -1, 2, 2}, white) &&
                    AddCornellQuad("Left", {-1, 0, 0, -1, 2, 0, -1, 2, 2, -1, 0, 2},
                                   CornellDiffuse(0.63f, 0.065f, 0.05f)) &&
                    AddCornellQuad("Right", {1, 0, 0, 1, 0, 2, 1, 2, 2, 1, 2, 0},
                                   CornellDiffuse(0.14f, 0.45f, 0.09f)) &&
                    AddCornellBlock("Short", -0.65f, 0.35f, -0.05f, 0.95f, 0.6f, white) &&
                    AddCornellBlock("Tall", 0.1f, 0.9f, 0.7f, 1.5f, 1.2f, white) &&
                    AddCornellQuad("Lamp",
                                   {-0.25f, 0.75f, 1.99f, -0.25f, 1.25f, 1.99f, 0.25f, 1.25f, 1.99f,
                                    0.25f, 0.75f, 1.99f},
                                   CornellDiffuse(0.78f, 0.78f, 0.78f), &lamp);
    if (!ok) return false;
    auto* light = new vsdk::DiffuseLight();
    light->SetChildByName("./Radiance/",
                          vsdk::Handle<vsdk::Module>(new vsdk::ConstantTexture(vsdk::RGB(1, 1, 1))),
                          vsdk::ModuleType::kAny);
    light->SetParameter("Unit", vsdk::ParameterValue("Watts/sr/m2"), nullptr);
    light->SetParameter("Power", vsdk::ParameterValue::Real(12), nullptr);
    lamp->emittance = vsdk::Handle<vsdk::Emittance>(light);
    const std::string tracer = kCornellTracer;
    VSDK_SetStringParameter((tracer + "Image Filename").c_str(), "");
    VSDK_SetStringParameter((tracer + "Rasterization").c_str(), "Scanline");
    VSDK_SetStringParameter((tracer + "Antialiasing").c_str(), "None");
    VSDK_SetIntegerParameter((tracer + "Sampling Criteria/Diffuse Samples").c_str(), 1);
    return true;
}

}  // namespace bench_support
