// cache_file.h: what the estimators' caches share: their commands, RAII file handles, whole-file
// reads, little-endian word reading and the base name a "Save Cache"/"Load Cache" text carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/file_pointer.h"
#include "foundation/log_stream.h"
#include "foundation/platform.h"

namespace vsdk {

// The commands of the estimators that shoot photons or keep a cache.
inline constexpr const char* kStopShootingCommand = "Stop Shooting";
inline constexpr const char* kLockCacheCommand = "Lock Cache";
inline constexpr const char* kResetCacheCommand = "Reset Cache";
inline constexpr const char* kLoadCacheCommand = "Load Cache";
inline constexpr const char* kSaveCacheCommand = "Save Cache";

/// The word a "Save Cache" or "Load Cache" text is known by: its first ten characters.
inline std::string CacheCommandWord(const std::string& command) {
    constexpr size_t kWordLength = 10;
    return command.substr(0, kWordLength);
}

/// Opens a cache file for reading. Only a regular file is read: a FIFO would stop the
/// render until someone writes to it, a folder holds nothing. Such a name gets a warning,
/// *warned is set and null comes back, as for an absent file; any other failure is left
/// for the caller to report.
inline FilePointer OpenCacheFile(const std::string& path, const char* what, LogStream& log,
                                 bool* warned) {
    FileKind kind = FileKind::kMissing;
    FilePointer file(OpenRegularFile(path.c_str(), "rb", &kind));
    *warned = !file && (kind == FileKind::kFolder || kind == FileKind::kOther);
    if (*warned) {
        log << "Warning: " << what << " " << path.c_str() << " " << DescribeFileKind(kind)
            << "; it is not read.\n";
    }
    return file;
}

/// The rest of file from its position.
inline std::string ReadRestOfFile(std::FILE* file) {
    std::string bytes;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, count);
    return bytes;
}

/// The base name of a cache command: none for 11 characters or fewer, else the text from
/// its 13th character on (the 11th and 12th are not looked at).
inline const char* CacheBaseName(const std::string& command) {
    constexpr size_t kBaseNameStart = 12;
    return command.size() < kBaseNameStart ? nullptr : command.c_str() + kBaseNameStart;
}

/// Little-endian 32-bit words from a byte image; false past its end.
class WordReader {
  public:
    static constexpr size_t kWordBytes = 4;

    explicit WordReader(const std::string& bytes) : m_bytes(bytes) {}
    bool Read(uint32_t& value) {
        if (Left() < kWordBytes) return false;
        value = 0;
        for (size_t i = 0; i < kWordBytes; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(m_bytes[m_at + i]))
                     << (8 * i);
        m_at += kWordBytes;
        return true;
    }
    size_t Left() const { return m_bytes.size() - m_at; }
    size_t Position() const { return m_at; }
    void Seek(size_t at) { m_at = at; }
    void Skip(size_t count) { m_at += count; }

  private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

}  // namespace vsdk
