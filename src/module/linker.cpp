// linker.cpp: registration, lookup, enumeration and creation of module kinds.
// All name comparisons are exact and case-sensitive over the whole text.
#include "module/linker.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "module/module.h"

namespace vsdk {

namespace {

// The kind names by code; codes without a kind (1, 10, above 28) have the empty name.
const char* const kTypeNames[] = {
    "",
    "",
    "Environment",
    "Ray Tracer",
    "Irradiance Estimator",
    "Direct Light Estimator",
    "Filter",
    "Image Handler",
    "Modeller",
    "Interface",
    "",
    "Scene",
    "Camera",
    "Light",
    "Model",
    "Surface",
    "Material",
    "Texture",
    "Emittance",
    "Interior",
    "Intersection Modifier",
    "Acceptance Modifier",
    "Radiance Modifier",
    "Shader",
    "Kernel",
    "Global Settings",
    "Render Settings",
    "Material Librarian",
    "*",
};

struct TypeCode {
    const char* name;
    uint32_t type;
};

// The order in which names are tried when a kind name is turned into its code.
constexpr TypeCode kTypeCodes[] = {
    {"Kernel", ModuleType::kKernel},
    {"Environment", ModuleType::kEnvironment},
    {"Scene", ModuleType::kScene},
    {"Interface", ModuleType::kInterface},
    {"Ray Tracer", ModuleType::kRayTracer},
    {"Irradiance Estimator", ModuleType::kIrradianceEstimator},
    {"Direct Light Estimator", ModuleType::kDirectLightEstimator},
    {"Filter", ModuleType::kFilter},
    {"Image Handler", ModuleType::kImageHandler},
    {"Modeller", ModuleType::kModeller},
    {"Camera", ModuleType::kCamera},
    {"Light", ModuleType::kLight},
    {"Surface", ModuleType::kSurface},
    {"Material", ModuleType::kMaterial},
    {"Emittance", ModuleType::kEmittance},
    {"Interior", ModuleType::kInterior},
    {"Acceptance Modifier", ModuleType::kAcceptanceModifier},
    {"Intersection Modifier", ModuleType::kIntersectionModifier},
    {"Radiance Modifier", ModuleType::kRadianceModifier},
    {"Shader", ModuleType::kShader},
    {"Model", ModuleType::kModel},
    {"Global Settings", ModuleType::kGlobalSettings},
    {"Render Settings", ModuleType::kRenderSettings},
    {"Material Librarian", ModuleType::kMaterialLibrarian},
    {"Texture", ModuleType::kTexture},
    {"Model Package", ModuleType::kModel},
};

// Which kernel each kind's SetModuleKernel was last called with through
// CallModuleKernelSetter, keyed by the entry point: one kind can sit in several Linkers.
// Never destroyed, so that kernels released during process exit can still look.
struct ModuleKernelRecords {
    std::mutex mutex;
    std::vector<std::pair<SetModuleKernelFunction, Kernel*>> named;
};

ModuleKernelRecords& GetModuleKernelRecords() {
    static ModuleKernelRecords* const records = new ModuleKernelRecords();
    return *records;
}

// Only the wanted side knows the wildcard. An entry type with the adapter bit set is unequal to
// the plain kind, so adapters turn up for kAny or when the caller asks with the bit set.
bool Matches(uint32_t wanted, uint32_t type) {
    return wanted == ModuleType::kAny || wanted == type;
}

const char* EntryName(const ModuleTemplate& entry) {
    return entry.getModuleName ? entry.getModuleName() : nullptr;
}

}  // namespace

// The kind is asked for once, here, and is 0 when there is no type function. newObject is stored
// under the generic EntryPoint type because the field can hold functions of three signatures;
// CreateObject casts back to the right one before it calls.
ModuleTemplate::ModuleTemplate(GetNewObjectFunction newObject, GetModuleNameFunction name,
                               GetModuleVersionFunction version, GetModuleTypeFunction moduleType,
                               SetModuleKernelFunction setKernel)
    : getNewObject(reinterpret_cast<EntryPoint>(newObject)),
      getModuleName(name),
      getModuleVersion(version),
      setModuleKernel(setKernel),
      type(moduleType ? moduleType() : 0) {}

Linker::~Linker() = default;

uint32_t Linker::GetCount() const {
    return static_cast<uint32_t>(m_entries.Size());
}

int32_t Linker::LoadModuleLibrary(const String&) {
    return -1;
}

int32_t Linker::AddTemplate(const ModuleTemplate& entry) {
    ModuleTemplate stored = entry;
    if (entry.getModuleTemplate && entry.type == 0) {
        // A library object that needs an adapter: the adapter's kind, adapter bit toggled.
        const int32_t adapter = Lookup(entry.getModuleTemplate(), ModuleType::kAny);
        // The adapter must be registered before the entries built on it. The test also turns away
        // pseudo-entries, whose negative indices do not lead into m_entries.
        if (adapter < 0) return -1;
        // The exclusive or clears the bit an adapter carries: kMaterial with the adapter bit
        // becomes plain kMaterial, so the new entry is found under the ordinary kind.
        stored.type = m_entries[static_cast<uint32_t>(adapter)].type ^ ModuleTemplate::kAdapterFlag;
    }
    m_entries.Append(stored);
    return m_entries.Size() - 1;
}

// Later entries move down by one, so indices kept from before go stale: with A, B, C registered,
// removing 1 leaves C at index 1.
bool Linker::RemoveEntry(uint32_t index) {
    if (index >= GetCount()) return false;
    m_entries.Remove(index, 1);
    return true;
}

void Linker::Clear() {
    m_entries.Reallocate(0);
    m_entries.SetSize(0);
}

bool Linker::BindKernel(Kernel* kernel) {
    for (uint32_t i = 0; i < GetCount(); ++i)
        SetTemplateKernel(i, kernel);
    return true;
}

// Three ways lead to an object: a plain entry is called directly, an entry with a module template
// has its foreign object wrapped by an adapter, and an index outside the entries is tried against
// the pseudo-entries. −1 and indices past the end match nothing and give null.
Module* Linker::CreateObject(int32_t index) {
    if (index >= 0 && static_cast<uint32_t>(index) < GetCount()) {
        const ModuleTemplate& entry = m_entries[static_cast<uint32_t>(index)];
        if (entry.getNewObject == nullptr) return nullptr;
        if (entry.getModuleTemplate == nullptr) {
            // An adapter's function expects an object to wrap, so it cannot be called without one
            // and yields no module by itself.
            return entry.IsAdapter() ? nullptr
                                     : reinterpret_cast<GetNewObjectFunction>(entry.getNewObject)();
        }
        // With a known kind the bit is added, so that a kMaterial entry finds a kMaterial adapter
        // and not an ordinary module of the same name. Type 0 gives no kind to narrow by, hence
        // kAny.
        const uint32_t key =
            entry.type == 0 ? ModuleType::kAny : (entry.type | ModuleTemplate::kAdapterFlag);
        const int32_t found = Lookup(entry.getModuleTemplate(), key);
        if (found < 0) return nullptr;
        const ModuleTemplate& adapter = m_entries[static_cast<uint32_t>(found)];
        // A kAny search can land on an entry that is no adapter. The check comes before the
        // foreign object is made, so none is left without an owner.
        if (!adapter.IsAdapter() || adapter.getNewObject == nullptr) return nullptr;
        // The library's object is foreign to the engine; once handed over it is the
        // adapter's to keep or free.
        void* object = reinterpret_cast<GetForeignObjectFunction>(entry.getNewObject)();
        if (object == nullptr) return nullptr;
        return reinterpret_cast<WrapObjectFunction>(adapter.getNewObject)(object);
    }
    for (const LinkerPseudoEntry& pseudo : GetLinkerPseudoEntries()) {
        if (pseudo.index == index) return pseudo.create();
    }
    return nullptr;
}

// Pseudo-entries are not answered here: −2 passed as unsigned is 4294967294, beyond any count, and
// reads as 0. GetName and GetVersion give "" in the same way.
uint32_t Linker::GetType(uint32_t index) const {
    return index < GetCount() ? m_entries[index].type : 0;
}

const char* Linker::GetName(uint32_t index) const {
    const char* name = index < GetCount() ? EntryName(m_entries[index]) : nullptr;
    return name ? name : "";
}

const char* Linker::GetVersion(uint32_t index) const {
    if (index >= GetCount() || m_entries[index].getModuleVersion == nullptr) return "";
    const char* version = m_entries[index].getModuleVersion();
    return version ? version : "";
}

bool CallModuleKernelSetter(SetModuleKernelFunction setKernel, Kernel* kernel) {
    ModuleKernelRecords& records = GetModuleKernelRecords();
    {
        // The lock ends with this block, before the setter is called, so a setter that comes back
        // here does not block itself. The record is made first and stands whatever the setter
        // answers.
        const std::lock_guard<std::mutex> lock(records.mutex);
        auto found = std::find_if(records.named.begin(), records.named.end(),
                                  [&](const auto& record) { return record.first == setKernel; });
        if (found != records.named.end()) {
            found->second = kernel;
        } else {
            records.named.emplace_back(setKernel, kernel);
        }
    }
    return setKernel(kernel);
}

void ForgetModuleKernel(const Kernel* kernel) {
    // A null record means no kernel is named. Without this exit a null argument would match every
    // such record and call those setters again.
    if (kernel == nullptr) return;
    ModuleKernelRecords& records = GetModuleKernelRecords();
    // Setters are gathered under the lock and called after it. If A and B were last given K1 and C
    // was given K2, forgetting K1 passes null to A and B and leaves C alone.
    std::vector<SetModuleKernelFunction> naming;
    {
        const std::lock_guard<std::mutex> lock(records.mutex);
        for (auto& [setKernel, named] : records.named) {
            if (named != kernel) continue;
            named = nullptr;
            naming.push_back(setKernel);
        }
    }
    for (const SetModuleKernelFunction setKernel : naming)
        setKernel(nullptr);
}

bool Linker::SetTemplateKernel(uint32_t index, Kernel* kernel) {
    if (index >= GetCount()) return false;
    const ModuleTemplate& entry = m_entries[index];
    // An entry without a setter needs no kernel and counts as done; SetKernelByName, in contrast,
    // leaves such an entry out of its count.
    return entry.setModuleKernel ? CallModuleKernelSetter(entry.setModuleKernel, kernel) : true;
}

int32_t Linker::SetKernelByName(const String& name, uint32_t type, Kernel* kernel) {
    int32_t accepted = 0;
    for (const ModuleTemplate& entry : m_entries) {
        if (!Matches(type, entry.type) || entry.setModuleKernel == nullptr) continue;
        if (!name.IsEmpty() && !name.Equals(EntryName(entry) ? EntryName(entry) : "")) continue;
        if (CallModuleKernelSetter(entry.setModuleKernel, kernel)) ++accepted;
    }
    return accepted;
}

int32_t Linker::Lookup(const String& name, uint32_t type) const {
    if (type == ModuleType::kIntersectionModifier && name.Equals("Alpha Mapping")) {
        type = ModuleType::kAcceptanceModifier;
    }
    // Ascending order makes the first of several equal names win, and a registered entry hides a
    // pseudo-entry of the same name and kind.
    for (uint32_t i = 0; i < GetCount(); ++i) {
        const ModuleTemplate& entry = m_entries[i];
        if (!Matches(type, entry.type)) continue;
        const char* entryName = EntryName(entry);
        if (entryName != nullptr && name.Equals(entryName)) return static_cast<int32_t>(i);
    }
    for (const LinkerPseudoEntry& pseudo : GetLinkerPseudoEntries()) {
        if (Matches(type, pseudo.type) && name.Equals(pseudo.name)) return pseudo.index;
    }
    return -1;
}

// Start with −1 and pass each result back in. With matches at 0 and 2 the answers run 0, 2, then
// the matching pseudo-entries. Stop at −1, because passing it in again starts over.
int32_t Linker::FindNext(uint32_t type, int32_t after) const {
    if (after >= -1) {
        for (uint32_t i = static_cast<uint32_t>(after + 1); i < GetCount(); ++i) {
            if (Matches(type, m_entries[i].type)) return static_cast<int32_t>(i);
        }
    }
    // Past the entries: the pseudo-entries −2, −3, … behind after.
    for (const LinkerPseudoEntry& pseudo : GetLinkerPseudoEntries()) {
        // Pseudo-indices run downward, so those already visited are the ones not below after: for
        // −3, both −2 and −3 are skipped and −4 is tried next.
        if (after < -1 && pseudo.index >= after) continue;
        if (Matches(type, pseudo.type)) return pseudo.index;
    }
    return -1;
}

uint32_t Linker::GetTypeCode(const String& name) const {
    for (const TypeCode& code : kTypeCodes) {
        if (name.Equals(code.name)) return code.type;
    }
    return 0;
}

String Linker::GetTypeName(uint32_t type) const {
    return type < sizeof kTypeNames / sizeof kTypeNames[0] ? String(kTypeNames[type]) : String();
}

Array<String> Linker::GetModuleNames(uint32_t type) const {
    Array<String> names;
    for (const ModuleTemplate& entry : m_entries) {
        if (Matches(type, entry.type) && EntryName(entry) != nullptr) {
            names.Append(String(EntryName(entry)));
        }
    }
    for (const LinkerPseudoEntry& pseudo : GetLinkerPseudoEntries()) {
        if (Matches(type, pseudo.type)) names.Append(String(pseudo.name));
    }
    return names;
}

Array<String> Linker::GetHandleCommandNames(uint32_t type) const {
    Array<String> names;
    for (const ModuleTemplate& entry : m_entries) {
        if (Matches(type, entry.type) && EntryName(entry) != nullptr) {
            names.Append("Set " + String(EntryName(entry)));
        }
    }
    names.Append(String("Reset"));
    return names;
}

bool Linker::ExecuteHandleCommand(Handle<Module>& cell, const String& command, uint32_t type) {
    if (command.Equals("Reset")) {
        cell.Reset();
        return true;
    }
    if (!command.StartsWith("Set ")) return false;
    const int32_t index = Lookup(command.Substring(4, String::kAll), type);
    // Compared with −1 and not with zero, since the pseudo-entries found by Lookup have negative
    // indices too.
    if (index == -1) return false;
    if (type >= ModuleType::kAny || type == ModuleType::kModuleGroup || type == 10) return false;
    if (type == ModuleType::kModule) {
        cell.Reset();
        return true;
    }
    cell = Handle<Module>(CreateObject(index));
    return true;
}

Linker* FindContextLinker(Module* context) {
    if (context == nullptr) return nullptr;
    ParameterValue value;
    if (!context->GetParameterAtPath("Linker", value, nullptr)) return nullptr;
    // The cast below is unchecked, so the type is tested first; a context must put nothing but a
    // Linker in this List value.
    if (value.GetType() != ParameterType::kList) return nullptr;
    return static_cast<Linker*>(value.GetList());
}

}  // namespace vsdk
