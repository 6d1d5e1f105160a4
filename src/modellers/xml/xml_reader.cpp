// xml_reader.cpp: opening plain and zipped scene files and the reading steps of the format.
// Both inputs are plain istreams to the format reader; only progress knows the difference.
#include "modellers/xml/xml_reader.h"

#include <cstring>
#include <limits>
#include <locale>

#include "foundation/platform.h"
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
        if (m_failed) m_error = zip_error_code_zip(zip_file_get_error(m_member));
        return traits_type::eof();
    }
    m_bytesRead += static_cast<uint64_t>(count);
    setg(m_window.get(), m_window.get(), m_window.get() + count);
    return traits_type::to_int_type(*gptr());
}

RunLimitBuffer::int_type RunLimitBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The input ends at the cut only once the reader gets there.
    if (m_cut) m_exceeded = true;
    if (m_exceeded) return traits_type::eof();
    const std::streamsize count = m_source->sgetn(m_window, kWindowSize);
    std::streamsize valid = 0;
    for (; valid < count; ++valid) {
        if (IsBlank(static_cast<unsigned char>(m_window[valid]))) {
            m_run = 0;
        } else if (++m_run > m_limit) {
            m_cut = true;
            break;
        }
    }
    if (valid <= 0) {
        m_exceeded = m_cut;
        return traits_type::eof();
    }
    setg(m_window, m_window, m_window + valid);
    return traits_type::to_int_type(*gptr());
}

XMLReader::XMLReader() : m_stream(&EmptyStream()), m_maxValueLength(kMaxTokenLength) {}

XMLReader::~XMLReader() = default;

bool XMLReader::OpenPlain(const String& file) {
    m_fileName = file;
    if (!m_file.Open(file.CStr())) {
        m_kind = m_file.Kind();
        return false;
    }
    m_file.imbue(std::locale::classic());
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    m_totalSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    UseSource(m_file.rdbuf());
    return m_file.good();
}

bool XMLReader::OpenZipped(const String& file) {
    m_fileName = file;
    // libzip is handed an open regular file, so it never opens a FIFO by the name itself.
    const int descriptor = OpenRegularFileDescriptor(file.CStr(), &m_kind);
    if (descriptor < 0) return false;
    int error = 0;
    m_archive.reset(zip_fdopen(descriptor, ZIP_RDONLY, &error));
    if (!m_archive) {
        // On failure the descriptor is still the reader's own.
        CloseFileDescriptor(descriptor);
        m_openError = error != ZIP_ER_OK ? error : ZIP_ER_INTERNAL;
        return false;
    }
    // The member is chosen by position alone, whatever its name.
    m_member.reset(zip_fopen_index(m_archive.get(), 0, ZIP_FL_UNCHANGED));
    if (!m_member) {
        m_memberUnopened = true;
        if (zip_get_num_entries(m_archive.get(), 0) <= 0) return false;
        m_openError = zip_error_code_zip(zip_get_error(m_archive.get()));
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), 0, ZIP_FL_UNCHANGED, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
        m_totalSize = stat.size;
    }
    m_buffer = std::make_unique<ZipMemberBuffer>(m_member.get());
    UseSource(m_buffer.get());
    return true;
}

void XMLReader::UseSource(std::streambuf* source) {
    // Beyond what a value may hold, so that a value past the limit is told by ReadValue.
    m_limiter = std::make_unique<RunLimitBuffer>(source, m_maxValueLength + kRunAllowance);
    m_limitedStream = std::make_unique<std::istream>(m_limiter.get());
    m_limitedStream->imbue(std::locale::classic());
    m_stream = m_limitedStream.get();
}

void XMLReader::SetMaxValueLength(size_t length) {
    m_maxValueLength = length;
    if (m_limiter) m_limiter->SetLimit(length + kRunAllowance);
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
    std::istream& stream = *m_stream;
    const bool usable = stream.good();
    const char mode = ReadToken(stream, value, kTokenWordOrQuoted, m_maxValueLength);
    // Only a token cut at the limit leaves the stream failed but not at its end.
    if (usable && stream.fail() && !stream.eof()) m_valueTooLong = true;
    return mode;
}

String XMLReader::DescribeProblem() const {
    const String quoted = "\"" + m_fileName + "\"";
    if (m_kind != FileKind::kRegular && m_kind != FileKind::kMissing)
        return "Error: " + quoted + " " + DescribeFileKind(m_kind) + ".\n";
    if (m_valueTooLong || (m_limiter && m_limiter->Exceeded())) {
        return "Error: " + quoted + " holds a value longer than " +
               FormatUnsigned(static_cast<uint32_t>(m_maxValueLength)) +
               " characters; it is not read.\n";
    }
    const int error =
        m_openError != ZIP_ER_OK ? m_openError : (m_buffer ? m_buffer->GetError() : ZIP_ER_OK);
    const bool readFailed = m_buffer && m_buffer->Failed();
    if (m_memberUnopened && error == ZIP_ER_OK)
        return "Error: " + quoted + " is a zip archive without members.\n";
    if (error == ZIP_ER_OK && !readFailed) return String();
    switch (error) {
        case ZIP_ER_NOZIP:
            return "Error: " + quoted + " is not a zip archive.\n";
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
            // Opening reads the directory; reading meets the end of the member's data.
            if (readFailed)
                return "Error: " + quoted + " is damaged: its first member is cut short.\n";
            return "Error: " + quoted + " is damaged: its zip directory is cut short or does " +
                   "not match its contents.\n";
        case ZIP_ER_CRC:
            return "Error: " + quoted + " is damaged: a checksum of its first member does not " +
                   "match.\n";
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return "Error: " + quoted + " is damaged: the compressed data of its first member " +
                   "can not be unpacked.\n";
        case ZIP_ER_OK:
            return "Error: " + quoted + " can not be read.\n";
        default:
            break;
    }
    zip_error_t described;
    zip_error_init_with_code(&described, error);
    const String reason(zip_error_strerror(&described));
    zip_error_fini(&described);
    const char* what = m_memberUnopened ? " can not open its first member: "
                       : readFailed     ? " can not be read: "
                                        : " can not be opened as a zip archive: ";
    return "Error: " + quoted + what + reason + ".\n";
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
