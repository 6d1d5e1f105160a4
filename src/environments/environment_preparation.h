// environment_preparation.h: building a scene's environment for a render.
// Emitters learn their areas; refracting materials learn the medium around them by experiment.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/handle.h"
#include "module/module_fwd.h"

namespace vsdk {

/// Builds the environment from the scene's models and lights (an empty cell first gets the
/// null environment); then gives each emitting model's emittance its surface area and tells
/// each material the medium around it. A built environment is left as it is (true).
/// The build polls stop (null: never stopped); once it is set the build ends early, the
/// environment is left unbuilt and the answer is false.
bool PrepareEnvironment(Scene& scene, Handle<Environment>& environment,
                        const std::atomic<bool>* stop = nullptr);
/// Finds for each gathered model whose material depends on it the medium around it, by
/// shooting random rays from its surface and counting which models' insides they leave.
int32_t ResolveOuterMedia(Scene& scene, Environment& environment);

}  // namespace vsdk
