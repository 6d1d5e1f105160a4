// render_bench.cpp: a 512 × 512 render of a 200,000-triangle mesh, four spheres and an Omni
// Light with the start-up modules on one thread, against the same rays through the
// environment's queries alone. Prints wall times, rays per second and their ratio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "kernel/kernel.h"
#include "lights/light.h"
#include "scene/scene.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

namespace {

// Compares the speed of a full render with that of its ray queries. BuildScene sets up the scene
// through the VSDK calls, TraceReference then sends camera and shadow rays straight to the active
// environment and counts them, and main times the render afterwards. Both rates are computed from
// that one ray count, so the scene must be built first and the reference pass must run before the
// rates are worked out.
constexpr unsigned kImageSize = 512;
constexpr unsigned kGrid = 317;  // 2 · 316² ≈ 200,000 triangles

// A steady clock never runs backwards, so a change of system time cannot distort the measured
// interval.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool BuildScene() {
    if (VSDK_Init(nullptr) != 1 || VSDK_NewScene("Bench") != 1) return false;
    // The first camera, mesh model and light must each get index 0, because the calls that follow
    // address them by that literal number.
    if (VSDK_AddPinholeCamera("Camera") != 0 || VSDK_SetActiveNthCamera(0, "512x512") != 1) {
        return false;
    }
    // Three rows of four, with the position in the last column: the camera stands at (0, 0, 6),
    // turned half a turn about x so that its third axis points down at the mesh.
    const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 6};
    VSDK_SetCameraFrame(0, cameraFrame);
    // A wavy height field under the camera.
    std::vector<float> points;
    std::vector<int> indices;
    for (unsigned j = 0; j < kGrid; ++j) {
        for (unsigned i = 0; i < kGrid; ++i) {
            // Spreads the grid over -4 to 4: i = 0 gives -4, i = 158 gives 0 and i = 316 gives 4.
            const float x = -4.0f + 8.0f * static_cast<float>(i) / (kGrid - 1);
            const float y = -4.0f + 8.0f * static_cast<float>(j) / (kGrid - 1);
            points.insert(points.end(), {x, y, 0.2f * std::sin(3 * x) * std::cos(2 * y)});
        }
    }
    for (unsigned j = 0; j + 1 < kGrid; ++j) {
        for (unsigned i = 0; i + 1 < kGrid; ++i) {
            // Each cell is cut along the diagonal from a to c + 1. The first cell has a = 0, b =
            // 1, c = 317 and yields 0, 1, 318 and 0, 318, 317, both counterclockwise seen from
            // above.
            const int a = static_cast<int>(j * kGrid + i);
            const int b = a + 1;
            const int c = a + static_cast<int>(kGrid);
            indices.insert(indices.end(), {a, b, c + 1, a, c + 1, c});
        }
    }
    if (VSDK_AddModel("Mesh") != 0 || VSDK_SetModelTriangularMesh(0) != 1) return false;
    VSDK_SetMeshVertexList(0, static_cast<unsigned>(points.size() / 3),
                           reinterpret_cast<const float(*)[3]>(points.data()));
    VSDK_SetMeshIndexList(0, static_cast<unsigned>(indices.size()), indices.data());
    const float centres[4][2] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
    for (unsigned s = 0; s < 4; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "Ball%u", s);
        // The returned index is used for the calls below, since the mesh already holds number 0.
        const int m = VSDK_AddModel(name);
        if (m < 0 || VSDK_SetModelSurfaceName(static_cast<unsigned>(m), "Sphere") != 1)
            return false;
        // Places the spheres at height 1, between the height field near 0 and the light at 4.
        const float frame[12] = {1, 0, 0, centres[s][0], 0, 1, 0, centres[s][1], 0, 0, 1, 1};
        VSDK_SetModelFrame(static_cast<unsigned>(m), frame);
    }
    if (VSDK_AddLight("Lamp") != 0) return false;
    const float lightFrame[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4};
    VSDK_SetLightFrame(0, lightFrame);
    VSDK_ParseMessage("./Scenes/Bench/Lights/Lamp/Null Emittance/Set Omni Light");
    VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", "");
    return true;
}

/// The render's camera and shadow rays through the environment alone; their count.
uint64_t TraceReference(double& seconds) {
    vsdk::Kernel& kernel = *vsdk::ProcessKernel();
    vsdk::Scene& scene = *kernel.GetActiveScene();
    vsdk::Handle<vsdk::Environment> environment = kernel.GetActiveEnvironment();
    // Done before the clock starts, so the reference time covers ray generation and queries but
    // not the build of the acceleration structure.
    environment->BuildScene(scene.models, &scene.lights, true);
    const vsdk::Camera& camera = *scene.activeCamera;
    const vsdk::Point3D light = scene.lights[0]->frame.translation;
    // One ray per pixel plus one for each camera ray that hits, so the count lies between 262,144
    // and 524,288.
    uint64_t rays = 0;
    uint64_t hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned y = 0; y < kImageSize; ++y) {
        for (unsigned x = 0; x < kImageSize; ++x) {
            const vsdk::Ray ray =
                camera.GenerateSampleRay(0, static_cast<float>(x), static_cast<float>(y), nullptr);
            vsdk::PathVertex vertex;
            ++rays;
            if (!environment->IntersectNearest(ray, vertex, 0)) continue;
            ++rays;
            // The shadow segment starts at the hit's front origin and ends at the light, so
            // geometry beyond the light cannot block it.
            const vsdk::Point3D from = vertex.hit.frontOrigin;
            hits += environment->IsOccluded(vsdk::Ray::Segment(from, light), 0) ? 1 : 0;
        }
    }
    seconds = Seconds(start);
    environment->Shutdown();
    std::printf("reference: %llu rays (%llu shadow rays blocked)\n",
                static_cast<unsigned long long>(rays), static_cast<unsigned long long>(hits));
    return rays;
}

}  // namespace

int main() {
    if (!BuildScene()) {
        std::fprintf(stderr, "error: the bench scene could not be built\n");
        return 1;
    }
    double referenceSeconds = 0.0;
    const uint64_t rays = TraceReference(referenceSeconds);
    // This interval covers the whole VSDK_StartRendering call, with whatever set-up it does
    // besides tracing.
    const auto start = std::chrono::steady_clock::now();
    if (VSDK_StartRendering(nullptr, nullptr, false) != 1) {
        std::fprintf(stderr, "error: the render failed\n");
        return 1;
    }
    const double renderSeconds = Seconds(start);
    const double renderRate = static_cast<double>(rays) / renderSeconds;
    const double referenceRate = static_cast<double>(rays) / referenceSeconds;
    std::printf("render: %.3f s wall, %.0f rays/s (camera plus shadow)\n", renderSeconds,
                renderRate);
    std::printf("environment queries alone: %.3f s, %.0f rays/s\n", referenceSeconds,
                referenceRate);
    // With the same ray count in both rates the ratio equals query time over render time: 0.5 s of
    // queries against a 1 s render gives 0.5.
    std::printf("ratio render / queries: %.3f (target at least 0.5)\n", renderRate / referenceRate);
    VSDK_Shutdown();
    return 0;
}
