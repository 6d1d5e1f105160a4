// fuzz_support.h: what the fuzz targets share: a private folder for the input files, a
// silenced engine restarted now and then, and loading a file into a fresh scene.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/log_stream.h"
#include "module/process_state.h"
#include "vsdk.h"

namespace vsdk::fuzz {

/// A folder of this process for the files each input is written to.
/// The folder and what was written to it go when the process exits.
inline const std::string& Folder() {
    // A plain array, so that it still holds the name when the exit handler runs.
    static char name[] = "/tmp/vsdk_fuzz_XXXXXX";
    static const std::string folder = [] {
        if (mkdtemp(name) == nullptr) return std::string("/tmp");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return std::string(name);
    }();
    return folder;
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

/// How many inputs one engine serves unless a target asks for fewer.
constexpr int kInputsPerEngine = 256;

/// Starts the engine when it is not running or has served inputsPerEngine inputs, so that
/// what earlier inputs left behind cannot pile up; true when it runs. restarted tells whether
/// this call started it.
inline bool EnsureEngine(bool* restarted = nullptr, int inputsPerEngine = kInputsPerEngine) {
    // Start-up and every import write to the process log: send it nowhere.
    static const bool silenced = [] {
        GetProcessLogHandle() = Handle<LogStream>(new LogStream());
        return true;
    }();
    (void)silenced;
    static int inputs = 0;
    static bool running = false;
    if (restarted) *restarted = false;
    if (++inputs >= inputsPerEngine || !running) {
        VSDK_Shutdown();
        running = VSDK_Init(nullptr) == 1;
        inputs = 0;
        if (restarted) *restarted = running;
    }
    return running;
}

/// Loads path into a new active scene.
inline void OpenScene(const std::string& path) {
    VSDK_NewScene("Fuzz");
    VSDK_OpenScene(path.c_str());
}

}  // namespace vsdk::fuzz
