// platform.h: the few services between the engine and the operating system.
// The version text is "2.0.21" + platform name + pointer width, e.g. "2.0.21 Linux 64bit".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/string.h"

namespace vsdk {

/// Opens a file with the C library; null when it cannot be opened.
FILE* OpenFile(const char* path, const char* mode);
/// True when an entry of that name (a file or a folder) exists.
bool FileExists(const char* path);

/// What a name stands for, as far as reading it goes. Only a regular file is read: a FIFO
/// or a device may block forever or never end, and a folder holds no bytes.
enum class FileKind { kMissing, kRegular, kFolder, kOther };
/// The kind of the entry path names, following symbolic links.
FileKind GetFileKind(const char* path);
/// Why a file of that kind is not read, for a log line: "does not exist", "is a folder",
/// "is not a regular file"; "" for a regular file.
const char* DescribeFileKind(FileKind kind);
/// Opens a regular file for reading and gives its descriptor, or -1. The open never waits:
/// a FIFO without a writer is refused at once, not waited for. kind, when given, receives
/// what path names (kRegular also when the file exists but cannot be opened).
int OpenRegularFileDescriptor(const char* path, FileKind* kind = nullptr);
/// Closes a descriptor of OpenRegularFileDescriptor that no one took over.
void CloseFileDescriptor(int descriptor);
/// OpenRegularFileDescriptor as a C stream of mode ("r" or "rb"); null when it fails.
FILE* OpenRegularFile(const char* path, const char* mode, FileKind* kind = nullptr);
/// Hands the heap's free pages back to the system, so that memory let go by a finished
/// step is not resident while the next one allocates (where the C library can do so).
void ReturnFreedMemory();
/// Asks the system to back the whole large pages inside a block of the heap, which is about
/// to be filled from its start, with large pages, so that filling it takes a page fault a
/// large page rather than one per page. Advice only: nothing happens where the system has
/// no such pages.
void AdviseLargePages(void* block, size_t bytes);
/// Deletes a file; false when it cannot be deleted.
bool RemoveFile(const char* path);
/// Creates a new empty file in the folder of path, named after path's file with a unique
/// suffix, and gives its name; an empty name when none could be created. An existing file is
/// never opened, so no file of the user's is touched.
String CreateUniqueFileBeside(const char* path);
/// Writes a file's data through to the disk; false when it cannot be opened or flushed.
bool SyncFile(const char* path);
/// Renames from to to in one step, replacing a file named to, and makes the rename itself
/// durable; false (both names as they were) when it cannot be done.
bool ReplaceFile(const char* from, const char* to);

/// A new file beside a save's target (CreateUniqueFileBeside), removed on every path that does
/// not move it into place: a save through it leaves the target whole or as it was.
class TemporaryFile {
  public:
    explicit TemporaryFile(const String& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsCreated() const { return !m_name.IsEmpty(); }
    const String& Name() const { return m_name; }
    /// Flushes the file to disk, then renames it to target; the old target stays on failure.
    bool MoveTo(const String& target);

  private:
    String m_name;
};

/// Writes size bytes to a new file beside path and renames it over path once they are all on
/// the disk. False, with path as it was, nothing left beside it and reason set to the
/// system's words for the first step that failed (a full disk, a missing folder, ...).
bool ReplaceFileWithData(const char* path, const void* data, size_t size, String& reason);
/// Whether a file of that name could be written, checked without creating it: its folder
/// exists and may be written in, and the name is no folder. False with the reason otherwise.
bool CanCreateFile(const char* path, String& reason);
/// The resource root that readers append "/n-k/" or "/ies/" to; it stays empty.
const String& GetResourcePath();

/// The process-wide render priority, −2 until set. The setter stores any value; the C
/// interface admits only −2 to 2.
int32_t GetRenderPriority();
void SetRenderPriority(int32_t priority);

/// The number of processors the operating system reports (at least 1).
int32_t GetProcessorCount();

const char* GetVersionNumber();
const char* GetPlatformName();
/// The pointer width of this build in bits.
uint32_t GetPlatformBits();

}  // namespace vsdk
