// path_medium.h: what lies between two path vertices: media, see-through surfaces, background.
// Stateless; every output and scratch list belongs to the caller, so threads may share scenes.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/rgb.h"
#include "interaction/path_vertex.h"

namespace vsdk {

class Environment;
class GlobalSettings;
struct Ray;
struct ScatteringSample;

/// Places a scattering event of the global medium along ray; false (out untouched) without
/// a global medium or when the medium declines.
bool SampleGlobalMediumVertex(const GlobalSettings& settings, const Ray& ray,
                              ScatteringSample& record, RGB& weight, PathVertex& out);

/// Places a scattering event in the medium of the segment from → to (out may be to).
bool SampleMediumVertexOnSegment(const GlobalSettings& settings, const PathVertex& from,
                                 const PathVertex& to, ScatteringSample& record, RGB& weight,
                                 PathVertex& out);

/// The transmittance of the segment's medium; (1, 1, 1) without one.
RGB GetMediumTransmittance(const GlobalSettings& settings, const PathVertex& from,
                           const PathVertex& to);

/// The product over the media between the surfaces of hits, which is sorted nearest first
/// (stable) in place.
RGB GetMediumTransmittanceThroughHits(const GlobalSettings& settings, const PathVertex& from,
                                      const PathVertex& to, Array<PathVertex>& hits);

/// Whether the shadow segment is clear; transmittance is the product of the straight
/// transmission of the shadow casters crossed.
bool TraceShadowTransmittance(const PathVertex& from, const PathVertex& to,
                              const Environment& environment, RGB& transmittance,
                              Array<PathVertex>& hits, uint32_t thread);

/// Whether a connection passes every surface crossed with the record's sampled components;
/// transmittance and pdfProduct over those surfaces.
bool TraceConnectionThroughSurfaces(const PathVertex& from, const PathVertex& to,
                                    const Environment& environment, RGB& transmittance,
                                    ScatteringSample& record, float& pdfProduct,
                                    Array<PathVertex>& hits, uint32_t thread);

/// The throughput of the connection a → b: scattering at a (mask) times the scattering
/// (with the inverse square) or emission at b. Answers a's component flags, 0 for none.
int32_t EvaluateConnectionScattering(PathVertex& a, PathVertex& b, RGB& throughput, int32_t mask);

/// The global medium's transmittance from the ray origin out to the background.
RGB GetBackgroundTransmittance(const GlobalSettings& settings, const Ray& ray);

}  // namespace vsdk
