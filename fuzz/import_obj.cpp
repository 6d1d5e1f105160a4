// import_obj.cpp: fuzz target loading one input as a Wavefront OBJ file, with models made
// both by material and by group.
#include "fuzz_support.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "sdk/sdk_state.h"

namespace {

void SetGroupByMaterial(bool on) {
    for (const vsdk::Handle<vsdk::Modeller>& modeller : vsdk::ProcessKernel()->Modellers()) {
        if (modeller->GetName().Equals("OBJ Modeller"))
            modeller->SetParameter("Group by Material", vsdk::ParameterValue::Boolean(on), nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vsdk::fuzz::EnsureEngine()) return 0;
    const std::string path = vsdk::fuzz::Folder() + "/input.obj";
    if (vsdk::fuzz::WriteInput(path, data, size)) {
        for (const bool byMaterial : {true, false}) {
            SetGroupByMaterial(byMaterial);
            vsdk::fuzz::OpenScene(path);
        }
    }
    std::remove(path.c_str());
    return 0;
}
