// zip_files.cpp: the archive packer of zipped scene files.
// libzip writes into its own temporary and renames it on zip_close; failures discard it.
#include "modellers/xml/zip_files.h"

#include <zip.h>

#include <memory>

namespace vsdk {

namespace {

// Every member is dated 1980-01-01 00:00, the first time a zip entry can hold, so that the same
// scene always packs into the same bytes. The DOS date word holds (year - 1980) << 9 |
// month << 5 | day; a time word of 0 is midnight.
constexpr zip_uint16_t kMemberDosTime = 0;
constexpr zip_uint16_t kMemberDosDate = (0 << 9) | (1 << 5) | 1;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

String AfterLastSeparator(const String& path) {
    for (uint32_t i = path.Length(); i > 0; --i) {
        if (path[i - 1] == '/' || path[i - 1] == '\\') return path.Substring(i, String::kAll);
    }
    return path;
}

}  // namespace

int ZipFiles(uint32_t count, const String* files, const String& archive, const String* entries) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveDiscard> zip(
        zip_open(archive.CStr(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const int failure = 2 + 4 * static_cast<int>(i);
        zip_source_t* source = zip_source_file(zip.get(), files[i].CStr(), 0, -1);
        if (source == nullptr) return failure;
        const String name = entries ? entries[i] : AfterLastSeparator(files[i]);
        const zip_int64_t index = zip_file_add(zip.get(), name.CStr(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return failure;
        }
        if (zip_file_set_dostime(zip.get(), static_cast<zip_uint64_t>(index), kMemberDosTime,
                                 kMemberDosDate, 0) != 0)
            return failure;
    }
    if (zip_close(zip.get()) != 0) return 3;
    zip.release();
    return 0;
}

}  // namespace vsdk
