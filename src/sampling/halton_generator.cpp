// halton_generator.cpp: the Halton generator over its process-wide prime table.
#include "sampling/halton_generator.h"

#include <vector>

namespace vsdk {

namespace {
std::vector<uint32_t> g_haltonPrimes;
}  // namespace

bool HaltonGenerator::Setup(uint32_t dimensions) {
    SetupBases(g_haltonPrimes, dimensions);
    return true;
}

bool HaltonGenerator::StartSample() {
    Deque<float>& queue = GetQueue();
    queue.Clear();
    QueueRadicalInverses(queue);
    return true;
}

int HaltonGenerator::GetKind() const {
    return kKind;
}

}  // namespace vsdk
