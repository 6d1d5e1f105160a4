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

void SleepMicroseconds(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void RequestThreadPriority(int32_t) {}

}  // namespace vsdk
