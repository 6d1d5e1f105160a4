// render_state.cpp: the engine's render state, one word with the stop request beside it.
// The stop bit lives in the same word as the state so that ending a render clears it too.
#include "module/render_state.h"

#include <atomic>
#include <thread>

namespace vsdk {

namespace {

constexpr uint32_t kStateMask = 3;
constexpr uint32_t kStopBit = 4;

std::atomic<uint32_t>& StateWord() {
    static std::atomic<uint32_t> word{static_cast<uint32_t>(RenderState::kIdle)};
    return word;
}

// The thread that runs the end callback while the state is kEnding.
std::atomic<std::thread::id>& EndingThread() {
    static std::atomic<std::thread::id> id{};
    return id;
}

RenderState StateOf(uint32_t word) {
    return static_cast<RenderState>(word & kStateMask);
}

uint32_t WordOf(RenderState state) {
    return static_cast<uint32_t>(state);
}

bool CanBeginFrom(uint32_t word) {
    switch (StateOf(word)) {
        case RenderState::kIdle:
            return true;
        case RenderState::kEnding:
            return EndingThread().load() == std::this_thread::get_id();
        default:
            return false;
    }
}

}  // namespace

RenderState GetEngineRenderState() {
    return StateOf(StateWord().load());
}

bool IsEngineRendering() {
    return GetEngineRenderState() != RenderState::kIdle;
}

bool IsSceneInUse() {
    // The end callback may set up the next render: the tracer is done by then.
    return GetEngineRenderState() == RenderState::kRendering;
}

bool CanBeginEngineRender() {
    return CanBeginFrom(StateWord().load());
}

bool BeginEngineRender(RenderState& previous) {
    uint32_t word = StateWord().load();
    do {
        if (!CanBeginFrom(word)) return false;
    } while (!StateWord().compare_exchange_weak(word, WordOf(RenderState::kRendering)));
    previous = StateOf(word);
    return true;
}

void MarkEngineRenderEnding() {
    EndingThread().store(std::this_thread::get_id());
    StateWord().store(WordOf(RenderState::kEnding));
}

void EndEngineRender(RenderState previous) {
    StateWord().store(WordOf(previous));
}

bool RequestEngineRenderStop() {
    uint32_t word = StateWord().load();
    for (;;) {
        const RenderState state = StateOf(word);
        if (state == RenderState::kIdle) return false;
        // An ending render's tracer is done already.
        if (state == RenderState::kEnding || (word & kStopBit) != 0) break;
        if (StateWord().compare_exchange_weak(word, word | kStopBit)) break;
    }
    // Pairs with the fence in IsEngineRenderStopRequested: either the tracer sees the bit, or
    // the stop command sent after this sees the tracer running.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
}

bool IsEngineRenderStopRequested() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return (StateWord().load() & kStopBit) != 0;
}

}  // namespace vsdk
