// platform.cpp: file access, processor count, render priority and build identity.
// POSIX calls stay in this folder; the rest of the engine sees only these functions.
#include "foundation/platform.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace vsdk {

namespace {

constexpr int32_t kInitialRenderPriority = -2;

std::atomic<int32_t>& RenderPriority() {
    static std::atomic<int32_t> priority{kInitialRenderPriority};
    return priority;
}

}  // namespace

FILE* OpenFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

bool FileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat status;
    return ::stat(path, &status) == 0;
}

bool RemoveFile(const char* path) {
    return path != nullptr && path[0] != '\0' && std::remove(path) == 0;
}

const String& GetResourcePath() {
    static const String* const root = new String();
    return *root;
}

int32_t GetRenderPriority() {
    return RenderPriority().load(std::memory_order_relaxed);
}

void SetRenderPriority(int32_t priority) {
    RenderPriority().store(priority, std::memory_order_relaxed);
}

int32_t GetProcessorCount() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<int32_t>(online);
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int32_t>(hardware) : 1;
}

const char* GetVersionNumber() {
    return "2.0.21";
}

const char* GetPlatformName() {
#if defined(__APPLE__)
    return "MacOSX";
#elif defined(__linux__)
    return "Linux";
#elif defined(_WIN32)
    return "Windows";
#else
    return "Unix";
#endif
}

uint32_t GetPlatformBits() {
    return static_cast<uint32_t>(sizeof(void*) * 8);
}

}  // namespace vsdk
