// scene_prepare.cpp: what a scene learns from the environment built of it.
// Emitters learn their areas; environments/environment_preparation.cpp does the building.
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

int32_t Scene::UpdateModelEmitters(const Array<Handle<Model>>& gathered) {
    bool portal = false;
    int32_t count = 0;
    for (const Handle<Model>& cell : gathered) {
        if (cell.IsEmpty()) continue;
        Model& model = *cell;
        if (model.surface.IsEmpty() || model.emittance.IsEmpty()) continue;
        const Emittance& emittance = *model.emittance;
        const Emitter& emitter = emittance.GetEmitter();
        if (emitter.GetEmitterKind() == EmitterKind::kSkyPortal) {
            if (model.HasFlag(Model::kVisible)) portal = true;
            continue;
        }
        if (emitter.IsBlack()) continue;
        const float area = model.surface->GetShape()->GetTransformedArea(model.frame);
        model.emittance->SetEmitterArea(area);
        ++count;
    }
    EnsureGlobalSettings().SetSkyPortalFlag(portal);
    return count;
}

}  // namespace vsdk
