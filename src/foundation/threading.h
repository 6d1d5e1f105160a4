// threading.h: the threads and sleeps the engine uses, over the C++ standard library.
// A Thread runs one body at a time; the owner joins it before starting the next. A
// ReusableThread runs its bodies one after another on one system thread that waits between them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    /// Lets go of the attached thread without waiting for it: for a thread that a fork left in
    /// the parent, which does not run in this process and so can never be joined here.
    void Abandon();
    /// True when the calling thread is this thread. Safe from the body itself while Start
    /// is still returning on the caller's thread.
    bool IsCurrent() const { return m_id.load() == std::this_thread::get_id(); }

  private:
    std::thread m_thread;
    // Written by the body before it runs and cleared after a join, never by the caller
    // while the body can read it: m_thread itself may still be being assigned then.
    std::atomic<std::thread::id> m_id{};
};

/// A system thread kept for body after body: a new body costs a wake-up, not the creation of
/// a thread, its stack mapping and the page faults of that stack.
class ReusableThread {
  public:
    ReusableThread() = default;
    ReusableThread(const ReusableThread&) = delete;
    ReusableThread& operator=(const ReusableThread&) = delete;
    /// Waits for a body under way, then ends the thread.
    ~ReusableThread();

    /// Hands body to the thread, starting it on first use; false while an earlier body
    /// still runs or when no thread can start.
    bool Run(std::function<void()> body);
    /// Waits until the body handed over last has returned; false when none was handed over
    /// since the last wait or when called from the thread itself.
    bool Wait();
    bool IsCurrent() const { return m_thread.IsCurrent(); }

  private:
    /// What the owner and the thread share.
    struct Handoff {
        std::mutex mutex;
        // Signalled when a body or the end is handed over.
        std::condition_variable handed;
        // Signalled when a body has returned.
        std::condition_variable returned;
        std::function<void()> body;
        bool busy = false;
        bool waited = true;
        bool ending = false;
    };

    static void Loop(Handoff& handoff);
    /// In a child of a fork made after the thread started: lets go of the parent's thread,
    /// which does not run here, and of what it shared; true when it did.
    bool LetGoOfForkedThread();

    std::unique_ptr<Handoff> m_handoff = std::make_unique<Handoff>();
    // The process that started the thread.
    int64_t m_process = 0;
    Thread m_thread;
};

void SleepMicroseconds(uint32_t microseconds);

/// Asks for a scheduling priority of the calling thread (1 lowest to 5 highest). Render
/// threads run at the normal priority on this platform: the request changes nothing.
void RequestThreadPriority(int32_t priority);

}  // namespace vsdk
