// platform.cpp: file access, processor count, render priority and build identity.
// POSIX calls stay in this folder; the rest of the engine sees only these functions.
#include "foundation/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vsdk {

namespace {

constexpr int32_t kInitialRenderPriority = -2;

// Unique names: a few random letters between the file's own name and this ending.
constexpr const char* kUniqueEnding = ".tmp";
constexpr int kUniqueLetterCount = 8;
constexpr int kUniqueNameAttempts = 64;
constexpr const char kUniqueLetters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Read and write for all, narrowed by the umask as for any new file.
constexpr mode_t kNewFileMode = 0666;

// The folder of path as open() takes it: "." for a bare file name.
std::string FolderOf(const char* path) {
    const std::string whole(path);
    const size_t separator = whole.find_last_of('/');
    if (separator == std::string::npos) return ".";
    return separator == 0 ? "/" : whole.substr(0, separator);
}

// Closes a descriptor on every path.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_descriptor; }
    // Hands the descriptor over; it is no longer closed here.
    int Release() { return std::exchange(m_descriptor, -1); }
    // Closes now, so that a failing close can be seen.
    bool Close() {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }

  private:
    int m_descriptor;
};

// The system's words for an error number, as strerror gives them but safe from many threads.
String ErrorText(int error) {
    return String(std::system_category().message(error).c_str());
}

// Writes every byte, going on after short writes and interruptions.
bool WriteAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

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

FileKind GetFileKind(const char* path) {
    if (path == nullptr || path[0] == '\0') return FileKind::kMissing;
    struct stat status;
    if (::stat(path, &status) != 0) return FileKind::kMissing;
    if (S_ISREG(status.st_mode)) return FileKind::kRegular;
    return S_ISDIR(status.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

const char* DescribeFileKind(FileKind kind) {
    switch (kind) {
        case FileKind::kMissing:
            return "does not exist";
        case FileKind::kFolder:
            return "is a folder";
        case FileKind::kOther:
            return "is not a regular file";
        case FileKind::kRegular:
            break;
    }
    return "";
}

int OpenRegularFileDescriptor(const char* path, FileKind* kind) {
    FileKind found = GetFileKind(path);
    int result = -1;
    if (found == FileKind::kRegular) {
        // Without O_NONBLOCK a FIFO put in the file's place since the look would block here;
        // the kind is taken again from what was opened.
        Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat status;
        if (file.Get() >= 0 && ::fstat(file.Get(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) {
                found = S_ISDIR(status.st_mode) ? FileKind::kFolder : FileKind::kOther;
            } else {
                const int flags = ::fcntl(file.Get(), F_GETFL);
                if (flags != -1 && ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != -1)
                    result = file.Release();
            }
        }
    }
    if (kind != nullptr) *kind = found;
    return result;
}

void CloseFileDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

FILE* OpenRegularFile(const char* path, const char* mode, FileKind* kind) {
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
        if (kind != nullptr) *kind = GetFileKind(path);
        return nullptr;
    }
    const int descriptor = OpenRegularFileDescriptor(path, kind);
    if (descriptor < 0) return nullptr;
    FILE* stream = ::fdopen(descriptor, mode);
    if (stream == nullptr) ::close(descriptor);
    return stream;
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void AdviseLargePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The advice holds for whole pages: the block's partial first and last ones are left out.
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (block == nullptr || pageSize <= 0) return;
    const auto page = static_cast<uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + bytes) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

bool RemoveFile(const char* path) {
    return path != nullptr && path[0] != '\0' && std::remove(path) == 0;
}

String CreateUniqueFileBeside(const char* path) {
    if (path == nullptr || path[0] == '\0') return String();
    std::random_device entropy;
    std::mt19937 generator(entropy());
    std::uniform_int_distribution<size_t> letter(0, sizeof(kUniqueLetters) - 2);
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::string name = std::string(path) + '.';
        for (int i = 0; i < kUniqueLetterCount; ++i)
            name += kUniqueLetters[letter(generator)];
        name += kUniqueEnding;
        // O_EXCL: an existing file of that name, whoever made it, is left alone.
        Descriptor file(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
        if (file.Get() >= 0) {
            if (file.Close()) return String(name.c_str());
            ::unlink(name.c_str());
            return String();
        }
        if (errno != EEXIST) return String();
    }
    return String();
}

bool SyncFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    return file.Get() >= 0 && ::fsync(file.Get()) == 0 && file.Close();
}

bool ReplaceFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return false;
    if (::rename(from, to) != 0) return false;
    // The new name lives in the folder: flush it too, or a crash may bring back the old one.
    // Some file systems refuse to sync folders; the rename itself has happened either way.
    Descriptor folder(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
    return true;
}

TemporaryFile::TemporaryFile(const String& target)
    : m_name(CreateUniqueFileBeside(target.CStr())) {}

TemporaryFile::~TemporaryFile() {
    if (!m_name.IsEmpty()) RemoveFile(m_name.CStr());
}

bool TemporaryFile::MoveTo(const String& target) {
    if (!SyncFile(m_name.CStr()) || !ReplaceFile(m_name.CStr(), target.CStr())) return false;
    m_name = String();
    return true;
}

bool ReplaceFileWithData(const char* path, const void* data, size_t size, String& reason) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0)) {
        reason = ErrorText(EINVAL);
        return false;
    }
    TemporaryFile file(path);
    if (!file.IsCreated()) {
        reason = ErrorText(errno);
        return false;
    }
    Descriptor out(::open(file.Name().CStr(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    // A full disk shows at the write, at the flush or only at the close.
    const bool written = out.Get() >= 0 &&
                         WriteAll(out.Get(), static_cast<const char*>(data), size) &&
                         ::fsync(out.Get()) == 0 && out.Close() && file.MoveTo(path);
    if (!written) reason = ErrorText(errno);
    return written;
}

bool CanCreateFile(const char* path, String& reason) {
    if (path == nullptr || path[0] == '\0') {
        reason = ErrorText(ENOENT);
        return false;
    }
    struct stat status;
    if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        reason = ErrorText(EISDIR);
        return false;
    }
    const std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &status) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        reason = ErrorText(ENOTDIR);
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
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
