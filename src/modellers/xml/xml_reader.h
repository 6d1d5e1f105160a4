// xml_reader.h: the input side of scene files: a plain file or the first member of a zip.
// A zipped member is streamed through a fixed window, so no token is ever cut.
#pragma once

#include <zip.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

#include "foundation/input_file.h"
#include "foundation/string.h"

namespace vsdk {

/// A read-only stream buffer over one open zip member, refilled from zip_fread. A failed
/// read (damaged data, a CRC mismatch) ends the input and is remembered.
class ZipMemberBuffer final : public std::streambuf {
  public:
    static constexpr uint32_t kWindowSize = 131072;

    explicit ZipMemberBuffer(zip_file_t* member);

    bool Failed() const { return m_failed; }
    /// The libzip error code of the failed read, ZIP_ER_OK while none failed.
    int GetError() const { return m_error; }
    /// The member bytes read so far.
    uint64_t GetBytesRead() const { return m_bytesRead; }

  protected:
    int_type underflow() override;

  private:
    zip_file_t* m_member;
    std::unique_ptr<char[]> m_window;
    uint64_t m_bytesRead = 0;
    bool m_ended = false;
    bool m_failed = false;
    int m_error = ZIP_ER_OK;
};

/// A read buffer over another that ends the input inside a run of more than limit characters
/// without a blank. No word or number of the format is that long, and the number parser
/// would otherwise gather the whole run, however long, before converting it.
class RunLimitBuffer final : public std::streambuf {
  public:
    static constexpr size_t kWindowSize = 4096;

    RunLimitBuffer(std::streambuf* source, size_t limit) : m_source(source), m_limit(limit) {}

    /// True once a run longer than the limit ended the input.
    bool Exceeded() const { return m_exceeded; }
    void SetLimit(size_t limit) { m_limit = limit; }

  protected:
    int_type underflow() override;

  private:
    std::streambuf* m_source;
    size_t m_limit;
    size_t m_run = 0;
    // The window ends where the run passed the limit; past it the input has ended.
    bool m_cut = false;
    bool m_exceeded = false;
    char m_window[kWindowSize];
};

/// One opened scene file for one import or header peek. Every reading step goes through
/// Stream(); End() tells whether the input ended (or failed) before the step.
class XMLReader {
  public:
    XMLReader();
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    /// False when the file cannot be opened; only a regular file is opened.
    bool OpenPlain(const String& file);
    /// False when the file is no zip archive or its first member cannot be opened.
    bool OpenZipped(const String& file);
    /// The "Error: " line that says what is wrong with the file, when the reader knows more
    /// than that the input ended: a name that is no regular file, an archive that cannot be
    /// opened or read, a value beyond kMaxTokenLength. Empty otherwise.
    String DescribeProblem() const;

    std::istream& Stream() { return *m_stream; }
    /// True once the input has ended or failed; a failed zip read counts as an end.
    bool End() const;
    /// True when reading failed (not merely ended).
    bool Failed() const;
    /// Skips blanks, then passes over as many characters as literal has, uncompared.
    void Skip(const char* literal);
    /// Reads a word or a quoted text. One longer than the reader's limit ends the input.
    char ReadValue(String& value);
    /// What a run without blanks may hold beyond the longest value: an attribute's name,
    /// its equals sign and quotes.
    static constexpr size_t kRunAllowance = 1024;

    /// The limit of ReadValue, kMaxTokenLength unless set. A run of more characters than
    /// that and kRunAllowance without a blank (a number, say) ends the input too.
    void SetMaxValueLength(size_t length);
    /// Skips the rest of the line, at most 2047 characters, up to and including its line feed.
    void SkipLine();
    /// Consumes the rest of the input; a zipped member is read to its end so that a damaged
    /// tail is noticed.
    void Drain();
    /// The fraction of the input read so far, in [0, 1].
    float GetProgress();

  private:
    struct ArchiveDiscard {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    struct MemberClose {
        void operator()(zip_file_t* member) const { zip_fclose(member); }
    };

    std::unique_ptr<zip_t, ArchiveDiscard> m_archive;
    std::unique_ptr<zip_file_t, MemberClose> m_member;
    std::unique_ptr<ZipMemberBuffer> m_buffer;
    InputFile m_file;
    std::unique_ptr<RunLimitBuffer> m_limiter;
    std::unique_ptr<std::istream> m_limitedStream;
    std::istream* m_stream;
    // Reads all input through the run limiter.
    void UseSource(std::streambuf* source);
    uint64_t m_totalSize = 0;
    size_t m_maxValueLength;
    String m_fileName;
    // What kept the file from opening, or ZIP_ER_OK.
    FileKind m_kind = FileKind::kRegular;
    int m_openError = ZIP_ER_OK;
    bool m_memberUnopened = false;
    bool m_valueTooLong = false;
};

/// True when file names a zipped scene: it ends with ".vzx", in any ASCII case.
bool IsZippedSceneName(const String& file);

}  // namespace vsdk
