// main.cpp: vsdk-render, a small host that drives the engine from a shell.
// It uses only the public C interface, exactly as any other host would.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vsdk.h"

namespace {

constexpr const char* kUsage =
    "usage: vsdk-render [SCENE] [--list] [--modules] [--set PATH=VALUE]... [--message TEXT]... "
    "[--render] [--threads N] [--region X0,Y0,X1,Y1] [-o FILE]\n"
    "       vsdk-render --join OUT.pfm TILE.pfm...\n"
    "  SCENE             a scene file to load first, as --message \"Load SCENE\"\n"
    "  --list            print the version and the active module of each kernel list\n"
    "  --modules         print every registered module: kind, name and version\n"
    "  --set PATH=VALUE  set a parameter (Boolean true/false, Integer, Real, R,G,B or "
    "String)\n"
    "  --message TEXT    run a text command of the engine\n"
    "  --render          render the active scene on the engine's render thread\n"
    "  -o FILE           render (if not done yet) and save the image to FILE\n"
    "  --threads N       render on N threads (default: every core this process may use)\n"
    "  --region X0,Y0,X1,Y1  render only the pixels X0 <= x < X1, Y0 <= y < Y1; the rest of\n"
    "                    the image is black\n"
    "  --join OUT TILE...  join PFM tiles rendered with --region into OUT (PFM) and exit\n";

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
constexpr int kBarWidth = 40;
constexpr unsigned kPollMicroseconds = 100000;

struct Step {
    enum Kind { kSet, kMessage } kind;
    std::string text;
};

// Ends the program with one clear line.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    VSDK_Shutdown();
    std::exit(1);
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

// Sets PATH=VALUE with the type the value reads as; an Integer refused by the parameter is
// offered as a Real, since many numeric parameters take either.
void ApplySet(const std::string& assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        Fail("--set needs PATH=VALUE, got \"" + assignment + "\"");
    }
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
    if (!done) Fail("the engine refused the parameter " + path + " = " + value);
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

// ---- --threads ----

// The most workers the engine's threaded tracer takes.
constexpr unsigned kMaxThreads = 4096;
// "Keep the current number": given to a threaded set-up, it puts the base tracer back.
constexpr unsigned kSingleTracer = 0xFFFFFFFFu;

unsigned ParseThreads(const std::string& text) {
    int count = 0;
    if (!ParseInteger(text, count) || count < 1 || static_cast<unsigned>(count) > kMaxThreads) {
        Fail("--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) +
             ", got \"" + text + "\"");
    }
    return static_cast<unsigned>(count);
}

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
        Fail("--region needs X0,Y0,X1,Y1 (whole numbers, X0 < X1 and Y0 < Y1), got \"" + text +
             "\"");
    }
    return text;
}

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

void DrawProgress(double fraction) {
    const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    std::fprintf(stderr, "\rRendering |%.*s%*s| %3d%%", filled,
                 "oooooooooooooooooooooooooooooooooooooooo", kBarWidth - filled, "",
                 static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
}

void Render() {
    RenderWait wait;
    if (!VSDK_StartRendering(&OnRenderFinished, &wait, true)) {
        Fail("the render could not be started");
    }
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    std::unique_lock<std::mutex> lock(wait.mutex);
    while (!wait.done.wait_for(lock, std::chrono::microseconds(kPollMicroseconds),
                               [&] { return wait.finished; })) {
        if (showProgress) DrawProgress(VSDK_GetProgress(nullptr, 0));
    }
    if (showProgress) {
        DrawProgress(1.0);
        std::fputc('\n', stderr);
    }
    // The callback comes after a failed render too; a render that drew nothing failed.
    int width = 0, height = 0;
    if (!VSDK_GetImage(&width, &height, nullptr, nullptr) || width <= 0 || height <= 0) {
        Fail("the render produced no image");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    bool modules = false;
    bool render = false;
    std::string output;
    unsigned threads = 0;
    std::string region;
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto next = [&](const char* option) -> std::string {
            if (i + 1 >= argc) Fail(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (i == 1 && !argument.empty() && argument[0] != '-') {
            // A scene file as the first argument, as other renderers take it.
            steps.push_back({Step::kMessage, "Load " + argument});
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--modules") {
            modules = true;
        } else if (argument == "--render") {
            render = true;
        } else if (argument == "--set") {
            steps.push_back({Step::kSet, next("--set")});
        } else if (argument == "--message") {
            steps.push_back({Step::kMessage, next("--message")});
        } else if (argument == "-o") {
            output = next("-o");
        } else if (argument == "--threads") {
            threads = ParseThreads(next("--threads"));
        } else if (argument == "--region") {
            region = ParseRegion(next("--region"));
        } else if (argument == "--join") {
            return Join(std::vector<std::string>(argv + i + 1, argv + argc));
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            Fail("unknown argument \"" + argument + "\" (vsdk-render --help lists the options)");
        }
    }
    if (!VSDK_Init(nullptr)) Fail("the engine did not start");
    for (const Step& step : steps) {
        if (step.kind == Step::kSet) {
            ApplySet(step.text);
        } else if (!VSDK_ParseMessage(step.text.c_str())) {
            Fail("the engine refused the message \"" + step.text + "\"");
        }
    }
    if (list) ListModules();
    if (modules) ListRegisteredModules();
    // A name that cannot be written fails before the render is spent on it.
    if (!output.empty() && !VSDK_CanSaveImage(output.c_str())) {
        Fail("the image could not be saved to " + output);
    }
    if (render || !output.empty()) {
        if (!region.empty()) ApplyRegion(region);
        ApplyThreads(threads);
        Render();
    }
    // The driver's 8-bit files are for display: sRGB-encoded. Float files stay linear.
    VSDK_SetStringParameter("./Image Handlers/Free Image Support/Display Encoding", "sRGB");
    if (!output.empty() && !VSDK_SaveImage(output.c_str())) {
        Fail("the image could not be saved to " + output);
    }
    VSDK_Shutdown();
    return 0;
}
