// module_type.h: the kind codes that tell modules apart.
// Modules are recognised by these codes and their names, never by C++ type information.
#pragma once

#include <cstdint>

namespace vsdk {

/// The kind code a module answers with Module::GetType. kAny matches every kind wherever an
/// operation takes a kind to match; it is never a module's own code.
struct ModuleType {
    static constexpr uint32_t kModule = 0;
    static constexpr uint32_t kModuleGroup = 1;
    static constexpr uint32_t kEnvironment = 2;
    static constexpr uint32_t kRayTracer = 3;
    static constexpr uint32_t kIrradianceEstimator = 4;
    static constexpr uint32_t kDirectLightEstimator = 5;
    static constexpr uint32_t kFilter = 6;
    static constexpr uint32_t kImageHandler = 7;
    static constexpr uint32_t kModeller = 8;
    static constexpr uint32_t kInterface = 9;
    static constexpr uint32_t kScene = 11;
    static constexpr uint32_t kCamera = 12;
    static constexpr uint32_t kLight = 13;
    static constexpr uint32_t kModel = 14;
    static constexpr uint32_t kSurface = 15;
    static constexpr uint32_t kMaterial = 16;
    static constexpr uint32_t kTexture = 17;
    static constexpr uint32_t kEmittance = 18;
    static constexpr uint32_t kInterior = 19;
    static constexpr uint32_t kIntersectionModifier = 20;
    static constexpr uint32_t kAcceptanceModifier = 21;
    static constexpr uint32_t kRadianceModifier = 22;
    static constexpr uint32_t kShader = 23;
    static constexpr uint32_t kKernel = 24;
    static constexpr uint32_t kGlobalSettings = 25;
    static constexpr uint32_t kRenderSettings = 26;
    static constexpr uint32_t kMaterialLibrarian = 27;
    static constexpr uint32_t kAny = 28;
};

}  // namespace vsdk
