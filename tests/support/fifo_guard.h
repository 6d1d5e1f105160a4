// fifo_guard.h: a FIFO for tests of readers that must refuse it, which cannot hang the test.
// Should a reader wait on the FIFO after all, a writer comes by after a bound and frees it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vsdk::test_support {

/// Makes a FIFO at path. If the guard still lives after the bound, it opens the FIFO every
/// few milliseconds for writing and closes it again, so that a reader blocked in open or
/// read returns (with no bytes) and the test fails on its result instead of hanging.
class FifoGuard {
  public:
    explicit FifoGuard(std::string path, std::chrono::seconds bound = std::chrono::seconds(30))
        : m_path(std::move(path)) {
        if (::mkfifo(m_path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "no FIFO at " << m_path;
            return;
        }
        m_watch = std::thread([this, bound] { Watch(bound); });
    }
    ~FifoGuard() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable()) m_watch.join();
        ::unlink(m_path.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    const std::string& Path() const { return m_path; }

  private:
    void Watch(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, bound, [this] { return m_done; })) return;
        ADD_FAILURE() << "a reader waited on the FIFO " << m_path;
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; })) {
            // Read-write never blocks on a FIFO; closing it ends a blocked reader's read.
            const int descriptor = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK);
            if (descriptor >= 0) ::close(descriptor);
        }
    }

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch;
};

}  // namespace vsdk::test_support
