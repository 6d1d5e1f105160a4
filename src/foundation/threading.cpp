// threading.cpp: threads and sleeps.
#include "foundation/threading.h"

#include <unistd.h>

#include <chrono>
#include <exception>

namespace vsdk {

Thread::~Thread() {
    if (m_thread.joinable() && !IsCurrent()) m_thread.join();
    if (m_thread.joinable()) m_thread.detach();
}

bool Thread::Start(std::function<void()> body) {
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            m_id.store(std::this_thread::get_id());
            body();
        });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool Thread::Join() {
    // The body may ask while Start still assigns m_thread: it must not read it.
    if (IsCurrent() || !m_thread.joinable()) return false;
    m_thread.join();
    // The system may hand the ended thread's id to a later thread.
    m_id.store(std::thread::id());
    return true;
}

void Thread::Abandon() {
    // The system refuses to detach a thread that is not in the process, and a handle still
    // joinable may not be destroyed: it is moved out of the way and never freed.
    if (m_thread.joinable()) static_cast<void>(new std::thread(std::move(m_thread)));
    m_id.store(std::thread::id());
}

namespace {

int64_t CurrentProcess() {
    return static_cast<int64_t>(getpid());
}

}  // namespace

ReusableThread::~ReusableThread() {
    if (LetGoOfForkedThread()) return;
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        m_handoff->ending = true;
    }
    m_handoff->handed.notify_one();
    m_thread.Join();
}

bool ReusableThread::Run(std::function<void()> body) {
    LetGoOfForkedThread();
    Handoff& handoff = *m_handoff;
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        if (handoff.busy) return false;
        handoff.body = std::move(body);
        handoff.busy = true;
        handoff.waited = false;
    }
    if (!m_thread.IsAttached()) {
        m_process = CurrentProcess();
        if (!m_thread.Start([&handoff] { Loop(handoff); })) {
            std::lock_guard<std::mutex> lock(handoff.mutex);
            handoff.body = nullptr;
            handoff.busy = false;
            handoff.waited = true;
            return false;
        }
    }
    handoff.handed.notify_one();
    return true;
}

bool ReusableThread::Wait() {
    if (IsCurrent()) return false;
    Handoff& handoff = *m_handoff;
    std::unique_lock<std::mutex> lock(handoff.mutex);
    if (handoff.waited) return false;
    handoff.returned.wait(lock, [&handoff] { return !handoff.busy; });
    handoff.waited = true;
    return true;
}

bool ReusableThread::LetGoOfForkedThread() {
    if (!m_thread.IsAttached() || m_process == CurrentProcess()) return false;
    m_thread.Abandon();
    // The child's copy of the shared state still counts the parent's thread among its
    // waiters, which would hold up any signal or destruction here: it is left as it is, never
    // freed, and a new one taken.
    static_cast<void>(m_handoff.release());
    m_handoff = std::make_unique<Handoff>();
    return true;
}

void ReusableThread::Loop(Handoff& handoff) {
    std::unique_lock<std::mutex> lock(handoff.mutex);
    for (;;) {
        handoff.handed.wait(lock, [&handoff] { return handoff.ending || handoff.body != nullptr; });
        if (handoff.body == nullptr) return;
        std::function<void()> body = std::move(handoff.body);
        handoff.body = nullptr;
        lock.unlock();
        try {
            body();
        } catch (...) {
            // A body ends here whatever it throws: the thread must stay ready for the next.
        }
        // What the body holds goes before its end is told: the waiter may free it.
        body = nullptr;
        lock.lock();
        handoff.busy = false;
        handoff.returned.notify_all();
    }
}

void SleepMicroseconds(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void RequestThreadPriority(int32_t) {}

}  // namespace vsdk
