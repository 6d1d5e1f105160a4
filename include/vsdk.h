/* vsdk.h: the public C interface of the rendering engine.
 * One process-wide engine; strings handed out are released with VSDK_Free. */
#ifndef VSDK_H
#define VSDK_H

#if defined(__GNUC__)
#define VSDK_API __attribute__((visibility("default")))
#else
#define VSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VSDK_H */
