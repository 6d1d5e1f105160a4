/* main.c: builds the sample scenes through the C interface and saves them as scene files.
 * Usage: make-sample-scenes [folder]; writes <folder>/spheres.vzx, spheres.xml and mesh.vzx. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vsdk.h"

/* Every value below has at most six significant digits, so the files hold them exactly. */

static int g_failures = 0;

/* Runs one engine command; a refused command is reported and counted. */
static void Run(const char* format, ...) {
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (!VSDK_ParseMessage(message)) {
        fprintf(stderr, "make-sample-scenes: error: the engine refused \"%s\"\n", message);
        ++g_failures;
    }
}

static void Check(int result, const char* what) {
    if (!result) {
        fprintf(stderr, "make-sample-scenes: error: %s failed\n", what);
        ++g_failures;
    }
}

/* A frame: the three axes as columns, then the origin, written row by row. */
static void Frame(float frame[12], const float x[3], const float y[3], const float z[3],
                  const float origin[3]) {
    for (int row = 0; row < 3; ++row) {
        frame[4 * row] = x[row];
        frame[4 * row + 1] = y[row];
        frame[4 * row + 2] = z[row];
        frame[4 * row + 3] = origin[row];
    }
}

static void Translation(float frame[12], float x, float y, float z) {
    static const float ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    const float origin[3] = {x, y, z};
    Frame(frame, ex, ey, ez, origin);
}

/* The camera looks along its Z axis: from (0, -9, 3) slightly down, over the floor. */
static void AddCamera(void) {
    static const float x[3] = {1, 0, 0}, y[3] = {0, -0.28f, -0.96f}, z[3] = {0, 0.96f, -0.28f};
    static const float origin[3] = {0, -9, 3};
    float frame[12];
    const int camera = VSDK_AddPinholeCamera("camera");
    Check(camera >= 0, "adding the camera");
    if (camera < 0) return;
    Frame(frame, x, y, z, origin);
    Check(VSDK_SetCameraFrame((unsigned)camera, frame), "placing the camera");
    Check(VSDK_SetActiveNthCamera((unsigned)camera, "320x240"), "activating the camera");
}

/* The floor: the plane z = 0 under every scene. */
static void AddFloor(const char* scene) {
    const int floor = VSDK_AddModel("floor");
    Check(floor >= 0, "adding the floor");
    Run("./Scenes/%s/Models/floor/Null Surface/Set Plane", scene);
}

/* Sets one colour channel of a Whitted Material to a Constant Texture of that colour. */
static void SetChannel(const char* scene, const char* model, const char* channel, float r, float g,
                       float b) {
    const float color[3] = {r, g, b};
    char path[256];
    Run("./Scenes/%s/Models/%s/Whitted Material/%s/Set Constant Texture", scene, model, channel);
    snprintf(path, sizeof path, "./Scenes/%s/Models/%s/Whitted Material/%s/Constant Texture/Color",
             scene, model, channel);
    Check(VSDK_SetRGBParameter(path, color), "setting a material colour");
}

/* A matte colour: diffuse for the lights, and a share of it for the ambient light. */
static void AddMaterial(const char* scene, const char* model, float r, float g, float b) {
    Run("./Scenes/%s/Models/%s/Null Material/Set Whitted Material", scene, model);
    SetChannel(scene, model, "Diffuse", r, g, b);
    SetChannel(scene, model, "Ambient", 0.5f * r, 0.5f * g, 0.5f * b);
}

/* A white ambient light and a sky-blue background. */
static void SetSurroundings(const char* scene) {
    static const float ambient[3] = {1, 1, 1}, background[3] = {0.4f, 0.6f, 0.9f};
    char path[256];
    snprintf(path, sizeof path, "./Scenes/%s/Default Global Settings/Ambient Light", scene);
    Check(VSDK_SetRGBParameter(path, ambient), "setting the ambient light");
    snprintf(path, sizeof path, "./Scenes/%s/Default Global Settings/Background Color", scene);
    Check(VSDK_SetRGBParameter(path, background), "setting the background");
}

static void AddSphere(const char* scene, const char* name, float x, float y, float radius) {
    char path[256];
    float frame[12];
    const int model = VSDK_AddModel(name);
    Check(model >= 0, "adding a sphere");
    if (model < 0) return;
    Run("./Scenes/%s/Models/%s/Null Surface/Set Sphere", scene, name);
    snprintf(path, sizeof path, "./Scenes/%s/Models/%s/Sphere/Radius", scene, name);
    Check(VSDK_SetRealParameter(path, radius), "setting a radius");
    Translation(frame, x, y, radius);
    Check(VSDK_SetModelFrame((unsigned)model, frame), "placing a sphere");
}

/* A square pyramid, two units wide and two high, standing on the floor. */
static void AddPyramid(const char* name, float x, float y) {
    static const float points[5][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 2}};
    static const int indices[18] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2};
    float frame[12];
    const int model = VSDK_AddModel(name);
    Check(model >= 0, "adding the pyramid");
    if (model < 0) return;
    Check(VSDK_SetModelTriangularMesh((unsigned)model), "giving the pyramid a mesh");
    Check(VSDK_SetMeshVertexList((unsigned)model, 5, points), "setting the pyramid's vertices");
    Check(VSDK_SetMeshIndexList((unsigned)model, 18, indices), "setting the pyramid's faces");
    Translation(frame, x, y, 0);
    Check(VSDK_SetModelFrame((unsigned)model, frame), "placing the pyramid");
}

static void AddRadiance(const char* scene, const char* light, const char* kind, float power) {
    const float color[3] = {power, power, power};
    char path[256];
    Run("./Scenes/%s/Lights/%s/Null Emittance/Set %s", scene, light, kind);
    Run("./Scenes/%s/Lights/%s/%s/Radiance/Set Constant Texture", scene, light, kind);
    snprintf(path, sizeof path, "./Scenes/%s/Lights/%s/%s/Color", scene, light, kind);
    Check(VSDK_SetRGBParameter(path, color), "setting a light's colour");
    snprintf(path, sizeof path, "./Scenes/%s/Lights/%s/%s/Attenuation", scene, light, kind);
    Check(VSDK_SetStringParameter(path, "Inverse Square"), "setting a light's attenuation");
}

static void AddOmniLight(const char* scene, const char* name, float x, float y, float z) {
    float frame[12];
    const int light = VSDK_AddLight(name);
    Check(light >= 0, "adding the omni light");
    if (light < 0) return;
    Translation(frame, x, y, z);
    Check(VSDK_SetLightFrame((unsigned)light, frame), "placing the omni light");
    AddRadiance(scene, name, "Omni Light", 60);
}

/* A spot from (0, -4.5, 6) along its Z axis down at the origin. */
static void AddSpotLight(const char* scene, const char* name) {
    static const float x[3] = {-1, 0, 0}, y[3] = {0, 0.8f, 0.6f}, z[3] = {0, 0.6f, -0.8f};
    static const float origin[3] = {0, -4.5f, 6};
    char path[256];
    float frame[12];
    const int light = VSDK_AddLight(name);
    Check(light >= 0, "adding the spot light");
    if (light < 0) return;
    Frame(frame, x, y, z, origin);
    Check(VSDK_SetLightFrame((unsigned)light, frame), "placing the spot light");
    AddRadiance(scene, name, "Spot Light", 80);
    snprintf(path, sizeof path, "./Scenes/%s/Lights/%s/Spot Light/Hot Spot", scene, name);
    Check(VSDK_SetRealParameter(path, 20), "setting the hot spot");
    snprintf(path, sizeof path, "./Scenes/%s/Lights/%s/Spot Light/Fall Off", scene, name);
    Check(VSDK_SetRealParameter(path, 35), "setting the fall-off");
}

static void Save(const char* folder, const char* file) {
    char message[512];
    snprintf(message, sizeof message, "Save %s/%s", folder, file);
    Check(VSDK_ParseMessage(message), message);
}

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "scenes";
    if (argc > 2) {
        fprintf(stderr, "usage: make-sample-scenes [folder]\n");
        return 2;
    }
    if (!VSDK_Init(NULL)) {
        fprintf(stderr, "make-sample-scenes: error: the engine did not start\n");
        return 1;
    }

    /* Three spheres on the floor under an omni light. */
    Check(VSDK_NewScene("spheres"), "making the spheres scene");
    SetSurroundings("spheres");
    AddCamera();
    AddFloor("spheres");
    AddMaterial("spheres", "floor", 0.8f, 0.8f, 0.8f);
    AddSphere("spheres", "red", -2.2f, 0, 1);
    AddMaterial("spheres", "red", 0.8f, 0.1f, 0.1f);
    AddSphere("spheres", "green", 0, 1, 1.2f);
    AddMaterial("spheres", "green", 0.1f, 0.7f, 0.2f);
    AddSphere("spheres", "blue", 2.2f, 0, 1);
    AddMaterial("spheres", "blue", 0.1f, 0.2f, 0.8f);
    AddOmniLight("spheres", "lamp", 3, -4, 7);
    Save(folder, "spheres.vzx");
    Save(folder, "spheres.xml");

    /* A mesh and a sphere on the floor under a spot light. */
    Check(VSDK_NewScene("mesh"), "making the mesh scene");
    SetSurroundings("mesh");
    AddCamera();
    AddFloor("mesh");
    AddMaterial("mesh", "floor", 0.8f, 0.8f, 0.8f);
    AddPyramid("pyramid", -1, 0.5f);
    AddMaterial("mesh", "pyramid", 0.9f, 0.6f, 0.1f);
    AddSphere("mesh", "ball", 1.8f, -0.5f, 0.8f);
    AddMaterial("mesh", "ball", 0.2f, 0.4f, 0.9f);
    AddSpotLight("mesh", "spot");
    AddOmniLight("mesh", "fill", -4, -6, 5);
    Save(folder, "mesh.vzx");

    VSDK_Shutdown();
    if (g_failures != 0) {
        fprintf(stderr, "make-sample-scenes: %d steps failed\n", g_failures);
        return 1;
    }
    return 0;
}
