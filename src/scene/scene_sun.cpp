// scene_sun.cpp: the sun of a place, date and time, as the sky's sun and as a distant light.
// The sky moves before the light is looked for, so a later failure leaves the sky turned.
#include "scene/scene.h"

#include <cmath>
#include <numbers>

#include "foundation/log_stream.h"
#include "foundation/rgb.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "module/kernel_log.h"
#include "module/kernel_lookup.h"
#include "module/linker.h"
#include "module/module_list.h"
#include "scene/global_settings.h"
#include "scene/solpos.h"
#include "textures/texture.h"

namespace vsdk {

namespace {

// Every computation, with the date as month and day rather than day of year.
constexpr uint32_t kSunFunctions = 0xFFFE;
// The fixed weather of the refraction correction and the orientation of the receiver.
constexpr float kSunTemperature = 27.0f;
constexpr float kSunPressure = 1006.0f;
constexpr float kSunAspect = 0.0f;

// The light sits this many bounding radii from the sky frame's origin.
constexpr float kSunDistanceInRadii = 30.0f;
// The half-angle under which the light is seen from the scene, about 2.672 degrees.
constexpr float kSunAngularRadius = 0.046639074f;
// Extraterrestrial irradiance (W/m²) per unit of light multiplier.
constexpr float kIrradiancePerMultiplier = 300.0f;

constexpr const char* kOmniLight = "Omni Light";
constexpr const char* kConstantTexture = "Constant Texture";

constexpr const char* kInputError =
    "GenerateSun: Error in input data for sun position/radiance calculation.";
constexpr const char* kNoOmniLight =
    "GenerateSun: Can not retrieve \"Omni Light\" module from kernel.\n";
constexpr const char* kNoConstantTexture =
    "GenerateSun: Can not retrieve \"Constant Texture\" module from kernel.\n";
constexpr const char* kCannotCreate =
    "GenerateSun: Can not create emittance/texture modules from kernel.\n";
constexpr const char* kCannotAdd = "GenerateSun: Can not perform light addition to scene.\n";

// A new light labelled label: an "Omni Light" emitting a white "Constant Texture". Null, with
// the reason logged, when the Linker cannot provide or the modules will not take their parts.
Handle<Light> CreateSunLight(Kernel& kernel, const char* label) {
    LogStream& log = GetKernelLog(kernel);
    Linker& linker = GetKernelLinker(kernel);
    const int32_t emittanceIndex = linker.Lookup(kOmniLight, ModuleType::kEmittance);
    if (emittanceIndex == -1) {
        log << kNoOmniLight;
        return Handle<Light>();
    }
    const int32_t textureIndex = linker.Lookup(kConstantTexture, ModuleType::kTexture);
    if (textureIndex == -1) {
        log << kNoConstantTexture;
        return Handle<Light>();
    }
    const Handle<Module> emittance(linker.CreateObject(emittanceIndex));
    const Handle<Module> texture(linker.CreateObject(textureIndex));
    // The light's emittance cell is typed: an object of another kind counts as none.
    if (emittance.IsEmpty() || texture.IsEmpty() ||
        emittance->GetType() != ModuleType::kEmittance) {
        log << kCannotCreate;
        return Handle<Light>();
    }

    Handle<Light> light(new Light());
    light->emittance = Handle<Emittance>::StaticCast(emittance);
    light->SetLabel(label);
    const bool built =
        texture->SetParameter("Color", ParameterValue(RGB(1.0f, 1.0f, 1.0f)), nullptr) &&
        emittance->SetChildByName("./Radiance/", texture, ModuleType::kAny);
    if (!built) {
        log << kCannotAdd;
        return Handle<Light>();
    }
    return light;
}

}  // namespace

bool Scene::GenerateSun(Kernel* kernel, float longitude, float latitude, int32_t timeZone,
                        int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        int32_t second, const char* label) {
    SolarPosition sun;
    sun.longitude = longitude;
    sun.latitude = latitude;
    sun.timezone = static_cast<float>(timeZone);
    sun.year = year;
    sun.month = month;
    sun.day = day;
    sun.hour = hour;
    sun.minute = minute;
    sun.second = second;
    sun.function = kSunFunctions;
    sun.temperature = kSunTemperature;
    sun.pressure = kSunPressure;
    sun.aspect = kSunAspect;
    const uint32_t errors = ComputeSolarPosition(sun);
    DecodeSolarPositionErrors(errors, sun);
    if (errors != 0) {
        if (kernel) GetKernelLog(*kernel) << kInputError;
        return false;
    }

    // x east, y north, z up; the solar azimuth runs clockwise from north.
    constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
    const float zenith = std::acos(sun.coszen);
    const float azimuth = sun.azim * kRadiansPerDegree;
    const float turn = std::numbers::pi_v<float> / 2.0f - azimuth;
    const Point3D direction(std::sin(azimuth) * std::sin(zenith),
                            std::cos(azimuth) * std::sin(zenith), std::cos(zenith));
    const float irradiance = sun.erv * sun.etr;
    const float distance = kSunDistanceInRadii * GetBoundingRadius();

    if (kernel) {
        // The rotation that takes the up axis to the sun: Ry(zenith), then Rz(turn).
        float rows[12];
        Transform::FromEulerAngles(0.0f, zenith, turn).ToRows(rows);
        LogStream& log = GetKernelLog(*kernel);
        log << "GenerateSun: Position [";
        for (int i = 0; i < 12; ++i) {
            log << rows[i];
            if (i < 11) log << " ";
        }
        log << "]\n";
    }

    GlobalSettings& settings = EnsureGlobalSettings();
    settings.SetSunDirection(direction);
    ParameterValue skyFrameValue;
    settings.GetParameter("Sky Frame", skyFrameValue, nullptr);
    const Transform skyFrame = skyFrameValue.GetTransform();
    const Point3D position = skyFrame.TransformPoint(direction * distance);

    const String wanted(label);
    Light* found = nullptr;
    for (Handle<Light>& cell : lights) {
        // An empty slot is compared as the default light and filled only when it matches.
        if (cell->GetLabel().CompareString(wanted, false, false, String::kAll, 0)) {
            found = cell.GetOrCreate();
            break;
        }
    }
    if (found == nullptr) {
        if (kernel == nullptr) return false;
        Handle<Light> created = CreateSunLight(*kernel, label);
        if (created.IsEmpty()) return false;
        AppendMember(lights, activeLight, created);
        found = created.Get();
    }

    if (!found->emittance.IsEmpty()) {
        found->emittance->SetParameterAtPath("Attenuation", ParameterValue("None"), nullptr);
    }
    found->frame = Transform::FromOriginAndDirection(position, skyFrame.translation - position);
    found->multiplier = irradiance / kIrradiancePerMultiplier;
    found->radius = distance * std::tan(kSunAngularRadius);
    return true;
}

}  // namespace vsdk
