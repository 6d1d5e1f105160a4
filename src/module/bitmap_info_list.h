// bitmap_info_list.h: the bitmap cache that every scene and material library keeps.
// Each entry remembers one requested image file, also when it failed to load.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/bitmap.h"
#include "foundation/handle.h"
#include "foundation/rgb.h"
#include "foundation/string.h"

namespace vsdk {

/// The images of one file as the bitmap retrieval hands them out. A copy shares the
/// bitmaps: each handle gains a reference.
struct BitmapInfo {
    /// The 8-bit colour image with its pyramid.
    Handle<Bitmap<RGB8>> color;
    /// The 8-bit alpha image with its pyramid; an empty bitmap when the file has no alpha.
    Handle<Bitmap<unsigned char>> alpha;
    /// The float image of a high-dynamic-range file.
    Handle<Bitmap<RGB>> image;
    /// 1 once the entry's file has been reported as a texture's file name; copied and
    /// exchanged with the entry, read by nobody else.
    uint8_t flags = 0;
};

/// One image file of a bitmap cache: the name as requested and as resolved, and its images.
/// Members are released in reverse order: the float image, the alpha, the colour bitmap,
/// then the names. Assignment goes member by member in declaration order; each handle adds
/// its new reference before it releases the old one.
struct BitmapInfoEntry {
    /// The name the image was requested under: the cache key, compared case-sensitively.
    String name;
    /// The file the name resolved to (the name itself when it did not resolve).
    String file;
    BitmapInfo info;

    /// Exchanges the two entries completely, through a temporary copy.
    void Swap(BitmapInfoEntry& other);
    /// Becomes a new entry, releasing its bitmaps. Array<BitmapInfoEntry>::ReleaseSpareSlots
    /// applies this to every slot between size and capacity.
    void Reset();
    /// True when each of the three handles is empty or held by this entry alone: nothing
    /// outside the cache uses the image any more.
    bool IsOrphaned() const;
};

/// The index of the entry requested under name (compared case-sensitively), or -1.
int32_t FindBitmapInfoEntry(const Array<BitmapInfoEntry>& list, const String& name);

/// Removes the orphaned entries of a cache: each is exchanged with the last entry, which is
/// then removed, and the same index is examined again; the order of the rest may change.
/// The spare slots are released afterwards, so the removed bitmaps are freed here. Returns
/// the number of entries removed.
uint32_t RemoveOrphanedBitmapInfoEntries(Array<BitmapInfoEntry>& list);

}  // namespace vsdk
