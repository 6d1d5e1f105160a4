// file_pointer.h: a C stream that closes itself when its owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace vsdk {

/// Closes the stream a FilePointer holds.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// An open C stream, closed when the pointer lets go of it.
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vsdk
