// kernel_distributed.cpp: wrapping the active ray tracer for threaded and network rendering.
// The Ray Tracers list becomes one copy of the base tracer per worker, labelled "#0", "#1", …,
// followed by the wrapper, whose per-thread list names them. The copies are what users see,
// address and save of the workers; a render's workers are renders the wrapper makes of them.
#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "threaded/network_mode.h"

namespace vsdk {

namespace {

constexpr uint32_t kKeepThreadCount = 0xFFFFFFFFu;
constexpr const char* kThreadedRayTracer = "Threaded Ray Tracer";

enum class NetworkRequest { kUnchanged, kNone, kServer, kClient };

bool IsThreaded(const RayTracer& tracer) {
    return tracer.GetName().Equals(kThreadedRayTracer);
}

// Gives the wrapper its network parameters; a refused one leaves the mode unchanged.
NetworkRequest ApplyNetworkRequest(RayTracer& wrapper, NetworkRequest request, int32_t port,
                                   const String& host) {
    switch (request) {
        case NetworkRequest::kNone:
            // Switched off, the tracer takes "None" as no change; the request is not carried out.
            return IsNetworkModeAllowed() &&
                           wrapper.SetParameter("Network Mode", ParameterValue("None"), nullptr)
                       ? request
                       : NetworkRequest::kUnchanged;
        case NetworkRequest::kServer:
            return wrapper.SetParameter("Listening Port", ParameterValue::Integer(port), nullptr) &&
                           wrapper.SetParameter("Network Mode", ParameterValue("Server"), nullptr)
                       ? request
                       : NetworkRequest::kUnchanged;
        case NetworkRequest::kClient:
            return wrapper.SetParameter("Host", ParameterValue(host), nullptr) &&
                           wrapper.SetParameter("Network Mode", ParameterValue("Client"), nullptr)
                       ? request
                       : NetworkRequest::kUnchanged;
        default:
            return NetworkRequest::kUnchanged;
    }
}

}  // namespace

bool Kernel::SetDistributedRendering(uint32_t threads, bool network, int32_t port,
                                     const String& host, int32_t precomputation) {
    NetworkRequest request = NetworkRequest::kUnchanged;
    if (network) {
        request = port == 0 ? NetworkRequest::kNone
                            : (host.IsEmpty() ? NetworkRequest::kServer : NetworkRequest::kClient);
    }
    if (threads == 0) threads = static_cast<uint32_t>(GetProcessorCount());
    if (GetActiveRayTracer().IsEmpty()) return false;

    const bool wrapped = IsThreaded(*ActiveRayTracer());
    // A reference of our own: the base must survive the emptying of the list below.
    Handle<RayTracer> base;
    if (wrapped) {
        for (Handle<RayTracer>& cell : RayTracers()) {
            if (!IsThreaded(*cell.GetOrCreate())) {
                base = cell;
                break;
            }
        }
        if (base.IsEmpty()) return false;
    } else {
        base = ActiveRayTracer();
    }
    const String baseName = base->GetName();

    uint32_t current = 1;
    if (wrapped) {
        ParameterValue count;
        if (ActiveRayTracer()->GetParameter("Threads", count, nullptr) &&
            count.GetType() == ParameterType::kInteger) {
            current = static_cast<uint32_t>(count.GetInteger());
        }
    }
    if ((threads == kKeepThreadCount || threads == current) && !network) {
        return SetActiveRayTracer(base);
    }
    if (base->GetPassCount() == 0 && !network) {
        GetLog() << "Warning: Multithreading is not supported by " << baseName
                 << " - switching to single thread.\n";
        return SetActiveRayTracer(base);
    }
    if (threads == kKeepThreadCount) threads = current;

    Handle<Module> made;
    if (wrapped) {
        made = ActiveRayTracer()->Clone();
    } else {
        made = Handle<Module>(
            CreateFromTemplate(GetLinker().Lookup(kThreadedRayTracer, ModuleType::kRayTracer)));
    }
    if (made.IsEmpty() || made->GetType() != ModuleType::kRayTracer) return false;
    const Handle<RayTracer> wrapper = Handle<RayTracer>::StaticCast(made);

    RayTracers().Reallocate(0);
    RayTracers().SetSize(0);
    ActiveRayTracer().Reset();

    bool overridePrecomputation = false;
    if (threads > 1 && precomputation != -1) {
        ParameterValue value;
        if (base->GetParameterAtPath("Irradiance Precomputation", value, nullptr) &&
            value.GetType() == ParameterType::kInteger && value.GetInteger() == -1) {
            GetLog() << "Overriding irradiance precomputation in multithreading mode.\n";
            overridePrecomputation = true;
        }
    }
    for (uint32_t i = 0; i < threads; ++i) {
        const Handle<Module> copy = base->Clone();
        // A tracer that cannot be copied adds no worker (its label would land on the shared
        // null ray tracer).
        if (copy.IsEmpty() || copy->GetType() != ModuleType::kRayTracer) continue;
        copy->SetLabel("#" + FormatUnsigned(i));
        if (overridePrecomputation) {
            copy->SetParameterAtPath("Irradiance Precomputation",
                                     ParameterValue::Integer(precomputation), nullptr);
        }
        RayTracers().Append(Handle<RayTracer>::StaticCast(copy));
        if (ActiveRayTracer().IsEmpty()) ActiveRayTracer() = RayTracers()[0];
    }
    RayTracers().Append(wrapper);
    if (ActiveRayTracer().IsEmpty()) ActiveRayTracer() = RayTracers()[0];
    SetActiveRayTracer(wrapper);

    request = ApplyNetworkRequest(*wrapper, request, port, host);
    if (!wrapper->ExecuteCommand("Fill " + FormatUnsigned(threads), nullptr)) {
        GetLog() << "Warning: Can not create ray tracer threads of " << baseName
                 << " - switching to single thread.\n";
        RayTracers().Reallocate(0);
        RayTracers().SetSize(0);
        ActiveRayTracer().Reset();
        RayTracers().Append(base);
        return SetActiveRayTracer(base);
    }
    LogStream& log = GetLog();
    log << "Using " << threads << " worker threads of " << baseName << " - ";
    switch (request) {
        case NetworkRequest::kServer:
            log << "network in server mode (port:" << port << ")\n";
            break;
        case NetworkRequest::kClient:
            log << "network in client mode (host:" << host << ")\n";
            break;
        case NetworkRequest::kNone:
            log << "no networking\n";
            break;
        default:
            log << "networking unchanged\n";
            break;
    }
    return true;
}

}  // namespace vsdk
