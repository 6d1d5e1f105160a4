// parameters.cpp: typed parameters read and written by path from the kernel down.
// A getter succeeds only for a value of exactly its type; nothing is converted.
#include <cmath>

#include "foundation/numeric.h"
#include "kernel/kernel.h"
#include "module/module_group.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

constexpr const char* kScenesPath = "./Scenes/";
// The "./" a path may start with.
constexpr uint32_t kCurrentPrefixLength = 2;
constexpr size_t kFrameNumbers = 12;

// Reads path into a holder; true when the module answered with a value of type.
bool ReadParameter(const char* path, uint32_t type, ParameterValue& holder) {
    if (ProcessKernel() == nullptr) return false;
    ModuleGroup trail;
    return ProcessKernel()->GetParameterAtPath(String(path), holder, &trail) &&
           holder.GetType() == type;
}

// Whether path leads into the scenes, which a running render reads.
bool AddressesScene(const String& path) {
    return path.StartsWith(kScenesPath) || path.StartsWith(kScenesPath + kCurrentPrefixLength);
}

void WarnCanNotSet(Kernel& kernel, const char* path) {
    kernel.GetLog() << "Warning: Can not set parameter " << String(path) << " of object "
                    << kernel.GetLabel() << "\n";
}

// A text refused by a parameter that takes numbers, a switch, a colour or a frame did not
// read as one: the host is told, as a scene file would tell of it. Other refusals (unknown
// paths, values of the wrong kind) stay quiet, since hosts try one kind after another.
bool IsRefusedText(Kernel& kernel, const char* path, const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    ModuleGroup trail;
    switch (kernel.GetParameterTypeAtPath(String(path), &trail)) {
        case ParameterType::kBoolean:
        case ParameterType::kInteger:
        case ParameterType::kReal:
        case ParameterType::kRGB:
        case ParameterType::kTransform:
            return true;
        default:
            return false;
    }
}

int WriteParameter(const char* path, const ParameterValue& value) {
    Kernel* kernel = ProcessKernel();
    if (kernel == nullptr) return 0;
    const String name(path);
    if (AddressesScene(name) && RefuseWhileRendering([&] { return "Parameter \"" + name + "\""; }))
        return 0;
    ModuleGroup trail;
    if (kernel->SetParameterAtPath(name, value, &trail)) return 1;
    if (IsRefusedText(*kernel, path, value)) WarnCanNotSet(*kernel, path);
    return 0;
}

// Numbers that are not finite would be saved as texts no scene file can be read back from.
int WriteFiniteParameter(const char* path, const ParameterValue& value, bool finite) {
    if (finite) return WriteParameter(path, value);
    if (ProcessKernel() != nullptr) WarnCanNotSet(*ProcessKernel(), path);
    return 0;
}

// Reads path as a value of type and hands it to store; 1 when it was read, else 0 with store
// not called.
template <class Store>
int ReadAs(const char* path, uint32_t type, Store store) {
    return Guarded(0, [&] {
        ParameterValue holder;
        if (!ReadParameter(path, type, holder)) return 0;
        store(holder);
        return 1;
    });
}

// ReadAs for a number or switch, read by get into *value when value is not null.
template <class T, class Result>
int ReadScalar(const char* path, uint32_t type, T* value, Result (ParameterValue::*get)() const) {
    return ReadAs(path, type, [&](const ParameterValue& holder) {
        if (value) *value = (holder.*get)();
    });
}

}  // namespace

extern "C" {

VSDK_API int VSDK_GetBooleanParameter(const char* path, bool* value) {
    return ReadScalar(path, ParameterType::kBoolean, value, &ParameterValue::GetBoolean);
}

VSDK_API int VSDK_GetIntegerParameter(const char* path, int* value) {
    return ReadScalar(path, ParameterType::kInteger, value, &ParameterValue::GetInteger);
}

VSDK_API int VSDK_GetRealParameter(const char* path, float* value) {
    return ReadScalar(path, ParameterType::kReal, value, &ParameterValue::GetReal);
}

VSDK_API int VSDK_GetStringParameter(const char* path, char** value) {
    if (value) *value = nullptr;
    return ReadAs(path, ParameterType::kString, [&](const ParameterValue& holder) {
        if (value) *value = ToNewCString(holder.GetString());
    });
}

VSDK_API int VSDK_GetRGBParameter(const char* path, float* rgb) {
    if (rgb) rgb[0] = rgb[1] = rgb[2] = 0.0f;
    return ReadAs(path, ParameterType::kRGB, [&](const ParameterValue& holder) {
        const RGB& color = holder.GetRGB();
        if (rgb) {
            rgb[0] = color.r;
            rgb[1] = color.g;
            rgb[2] = color.b;
        }
    });
}

VSDK_API int VSDK_GetTransformParameter(const char* path, float* frame) {
    return Guarded(0, [=] {
        ParameterValue holder = ParameterValue::FromTransform(Transform());
        if (!ReadParameter(path, ParameterType::kTransform, holder)) return 0;
        if (frame) holder.GetTransform().ToRows(frame);
        return 1;
    });
}

VSDK_API int VSDK_SetBooleanParameter(const char* path, bool value) {
    return Guarded(0, [=] { return WriteParameter(path, ParameterValue::Integer(value ? 1 : 0)); });
}

VSDK_API int VSDK_SetIntegerParameter(const char* path, int value) {
    return Guarded(0, [=] { return WriteParameter(path, ParameterValue::Integer(value)); });
}

VSDK_API int VSDK_SetRealParameter(const char* path, float value) {
    return Guarded(0, [=] {
        return WriteFiniteParameter(path, ParameterValue::Real(value), std::isfinite(value));
    });
}

VSDK_API int VSDK_SetDoubleParameter(const char* path, double value) {
    return Guarded(0, [=] {
        const float narrowed = static_cast<float>(value);
        return WriteFiniteParameter(path, ParameterValue::Real(narrowed), std::isfinite(narrowed));
    });
}

VSDK_API int VSDK_SetStringParameter(const char* path, const char* value) {
    return Guarded(0, [=] { return WriteParameter(path, ParameterValue(value)); });
}

VSDK_API int VSDK_SetRGBParameter(const char* path, const float* rgb) {
    return Guarded(0, [=] {
        if (rgb == nullptr) return 0;
        const RGB color(rgb[0], rgb[1], rgb[2]);
        // The host's colours for every module arrive here (scene files read no such
        // numbers): an infinite or undefined channel would spread into every pixel it meets.
        if (!IsFinite(color)) {
            if (ProcessKernel() != nullptr) {
                ProcessKernel()->GetLog()
                    << "Error: Parameter \"" << String(path)
                    << "\" takes only finite colour channels; it is left as it was.\n";
            }
            return 0;
        }
        return WriteParameter(path, ParameterValue(color));
    });
}

VSDK_API int VSDK_SetTransformParameter(const char* path, const float* frame) {
    return Guarded(0, [=] {
        if (frame == nullptr) return 0;
        return WriteFiniteParameter(path, ParameterValue::FromTransform(Transform::FromRows(frame)),
                                    AreFinite(std::span<const float>(frame, kFrameNumbers)));
    });
}

}  // extern "C"
