// gi_box.h: a box of diffuse walls lit by one area light in its ceiling, built through the C
// interface, and the global-illumination set-ups that render it. Shared by tests and bench.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vsdk.h"

namespace vsdk::gi_box {

/// True when the engine answered 1; otherwise the refused call is reported on stderr.
inline bool Accepted(int answer, const std::string& what) {
    if (answer != 1) std::fprintf(stderr, "gi_box: refused: %s\n", what.c_str());
    return answer == 1;
}

/// The unit box [0, 1]³ (y up) seen from inside, near its front wall, along +z.
struct BoxSpec {
    int width = 32;
    int height = 32;
    /// Diffuse colours of the floor, ceiling, back and front walls; of the left and right walls.
    float white[3] = {0.5f, 0.5f, 0.5f};
    float left[3] = {0.5f, 0.2f, 0.2f};
    float right[3] = {0.2f, 0.5f, 0.2f};
    /// Half the edge of the square light centred in the ceiling, and its radiance.
    float lightHalf = 0.15f;
    float radiance = 4.0f;
    /// The "Diffuse Light" gets power radiance · π · area in "Watts" instead.
    bool lightInWatts = false;
    /// The front wall closes the box; without it light leaves through the open front.
    bool closed = true;
    /// Half the edge of a square hole in the middle of the front wall (0: none), through
    /// which light leaves a closed box.
    float openingHalf = 0.0f;
    /// The camera's distance from the front plane z = 0 (negative: outside the box).
    float cameraZ = 0.02f;
};

/// A Cornell box of albedo 1 (white, red, green walls) with its front open and the camera
/// outside, side pixels square: most of the light comes after many bounces, and gathers near
/// the front see the sky.
inline BoxSpec OpenCornellBox(int side) {
    BoxSpec layout;
    layout.width = layout.height = side;
    const float white[3] = {1, 1, 1}, red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    for (int c = 0; c < 3; ++c) {
        layout.white[c] = white[c];
        layout.left[c] = red[c];
        layout.right[c] = green[c];
    }
    layout.closed = false;
    layout.cameraZ = -1.4f;
    layout.lightHalf = 0.12f;
    layout.radiance = 8.0f;
    return layout;
}

inline std::string ModelPath(const char* model, const std::string& rest) {
    return std::string("./Scenes/S/Models/") + model + "/" + rest;
}

/// A two-triangle quad a, b, c, d (counter-clockwise seen from the side its normal faces).
inline bool AddQuad(const char* name, const float (&corners)[4][3]) {
    const int index = VSDK_AddModel(name);
    if (index < 0) return Accepted(0, std::string("VSDK_AddModel ") + name);
    const auto m = static_cast<unsigned>(index);
    const int triangles[6] = {0, 1, 2, 0, 2, 3};
    return Accepted(VSDK_SetModelTriangularMesh(m), "VSDK_SetModelTriangularMesh") &&
           Accepted(VSDK_SetMeshVertexList(m, 4, corners), "VSDK_SetMeshVertexList") &&
           Accepted(VSDK_SetMeshIndexList(m, 6, triangles), "VSDK_SetMeshIndexList");
}

inline bool SetDiffuse(const char* name, const float* color) {
    const std::string material = ModelPath(name, "Whitted Material/");
    return Accepted(
               VSDK_ParseMessage(ModelPath(name, "Null Material/Set Whitted Material").c_str()),
               "VSDK_ParseMessage") &&
           Accepted(VSDK_ParseMessage((material + "Diffuse/Set Constant Texture").c_str()),
                    "VSDK_ParseMessage") &&
           Accepted(
               VSDK_SetRGBParameter((material + "Diffuse/Constant Texture/Color").c_str(), color),
               "VSDK_SetRGBParameter");
}

inline bool AddWall(const char* name, const float (&corners)[4][3], const float* color) {
    return AddQuad(name, corners) && SetDiffuse(name, color);
}

/// The front wall z = 0 as four quads around a square hole of half edge h in its middle.
inline bool AddFrontWithOpening(float h, const float* color) {
    const float a = 0.5f - h, b = 0.5f + h;
    const float corners[4][4][2] = {{{0, 0}, {1, 0}, {1, a}, {0, a}},
                                    {{0, b}, {1, b}, {1, 1}, {0, 1}},
                                    {{0, a}, {a, a}, {a, b}, {0, b}},
                                    {{b, a}, {1, a}, {1, b}, {b, b}}};
    const int index = VSDK_AddModel("Front");
    if (index < 0) return Accepted(0, "VSDK_AddModel Front");
    const auto m = static_cast<unsigned>(index);
    float points[16][3];
    int triangles[24];
    for (int q = 0; q < 4; ++q) {
        for (int c = 0; c < 4; ++c) {
            points[4 * q + c][0] = corners[q][c][0];
            points[4 * q + c][1] = corners[q][c][1];
            points[4 * q + c][2] = 0.0f;
        }
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            triangles[6 * q + i] = 4 * q + order[i];
    }
    return Accepted(VSDK_SetModelTriangularMesh(m), "VSDK_SetModelTriangularMesh") &&
           Accepted(VSDK_SetMeshVertexList(m, 16, points), "VSDK_SetMeshVertexList") &&
           Accepted(VSDK_SetMeshIndexList(m, 24, triangles), "VSDK_SetMeshIndexList") &&
           SetDiffuse("Front", color);
}

/// Sets the light's radiance (or power) to scale times the layout's.
inline bool SetLightScale(const BoxSpec& layout, float scale) {
    const std::string light = ModelPath("Light", "Diffuse Light/");
    const float edge = 2.0f * layout.lightHalf;
    const float radiance = layout.radiance * scale;
    const float white[3] = {1, 1, 1};
    if (!Accepted(VSDK_SetRGBParameter((light + "Color").c_str(), white), "light Color"))
        return false;
    if (layout.lightInWatts) {
        const float watts = radiance * 3.14159265f * edge * edge;
        return Accepted(VSDK_SetStringParameter((light + "Unit").c_str(), "Watts"),
                        "VSDK_SetStringParameter") &&
               Accepted(VSDK_SetRealParameter((light + "Power").c_str(), watts),
                        "VSDK_SetRealParameter");
    }
    return Accepted(VSDK_SetRealParameter((light + "Power").c_str(), radiance),
                    "VSDK_SetRealParameter");
}

/// Builds the box into the active scene "S" with a camera; false on any refused call.
inline bool BuildBox(const BoxSpec& layout) {
    if (VSDK_AddPinholeCamera("Camera") < 0) return Accepted(0, "VSDK_AddPinholeCamera");
    const std::string resolution =
        std::to_string(layout.width) + "x" + std::to_string(layout.height);
    if (!Accepted(VSDK_SetActiveNthCamera(0, resolution.c_str()), "VSDK_SetActiveNthCamera"))
        return false;
    const float frame[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, layout.cameraZ};
    if (!Accepted(VSDK_SetCameraFrame(0, frame), "VSDK_SetCameraFrame")) return false;
    // Every wall faces the inside.
    const float floor[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
    const float ceiling[4][3] = {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    const float back[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    const float front[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float left[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    const float right[4][3] = {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    if (!AddWall("Floor", floor, layout.white) || !AddWall("Ceiling", ceiling, layout.white) ||
        !AddWall("Back", back, layout.white) || !AddWall("Left", left, layout.left) ||
        !AddWall("Right", right, layout.right)) {
        return false;
    }
    if (layout.closed && layout.openingHalf > 0.0f) {
        if (!AddFrontWithOpening(layout.openingHalf, layout.white)) return false;
    } else if (layout.closed && !AddWall("Front", front, layout.white)) {
        return false;
    }
    // The light hangs just below the ceiling, emitting downward.
    const float a = 0.5f - layout.lightHalf, b = 0.5f + layout.lightHalf, y = 0.999f;
    const float light[4][3] = {{a, y, a}, {b, y, a}, {b, y, b}, {a, y, b}};
    if (!AddQuad("Light", light)) return false;
    if (!Accepted(VSDK_ParseMessage(ModelPath("Light", "Null Emittance/Set Diffuse Light").c_str()),
                  "Set Diffuse Light") ||
        !Accepted(VSDK_ParseMessage(
                      ModelPath("Light", "Diffuse Light/Radiance/Set Constant Texture").c_str()),
                  "Radiance texture"))
        return false;
    return SetLightScale(layout, 1.0f);
}

constexpr const char* kTracer = "./Ray Tracers/Standard Ray Tracer/";
constexpr const char* kEstimators = "./Irradiance Estimators/";
constexpr const char* kDirectEstimator = "./Direct Light Estimators/Refraction Enhanced/Enabled";

inline std::string TracerPath(const char* name) {
    return std::string(kTracer) + name;
}
inline std::string EstimatorPath(const char* estimator, const char* name) {
    return std::string(kEstimators) + estimator + "/" + name;
}

/// No image file, no ambient or sky light: only the area light lights the box.
inline bool QuietTracer() {
    return Accepted(VSDK_SetStringParameter(TracerPath("Image Filename").c_str(), ""),
                    "VSDK_SetStringParameter") &&
           Accepted(VSDK_SetBooleanParameter(TracerPath("Ambient Lighting").c_str(), false),
                    "VSDK_SetBooleanParameter");
}

/// Path tracing: diffuse components traced, deep enough for the walls' albedo, averaged
/// over passes progressive passes of one path per pixel, each vertex continued by one draw.
inline bool UsePathTracing(int passes, int depth) {
    return Accepted(VSDK_SetBooleanParameter(
                        TracerPath("Sampling Criteria/Trace Diffusers").c_str(), true),
                    "Trace Diffusers") &&
           Accepted(
               VSDK_SetIntegerParameter(TracerPath("Sampling Criteria/Diffuse Samples").c_str(), 1),
               "Diffuse Samples") &&
           Accepted(VSDK_SetIntegerParameter(TracerPath("Max Ray Tracing Depth").c_str(), depth),
                    "Max Ray Tracing Depth") &&
           Accepted(VSDK_SetIntegerParameter(TracerPath("Max Scatter Bounces").c_str(), depth),
                    "Max Scatter Bounces") &&
           Accepted(VSDK_SetRealParameter(TracerPath("Brightness Threshold").c_str(), 1e-5f),
                    "Brightness Threshold") &&
           Accepted(VSDK_SetStringParameter(TracerPath("Rasterization").c_str(), "Progressive"),
                    "Rasterization") &&
           Accepted(VSDK_SetIntegerParameter(TracerPath("Max Iterations").c_str(), passes),
                    "Max Iterations");
}

/// Adds estimator by name to the kernel's list.
inline bool AddEstimator(const char* name) {
    return Accepted(VSDK_ParseMessage((std::string(kEstimators) + "Add " + name).c_str()),
                    "VSDK_ParseMessage");
}
inline bool MakeActive(const char* name) {
    return Accepted(VSDK_SetStringParameter((std::string(kEstimators) + "Active").c_str(), name),
                    "VSDK_SetStringParameter");
}

/// The pixels of the last render as radiance, row 0 first.
inline std::vector<float> Pixels(int& width, int& height) {
    float* pixels = nullptr;
    float scale = 0.0f;
    std::vector<float> out;
    if (VSDK_GetImage(&width, &height, &pixels, &scale) != 1) return out;
    out.assign(pixels, pixels + 3 * static_cast<size_t>(width) * height);
    for (float& value : out)
        value *= scale;
    return out;
}

/// A super-sampled image (width × height, whole multiples of outWidth × outHeight) as the
/// box average of each block; empty when the sizes are not such multiples.
inline std::vector<float> BoxReduced(const std::vector<float>& pixels, int width, int height,
                                     int outWidth, int outHeight) {
    std::vector<float> out;
    if (outWidth <= 0 || outHeight <= 0 || width % outWidth != 0 || height % outHeight != 0 ||
        pixels.size() != 3 * static_cast<size_t>(width) * height)
        return out;
    const int fx = width / outWidth, fy = height / outHeight;
    out.assign(3 * static_cast<size_t>(outWidth) * outHeight, 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * (static_cast<size_t>(y / fy) * outWidth + x / fx) + c] +=
                    pixels[3 * (static_cast<size_t>(y) * width + x) + c] / (fx * fy);
    return out;
}

/// Mean of each channel over the pixels that no mask entry excludes.
struct Means {
    double rgb[3] = {0, 0, 0};
    double Luminance() const { return (rgb[0] + rgb[1] + rgb[2]) / 3.0; }
};
inline Means MeanOf(const std::vector<float>& pixels, const std::vector<bool>& excluded = {}) {
    Means means;
    const size_t count = pixels.size() / 3;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!excluded.empty() && excluded[i]) continue;
        ++used;
        for (int c = 0; c < 3; ++c)
            means.rgb[c] += pixels[3 * i + c];
    }
    for (double& m : means.rgb)
        m /= static_cast<double>(used > 0 ? used : 1);
    return means;
}

/// The pixels that see the light in either image (a channel above limit): their values hang
/// on where in the pixel the camera samples, which differs between the tracer's modes.
inline std::vector<bool> LightPixels(const std::vector<float>& a, const std::vector<float>& b,
                                     float limit) {
    std::vector<bool> excluded(a.size() / 3, false);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] > limit || b[i] > limit) excluded[i / 3] = true;
    return excluded;
}

/// mask grown by the pixels next to (or diagonally next to) a masked one, for an image
/// width pixels wide. A pixel on the light's edge sees it in part: by an amount that hangs on
/// where in the pixel the camera samples (the path tracer's progressive passes jitter, a
/// single pass takes the centre), several times the walls' value yet below any limit.
inline std::vector<bool> WithNeighbours(const std::vector<bool>& mask, int width) {
    std::vector<bool> grown = mask;
    const int height = width > 0 ? static_cast<int>(mask.size()) / width : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!mask[static_cast<size_t>(y) * width + x]) continue;
            for (int v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1); ++v)
                for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u)
                    grown[static_cast<size_t>(v) * width + u] = true;
        }
    return grown;
}

/// The mean of a − b over each block × block tile free of excluded pixels (rows of tiles, row
/// 0 first): over the three channels, or over channel alone when it is 0, 1 or 2.
inline std::vector<double> TileDifferences(const std::vector<float>& a, const std::vector<float>& b,
                                           int width, int height, int block,
                                           const std::vector<bool>& excluded, int channel = -1) {
    const int first = channel < 0 ? 0 : channel, last = channel < 0 ? 2 : channel;
    std::vector<double> tiles;
    for (int by = 0; by + block <= height; by += block) {
        for (int bx = 0; bx + block <= width; bx += block) {
            double difference = 0.0;
            bool clear = true;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const size_t pixel = static_cast<size_t>(y) * width + x;
                    clear = clear && !excluded[pixel];
                    for (int c = first; c <= last; ++c)
                        difference += a[3 * pixel + c] - b[3 * pixel + c];
                }
            if (!clear) continue;
            difference /= static_cast<double>(last - first + 1) * block * block;
            tiles.push_back(difference);
        }
    }
    return tiles;
}

/// RMS over the block × block tiles free of excluded pixels of the difference of their mean
/// luminances.
inline double BlockRms(const std::vector<float>& a, const std::vector<float>& b, int width,
                       int height, int block, const std::vector<bool>& excluded) {
    double sum = 0.0;
    const std::vector<double> tiles = TileDifferences(a, b, width, height, block, excluded);
    for (const double difference : tiles)
        sum += difference * difference;
    return tiles.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(tiles.size()));
}

/// Per block × block tile (rows of tiles, row 0 first) the relative error of a's mean
/// luminance against b's; NaN for a tile with an excluded pixel or a black reference.
inline std::vector<double> BlockErrors(const std::vector<float>& a, const std::vector<float>& b,
                                       int width, int height, int block,
                                       const std::vector<bool>& excluded) {
    std::vector<double> errors;
    for (int by = 0; by + block <= height; by += block) {
        for (int bx = 0; bx + block <= width; bx += block) {
            double sumA = 0.0, sumB = 0.0;
            bool clear = true;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const size_t pixel = static_cast<size_t>(y) * width + x;
                    clear = clear && !excluded[pixel];
                    for (int c = 0; c < 3; ++c) {
                        sumA += a[3 * pixel + c];
                        sumB += b[3 * pixel + c];
                    }
                }
            errors.push_back(clear && sumB > 0.0 ? sumA / sumB - 1.0 : std::nan(""));
        }
    }
    return errors;
}

/// The global-illumination set-ups, each on a freshly built scene.
enum class Method {
    /// The tracer's direct-light estimator alone.
    kDirectLight,
    kPathTracing,
    kPhotonMapping,
    kDensityEstimation,
    kDiffuseInterreflection,
    /// The path-space tracers, each made active in place of the Standard Ray Tracer.
    kBidirectional,
    kMetropolis,
};

struct GiSetup {
    const char* name;
    Method method;
    /// The active direct-light estimator stays enabled.
    bool directEstimator = true;
    /// Density Estimation's "Direct Lighting".
    bool directLighting = true;
    /// Diffuse Interreflection: Photon Mapping as "Secondary Estimator", "Light Sampling",
    /// "Max Recursion Depth", "Accuracy", "Final Gathering Rays", "Radiance Limit".
    bool secondary = false;
    bool lightSampling = false;
    int depth = 1;
    float accuracy = 0.5f;
    int rays = 100;
    float radianceLimit = 1.0f;
};

/// Photon counts and search sizes for a box; the tests use fewer than the bench.
struct Effort {
    int photons = 20000;
    int gathered = 100;
    int photonDepth = 12;
    int pathPasses = 64;
    /// Path tracing's and the bidirectional tracer's "Max Ray Tracing Depth".
    int pathDepth = 24;
    /// Metropolis Light Transport's "Seed Paths" (0: its own default).
    int seedPaths = 0;
};

/// Readies the tracer and the estimators of setup on the built box.
inline bool Configure(const GiSetup& setup, const Effort& effort) {
    if (!QuietTracer()) return false;
    if (!setup.directEstimator &&
        !Accepted(VSDK_SetBooleanParameter(kDirectEstimator, false), kDirectEstimator))
        return false;
    const auto photonMapping = [&] {
        return AddEstimator("Photon Mapping") &&
               Accepted(VSDK_SetIntegerParameter(
                            EstimatorPath("Photon Mapping", "Samples per Light").c_str(),
                            effort.photons),
                        "VSDK_SetIntegerParameter") &&
               Accepted(VSDK_SetIntegerParameter(
                            EstimatorPath("Photon Mapping", "Global Photon Count").c_str(),
                            effort.gathered),
                        "VSDK_SetIntegerParameter") &&
               Accepted(VSDK_SetIntegerParameter(
                            EstimatorPath("Photon Mapping", "Max Photon Tracing Depth").c_str(),
                            effort.photonDepth),
                        "VSDK_SetIntegerParameter");
    };
    const auto pathSpace = [&](const char* tracer) {
        const std::string path = std::string("./Ray Tracers/") + tracer + "/";
        return Accepted(VSDK_ParseMessage((std::string("./Ray Tracers/Add ") + tracer).c_str()),
                        "Add tracer") &&
               Accepted(VSDK_SetStringParameter((path + "Image Filename").c_str(), ""),
                        "Image Filename") &&
               Accepted(
                   VSDK_SetIntegerParameter((path + "Max Iterations").c_str(), effort.pathPasses),
                   "Max Iterations") &&
               Accepted(VSDK_ParseMessage((path + "Make Active").c_str()), "Make Active");
    };
    switch (setup.method) {
        case Method::kDirectLight:
            return true;
        case Method::kBidirectional:
            // Its depth counts reflections as path tracing's does, so both see the same light.
            return pathSpace("Bidirectional Path Tracer") &&
                   Accepted(VSDK_SetIntegerParameter(
                                "./Ray Tracers/Bidirectional Path Tracer/Max Ray Tracing Depth",
                                effort.pathDepth),
                            "Max Ray Tracing Depth");
        case Method::kMetropolis:
            return pathSpace("Metropolis Light Transport") &&
                   (effort.seedPaths <= 0 ||
                    Accepted(VSDK_SetIntegerParameter(
                                 "./Ray Tracers/Metropolis Light Transport/Seed Paths",
                                 effort.seedPaths),
                             "Seed Paths"));
        case Method::kPathTracing:
            return UsePathTracing(effort.pathPasses, effort.pathDepth);
        case Method::kPhotonMapping:
            return photonMapping() && MakeActive("Photon Mapping");
        case Method::kDensityEstimation: {
            const char* de = "Density Estimation";
            return AddEstimator(de) &&
                   Accepted(VSDK_SetIntegerParameter(EstimatorPath(de, "Samples per Light").c_str(),
                                                     effort.photons),
                            "VSDK_SetIntegerParameter") &&
                   Accepted(VSDK_SetIntegerParameter(
                                EstimatorPath(de, "Max Photon Tracing Depth").c_str(),
                                effort.photonDepth),
                            "VSDK_SetIntegerParameter") &&
                   Accepted(VSDK_SetBooleanParameter(EstimatorPath(de, "Direct Lighting").c_str(),
                                                     setup.directLighting),
                            "VSDK_SetBooleanParameter") &&
                   MakeActive(de);
        }
        case Method::kDiffuseInterreflection: {
            const char* di = "Diffuse Interreflection";
            if (setup.secondary && !photonMapping()) return false;
            return AddEstimator(di) &&
                   (!setup.secondary ||
                    Accepted(
                        VSDK_SetStringParameter(EstimatorPath(di, "Secondary Estimator").c_str(),
                                                "Photon Mapping"),
                        "VSDK_SetStringParameter")) &&
                   Accepted(VSDK_SetBooleanParameter(EstimatorPath(di, "Light Sampling").c_str(),
                                                     setup.lightSampling),
                            "VSDK_SetBooleanParameter") &&
                   Accepted(VSDK_SetIntegerParameter(
                                EstimatorPath(di, "Max Recursion Depth").c_str(), setup.depth),
                            "VSDK_SetIntegerParameter") &&
                   Accepted(
                       VSDK_SetRealParameter(EstimatorPath(di, "Accuracy").c_str(), setup.accuracy),
                       "VSDK_SetRealParameter") &&
                   Accepted(VSDK_SetIntegerParameter(
                                EstimatorPath(di, "Final Gathering Rays").c_str(), setup.rays),
                            "VSDK_SetIntegerParameter") &&
                   Accepted(VSDK_SetRealParameter(EstimatorPath(di, "Radiance Limit").c_str(),
                                                  setup.radianceLimit),
                            "VSDK_SetRealParameter") &&
                   MakeActive(di);
        }
    }
    return false;
}

}  // namespace vsdk::gi_box
