// xml_scene.cpp: fuzz target feeding one input to the XML modeller as a plain and a zipped file.
// The engine writes its log nowhere; it is restarted every few hundred inputs.
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/log_stream.h"
#include "kernel/process_state.h"
#include "vsdk.h"

namespace {

// A folder of this process for the two files each input is written to.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string name = "/tmp/vsdk_fuzz_xml_XXXXXX";
        return std::string(mkdtemp(name.data()) ? name : "/tmp");
    }();
    return folder;
}

bool WritePlain(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool WriteZipped(const std::string& path, const uint8_t* data, size_t size) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    zip_source_t* source = zip_source_buffer(archive, data, size, 0);
    if (source == nullptr || zip_file_add(archive, "scene.xml", source, 0) < 0) {
        if (source) zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

// One engine serves many inputs (a kernel file may change it); it is started afresh now and
// then so that what earlier inputs left behind cannot pile up.
void Open(const std::string& path) {
    constexpr int kInputsPerEngine = 256;
    static int inputs = kInputsPerEngine;
    if (++inputs > kInputsPerEngine) {
        VSDK_Shutdown();
        if (VSDK_Init(nullptr) != 1) return;
        inputs = 0;
    }
    VSDK_NewScene("Fuzz");
    VSDK_OpenScene(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Start-up and every import write to the process log: send it nowhere.
    static const bool silenced = [] {
        vsdk::GetProcessLogHandle() = vsdk::Handle<vsdk::LogStream>(new vsdk::LogStream());
        return true;
    }();
    (void)silenced;
    const std::string plain = Folder() + "/input.xml";
    const std::string zipped = Folder() + "/input.vzx";
    if (WritePlain(plain, data, size)) Open(plain);
    if (WriteZipped(zipped, data, size)) Open(zipped);
    std::remove(plain.c_str());
    std::remove(zipped.c_str());
    return 0;
}
