// test_platform.cpp: files, processor count, render priority and the build's identity.
#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace vsdk {
namespace {

TEST(Platform, FilesAndFolders) {
    EXPECT_TRUE(FileExists("/"));
    EXPECT_TRUE(FileExists("/usr"));
    EXPECT_FALSE(FileExists("/no/such/file/anywhere"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(OpenFile("/no/such/file/anywhere", "rb"), nullptr);
    FILE* self = OpenFile(__FILE__, "rb");
    ASSERT_NE(self, nullptr);
    std::fclose(self);
    EXPECT_EQ(GetResourcePath().Length(), 0u);
}

TEST(Platform, UniqueFilesBesideAPathAreNewAndReplaceTheTargetWhole) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vsdk_platform_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string target = (folder / "scene.xml").string();
    std::ofstream(target) << "old";

    // Each call gives a new empty file in the target's folder; the target is never one.
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const String name = CreateUniqueFileBeside(target.c_str());
        ASSERT_FALSE(name.IsEmpty());
        EXPECT_EQ(fs::path(name.CStr()).parent_path(), folder);
        EXPECT_EQ(fs::file_size(name.CStr()), 0u);
        EXPECT_TRUE(names.insert(name.CStr()).second) << name.CStr();
    }
    EXPECT_EQ(names.count(target), 0u);
    EXPECT_TRUE(CreateUniqueFileBeside((folder / "missing/scene.xml").c_str()).IsEmpty());
    EXPECT_TRUE(CreateUniqueFileBeside("").IsEmpty());

    const std::string fresh = *names.begin();
    std::ofstream(fresh) << "new";
    EXPECT_TRUE(SyncFile(fresh.c_str()));
    EXPECT_FALSE(SyncFile((folder / "missing").c_str()));
    // A folder in the way refuses the rename and both names stay as they were.
    fs::create_directory(folder / "taken");
    EXPECT_FALSE(ReplaceFile(fresh.c_str(), (folder / "taken").c_str()));
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_TRUE(ReplaceFile(fresh.c_str(), target.c_str()));
    EXPECT_FALSE(fs::exists(fresh));
    std::ifstream replaced(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "new");
    fs::remove_all(folder);
}

TEST(Platform, RenderPriorityStartsAtMinusTwoAndStoresAnyValue) {
    EXPECT_EQ(GetRenderPriority(), -2);
    SetRenderPriority(7);  // the range check belongs to the C interface
    EXPECT_EQ(GetRenderPriority(), 7);
    SetRenderPriority(-2);
}

TEST(Platform, IdentityOfThisBuild) {
    EXPECT_STREQ(GetVersionNumber(), "2.0.21");
    EXPECT_EQ(GetPlatformBits(), sizeof(void*) * 8);
#if defined(__linux__)
    EXPECT_STREQ(GetPlatformName(), "Linux");
#endif
    EXPECT_GE(GetProcessorCount(), 1);
}

}  // namespace
}  // namespace vsdk
