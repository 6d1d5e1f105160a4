// kernel.cpp: the kernel's lists, children, active members and population from the Linker.
// The child order differs from the storage order of the lists; both are fixed.
#include "kernel/kernel.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "foundation/platform.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "module/linker.h"
#include "module/module_list.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// Keeps the kernel's module lists and their active members, fills them from the Linker's templates
// and presents them as one flat sequence of children. List operations go through VisitList, which
// hands a visitor the members and the active cell of one list. Modules that are kernel members are
// tied to this kernel by Adopt through one shared home object, which the destructor blanks so that
// survivors see the kernel is gone. Getters for active members report an empty cell to the log but
// still return it, so callers must test the handle. The missing direct light estimator is reported
// through a per-render mark shared by several methods.
constexpr const char* kNoDirectLightEstimator = "Warning: Active direct light estimator is null\n";
constexpr const char* kNoActiveScene = "Warning: Active scene is null\n";
constexpr const char* kNoActiveEnvironment = "Warning: Active environment is null\n";
constexpr const char* kNoIrradianceEstimator = "Warning: Active irradiance estimator is null\n";
constexpr const char* kNoActiveCamera = "Warning: Active camera is null\n";

// The active cell, after writing warning to the kernel's log when the cell is empty.
template <class T>
Handle<T>& ReportIfEmpty(Kernel& kernel, Handle<T>& active, const char* warning) {
    // Returns the cell itself even when it is empty, so the caller can fill it or must check it
    // before use.
    if (active.IsEmpty()) kernel.GetLog() << warning;
    return active;
}

struct ListInfo {
    const char* name;
    uint32_t kind;
};

// In storage order.
constexpr ListInfo kLists[kKernelListCount] = {
    {"Interfaces", ModuleType::kInterface},
    {"Ray Tracers", ModuleType::kRayTracer},
    {"Irradiance Estimators", ModuleType::kIrradianceEstimator},
    {"Direct Light Estimators", ModuleType::kDirectLightEstimator},
    {"Filters", ModuleType::kFilter},
    {"Environments", ModuleType::kEnvironment},
    {"Image Handlers", ModuleType::kImageHandler},
    {"Modellers", ModuleType::kModeller},
    {"Scenes", ModuleType::kScene},
    {"Libraries", ModuleType::kMaterialLibrarian},
};

// The lists filled from the Linker's templates. A single-module list takes only the first
// module of its kind that a template makes.
struct PopulatedList {
    KernelList list;
    // Checked before a template is instantiated, so later modules of the kind are not even
    // constructed.
    bool singleModule;
};
// Kinds missing here are ignored when templates are read; scenes, filters, libraries and
// irradiance estimators have to enter their lists another way.
constexpr PopulatedList kPopulatedLists[] = {
    {KernelList::kEnvironments, true},
    {KernelList::kRayTracers, true},
    {KernelList::kDirectLightEstimators, true},
    {KernelList::kImageHandlers, false},
    {KernelList::kModellers, false},
    {KernelList::kInterfaces, false},
};

}  // namespace

// The enum value is used directly as the row number, so the rows of kLists must stay in the order
// of KernelList. A swapped row would change both child paths and the kind that SetChildByName
// accepts.
const char* GetKernelListName(KernelList list) {
    return kLists[static_cast<int>(list)].name;
}
uint32_t GetKernelListKind(KernelList list) {
    return kLists[static_cast<int>(list)].kind;
}

Kernel::Kernel() = default;

Kernel::Kernel(const Handle<Linker>& linker, const Handle<LogStream>& log)
    : m_log(log), m_linker(linker) {}

Kernel::Kernel(const Kernel& other) = default;

// Leaves m_home alone, so the modules that joined this kernel earlier stay tied to it and not to
// the source.
Kernel& Kernel::operator=(const Kernel& other) {
    if (this == &other) return *this;
    Module::operator=(other);
    m_log = other.m_log;
    m_linker = other.m_linker;
    m_mipMapping = other.m_mipMapping;
    // Each list becomes exactly the source's members, with no spare slots; the active
    // members follow.
    m_lists.ForEach([&]<class T>(ActiveList<T>& list) {
        list.members.CopyFrom(other.m_lists.List<T>().members);
    });
    m_lists.ForEach(
        [&]<class T>(ActiveList<T>& list) { list.active = other.m_lists.List<T>().active; });
    return *this;
}

// The body runs before the lists are destroyed, so the modules can still be reached and detached
// here.
Kernel::~Kernel() {
    // Comes first, while the kernel's address still belongs to a whole object.
    ForgetModuleKernel(this);
    // The modules that joined the kernel may outlive it: they find no kernel from now on.
    if (m_home.home) *m_home.home = KernelHome{};
    // Modules outlive a kernel that shares them: none may keep it as its world.
    const auto release = [this](auto& modules) {
        for (auto& module : modules) {
            // Only modules whose world is this kernel are detached; one that has since been bound
            // to another kernel keeps that world.
            if (!module.IsEmpty() && module->GetRenderContext() == this)
                module->SetRenderContext(nullptr);
        }
    };
    release(RayTracers());
    release(IrradianceEstimators());
    release(DirectLightEstimators());
}

uint32_t Kernel::GetType() const {
    return ModuleType::kKernel;
}
String Kernel::GetName() const {
    return "Default Kernel";
}

String Kernel::GetVersion() const {
    return String(GetVersionNumber()) + " " + GetPlatformName() + " " +
           FormatUnsigned(GetPlatformBits()) + "bit";
}

void Kernel::CleanUp() {
    for (KernelList list : kKernelListsInChildOrder) {
        // The visitor returns 0 because VisitList passes on the visitor's result, which is of no
        // use here.
        VisitList(list, [](auto& members, auto&) {
            members.ReleaseSpareSlots();
            return 0;
        });
    }
    for (Handle<Scene>& scene : Scenes())
        scene.GetOrCreate()->CleanUp();
    for (Handle<MaterialLibrarian>& library : Libraries())
        library.GetOrCreate()->CleanUp();
    DropUnusedBitmaps();
}

uint32_t Kernel::GetChildCount() const {
    uint32_t count = 0;
    for (int i = 0; i < kKernelListCount; ++i) {
        // VisitList is not const, hence the cast; the visitor only reads sizes. Storage order
        // serves here, since a sum does not depend on order.
        count += static_cast<uint32_t>(const_cast<Kernel*>(this)->VisitList(
            static_cast<KernelList>(i), [](auto& members, auto&) { return members.Size(); }));
    }
    return count;
}

// Walks the lists in child order and lowers index by the size of each list it passes. With lists
// of 2 and 3 members, index 3 becomes 1 and selects the second member of the second list. An index
// past the last child gives null.
Handle<Module>* Kernel::GetChildCell(uint32_t index) {
    for (KernelList list : kKernelListsInChildOrder) {
        Handle<Module>* cell = VisitList(list, [&](auto& members, auto&) -> Handle<Module>* {
            const auto size = static_cast<uint32_t>(members.Size());
            // Points into the list's own storage, so writing through the cell replaces the child,
            // and a change to the list's size may leave the pointer stale.
            if (index < size) return &members[index];
            index -= size;
            return nullptr;
        });
        if (cell) return cell;
    }
    return nullptr;
}

// Uses the same walk as GetChildCell, so both must keep the same order for a name to match its
// cell.
String Kernel::GetChildName(uint32_t index) const {
    for (KernelList list : kKernelListsInChildOrder) {
        uint32_t size = 0;
        String label;
        const_cast<Kernel*>(this)->VisitList(list, [&](auto& members, auto&) {
            size = static_cast<uint32_t>(members.Size());
            if (index < size) label = members[index]->GetLabel();
            return 0;
        });
        // The size decides whether the child was found, not the label, because a label may be
        // empty. A scene labelled Room gives "./Scenes/Room".
        if (index < size) return "./" + String(GetKernelListName(list)) + "/" + label;
        index -= size;
    }
    return String();
}

// Only the list part of the path counts: whatever follows the prefix is ignored, and the module is
// appended, not put in place of a child of that name. The handle must not be empty, since it is
// dereferenced.
bool Kernel::SetChildByName(const String& path, const Handle<Module>& module, uint32_t) {
    for (KernelList list : kKernelListsInChildOrder) {
        const String prefix = "./" + String(GetKernelListName(list)) + "/";
        if (!path.StartsWith(prefix.CStr())) continue;
        // A module of the wrong kind is refused before the kernel or the module has been changed.
        if (module.Get()->GetType() != GetKernelListKind(list)) return false;
        Adopt(*module);
        VisitList(list, [&](auto& members, auto& active) {
            AppendModule(members, active, module);
            return 0;
        });
        return true;
    }
    return false;
}

Handle<Scene>& Kernel::GetActiveScene() {
    return ReportIfEmpty(*this, ActiveScene(), kNoActiveScene);
}

Handle<RayTracer>& Kernel::GetActiveRayTracer() {
    return ReportIfEmpty(*this, ActiveRayTracer(), "Warning: Active ray tracer is null\n");
}

Handle<Environment>& Kernel::GetActiveEnvironment() {
    return ReportIfEmpty(*this, ActiveEnvironment(), kNoActiveEnvironment);
}

Handle<IrradianceEstimator>& Kernel::GetActiveIrradianceEstimator() {
    return ReportIfEmpty(*this, ActiveIrradianceEstimator(), kNoIrradianceEstimator);
}

Handle<DirectLightEstimator>& Kernel::GetActiveDirectLightEstimator() {
    if (ActiveDirectLightEstimator().IsEmpty()) {
        GetLog() << kNoDirectLightEstimator;
        // Marks the current render as reported, so that ReportMissingDirectLightEstimator does not
        // repeat the warning. At a render count of 4 the mark is 5, and it stays in force until
        // the count moves on.
        m_directLightReported.value.store(GetRenderCount() + 1, std::memory_order_relaxed);
    }
    return ActiveDirectLightEstimator();
}

void Kernel::ReportMissingDirectLightEstimator() {
    const uint32_t render = GetRenderCount() + 1;
    // Exchanging in one atomic step lets a single thread win when several find the estimator
    // missing at once: the first sees an older mark and goes on, the rest see the new one and
    // return. Relaxed order is enough because the mark publishes no other data.
    if (m_directLightReported.value.exchange(render, std::memory_order_relaxed) == render) return;
    // Tests m_log directly instead of calling GetLog, so an empty log is skipped; the render still
    // counts as reported.
    if (!m_log.IsEmpty()) *m_log << kNoDirectLightEstimator;
}

Handle<Scene>& Kernel::GetRenderScene() {
    // The new scene goes into the active cell only and is not appended to the scene list, so it
    // does not appear among the children. No warning is written.
    if (ActiveScene().IsEmpty()) ActiveScene() = Handle<Scene>(new Scene());
    return ActiveScene();
}

Handle<Camera>& Kernel::GetActiveCamera() {
    // May create the active scene as a side effect, so a missing scene shows up in the log only as
    // a missing camera.
    Handle<Camera>& camera = GetRenderScene()->activeCamera;
    if (camera.IsEmpty()) GetLog() << kNoActiveCamera;
    return camera;
}

void Kernel::ReportEmptyCell(uint32_t cell) {
    switch (cell) {
        case WorldCell::kScene:
            GetLog() << kNoActiveScene;
            break;
        case WorldCell::kEnvironment:
            GetLog() << kNoActiveEnvironment;
            break;
        case WorldCell::kCamera:
            GetLog() << kNoActiveCamera;
            break;
        case WorldCell::kIrradianceEstimator:
            GetLog() << kNoIrradianceEstimator;
            break;
        case WorldCell::kDirectLightEstimator:
            GetLog() << kNoDirectLightEstimator;
            // Sets the same mark as GetActiveDirectLightEstimator, so this warning also silences
            // the per-render report.
            m_directLightReported.value.store(GetRenderCount() + 1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

bool Kernel::AddScene(const Handle<Scene>& scene) {
    Scenes().Append(scene);
    // Takes the first scene of the list, which is not the new one if the list already held scenes
    // while none was active.
    if (ActiveScene().IsEmpty()) ActiveScene() = Scenes()[0];
    return true;
}

LogStream& Kernel::GetLog() {
    return *m_log.GetOrCreate();
}

Linker& Kernel::GetLinker() {
    return *m_linker.GetOrCreate();
}

// Hands out a raw pointer, null when the Linker makes nothing; PopulateFromLinker wraps it in a
// handle at once.
Module* Kernel::CreateFromTemplate(int32_t index) {
    Module* module = GetLinker().CreateObject(index);
    if (module != nullptr) Adopt(*module);
    return module;
}

// The home is made when the first member joins and is then shared by all of them, so blanking that
// one object in the destructor reaches every member. A module that is no KernelMember is left as
// it is.
void Kernel::Adopt(Module& module) {
    auto* member = dynamic_cast<KernelMember*>(&module);
    if (member == nullptr) return;
    if (!m_home.home) m_home.home = std::make_shared<KernelHome>(KernelHome{this, this});
    // Makes a repeated adoption harmless, which AdoptSceneModules relies on when a module is
    // reached by more than one path.
    if (member->GetKernelHome() != m_home.home) member->JoinKernel(m_home.home);
}

void Kernel::AdoptListMembers() {
    const auto adopt = [this](auto& members) {
        for (auto& member : members) {
            if (!member.IsEmpty()) Adopt(*member);
        }
    };
    adopt(RayTracers());
    adopt(IrradianceEstimators());
    adopt(DirectLightEstimators());
    adopt(Environments());
}

void Kernel::AdoptSceneModules(Module& scene) {
    // Depth first without recursion: a scene may nest model packages deeply.
    std::vector<Module*> pending{&scene};
    while (!pending.empty()) {
        Module* module = pending.back();
        pending.pop_back();
        Adopt(*module);
        const uint32_t count = module->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            const Handle<Module>* cell = module->GetChildCell(i);
            // Only modules that exist are pushed, so the pop above can dereference without a test.
            if (cell != nullptr && !cell->IsEmpty()) pending.push_back(cell->Get());
        }
        // A package shows no children; the model it places is rendered all the same.
        const auto* model = dynamic_cast<const Model*>(module);
        if (model != nullptr && model->IsPackage()) {
            const Handle<Model>* packaged = model->GetPackagedModelCellConst();
            if (packaged != nullptr && !packaged->IsEmpty()) pending.push_back(packaged->Get());
        }
    }
}

void Kernel::PopulateFromLinker() {
    Linker& linker = GetLinker();
    for (uint32_t i = 0; i < linker.GetCount(); ++i) {
        const uint32_t kind = linker.GetType(i);
        // Finds the list that takes this template's kind; a kind without a row is skipped before
        // anything is created.
        const PopulatedList* entry = std::find_if(
            std::begin(kPopulatedLists), std::end(kPopulatedLists),
            [kind](const PopulatedList& row) { return GetKernelListKind(row.list) == kind; });
        if (entry == std::end(kPopulatedLists)) continue;
        const bool onlyWhenEmpty = entry->singleModule;
        VisitList(entry->list, [&](auto& members, auto& active) {
            // Among the built-in kinds OctreeEnvironment stands before RawEnvironment, so an empty
            // list receives the octree and the raw one is not made. A list that was filled earlier
            // receives neither.
            if (onlyWhenEmpty && members.Size() > 0) return 0;
            const Handle<Module> module(CreateFromTemplate(static_cast<int32_t>(i)));
            // A template that made nothing, or a module of another kind, is passed over.
            if (module.IsEmpty() || module->GetType() != kind) return 0;
            AppendModule(members, active, module);
            return 0;
        });
    }
    // Runs after all templates are read and makes the first member active, replacing an earlier
    // choice. Irradiance estimators take part although no template fills them, so members added
    // beforehand are activated too. Scenes, filters and libraries keep their active members.
    for (KernelList list :
         {KernelList::kImageHandlers, KernelList::kEnvironments, KernelList::kModellers,
          KernelList::kRayTracers, KernelList::kIrradianceEstimators,
          KernelList::kDirectLightEstimators, KernelList::kInterfaces}) {
        VisitList(list, [](auto& members, auto& active) {
            if (members.Size() > 0) active = members[0];
            return 0;
        });
    }
}

void Kernel::SetMaterialCallbacks(ColorCorrection correction, float exponent) {
    GetMaterialColorDecoding().Set(correction, exponent, false);
    GetEmittanceColorDecoding().Set(correction, exponent, false);
    Linker& linker = GetLinker();
    // Kinds from module libraries keep their own copy of the decoding.
    for (int32_t i = linker.FindNext(ModuleType::kMaterial, -1); i != -1;
         i = linker.FindNext(ModuleType::kMaterial, i)) {
        // The instance exists only to reach its kind's decoding. It comes straight from the
        // Linker, so it is not adopted, and its handle lets go of it at the end of each pass.
        const Handle<Module> module(linker.CreateObject(i));
        if (!module.IsEmpty() && module->GetType() == ModuleType::kMaterial) {
            Handle<Material>::StaticCast(module)->SetColorDecoding(correction, exponent, false);
        }
    }
    for (int32_t i = linker.FindNext(ModuleType::kEmittance, -1); i != -1;
         i = linker.FindNext(ModuleType::kEmittance, i)) {
        const Handle<Module> module(linker.CreateObject(i));
        if (!module.IsEmpty() && module->GetType() == ModuleType::kEmittance) {
            Handle<Emittance>::StaticCast(module)->SetColorDecoding(correction, exponent, false);
        }
    }
}

}  // namespace vsdk
