// input_file.h: an input stream over a regular file, for the readers of outside files.
// Opening refuses FIFOs, devices and folders at once, so no reader can block on one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>

#include "foundation/platform.h"

namespace vsdk {

/// A seekable read buffer over a C stream that it owns.
class InputFileBuffer final : public std::streambuf {
  public:
    static constexpr size_t kWindowSize = 65536;

    InputFileBuffer() = default;
    ~InputFileBuffer() override;
    InputFileBuffer(const InputFileBuffer&) = delete;
    InputFileBuffer& operator=(const InputFileBuffer&) = delete;

    /// Takes over file (closing any earlier one); null leaves the buffer without input.
    void Adopt(FILE* file);
    bool IsOpen() const { return m_file != nullptr; }

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_window;
};

/// An input stream reading a regular file. After a failed Open the stream is bad and
/// Kind() tells what the name stands for.
class InputFile final : public std::istream {
  public:
    InputFile();
    /// Opens path at once, as Open does.
    explicit InputFile(const char* path);

    /// Opens a regular file for reading; false (the stream bad) for anything else or a file
    /// that cannot be opened.
    bool Open(const char* path);
    bool IsOpen() const { return m_buffer.IsOpen(); }
    /// What the last Open found at its name.
    FileKind Kind() const { return m_kind; }

  private:
    InputFileBuffer m_buffer;
    FileKind m_kind = FileKind::kMissing;
};

}  // namespace vsdk
