// threading.cpp: threads and sleeps.
#include "foundation/threading.h"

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

ReusableThread::~ReusableThread() {
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_handed.notify_one();
    m_thread.Join();
}

bool ReusableThread::Run(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_busy) return false;
        m_body = std::move(body);
        m_busy = true;
        m_waited = false;
    }
    if (!m_thread.IsAttached() && !m_thread.Start([this] { Loop(); })) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = nullptr;
        m_busy = false;
        m_waited = true;
        return false;
    }
    m_handed.notify_one();
    return true;
}

bool ReusableThread::Wait() {
    if (IsCurrent()) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waited) return false;
    m_returned.wait(lock, [this] { return !m_busy; });
    m_waited = true;
    return true;
}

void ReusableThread::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_handed.wait(lock, [this] { return m_ending || m_body != nullptr; });
        if (m_body == nullptr) return;
        std::function<void()> body = std::move(m_body);
        m_body = nullptr;
        lock.unlock();
        try {
            body();
        } catch (...) {
            // A body ends here whatever it throws: the thread must stay ready for the next.
        }
        // What the body holds goes before its end is told: the waiter may free it.
        body = nullptr;
        lock.lock();
        m_busy = false;
        m_returned.notify_all();
    }
}

void SleepMicroseconds(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void RequestThreadPriority(int32_t) {}

}  // namespace vsdk
