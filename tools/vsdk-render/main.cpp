// main.cpp: vsdk-render, a small host that drives the engine from a shell.
// It uses only the public C interface, exactly as any other host would.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vsdk.h"

namespace {

// Exit statuses: an engine step failed, the command line was wrong, the user interrupted.
constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;
constexpr int kInterruptedStatus = 130;

constexpr const char* kLists[] = {"Interfaces",
                                  "Modellers",
                                  "Image Handlers",
                                  "Ray Tracers",
                                  "Irradiance Estimators",
                                  "Direct Light Estimators",
                                  "Environments",
                                  "Filters",
                                  "Scenes",
                                  "Libraries"};
constexpr unsigned kPollMicroseconds = 100000;
// The largest side --resolution takes; the camera applies its own limits too.
constexpr long kMaxResolutionSide = 1L << 20;
constexpr size_t kPhaseTextSize = 128;
// A time left is shown once this much of the phase is done and a second has gone.
constexpr double kMinFractionForEstimate = 0.01;
constexpr double kMinSecondsForEstimate = 1.0;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kPercent = 100;

struct Step {
    enum Kind { kSet, kMessage } kind;
    std::string text;
};

// What the command line asks for, filled by the option table before the engine starts.
struct Settings {
    std::vector<Step> steps;
    bool list = false;
    bool modules = false;
    bool render = false;
    bool quiet = false;
    std::string output;
    std::string resolution;
    // 0: every core the process may use.
    unsigned threads = 0;
    std::string region;
    // --join: the output and the tiles; nothing else runs.
    bool joining = false;
    std::vector<std::string> join;
};

// Ends the program for a mistake on the command line; the engine has not started.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "error: %s (vsdk-render --help lists the options)\n", message.c_str());
    std::exit(kUsageStatus);
}

bool ParseInteger(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool ParseReal(const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

bool ParseRGB(const std::string& text, float rgb[3]) {
    char* end = nullptr;
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        rgb[i] = std::strtof(p, &end);
        if (end == p) return false;
        if (i < 2 && *end != ',') return false;
        p = end + (i < 2 ? 1 : 0);
    }
    return *end == '\0';
}

// One side of a WIDTHxHEIGHT text: digits only, 1 to kMaxResolutionSide.
bool ParseSide(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtol saturates a number too long for a long, which the bound then refuses.
    const long side = std::strtol(text.c_str(), nullptr, 10);
    return side >= 1 && side <= kMaxResolutionSide;
}

// The most workers the engine's threaded tracer takes.
constexpr unsigned kMaxThreads = 4096;

unsigned ParseThreads(const std::string& text) {
    int count = 0;
    if (!ParseInteger(text, count) || count < 1 || static_cast<unsigned>(count) > kMaxThreads) {
        UsageError("--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) +
                   ", got \"" + text + "\"");
    }
    return static_cast<unsigned>(count);
}

// Checks X0,Y0,X1,Y1: whole numbers from 0 with X0 < X1 and Y0 < Y1.
std::string ParseRegion(const std::string& text) {
    int value[4] = {0, 0, 0, 0};
    size_t start = 0;
    bool valid = true;
    for (int i = 0; i < 4 && valid; ++i) {
        const size_t comma = i < 3 ? text.find(',', start) : text.size();
        valid = comma != std::string::npos &&
                ParseInteger(text.substr(start, comma - start), value[i]) && value[i] >= 0;
        start = comma + 1;
    }
    if (!valid || value[0] >= value[2] || value[1] >= value[3]) {
        UsageError("--region needs X0,Y0,X1,Y1 (whole numbers, X0 < X1 and Y0 < Y1), got \"" +
                   text + "\"");
    }
    return text;
}

// One command-line option: its name, the name of its value (null for a switch), one line of
// help, and what it does to the settings. A new option is one more entry of kOptions.
struct Option {
    const char* name;
    const char* value;
    const char* help;
    void (*apply)(Settings& settings, const std::string& value);
};

void PrintHelp(std::FILE* stream);
void PrintVersion();

constexpr Option kOptions[] = {
    {"--list", nullptr, "print the version and the active module of each kernel list",
     [](Settings& s, const std::string&) { s.list = true; }},
    {"--modules", nullptr, "print every registered module: kind, name and version",
     [](Settings& s, const std::string&) { s.modules = true; }},
    {"--set", "PATH=VALUE", "set a parameter (Boolean true/false, Integer, Real, R,G,B or String)",
     [](Settings& s, const std::string& value) {
         if (value.find('=') == std::string::npos || value[0] == '=') {
             UsageError("--set needs PATH=VALUE, got \"" + value + "\"");
         }
         s.steps.push_back({Step::kSet, value});
     }},
    {"--message", "TEXT", "run a text command of the engine",
     [](Settings& s, const std::string& value) {
         s.steps.push_back({Step::kMessage, value});
     }},
    {"--resolution", "WxH", "render the active camera at W by H pixels (after the steps)",
     [](Settings& s, const std::string& value) {
         const size_t x = value.find('x');
         if (x == std::string::npos || !ParseSide(value.substr(0, x)) ||
             !ParseSide(value.substr(x + 1))) {
             UsageError("--resolution needs WIDTHxHEIGHT such as 640x480, got \"" + value + "\"");
         }
         s.resolution = value;
     }},
    {"--render", nullptr, "render the active scene on the engine's render thread",
     [](Settings& s, const std::string&) { s.render = true; }},
    {"-o", "FILE", "render (if not done yet) and save the image to FILE",
     [](Settings& s, const std::string& value) {
         if (value.empty()) UsageError("-o needs a file name");
         s.output = value;
     }},
    {"--threads", "N", "render on N threads (default: every core this process may use)",
     [](Settings& s, const std::string& value) { s.threads = ParseThreads(value); }},
    {"--region", "X0,Y0,X1,Y1", "render only pixels X0 <= x < X1, Y0 <= y < Y1 (the rest black)",
     [](Settings& s, const std::string& value) { s.region = ParseRegion(value); }},
    {"--join", "OUT TILE...", "join PFM tiles rendered with --region into OUT (PFM) and exit",
     nullptr},
    {"--quiet", nullptr, "print no banner and no engine log; failures still print error:",
     [](Settings& s, const std::string&) { s.quiet = true; }},
    {"--version", nullptr, "print the engine's version and exit",
     [](Settings&, const std::string&) {
         PrintVersion();
         std::exit(0);
     }},
    {"--help", nullptr, "print this help and exit",
     [](Settings&, const std::string&) {
         PrintHelp(stdout);
         std::exit(0);
     }},
};

void PrintHelp(std::FILE* stream) {
    std::fputs("usage: vsdk-render [SCENE] [OPTION]...\n", stream);
    std::fprintf(stream, "  %-22s %s\n", "SCENE",
                 "a scene file to load first, as --message \"Load SCENE\"");
    for (const Option& option : kOptions) {
        const std::string name =
            option.value ? std::string(option.name) + " " + option.value : option.name;
        std::fprintf(stream, "  %-22s %s\n", name.c_str(), option.help);
    }
    std::fputs(
        "Steps (--set, --message) run in the order given. A Ctrl-C saves the image "
        "rendered so far to FILE\nand exits with 130; a second one aborts at once.\n",
        stream);
}

// Reads the command line into settings; a mistake ends the program with kUsageStatus.
Settings ParseCommandLine(int argc, char** argv) {
    Settings settings;
    std::string scene;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!argument.empty() && argument[0] != '-') {
            // A scene file, as other renderers take it: loaded before the other steps.
            if (!scene.empty()) UsageError("a second scene file \"" + argument + "\"");
            scene = argument;
            continue;
        }
        const std::string name = argument == "-h" ? "--help" : argument;
        const Option* found = nullptr;
        for (const Option& option : kOptions) {
            if (name == option.name) found = &option;
        }
        if (found == nullptr) UsageError("unknown argument \"" + argument + "\"");
        // --join takes the rest of the line: the output and the tiles.
        if (found->apply == nullptr) {
            settings.joining = true;
            settings.join.assign(argv + i + 1, argv + argc);
            break;
        }
        std::string value;
        if (found->value != nullptr) {
            if (i + 1 >= argc) UsageError(std::string(found->name) + " needs a value");
            value = argv[++i];
        }
        found->apply(settings, value);
    }
    if (!scene.empty())
        settings.steps.insert(settings.steps.begin(), {Step::kMessage, "Load " + scene});
    return settings;
}

// ---- The engine's log ----

// What the log callback shares with the main thread. The engine calls the callback one line
// at a time, but the progress line is drawn from the main thread.
struct LogState {
    std::mutex mutex;
    bool quiet = false;
    // The driver draws its progress line: the engine's own bars are left out.
    bool drawsProgress = false;
    // A progress line stands on standard error and is cleared before a log line.
    bool progressShown = false;
    // The last "Error: " or "Warning: " text of the engine since the current step began.
    std::string reason;
};

// Never destroyed: the engine may still log while the process exits.
LogState& GetLogState() {
    static LogState* const state = new LogState();
    return *state;
}

// An engine progress bar: a label, " : |", ticks of "o" and "|", then at most the seconds.
bool IsProgressBar(const std::string& line) {
    const size_t bar = line.find(" : |");
    if (bar == std::string::npos || bar == 0) return false;
    const size_t ticks = bar + 4;
    size_t end = line.find(" (", ticks);
    if (end == std::string::npos) end = line.size();
    return line.find_first_not_of("o|", ticks) >= end;
}

void ClearProgressLine(LogState& state) {
    if (!state.progressShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    state.progressShown = false;
}

void OnLogLine(const char* line, void*) {
    LogState& state = GetLogState();
    const std::string text = line;
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const char* prefix : {"Error: ", "Warning: "}) {
        const size_t at = text.find(prefix);
        if (at != std::string::npos) state.reason = text.substr(at + std::strlen(prefix));
    }
    if (state.quiet || (state.drawsProgress && IsProgressBar(text))) return;
    ClearProgressLine(state);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Forgets the reason of an earlier step.
void BeginStep() {
    LogState& state = GetLogState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.reason.clear();
}

// ": " and the engine's reason for the failure of the current step, or "".
std::string Reason() {
    LogState& state = GetLogState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string reason = state.reason;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? std::string() : ": " + reason;
}

// Ends the program with one clear line carrying the engine's reason, when it gave one.
[[noreturn]] void Fail(const std::string& message, const std::string& reason = Reason()) {
    {
        LogState& state = GetLogState();
        std::lock_guard<std::mutex> lock(state.mutex);
        ClearProgressLine(state);
    }
    std::fprintf(stderr, "error: %s%s\n", message.c_str(), reason.c_str());
    VSDK_Shutdown();
    std::exit(kFailureStatus);
}

// Starts the engine with its log taken by the driver.
void StartEngine(bool quiet) {
    GetLogState().quiet = quiet;
    VSDK_SetLogCallback(&OnLogLine, nullptr);
    if (!VSDK_Init(nullptr)) Fail("the engine did not start");
}

void PrintVersion() {
    StartEngine(true);
    char* version = VSDK_GetVersion();
    std::printf("Engine %s\n", version ? version : "");
    VSDK_Free(version);
    VSDK_Shutdown();
}

// ---- Ctrl-C ----

volatile std::sig_atomic_t interrupts = 0;

// The first Ctrl-C asks for a stop (the main thread sends it); a second one ends at once.
void OnInterrupt(int) {
    if (interrupts != 0) _exit(kInterruptedStatus);
    interrupts = 1;
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
    return interrupts != 0;
}

// ---- Steps ----

// Why a parameter was refused when the engine wrote no line: the path leads nowhere, or
// the parameter took none of the value's readings.
std::string ParameterReason(const std::string& path) {
    const std::string logged = Reason();
    if (!logged.empty()) return logged;
    bool flag = false;
    int integer = 0;
    float real = 0.0f;
    float numbers[12];
    char* text = nullptr;
    const char* p = path.c_str();
    const bool exists = VSDK_GetBooleanParameter(p, &flag) ||
                        VSDK_GetIntegerParameter(p, &integer) || VSDK_GetRealParameter(p, &real) ||
                        VSDK_GetStringParameter(p, &text) || VSDK_GetRGBParameter(p, numbers) ||
                        VSDK_GetTransformParameter(p, numbers);
    VSDK_Free(text);
    return exists ? ": the parameter takes no such value" : ": no parameter has that path";
}

// Sets PATH=VALUE with the type the value reads as; an Integer refused by the parameter is
// offered as a Real, since many numeric parameters take either.
void ApplySet(const std::string& assignment) {
    const size_t equals = assignment.find('=');
    const std::string path = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    int integer = 0;
    float real = 0.0f;
    float rgb[3];
    bool done = false;
    if (value == "true" || value == "false") {
        done = VSDK_SetBooleanParameter(path.c_str(), value == "true") != 0;
    } else if (ParseInteger(value, integer)) {
        done = VSDK_SetIntegerParameter(path.c_str(), integer) != 0 ||
               VSDK_SetRealParameter(path.c_str(), static_cast<float>(integer)) != 0;
    } else if (ParseReal(value, real)) {
        done = VSDK_SetRealParameter(path.c_str(), real) != 0;
    } else if (ParseRGB(value, rgb)) {
        done = VSDK_SetRGBParameter(path.c_str(), rgb) != 0;
    }
    if (!done) done = VSDK_SetStringParameter(path.c_str(), value.c_str()) != 0;
    if (!done)
        Fail("the engine refused the parameter " + path + " = " + value, ParameterReason(path));
}

// Gives the active camera of the active scene the resolution WIDTHxHEIGHT.
void ApplyResolution(const std::string& resolution) {
    if (VSDK_GetCameras() <= 0)
        Fail("--resolution " + resolution + ": the scene has no camera", "");
    char* scene = VSDK_GetSceneName();
    const std::string path = std::string("./Scenes/") + (scene ? scene : "") + "/Cameras/Active";
    VSDK_Free(scene);
    char* label = nullptr;
    const int camera = VSDK_GetStringParameter(path.c_str(), &label) ? VSDK_FindCamera(label) : -1;
    VSDK_Free(label);
    if (camera < 0) Fail("--resolution " + resolution + ": the scene has no active camera", "");
    if (!VSDK_SetActiveNthCamera(static_cast<unsigned>(camera), resolution.c_str())) {
        Fail("the active camera refused the resolution " + resolution);
    }
}

void ListModules() {
    char* version = VSDK_GetVersion();
    std::printf("Engine %s\n", version ? version : "");
    VSDK_Free(version);
    for (const char* list : kLists) {
        const std::string path = std::string("./") + list + "/Active";
        char* label = nullptr;
        if (VSDK_GetStringParameter(path.c_str(), &label)) {
            std::printf("%-24s %s\n", list, label);
        }
        VSDK_Free(label);
    }
}

// One line per registered module, in registration order: the built-ins, then the rest.
void ListRegisteredModules() {
    char* modules = VSDK_GetModules();
    if (modules == nullptr) Fail("the engine lists no modules");
    std::string text = modules;
    VSDK_Free(modules);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos) {
            std::printf("%-24s %-32s %s\n", line.substr(0, first).c_str(),
                        line.substr(first + 1, second - first - 1).c_str(),
                        line.substr(second + 1).c_str());
        }
        start = end + 1;
    }
}

// ---- Rendering ----

// ---- --threads ----

// "Keep the current number": given to a threaded set-up, it puts the base tracer back.
constexpr unsigned kSingleTracer = 0xFFFFFFFFu;

// The cores this process may run on (a scheduler's job may be given fewer than the machine's).
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    long count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<unsigned>(std::clamp<long>(count, 1, kMaxThreads));
}

// The label of the active ray tracer, and its number of workers when it is the threaded
// tracer (0 otherwise).
unsigned ActiveThreadCount(std::string* label = nullptr) {
    char* text = nullptr;
    if (!VSDK_GetStringParameter("./Ray Tracers/Active", &text)) return 0;
    const std::string active = text;
    VSDK_Free(text);
    if (label != nullptr) *label = active;
    int threads = 0;
    if (!VSDK_GetIntegerParameter(("./Ray Tracers/" + active + "/Threads").c_str(), &threads)) {
        return 0;
    }
    return threads > 0 ? static_cast<unsigned>(threads) : 0;
}

// Renders with the active tracer on threads workers (0: every usable core) through the
// engine's Threaded Ray Tracer; one thread renders with the tracer itself, no wrapper.
void ApplyThreads(unsigned threads) {
    if (threads == 0) threads = UsableCores();
    const unsigned current = ActiveThreadCount();
    if (threads == 1) {
        if (current != 0 && !VSDK_SetDistributedRendering(kSingleTracer, false, 0, "", -1)) {
            Fail("the engine could not go back to a single thread");
        }
        return;
    }
    // Asked for the number it has, the set-up would put the single tracer back.
    if (current == threads) return;
    if (!VSDK_SetDistributedRendering(threads, false, 0, "", -1)) {
        Fail("the engine could not render on " + std::to_string(threads) + " threads");
    }
}

// ---- --region ----

// Gives the active tracer the region (before any threaded set-up, whose workers copy it).
void ApplyRegion(const std::string& region) {
    // A threaded tracer of the scene's own: its workers are copies of one base tracer, which
    // takes the region; the threaded set-up after this one makes the workers anew.
    if (ActiveThreadCount() != 0 &&
        !VSDK_SetDistributedRendering(kSingleTracer, false, 0, "", -1)) {
        Fail("the engine could not go back to a single thread");
    }
    std::string label;
    ActiveThreadCount(&label);
    if (!VSDK_SetStringParameter(("./Ray Tracers/" + label + "/Region").c_str(), region.c_str())) {
        Fail("the active ray tracer \"" + label +
             "\" renders no regions (the Standard Ray Tracer does)");
    }
}

// ---- --join ----

// A float image of a PFM file: width x height pixels of channels floats in the host's byte
// order, rows in the file's order (the engine writes its top row first).
struct FloatImage {
    std::string type;   // "PF" (colour) or "Pf" (grey)
    std::string scale;  // as the file writes it
    unsigned width = 0;
    unsigned height = 0;
    std::vector<float> values;
};

bool IsLittleEndianHost() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

// The next white-space separated word of a PFM header.
bool ReadHeaderWord(std::FILE* file, std::string& word) {
    word.clear();
    int c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        c = std::fgetc(file);
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && word.size() < 32) {
        word += static_cast<char>(c);
        c = std::fgetc(file);
    }
    // One white-space character ends the word; after the scale, the pixels begin.
    return !word.empty() && c != EOF;
}

void ReadPfm(const std::string& name, FloatImage& image) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) Fail("cannot open " + name + ": " + std::strerror(errno));
    std::string width, height, &scale = image.scale;
    int w = 0, h = 0;
    float s = 0.0f;
    if (!ReadHeaderWord(file, image.type) || (image.type != "PF" && image.type != "Pf") ||
        !ReadHeaderWord(file, width) || !ReadHeaderWord(file, height) ||
        !ReadHeaderWord(file, scale) || !ParseInteger(width, w) || !ParseInteger(height, h) ||
        !ParseReal(scale, s) || w < 1 || h < 1 || !(s != 0.0f) || !std::isfinite(s) ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > (uint64_t{1} << 31)) {
        std::fclose(file);
        Fail(name + " is not a PFM image");
    }
    image.width = static_cast<unsigned>(w);
    image.height = static_cast<unsigned>(h);
    const size_t count = size_t{image.width} * image.height * (image.type == "PF" ? 3 : 1);
    image.values.assign(count, 0.0f);
    const bool whole = std::fread(image.values.data(), sizeof(float), count, file) == count &&
                       std::fgetc(file) == EOF;
    std::fclose(file);
    if (!whole) Fail(name + " does not hold the " + width + "x" + height + " pixels it names");
    // A positive scale marks big-endian values.
    const bool swap = (s > 0.0f) == IsLittleEndianHost();
    for (float& value : image.values) {
        if (swap) {
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            bits = __builtin_bswap32(bits);
            std::memcpy(&value, &bits, sizeof bits);
        }
        if (!std::isfinite(value)) Fail(name + " holds a value that is no finite number");
    }
}

// Writes image to name whole or not at all (through a temporary file beside it).
void WritePfm(const std::string& name, const FloatImage& image) {
    const std::string temporary = name + ".partial";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) Fail("cannot write " + temporary + ": " + std::strerror(errno));
    // The values are in the host's order; a scale of that order is kept as the tile wrote it.
    const bool hostLittle = IsLittleEndianHost();
    const bool keep = !image.scale.empty() && (image.scale[0] == '-') == hostLittle;
    const std::string scale = keep ? image.scale : (hostLittle ? "-1.0" : "1.0");
    bool written = std::fprintf(file, "%s\n%u %u\n%s\n", image.type.c_str(), image.width,
                                image.height, scale.c_str()) > 0 &&
                   std::fwrite(image.values.data(), sizeof(float), image.values.size(), file) ==
                       image.values.size();
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), name.c_str()) != 0) {
        std::remove(temporary.c_str());
        Fail("cannot write " + name);
    }
}

// Joins the tiles of one frame: full-size PFM images, each black outside the region it
// rendered. Each pixel takes the one tile that is not black there; two tiles that both hold
// light at a pixel overlap, and nothing is written.
int Join(const std::vector<std::string>& names) {
    if (names.size() < 2) Fail("--join needs an output file and at least one tile");
    const std::string& output = names[0];
    if (output.size() < 4 || output.compare(output.size() - 4, 4, ".pfm") != 0) {
        Fail("--join writes a PFM image: its output name ends in .pfm, got \"" + output + "\"");
    }
    FloatImage joined;
    std::vector<size_t> owner;  // per pixel, the tile (its argument) that filled it; 0: none
    for (size_t t = 1; t < names.size(); ++t) {
        FloatImage tile;
        ReadPfm(names[t], tile);
        if (t == 1) {
            joined = tile;
            owner.assign(size_t{tile.width} * tile.height, 0);
        } else if (tile.type != joined.type || tile.width != joined.width ||
                   tile.height != joined.height) {
            Fail(names[t] + " is not of the size and kind of " + names[1]);
        }
        const size_t channels = tile.type == "PF" ? 3 : 1;
        for (size_t p = 0; p < owner.size(); ++p) {
            const float* value = &tile.values[p * channels];
            if (std::all_of(value, value + channels, [](float v) { return v == 0.0f; })) continue;
            if (owner[p] != 0) {
                // The engine writes its rows top first, as --region counts them.
                const size_t x = p % tile.width;
                const size_t y = p / tile.width;
                Fail(names[owner[p]] + " and " + names[t] + " overlap at pixel (" +
                     std::to_string(x) + "," + std::to_string(y) + ")");
            }
            owner[p] = t;
            std::copy(value, value + channels, &joined.values[p * channels]);
        }
    }
    WritePfm(output, joined);
    return 0;
}

struct RenderWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

void OnRenderFinished(void* user) {
    auto* wait = static_cast<RenderWait*>(user);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->finished = true;
    wait->done.notify_all();
}

// "12 s", "3:04" or "1:02:03".
std::string FormatDuration(double seconds) {
    const int whole = static_cast<int>(seconds + 0.5);
    char text[32];
    if (whole < kSecondsPerMinute) {
        std::snprintf(text, sizeof text, "%d s", whole);
    } else if (whole < kSecondsPerHour) {
        std::snprintf(text, sizeof text, "%d:%02d", whole / kSecondsPerMinute,
                      whole % kSecondsPerMinute);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", whole / kSecondsPerHour,
                      whole / kSecondsPerMinute % kSecondsPerMinute, whole % kSecondsPerMinute);
    }
    return text;
}

// The one progress line on a terminal: the engine's phase, its percentage and the time left
// in it. A progressive render's phase names its pass ("Ray Tracing 3/5"); the passes count as
// one phase, so that the line is redrawn in place and its estimate covers them all.
class ProgressLine {
  public:
    void Draw(double fraction, const std::string& phase) {
        using Clock = std::chrono::steady_clock;
        // The phase without the thread count and the pass: what stays the same over a phase.
        std::string key = phase.substr(0, phase.find(" ("));
        unsigned pass = 0, passes = 0;
        const size_t space = key.rfind(' ');
        if (space != std::string::npos &&
            std::sscanf(key.c_str() + space, " %u/%u", &pass, &passes) == 2 && pass >= 1 &&
            passes >= pass) {
            key.erase(space);
            // An endless render (the largest count) has no end to count towards.
            if (passes != static_cast<unsigned>(-1)) fraction = (pass - 1 + fraction) / passes;
        }
        const Clock::time_point now = Clock::now();
        if (key != m_key) {
            m_key = key;
            m_start = now;
        }
        fraction = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        std::string left;
        if (fraction >= kMinFractionForEstimate && elapsed >= kMinSecondsForEstimate) {
            left = ", " + FormatDuration(elapsed * (1.0 - fraction) / fraction) + " left";
        }
        LogState& state = GetLogState();
        std::lock_guard<std::mutex> lock(state.mutex);
        std::fprintf(stderr, "\r%s %3d%%%s\033[K", phase.empty() ? "Starting" : phase.c_str(),
                     static_cast<int>(fraction * kPercent), left.c_str());
        std::fflush(stderr);
        state.progressShown = true;
    }

  private:
    std::string m_key;
    std::chrono::steady_clock::time_point m_start;
};

// Asks the render to end once the pass in hand is done, so that a progressive image holds
// whole passes only; a tracer that does not take that request yet (it is still preparing)
// is asked to stop at once.
void StopAfterThePass() {
    char* tracer = nullptr;
    bool asked = false;
    if (VSDK_GetStringParameter("./Ray Tracers/Active", &tracer) && tracer && *tracer) {
        const std::string command =
            "./Ray Tracers/" + std::string(tracer) + "/Stop Tracing Next Pass";
        asked = VSDK_ParseMessage(command.c_str()) != 0;
    }
    VSDK_Free(tracer);
    if (!asked) VSDK_StopRendering();
}

// Renders on the render thread; true when it was stopped by a Ctrl-C.
bool Render() {
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    {
        LogState& state = GetLogState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.drawsProgress = showProgress;
    }
    BeginStep();
    RenderWait wait;
    if (!VSDK_StartRendering(&OnRenderFinished, &wait, true)) {
        Fail("the render could not be started");
    }
    ProgressLine progress;
    bool stopped = false;
    // The line is drawn at once and then at each poll; the engine is asked without the
    // wait's lock, which the render thread takes at its end.
    for (;;) {
        if (Interrupted() && !stopped) {
            stopped = true;
            StopAfterThePass();
            LogState& state = GetLogState();
            std::lock_guard<std::mutex> stateLock(state.mutex);
            ClearProgressLine(state);
            std::fputs("interrupted: stopping the render (a second Ctrl-C aborts)\n", stderr);
        }
        if (showProgress) {
            char phase[kPhaseTextSize] = "";
            const double fraction = VSDK_GetProgress(phase, sizeof phase);
            progress.Draw(fraction, phase);
        }
        std::unique_lock<std::mutex> lock(wait.mutex);
        if (wait.done.wait_for(lock, std::chrono::microseconds(kPollMicroseconds),
                               [&] { return wait.finished; })) {
            break;
        }
    }
    {
        LogState& state = GetLogState();
        std::lock_guard<std::mutex> stateLock(state.mutex);
        ClearProgressLine(state);
        state.drawsProgress = false;
    }
    // The callback comes after a failed render too; a render that drew nothing failed.
    int width = 0, height = 0;
    if (!VSDK_GetImage(&width, &height, nullptr, nullptr) || width <= 0 || height <= 0) {
        Fail("the render produced no image");
    }
    return Interrupted();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc <= 1) {
        PrintHelp(stderr);
        return kUsageStatus;
    }
    const Settings settings = ParseCommandLine(argc, argv);
    // Joining reads and writes files only: the engine does not start.
    if (settings.joining) return Join(settings.join);
    CatchInterrupts();
    StartEngine(settings.quiet);
    for (const Step& step : settings.steps) {
        if (Interrupted()) break;
        BeginStep();
        if (step.kind == Step::kSet) {
            ApplySet(step.text);
        } else if (!VSDK_ParseMessage(step.text.c_str())) {
            Fail("the engine refused the message \"" + step.text + "\"");
        }
    }
    if (Interrupted()) {
        VSDK_Shutdown();
        return kInterruptedStatus;
    }
    if (!settings.resolution.empty()) {
        BeginStep();
        ApplyResolution(settings.resolution);
    }
    if (settings.list) ListModules();
    if (settings.modules) ListRegisteredModules();
    // A name that cannot be written fails before the render is spent on it.
    BeginStep();
    if (!settings.output.empty() && !VSDK_CanSaveImage(settings.output.c_str())) {
        Fail("the image could not be saved to " + settings.output);
    }
    bool interrupted = false;
    if (settings.render || !settings.output.empty()) {
        BeginStep();
        if (!settings.region.empty()) ApplyRegion(settings.region);
        ApplyThreads(settings.threads);
        interrupted = Render();
    }
    BeginStep();
    // The driver's 8-bit files are for display: sRGB-encoded. Float files stay linear.
    VSDK_SetStringParameter("./Image Handlers/Free Image Support/Display Encoding", "sRGB");
    if (!settings.output.empty() && !VSDK_SaveImage(settings.output.c_str())) {
        Fail("the image could not be saved to " + settings.output);
    }
    if (interrupted && !settings.output.empty()) {
        std::fprintf(stderr, "interrupted: the image rendered so far is saved to %s\n",
                     settings.output.c_str());
    }
    VSDK_Shutdown();
    // A Ctrl-C outside a render (while listing) still ends the program as interrupted.
    return interrupted || Interrupted() ? kInterruptedStatus : 0;
}
