// test_module_library.cpp: a module library for the plug-in Linker tests, one texture kind.
// Built as a MODULE library; only the entry points below are exported.
#include "module/module_type.h"
#include "textures/texture.h"

namespace {

constexpr const char* kName = "Test Plugin Texture";

class TestPluginTexture final : public vsdk::Texture {
  public:
    vsdk::String GetName() const override { return kName; }
};

vsdk::Kernel* g_kernel = nullptr;

}  // namespace

#define VSDK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

VSDK_TEST_EXPORT uint32_t GetModuleType() {
    return vsdk::ModuleType::kTexture;
}

VSDK_TEST_EXPORT vsdk::Module* GetNewObject() {
    return new TestPluginTexture();
}

VSDK_TEST_EXPORT const char* GetModuleName() {
    return kName;
}

VSDK_TEST_EXPORT const char* GetModuleVersion() {
    return "9.9";
}

VSDK_TEST_EXPORT bool SetModuleKernel(vsdk::Kernel* kernel) {
    g_kernel = kernel;
    return kernel != nullptr;
}
