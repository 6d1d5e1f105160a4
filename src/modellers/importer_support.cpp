// importer_support.cpp: helpers the scene importers share.
// The label rule matches how every importer names the scene it fills.
#include "modellers/importer_support.h"

#include <ctime>
#include <string>

#include "kernel/kernel.h"
#include "kernel/linker.h"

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

}  // namespace vsdk
