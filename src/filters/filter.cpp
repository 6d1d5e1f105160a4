// filter.cpp: the defaults of the filter kind.
#include "filters/filter.h"

namespace vsdk {

Filter::Filter() = default;
Filter::~Filter() = default;
uint32_t Filter::GetStageMask() const {
    return kProcessingStage;
}
bool Filter::ReservedQuery() const {
    return false;
}
bool Filter::Prepare() {
    return true;
}
bool Filter::FilterColor(RGB&) const {
    return true;
}
bool Filter::Process(AccumulationBuffer&) {
    return true;
}
RGB Filter::MapColor(const RGB& color) const {
    return color;
}

}  // namespace vsdk
