// zip_files.h: packing files into a zip archive for the zipped scene form.
// The archive is written to a temporary and renamed over the old one only when complete.
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace vsdk {

/// Writes a new archive holding count files, replacing any archive of that name only once
/// the new one is complete. Entry i is named entries[i], or (entries null) the file name
/// after its last slash or backslash; every entry bears one fixed date, so the same files
/// always make the same archive. Result: 0 written, 1 the archive could not be
/// created, 2 + 4·i file i could not be added, 3 writing failed; on every failure an
/// existing archive is left as it was.
int ZipFiles(uint32_t count, const String* files, const String& archive, const String* entries);

}  // namespace vsdk
