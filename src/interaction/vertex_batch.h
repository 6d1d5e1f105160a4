// vertex_batch.h: the batch loop that the estimator kinds run over a list of path vertices.
// Vertices that were not hit (element −1) are skipped and keep their outputs as they were.
#pragma once

#include <cstdint>

#include "foundation/rgb.h"
#include "interaction/path_vertex.h"

namespace vsdk {

/// Calls estimate(vertices[i], *outputs[i]) for each of the count vertices that was hit; a
/// false answer makes that output black. Answers the number of true answers.
template <class Estimate>
uint32_t EstimateEachHit(uint32_t count, PathVertex* vertices, RGB* const* outputs,
                         Estimate&& estimate) {
    uint32_t estimated = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (vertices[i].hit.element == -1) continue;
        if (estimate(vertices[i], *outputs[i])) {
            ++estimated;
        } else {
            *outputs[i] = RGB();
        }
    }
    return estimated;
}

}  // namespace vsdk
