// environment_preparation.cpp: building a scene's environment for a render.
// Emitters learn their areas; refracting materials learn the medium around them by experiment.
#include "environments/environment_preparation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "environments/environment.h"
#include "foundation/math_constants.h"
#include "foundation/mersenne_twister.h"
#include "foundation/platform.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "materials/bsdf.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Tries that give neither a vote nor an escape, such as points the acceptance modifier rejects,
// use up this budget too.
constexpr uint32_t kMaxTries = 200;
// Compared with a strict greater-than, so the fifth agreeing ray settles the question, not the
// fourth.
constexpr uint32_t kDecidingCount = 4;
constexpr float kHitOffset = 0.001f;

/// A candidate enclosing model and the votes for it.
struct MediumVote {
    // Serves as the identity votes are grouped by; the entry doesn't own the model.
    const Model* model = nullptr;
    uint32_t count = 0;
    float innerIndex = 1.0f;
    Handle<DispersionIndices> innerMedium;
};

// Each call advances the process-wide generator, so adding, removing or reordering draws changes
// every later sample.
float Draw() {
    return GetProcessGenerator().NextFloat();
}

const BSDF& ReadModelBSDF(const Model& model) {
    return ReadBSDF(model.material);
}

}  // namespace

// An environment that is already built returns before the emitter and media steps, so those run
// only after a build made here.
bool PrepareEnvironment(Scene& scene, Handle<Environment>& environment,
                        const std::atomic<bool>* stop) {
    if (environment.IsEmpty()) environment = Handle<Environment>(new Environment());
    if (environment->IsInitialized()) return true;
    environment->SetStopFlag(stop);
    // What the scene's set-up let go is not kept resident beside the tree the build makes.
    ReturnFreedMemory();
    const bool result = environment->BuildScene(scene.models, &scene.lights, true);
    // Cleared straight after the build, since the environment may outlive the caller's flag.
    environment->SetStopFlag(nullptr);
    // The flag is read again here because it may be set after the build last polled it; even a
    // finished build is then shut down.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        // Whatever part of the build was done is not used.
        if (environment->IsInitialized()) environment->Shutdown();
        return false;
    }
    // Both remaining steps work on the gathered models, so they must follow BuildScene.
    scene.UpdateModelEmitters(environment->GetGatheredModels());
    ResolveOuterMedia(scene, *environment);
    return result;
}

// Each material first gets the global index, then up to kMaxTries rays vote for the model
// enclosing its surface. Five votes for one model, or five escapes, end the search early;
// otherwise the leading model must beat the escapes.
int32_t ResolveOuterMedia(Scene& scene, Environment& environment) {
    const Array<Handle<Model>>& gathered = environment.GetGatheredModels();
    std::vector<MediumVote> votes;
    Array<PathVertex> hits;
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < static_cast<uint32_t>(gathered.Size()); ++i) {
        if (gathered[i].IsEmpty()) continue;
        Model& model = *gathered[i];
        if (model.material.IsEmpty()) model.material = Handle<Material>(new Material());
        EnsureGlobalSettings(scene.globalSettings);
        const float globalIndex = scene.globalSettings->GetIndexOfRefraction();
        const Handle<DispersionIndices> noMedium;
        // This sets the fallback medium and also tests the material: a false answer skips the
        // model before any ray is shot.
        if (!model.material->GetBSDF().SetOuterMedium(globalIndex, &noMedium)) continue;
        const float own = ReadModelBSDF(model).GetRefractiveIndex(nullptr);
        votes.clear();
        uint32_t escapes = 0;
        const MediumVote* chosen = nullptr;
        bool decided = false;
        const GeometryPrimitive& shape = *(*model.surface).GetShape();
        const int elements = shape.GetElementCount();
        for (uint32_t tries = 0; tries < kMaxTries && !decided; ++tries) {
            // A shape without elements gets no votes and no escapes, so its material ends with the
            // global index.
            if (elements <= 0) continue;
            int32_t element = 0;
            if (elements > 1) {
                // With 10 elements a draw of 0.37 picks element 3; the cap keeps the index valid
                // if the product rounds up to the element count.
                element = std::min(static_cast<int32_t>(Draw() * static_cast<float>(elements)),
                                   elements - 1);
            }
            const float v = Draw();
            const float u = Draw();
            const SurfaceParameters parameters{
                u, v, element,
                shape.UsesTriangleParameters() ? SurfaceParameters::kTriangleFlag : 0u};
            PathVertex start;
            MakeSurfaceVertex(
                start, model, static_cast<int32_t>(i), element, parameters,
                shape.GetTransformedFrameAtParameter(parameters, model.frame, nullptr));
            if (!model.acceptanceModifier.IsEmpty() && !model.acceptanceModifier->Apply(start.hit))
                continue;
            const float phi = kTwoPi * Draw();
            const float q = Draw();
            // With an inside, rays leave over the normal's side; a sheet shoots both ways.
            const float z = own != 0.0f ? q : 2.0f * q - 1.0f;
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const Transform& frame = start.hit.geometricFrame;
            const Point3D direction =
                frame.TransformVector({r * std::cos(phi), r * std::sin(phi), z});
            const Point3D origin = start.hit.Point();
            // IntersectAll appends, so the previous try's hits must go first.
            hits.SetSize(0);
            environment.IntersectAll(start, Ray::FromOrigin(origin, direction), hits, 0,
                                     kHitOffset);
            order.resize(hits.Size());
            for (uint32_t k = 0; k < order.size(); ++k)
                order[k] = k;
            // The crossing test below needs hits in order of distance. Sorting indices leaves the
            // hit records where they are.
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return LengthSquared(hits[a].hit.Point() - origin) <
                       LengthSquared(hits[b].hit.Point() - origin);
            });
            bool voted = false;
            for (uint32_t k = 0; k < order.size() && !voted; ++k) {
                const PathVertex& hit = hits[order[k]];
                // Only a back-side hit on another model can mean the ray is leaving something that
                // encloses the start.
                if (hit.model == nullptr || hit.hit.frontSide || hit.model == &model) continue;
                Handle<DispersionIndices> medium;
                const float inner = ReadModelBSDF(*hit.model).GetRefractiveIndex(&medium);
                // Models without a positive index have no inside to be in, so the ray looks past
                // them.
                if (!(inner > 0.0f)) continue;
                bool crossed = false;
                // An earlier hit on the same model means the ray met it on the way, so leaving it
                // says nothing about the start. With hits front A, back A, back B, the vote goes
                // to B.
                for (uint32_t earlier = 0; earlier < k; ++earlier)
                    crossed = crossed || hits[order[earlier]].model == hit.model;
                if (crossed) continue;
                voted = true;
                auto vote = std::find_if(votes.begin(), votes.end(), [&](const MediumVote& entry) {
                    return entry.model == hit.model;
                });
                if (vote == votes.end()) {
                    votes.push_back({hit.model, 0, inner, medium});
                    vote = votes.end() - 1;
                }
                if (++vote->count > kDecidingCount) {
                    // The pointer into votes stays valid because deciding ends both loops, so
                    // nothing more is pushed before it is read.
                    chosen = &*vote;
                    decided = true;
                }
            }
            // A ray that leaves no enclosing model counts for the global medium, even if it hit
            // other surfaces.
            if (!voted && ++escapes > kDecidingCount) {
                chosen = nullptr;
                decided = true;
            }
        }
        if (!decided) {
            const MediumVote* best = nullptr;
            for (const MediumVote& vote : votes) {
                if (best == nullptr || vote.count > best->count) best = &vote;
            }
            // A tie goes to the global medium: 3 votes against 3 escapes choose no model. Between
            // models with equal counts, the one found first stays ahead.
            chosen = best != nullptr && best->count > escapes ? best : nullptr;
        }
        if (chosen != nullptr) {
            model.material->GetBSDF().SetOuterMedium(chosen->innerIndex, &chosen->innerMedium);
        } else {
            model.material->GetBSDF().SetOuterMedium(globalIndex, &noMedium);
        }
    }
    return 0;
}

}  // namespace vsdk
