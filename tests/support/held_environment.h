// held_environment.h: an environment whose build waits for the render's stop.
// Tests of stops during a build hand it to a tracer and stop the render while it holds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "environments/environment.h"
#include "support/gate.h"

namespace vsdk::test_support {

/// An environment whose build holds until the render asking for it is stopped (or, with
/// hold off, builds at once), then keeps nothing.
class HeldEnvironment final : public Environment {
  public:
    bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                    bool flag) override {
        if (!Environment::BuildScene(models, lights, flag)) return false;
        entered.store(true);
        if (!hold) return true;
        // Bounded, so that a stop that never arrives fails the test rather than hangs it.
        const auto deadline = std::chrono::steady_clock::now() + kGateWait;
        while (!IsStopRequested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawStop = IsStopRequested();
        ReleaseGathered();
        SetInitialized(false);
        return false;
    }
    bool IntersectNearest(const Ray&, PathVertex&, uint32_t) const override {
        queries.fetch_add(1);
        return false;
    }

    bool hold = true;
    std::atomic<bool> entered{false};
    bool sawStop = false;
    mutable std::atomic<uint32_t> queries{0};
};

}  // namespace vsdk::test_support
