// elapsed_time.cpp: the finish line written after a render.
// Larger units always bring the smaller ones along, even when they are 0.
#include "threaded/elapsed_time.h"

namespace vsdk {

namespace {
constexpr uint32_t kMinute = 60;
constexpr uint32_t kHour = 3600;
constexpr uint32_t kDay = 86400;
}  // namespace

void WriteElapsedTime(LogStream& log, uint32_t seconds) {
    const uint32_t days = seconds / kDay;
    uint32_t rest = seconds % kDay;
    const uint32_t hours = rest / kHour;
    rest %= kHour;
    const uint32_t minutes = rest / kMinute;
    const uint32_t secs = rest % kMinute;
    log << "Finished in ";
    if (seconds >= kDay) log << days << " days, ";
    if (seconds >= kHour) log << hours << " hours, ";
    if (seconds >= kMinute) log << minutes << " minutes and ";
    log << (seconds >= kMinute ? secs : seconds) << " seconds!\n";
}

}  // namespace vsdk
