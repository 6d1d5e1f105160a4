// kernel_load.cpp: loading files into the kernel and resolving the files they refer to.
// The modellers parse; the kernel decides by the file's content kind where the result goes.
#include <type_traits>
#include <utility>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "foundation/platform.h"
#include "image_handlers/image_handler.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "kernel/render_settings.h"
#include "module/process_state.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The later of the last "/" and the last "\", or kNotFound.
uint32_t LastSeparator(const String& path) {
    const uint32_t slash = path.FindChar('/', String::kAll, 0);
    const uint32_t backslash = path.FindChar('\\', String::kAll, 0);
    if (slash == String::kNotFound) return backslash;
    if (backslash == String::kNotFound) return slash;
    return std::max(slash, backslash);
}

// The first separator at or after from, or kNotFound.
uint32_t NextSeparator(const String& path, uint32_t from) {
    for (uint32_t i = from; i < path.Length(); ++i) {
        if (IsSeparator(path[i])) return i;
    }
    return String::kNotFound;
}

// The index of the cell holding the same block as cell, or -1.
template <class T>
int32_t FindCell(const Array<Handle<T>>& list, const Handle<T>& cell) {
    for (int32_t i = 0; i < list.Size(); ++i) {
        if (list[static_cast<uint32_t>(i)] == cell) return i;
    }
    return -1;
}

}  // namespace

bool Kernel::Load(const String& file, int32_t* index) {
    // What a file may hold, each with its import; a file of any other kind loads nothing.
    struct ContentImport {
        uint32_t kind;
        bool (Kernel::*import)(Modeller&, const String&);
    };
    static constexpr ContentImport kContentImports[] = {
        {ModuleType::kScene, &Kernel::ImportScene},
        {ModuleType::kKernel, &Kernel::ImportKernel},
        {ModuleType::kRenderSettings, &Kernel::ImportRenderSettings},
        {ModuleType::kMaterialLibrarian, &Kernel::ImportMaterialLibrary},
    };
    const uint32_t separator = LastSeparator(file);
    GetLoadedFileDirectory() =
        separator == String::kNotFound ? String() : file.Substring(0, separator);
    GetSceneComment() = String();

    bool claimed = false;
    for (int32_t i = 0; i < Modellers().Size(); ++i) {
        Handle<Modeller>& cell = Modellers()[static_cast<uint32_t>(i)];
        // Filled before it becomes active, so that the active entry is the modeller tried.
        cell.GetOrCreate();
        SetActiveModeller(cell);
        // A kernel file rebuilds the lists while its modeller runs: hold the modeller.
        const Handle<Modeller> modeller = cell;
        modeller->SetKernel(this);
        if (!modeller->CanImport(file)) continue;
        claimed = true;
        const uint32_t kind = modeller->GetFileType(file);
        bool loaded = false;
        for (const ContentImport& entry : kContentImports) {
            if (entry.kind == kind) loaded = (this->*entry.import)(*modeller, file);
        }
        if (loaded) {
            AdoptListMembers();
            if (index) *index = i;
            return true;
        }
    }
    if (!claimed) {
        // A name that is no file is told apart from a file of a format no modeller knows.
        const FileKind kind = GetFileKind(file.CStr());
        GetLog() << "Error: no modeller reads " << file;
        if (kind != FileKind::kRegular) GetLog() << ": it " << DescribeFileKind(kind);
        GetLog() << "\n";
    }
    if (index) *index = -1;
    return false;
}

bool Kernel::LoadRenderSettings(const String& file, int32_t* index) {
    for (int32_t i = 0; i < Modellers().Size(); ++i) {
        Handle<Modeller>& cell = Modellers()[static_cast<uint32_t>(i)];
        cell.GetOrCreate();
        const Handle<Modeller> modeller = cell;
        modeller->SetKernel(this);
        if (!modeller->CanImport(file) ||
            modeller->GetFileType(file) != ModuleType::kRenderSettings) {
            continue;
        }
        if (ImportRenderSettings(*modeller, file)) {
            AdoptListMembers();
            if (index) *index = i;
            return true;
        }
    }
    if (index) *index = -1;
    return false;
}

bool Kernel::ImportScene(Modeller& modeller, const String& file) {
    const Handle<Scene> previous = ActiveScene();
    const Handle<Scene> scene(new Scene());
    SetActiveScene(scene);
    if (!modeller.Import(file, scene)) {
        if (previous.IsEmpty()) {
            ActiveScene().Reset();
        } else {
            SetActiveScene(previous);
        }
        return false;
    }
    const int32_t replaced = previous.IsEmpty() ? -1 : FindCell(Scenes(), previous);
    if (replaced >= 0) {
        if (Scenes()[static_cast<uint32_t>(replaced)] == ActiveScene()) ActiveScene().Reset();
        Scenes().Remove(static_cast<uint32_t>(replaced), 1);
        if (ActiveScene().IsEmpty() && Scenes().Size() > 0) ActiveScene() = Scenes()[0];
        AddScene(scene);
        SetActiveScene(scene);
    } else {
        AddScene(scene);
        if (FindCell(Scenes(), ActiveScene()) < 0) SetActiveScene(scene);
    }
    AppendLibraryBitmaps(scene->bitmaps);
    return true;
}

bool Kernel::ImportKernel(Modeller& modeller, const String& file) {
    Kernel copy(*this);
    for (KernelList list : {KernelList::kRayTracers, KernelList::kIrradianceEstimators,
                            KernelList::kDirectLightEstimators, KernelList::kEnvironments,
                            KernelList::kFilters, KernelList::kScenes}) {
        VisitList(list, [](auto& members, auto& active) {
            members = std::remove_reference_t<decltype(members)>();
            active.Reset();
            return 0;
        });
    }
    if (!modeller.Import(file, Handle<Kernel>::Borrow(this))) {
        *this = copy;
        return false;
    }
    // The running kernel keeps its own modellers, image handlers, interfaces and libraries;
    // whatever the file named for them leaves with the copy.
    std::swap(Modellers(), copy.Modellers());
    std::swap(ActiveModeller(), copy.ActiveModeller());
    std::swap(ImageHandlers(), copy.ImageHandlers());
    std::swap(ActiveImageHandler(), copy.ActiveImageHandler());
    std::swap(Interfaces(), copy.Interfaces());
    std::swap(ActiveInterface(), copy.ActiveInterface());
    std::swap(Libraries(), copy.Libraries());
    std::swap(ActiveLibrary(), copy.ActiveLibrary());
    // Only the settings that belong to the saved scene (the display encoding) pass from the
    // file's image handlers to the kernel's handler of the same label.
    for (const Handle<ImageHandler>& saved : copy.ImageHandlers()) {
        if (saved.IsEmpty()) continue;
        for (Handle<ImageHandler>& own : ImageHandlers()) {
            if (!own.IsEmpty() && own.Get() != saved.Get() && own->MatchesLabel(saved->GetLabel()))
                own->TakeSavedSettings(*saved);
        }
    }
    Handle<Scene>& active = GetActiveScene();
    if (!active.IsEmpty()) AppendLibraryBitmaps(active->bitmaps);
    return true;
}

bool Kernel::ImportRenderSettings(Modeller& modeller, const String& file) {
    const Handle<RenderSettings> settings(new RenderSettings(m_linker));
    if (!modeller.Import(file, settings)) return false;
    ApplyRenderSettings(*settings);
    return true;
}

bool Kernel::ImportMaterialLibrary(Modeller& modeller, const String& file) {
    // The import registers the library's images in the active scene's cache; it starts
    // from an empty cache, so that afterwards the cache holds exactly the library's images.
    Array<BitmapInfoEntry> saved;
    const Handle<Scene> scene = ActiveScene();
    const bool hadScene = !scene.IsEmpty();
    if (hadScene) std::swap(scene->bitmaps, saved);

    const Handle<MaterialLibrarian> previous = ActiveLibrary();
    const Handle<MaterialLibrarian> library(new MaterialLibrarian());
    SetActiveMaterialLibrary(library);
    const bool imported = modeller.Import(file, library);
    if (imported) {
        Libraries().Append(library);
        if (ActiveLibrary().IsEmpty()) ActiveLibrary() = Libraries()[0];
        if (!ActiveScene().IsEmpty()) std::swap(ActiveScene()->bitmaps, library->bitmaps);
    } else {
        SetActiveMaterialLibrary(previous);
    }

    if (!hadScene) {
        // A scene that the import's image loading created stays listed, but not active.
        GetActiveScene().Reset();
    } else {
        std::swap(scene->bitmaps, saved);
        if (imported) {
            scene->bitmaps.InsertRange(static_cast<uint32_t>(scene->bitmaps.Size()),
                                       static_cast<uint32_t>(library->bitmaps.Size()),
                                       library->bitmaps.Data());
        }
    }
    return imported;
}

void Kernel::ApplyRenderSettings(RenderSettings& settings) {
    // The lists first, then their active members.
    RenderSettings::ForEachList(settings, [&]<class T>(Array<Handle<T>>& members, Handle<T>&) {
        m_lists.List<T>().members = members;
    });
    RenderSettings::ForEachList(settings, [&]<class T>(Array<Handle<T>>&, Handle<T>& active) {
        m_lists.List<T>().active = active;
    });
    AdoptListMembers();
    // The settings' own global settings stay with the settings: a scene keeps its own.
    Handle<Scene>& scene = GetActiveScene();
    if (scene.IsEmpty()) return;
    if (scene->globalSettings.IsEmpty()) {
        scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    }
}

void Kernel::AppendLibraryBitmaps(Array<BitmapInfoEntry>& list) {
    for (Handle<MaterialLibrarian>& cell : Libraries()) {
        const Array<BitmapInfoEntry>& entries = cell.GetOrCreate()->bitmaps;
        list.InsertRange(static_cast<uint32_t>(list.Size()), static_cast<uint32_t>(entries.Size()),
                         entries.Data());
    }
}

String Kernel::ResolveFilePath(const String& file) const {
    const String& directory = GetLoadedFileDirectory();
    const uint32_t separator = LastSeparator(file);
    const bool hasSeparator = separator != String::kNotFound;
    const String bareName = hasSeparator ? file.Substring(separator + 1, String::kAll) : file;
    auto exists = [](const String& candidate) { return FileExists(candidate.CStr()); };

    if (!hasSeparator || separator != 0) {
        const String candidate = directory + file;
        if (exists(candidate)) return candidate;
    }
    if (hasSeparator && separator != 0) {
        const String candidate = directory + bareName;
        if (exists(candidate)) return candidate;
    }
    if (exists(file)) return file;
    if (hasSeparator && exists(bareName)) return bareName;

    const String& comment = GetSceneComment();
    if (comment.IsEmpty() || file.IsEmpty()) return String();
    // The common leading folders of the saved location and the path, whole segments only.
    uint32_t common = 0;
    for (;;) {
        const uint32_t a = NextSeparator(comment, common);
        const uint32_t b = NextSeparator(file, common);
        if (a == String::kNotFound || b == String::kNotFound || a != b) break;
        bool same = true;
        for (uint32_t i = common; i < a && same; ++i)
            same = comment[i] == file[i];
        if (!same) break;
        common = a + 1;
    }
    uint32_t depth = 0;
    for (uint32_t i = common; i < comment.Length(); ++i)
        depth += IsSeparator(comment[i]) ? 1 : 0;
    String candidate = directory;
    for (uint32_t i = 0; i < depth; ++i)
        candidate = candidate + "../";
    candidate = candidate + file.Substring(common, String::kAll);
    return exists(candidate) ? candidate : String();
}

}  // namespace vsdk
