// scene_prepare.cpp: what a scene learns from the environment built of it.
// Emitters learn their areas, sky portals their scene; environment_preparation.cpp builds.
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "lights/sky_portal_light.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

/// A scene's settings as its sky portals read them; the scene cuts it off as it goes.
struct SceneSky final : ShadingSettingsSource {
    explicit SceneSky(const Scene& owner) : scene(&owner) {}
    const ShadingSettings* Current() const override {
        // An empty cell reads as the shared default settings.
        return scene != nullptr ? &static_cast<const ShadingSettings&>(*scene->globalSettings)
                                : nullptr;
    }
    const Scene* scene;
};

Scene::SkyLink::~SkyLink() {
    if (m_source) m_source->scene = nullptr;
}

std::shared_ptr<const ShadingSettingsSource> Scene::SkyLink::For(const Scene& scene) {
    if (!m_source) m_source = std::make_shared<SceneSky>(scene);
    return m_source;
}

std::shared_ptr<const ShadingSettingsSource> Scene::SkySource() {
    return m_skyLink.For(*this);
}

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
            if (auto* sky = dynamic_cast<SkyPortalLight*>(&model.emittance->GetEmitter()))
                sky->ShowSkyOf(SkySource());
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
