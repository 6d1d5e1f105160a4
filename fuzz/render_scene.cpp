// render_scene.cpp: fuzz target loading one input as a scene file and rendering it through the
// camera and ray tracer the file names. A render still running after a short budget is stopped.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "foundation/accumulation_buffer.h"
#include "fuzz_support.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "ray_tracers/ray_tracer.h"
#include "sdk/render_thread.h"
#include "sdk/sdk_state.h"

namespace {

// Images up to this many pixels render at the size the file asks for. A render asking for
// more than vsdk::kMaxImagePixels must be refused before anything is traced, so such a file
// renders as it stands; one in between would only spend memory and time, and renders a
// 1 x 1 frame instead.
constexpr uint64_t kMaxRenderPixels = uint64_t{1} << 16;
// The longest side a camera takes once super-sampled.
constexpr uint64_t kMaxSide = 2147483647u;
// How long a render may run before it is asked to stop, and how often it is asked then.
constexpr auto kRenderBudget = std::chrono::milliseconds(250);
constexpr auto kStopInterval = std::chrono::milliseconds(5);
constexpr const char* kSuperSampling = "Super Sampling";
constexpr const char* kImageFilename = "Image Filename";
// A render stops between pixels, never inside one: the counts that multiply the work of one
// pixel are cut to these wherever a tracer, an estimator or the camera has them.
struct WorkBound {
    const char* parameter;
    int32_t most;
};
constexpr WorkBound kWorkBounds[] = {
    {"Lens Samples", 3},
    {"./Sampling Criteria/Diffuse Samples", 3},
    {"./Sampling Criteria/Specular Samples", 3},
    {"Max Ray Tracing Depth", 3},
    {"Max Scatter Bounces", 3},
    {"Max Dirac Bounces", 3},
    {"Max Photon Tracing Depth", 3},
    {"Max Recursion Depth", 2},
    {"Final Gathering Rays", 16},
    {"Global Photon Count", 64},
    {"Caustic Count", 64},
};

// The end of the render, which the render thread reports.
struct RenderEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void OnRenderEnd(void* data) {
    auto* end = static_cast<RenderEnd*>(data);
    std::lock_guard<std::mutex> lock(end->mutex);
    end->done = true;
    end->ended.notify_all();
}

// Whether an image of this many pixels is either cheap or refused.
bool Harmless(uint64_t pixels) {
    return pixels <= kMaxRenderPixels || pixels > vsdk::kMaxImagePixels;
}

// Whether every image the kernel's tracers may size for the active camera is harmless. Each
// tracer that super-samples sets the camera's factors, which it ignores when a side would
// exceed kMaxSide; a threaded tracer's workers and its own image may so each take another
// tracer's factors, or none.
bool HarmlessImages(vsdk::Kernel& kernel, const vsdk::Camera& camera) {
    // The camera reports its sides super-sampled by the factors it last took.
    int32_t lastX = 1;
    int32_t lastY = 1;
    camera.GetSuperSampling(lastX, lastY);
    const auto width = static_cast<uint64_t>(std::max(camera.GetWidth(), 0) / std::max(lastX, 1));
    const auto height = static_cast<uint64_t>(std::max(camera.GetHeight(), 0) / std::max(lastY, 1));
    if (!Harmless(width * height)) return false;
    for (vsdk::Handle<vsdk::RayTracer>& tracer : kernel.RayTracers()) {
        vsdk::ParameterValue value;
        if (!tracer.GetOrCreate()->GetParameter(kSuperSampling, value, nullptr) ||
            value.GetType() != vsdk::ParameterType::kString) {
            continue;
        }
        unsigned x = 1;
        unsigned y = 1;
        if (std::sscanf(value.GetString().CStr(), "%ux%u", &x, &y) != 2) continue;
        if (width * x > kMaxSide || height * y > kMaxSide) continue;
        if (!Harmless(width * x * height * y)) return false;
    }
    return true;
}

void BoundWork(vsdk::Module& module) {
    for (const WorkBound& bound : kWorkBounds) {
        vsdk::ParameterValue value;
        if (!module.GetParameter(bound.parameter, value, nullptr) ||
            value.GetType() != vsdk::ParameterType::kInteger || value.GetInteger() <= bound.most) {
            continue;
        }
        module.SetParameter(bound.parameter, vsdk::ParameterValue::Integer(bound.most), nullptr);
    }
}

template <class T>
void BoundWork(vsdk::Array<vsdk::Handle<T>>& modules) {
    for (vsdk::Handle<T>& module : modules)
        BoundWork(*module.GetOrCreate());
}

void BoundWork(vsdk::Kernel& kernel) {
    BoundWork(kernel.RayTracers());
    BoundWork(kernel.IrradianceEstimators());
    BoundWork(kernel.DirectLightEstimators());
    vsdk::Handle<vsdk::Camera>& camera = kernel.GetActiveCamera();
    if (!camera.IsEmpty()) BoundWork(*camera);
}

// Points every tracer's image file into the private folder, so that no render writes
// beside the fuzzer; returns the files to remove afterwards.
std::vector<std::string> RedirectImageFiles(vsdk::Kernel& kernel) {
    std::vector<std::string> files;
    for (vsdk::Handle<vsdk::RayTracer>& tracer : kernel.RayTracers()) {
        vsdk::ParameterValue value;
        if (!tracer.GetOrCreate()->GetParameter(kImageFilename, value, nullptr) ||
            value.GetType() != vsdk::ParameterType::kString || value.GetString().IsEmpty()) {
            continue;
        }
        const std::string name = value.GetString().CStr();
        const size_t slash = name.find_last_of("/\\");
        files.push_back(vsdk::fuzz::Folder() + "/" +
                        (slash == std::string::npos ? name : name.substr(slash + 1)));
        tracer->SetParameter(kImageFilename, vsdk::ParameterValue(files.back().c_str()), nullptr);
    }
    return files;
}

// Whether the active camera's images, as the tracers will size them, may be rendered; makes
// the camera 1 x 1 when that keeps the file's tracers but saves the work.
bool BoundImage(vsdk::Kernel& kernel) {
    vsdk::Handle<vsdk::Camera>& camera = kernel.GetActiveCamera();
    if (camera.IsEmpty() || HarmlessImages(kernel, *camera)) return true;
    camera->SetResolution(1, 1);
    return HarmlessImages(kernel, *camera);
}

// Renders on the render thread and stops it once the budget is spent. A stop that comes
// before the tracer has started is not seen, so it is asked for until the render ends.
void RenderWithinBudget() {
    RenderEnd end;
    if (!VSDK_StartRendering(&OnRenderEnd, &end, true)) return;
    {
        std::unique_lock<std::mutex> lock(end.mutex);
        const auto ended = [&end] { return end.done; };
        if (!end.ended.wait_for(lock, kRenderBudget, ended)) {
            do {
                lock.unlock();
                VSDK_StopRendering();
                lock.lock();
            } while (!end.ended.wait_for(lock, kStopInterval, ended));
        }
    }
    // The thread still returns from the callback: end outlives it only once it is joined.
    vsdk::GetRenderThread().JoinPrevious();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What one input leaves in the engine (its tracers, their settings) would change how the
    // next renders: each input gets a fresh engine.
    if (!vsdk::fuzz::EnsureEngine(nullptr, 1)) return 0;
    const std::string path = vsdk::fuzz::Folder() + "/input.xml";
    if (vsdk::fuzz::WriteInput(path, data, size)) {
        VSDK_NewScene("Fuzz");
        if (VSDK_OpenScene(path.c_str())) {
            vsdk::Kernel& kernel = *vsdk::ProcessKernel();
            const std::vector<std::string> files = RedirectImageFiles(kernel);
            BoundWork(kernel);
            if (BoundImage(kernel)) {
                RenderWithinBudget();
                int width = 0;
                int height = 0;
                unsigned char* rgb = nullptr;
                VSDK_GetBitmap(&width, &height, &rgb);
            }
            for (const std::string& file : files)
                std::remove(file.c_str());
        }
    }
    std::remove(path.c_str());
    return 0;
}
