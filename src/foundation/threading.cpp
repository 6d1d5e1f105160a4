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
        m_thread = std::thread(std::move(body));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool Thread::Join() {
    if (!m_thread.joinable() || IsCurrent()) return false;
    m_thread.join();
    return true;
}

void SleepMicroseconds(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void RequestThreadPriority(int32_t) {}

}  // namespace vsdk
