// string.h: the engine's byte string, owning its characters or borrowing them.
// Lengths come from the stored size, never from searching for the NUL.
#pragma once

#include <cstdint>

namespace vsdk {

/// A byte string that either owns its characters or borrows characters that belong to
/// someone else. The stored size counts the characters plus the terminating NUL; the empty
/// string holds no buffer and reads as "". A borrowed buffer is never freed or replaced:
/// operations that would replace an owned buffer write into a borrowed one in place,
/// unless the new text does not fit, in which case the string becomes an owned copy.
/// Only the ASCII capitals A to Z fold in case-insensitive comparisons.
/// The size lives in 31 bits, so no string holds more than kMaxLength characters: building
/// a longer one (from a text, by room, by joining) gives the empty string instead, never a
/// wrong size.
class String {
  public:
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
    static constexpr uint32_t kAll = 0xFFFFFFFFu;
    /// The longest string: its size (characters + NUL) is the largest 31-bit number.
    static constexpr uint32_t kMaxLength = 0x7FFFFFFEu;

    /// Whether a string of length characters can be held.
    static constexpr bool FitsLength(uint64_t length) { return length <= kMaxLength; }

    String() noexcept = default;
    /// An owned copy of a C string; null or "" gives the empty string.
    String(const char* text);  // NOLINT(google-explicit-constructor): strings convert freely
    /// An owned copy of at most maxCount characters of a C string.
    String(const char* text, uint32_t maxCount);
    /// A copy of an owned string owns its copy; a copy of a borrowed string borrows the
    /// same buffer.
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    /// Room for count characters: the first and last bytes are NUL, the others are left for
    /// the caller to fill. Zero gives the empty string.
    static String WithRoom(uint32_t count);
    /// A string borrowing a NUL-terminated buffer of someone else's.
    static String Borrowed(char* text);

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    /// Takes over a buffer without copying: mode 1 borrows it, any other mode owns it (it
    /// must then come from new[]). A text longer than kMaxLength gives the empty string; an
    /// owned one is freed.
    void Attach(char* text, int mode);
    /// Replaces the buffer by an owned block of size bytes with unspecified contents; a size
    /// beyond kMaxLength + 1 gives the empty string.
    void Reallocate(uint32_t size);

    uint32_t Length() const { return m_data ? (m_word >> 1) - 1 : 0; }
    bool IsEmpty() const { return Length() == 0; }
    bool IsBorrowed() const { return (m_word & 1u) != 0; }
    /// The characters; never null.
    const char* CStr() const;
    /// Writable characters; an empty string first gets a one-byte buffer holding a NUL.
    char* Data();
    char operator[](uint32_t index) const { return CStr()[index]; }

    bool Compare(const char* text, bool caseSensitive, bool prefixOnly, uint32_t maxCount,
                 uint32_t start) const;
    bool CompareString(const String& other, bool caseSensitive, bool prefixOnly, uint32_t maxCount,
                       uint32_t start) const;
    bool Equals(const char* text) const { return Compare(text, true, false, kAll, 0); }
    bool StartsWith(const char* text, bool caseSensitive = true) const;
    bool EndsWith(const char* text, bool caseSensitive = true) const;
    bool operator==(const String& other) const {
        return CompareString(other, true, false, kAll, 0);
    }
    bool operator==(const char* text) const { return Equals(text); }
    bool operator<(const String& other) const;

    /// Index of c between from and to (inclusive); searches backwards when from > to.
    uint32_t FindChar(char c, uint32_t from, uint32_t to) const;

    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String Substring(uint32_t first, uint32_t last) const;
    String Trim(const char* set, bool left, bool right) const;

    /// "./A/B/C" gives "./B/C", "./A/B" gives "B", "./A" gives "A".
    String GetPathRemainder() const;

  private:
    // Bits 31..1: size (characters + NUL); bit 0: borrowed.
    uint32_t m_word = 0;
    char* m_data = nullptr;

    uint32_t Size() const { return m_word >> 1; }
    void ReleaseBuffer();
    void Swap(String& other) noexcept;
};

String operator+(const char* text, const String& string);

/// The first step of a "./" path: "./A/B" gives "A"; "./A" gives "".
String GetPathHead(const String& path);

/// Whether the path is exactly "./<label><suffix>" with a label free of slashes, as a list's
/// member commands are; the label is written out. A longer path ending in the same words is
/// a member's own command and must pass on to it.
bool ParseMemberCommand(const String& path, const char* suffix, String& label);

/// The decimal digits of an unsigned value.
String FormatUnsigned(uint32_t value);

}  // namespace vsdk
