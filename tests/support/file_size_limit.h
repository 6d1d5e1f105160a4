// file_size_limit.h: makes writes past a file size fail, as they do on a full disk.
// Needs neither root nor a mount: the limit is the process's own and is put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace vsdk::test_support {

/// While it lives, a write that would take any file of the process past bytes fails with
/// EFBIG ("File too large"). The signal such a write also raises is ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0) {
            ADD_FAILURE() << "no file size limit to read";
            return;
        }
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!m_set) ADD_FAILURE() << "the file size limit could not be set";
    }
    ~FileSizeLimit() {
        if (m_set) ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_saved{};
    bool m_set = false;
    void (*m_savedSignal)(int) = SIG_DFL;
};

}  // namespace vsdk::test_support
