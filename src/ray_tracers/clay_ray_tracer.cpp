// clay_ray_tracer.cpp: the "Clay Ray Tracer" module: the model walks that dress and undress the
// scene, the base tracer's life around a render, and the clay material's commands.
#include "ray_tracers/clay_ray_tracer.h"

#include "foundation/log_stream.h"
#include "materials/bsdf.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/model.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// Renders a scene through another tracer found by its label, while the models temporarily wear one
// clay material. Setup builds a ClayRender for the world, looks up the base tracer and dresses the
// scene; the base tracer then fills the caller's image, and shutdown empties the base cell and
// hands the materials back. Saving, dressing and restoring share one walk over the model tree, and
// a saved material finds its model by position in that walk. The base cell has its own lock
// because stop, pause and progress calls may come from another thread during a render.
constexpr const char* kSet = "Set ";
// Must equal the number of characters in kSet, blank included: ExecuteCommand cuts the material
// name at this offset, so "Set Gold" gives "Gold".
constexpr uint32_t kSetLength = 4;
/// The tracer's words in its warnings.
constexpr const char* kWarningName = "Clay ray tracer";

/// Visits every model of list depth first (a package stands for its packaged model, whose
/// sub-models follow it); empty cells receive default models first.
template <class Visit>
void WalkModels(Array<Handle<Model>>& list, Visit& visit) {
    for (Handle<Model>& cell : list) {
        // The new model stays in the scene, so a later walk meets the same models in the same
        // order.
        if (cell.IsEmpty()) cell = Handle<Model>(new Model());
        Model* model = cell.Get();
        if (model->IsPackage()) {
            Handle<Model>* packaged = model->GetPackagedModelCell();
            if (packaged->IsEmpty()) *packaged = Handle<Model>(new Model());
            // From here on the package itself is left out: neither its own material nor its own
            // subModels are visited.
            model = packaged->Get();
        }
        visit(*model);
        WalkModels(model->subModels, visit);
    }
}

/// Splits "./label/rest" into its label and rest; without the leading "./" the label is
/// empty and the rest is the whole command.
void SplitChildCommand(const String& command, String& label, String& rest) {
    if (!command.StartsWith("./")) {
        label = String();
        rest = command;
        return;
    }
    const char* text = command.CStr() + 2;
    const char* slash = text;
    while (*slash != '\0' && *slash != '/')
        ++slash;
    label = String(text, static_cast<uint32_t>(slash - text));
    if (*slash == '\0') {
        rest = String();
        return;
    }
    const char* after = slash + 1;
    const char* further = after;
    while (*further != '\0' && *further != '/')
        ++further;
    // A deeper path gets its "./" back so that it can be split again: "./a/b/c" gives "a" and
    // "./b/c", while "./Clay/Set Gold" gives "Clay" and the bare "Set Gold".
    rest = *further == '\0' ? String(after) : String("./") + String(after);
}

}  // namespace

// An empty source cell leaves the copy empty; no null material is made here.
ClayMaterial::ClayMaterial(const ClayMaterial& other) {
    if (!other.m_material.IsEmpty()) {
        m_material = Handle<Material>::StaticCast(other.m_material->Clone());
    }
}

const Handle<Material>& ClayMaterial::Get() {
    if (m_material.IsEmpty()) m_material = Handle<Material>(new Material());
    return m_material;
}

// Returns a handle by value, so the caller's tracer stays alive after the lock is released, even
// if Set then empties the cell.
Handle<RayTracer> ClayBaseCell::Get() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_base;
}

// Test and creation happen under one lock, so two threads cannot each put a tracer in the cell.
// The idle tracer stays there until the next Set.
Handle<RayTracer> ClayBaseCell::GetOrIdle() {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_base.IsEmpty()) m_base = Handle<RayTracer>(new RayTracer());
    return m_base;
}

void ClayBaseCell::Set(const Handle<RayTracer>& base) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_base = base;
}

Scene& ClayRender::RenderScene() {
    // The first reader of an empty scene cell reports it, whether the render dresses or
    // only undresses.
    m_world.ReportEmpty(WorldCell::kScene);
    if (!m_world.scene.IsEmpty()) return *m_world.scene;
    // Made once and kept, so that Undress walks the same scene that Dress walked.
    if (m_ownScene.IsEmpty()) m_ownScene = Handle<Scene>(new Scene());
    return *m_ownScene;
}

void ClayRender::Dress(const Handle<Material>& clay) {
    Scene& scene = RenderScene();
    auto save = [this](Model& model) { m_saved.Append(model.material); };
    // The save walk must finish before dressing starts. A model reachable by two paths is saved
    // twice, and in a single combined walk its second entry would already be the clay.
    WalkModels(scene.models, save);
    auto dress = [&clay](Model& model) {
        // Straight transmission (thin glass) would turn opaque in clay: such models keep theirs.
        const int32_t components = model.material->GetBSDF().GetActiveComponents();
        if ((components & ScatteringComponent::kStraightTransmission) == 0) model.material = clay;
    };
    // Models that keep their own material were saved too, which keeps the positions in m_saved
    // aligned with the walk.
    WalkModels(scene.models, dress);
}

// Relies on the model tree having the shape it had in Dress: with A, B, C saved, the first three
// models visited receive A, B, C.
void ClayRender::Undress() {
    Scene& scene = RenderScene();
    uint32_t next = 0;
    auto restore = [this, &next](Model& model) {
        // The bound covers a render that was never dressed, or whose save walk was cut short by an
        // exception: models past the saved entries are left alone.
        if (next < static_cast<uint32_t>(m_saved.Size())) model.material = m_saved[next++];
    };
    WalkModels(scene.models, restore);
    // With the list emptied, a second call changes no material.
    m_saved = Array<Handle<Material>>();
}

ClayRayTracer::ClayRayTracer() = default;

ClayRayTracer::~ClayRayTracer() = default;

const ParameterTable& ClayRayTracer::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Base Ray Tracer",
         .type = ParameterType::kString,
         .binding = BindMember<ParameterRule::kString, &ClayRayTracer::m_baseName>},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

uint32_t ClayRayTracer::GetChildCount() const {
    return 1;
}

// No writable cell is handed out; a replacement goes through SetChildByName, which checks its type
// and label first.
Handle<Module>* ClayRayTracer::GetChildCell(uint32_t) {
    return nullptr;
}

const Handle<Module>* ClayRayTracer::GetChildCellConst(uint32_t index) const {
    return index == 0 ? &m_clay.Cell() : nullptr;
}

bool ClayRayTracer::SetChildByName(const String& name, const Handle<Module>& replacement,
                                   uint32_t) {
    if (replacement->GetType() != ModuleType::kMaterial) return false;
    // Get rather than Cell: an empty cell first receives a null material, so there is a label to
    // compare with.
    if (!(name == m_clay.Get()->GetLabel())) return false;
    m_clay.Set(Handle<Material>::StaticCast(replacement));
    return true;
}

Array<String> ClayRayTracer::GetCommandNames(ModuleGroup* context) {
    Array<String> names;
    const Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return names;
    const String label = m_clay.Cell()->GetLabel();
    const String prefix = String("./") + label + "/";
    for (const String& name : linker->GetModuleNames(ModuleType::kMaterial)) {
        // The material whose name equals the current clay label is left out of the offered
        // commands.
        if (!(name == label)) names.Append(prefix + kSet + name);
    }
    return names;
}

bool ClayRayTracer::ExecuteCommand(const String& command, ModuleGroup* context) {
    // Stop commands are passed on before any parsing; with no base tracer set, the idle one
    // answers them.
    if (command.Equals(kStopTracingCommand) || command.Equals(kStopTracingNextPassCommand)) {
        return m_base.GetOrIdle()->ExecuteCommand(command, context);
    }
    String label;
    String rest;
    SplitChildCommand(command, label, rest);
    if (!rest.StartsWith(kSet)) return false;
    Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return false;
    // A command without "./" arrives with an empty label, so it passes only if the clay's own
    // label is empty.
    if (!(label == m_clay.Get()->GetLabel())) return false;
    const String name = rest.Substring(kSetLength, String::kAll);
    const int32_t index = linker->Lookup(name, ModuleType::kMaterial);
    if (index < 0) return false;
    const Handle<Module> created(linker->CreateObject(index));
    // An empty result passes this test and leaves the clay cell empty; a module of another type is
    // refused and the old clay stays.
    if (!created.IsEmpty() && created->GetType() != ModuleType::kMaterial) return false;
    m_clay.Set(Handle<Material>::StaticCast(created));
    return true;
}

bool ClayRayTracer::Initialize(uint32_t thread, int32_t extra) {
    return InitializeInWorld(FillRenderWorld(GetRenderContext(), GetWorldDefaults()), thread,
                             extra);
}

bool ClayRayTracer::InitializeInWorld(const RenderWorld& world, uint32_t, int32_t) {
    if (!MarkInitialized(m_initialized, kWarningName)) return false;
    try {
        // A false result or an exception can leave m_render filled; the caller ends it through
        // Shutdown, as RenderInWorld does.
        return Prepare(world);
    } catch (...) {
        Log() << "Warning: Exception caught during init procedure\n";
        return false;
    }
}

// Without a base name RenderInWorld returns before it touches a scene, so no default is requested.
uint32_t ClayRayTracer::GetWorldDefaults() const {
    return m_baseName.IsEmpty() ? 0 : WorldCell::kScene;
}

bool ClayRayTracer::IsInitialized() const {
    return m_initialized;
}

bool ClayRayTracer::Shutdown() {
    return MarkShutDown(m_initialized, kWarningName) && RunRelease([this] { Release(); });
}

bool ClayRayTracer::Prepare(const RenderWorld& world) {
    m_render.emplace(world);
    Handle<RayTracer> found;
    if (world.services != nullptr) {
        for (const Handle<RayTracer>& tracer : world.services->RayTracers()) {
            // The first tracer with a matching label wins; later ones with the same label are not
            // reached.
            if (!tracer.IsEmpty() && tracer->MatchesLabel(m_baseName)) {
                found = tracer;
                break;
            }
        }
    }
    m_base.Set(found);
    // Leaves before dressing, so a scene with no base tracer to render it keeps its materials.
    if (found.IsEmpty()) return false;
    m_render->Dress(m_clay.Cell());
    return true;
}

void ClayRayTracer::Release() {
    m_base.Set(Handle<RayTracer>());
    // The render is taken out first: the base tracer may be this module, whose own render
    // ends inside this one.
    std::optional<ClayRender> render = std::move(m_render);
    // Moving from an optional leaves it engaged, so it must be reset explicitly; otherwise a
    // nested Release would find a moved-from render here.
    m_render.reset();
    if (render) render->Undress();
}

bool ClayRayTracer::Render(AccumulationBuffer& image) {
    return RenderInWorld(FillRenderWorld(GetRenderContext(), GetWorldDefaults()), image);
}

bool ClayRayTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    // With no base tracer named there is nothing to do: the image stays untouched and the call
    // counts as a success.
    if (m_baseName.IsEmpty()) return true;
    if (!InitializeInWorld(world, 0, 0)) {
        Shutdown();
        return false;
    }
    // A copy: the base cell is emptied by Shutdown while the host may still read it.
    const Handle<RayTracer> base = m_base.Get();
    base->SetRenderContext(world.services);
    base->Render(image);
    Shutdown();
    return true;
}

bool ClayRayTracer::Stop() {
    return m_base.GetOrIdle()->Stop();
}

bool ClayRayTracer::Pause(PauseHook hook, void* data) {
    return m_base.GetOrIdle()->Pause(hook, data);
}

// Reads with Get, not GetOrIdle, so polling leaves an empty cell empty; one idle tracer shared by
// all instances answers instead.
float ClayRayTracer::GetProgress(String* phase) {
    const Handle<RayTracer> base = m_base.Get();
    if (base.IsEmpty()) {
        static RayTracer* const idle = new RayTracer();
        return idle->GetProgress(phase);
    }
    return base->GetProgress(phase);
}

}  // namespace vsdk
