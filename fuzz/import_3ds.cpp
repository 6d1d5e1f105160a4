// import_3ds.cpp: fuzz target loading one input as a 3DS file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vsdk::fuzz::EnsureEngine()) return 0;
    const std::string path = vsdk::fuzz::Folder() + "/input.3ds";
    if (vsdk::fuzz::WriteInput(path, data, size)) vsdk::fuzz::OpenScene(path);
    std::remove(path.c_str());
    return 0;
}
