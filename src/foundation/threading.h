// threading.h: the threads and sleeps the engine uses, over the C++ standard library.
// A Thread runs one body at a time; the owner joins it before starting the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace vsdk {

/// A thread slot: started with a body, attached until joined.
class Thread {
  public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    /// Joins a thread that is still attached.
    ~Thread();

    /// Starts body on a new thread; false when a thread is still attached or cannot start.
    bool Start(std::function<void()> body);
    /// Waits for the thread to end; false when none is attached or when called from the
    /// thread itself (which would wait for itself forever).
    bool Join();
    bool IsAttached() const { return m_thread.joinable(); }
    /// True when the calling thread is this thread. Safe from the body itself while Start
    /// is still returning on the caller's thread.
    bool IsCurrent() const { return m_id.load() == std::this_thread::get_id(); }

  private:
    std::thread m_thread;
    // Written by the body before it runs and cleared after a join, never by the caller
    // while the body can read it: m_thread itself may still be being assigned then.
    std::atomic<std::thread::id> m_id{};
};

void SleepMicroseconds(uint32_t microseconds);

/// Asks for a scheduling priority of the calling thread (1 lowest to 5 highest). Render
/// threads run at the normal priority on this platform: the request changes nothing.
void RequestThreadPriority(int32_t priority);

}  // namespace vsdk
