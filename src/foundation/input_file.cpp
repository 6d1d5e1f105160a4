// input_file.cpp: the buffered, seekable input stream over a regular file.
// Reads go through a window of the buffer's own; the C stream only serves and seeks.
#include "foundation/input_file.h"

#include <sys/types.h>

namespace vsdk {

InputFileBuffer::~InputFileBuffer() {
    Adopt(nullptr);
}

void InputFileBuffer::Adopt(FILE* file) {
    if (m_file != nullptr) std::fclose(m_file);
    setg(nullptr, nullptr, nullptr);
    m_file = file;
    if (m_file == nullptr) return;
    // The window is the only buffer: the C stream's own would copy every byte twice.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    if (!m_window) m_window = std::make_unique<char[]>(kWindowSize);
}

InputFileBuffer::int_type InputFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_file == nullptr) return traits_type::eof();
    const size_t count = std::fread(m_window.get(), 1, kWindowSize, m_file);
    if (count == 0) return traits_type::eof();
    setg(m_window.get(), m_window.get(), m_window.get() + count);
    return traits_type::to_int_type(*gptr());
}

InputFileBuffer::pos_type InputFileBuffer::seekoff(off_type offset,
                                                   std::ios_base::seekdir direction,
                                                   std::ios_base::openmode which) {
    const pos_type failed = pos_type(off_type(-1));
    if (m_file == nullptr || (which & std::ios_base::in) == 0) return failed;
    // The file's position is past the bytes still waiting in the window.
    const off_type waiting = egptr() - gptr();
    if (direction == std::ios_base::cur) {
        const off_t here = ::ftello(m_file);
        if (here < 0) return failed;
        const off_type current = static_cast<off_type>(here) - waiting;
        if (offset == 0) return pos_type(current);
        offset += current;
        direction = std::ios_base::beg;
    }
    const int whence = direction == std::ios_base::end ? SEEK_END : SEEK_SET;
    if (::fseeko(m_file, static_cast<off_t>(offset), whence) != 0) return failed;
    setg(nullptr, nullptr, nullptr);
    const off_t now = ::ftello(m_file);
    return now < 0 ? failed : pos_type(static_cast<off_type>(now));
}

InputFileBuffer::pos_type InputFileBuffer::seekpos(pos_type position,
                                                   std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

InputFile::InputFile() : std::istream(&m_buffer) {
    setstate(std::ios::badbit);
}

InputFile::InputFile(const char* path) : InputFile() {
    Open(path);
}

bool InputFile::Open(const char* path) {
    m_buffer.Adopt(OpenRegularFile(path, "rb", &m_kind));
    if (!m_buffer.IsOpen()) {
        setstate(std::ios::badbit);
        return false;
    }
    clear();
    return true;
}

}  // namespace vsdk
