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

constexpr const char* kSet = "Set ";
constexpr uint32_t kSetLength = 4;
/// The tracer's words in its warnings.
constexpr const char* kWarningName = "Clay ray tracer";

/// The active scene; a missing one is reported to log and replaced by a default scene.
Scene& ActiveScene(RenderContext* context, LogStream& log) {
    if (context != nullptr) {
        context->GetActiveScene();
        return *context->GetRenderScene();
    }
    static Handle<Scene> unbound;
    if (unbound.IsEmpty()) {
        log << "Warning: Active scene is null\n";
        unbound = Handle<Scene>(new Scene());
    }
    return *unbound;
}

/// Visits every model of list depth first (a package stands for its packaged model, whose
/// sub-models follow it); empty cells receive default models first.
template <class Visit>
void WalkModels(Array<Handle<Model>>& list, Visit& visit) {
    for (Handle<Model>& cell : list) {
        if (cell.IsEmpty()) cell = Handle<Model>(new Model());
        Model* model = cell.Get();
        if (model->IsPackage()) {
            Handle<Model>* packaged = model->GetPackagedModelCell();
            if (packaged->IsEmpty()) *packaged = Handle<Model>(new Model());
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
    rest = *further == '\0' ? String(after) : String("./") + String(after);
}

}  // namespace

ClayRayTracer::ClayRayTracer() = default;

ClayRayTracer::ClayRayTracer(const ClayRayTracer& other)
    : BoundModule(other),
      m_baseName(other.m_baseName),
      m_base(other.BaseTracerIfAny()),
      m_saved(other.m_saved),
      m_initialized(other.m_initialized) {
    if (!other.m_clay.IsEmpty()) m_clay = Handle<Material>::StaticCast(other.m_clay->Clone());
}

ClayRayTracer::~ClayRayTracer() {
    for (int32_t i = m_saved.Size(); i-- > 0;)
        m_saved[static_cast<uint32_t>(i)].Reset();
    m_clay.Reset();
    m_base.Reset();
}

const ParameterTable& ClayRayTracer::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Base Ray Tracer",
         .type = ParameterType::kString,
         .binding = BindMember<ParameterRule::kString, &ClayRayTracer::m_baseName>},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

Handle<RayTracer> ClayRayTracer::BaseTracerIfAny() const {
    const std::lock_guard<std::mutex> lock(m_baseLock);
    return m_base;
}

Handle<RayTracer> ClayRayTracer::BaseTracer() {
    const std::lock_guard<std::mutex> lock(m_baseLock);
    if (m_base.IsEmpty()) m_base = Handle<RayTracer>(new RayTracer());
    return m_base;
}

String ClayRayTracer::ClayLabel() const {
    return m_clay->GetLabel();
}

uint32_t ClayRayTracer::GetChildCount() const {
    return 1;
}

Handle<Module>* ClayRayTracer::GetChildCell(uint32_t) {
    return nullptr;
}

const Handle<Module>* ClayRayTracer::GetChildCellConst(uint32_t index) const {
    return index == 0 ? &m_clay : nullptr;
}

bool ClayRayTracer::SetChildByName(const String& name, const Handle<Module>& replacement,
                                   uint32_t) {
    if (replacement->GetType() != ModuleType::kMaterial) return false;
    if (m_clay.IsEmpty()) m_clay = Handle<Material>(new Material());
    if (!(name == m_clay->GetLabel())) return false;
    m_clay = Handle<Material>::StaticCast(replacement);
    return true;
}

Array<String> ClayRayTracer::GetCommandNames(ModuleGroup* context) {
    Array<String> names;
    const Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return names;
    const String label = ClayLabel();
    const String prefix = String("./") + label + "/";
    for (const String& name : linker->GetModuleNames(ModuleType::kMaterial)) {
        if (!(name == label)) names.Append(prefix + kSet + name);
    }
    return names;
}

bool ClayRayTracer::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (command.Equals(kStopTracingCommand) || command.Equals(kStopTracingNextPassCommand)) {
        return BaseTracer()->ExecuteCommand(command, context);
    }
    String label;
    String rest;
    SplitChildCommand(command, label, rest);
    if (!rest.StartsWith(kSet)) return false;
    Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return false;
    if (m_clay.IsEmpty()) m_clay = Handle<Material>(new Material());
    if (!(label == m_clay->GetLabel())) return false;
    const String name = rest.Substring(kSetLength, String::kAll);
    const int32_t index = linker->Lookup(name, ModuleType::kMaterial);
    if (index < 0) return false;
    const Handle<Module> created(linker->CreateObject(index));
    if (!created.IsEmpty() && created->GetType() != ModuleType::kMaterial) return false;
    m_clay = Handle<Material>::StaticCast(created);
    return true;
}

bool ClayRayTracer::Initialize(uint32_t, int32_t) {
    if (!MarkInitialized(m_initialized, kWarningName)) return false;
    try {
        return Prepare();
    } catch (...) {
        Log() << "Warning: Exception caught during init procedure\n";
        return false;
    }
}

bool ClayRayTracer::IsInitialized() const {
    return m_initialized;
}

bool ClayRayTracer::Shutdown() {
    return MarkShutDown(m_initialized, kWarningName) && RunRelease([this] { Release(); });
}

bool ClayRayTracer::Prepare() {
    m_saved = Array<Handle<Material>>();
    Handle<RayTracer> found;
    RenderContext* context = Context();
    if (context != nullptr) {
        for (const Handle<RayTracer>& tracer : context->RayTracers()) {
            if (!tracer.IsEmpty() && tracer->MatchesLabel(m_baseName)) {
                found = tracer;
                break;
            }
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_baseLock);
        m_base = found;
    }
    if (found.IsEmpty()) return false;
    Scene& scene = ActiveScene(context, Log());
    auto save = [this](Model& model) { m_saved.Append(model.material); };
    WalkModels(scene.models, save);
    auto dress = [this](Model& model) {
        // Straight transmission (thin glass) would turn opaque in clay: such models keep theirs.
        const int32_t components = model.material->GetBSDF().GetActiveComponents();
        if ((components & ScatteringComponent::kStraightTransmission) == 0) model.material = m_clay;
    };
    WalkModels(scene.models, dress);
    return true;
}

void ClayRayTracer::Release() {
    {
        const std::lock_guard<std::mutex> lock(m_baseLock);
        m_base.Reset();
    }
    Scene& scene = ActiveScene(Context(), Log());
    uint32_t next = 0;
    auto restore = [this, &next](Model& model) {
        if (next < static_cast<uint32_t>(m_saved.Size())) model.material = m_saved[next++];
    };
    WalkModels(scene.models, restore);
    m_saved = Array<Handle<Material>>();
}

bool ClayRayTracer::Render(AccumulationBuffer& image) {
    if (m_baseName.IsEmpty()) return true;
    if (!Initialize(0, 0)) {
        Shutdown();
        return false;
    }
    // A copy: the base cell is emptied by Shutdown while the host may still read it.
    const Handle<RayTracer> base = BaseTracerIfAny();
    base->SetRenderContext(GetRenderContext());
    base->Render(image);
    Shutdown();
    return true;
}

bool ClayRayTracer::Stop() {
    return BaseTracer()->Stop();
}

bool ClayRayTracer::Pause(PauseHook hook, void* data) {
    return BaseTracer()->Pause(hook, data);
}

float ClayRayTracer::GetProgress(String* phase) {
    const Handle<RayTracer> base = BaseTracerIfAny();
    if (base.IsEmpty()) {
        static RayTracer* const idle = new RayTracer();
        return idle->GetProgress(phase);
    }
    return base->GetProgress(phase);
}

}  // namespace vsdk
