// xml_round_trip.cpp: fuzz target loading one input as a scene file, saving the scene, and
// reopening what was saved. The saved file must reopen with no warning of its own and save to
// the same text, but for the last digit of a number.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/log_stream.h"
#include "fuzz_support.h"
#include "kernel/kernel.h"
#include "sdk/sdk_state.h"

namespace {

// Keeps what is written to the log while it lives, and puts the log back at its end.
class LogWatch {
  public:
    LogWatch() : m_log(vsdk::ProcessKernel()->GetLogHandle()), m_kept(m_log) {
        m_log = vsdk::Handle<vsdk::LogStream>(m_text);
    }
    ~LogWatch() { m_log = m_kept; }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;
    const std::string& Text() const { return m_text->written; }

  private:
    struct Recording final : vsdk::LogStream {
        vsdk::LogStream& operator<<(const char* text) override {
            if (text != nullptr) written += text;
            return *this;
        }
        using vsdk::LogStream::operator<<;
        std::string written;
    };
    vsdk::Handle<vsdk::LogStream>& m_log;
    vsdk::Handle<vsdk::LogStream> m_kept;
    Recording* m_text = new Recording();
};

// The first "Warning: " or "Error: " line of reopened that opened did not write too: what
// the saved file brought that the input did not. Empty when there is none.
std::string NewWarning(const std::string& opened, const std::string& reopened) {
    size_t start = 0;
    while (start < reopened.size()) {
        size_t end = reopened.find('\n', start);
        if (end == std::string::npos) end = reopened.size();
        const std::string line = reopened.substr(start, end - start);
        const bool warning = line.find("Warning: ") != std::string::npos ||
                             line.find("Error: ") != std::string::npos;
        if (warning && opened.find(line) == std::string::npos) return line;
        start = end + 1;
    }
    return std::string();
}

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// Saves as a host does ("Save", the kernel with its scenes) and hands back the text written.
std::optional<std::string> Save(const std::string& path) {
    if (VSDK_ParseMessage(("Save " + path).c_str()) != 1) return std::nullopt;
    return ReadText(path);
}

// Whether a number starts at text: a digit, or a sign or point before one.
bool StartsNumber(const char* text) {
    const char* at = text;
    if (*at == '-' || *at == '+') ++at;
    if (*at == '.') ++at;
    return *at >= '0' && *at <= '9';
}

// Whether two saves say the same: alike character by character, except that numbers need only
// agree to the six significant digits a save writes. A reload may move a number by one unit
// in its last digit (a frame read back is made orthonormal again; the sun's direction at the
// zenith has no azimuth, so the sign of its zeros may change), and that is no change of scene.
bool SaySameScene(const std::string& first, const std::string& second) {
    constexpr double kSavedDigitsTolerance = 1.5e-5;
    const char* a = first.c_str();
    const char* b = second.c_str();
    const char* const aEnd = a + first.size();
    const char* const bEnd = b + second.size();
    while (a < aEnd && b < bEnd) {
        if (StartsNumber(a) && StartsNumber(b)) {
            char* aNext = nullptr;
            char* bNext = nullptr;
            const double x = std::strtod(a, &aNext);
            const double y = std::strtod(b, &bNext);
            const double scale = std::max(std::fabs(x), std::fabs(y));
            if (std::fabs(x - y) > kSavedDigitsTolerance * scale) return false;
            a = aNext;
            b = bNext;
            continue;
        }
        if (*a++ != *b++) return false;
    }
    return a == aEnd && b == bEnd;
}

[[noreturn]] void Fail(const char* what, const std::string& saved) {
    std::fprintf(stderr, "xml_round_trip: %s; the saved file was:\n%s\n", what, saved.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = vsdk::fuzz::Folder() + "/input.xml";
    // Both saves go to one name: the file's comment holds the path it was saved under.
    const std::string saved = vsdk::fuzz::Folder() + "/saved.xml";
    if (vsdk::fuzz::WriteInput(input, data, size) && vsdk::fuzz::EnsureEngine()) {
        std::optional<std::string> first;
        std::string opened;
        {
            const LogWatch watch;
            VSDK_NewScene("Fuzz");
            if (VSDK_OpenScene(input.c_str()) == 1) first = Save(saved);
            opened = watch.Text();
        }
        if (first) {
            bool reopened = false;
            std::string warning;
            {
                const LogWatch watch;
                VSDK_NewScene("Fuzz");
                reopened = VSDK_OpenScene(saved.c_str()) == 1;
                warning = NewWarning(opened, watch.Text());
            }
            if (!reopened) Fail("the saved scene does not reopen", *first);
            if (!warning.empty()) {
                std::fprintf(stderr, "xml_round_trip: %s\n", warning.c_str());
                Fail("the saved scene reopens with a warning the input did not give", *first);
            }
            const std::optional<std::string> second = Save(saved);
            if (!second) Fail("the reopened scene does not save", *first);
            if (!SaySameScene(*first, *second)) {
                std::fprintf(stderr, "xml_round_trip: saved again:\n%s\n", second->c_str());
                Fail("the reopened scene saves to another text", *first);
            }
        }
    }
    std::remove(input.c_str());
    std::remove(saved.c_str());
    return 0;
}
