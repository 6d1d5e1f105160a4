// import_fixture.h: a started engine with an active scene "S" and a recorded log, and a
// folder of the running test's own that the import tests write their files into.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_log.h"
#include "kernel/kernel.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

namespace vsdk::modeller_test {

class ImportTest : public testing::Test {
  protected:
    /// prefix starts the folder's name ("vsdk_obj_"), the process and test names follow.
    explicit ImportTest(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 (m_prefix + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        log = new Log();
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
        BeforeScene();
        if (HasFatalFailure()) return;
        ASSERT_EQ(VSDK_NewScene("S"), 1);
    }
    void TearDown() override {
        VSDK_Shutdown();
        std::filesystem::remove_all(folder);
    }
    /// Runs between the engine's start and the new scene.
    virtual void BeforeScene() {}

    /// Writes bytes to name below the folder (making its folders); answers the path.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static int Load(const std::string& path) { return VSDK_ParseMessage(("Load " + path).c_str()); }
    static Scene& TheScene() { return *FindActiveScene(); }
    /// The Real parameter name of module (a failure when it has none).
    static float Real(Module& module, const char* name) {
        ParameterValue value;
        EXPECT_TRUE(module.GetParameter(name, value, nullptr)) << name;
        return value.GetReal();
    }
    static std::vector<uint32_t> Indices(Model& model) {
        const auto& list = static_cast<TriangularMesh&>(*model.surface).GetIndexList();
        return std::vector<uint32_t>(list.begin(), list.end());
    }

    std::filesystem::path folder;
    Log* log = nullptr;

  private:
    std::string m_prefix;
};

}  // namespace vsdk::modeller_test
