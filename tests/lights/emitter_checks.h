// emitter_checks.h: low-discrepancy points for the emitter tests' integrals and sample means.
// Points are queued into a generator, so an emitter draws them in the order it asks.
#pragma once

#include <cstdint>

#include "sampling/random_generator.h"

namespace vsdk::test_support {

/// The base-2 radical inverse of index: the second Hammersley coordinate.
inline float RadicalInverse(uint32_t index) {
    uint32_t bits = index;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return static_cast<float>(bits * 2.3283064365386963e-10);
}

/// Queues point index of a count-point Hammersley set: the radical inverse first (the
/// samplers' turn), then the stratified midpoint (their height), then, for samplers that
/// pick a side, a third value alternating between the two sides. Earlier values still
/// queued are dropped.
inline void QueueHammersleyPoint(RandomGenerator& generator, uint32_t index, uint32_t count) {
    generator.StartSample();  // drops a value a sampler left unread
    generator.GetQueue().PushBack(RadicalInverse(index));
    generator.GetQueue().PushBack((static_cast<float>(index) + 0.5f) / static_cast<float>(count));
    generator.GetQueue().PushBack((index & 1u) != 0 ? 0.75f : 0.25f);
}

}  // namespace vsdk::test_support
