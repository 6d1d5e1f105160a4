// importer_support.cpp: helpers the scene importers share.
// The label rule matches how every importer names the scene it fills.
#include "modellers/importer_support.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "module/bitmap_info_list.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/module_type.h"
#include "scene/scene.h"
#include "surfaces/surface.h"
#include "textures/constant_texture.h"

namespace vsdk {

namespace {

namespace fs = std::filesystem;

char LowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
    }
    return true;
}

/// The entry of folder named name in any ASCII case, a folder or not as asked; the exact
/// name first.
std::optional<fs::path> MatchInFolder(const fs::path& folder, const std::string& name,
                                      bool directory) {
    std::error_code error;
    // A file must be a regular one: FIFOs and devices are never tried as images.
    auto fits = [directory](const fs::path& path) {
        const FileKind kind = GetFileKind(path.c_str());
        return directory ? kind == FileKind::kFolder : kind == FileKind::kRegular;
    };
    const fs::path exact = folder / name;
    if (fits(exact)) return exact;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        if (!EqualsIgnoringCase(it->path().filename().string(), name)) continue;
        if (fits(it->path())) return it->path();
    }
    return std::nullopt;
}

/// Follows segments from folder, each matched in any case; the last names a file.
std::optional<fs::path> FollowAnyCase(fs::path folder, const std::vector<std::string>& segments) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (!last && (segment.empty() || segment == ".")) continue;
        if (!last && segment == "..") {
            folder /= segment;
            continue;
        }
        const std::optional<fs::path> next = MatchInFolder(folder, segment, !last);
        if (!next) return std::nullopt;
        folder = *next;
    }
    return folder;
}

/// The segments of a file name split at "/" and "\".
std::vector<std::string> Segments(const std::string& file) {
    std::vector<std::string> segments(1);
    for (const char c : file) {
        if (c == '/' || c == '\\') {
            segments.emplace_back();
        } else {
            segments.back().push_back(c);
        }
    }
    return segments;
}

}  // namespace

std::string NotAFileNote(const char* file) {
    const FileKind kind = GetFileKind(file);
    if (kind == FileKind::kRegular || kind == FileKind::kMissing) return std::string();
    return std::string(": it ") + DescribeFileKind(kind);
}

String ImportLabel(const String& file) {
    const std::string path = file.CStr() ? file.CStr() : "";
    const size_t separator = path.find_last_of("/\\");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    const size_t end = dot == std::string::npos || dot < start ? path.size() : dot;
    return String(path.substr(start, end - start).c_str());
}

int32_t LookupTemplate(Kernel& kernel, const char* name, uint32_t type, const char* warning) {
    const int32_t index = kernel.GetLinker().Lookup(name, type);
    if (index == -1 && warning != nullptr) kernel.GetLog() << warning;
    return index;
}

ImportTemplates LookupImportTemplates(Kernel& kernel, bool withDiffuseLight) {
    ImportTemplates templates;
    templates.mesh = LookupTemplate(kernel, "Triangular Mesh", ModuleType::kSurface,
                                    "Warning: Can not retrieve Triangular Mesh surface\n");
    templates.camera = LookupTemplate(kernel, "Pinhole Camera", ModuleType::kCamera,
                                      "Warning: Can not retrieve \"Pinhole Camera\"\n");
    if (withDiffuseLight) {
        templates.diffuseLight = LookupTemplate(kernel, "Diffuse Light", ModuleType::kEmittance,
                                                "Warning: Can not retrieve \"Diffuse Light\"\n");
    }
    templates.omni = LookupTemplate(kernel, "Omni Light", ModuleType::kEmittance,
                                    "Warning: Can not retrieve \"Omni Light\"\n");
    templates.spot = LookupTemplate(kernel, "Spot Light", ModuleType::kEmittance,
                                    "Warning: Can not retrieve \"Spot Light\"\n");
    templates.bump = LookupTemplate(kernel, "Bump Mapping", ModuleType::kIntersectionModifier,
                                    "Warning: Can not retrieve \"Bump Mapping\"\n");
    return templates;
}

bool HasImportExtension(const String& file, const char* extension) {
    const String dotted = String(".") + extension;
    return file.Length() >= dotted.Length() && file.EndsWith(dotted.CStr(), false);
}

Array<String> ImportExtensionList(const char* extension) {
    Array<String> extensions;
    extensions.Append(extension);
    return extensions;
}

Scene* ImportedScene(const Handle<Module>& target) {
    if (target.IsEmpty() || target->GetType() != ModuleType::kScene) return nullptr;
    return static_cast<Scene*>(target.Get());
}

Handle<Module> CreateFromTemplate(Kernel& kernel, int32_t index) {
    if (index == -1) return Handle<Module>();
    return Handle<Module>(kernel.CreateFromTemplate(index));
}

uint32_t WallSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

Handle<Surface> CreateMeshSurface(Kernel& kernel, int32_t index, const Array<Point3D>& vertices,
                                  const Array<Point3D>& normals, const Array<uint32_t>& indices,
                                  const bool* smooth) {
    Handle<Module> mesh = CreateFromTemplate(kernel, index);
    if (!mesh.IsEmpty() && mesh->GetType() == ModuleType::kSurface) {
        // The kernel in the context takes the mesh's warnings about unknown vertices.
        ModuleGroup context;
        context.Members().Append(&kernel);
        // The mesh copies the lists; the values only point at them.
        bool set = mesh->SetParameter(
            "Vertex List", ParameterValue::List(const_cast<Array<Point3D>*>(&vertices)), &context);
        if (set && normals.Size() > 0) {
            set = mesh->SetParameter("Normal List",
                                     ParameterValue::List(const_cast<Array<Point3D>*>(&normals)),
                                     &context);
        }
        set = set && mesh->SetParameter(
                         "Index List", ParameterValue::List(const_cast<Array<uint32_t>*>(&indices)),
                         &context);
        if (set && smooth != nullptr)
            set = mesh->SetParameter("Smooth", ParameterValue::Boolean(*smooth), &context);
        if (set) return Handle<Surface>::StaticCast(mesh);
    }
    kernel.GetLog() << "Error: Can not set proper triangular mesh surface\n";
    return Handle<Surface>();
}

Handle<Texture> ColorTexture(float r, float g, float b) {
    if (!(r > 0) && !(g > 0) && !(b > 0)) return Handle<Texture>();
    return Handle<Texture>(new ConstantTexture(RGB(r, g, b)));
}

bool RetrieveImages(Kernel& kernel, const char* file, BitmapInfo& info) {
    info = kernel.RetrieveBitmap(file, -1);
    return !info.color.IsEmpty() || !info.alpha.IsEmpty() || !info.image.IsEmpty();
}

bool RetrieveTextureImages(Kernel& kernel, const std::string& file, TextureLookup& lookup,
                           BitmapInfo& info) {
    if (lookup.missing.count(file) != 0) {
        info = BitmapInfo();
        return false;
    }
    if (RetrieveImages(kernel, file.c_str(), info)) return true;
    std::vector<std::string> segments = Segments(file);
    const bool absolute = segments.size() > 1 && segments[0].empty();
    const fs::path model =
        lookup.modelDirectory.empty() ? fs::path(".") : fs::path(lookup.modelDirectory);
    std::vector<std::optional<fs::path>> candidates;
    if (absolute) {
        candidates.push_back(
            FollowAnyCase("/", std::vector<std::string>(segments.begin() + 1, segments.end())));
    } else {
        candidates.push_back(FollowAnyCase(model, segments));
    }
    const std::vector<std::string> leaf = {segments.back()};
    if (segments.size() > 1) candidates.push_back(FollowAnyCase(model, leaf));
    if (const std::optional<fs::path> textures = MatchInFolder(model, "textures", true))
        candidates.push_back(FollowAnyCase(*textures, leaf));
    for (const std::optional<fs::path>& candidate : candidates) {
        if (candidate && RetrieveImages(kernel, candidate->string().c_str(), info)) return true;
    }
    if (lookup.missing.insert(file).second) {
        const std::string note = NotAFileNote(absolute ? file.c_str() : (model / file).c_str());
        kernel.GetLog() << "Warning: Can not load texture file " << file.c_str() << note.c_str()
                        << "\n";
    }
    info = BitmapInfo();
    return false;
}

}  // namespace vsdk
