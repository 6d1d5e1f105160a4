// importer_support.cpp: helpers the scene importers share.
// The label rule matches how every importer names the scene it fills.
#include "modellers/importer_support.h"

#include <ctime>
#include <string>

#include "kernel/bitmap_info_list.h"
#include "kernel/kernel.h"
#include "kernel/linker.h"
#include "kernel/module_group.h"
#include "kernel/module_type.h"
#include "surfaces/surface.h"
#include "textures/constant_texture.h"

namespace vsdk {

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

Handle<Module> CreateFromTemplate(Kernel& kernel, int32_t index) {
    if (index == -1) return Handle<Module>();
    return Handle<Module>(kernel.GetLinker().CreateObject(index));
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

}  // namespace vsdk
