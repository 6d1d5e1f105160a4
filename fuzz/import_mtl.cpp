// import_mtl.cpp: fuzz target reading one input as an MTL library and converting every
// material it holds, as an OBJ import does.
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "modellers/obj/mtl_reader.h"
#include "modellers/obj/obj_modeller.h"
#include "modifiers/hit_modifier.h"
#include "module/linker.h"
#include "module/module_type.h"
#include "sdk/sdk_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vsdk::fuzz::EnsureEngine()) return 0;
    const std::string path = vsdk::fuzz::Folder() + "/input.mtl";
    if (vsdk::fuzz::WriteInput(path, data, size)) {
        VSDK_NewScene("Fuzz");
        // An OBJ import looks the bump template up; here nothing else does.
        vsdk::GetOBJModellerShared().bumpTemplate = vsdk::ProcessKernel()->GetLinker().Lookup(
            "Bump Mapping", vsdk::ModuleType::kIntersectionModifier);
        vsdk::OBJModeller modeller;
        modeller.SetKernel(vsdk::ProcessKernel());
        for (const bool strict : {false, true}) {
            std::vector<std::unique_ptr<vsdk::OBJMaterial>> materials;
            vsdk::readMTLFile(path, materials, strict);
            for (const auto& material : materials) {
                modeller.ConvertMaterial(*material);
                modeller.MakeBumpModifier(material->bumpMap, material->bumpMultiplier,
                                          material->bumpPlacement);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
