/* main.c: render-cases, the fixed renders that tools/compare-renders makes with two builds of
 * the library, and their comparison bit for bit. Only the C interface is used, so one build of
 * this program drives any build of the library that the dynamic loader hands it.
 *
 *   render-cases list                     one line per case: its id, a tab, what it renders
 *   render-cases render CASE OUTPUT       renders a case (an id, or a scene file) into OUTPUT
 *   render-cases compare FIRST SECOND     "same", or "DIFFERENT: ..."; status 0, 1, or 2 on error
 *
 * Every render is meant for a fresh process (the engine's random generators start from their
 * fixed seeds there) on one thread; OUTPUT holds the float image exactly as the engine hands
 * it out, behind a small header. */
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vsdk.h"

/* The resolution of every box render and the one the scene files are rendered at. */
#define BOX_RESOLUTION "48x48"
#define SCENE_RESOLUTION "120x90"

static const char kMagic[8] = {'V', 'S', 'D', 'K', 'F', 'I', 'M', '1'};

static int g_failures = 0;

/* Counts a refused engine call and names it on standard error. */
static int Check(int result, const char* what) {
    if (result != 1) {
        fprintf(stderr, "render-cases: error: refused: %s\n", what);
        ++g_failures;
    }
    return result == 1;
}

static void Message(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Check(VSDK_ParseMessage(text), text);
}

static void SetBoolean(const char* path, bool value) {
    Check(VSDK_SetBooleanParameter(path, value), path);
}

static void SetInteger(const char* path, int value) {
    Check(VSDK_SetIntegerParameter(path, value), path);
}

static void SetReal(const char* path, float value) {
    Check(VSDK_SetRealParameter(path, value), path);
}

static void SetString(const char* path, const char* value) {
    Check(VSDK_SetStringParameter(path, value), path);
}

static void SetRGB(const char* path, float r, float g, float b) {
    const float rgb[3] = {r, g, b};
    Check(VSDK_SetRGBParameter(path, rgb), path);
}

/* ---- The box: a closed unit box [0, 1]^3 (y up) of diffuse walls, red on the left and green
 * on the right, a floor of checkers, lit by a square area light under the ceiling and an omni
 * light; a mirror ball and a glass ball stand on the floor. The camera looks along +z from near the
 * front. */

static void Constant(const char* model, const char* channel, float r, float g, float b) {
    char path[256];
    Message("./Scenes/S/Models/%s/%s/Set Constant Texture", model, channel);
    snprintf(path, sizeof path, "./Scenes/S/Models/%s/%s/Constant Texture/Color", model, channel);
    SetRGB(path, r, g, b);
}

static void Whitted(const char* model) {
    Message("./Scenes/S/Models/%s/Null Material/Set Whitted Material", model);
}

static void Quad(const char* name, const float corners[4][3]) {
    static const int triangles[6] = {0, 1, 2, 0, 2, 3};
    const int index = VSDK_AddModel(name);
    if (!Check(index >= 0, name)) return;
    Check(VSDK_SetModelTriangularMesh((unsigned)index), "VSDK_SetModelTriangularMesh");
    Check(VSDK_SetMeshVertexList((unsigned)index, 4, corners), "VSDK_SetMeshVertexList");
    Check(VSDK_SetMeshIndexList((unsigned)index, 6, triangles), "VSDK_SetMeshIndexList");
}

static void Wall(const char* name, const float corners[4][3], float r, float g, float b) {
    Quad(name, corners);
    Whitted(name);
    Constant(name, "Whitted Material/Diffuse", r, g, b);
}

static void Ball(const char* name, float x, float y, float z, float radius) {
    char path[256];
    const float frame[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
    const int index = VSDK_AddModel(name);
    if (!Check(index >= 0, name)) return;
    Message("./Scenes/S/Models/%s/Null Surface/Set Sphere", name);
    snprintf(path, sizeof path, "./Scenes/S/Models/%s/Sphere/Radius", name);
    SetReal(path, radius);
    Check(VSDK_SetModelFrame((unsigned)index, frame), "VSDK_SetModelFrame");
}

static void BuildBox(void) {
    /* Every wall faces the inside. */
    static const float floor[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
    static const float ceiling[4][3] = {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    static const float back[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    static const float front[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    static const float left[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    static const float right[4][3] = {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    static const float light[4][3] = {{0.35f, 0.999f, 0.35f},
                                      {0.65f, 0.999f, 0.35f},
                                      {0.65f, 0.999f, 0.65f},
                                      {0.35f, 0.999f, 0.65f}};
    static const float camera[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.02f};
    static const float lamp[12] = {1, 0, 0, 0.25f, 0, 1, 0, 0.8f, 0, 0, 1, 0.7f};

    Check(VSDK_NewScene("S"), "VSDK_NewScene");
    Check(VSDK_AddPinholeCamera("Camera") == 0, "VSDK_AddPinholeCamera");
    Check(VSDK_SetActiveNthCamera(0, BOX_RESOLUTION), "VSDK_SetActiveNthCamera");
    Check(VSDK_SetCameraFrame(0, camera), "VSDK_SetCameraFrame");

    Quad("Floor", floor);
    Whitted("Floor");
    Message("./Scenes/S/Models/Floor/Whitted Material/Diffuse/Set Checker Texture");
    SetRGB("./Scenes/S/Models/Floor/Whitted Material/Diffuse/Checker Texture/Low Color", 0.2f, 0.2f,
           0.2f);
    SetRGB("./Scenes/S/Models/Floor/Whitted Material/Diffuse/Checker Texture/High Color", 0.6f,
           0.6f, 0.6f);
    Wall("Ceiling", ceiling, 0.5f, 0.5f, 0.5f);
    Wall("Back", back, 0.5f, 0.5f, 0.5f);
    Wall("Front", front, 0.5f, 0.5f, 0.5f);
    Wall("Left", left, 0.5f, 0.2f, 0.2f);
    Wall("Right", right, 0.2f, 0.5f, 0.2f);

    Ball("Mirror", 0.32f, 0.18f, 0.62f, 0.18f);
    Whitted("Mirror");
    Constant("Mirror", "Whitted Material/Diffuse", 0.1f, 0.1f, 0.1f);
    Constant("Mirror", "Whitted Material/Reflection", 0.8f, 0.8f, 0.8f);
    Ball("Glass", 0.7f, 0.15f, 0.42f, 0.15f);
    Message("./Scenes/S/Models/Glass/Null Material/Set Snell Material");
    Constant("Glass", "Snell Material/Reflection", 0.1f, 0.1f, 0.1f);
    Constant("Glass", "Snell Material/Refraction", 0.9f, 0.9f, 0.9f);

    Quad("Light", light);
    Message("./Scenes/S/Models/Light/Null Emittance/Set Diffuse Light");
    Message("./Scenes/S/Models/Light/Diffuse Light/Radiance/Set Constant Texture");
    SetRGB("./Scenes/S/Models/Light/Diffuse Light/Color", 1, 1, 1);
    SetReal("./Scenes/S/Models/Light/Diffuse Light/Power", 4);

    Check(VSDK_AddLight("Lamp") == 0, "VSDK_AddLight");
    Check(VSDK_SetLightFrame(0, lamp), "VSDK_SetLightFrame");
    Message("./Scenes/S/Lights/Lamp/Null Emittance/Set Omni Light");
    Message("./Scenes/S/Lights/Lamp/Omni Light/Radiance/Set Constant Texture");
    SetRGB("./Scenes/S/Lights/Lamp/Omni Light/Color", 0.3f, 0.3f, 0.3f);
    SetString("./Scenes/S/Lights/Lamp/Omni Light/Attenuation", "Inverse Square");

    /* Only the two lights light the box; no pass images are written. */
    SetString("./Ray Tracers/Standard Ray Tracer/Image Filename", "");
    SetBoolean("./Ray Tracers/Standard Ray Tracer/Ambient Lighting", false);
}

/* ---- The cases: the box under each tracer, irradiance and direct-light estimator and
 * environment the engine registers, each otherwise at its defaults. */

#define STANDARD "./Ray Tracers/Standard Ray Tracer/"

static void ActivateTracer(const char* name) {
    Message("./Ray Tracers/Add %s", name);
    Message("./Ray Tracers/%s/Make Active", name);
}

static void DirectLight(void) {}

/* Diffuse bounces traced, one sample each. */
static void TraceDiffusers(void) {
    SetBoolean(STANDARD "Sampling Criteria/Trace Diffusers", true);
    SetInteger(STANDARD "Sampling Criteria/Diffuse Samples", 1);
    SetInteger(STANDARD "Sampling Criteria/Specular Samples", 1);
    SetInteger(STANDARD "Max Ray Tracing Depth", 6);
    SetInteger(STANDARD "Max Scatter Bounces", 6);
}

static void PathTracing(void) {
    TraceDiffusers();
    SetString(STANDARD "Rasterization", "Progressive");
    SetInteger(STANDARD "Max Iterations", 4);
}

/* Over tiles: each pixel comes from one worker. Progressive passes would be summed in the
 * order the workers finish them, which changes the last bits from run to run. */
static void Threaded(void) {
    TraceDiffusers();
    Check(VSDK_SetDistributedRendering(2, false, 0, NULL, -1), "VSDK_SetDistributedRendering");
}

static void Bidirectional(void) {
    ActivateTracer("Bidirectional Path Tracer");
    SetString("./Ray Tracers/Bidirectional Path Tracer/Image Filename", "");
    SetInteger("./Ray Tracers/Bidirectional Path Tracer/Max Iterations", 4);
    SetInteger("./Ray Tracers/Bidirectional Path Tracer/Max Ray Tracing Depth", 6);
}

static void Metropolis(void) {
    ActivateTracer("Metropolis Light Transport");
    SetString("./Ray Tracers/Metropolis Light Transport/Image Filename", "");
    SetInteger("./Ray Tracers/Metropolis Light Transport/Max Iterations", 2);
    SetInteger("./Ray Tracers/Metropolis Light Transport/Max Ray Tracing Depth", 6);
    SetInteger("./Ray Tracers/Metropolis Light Transport/Seed Paths", 2000);
}

static void Minimal(void) {
    ActivateTracer("Minimal Ray Tracer");
}

static void Clay(void) {
    ActivateTracer("Clay Ray Tracer");
    SetString("./Ray Tracers/Clay Ray Tracer/Base Ray Tracer", "Standard Ray Tracer");
    Message("./Ray Tracers/Clay Ray Tracer/Null Material/Set Whitted Material");
    Message("./Ray Tracers/Clay Ray Tracer/Whitted Material/Diffuse/Set Constant Texture");
    SetRGB("./Ray Tracers/Clay Ray Tracer/Whitted Material/Diffuse/Constant Texture/Color", 0.5f,
           0.5f, 0.5f);
}

static void Depth(void) {
    ActivateTracer("Depth Ray Tracer");
}

static void Mask(void) {
    ActivateTracer("Mask Ray Tracer");
}

static void ActivateIrradiance(const char* name) {
    Message("./Irradiance Estimators/Add %s", name);
    SetString("./Irradiance Estimators/Active", name);
}

static void PhotonMapping(void) {
    ActivateIrradiance("Photon Mapping");
    SetInteger("./Irradiance Estimators/Photon Mapping/Samples per Light", 5000);
    SetInteger("./Irradiance Estimators/Photon Mapping/Global Photon Count", 50);
}

static void DensityEstimation(void) {
    ActivateIrradiance("Density Estimation");
    SetInteger("./Irradiance Estimators/Density Estimation/Samples per Light", 5000);
}

static void DiffuseInterreflection(void) {
    ActivateIrradiance("Diffuse Interreflection");
    SetInteger("./Irradiance Estimators/Diffuse Interreflection/Final Gathering Rays", 32);
    SetBoolean("./Irradiance Estimators/Diffuse Interreflection/Light Sampling", true);
}

static void ActivateDirect(const char* name) {
    Message("./Direct Light Estimators/Add %s", name);
    Message("./Direct Light Estimators/%s/Make Active", name);
}

static void AmbientEvaluation(void) {
    ActivateDirect("Ambient Evaluation");
}

static void SimpleShadow(void) {
    ActivateDirect("Simple Shadow");
}

static void KDTree(void) {
    Message("./Environments/Add kDTree Environment");
    SetString("./Environments/Active", "kDTree Environment");
}

static void Raw(void) {
    Message("./Environments/Add Raw Environment");
    SetString("./Environments/Active", "Raw Environment");
}

struct Case {
    const char* id;
    const char* what;
    void (*setUp)(void);
};

static const struct Case kCases[] = {
    {"standard", "tracer Standard Ray Tracer, path tracing", PathTracing},
    {"threaded", "tracer Threaded Ray Tracer, 2 threads over tiles, path tracing", Threaded},
    {"bidirectional", "tracer Bidirectional Path Tracer", Bidirectional},
    {"metropolis", "tracer Metropolis Light Transport", Metropolis},
    {"minimal", "tracer Minimal Ray Tracer", Minimal},
    {"clay", "tracer Clay Ray Tracer", Clay},
    {"depth", "tracer Depth Ray Tracer", Depth},
    {"mask", "tracer Mask Ray Tracer", Mask},
    {"photon-mapping", "irradiance Photon Mapping", PhotonMapping},
    {"density-estimation", "irradiance Density Estimation", DensityEstimation},
    {"diffuse-interreflection", "irradiance Diffuse Interreflection", DiffuseInterreflection},
    {"refraction-enhanced", "direct light Refraction Enhanced", DirectLight},
    {"ambient-evaluation", "direct light Ambient Evaluation", AmbientEvaluation},
    {"simple-shadow", "direct light Simple Shadow", SimpleShadow},
    {"kd-tree", "environment kDTree Environment", KDTree},
    {"raw", "environment Raw Environment", Raw},
};

static const struct Case* FindCase(const char* id) {
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        if (strcmp(kCases[i].id, id) == 0) return &kCases[i];
    }
    return NULL;
}

/* ---- Image files: the magic, width and height (int32), the scale (float), then the float
 * pixels, all in this machine's byte order. */

static int WriteImage(const char* file) {
    int width = 0, height = 0;
    float* pixels = NULL;
    float scale = 0.0f;
    if (!VSDK_GetImage(&width, &height, &pixels, &scale) || pixels == NULL || width <= 0 ||
        height <= 0) {
        fprintf(stderr, "render-cases: error: the render left no image\n");
        return 0;
    }
    FILE* out = fopen(file, "wb");
    if (out == NULL) {
        fprintf(stderr, "render-cases: error: cannot write %s\n", file);
        return 0;
    }
    const int32_t size[2] = {width, height};
    const size_t count = 3 * (size_t)width * (size_t)height;
    int ok = fwrite(kMagic, sizeof kMagic, 1, out) == 1 && fwrite(size, sizeof size, 1, out) == 1 &&
             fwrite(&scale, sizeof scale, 1, out) == 1 &&
             fwrite(pixels, sizeof(float), count, out) == count;
    ok = fclose(out) == 0 && ok;
    if (!ok) fprintf(stderr, "render-cases: error: cannot write %s\n", file);
    return ok;
}

struct Image {
    int32_t width, height;
    float scale;
    float* pixels;
};

/* Reads an image file whole; 0 on anything but a complete file of the format above. */
static int ReadImage(const char* file, struct Image* image) {
    char magic[sizeof kMagic];
    int32_t size[2];
    memset(image, 0, sizeof *image);
    FILE* in = fopen(file, "rb");
    if (in == NULL) {
        fprintf(stderr, "render-cases: error: cannot open %s\n", file);
        return 0;
    }
    int ok = fread(magic, sizeof magic, 1, in) == 1 && memcmp(magic, kMagic, sizeof magic) == 0 &&
             fread(size, sizeof size, 1, in) == 1 &&
             fread(&image->scale, sizeof(float), 1, in) == 1 && size[0] > 0 && size[1] > 0 &&
             size[0] <= 1 << 16 && size[1] <= 1 << 16;
    if (ok) {
        const size_t count = 3 * (size_t)size[0] * (size_t)size[1];
        image->width = size[0];
        image->height = size[1];
        image->pixels = malloc(count * sizeof(float));
        ok = image->pixels != NULL && fread(image->pixels, sizeof(float), count, in) == count &&
             fgetc(in) == EOF;
    }
    fclose(in);
    if (!ok) {
        fprintf(stderr, "render-cases: error: %s is not a complete image file\n", file);
        free(image->pixels);
        image->pixels = NULL;
    }
    return ok;
}

static int SameBits(float a, float b) {
    uint32_t x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return x == y;
}

/* Pixels differ when any channel's bits do; the largest difference is of the values times the
 * scale, infinite when a channel is finite on one side only. */
static int Compare(const char* first, const char* second) {
    struct Image a, b;
    if (!ReadImage(first, &a)) return 2;
    if (!ReadImage(second, &b)) {
        free(a.pixels);
        return 2;
    }
    int status = 0;
    if (a.width != b.width || a.height != b.height) {
        printf("DIFFERENT: %dx%d against %dx%d pixels\n", a.width, a.height, b.width, b.height);
        status = 1;
    } else {
        const size_t count = (size_t)a.width * (size_t)a.height;
        size_t differing = 0;
        double largest = 0.0;
        for (size_t i = 0; i < count; ++i) {
            int same = 1;
            for (int c = 0; c < 3; ++c) {
                const float p = a.pixels[3 * i + c], q = b.pixels[3 * i + c];
                if (SameBits(p, q)) continue;
                same = 0;
                const double x = (double)p * a.scale, y = (double)q * b.scale;
                const double difference = isfinite(x) && isfinite(y) ? fabs(x - y) : INFINITY;
                if (difference > largest || isnan(largest)) largest = difference;
            }
            differing += same ? 0 : 1;
        }
        const int scaleDiffers = !SameBits(a.scale, b.scale);
        if (differing == 0 && !scaleDiffers) {
            printf("same\n");
        } else {
            printf("DIFFERENT: %zu of %zu pixels, largest difference %.9g", differing, count,
                   largest);
            if (scaleDiffers) printf(", scale %.9g against %.9g", a.scale, b.scale);
            printf("\n");
            status = 1;
        }
    }
    free(a.pixels);
    free(b.pixels);
    return status;
}

/* A scene file keeps its own settings; only its active camera's resolution is lowered. */
static int IsSceneFile(const char* argument) {
    return strchr(argument, '/') != NULL || strchr(argument, '.') != NULL;
}

static int Render(const char* what, const char* output) {
    if (!VSDK_Init(NULL)) {
        fprintf(stderr, "render-cases: error: the engine did not start\n");
        return 1;
    }
    if (IsSceneFile(what)) {
        if (Check(VSDK_OpenScene(what), what) && VSDK_GetCameras() > 0) {
            Check(VSDK_SetActiveNthCamera(0, SCENE_RESOLUTION), "VSDK_SetActiveNthCamera");
        }
    } else {
        const struct Case* chosen = FindCase(what);
        if (chosen == NULL) {
            fprintf(stderr, "render-cases: error: no case \"%s\" (render-cases list)\n", what);
            VSDK_Shutdown();
            return 2;
        }
        BuildBox();
        chosen->setUp();
    }
    int ok = g_failures == 0;
    /* On this thread: the render is done when the call returns. */
    ok = ok && Check(VSDK_StartRendering(NULL, NULL, false), "VSDK_StartRendering");
    ok = ok && WriteImage(output);
    VSDK_Shutdown();
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
            printf("%s\t%s\n", kCases[i].id, kCases[i].what);
        }
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "render") == 0) return Render(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
    fprintf(stderr,
            "usage: render-cases list | render CASE|SCENE-FILE OUTPUT | compare FIRST SECOND\n");
    return 2;
}
