// gate.h: a one-way signal from one test thread to another, and a bounded poll.
// A wait gives up after its bound, so a broken hand-over fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vsdk::test_support {

/// Long enough for a busy two-core machine; only a hand-over that never comes runs it out.
inline constexpr std::chrono::seconds kGateWait{120};

/// Closed until Open; stays open.
class Gate {
  public:
    void Open() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    /// True once open; false when bound runs out first.
    bool WaitFor(std::chrono::seconds bound = kGateWait) {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, bound, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

/// Polls done() until it holds; false once bound runs out (only a stuck hand-over reaches it).
template <class Done>
bool PollUntil(Done done, std::chrono::seconds bound = kGateWait) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vsdk::test_support
