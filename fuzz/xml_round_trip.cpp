// xml_round_trip.cpp: fuzz target loading one input as a scene file, saving the scene, and
// reopening what was saved. The saved file must reopen with no warning and save to the same text.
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
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"

namespace {

// Notes whether any "Warning: " or "Error: " line was written while it was the log.
class WarningWatch final : public vsdk::LogStream {
  public:
    vsdk::LogStream& operator<<(const char* text) override {
        if (text != nullptr && (std::strstr(text, "Warning: ") != nullptr ||
                                std::strstr(text, "Error: ") != nullptr)) {
            warned = true;
        }
        return *this;
    }
    using vsdk::LogStream::operator<<;
    bool warned = false;
};

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// Saves the active scene to path and hands back the text written.
std::optional<std::string> SaveScene(const std::string& path) {
    if (!vsdk::ProcessKernel()->Save(vsdk::String(path.c_str()), vsdk::Kernel::kSaveScene,
                                     nullptr)) {
        return std::nullopt;
    }
    return ReadText(path);
}

// The sun's direction at the zenith has no azimuth, and the sign of its zero components
// may change on a reload: a word "-0" counts as "0".
std::string WithoutSignedZeros(std::string text) {
    for (size_t at = text.find("-0"); at != std::string::npos; at = text.find("-0", at + 1)) {
        const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '"';
        const bool wordEnd = at + 2 == text.size() || text[at + 2] == ' ' || text[at + 2] == '"';
        if (wordStart && wordEnd) text.erase(at, 1);
    }
    return text;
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
        VSDK_NewScene("Fuzz");
        // A kernel file may leave no active scene; there is no scene to save then.
        const bool loaded = VSDK_OpenScene(input.c_str()) == 1 && vsdk::FindActiveScene();
        const std::optional<std::string> first = loaded ? SaveScene(saved) : std::nullopt;
        if (first) {
            vsdk::Handle<vsdk::LogStream>& log = vsdk::ProcessKernel()->GetLogHandle();
            const vsdk::Handle<vsdk::LogStream> quiet = log;
            WarningWatch* watch = new WarningWatch();
            log = vsdk::Handle<vsdk::LogStream>(watch);
            VSDK_NewScene("Fuzz");
            const bool reopened = VSDK_OpenScene(saved.c_str()) == 1;
            const bool warned = watch->warned;
            log = quiet;
            if (!reopened) Fail("the saved scene does not reopen", *first);
            if (warned) Fail("the saved scene reopens with a warning", *first);
            const std::optional<std::string> second = SaveScene(saved);
            if (!second) Fail("the reopened scene does not save", *first);
            if (WithoutSignedZeros(*second) != WithoutSignedZeros(*first)) {
                std::fprintf(stderr, "xml_round_trip: saved again:\n%s\n", second->c_str());
                Fail("the reopened scene saves to another text", *first);
            }
        }
    }
    std::remove(input.c_str());
    std::remove(saved.c_str());
    return 0;
}
