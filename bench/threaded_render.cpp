// threaded_render.cpp: a 1024 × 1024 render of spheres, mirrors, a plane and Omni Lights
// (no antialiasing), the shapes as meshes, with 1, 2, 4 … threads up to the core count. Prints
// seconds, pixels per second and the speed-up S(N) = T(1) / T(N) against the target 0.9 N,
// beside the CPU time per pixel and the cores the render kept busy: on a shared machine a
// speed-up below target with a flat CPU time per pixel and fewer than N cores busy is the
// machine's, not the render's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "materials/whitted_material.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/sdk_state.h"
#include "textures/constant_texture.h"
#include "thread_clock.h"
#include "vsdk.h"

namespace {

constexpr unsigned kImageSize = 1024;
constexpr int kSphereRows = 7;
constexpr unsigned kLights = 10;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Physical cores: distinct (package, core) pairs; the hardware threads otherwise.
unsigned CoreCount() {
    std::set<std::string> cores;
    for (unsigned cpu = 0;; ++cpu) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::ifstream core(base + "core_id");
        std::ifstream package(base + "physical_package_id");
        std::string c;
        std::string p;
        if (!(core >> c) || !(package >> p)) break;
        cores.insert(p + ":" + c);
    }
    return cores.empty() ? std::thread::hardware_concurrency()
                         : static_cast<unsigned>(cores.size());
}

vsdk::Handle<vsdk::Texture> Colour(float r, float g, float b) {
    return vsdk::Handle<vsdk::Texture>(new vsdk::ConstantTexture(vsdk::RGB(r, g, b)));
}

// A diffuse material, or a mirror that also reflects a little diffusely.
vsdk::Handle<vsdk::Material> Material(bool mirror, float r, float g, float b) {
    const vsdk::Handle<vsdk::Texture> none;
    return vsdk::Handle<vsdk::Material>(new vsdk::WhittedMaterial(
        none, mirror ? Colour(0.1f * r, 0.1f * g, 0.1f * b) : Colour(r, g, b), none,
        mirror ? Colour(0.8f, 0.8f, 0.8f) : none, none, 128.0f, 1.0f, 0));
}

// A model whose surface is a triangle mesh of the given points and indices.
int AddMesh(const char* name, const std::vector<float>& points, const std::vector<int>& indices) {
    const int m = VSDK_AddModel(name);
    if (m < 0 || VSDK_SetModelTriangularMesh(static_cast<unsigned>(m)) != 1) return -1;
    VSDK_SetMeshVertexList(static_cast<unsigned>(m), static_cast<unsigned>(points.size() / 3),
                           reinterpret_cast<const float(*)[3]>(points.data()));
    VSDK_SetMeshIndexList(static_cast<unsigned>(m), static_cast<unsigned>(indices.size()),
                          indices.data());
    return m;
}

// A sphere of radius 1 at (x, y, 1) as a latitude-longitude mesh.
int AddSphere(const char* name, float x, float y) {
    constexpr int kSegments = 48;
    constexpr int kRings = 24;
    constexpr float kPi = 3.14159265f;
    std::vector<float> points;
    std::vector<int> indices;
    for (int r = 0; r <= kRings; ++r) {
        const float theta = kPi * static_cast<float>(r) / kRings;
        for (int s = 0; s < kSegments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / kSegments;
            points.insert(points.end(),
                          {x + std::sin(theta) * std::cos(phi), y + std::sin(theta) * std::sin(phi),
                           1.0f + std::cos(theta)});
        }
    }
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const int a = r * kSegments + s;
            const int b = r * kSegments + (s + 1) % kSegments;
            const int c = a + kSegments;
            const int d = b + kSegments;
            indices.insert(indices.end(), {a, c, d, a, d, b});
        }
    }
    return AddMesh(name, points, indices);
}

bool BuildScene() {
    if (VSDK_Init(nullptr) != 1 || VSDK_NewScene("Bench") != 1) return false;
    if (VSDK_AddPinholeCamera("Camera") != 0 || VSDK_SetActiveNthCamera(0, "1024x1024") != 1) {
        return false;
    }
    const float cameraFrame[12] = {1, 0, 0, 0, 0, -0.8f, 0.6f, -9, 0, -0.6f, -0.8f, 7};
    VSDK_SetCameraFrame(0, cameraFrame);
    // The floor plane, as a large quad.
    int m = AddMesh("Floor", {-60, -60, 0, 60, -60, 0, 60, 60, 0, -60, 60, 0}, {0, 1, 2, 0, 2, 3});
    if (m < 0) return false;
    vsdk::Scene& scene = *vsdk::ProcessKernel()->GetActiveScene();
    scene.models[static_cast<uint32_t>(m)]->material = Material(false, 0.6f, 0.6f, 0.6f);
    for (int j = 0; j < kSphereRows; ++j) {
        for (int i = 0; i < kSphereRows; ++i) {
            const std::string name = "Ball" + std::to_string(j * kSphereRows + i);
            const float x = 2.2f * static_cast<float>(i - kSphereRows / 2);
            const float y = 2.2f * static_cast<float>(j - kSphereRows / 2);
            m = AddSphere(name.c_str(), x, y);
            if (m < 0) return false;
            scene.models[static_cast<uint32_t>(m)]->material =
                Material((i + j) % 2 == 0, 0.2f + 0.15f * i, 0.3f, 0.2f + 0.15f * j);
        }
    }
    // Omni Lights on a ring above the scene.
    for (unsigned l = 0; l < kLights; ++l) {
        const float angle = 6.2831853f * static_cast<float>(l) / kLights;
        const float position[3] = {7 * std::cos(angle), 7 * std::sin(angle),
                                   5.0f + static_cast<float>(l % 3)};
        const std::string name = "Lamp" + std::to_string(l);
        if (VSDK_AddLight(name.c_str()) != static_cast<int>(l)) return false;
        const float frame[12] = {1, 0, 0, position[0], 0, 1, 0, position[1], 0, 0, 1, position[2]};
        VSDK_SetLightFrame(l, frame);
        const std::string path = "./Scenes/Bench/Lights/" + name + "/Null Emittance/Set Omni Light";
        if (VSDK_ParseMessage(path.c_str()) != 1) return false;
        // A new Omni Light has no radiance: give it a colour, or it casts no shadow rays.
        const std::string light = "./Scenes/Bench/Lights/" + name + "/Omni Light/";
        if (VSDK_ParseMessage((light + "Radiance/Set Constant Texture").c_str()) != 1) return false;
        const float colour[3] = {3, 3, 3};
        if (VSDK_SetRGBParameter((light + "Color").c_str(), colour) != 1) return false;
    }
    VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", "");
    VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Rasterization", "Scanline");
    VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Antialiasing", "None");
    return true;
}

}  // namespace

int main() {
    if (!BuildScene()) {
        std::fprintf(stderr, "error: the bench scene could not be built\n");
        return 1;
    }
    const unsigned cores = CoreCount();
    std::vector<unsigned> counts;
    for (unsigned n = 1; n < cores; n *= 2)
        counts.push_back(n);
    counts.push_back(cores);
    const double pixels = static_cast<double>(kImageSize) * kImageSize;
    double single = 0.0;
    std::printf("%u cores\n", cores);
    for (const unsigned n : counts) {
        if (VSDK_SetDistributedRendering(n, false, 0, "", -1) != 1) {
            std::fprintf(stderr, "error: %u threads could not be set up\n", n);
            return 1;
        }
        const double cpu = bench_support::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (VSDK_StartRendering(nullptr, nullptr, false) != 1) {
            std::fprintf(stderr, "error: the render with %u threads failed\n", n);
            return 1;
        }
        const double seconds = Seconds(start);
        const double cpuSeconds = bench_support::ProcessCpuSeconds() - cpu;
        if (n == 1) single = seconds;
        const double speedUp = single / seconds;
        std::printf(
            "N=%u: %.3f s, %.0f pixels/s, S(N)=%.2f (target %.2f), %.2f us CPU per pixel, "
            "%.2f cores busy\n",
            n, seconds, pixels / seconds, speedUp, 0.9 * n, 1e6 * cpuSeconds / pixels,
            cpuSeconds / seconds);
    }
    VSDK_Shutdown();
    return 0;
}
