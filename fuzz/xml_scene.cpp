// xml_scene.cpp: fuzz target feeding one input to the XML modeller as a plain and a zipped file.
// The engine writes its log nowhere; it is restarted every few hundred inputs.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace {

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

// A kernel file may change the engine: each load checks that it runs.
void Open(const std::string& path) {
    if (vsdk::fuzz::EnsureEngine()) vsdk::fuzz::OpenScene(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string plain = vsdk::fuzz::Folder() + "/input.xml";
    const std::string zipped = vsdk::fuzz::Folder() + "/input.vzx";
    if (vsdk::fuzz::WriteInput(plain, data, size)) Open(plain);
    if (WriteZipped(zipped, data, size)) Open(zipped);
    std::remove(plain.c_str());
    std::remove(zipped.c_str());
    return 0;
}
