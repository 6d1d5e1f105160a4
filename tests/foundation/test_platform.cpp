// test_platform.cpp: files, processor count, render priority and the build's identity.
#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/input_file.h"
#include "support/fifo_guard.h"
#include "support/file_size_limit.h"
#include "support/scratch_folder.h"

namespace vsdk {
namespace {

TEST(Platform, FilesAndFolders) {
    // Folders count as existing too, not just regular files.
    EXPECT_TRUE(FileExists("/"));
    EXPECT_TRUE(FileExists("/usr"));
    EXPECT_FALSE(FileExists("/no/such/file/anywhere"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(OpenFile("/no/such/file/anywhere", "rb"), nullptr);
    // The test's own source is a file known to exist where it was built. The path comes from the
    // compiler, so the test has to run where that path still resolves.
    FILE* self = OpenFile(__FILE__, "rb");
    ASSERT_NE(self, nullptr);
    std::fclose(self);
    EXPECT_EQ(GetResourcePath().Length(), 0u);
}

TEST(Platform, UniqueFilesBesideAPathAreNewAndReplaceTheTargetWhole) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs apart, and removing the folder first clears what an
    // earlier process with the same id may have left.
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
        // The insertion reports false for a name already in the set, so a repeated name fails at
        // once. The files stay on disk during the loop, so every new name has to avoid the earlier
        // ones.
        EXPECT_TRUE(names.insert(name.CStr()).second) << name.CStr();
    }
    EXPECT_EQ(names.count(target), 0u);
    // Failure is reported as an empty name: once for a folder that does not exist, once for an
    // empty path.
    EXPECT_TRUE(CreateUniqueFileBeside((folder / "missing/scene.xml").c_str()).IsEmpty());
    EXPECT_TRUE(CreateUniqueFileBeside("").IsEmpty());

    const std::string fresh = *names.begin();
    // The temporary stream is destroyed at the end of the statement, so the text is written and
    // the file closed before SyncFile opens it by name.
    std::ofstream(fresh) << "new";
    EXPECT_TRUE(SyncFile(fresh.c_str()));
    EXPECT_FALSE(SyncFile((folder / "missing").c_str()));
    // A folder in the way refuses the rename and both names stay as they were.
    fs::create_directory(folder / "taken");
    EXPECT_FALSE(ReplaceFile(fresh.c_str(), (folder / "taken").c_str()));
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_TRUE(ReplaceFile(fresh.c_str(), target.c_str()));
    // The new file was moved, not copied: its old name is gone and the target now reads "new".
    EXPECT_FALSE(fs::exists(fresh));
    std::ifstream replaced(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "new");
    fs::remove_all(folder);
}

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty check existence separately.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The order of the names is unspecified, so comparing the result with a list is only dependable
// for at most one entry. Iterating over a missing folder throws.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A write that cannot finish (here the file size limit, as a full disk) leaves the old file
// as it was and no piece of the new one, neither under the target's name nor beside it.
TEST(Platform, DataReplacesAFileWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vsdk_platform_data_" + std::to_string(::getpid()));
    // Smaller than both the 10000 old bytes and the 12000 new ones, so a limited write stops
    // partway through the data rather than before the first byte.
    constexpr size_t kLimit = 4096;
    const std::string old(10000, 'o');
    const std::string data(12000, 'n');
    struct Case {
        const char* what;
        const char* name;
        bool oldFile;
        bool full;
        bool written;
        const char* reason;
    };
    const Case cases[] = {
        {"new file", "image.png", false, false, true, ""},
        {"old file replaced", "image.png", true, false, true, ""},
        {"full disk, old file", "image.png", true, true, false, "File too large"},
        {"full disk, new file", "image.tif", false, true, false, "File too large"},
        {"missing folder", "missing/image.png", false, false, false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, so a leftover seen at the end can only come from
        // that case.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path target = folder / c.name;
        // Written before the limit is set, because the old file is itself larger than the limit.
        if (c.oldFile) std::ofstream(target, std::ios::binary) << old;
        String reason;
        bool written = false;
        {
            // The optional lets only the "full" cases create the limit. It is destroyed at the
            // closing brace, before the checks below, and covers nothing but the one call.
            std::optional<test_support::FileSizeLimit> limit;
            if (c.full) limit.emplace(kLimit);
            written = ReplaceFileWithData(target.c_str(), data.data(), data.size(), reason);
        }
        EXPECT_EQ(written, c.written);
        if (c.written) {
            // Compares inside EXPECT_TRUE so that a failure does not print 12000 characters.
            EXPECT_TRUE(ReadWhole(target) == data) << "not the new data";
        } else {
            EXPECT_STREQ(reason.CStr(), c.reason);
            // After a failure the target exists exactly when it did before, so a failed first
            // write must not leave a partial file under that name.
            EXPECT_EQ(fs::exists(target), c.oldFile);
            if (c.oldFile) {
                EXPECT_TRUE(ReadWhole(target) == old) << "the old file changed";
            }
        }
        // The folder may hold the target and nothing else, which catches temporary files left
        // beside it. When nothing was written and no old file existed, it must be empty.
        const std::vector<std::string> expected =
            c.oldFile || c.written ? std::vector<std::string>{target.filename().string()}
                                   : std::vector<std::string>{};
        // In the "missing folder" case there is no parent to list, and listing it would throw.
        if (fs::exists(target.parent_path())) {
            EXPECT_EQ(NamesIn(target.parent_path()), expected);
        }
    }
    fs::remove_all(folder);
}

// The answer covers both new names and existing files, and the reason text separates the failures:
// a missing folder, a file used as a folder, a folder under the target's own name, and an empty
// path.
TEST(Platform, CanCreateFileChecksTheFolderAndMakesNothing) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vsdk_platform_create_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "old.png") << "old";
    struct Case {
        std::string path;
        bool possible;
        const char* reason;
    };
    const Case cases[] = {
        {(folder / "new.png").string(), true, ""},
        {(folder / "old.png").string(), true, ""},
        {(folder / "missing/new.png").string(), false, "No such file or directory"},
        {(folder / "old.png/new.png").string(), false, "Not a directory"},
        {(folder / "sub").string(), false, "Is a directory"},
        {"", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        String reason;
        EXPECT_EQ(CanCreateFile(c.path.c_str(), reason), c.possible);
        EXPECT_STREQ(reason.CStr(), c.reason);
    }
    // The two entries are "old.png" and "sub", both made by the setup. A probe that created
    // "new.png" and left it would make three.
    EXPECT_EQ(NamesIn(folder).size(), 2u);
    // Opening the existing file for writing as a probe could have truncated it, so its contents
    // are checked as well.
    EXPECT_EQ(ReadWhole(folder / "old.png"), "old");
    fs::remove_all(folder);
}

// Opening a FIFO for reading normally blocks until a writer appears, so the kind has to be settled
// without such an open. A regression here could show as a hanging test rather than a failed check.
TEST(Platform, OnlyRegularFilesOpenForReadingAndNothingWaitsOnAFifo) {
    const test_support::ScratchFolder scratch;
    std::ofstream("file.txt") << "text";
    std::filesystem::create_directory("folder");
    const test_support::FifoGuard fifo("fifo");
    struct Case {
        const char* path;
        FileKind kind;
    };
    const Case cases[] = {
        {"file.txt", FileKind::kRegular}, {"folder", FileKind::kFolder},
        {"fifo", FileKind::kOther},       {"/dev/null", FileKind::kOther},
        {"missing", FileKind::kMissing},  {"", FileKind::kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileKind(c.path), c.kind);
        // Starts as kRegular so that the other kinds can only match if the call really stores one,
        // even when it returns null.
        FileKind kind = FileKind::kRegular;
        FILE* file = OpenRegularFile(c.path, "rb", &kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(file != nullptr, c.kind == FileKind::kRegular);
        if (file != nullptr) {
            // The zeroed buffer is longer than the four bytes read, so the text stays terminated
            // for the string comparison.
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, file), 4u);
            EXPECT_STREQ(text, "text");
            std::fclose(file);
        }
    }
    EXPECT_STREQ(DescribeFileKind(FileKind::kFolder), "is a folder");
    EXPECT_STREQ(DescribeFileKind(FileKind::kOther), "is not a regular file");
    // Reading only: a mode that writes opens nothing.
    EXPECT_EQ(OpenRegularFile("file.txt", "r+", nullptr), nullptr);
    // The null kind pointer is accepted here, so callers that need no reason may leave it out. Had
    // this mode really opened the file, it would also have emptied it.
    EXPECT_EQ(OpenRegularFile("file.txt", "wb", nullptr), nullptr);
}

TEST(Platform, InputFileReadsSeeksAndTellsLikeAFileStream) {
    const test_support::ScratchFolder scratch;
    // Longer than the buffer's window, so that seeks cross a refill.
    std::string text;
    // The growing numbers make positions distinguishable: a read from a wrong offset yields a
    // different number instead of text that happens to match.
    for (int i = 0; text.size() < 3 * InputFileBuffer::kWindowSize; ++i)
        text += std::to_string(i) + "\n";
    std::ofstream("lines.txt", std::ios::binary) << text;

    InputFile file("lines.txt");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Kind(), FileKind::kRegular);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
    file.clear();
    file.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<size_t>(file.tellg()), text.size());
    // Lies 17 bytes past the first window, while the previous seek went to the end of the text, at
    // least three windows in. The seek back therefore has to load other data.
    const size_t middle = InputFileBuffer::kWindowSize + 17;
    file.seekg(static_cast<std::streamoff>(middle), std::ios::beg);
    std::string word;
    file >> word;
    // The expected word runs from the seek position up to the next newline, so a seek into the
    // middle of a number must yield just its tail.
    EXPECT_EQ(word, text.substr(middle, text.find('\n', middle) - middle));
    // Extraction stops in front of the newline, so the reported position is that of the newline
    // and not one past it.
    EXPECT_EQ(static_cast<size_t>(file.tellg()), text.find('\n', middle));
    // A relative seek must count from the position the reader has reached, not from how far the
    // buffer has read ahead.
    file.seekg(-3, std::ios::cur);
    EXPECT_EQ(static_cast<size_t>(file.tellg()), text.find('\n', middle) - 3);

    std::filesystem::create_directory("folder");
    const test_support::FifoGuard fifo("fifo");
    for (const char* name : {"folder", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        // Construction itself must report the failure through the stream state, and a read must
        // then end at once instead of waiting on the FIFO.
        InputFile other(name);
        EXPECT_FALSE(other.IsOpen());
        EXPECT_FALSE(other.good());
        EXPECT_EQ(other.get(), std::char_traits<char>::eof());
    }
    EXPECT_EQ(InputFile("folder").Kind(), FileKind::kFolder);
    EXPECT_EQ(InputFile("fifo").Kind(), FileKind::kOther);
}

// The priority is state shared by the whole process, so the first check holds only if nothing has
// changed it earlier.
TEST(Platform, RenderPriorityStartsAtMinusTwoAndStoresAnyValue) {
    EXPECT_EQ(GetRenderPriority(), -2);
    SetRenderPriority(7);  // the range check belongs to the C interface
    EXPECT_EQ(GetRenderPriority(), 7);
    // Puts the starting value back, so that other tests and repeated runs in this process find -2
    // again.
    SetRenderPriority(-2);
}

TEST(Platform, IdentityOfThisBuild) {
    // The version is written out here, so changing the build's version means changing this line
    // too.
    EXPECT_STREQ(GetVersionNumber(), "2.0.21");
    // The width follows from the pointer size: 8 bytes give 64.
    EXPECT_EQ(GetPlatformBits(), sizeof(void*) * 8);
#if defined(__linux__)
    EXPECT_STREQ(GetPlatformName(), "Linux");
#endif
    EXPECT_GE(GetProcessorCount(), 1);
}

}  // namespace
}  // namespace vsdk
