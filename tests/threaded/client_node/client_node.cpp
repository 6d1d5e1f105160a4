// client_node.cpp: a client render node for the network tests, run as a child process.
// Arguments: the server's port and the passes per worker; exit 0 after a delivered render.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "threaded/network_mode.h"
#include "threaded_fixtures.h"

int main(int argc, char** argv) {
    using namespace vsdk;
    using namespace vsdk::threaded_test;
    if (argc != 3) return 3;
    const int port = std::atoi(argv[1]);
    const auto passes = static_cast<uint32_t>(std::atoi(argv[2]));
    UseTestTiming();
    GetNetworkTiming().clock = nullptr;
    SetNetworkModeAllowed(true);
    int status = 1;
    {
        ThreadedKernel engine("6x4");
        engine.AddWorkers(2, 1, RGB(0.25f, 0.5f, 0.75f), passes);
        const Handle<RayTracer> tracer = engine.AddThreaded(2);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        if (!tracer->SetParameter("Host", ParameterValue(host.c_str()), nullptr) ||
            !tracer->SetParameter("Network Mode", ParameterValue("Client"), nullptr)) {
            return 4;
        }
        // A server that never answers must not keep this process alive; the bound is real
        // time, kept short of the parent test's own limit.
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!wake.wait_for(lock, kWaitBound, [&] { return done; })) tracer->Stop();
        });
        AccumulationBuffer image;
        const bool rendered = tracer->Render(image);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        watchdog.join();
        // After a delivered upload the client's own image holds nothing.
        status = rendered && image.weight == 1.0 && image.Pixel(0, 0).r == 0.0f ? 0 : 1;
    }
    return status;
}
