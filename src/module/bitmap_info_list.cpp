// bitmap_info_list.cpp: exchange, reset and clean-up of bitmap cache entries.
// Insertion and removal are Array<BitmapInfoEntry>'s own, built on the entry's assignment.
#include "module/bitmap_info_list.h"

namespace vsdk {

void BitmapInfoEntry::Swap(BitmapInfoEntry& other) {
    const BitmapInfoEntry temporary = other;
    other = *this;
    *this = temporary;
}

void BitmapInfoEntry::Reset() {
    *this = BitmapInfoEntry();
}

bool BitmapInfoEntry::IsOrphaned() const {
    return !info.color.IsShared() && !info.alpha.IsShared() && !info.image.IsShared();
}

int32_t FindBitmapInfoEntry(const Array<BitmapInfoEntry>& list, const String& name) {
    for (int32_t i = 0; i < list.Size(); ++i) {
        if (list[static_cast<uint32_t>(i)].name == name) return i;
    }
    return -1;
}

uint32_t RemoveOrphanedBitmapInfoEntries(Array<BitmapInfoEntry>& list) {
    uint32_t removed = 0;
    uint32_t index = 0;
    while (index < static_cast<uint32_t>(list.Size())) {
        BitmapInfoEntry& entry = list[index];
        if (!entry.IsOrphaned()) {
            ++index;
            continue;
        }
        const auto last = static_cast<uint32_t>(list.Size()) - 1;
        entry.Swap(list[last]);
        list.Remove(last, 1, -1);
        ++removed;
    }
    list.ReleaseSpareSlots();
    return removed;
}

}  // namespace vsdk
