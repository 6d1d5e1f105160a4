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
/** Runs a text command of the engine ("Load scene.xml", "./Ray Tracers/Add ..."). */
VSDK_API int VSDK_ParseMessage(const char* message);
/** The priority (-2 lowest to 2) of the next render; other values are refused. */
VSDK_API int VSDK_SetRenderPriority(int priority);

/* Rendering. */

/** Renders the active scene: on the caller's thread without callback and async, else on
 * the render thread, which calls callback(user) there when the render ends. */
VSDK_API int VSDK_StartRendering(void (*callback)(void*), void* user, bool async);
VSDK_API int VSDK_PauseRendering(void);
VSDK_API int VSDK_ContinueRendering(void);
/** Asks the render to stop; does not wait. */
VSDK_API int VSDK_StopRendering(void);
VSDK_API int VSDK_ShowImage(bool show);
/** The progress fraction of the render; copies its status text (at most size - 1
 * characters and a NUL) into text when given. */
VSDK_API double VSDK_GetProgress(char* text, unsigned size);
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
/** Saves the image; the file name's extension chooses the format. */
VSDK_API int VSDK_SaveImage(const char* file);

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

#ifdef __cplusplus
}
#endif

#endif /* VSDK_H */
