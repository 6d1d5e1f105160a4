// startup.cpp: the engine started and shut down 50 times through the C interface, the
// start-up being VSDK_Init up to the point where the first command can run. Prints the
// process's first start-up (the one that registers the modules with the Linker) and the best
// of three rounds of 50, per start-up and per start-up with its shutdown.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/log_stream.h"
#include "module/process_state.h"
#include "vsdk.h"

namespace {

constexpr int kCycles = 50;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    // The banners and credit lines go to a log that drops them.
    vsdk::GetProcessLogHandle() = vsdk::Handle<vsdk::LogStream>(new vsdk::LogStream());
    const auto first = std::chrono::steady_clock::now();
    if (VSDK_Init(nullptr) != 1) {
        std::fprintf(stderr, "error: the engine did not start\n");
        return 1;
    }
    const double firstInit = Seconds(std::chrono::steady_clock::now() - first);
    VSDK_Shutdown();
    double bestInit = 1e30;
    double bestCycle = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        std::chrono::steady_clock::duration init{};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCycles; ++i) {
            const auto before = std::chrono::steady_clock::now();
            if (VSDK_Init(nullptr) != 1) {
                std::fprintf(stderr, "error: the engine did not start\n");
                return 1;
            }
            init += std::chrono::steady_clock::now() - before;
            VSDK_Shutdown();
        }
        bestCycle = std::min(bestCycle, Seconds(std::chrono::steady_clock::now() - start));
        bestInit = std::min(bestInit, Seconds(init));
    }
    std::printf("first start-up       %10.2f us\n", 1e6 * firstInit);
    std::printf("start-up             %10.2f us (best of %d rounds of %d)\n",
                1e6 * bestInit / kCycles, kRounds, kCycles);
    std::printf("start-up + shutdown  %10.2f us\n", 1e6 * bestCycle / kCycles);
    return 0;
}
