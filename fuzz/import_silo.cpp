// import_silo.cpp: fuzz target loading one input as a Silo file through a Silo Modeller,
// which each new engine gets added to its modellers.
#include "fuzz_support.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "modellers/silo/silo_modeller.h"
#include "module/linker.h"
#include "module/module_template.h"
#include "module/module_type.h"
#include "sdk/sdk_state.h"

namespace {

// The Linker outlives the engine, so the entry is added once; each engine gets the kernel.
void AddSiloModeller() {
    vsdk::Kernel& kernel = *vsdk::ProcessKernel();
    vsdk::Linker& linker = kernel.GetLinker();
    int32_t index = linker.Lookup("Silo Modeller", vsdk::ModuleType::kModeller);
    if (index == -1) {
        index = linker.AddTemplate(vsdk::ModuleTemplate::Of<vsdk::SiloModeller>());
    }
    if (index < 0) return;
    linker.SetTemplateKernel(static_cast<uint32_t>(index), &kernel);
    for (const vsdk::Handle<vsdk::Modeller>& modeller : kernel.Modellers()) {
        if (modeller->GetName().Equals("Silo Modeller")) return;
    }
    VSDK_ParseMessage("./Modellers/Add Silo Modeller");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool restarted = false;
    if (!vsdk::fuzz::EnsureEngine(&restarted)) return 0;
    if (restarted) AddSiloModeller();
    const std::string path = vsdk::fuzz::Folder() + "/input.sia";
    if (vsdk::fuzz::WriteInput(path, data, size)) vsdk::fuzz::OpenScene(path);
    std::remove(path.c_str());
    return 0;
}
