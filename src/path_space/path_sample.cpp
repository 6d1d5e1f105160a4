// path_sample.cpp: brightness and the exchange of Metropolis path records.
// Owned buffers change hands; only borrowed views are exchanged element by element.
#include "path_space/path_sample.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace vsdk {
namespace {

// Sets a path record's brightness from its colour, and copies or exchanges whole records. CopyFrom
// and Swap each list the fields by hand, so a new field must be added to both or it stays behind
// with its old record. Swap passes the four arrays through SwapArrays.
template <class T>
void SwapArrays(Array<T>& a, Array<T>& b) {
    if (!a.IsBorrowed() && !b.IsBorrowed()) {
        std::swap(a, b);
        return;
    }
    // Capacity, not size, bounds the loop, so elements past the shorter array's end move too: with
    // sizes 5 and 2 and capacity 8, eight slots swap, then the sizes become 2 and 5.
    const uint32_t count = b.Capacity();
    for (uint32_t i = 0; i < count; ++i)
        std::swap(a[i], b[i]);
    const int32_t size = a.Size();
    a.SetSize(b.Size());
    b.SetSize(size);
}

}  // namespace

bool PathSample::UpdateBrightness() {
    brightness = colour.Luminance();
    // NaN fails the comparison and infinity the finite test, so both reach the reset; colour2
    // keeps its value.
    if (brightness > FLT_MIN && std::isfinite(brightness)) return true;
    colour = RGB(0, 0, 0);
    brightness = 0.0f;
    return false;
}

void PathSample::CopyFrom(const PathSample& other) {
    if (this == &other) return;
    x = other.x;
    y = other.y;
    colour = other.colour;
    colour2 = other.colour2;
    brightness = other.brightness;
    componentFlags = other.componentFlags;
    strategy = other.strategy;
    lightReuseCount = other.lightReuseCount;
    lightSampleCount = other.lightSampleCount;
    largeStep = other.largeStep;
    other.eyePath.CopyTo(eyePath, true);
    other.lightPath.CopyTo(lightPath, true);
    other.eyeNodes.CopyTo(eyeNodes, true);
    other.lightNodes.CopyTo(lightNodes, true);
}

void PathSample::Swap(PathSample& a, PathSample& b) {
    std::swap(a.x, b.x);
    std::swap(a.y, b.y);
    std::swap(a.colour, b.colour);
    std::swap(a.colour2, b.colour2);
    std::swap(a.brightness, b.brightness);
    std::swap(a.componentFlags, b.componentFlags);
    std::swap(a.strategy, b.strategy);
    std::swap(a.lightReuseCount, b.lightReuseCount);
    std::swap(a.lightSampleCount, b.lightSampleCount);
    std::swap(a.largeStep, b.largeStep);
    // Each pair picks its route separately, so eyePath may trade buffers while lightPath trades
    // elements.
    SwapArrays(a.eyePath, b.eyePath);
    SwapArrays(a.lightPath, b.lightPath);
    SwapArrays(a.eyeNodes, b.eyeNodes);
    SwapArrays(a.lightNodes, b.lightNodes);
}

}  // namespace vsdk
