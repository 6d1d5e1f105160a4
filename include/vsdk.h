/* vsdk.h: the public C interface of the rendering engine.
 * One process-wide engine; strings handed out are released with VSDK_Free. */
#ifndef VSDK_H
#define VSDK_H

#if defined(__GNUC__)
#define VSDK_API __attribute__((visibility("default")))
#else
#define VSDK_API
#endif

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results: 1 for success and 0 for failure; counts and indices are ints, -1 for none.
 * Text results are new arrays that the host releases with VSDK_Free; images and bitmaps
 * handed out stay owned by the library. Every function works on the one engine. */

/* Life cycle. */

/** Creates and starts the engine; 1, or 0 when the start-up fails. */
VSDK_API int VSDK_Init(void* reserved);
/** Releases the engine and every module it holds; stop and wait for a render first. */
VSDK_API int VSDK_Shutdown(void);
/** Releases what removed modules left behind; meant for the time between jobs. */
VSDK_API void VSDK_CleanUp(void);
/** Releases a text handed out by the library; null is ignored. */
VSDK_API void VSDK_Free(void* text);
/** The version text ("2.0.21 Linux 64bit"), or null before VSDK_Init. */
VSDK_API char* VSDK_GetVersion(void);
/** The registered module kinds in registration order, one line each: kind, name and version
 *  separated by tabs ("Ray Tracer\tStandard Ray Tracer\t1.02\n"); null before VSDK_Init. */
VSDK_API char* VSDK_GetModules(void);
/** Runs a text command of the engine ("Load scene.xml", "./Ray Tracers/Add ..."). */
VSDK_API int VSDK_ParseMessage(const char* message);
/** The priority (-2 lowest to 2) of the next render; other values are refused. */
VSDK_API int VSDK_SetRenderPriority(int priority);
/** Hands every line the engine logs (banner, "Error: " and "Warning: " lines, progress
 * bars) to callback(line, user), without its line end, in place of standard output; a null
 * callback discards the log. May be called before VSDK_Init, and again to replace the
 * callback. Render threads log too: calls come from any thread, one at a time, and none
 * comes after this returns with the previous callback. The callback calls no other VSDK_
 * function. Without a call the log goes to standard output. */
VSDK_API void VSDK_SetLogCallback(void (*callback)(const char* line, void* user), void* user);

/* Rendering. */

/** Renders the active scene: on the caller's thread without callback and async, else on
 * the render thread, which calls callback(user) there when the render ends. */
VSDK_API int VSDK_StartRendering(void (*callback)(void*), void* user, bool async);
VSDK_API int VSDK_PauseRendering(void);
VSDK_API int VSDK_ContinueRendering(void);
/** Asks the render to stop, also one running on another host thread; does not wait. */
VSDK_API int VSDK_StopRendering(void);
VSDK_API int VSDK_ShowImage(bool show);
/** The progress fraction of the render; copies its status text (at most size - 1
 * characters and a NUL) into text when given. Safe from any thread while a render runs. */
VSDK_API double VSDK_GetProgress(char* text, unsigned size);
/** 1 from a successful start until the render has ended (after its callback), else 0.
 * Until the callback runs, writes that would change the scene under the render (the active
 * camera and its resolution, frames, meshes, shapes, parameters under "./Scenes/") are
 * refused.
 * An interface module that owns the render answers for itself. */
VSDK_API int VSDK_IsRendering(void);
/** Renders with threads workers (0: one per processor) and optionally over the network. */
VSDK_API int VSDK_SetDistributedRendering(unsigned threads, bool network, unsigned port,
                                          const char* host, int precomputation);

/* The rendered image. */

/** The float image (width x height RGB triples, row 0 first) and the factor that turns
 * its values into radiance. */
VSDK_API int VSDK_GetImage(int* width, int* height, float** pixels, float* scale);
/** The image as 8-bit RGB, row 0 first; 0 when no image has been rendered. */
VSDK_API int VSDK_GetBitmap(int* width, int* height, unsigned char** rgb);
/** Saves the image; the file name's extension chooses the format. The file is replaced
 * whole or not at all: on failure it is as it was, and the result is 0. */
VSDK_API int VSDK_SaveImage(const char* file);
/** Whether VSDK_SaveImage could write file: its format is one the engine writes and its
 * folder exists and may be written. Creates no file; ask before a render. */
VSDK_API int VSDK_CanSaveImage(const char* file);

/* Parameters by path, e.g. "./Ray Tracers/Active" or "./Scenes/S/Models/m/Visible". A
 * getter succeeds only when the parameter has exactly its type. Frames are 3x4 matrices,
 * row by row, the fourth column the translation. */

VSDK_API int VSDK_GetBooleanParameter(const char* path, bool* value);
VSDK_API int VSDK_GetIntegerParameter(const char* path, int* value);
VSDK_API int VSDK_GetRealParameter(const char* path, float* value);
VSDK_API int VSDK_GetStringParameter(const char* path, char** value);
VSDK_API int VSDK_GetRGBParameter(const char* path, float* rgb);
VSDK_API int VSDK_GetTransformParameter(const char* path, float* frame);
VSDK_API int VSDK_SetBooleanParameter(const char* path, bool value);
VSDK_API int VSDK_SetIntegerParameter(const char* path, int value);
VSDK_API int VSDK_SetRealParameter(const char* path, float value);
VSDK_API int VSDK_SetDoubleParameter(const char* path, double value);
VSDK_API int VSDK_SetStringParameter(const char* path, const char* value);
VSDK_API int VSDK_SetRGBParameter(const char* path, const float* rgb);
VSDK_API int VSDK_SetTransformParameter(const char* path, const float* frame);

/* Scenes and settings files. The functions below work on the active scene; its members
 * are addressed by path as "./Scenes/" + scene name + "/Models/" + model name. */

/** Replaces every scene by one new empty scene with that name, which becomes active. */
VSDK_API int VSDK_NewScene(const char* name);
/** Reads a file through the first modeller that can: a scene becomes the active scene,
 * render settings are applied, a material library is added. */
VSDK_API int VSDK_OpenScene(const char* file);
/** The same call as VSDK_OpenScene. */
VSDK_API int VSDK_OpenMaterialLibrary(const char* file);
/** Reads render settings (ray tracers, estimators, environments, filters) and applies them. */
VSDK_API int VSDK_OpenRenderSettings(const char* file);
/** The active scene's name ("Default Scene" when unnamed); without an active scene one is
 * made. */
VSDK_API char* VSDK_GetSceneName(void);
/** Renames the active scene; 0 when there is none. */
VSDK_API int VSDK_SetSceneName(const char* name);

/* Cameras, lights and models of the active scene by index. Indices run from 0 to the count
 * minus 1 and shift down when a member is removed; an index out of range fails (null, 0 or
 * -1). Names are labels, or the module name for an unnamed member; find compares them
 * case-sensitively and answers the lowest index. Frames are 3x4 matrices, row by row, the
 * fourth column the translation; camera frames are kept orthonormal (the third axis keeps
 * its direction), the others are stored as given. */

VSDK_API int VSDK_GetCameras(void);
VSDK_API int VSDK_GetLights(void);
VSDK_API int VSDK_GetModels(void);
VSDK_API int VSDK_FindCamera(const char* name);
VSDK_API int VSDK_FindLight(const char* name);
VSDK_API int VSDK_FindModel(const char* name);
VSDK_API char* VSDK_GetCameraName(unsigned i);
VSDK_API char* VSDK_GetLightName(unsigned i);
VSDK_API char* VSDK_GetModelName(unsigned i);
VSDK_API int VSDK_SetCameraName(unsigned i, const char* name);
VSDK_API int VSDK_SetLightName(unsigned i, const char* name);
VSDK_API int VSDK_SetModelName(unsigned i, const char* name);
/** The member's path, "./Scenes/S/Cameras/c", to which a parameter name can be appended. */
VSDK_API char* VSDK_GetCameraIdentifier(unsigned i);
VSDK_API char* VSDK_GetLightIdentifier(unsigned i);
VSDK_API char* VSDK_GetModelIdentifier(unsigned i);
VSDK_API int VSDK_GetCameraFrame(unsigned i, float* frame);
VSDK_API int VSDK_GetLightFrame(unsigned i, float* frame);
VSDK_API int VSDK_GetModelFrame(unsigned i, float* frame);
VSDK_API int VSDK_SetCameraFrame(unsigned i, const float* frame);
VSDK_API int VSDK_SetLightFrame(unsigned i, const float* frame);
VSDK_API int VSDK_SetModelFrame(unsigned i, const float* frame);
/** Removes a member; removing the active one makes member 0 active. */
VSDK_API int VSDK_RemoveCamera(unsigned i);
VSDK_API int VSDK_RemoveLight(unsigned i);
VSDK_API int VSDK_RemoveModel(unsigned i);

/* Cameras and lights. Adding to an engine without an active scene first makes an unnamed
 * one; the first member added to a list becomes its active member. */

/** Adds a "Pinhole Camera"; its index, or -1 when no such camera is registered. */
VSDK_API int VSDK_AddPinholeCamera(const char* name);
/** Adds a light that emits nothing until it is given an emittance; its index. */
VSDK_API int VSDK_AddLight(const char* name);
/** Makes camera i active and, given a resolution such as "640x480", sets its image size:
 * 0 when the camera refuses the text, though it stays active. */
VSDK_API int VSDK_SetActiveNthCamera(unsigned i, const char* resolution);
/** As VSDK_SetActiveNthCamera for the first camera of that name. */
VSDK_API int VSDK_SetActiveCamera(const char* name, const char* resolution);

/* Models and their surface, material and emittance. A component that is not set reads as
 * its kind's null module ("Null Material"); naming it gives the model a named null one. */

/** Adds a model without components; its index. */
VSDK_API int VSDK_AddModel(const char* name);
/** The model object for the copy functions; it stays owned by the scene. */
VSDK_API void* VSDK_GetModel(unsigned i);
/** Copies a model's frame (unless keepFrame), surface and map channel onto target. Model
 * objects come from VSDK_GetModel or VSDK_GetMaterialLibraryModel; null ones change nothing. */
VSDK_API void VSDK_CopyShape(void* source, void* target, bool keepFrame);
/** Copies a model's material, emittance, interior, modifiers and flags onto target (inside
 * model packages, their packaged models). With keepMaterialName the target's material keeps
 * the name it had. A target whose material is a Material Instance gets the copy inside the
 * instance, so every model sharing that instance shows it. */
VSDK_API void VSDK_CopyAppearance(void* source, void* target, bool keepMaterialName);
VSDK_API char* VSDK_GetModelSurfaceName(unsigned i);
VSDK_API char* VSDK_GetModelMaterialName(unsigned i);
VSDK_API char* VSDK_GetModelEmittanceName(unsigned i);
VSDK_API int VSDK_SetModelSurfaceName(unsigned i, const char* name);
VSDK_API int VSDK_SetModelMaterialName(unsigned i, const char* name);
VSDK_API int VSDK_SetModelEmittanceName(unsigned i, const char* name);
/** The component's path, "./Scenes/S/Models/m/Null Material". */
VSDK_API char* VSDK_GetModelSurfaceIdentifier(unsigned i);
VSDK_API char* VSDK_GetModelMaterialIdentifier(unsigned i);
VSDK_API char* VSDK_GetModelEmittanceIdentifier(unsigned i);

/* Triangle meshes of models. Model m's surface becomes a "Triangular Mesh" with the first
 * two functions; the mesh functions fail (0) on a model whose surface is not a mesh. Triangle
 * t uses index entries 3t, 3t+1 and 3t+2. The host keeps the list counts consistent: a
 * triangle naming a missing vertex is kept but skipped, and the engine logs a warning. Texture
 * coordinates live in the model's map channel, one per vertex when built by VSDK_AddMeshFace. */

/** Gives model m a new empty mesh surface. */
VSDK_API int VSDK_SetModelTriangularMesh(unsigned m);
/** Gives model m a new mesh of nv vertices, nn normals (0, nv or 3 nt) and nt triangles; the
 * slots are zeros, for the host to fill with the element setters. */
VSDK_API int VSDK_PreAllocateModelTriangularMesh(unsigned m, unsigned nv, unsigned nn, unsigned nt);
/** Replace a whole list by a copy of n entries (normals are stored as given). */
VSDK_API int VSDK_SetMeshVertexList(unsigned m, unsigned n, const float points[][3]);
VSDK_API int VSDK_SetMeshNormalList(unsigned m, unsigned n, const float normals[][3]);
/** n = 3 x triangles. */
VSDK_API int VSDK_SetMeshIndexList(unsigned m, unsigned n, const int indices[]);
/** Replaces the map channel of model m, mesh or not. */
VSDK_API int VSDK_SetMapChannel(unsigned m, unsigned n, const float points[][2]);
/** Set one existing element; 0 when j or t is out of range. The normal is normalised; the
 * triangle's indices must name existing vertices. */
VSDK_API int VSDK_SetMeshVertex(unsigned m, unsigned j, const float p[3]);
VSDK_API int VSDK_SetMeshNormal(unsigned m, unsigned j, const float v[3]);
VSDK_API int VSDK_SetMeshTriangle(unsigned m, unsigned t, const int v[3]);
/** Appends the polygon v[0..n-1] as the fan (v[0], v[i], v[i+1]), each index minus base
 * (base 1 for indices counted from 1); fewer than three corners add nothing. */
VSDK_API int VSDK_AddMeshIndexedFace(unsigned m, unsigned n, const int v[], int base);
/** Appends the polygon of n >= 3 corners as a fan of triangles with three new vertices each,
 * normalised normals ((0, 0, 1) when null) and map points ((0, 0) when null). */
VSDK_API int VSDK_AddMeshFace(unsigned m, unsigned n, const float p[][3], const float normals[][3],
                              const float uv[][2]);

/* Material libraries, opened with VSDK_OpenMaterialLibrary. Each entry is a sample model
 * known by its material's name; model objects handed out stay owned by the library. */

VSDK_API int VSDK_GetMaterialLibraries(void);
VSDK_API int VSDK_FindMaterialLibrary(const char* name);
VSDK_API char* VSDK_GetMaterialLibraryName(unsigned i);
/** Removes library i; removing the active library makes library 0 active. */
VSDK_API int VSDK_RemoveMaterialLibrary(unsigned i);
/** The number of entries of library i, 0 out of range. */
VSDK_API int VSDK_GetMaterialLibraryModels(unsigned i);
/** The entry of library i whose material has that name; -1 for none. */
VSDK_API int VSDK_FindMaterialLibraryModel(unsigned i, const char* material);
VSDK_API void* VSDK_GetMaterialLibraryModel(unsigned i, unsigned j);
VSDK_API void* VSDK_GetMaterialLibraryModelByName(const char* library, const char* material);
/** The material name of entry j of library i. */
VSDK_API char* VSDK_GetMaterialLibraryModelName(unsigned i, unsigned j);

#ifdef __cplusplus
}
#endif

#endif /* VSDK_H */
