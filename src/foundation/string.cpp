// string.cpp: the engine's byte string.
// A borrowed buffer keeps its stored size when it receives a shorter text.
#include "foundation/string.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace vsdk {

namespace {

constexpr char kEmptyText[1] = {'\0'};

inline unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

inline bool SameByte(unsigned char a, unsigned char b, bool caseSensitive) {
    return caseSensitive ? a == b : Fold(a) == Fold(b);
}

char* NewBlock(uint32_t size) {
    return size == 0 ? nullptr : new char[size];
}

}  // namespace

String::String(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const size_t length = std::strlen(text);
    if (!FitsLength(length)) return;
    const auto size = static_cast<uint32_t>(length + 1);
    m_data = NewBlock(size);
    std::memcpy(m_data, text, size);
    m_word = size << 1;
}

String::String(const char* text, uint32_t maxCount) {
    if (text == nullptr || maxCount == 0 || text[0] == '\0') return;
    const auto length = static_cast<uint32_t>(::strnlen(text, maxCount));
    if (!FitsLength(length)) return;
    m_data = NewBlock(length + 1);
    std::memcpy(m_data, text, length);
    m_data[length] = '\0';
    m_word = (length + 1) << 1;
}

String::String(const String& other) {
    if (other.IsBorrowed()) {
        m_word = other.m_word;
        m_data = other.m_data;
        return;
    }
    const uint32_t size = other.m_data ? other.Size() : 0;
    m_data = NewBlock(size);
    if (size != 0) std::memcpy(m_data, other.m_data, size);
    m_word = size << 1;
}

String::String(String&& other) noexcept
    : m_word(std::exchange(other.m_word, 0)), m_data(std::exchange(other.m_data, nullptr)) {}

String::~String() {
    ReleaseBuffer();
}

String String::WithRoom(uint32_t count) {
    String result;
    if (count == 0 || !FitsLength(count)) return result;
    result.m_data = NewBlock(count + 1);
    result.m_data[0] = '\0';
    result.m_data[count] = '\0';
    result.m_word = (count + 1) << 1;
    return result;
}

String String::Borrowed(char* text) {
    String result;
    result.Attach(text, 1);
    return result;
}

void String::ReleaseBuffer() {
    if (!IsBorrowed()) delete[] m_data;
}

void String::Swap(String& other) noexcept {
    std::swap(m_word, other.m_word);
    std::swap(m_data, other.m_data);
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    const uint32_t sourceSize = other.m_data ? other.Size() : 0;
    const uint32_t targetSize = m_data ? Size() : 0;
    // In place when the sizes agree, or into a borrowed buffer that can hold the source.
    // A borrowed buffer too small for the source is left alone: the string becomes an
    // owned copy rather than writing past someone else's storage.
    if (sourceSize == targetSize || (IsBorrowed() && sourceSize <= targetSize)) {
        if (sourceSize != 0) std::memmove(m_data, other.m_data, sourceSize);
        return *this;
    }
    char* block = NewBlock(sourceSize);
    if (sourceSize != 0) std::memcpy(block, other.m_data, sourceSize);
    ReleaseBuffer();
    m_data = block;
    m_word = sourceSize << 1;
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this == &other) return *this;
    if (IsBorrowed() || other.IsBorrowed()) {
        // Moving must not change what a borrowed target or source refers to.
        *this = static_cast<const String&>(other);
        return *this;
    }
    String temporary(std::move(other));
    Swap(temporary);
    return *this;
}

String& String::operator=(const char* text) {
    String temporary(text);
    if (!IsBorrowed()) {
        Swap(temporary);
        return *this;
    }
    const uint32_t newSize = temporary.m_data ? temporary.Size() : 0;
    const uint32_t room = m_data ? Size() : 0;
    if (newSize <= room) {
        if (newSize != 0) std::memcpy(m_data, temporary.m_data, newSize);
        return *this;
    }
    Swap(temporary);  // does not fit the borrowed buffer: own the new text
    return *this;
}

void String::Attach(char* text, int mode) {
    ReleaseBuffer();
    m_word = 0;
    m_data = nullptr;
    if (text == nullptr || text[0] == '\0') return;
    const size_t length = std::strlen(text);
    if (!FitsLength(length)) {
        if (mode != 1) delete[] text;
        return;
    }
    m_data = text;
    m_word = static_cast<uint32_t>(length + 1) << 1;
    if (mode == 1) m_word |= 1u;
}

void String::Reallocate(uint32_t size) {
    ReleaseBuffer();
    if (size != 0 && !FitsLength(size - 1)) size = 0;
    m_data = NewBlock(size);
    m_word = size << 1;
}

const char* String::CStr() const {
    return m_data ? m_data : kEmptyText;
}

char* String::Data() {
    if (m_data == nullptr) {
        m_data = NewBlock(1);
        m_data[0] = '\0';
        m_word = 2;
    }
    return m_data;
}

bool String::Compare(const char* text, bool caseSensitive, bool prefixOnly, uint32_t maxCount,
                     uint32_t start) const {
    const uint32_t length = Length();
    if (start > length) return false;
    uint32_t count = (length - start) + (prefixOnly ? 0 : 1);
    count = std::min(count, maxCount);
    if (count == 0) return true;
    const auto* own = reinterpret_cast<const unsigned char*>(CStr()) + start;
    const auto* other = reinterpret_cast<const unsigned char*>(text ? text : kEmptyText);
    // Byte by byte, stopping at the first difference or where both texts end, so that
    // neither a shorter C text nor a borrowed buffer with an inner NUL is read past its end.
    for (uint32_t i = 0; i < count; ++i) {
        if (!SameByte(own[i], other[i], caseSensitive)) return false;
        if (other[i] == '\0') return true;
    }
    return true;
}

bool String::CompareString(const String& other, bool caseSensitive, bool prefixOnly,
                           uint32_t maxCount, uint32_t start) const {
    const uint32_t length = Length();
    if (start > length) return false;
    const uint32_t rest = length - start;
    const uint32_t otherLength = other.Length();
    const uint32_t count = std::min({otherLength, rest, maxCount});
    if (count < maxCount) {
        if (prefixOnly ? otherLength < rest : otherLength != rest) return false;
    }
    const auto* own = reinterpret_cast<const unsigned char*>(CStr()) + start;
    const auto* theirs = reinterpret_cast<const unsigned char*>(other.CStr());
    for (uint32_t i = 0; i < count; ++i) {
        if (!SameByte(own[i], theirs[i], caseSensitive)) return false;
    }
    return true;
}

bool String::StartsWith(const char* text, bool caseSensitive) const {
    const auto count = text ? static_cast<uint32_t>(std::strlen(text)) : 0u;
    return Compare(text, caseSensitive, false, count, 0);
}

bool String::EndsWith(const char* text, bool caseSensitive) const {
    const uint32_t length = Length();
    const auto count = text ? static_cast<uint32_t>(::strnlen(text, length + 1)) : 0u;
    if (count == 0) return true;
    if (count > length) return false;
    return Compare(text, caseSensitive, false, count, length - count);
}

bool String::operator<(const String& other) const {
    const uint32_t length = Length();
    const uint32_t otherLength = other.Length();
    const uint32_t common = std::min(length, otherLength);
    const int order = common == 0 ? 0 : std::memcmp(CStr(), other.CStr(), common);
    if (order != 0) return order < 0;
    return length < otherLength;
}

uint32_t String::FindChar(char c, uint32_t from, uint32_t to) const {
    if (m_data == nullptr) return kNotFound;
    const uint32_t length = Length();
    if (from <= to) {
        const uint32_t end = to < length ? to + 1 : length;
        for (uint32_t i = from; i < end; ++i) {
            if (m_data[i] == c) return i;
        }
        return kNotFound;
    }
    if (length == 0 || to >= length) return kNotFound;
    for (uint32_t i = std::min(from, length - 1);; --i) {
        if (m_data[i] == c) return i;
        if (i == to) break;
    }
    return kNotFound;
}

String String::operator+(const String& other) const {
    const uint32_t length = Length();
    const size_t otherLength = std::strlen(other.CStr());
    // Summed in 64 bits: two long strings must not wrap to a small block.
    if (!FitsLength(uint64_t{length} + otherLength)) return String();
    String result = WithRoom(static_cast<uint32_t>(length + otherLength));
    if (length + otherLength == 0) return result;
    std::memcpy(result.m_data, CStr(), length);
    std::memcpy(result.m_data + length, other.CStr(), otherLength);
    return result;
}

String String::operator+(const char* text) const {
    const uint32_t length = Length();
    const size_t textLength = text ? std::strlen(text) : 0;
    if (!FitsLength(uint64_t{length} + textLength)) return String();
    String result = WithRoom(static_cast<uint32_t>(length + textLength));
    if (length + textLength == 0) return result;
    std::memcpy(result.m_data, CStr(), length);
    if (textLength != 0) std::memcpy(result.m_data + length, text, textLength);
    return result;
}

String operator+(const char* text, const String& string) {
    const size_t textLength = text ? std::strlen(text) : 0;
    const uint32_t length = string.Length();
    if (!String::FitsLength(uint64_t{length} + textLength)) return String();
    String result = String::WithRoom(static_cast<uint32_t>(textLength + length));
    if (textLength + length == 0) return result;
    char* out = result.Data();
    if (textLength != 0) std::memcpy(out, text, textLength);
    std::memcpy(out + textLength, string.CStr(), length);
    return result;
}

String String::Substring(uint32_t first, uint32_t last) const {
    const uint32_t length = Length();
    if (first >= length || last < first) return String();
    const uint32_t count = last >= length ? length - first : last - first + 1;
    return String(CStr() + first, count);
}

String String::Trim(const char* set, bool left, bool right) const {
    const uint32_t length = Length();
    if (set == nullptr || set[0] == '\0') return Substring(0, kAll);
    const char* text = CStr();
    auto inSet = [set](char c) { return c != '\0' && std::strchr(set, c) != nullptr; };
    uint32_t first = 0;
    int64_t last = static_cast<int64_t>(length) - 1;
    if (left) {
        while (first < length && inSet(text[first]))
            ++first;
    }
    if (right) {
        while (last >= first && inSet(text[last]))
            --last;
    }
    if (first >= length || last < first) return String();
    return Substring(first, static_cast<uint32_t>(last));
}

String String::GetPathRemainder() const {
    if (!StartsWith("./")) return *this;
    const uint32_t length = Length();
    const uint32_t slash = FindChar('/', 2, kAll);
    if (slash == kNotFound) return length > 2 ? Substring(2, kAll) : String();
    const uint32_t second = FindChar('/', slash + 1, kAll);
    if (second == kNotFound) return slash + 1 < length ? Substring(slash + 1, kAll) : String();
    return "./" + Substring(slash + 1, kAll);
}

String GetPathHead(const String& path) {
    if (!path.StartsWith("./")) return String();
    const uint32_t slash = path.FindChar('/', 2, String::kAll);
    if (slash == String::kNotFound || path.Length() <= 2) return String();
    return String(path.CStr() + 2, slash - 2);
}

bool ParseMemberCommand(const String& path, const char* suffix, String& label) {
    label = GetPathHead(path);
    const String expected = "./" + label + suffix;
    return !label.IsEmpty() && path.Equals(expected.CStr());
}

String FormatUnsigned(uint32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto count = static_cast<uint32_t>(end - digits);
    char* buffer = new char[count + 1];
    std::memcpy(buffer, digits, count);
    buffer[count] = '\0';
    String result;
    result.Attach(buffer, 0);
    return result;
}

}  // namespace vsdk
