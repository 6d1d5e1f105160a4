/* main.c: builds the sample scenes through the C interface and saves them as scene files.
 * Usage: make-sample-scenes [folder]; writes <folder>/spheres.vzx, spheres.xml, mesh.vzx,
 * cornell.vzx and caustics.vzx. The same folder name gives the same bytes on every run. */
#include <stdarg.h>
#include <stdbool.h>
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

/* Adds the active camera "camera" with the given frame; false when it could not be added. */
static bool PlaceCamera(const float x[3], const float y[3], const float z[3], const float origin[3],
                        const char* resolution) {
    float frame[12];
    const int camera = VSDK_AddPinholeCamera("camera");
    Check(camera >= 0, "adding the camera");
    if (camera < 0) return false;
    Frame(frame, x, y, z, origin);
    Check(VSDK_SetCameraFrame((unsigned)camera, frame), "placing the camera");
    Check(VSDK_SetActiveNthCamera((unsigned)camera, resolution), "activating the camera");
    return true;
}

/* The camera looks along its Z axis: from (0, -9, 3) slightly down, over the floor. */
static void AddCamera(void) {
    static const float x[3] = {1, 0, 0}, y[3] = {0, -0.28f, -0.96f}, z[3] = {0, 0.96f, -0.28f};
    static const float origin[3] = {0, -9, 3};
    PlaceCamera(x, y, z, origin, "320x240");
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

/* 8-bit images of the scenes are saved sRGB-encoded, as displays show them. */
static void SetDisplayEncoding(void) {
    Check(VSDK_SetStringParameter("./Image Handlers/Free Image Support/Display Encoding", "sRGB"),
          "setting the display encoding");
}

/* A sphere of the given radius centred at (x, y, z). */
static void AddSphereAt(const char* scene, const char* name, float x, float y, float z,
                        float radius) {
    char path[256];
    float frame[12];
    const int model = VSDK_AddModel(name);
    Check(model >= 0, "adding a sphere");
    if (model < 0) return;
    Run("./Scenes/%s/Models/%s/Null Surface/Set Sphere", scene, name);
    snprintf(path, sizeof path, "./Scenes/%s/Models/%s/Sphere/Radius", scene, name);
    Check(VSDK_SetRealParameter(path, radius), "setting a radius");
    Translation(frame, x, y, z);
    Check(VSDK_SetModelFrame((unsigned)model, frame), "placing a sphere");
}

/* A sphere resting on the floor z = 0. */
static void AddSphere(const char* scene, const char* name, float x, float y, float radius) {
    AddSphereAt(scene, name, x, y, radius, radius);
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

/* The Cornell box as Cornell University's Program of Computer Graphics publishes it, in
 * millimetres (y up, the open side towards -z), stored in metres. Each quad is listed
 * counter-clockwise seen from the side it lights or is seen from. */
#define CORNELL_SCALE 0.001f
static const float kCornellFloor[4][3] = {
    {552.8f, 0, 0}, {0, 0, 0}, {0, 0, 559.2f}, {549.6f, 0, 559.2f}};
static const float kCornellCeiling[4][3] = {
    {556.0f, 548.8f, 0}, {556.0f, 548.8f, 559.2f}, {0, 548.8f, 559.2f}, {0, 548.8f, 0}};
static const float kCornellBack[4][3] = {
    {549.6f, 0, 559.2f}, {0, 0, 559.2f}, {0, 548.8f, 559.2f}, {556.0f, 548.8f, 559.2f}};
static const float kCornellGreen[4][3] = {
    {0, 0, 559.2f}, {0, 0, 0}, {0, 548.8f, 0}, {0, 548.8f, 559.2f}};
static const float kCornellRed[4][3] = {
    {552.8f, 0, 0}, {549.6f, 0, 559.2f}, {556.0f, 548.8f, 559.2f}, {556.0f, 548.8f, 0}};
/* The light, 130 x 105 mm, hangs 0.1 mm below the ceiling so that the two never overlap. */
static const float kCornellLight[4][3] = {{343.0f, 548.7f, 227.0f},
                                          {343.0f, 548.7f, 332.0f},
                                          {213.0f, 548.7f, 332.0f},
                                          {213.0f, 548.7f, 227.0f}};
/* The blocks: the corners of the floor plan (x, z) in the order of the published top face,
 * and the height. */
static const float kCornellShortBlock[4][2] = {
    {130.0f, 65.0f}, {82.0f, 225.0f}, {240.0f, 272.0f}, {290.0f, 114.0f}};
static const float kCornellTallBlock[4][2] = {
    {423.0f, 247.0f}, {265.0f, 296.0f}, {314.0f, 456.0f}, {472.0f, 406.0f}};

/* A mesh of count quads, two triangles each, scaled to metres. */
static int AddQuads(const char* name, int count, const float quads[][4][3]) {
    float points[20][3];
    int indices[60];
    const int model = VSDK_AddModel(name);
    Check(model >= 0, "adding a Cornell box part");
    if (model < 0) return -1;
    for (int q = 0; q < count; ++q) {
        static const int kCorners[6] = {0, 1, 2, 0, 2, 3};
        for (int corner = 0; corner < 4; ++corner)
            for (int axis = 0; axis < 3; ++axis)
                points[4 * q + corner][axis] = CORNELL_SCALE * quads[q][corner][axis];
        for (int i = 0; i < 6; ++i)
            indices[6 * q + i] = 4 * q + kCorners[i];
    }
    Check(VSDK_SetModelTriangularMesh((unsigned)model), "giving a Cornell box part a mesh");
    Check(VSDK_SetMeshVertexList((unsigned)model, (unsigned)(4 * count), points),
          "setting a Cornell box part's vertices");
    Check(VSDK_SetMeshIndexList((unsigned)model, (unsigned)(6 * count), indices),
          "setting a Cornell box part's faces");
    return model;
}

/* A block as its top and its four sides, each side running from one corner of the plan to the
 * one before it, so that every face faces out. */
static void AddBlock(const char* name, const float plan[4][2], float height) {
    float quads[5][4][3];
    for (int c = 0; c < 4; ++c) {
        quads[0][c][0] = plan[c][0];
        quads[0][c][1] = height;
        quads[0][c][2] = plan[c][1];
    }
    for (int side = 0; side < 4; ++side) {
        const int from = (side + 3) % 4, to = (side + 2) % 4;
        const float* ends[4] = {plan[from], plan[from], plan[to], plan[to]};
        const float heights[4] = {0, height, height, 0};
        for (int c = 0; c < 4; ++c) {
            quads[1 + side][c][0] = ends[c][0];
            quads[1 + side][c][1] = heights[c];
            quads[1 + side][c][2] = ends[c][1];
        }
    }
    AddQuads(name, 5, (const float(*)[4][3])quads);
}

/* A Lambertian "Diffuse Material" of the given reflectance. */
static void AddDiffuse(const char* scene, const char* model, const float color[3]) {
    char path[256];
    Run("./Scenes/%s/Models/%s/Null Material/Set Diffuse Material", scene, model);
    Run("./Scenes/%s/Models/%s/Diffuse Material/Reflectance/Set Constant Texture", scene, model);
    snprintf(path, sizeof path,
             "./Scenes/%s/Models/%s/Diffuse Material/Reflectance/Constant Texture/Color", scene,
             model);
    Check(VSDK_SetRGBParameter(path, color), "setting a wall's reflectance");
}

/* The parameter path prefix + name, in a buffer that the next call reuses. */
static const char* Joined(const char* prefix, const char* name) {
    static char path[256];
    snprintf(path, sizeof path, "%s%s", prefix, name);
    return path;
}

/* The camera of the published data: at (278, 273, -800) mm looking along +z, a 35 mm lens
 * on a 25 mm square film. */
static void AddCornellCamera(const char* scene) {
    static const float x[3] = {-1, 0, 0}, y[3] = {0, -1, 0}, z[3] = {0, 0, 1};
    static const float origin[3] = {278 * CORNELL_SCALE, 273 * CORNELL_SCALE, -800 * CORNELL_SCALE};
    char path[256];
    if (!PlaceCamera(x, y, z, origin, "256x256")) return;
    snprintf(path, sizeof path, "./Scenes/%s/Cameras/camera/", scene);
    Check(VSDK_SetRealParameter(Joined(path, "Focal Length (mm)"), 35), "setting the lens");
    Check(VSDK_SetRealParameter(Joined(path, "Film Height (mm)"), 25), "setting the film");
}

/* Photon mapping for the light bounced off the walls, gathered at each first diffuse hit
 * ("Diffuse Interreflection" with "Photon Mapping" as its secondary estimator); the tracer's
 * direct-light estimator adds the light that comes straight from the lamp. */
static void SetCornellRendering(void) {
    const char* tracer = "./Ray Tracers/Standard Ray Tracer/";
    const char* photons = "./Irradiance Estimators/Photon Mapping/";
    const char* gather = "./Irradiance Estimators/Diffuse Interreflection/";
    Check(VSDK_SetBooleanParameter(Joined(tracer, "Ambient Lighting"), false), "ambient light");
    Check(VSDK_SetStringParameter(Joined(tracer, "Image Filename"), ""), "image file name");
    Run("./Irradiance Estimators/Add Photon Mapping");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Samples per Light"), 200000), "photons");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Global Photon Count"), 200), "photon count");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Max Photon Tracing Depth"), 12),
          "photon depth");
    Run("./Irradiance Estimators/Add Diffuse Interreflection");
    Check(VSDK_SetStringParameter(Joined(gather, "Secondary Estimator"), "Photon Mapping"),
          "secondary estimator");
    Check(VSDK_SetIntegerParameter(Joined(gather, "Max Recursion Depth"), 1), "gather depth");
    Check(VSDK_SetIntegerParameter(Joined(gather, "Final Gathering Rays"), 256), "gather rays");
    Check(VSDK_SetBooleanParameter(Joined(gather, "Light Sampling"), true), "light sampling");
    Check(VSDK_SetRealParameter(Joined(gather, "Radiance Limit"), 0), "radiance limit");
    Check(VSDK_SetStringParameter("./Irradiance Estimators/Active", "Diffuse Interreflection"),
          "the active estimator");
}

/* Broad-band reflectances of the published spectra: white, and the red and green walls. */
static const float kCornellWhite[3] = {0.73f, 0.71f, 0.68f};
static const float kCornellRedWall[3] = {0.63f, 0.065f, 0.05f};
static const float kCornellGreenWall[3] = {0.14f, 0.45f, 0.091f};

/* The camera and the five walls of the box. */
static void AddCornellWalls(const char* scene) {
    AddCornellCamera(scene);
    AddQuads("floor", 1, &kCornellFloor);
    AddDiffuse(scene, "floor", kCornellWhite);
    AddQuads("ceiling", 1, &kCornellCeiling);
    AddDiffuse(scene, "ceiling", kCornellWhite);
    AddQuads("back", 1, &kCornellBack);
    AddDiffuse(scene, "back", kCornellWhite);
    AddQuads("red wall", 1, &kCornellRed);
    AddDiffuse(scene, "red wall", kCornellRedWall);
    AddQuads("green wall", 1, &kCornellGreen);
    AddDiffuse(scene, "green wall", kCornellGreenWall);
}

/* The lamp: a "Diffuse Light" of radiance 40 over its warm colour. */
static void AddCornellLamp(const char* scene) {
    static const float warm[3] = {1.0f, 0.78f, 0.45f};
    char path[256];
    AddQuads("light", 1, &kCornellLight);
    Run("./Scenes/%s/Models/light/Null Emittance/Set Diffuse Light", scene);
    Run("./Scenes/%s/Models/light/Diffuse Light/Radiance/Set Constant Texture", scene);
    snprintf(path, sizeof path, "./Scenes/%s/Models/light/Diffuse Light/Color", scene);
    Check(VSDK_SetRGBParameter(path, warm), "setting the lamp's colour");
    snprintf(path, sizeof path, "./Scenes/%s/Models/light/Diffuse Light/Power", scene);
    Check(VSDK_SetRealParameter(path, 40), "setting the lamp's radiance");
}

static void AddCornellBox(const char* scene) {
    AddCornellWalls(scene);
    AddBlock("short block", kCornellShortBlock, 165.0f);
    AddDiffuse(scene, "short block", kCornellWhite);
    AddBlock("tall block", kCornellTallBlock, 330.0f);
    AddDiffuse(scene, "tall block", kCornellWhite);
    AddCornellLamp(scene);
    SetCornellRendering();
}

/* The spheres of the caustics scene, 100 mm in radius on the floor: the mirror at the back
 * by the red wall, the glass at the front by the green one. */
#define CAUSTICS_RADIUS 100.0f
static const float kMirrorCentre[3] = {400.0f, CAUSTICS_RADIUS, 370.0f};
static const float kGlassCentre[3] = {170.0f, CAUSTICS_RADIUS, 190.0f};

/* Sets one channel of the model's material to a grey Constant Texture. */
static void SetGrey(const char* scene, const char* model, const char* channel, float grey) {
    const float color[3] = {grey, grey, grey};
    char path[256];
    Run("./Scenes/%s/Models/%s/%s/Set Constant Texture", scene, model, channel);
    snprintf(path, sizeof path, "./Scenes/%s/Models/%s/%s/Constant Texture/Color", scene, model,
             channel);
    Check(VSDK_SetRGBParameter(path, color), "setting a sphere's colour");
}

/* The indirect light of the caustics scene is read from the photon map at each visible point,
 * so the photons focused through the glass sphere draw its caustic; the lamp's direct light
 * comes from "Refraction Enhanced", under which the glass casts a plain shadow. Four million
 * photons and the nearest 200 of them keep the walls smooth and the caustic sharp. */
static void SetCausticsRendering(void) {
    const char* tracer = "./Ray Tracers/Standard Ray Tracer/";
    const char* photons = "./Irradiance Estimators/Photon Mapping/";
    Check(VSDK_SetBooleanParameter(Joined(tracer, "Ambient Lighting"), false), "ambient light");
    Check(VSDK_SetStringParameter(Joined(tracer, "Image Filename"), ""), "image file name");
    Check(VSDK_SetStringParameter(Joined(tracer, "Antialiasing"), "Extra Pass 3x3"),
          "antialiasing");
    Run("./Irradiance Estimators/Add Photon Mapping");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Samples per Light"), 4000000), "photons");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Global Photon Count"), 200), "photon count");
    Check(VSDK_SetIntegerParameter(Joined(photons, "Max Photon Tracing Depth"), 12),
          "photon depth");
    Check(VSDK_SetStringParameter("./Irradiance Estimators/Active", "Photon Mapping"),
          "the active estimator");
}

static void AddCausticsBox(const char* scene) {
    char path[256];
    AddCornellWalls(scene);
    AddSphereAt(scene, "mirror sphere", CORNELL_SCALE * kMirrorCentre[0],
                CORNELL_SCALE * kMirrorCentre[1], CORNELL_SCALE * kMirrorCentre[2],
                CORNELL_SCALE * CAUSTICS_RADIUS);
    Run("./Scenes/%s/Models/mirror sphere/Null Material/Set Mirror Material", scene);
    SetGrey(scene, "mirror sphere", "Mirror Material/Reflectance", 0.95f);
    AddSphereAt(scene, "glass sphere", CORNELL_SCALE * kGlassCentre[0],
                CORNELL_SCALE * kGlassCentre[1], CORNELL_SCALE * kGlassCentre[2],
                CORNELL_SCALE * CAUSTICS_RADIUS);
    Run("./Scenes/%s/Models/glass sphere/Null Material/Set Snell Material", scene);
    SetGrey(scene, "glass sphere", "Snell Material/Reflection", 1.0f);
    SetGrey(scene, "glass sphere", "Snell Material/Refraction", 1.0f);
    snprintf(path, sizeof path,
             "./Scenes/%s/Models/glass sphere/Snell Material/Index of Refraction/Index", scene);
    Check(VSDK_SetRealParameter(path, 1.5f), "setting the glass's index");
    AddCornellLamp(scene);
    SetCausticsRendering();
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

    SetDisplayEncoding();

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

    /* The Cornell box, alone in a fresh engine with its global-illumination set-up. */
    if (!VSDK_Init(NULL)) {
        fprintf(stderr, "make-sample-scenes: error: the engine did not start again\n");
        return 1;
    }
    SetDisplayEncoding();
    Check(VSDK_NewScene("cornell"), "making the Cornell box scene");
    AddCornellBox("cornell");
    Save(folder, "cornell.vzx");
    VSDK_Shutdown();

    /* The box again with a mirror and a glass sphere, for the caustic photon mapping shows. */
    if (!VSDK_Init(NULL)) {
        fprintf(stderr, "make-sample-scenes: error: the engine did not start again\n");
        return 1;
    }
    SetDisplayEncoding();
    Check(VSDK_NewScene("caustics"), "making the caustics scene");
    AddCausticsBox("caustics");
    Save(folder, "caustics.vzx");
    VSDK_Shutdown();
    if (g_failures != 0) {
        fprintf(stderr, "make-sample-scenes: %d steps failed\n", g_failures);
        return 1;
    }
    return 0;
}
