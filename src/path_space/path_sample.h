// path_sample.h: one path of a Metropolis chain, its contribution and its two subpaths.
// Accepting a proposal exchanges records, so their buffers move instead of being copied.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/rgb.h"
#include "interaction/path_vertex.h"
#include "path_space/path_space_engine.h"

namespace vsdk {

/// The state of one path. A record owns its four arrays' buffers unless an array is a
/// borrowed view; a copy copies each array's used part (a borrowed one stays a view).
struct PathSample {
    /// The strategies that build a bidirectional-form path.
    static constexpr int32_t kLightPointStrategy = 0;     // eye subpath and a light point
    static constexpr int32_t kBidirectionalStrategy = 1;  // eye and light subpaths
    static constexpr int32_t kLightTracingStrategy = 2;   // light subpath and the camera

    /// Image column and row of the path's camera end.
    float x = 0.0f;
    float y = 0.0f;
    /// The path's contribution.
    RGB colour{0, 0, 0};
    /// Eye-path form: the contribution without the eye subpath's throughput.
    RGB colour2{0, 0, 0};
    /// Luminance of colour; 0 for a path that carries nothing.
    float brightness = 0.0f;
    /// Eye-path form: the components that scattered at the eye end of the connection.
    uint32_t componentFlags = 0;
    int32_t strategy = 0;
    /// Proposals that reused this path's light subpath.
    uint32_t lightReuseCount = 0;
    /// Primary samples its light subpath drew.
    uint32_t lightSampleCount = 0;
    bool largeStep = false;
    Array<PathVertex> eyePath;
    Array<PathVertex> lightPath;
    Array<PathNode> eyeNodes;
    Array<PathNode> lightNodes;

    /// Sets brightness from colour's luminance; a path whose brightness is not a finite number
    /// above the smallest normal float carries nothing (colour and brightness 0). True: it counts.
    bool UpdateBrightness();

    /// Takes over every field of other, copying the arrays into this record's storage
    /// (which grows only when too small).
    void CopyFrom(const PathSample& other);

    /// Exchanges two records: the scalars, and per array the buffers when both own theirs,
    /// else the elements over b's capacity (both arrays must hold that many).
    static void Swap(PathSample& a, PathSample& b);
};

}  // namespace vsdk
