// scratch_folder.h: a new temporary folder that a test works in, removed when the test ends.
// For code that names its files relative to the working folder, wherever the tests are run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vsdk::test_support {

/// Makes a new folder below the system's temporary folder the working folder; on destruction
/// returns to the folder the test started in and removes the new one with all it holds.
class ScratchFolder {
  public:
    ScratchFolder() : m_origin(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vsdk-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder: " << pattern;
            return;
        }
        m_path = pattern;
        std::filesystem::current_path(m_path);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::current_path(m_origin, error);
        if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_origin;
    std::filesystem::path m_path;
};

}  // namespace vsdk::test_support
