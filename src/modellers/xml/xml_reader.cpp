// xml_reader.cpp: opening plain and zipped scene files and the reading steps of the format.
// Both inputs are plain istreams to the format reader; only progress knows the difference.
#include "modellers/xml/xml_reader.h"

#include <cstring>
#include <limits>
#include <locale>

#include "foundation/token_reader.h"

namespace vsdk {

namespace {

constexpr std::streamsize kMaxSkippedLine = 2047;

bool IsBlank(int c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// An input that is always at its end, for a reader that opened nothing.
std::istream& EmptyStream() {
    static std::istream stream(nullptr);
    stream.setstate(std::ios::badbit);
    return stream;
}

}  // namespace

bool IsZippedSceneName(const String& file) {
    return file.EndsWith(".vzx", false);
}

ZipMemberBuffer::ZipMemberBuffer(zip_file_t* member)
    : m_member(member), m_window(new char[kWindowSize]) {
    setg(m_window.get(), m_window.get(), m_window.get());
}

ZipMemberBuffer::int_type ZipMemberBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_ended || m_member == nullptr) return traits_type::eof();
    const zip_int64_t count = zip_fread(m_member, m_window.get(), kWindowSize);
    if (count <= 0) {
        m_ended = true;
        m_failed = count < 0;
        return traits_type::eof();
    }
    m_bytesRead += static_cast<uint64_t>(count);
    setg(m_window.get(), m_window.get(), m_window.get() + count);
    return traits_type::to_int_type(*gptr());
}

XMLReader::XMLReader() : m_stream(&EmptyStream()) {}

XMLReader::~XMLReader() = default;

bool XMLReader::OpenPlain(const String& file) {
    m_file.open(file.CStr(), std::ios::in);
    if (!m_file.is_open()) return false;
    m_file.imbue(std::locale::classic());
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    m_totalSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    m_stream = &m_file;
    return m_file.good();
}

bool XMLReader::OpenZipped(const String& file) {
    int error = 0;
    m_archive.reset(zip_open(file.CStr(), ZIP_RDONLY, &error));
    if (!m_archive) return false;
    // The member is chosen by position alone, whatever its name.
    m_member.reset(zip_fopen_index(m_archive.get(), 0, ZIP_FL_UNCHANGED));
    if (!m_member) return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), 0, ZIP_FL_UNCHANGED, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
        m_totalSize = stat.size;
    }
    m_buffer = std::make_unique<ZipMemberBuffer>(m_member.get());
    m_zipStream = std::make_unique<std::istream>(m_buffer.get());
    m_zipStream->imbue(std::locale::classic());
    m_stream = m_zipStream.get();
    return true;
}

bool XMLReader::End() const {
    return !m_stream->good() || Failed();
}

bool XMLReader::Failed() const {
    return m_stream->bad() || (m_buffer && m_buffer->Failed());
}

void XMLReader::Skip(const char* literal) {
    std::istream& stream = *m_stream;
    while (stream.good() && IsBlank(stream.peek()))
        stream.get();
    stream.ignore(static_cast<std::streamsize>(std::strlen(literal)));
}

char XMLReader::ReadValue(String& value) {
    return ReadToken(*m_stream, value, kTokenWordOrQuoted);
}

void XMLReader::SkipLine() {
    m_stream->ignore(kMaxSkippedLine, '\n');
}

void XMLReader::Drain() {
    m_stream->ignore(std::numeric_limits<std::streamsize>::max());
}

float XMLReader::GetProgress() {
    if (m_totalSize == 0) return 0;
    uint64_t position = m_totalSize;
    if (m_buffer) {
        position = m_buffer->GetBytesRead();
    } else if (m_file.good()) {
        const std::streamoff offset = m_file.tellg();
        if (offset >= 0) position = static_cast<uint64_t>(offset);
    }
    if (position > m_totalSize) position = m_totalSize;
    return static_cast<float>(static_cast<double>(position) / static_cast<double>(m_totalSize));
}

}  // namespace vsdk
