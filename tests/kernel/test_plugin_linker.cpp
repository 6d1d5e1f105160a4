// test_plugin_linker.cpp: registering a module kind from a shared library.
// VSDK_TEST_MODULE_LIBRARY is the path of the test library built beside these tests.
#include "kernel/plugin_linker.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/process_state.h"

namespace vsdk {
namespace {

TEST(PluginLinker, LoadingALibraryRegistersItsKind) {
    PluginLinker linker;
    const int32_t index = linker.LoadModuleLibrary(VSDK_TEST_MODULE_LIBRARY);
    ASSERT_EQ(index, 0);
    ASSERT_EQ(linker.GetCount(), 1u);
    EXPECT_EQ(linker.GetType(0), ModuleType::kTexture);
    EXPECT_STREQ(linker.GetName(0), "Test Plugin Texture");
    EXPECT_STREQ(linker.GetVersion(0), "9.9");
    EXPECT_EQ(linker.Lookup("Test Plugin Texture", ModuleType::kTexture), 0);

    const Handle<Module> made(linker.CreateObject(index));
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_EQ(made->GetType(), ModuleType::kTexture);
    EXPECT_STREQ(made->GetName().CStr(), "Test Plugin Texture");

    // The library's own SetModuleKernel answers whether it was given a kernel.
    Kernel kernel;
    EXPECT_TRUE(linker.SetTemplateKernel(0, &kernel));
    EXPECT_FALSE(linker.SetTemplateKernel(0, nullptr));

    // Loaded again it gives a second entry; lookups find the first.
    EXPECT_EQ(linker.LoadModuleLibrary(VSDK_TEST_MODULE_LIBRARY), 1);
    EXPECT_EQ(linker.Lookup("Test Plugin Texture", ModuleType::kAny), 0);
}

TEST(PluginLinker, APathThatIsNoLibraryAddsNothing) {
    // A console log in the process log handle for the duration, so the warning is seen.
    const Handle<LogStream> saved = GetProcessLogHandle();
    GetProcessLogHandle() = Handle<LogStream>(new ConsoleLogStream());
    PluginLinker linker;
    // An empty path would open the program itself, and zlib is a library without entry points.
    const char* paths[] = {__FILE__, "/nonexistent/test_module_library.so", "", "libz.so.1"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(linker.LoadModuleLibrary(path), -1);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.rfind("Warning: ", 0), 0u) << log;
        EXPECT_EQ(log.back(), '\n');
        EXPECT_EQ(linker.GetCount(), 0u);
    }
    GetProcessLogHandle() = saved;
    // The plain Linker loads nothing, not even a real library.
    Linker plain;
    EXPECT_EQ(plain.LoadModuleLibrary(VSDK_TEST_MODULE_LIBRARY), -1);
    EXPECT_EQ(plain.GetCount(), 0u);
}

}  // namespace
}  // namespace vsdk
