// test_ray_tracer.cpp: the ray tracer kind base: channel tracing, worker start-up and the
// shared display filter.
#include "ray_tracers/ray_tracer.h"

#include <gtest/gtest.h>

#include <vector>

#include "filters/filter.h"

namespace vsdk {
namespace {

// The base method clears the three extra colours whatever the outcome, then hands the ray to the
// virtual TraceRay and returns its answer. A tracer that overrides only TraceRay therefore gets
// channel tracing as well.
TEST(RayTracer, TraceRayChannelsClearsTheExtraColoursAndAnswersTraceRay) {
    struct ColoringTracer : RayTracer {
        bool TraceRay(const Ray& ray, RGB& out) override {
            // Keeps the origin so the test can check at the end that the caller's ray reached the
            // override.
            traced = ray.origin;
            out = RGB(1, 2, 3);
            return true;
        }
        Point3D traced{0, 0, 0};
    };
    ColoringTracer coloring;
    // An empty handle still yields an object that can be called; its TraceRay answers false and
    // leaves the colour as it was.
    RayTracer& null = *Handle<RayTracer>().Get();
    struct Case {
        const char* name;
        RayTracer* tracer;
        bool answer;
        RGB out;
    };
    const Case cases[] = {
        {"null tracer", &null, false, RGB(7, 7, 7)},
        {"tracing tracer", &coloring, true, RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every colour starts at a different non-zero value, so an extra that was not cleared, or
        // an output written by the null tracer, shows up in the comparison.
        RGB out{7, 7, 7}, extra1{4, 4, 4}, extra2{5, 5, 5}, extra3{6, 6, 6};
        EXPECT_EQ(c.tracer->TraceRayChannels(Ray::Segment({1, 0, 0}, {2, 0, 0}), out, extra1,
                                             extra2, extra3),
                  c.answer);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(extra1, RGB(0, 0, 0));
        EXPECT_EQ(extra2, RGB(0, 0, 0));
        EXPECT_EQ(extra3, RGB(0, 0, 0));
    }
    EXPECT_EQ(coloring.traced, (Point3D{1, 0, 0}));
}

// Records the thread index and extra word it is initialised with.
struct WorkerLog {
    std::vector<uint32_t> threads;
    std::vector<int32_t> extras;
};

class Worker : public RayTracer {
  public:
    Worker(WorkerLog& log, bool succeeds) : m_log(log), m_succeeds(succeeds) {}
    // Logs the call before answering, so a worker that fails is recorded as well.
    bool Initialize(uint32_t thread, int32_t extra) override {
        m_log.threads.push_back(thread);
        m_log.extras.push_back(extra);
        return m_succeeds;
    }

  private:
    // Held by reference, so the log must outlive the workers. The tests declare it before the
    // array that owns them, which makes it the last to be destroyed.
    WorkerLog& m_log;
    bool m_succeeds;
};

// The second worker fails, yet the third must still be started: the log has to read 0, 1, 2 while
// the overall answer is false. The extra word reaches each worker unchanged.
TEST(RayTracer, InitializeWorkersStartsEveryWorkerEvenAfterAFailure) {
    WorkerLog log;
    Array<Handle<RayTracer>> workers;
    workers.Append(Handle<RayTracer>(new Worker(log, true)));
    workers.Append(Handle<RayTracer>(new Worker(log, false)));
    workers.Append(Handle<RayTracer>(new Worker(log, true)));
    RayTracer master;
    EXPECT_FALSE(master.InitializeWorkers(workers, 42));
    EXPECT_EQ(log.threads, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(log.extras, (std::vector<int32_t>{42, 42, 42}));
}

TEST(RayTracer, InitializeWorkersFailsOnAnEmptyCellAndSucceedsOnNoWorkers) {
    RayTracer master;
    EXPECT_TRUE(master.InitializeWorkers(Array<Handle<RayTracer>>(), 0));

    WorkerLog log;
    Array<Handle<RayTracer>> workers;
    // The empty cell makes the whole call fail but does not stop it. The worker behind it is still
    // started, with index 1 from its place in the array, not 0 as the first real worker.
    workers.Append(Handle<RayTracer>());
    workers.Append(Handle<RayTracer>(new Worker(log, true)));
    EXPECT_FALSE(master.InitializeWorkers(workers, 3));
    EXPECT_EQ(log.threads, (std::vector<uint32_t>{1})) << "a worker keeps its position";

    workers[0] = Handle<RayTracer>(new Worker(log, true));
    // Without clearing, the index 1 from the failed attempt would remain and the log would read 1,
    // 0, 1.
    log.threads.clear();
    EXPECT_TRUE(master.InitializeWorkers(workers, 3));
    EXPECT_EQ(log.threads, (std::vector<uint32_t>{0, 1}));
}

TEST(RayTracer, SetFilterAcceptsEveryFilter) {
    // Answers both reverse parameters, with the correction flag chosen per case, so that SetFilter
    // meets a filter that asks for correction and one that declines it.
    struct CorrectionFilter : Filter {
        explicit CorrectionFilter(bool correct) : correct(correct) {}
        bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
            if (name == "Reverse Correction") {
                value = ParameterValue::Boolean(correct);
                return true;
            }
            if (name == "Reverse Gamma") {
                value = ParameterValue::Real(2.2f);
                return true;
            }
            return false;
        }
        bool correct;
    };
    RayTracer tracer;
    struct Case {
        const char* name;
        Handle<Filter> filter;
    };
    const Case cases[] = {
        {"no filter", Handle<Filter>()},
        {"filter without Reverse Correction", Handle<Filter>(new Filter())},
        {"Reverse Correction off", Handle<Filter>(new CorrectionFilter(false))},
        {"Reverse Correction on", Handle<Filter>(new CorrectionFilter(true))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(tracer.SetFilter(c.filter));
        if (!c.filter.IsEmpty()) {
            // The table holds one reference to each filter, so being shared means that the tracer
            // side has taken a second one.
            EXPECT_TRUE(c.filter.IsShared()) << "held as the active filter";
        }
    }
    // Clears the active filter so that it does not leak into later tests. The last row was the
    // active one, which is why its handle is the one checked for sole ownership next.
    EXPECT_TRUE(tracer.SetFilter(Handle<Filter>()));
    EXPECT_FALSE(cases[3].filter.IsShared()) << "replacing the active filter releases it";
}

}  // namespace
}  // namespace vsdk
