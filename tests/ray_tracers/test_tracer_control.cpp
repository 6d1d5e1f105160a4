// test_tracer_control.cpp: the stop, pause and estimator steps every tracer's render shares:
// a pause hook runs once and resumes the render unless a stop came while it ran; a disabled
// estimator never reaches its cell; release shuts the direct-light estimator down first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_light_estimators/direct_light_estimator.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "ray_tracers/tracer_control.h"
#include "scene/render_world.h"

namespace vsdk {
namespace {

// What the hook saw and whether it asks for a stop, as a host would while paused.
struct HookProbe {
    TracerControl* control = nullptr;
    bool stopWhilePaused = false;
    uint32_t calls = 0;
    // The hook travels as a plain function pointer with an untyped data pointer, so this is static
    // and the data handed to HoldForPause must be a HookProbe that is still alive when the hook
    // runs.
    static void Run(void* data) {
        auto* probe = static_cast<HookProbe*>(data);
        ++probe->calls;
        if (probe->stopWhilePaused) {
            // The hook runs while running is already false, so stopRequested is what tells a
            // stopped render apart from one that is merely paused.
            probe->control->stopRequested.store(true);
            probe->control->running.store(false);
        }
    }
};

TEST(TracerControl, APauseHookRunsOnceAndResumesUnlessAStopCameWhileItRan) {
    struct Case {
        const char* name;
        bool pause;
        bool stopWhilePaused;
        bool resumed;
    };
    const Case cases[] = {
        {"a stop without a pause", false, false, false},
        {"a pause", true, false, true},
        {"a stop during the pause", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracerControl control;
        // Begin stores the phase number it is given, so 3 must read back as 3; End puts it back to
        // 0.
        control.Begin(3);
        EXPECT_EQ(control.phase.load(), 3);
        HookProbe probe{&control, c.stopWhilePaused};
        if (c.pause) {
            control.HoldForPause(&HookProbe::Run, &probe);
        } else {
            control.stopRequested.store(true);
            control.running.store(false);
        }
        // Nothing but HoldForPause has run in the pause rows, so it must clear running itself,
        // just as the plain stop does by hand.
        EXPECT_FALSE(control.running.load());
        EXPECT_EQ(control.ResumeAfterPause(), c.resumed);
        EXPECT_EQ(control.running.load(), c.resumed);
        // The hook runs in both pause rows, even when it ends in a stop: the third row counts one
        // call although ResumeAfterPause returned false.
        EXPECT_EQ(probe.calls, c.pause ? 1u : 0u);
        // The hook is taken: a second look finds no pause to resume from.
        control.running.store(false);
        EXPECT_FALSE(control.ResumeAfterPause());
        EXPECT_EQ(probe.calls, c.pause ? 1u : 0u);
    }
}

TEST(TracerControl, ANewRenderForgetsTheLastOnesStopAndPause) {
    TracerControl control;
    HookProbe probe{&control};
    control.Begin(1);
    control.progress.store(0.5f);
    // HoldForPause only stores the hook. It would run in ResumeAfterPause, which is not called
    // before the next Begin.
    control.HoldForPause(&HookProbe::Run, &probe);
    control.stopRequested.store(true);
    control.Begin(1);
    EXPECT_TRUE(control.running.load());
    EXPECT_FALSE(control.stopRequested.load());
    EXPECT_EQ(control.progress.load(), 0.0f);
    // ResumeAfterPause is asked in the state a paused render would be in, so its false answer can
    // only mean that Begin dropped the held hook.
    control.running.store(false);
    EXPECT_FALSE(control.ResumeAfterPause());
    EXPECT_EQ(probe.calls, 0u);

    // The same check for End: a pause still pending when a render finishes must not fire its hook
    // later.
    control.HoldForPause(&HookProbe::Run, &probe);
    control.End();
    EXPECT_FALSE(control.running.load());
    EXPECT_EQ(control.phase.load(), 0);
    EXPECT_FALSE(control.ResumeAfterPause());
    EXPECT_EQ(probe.calls, 0u);
}

// Writes each call it receives, with its name, to a journal the test shares.
template <class Kind>
class JournalEstimator final : public Kind {
  public:
    // The journal is held by reference and the name as a bare pointer, so both must outlive the
    // estimator; the tests declare the journal before the cells for this reason.
    JournalEstimator(std::vector<std::string>& journal, const char* name, bool enabled)
        : m_journal(journal), m_name(name) {
        // The base class depends on the template parameter, so the call has to be qualified for
        // the compiler to look it up there.
        Kind::SetEnabled(enabled ? 1 : 0);
    }
    bool InitializeInWorld(const RenderWorld&) override { return Note("set up"); }
    bool Shutdown() override { return Note("shut down"); }
    bool Stop() override { return Note("stopped"); }

  private:
    bool Note(const char* what) {
        m_journal.push_back(std::string(m_name) + " " + what);
        return true;
    }
    std::vector<std::string>& m_journal;
    const char* m_name;
};

using Journal = std::vector<std::string>;
using JournalIrradiance = JournalEstimator<IrradianceEstimator>;
using JournalDirect = JournalEstimator<DirectLightEstimator>;

TEST(EstimatorCells, OnlyEnabledEstimatorsAreAdoptedAndSetUpWhenAsked) {
    struct Case {
        const char* name;
        bool enabled;
        bool setUp;
        bool adopted;
        Journal journal;
    };
    const Case cases[] = {
        {"enabled, set up", true, true, true, {"irradiance set up", "direct set up"}},
        {"enabled, not set up", true, false, true, {}},
        {"disabled", false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        EstimatorCells cells;
        // A disabled estimator also empties a cell its render had filled before.
        cells.irradianceEstimator = Handle<IrradianceEstimator>(new IrradianceEstimator());
        // These plain estimators write nothing to the journal. They make the disabled row
        // meaningful, since a cell that began empty would pass without Adopt clearing it.
        cells.directLightEstimator = Handle<DirectLightEstimator>(new DirectLightEstimator());
        const RenderWorld world;
        cells.Adopt(
            Handle<IrradianceEstimator>(new JournalIrradiance(journal, "irradiance", c.enabled)),
            world, c.setUp);
        cells.Adopt(Handle<DirectLightEstimator>(new JournalDirect(journal, "direct", c.enabled)),
                    world, c.setUp);
        EXPECT_EQ(cells.irradianceEstimator.IsEmpty(), !c.adopted);
        EXPECT_EQ(cells.directLightEstimator.IsEmpty(), !c.adopted);
        EXPECT_EQ(journal, c.journal);
    }
}

// The irradiance estimator is adopted first, so seeing the direct one first in the journal shows
// that the order is fixed by the cells and not by adoption.
TEST(EstimatorCells, StopAndReleaseReachTheDirectLightEstimatorFirst) {
    for (const bool shutDown : {true, false}) {
        SCOPED_TRACE(shutDown ? "shut down" : "kept up");
        Journal journal;
        EstimatorCells cells;
        // Adopting without set-up keeps the journal empty, so it holds only what StopEstimators
        // and Release add.
        cells.Adopt(Handle<IrradianceEstimator>(new JournalIrradiance(journal, "irradiance", true)),
                    RenderWorld(), false);
        cells.Adopt(Handle<DirectLightEstimator>(new JournalDirect(journal, "direct", true)),
                    RenderWorld(), false);
        cells.StopEstimators();
        // Stopping leaves the cells filled, so Release still finds both estimators; it empties the
        // cells either way and shuts down only when asked.
        cells.Release(shutDown);
        Journal expected = {"direct stopped", "irradiance stopped"};
        // With shutDown true the journal has four entries, with false only the two stops.
        if (shutDown) expected.insert(expected.end(), {"direct shut down", "irradiance shut down"});
        EXPECT_EQ(journal, expected);
        EXPECT_TRUE(cells.irradianceEstimator.IsEmpty());
        EXPECT_TRUE(cells.directLightEstimator.IsEmpty());
        // Empty cells are skipped.
        cells.StopEstimators();
        // Passing true here in both rounds would log a shutdown if either cell had kept its
        // estimator.
        cells.Release(true);
        EXPECT_EQ(journal, expected);
    }
}

}  // namespace
}  // namespace vsdk
