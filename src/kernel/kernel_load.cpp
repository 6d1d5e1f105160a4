// kernel_load.cpp: resolving the files a loaded scene refers to.
// Scene files keep the paths of the machine they were saved on; these are rebuilt here.
#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "kernel/process_state.h"

namespace vsdk {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The later of the last "/" and the last "\", or kNotFound.
uint32_t LastSeparator(const String& path) {
    const uint32_t slash = path.FindChar('/', String::kAll, 0);
    const uint32_t backslash = path.FindChar('\\', String::kAll, 0);
    if (slash == String::kNotFound) return backslash;
    if (backslash == String::kNotFound) return slash;
    return std::max(slash, backslash);
}

// The first separator at or after from, or kNotFound.
uint32_t NextSeparator(const String& path, uint32_t from) {
    for (uint32_t i = from; i < path.Length(); ++i) {
        if (IsSeparator(path[i])) return i;
    }
    return String::kNotFound;
}

}  // namespace

String Kernel::ResolveFilePath(const String& file) const {
    const String& directory = GetLoadedFileDirectory();
    const uint32_t separator = LastSeparator(file);
    const bool hasSeparator = separator != String::kNotFound;
    const String bareName = hasSeparator ? file.Substring(separator + 1, String::kAll) : file;
    auto exists = [](const String& candidate) { return FileExists(candidate.CStr()); };

    if (!hasSeparator || separator != 0) {
        const String candidate = directory + file;
        if (exists(candidate)) return candidate;
    }
    if (hasSeparator && separator != 0) {
        const String candidate = directory + bareName;
        if (exists(candidate)) return candidate;
    }
    if (exists(file)) return file;
    if (hasSeparator && exists(bareName)) return bareName;

    const String& comment = GetSceneComment();
    if (comment.IsEmpty() || file.IsEmpty()) return String();
    // The common leading folders of the saved location and the path, whole segments only.
    uint32_t common = 0;
    for (;;) {
        const uint32_t a = NextSeparator(comment, common);
        const uint32_t b = NextSeparator(file, common);
        if (a == String::kNotFound || b == String::kNotFound || a != b) break;
        bool same = true;
        for (uint32_t i = common; i < a && same; ++i)
            same = comment[i] == file[i];
        if (!same) break;
        common = a + 1;
    }
    uint32_t depth = 0;
    for (uint32_t i = common; i < comment.Length(); ++i)
        depth += IsSeparator(comment[i]) ? 1 : 0;
    String candidate = directory;
    for (uint32_t i = 0; i < depth; ++i)
        candidate = candidate + "../";
    candidate = candidate + file.Substring(common, String::kAll);
    return exists(candidate) ? candidate : String();
}

}  // namespace vsdk
