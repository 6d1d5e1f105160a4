// import_3ds.cpp: fuzz target loading one input as a 3DS file.
#include "fuzz_support.h"

// lib3ds drops the record it was reading when a chunk fails (a material, a mesh) without
// freeing it; everything it kept is freed with the file, and the engine makes no lib3ds
// records of its own. Its library has no frame pointers, so such a leak is known only by
// the library it was allocated in.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:lib3ds-1.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vsdk::fuzz::EnsureEngine()) return 0;
    const std::string path = vsdk::fuzz::Folder() + "/input.3ds";
    if (vsdk::fuzz::WriteInput(path, data, size)) vsdk::fuzz::OpenScene(path);
    std::remove(path.c_str());
    return 0;
}
