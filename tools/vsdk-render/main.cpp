// main.cpp: vsdk-render, a small host that drives the engine from a shell.
// It uses only the public C interface, exactly as any other host would.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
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
    "[--render] [-o FILE]\n"
    "  SCENE             a scene file to load first, as --message \"Load SCENE\"\n"
    "  --list            print the version and the active module of each kernel list\n"
    "  --modules         print every registered module: kind, name and version\n"
    "  --set PATH=VALUE  set a parameter (Boolean true/false, Integer, Real, R,G,B or "
    "String)\n"
    "  --message TEXT    run a text command of the engine\n"
    "  --render          render the active scene on the engine's render thread\n"
    "  -o FILE           render (if not done yet) and save the image to FILE\n";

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
    if (render || !output.empty()) Render();
    // The driver's 8-bit files are for display: sRGB-encoded. Float files stay linear.
    VSDK_SetStringParameter("./Image Handlers/Free Image Support/Display Encoding", "sRGB");
    if (!output.empty() && !VSDK_SaveImage(output.c_str())) {
        Fail("the image could not be saved to " + output);
    }
    VSDK_Shutdown();
    return 0;
}
