// photon_mapping.cpp: the "Photon Mapping" module: parameters, commands and estimates.
// Estimates only read the photon map; each render thread brings its own lookup index.
#include "irradiance_estimators/photon_mapping.h"

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "irradiance_estimators/cache_file.h"
#include "irradiance_estimators/photon_sources.h"
#include "scene/model.h"
#include "scene/render_context.h"

namespace vsdk {

namespace {

constexpr const char* kSamplesPerLight = "Samples per Light";
constexpr const char* kMaxDepth = "Max Photon Tracing Depth";
// The phase the tracer shows while Initialize shoots.
constexpr const char* kShootingPhase = "Shooting Photons";

bool IsNumberOrFlag(const ParameterValue& value) {
    const uint32_t type = value.GetType();
    return type == ParameterType::kBoolean || type == ParameterType::kInteger ||
           type == ParameterType::kReal;
}

/// The direct photons that the caller's estimate flags leave out.
DirectPhotons DirectPhotonsFor(uint32_t flags) {
    if ((flags & kEstimateWithoutDirect) != 0) return DirectPhotons::kLeaveOut;
    if ((flags & kEstimateWithoutLightDirect) != 0) return DirectPhotons::kLeaveOutLights;
    return DirectPhotons::kKeep;
}

}  // namespace

PhotonMapping::PhotonMapping() {
    SetLabel(kName);
    m_photonMap.Init(0);
    m_emission.cosineWeighted = true;
}

PhotonMapping::~PhotonMapping() = default;

namespace {

constexpr ParameterSpec kEnabledParameter{"Enabled", ParameterType::kBoolean, ""};
// The two counts above refuse negative numbers themselves, with a warning of their own.
constexpr ParameterSpec kSamplesPerLightParameter{kSamplesPerLight, ParameterType::kInteger, ""};
constexpr ParameterSpec kMaxDepthParameter{kMaxDepth, ParameterType::kInteger, ""};
constexpr ParameterSpec kGlobalPhotonCountParameter =
    AtLeast({"Global Photon Count", ParameterType::kInteger, ""}, 0);
constexpr ParameterSpec kGlobalPhotonRadiusParameter{"Global Photon Radius", ParameterType::kReal,
                                                     ""};

}  // namespace

const ParameterTable& PhotonMapping::GetParameterTable() const {
    using T = PhotonMapping;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        Bound(kEnabledParameter, BindValue<&T::EnabledValue, &T::ReadEnabled>),
        Bound(kSamplesPerLightParameter,
              BindValue<&T::SamplesPerLightValue, &T::ReadSamplesPerLight>),
        Bound(kMaxDepthParameter, BindValue<&T::MaxDepthValue, &T::ReadMaxDepth>),
        Bound(kGlobalPhotonCountParameter, BindMember<kInteger, &T::m_photonCount>),
        Bound(kGlobalPhotonRadiusParameter, BindMember<kReal, &T::m_photonRadius>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

bool PhotonMapping::Shutdown() {
    m_shooting.store(false, std::memory_order_relaxed);
    m_environment.Reset();
    return true;
}

float PhotonMapping::GetProgress(String* phase) {
    if (!IsShooting()) return 0.0f;
    if (phase != nullptr) *phase = kShootingPhase;
    return m_progress.load(std::memory_order_relaxed);
}

Array<String> PhotonMapping::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    if (IsShooting()) names.Append(kStopShootingCommand);
    names.Append(IsLocked() ? kResetCacheCommand : kLockCacheCommand);
    return names;
}

bool PhotonMapping::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command.Equals(kStopShootingCommand)) return Stop();
    if (command.Equals(kResetCacheCommand)) {
        if (IsLocked()) {
            m_photonMap.Init(0);
            m_locked.store(false);
        }
        return true;
    }
    if (command.Equals(kLockCacheCommand)) {
        m_locked.store(true);
        return true;
    }
    return false;
}

bool PhotonMapping::EnabledValue(ParameterValue& value) const {
    value = ParameterValue::Boolean(IsEnabled());
    return true;
}

bool PhotonMapping::ReadEnabled(const ParameterValue& value) {
    return IsNumberOrFlag(value) && SetEnabled(value.GetBoolean() ? 1 : 0);
}

bool PhotonMapping::SamplesPerLightValue(ParameterValue& value) const {
    value = ParameterValue::Integer(static_cast<int32_t>(m_samplesPerLight));
    return true;
}

bool PhotonMapping::ReadSamplesPerLight(const ParameterValue& value) {
    return ReadPhotonCount(value, kName, kSamplesPerLight, Log(), m_samplesPerLight);
}

bool PhotonMapping::MaxDepthValue(ParameterValue& value) const {
    value = ParameterValue::Integer(static_cast<int32_t>(m_maxDepth));
    return true;
}

bool PhotonMapping::ReadMaxDepth(const ParameterValue& value) {
    return ReadPhotonCount(value, kName, kMaxDepth, Log(), m_maxDepth);
}

bool PhotonMapping::EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                  uint32_t flags, RandomGenerator*, uint32_t thread) {
    HitRecord& hit = vertex.hit;
    if (hit.element == -1) return false;
    const BSDF& bsdf = vertex.model ? ReadBSDF(vertex.model->material) : ReadBSDF({});
    const Point3D wo = hit.shadingFrame.InverseTransformVector(viewPoint - hit.Point());
    RGB color;
    if (!bsdf.GetComponentColor(wo, hit, color, ScatteringComponent::kDiffuse)) {
        out = RGB();
        return true;
    }
    Point3D normal = hit.shadingFrame.Column(2);
    if (wo.z < 0.0f) normal = -normal;
    RGB irradiance;
    m_photonMap.IrradianceEstimate(irradiance, hit.Point(), normal, m_photonCount, thread,
                                   DirectPhotonsFor(flags));
    out = color * kInversePi * irradiance;
    return true;
}

bool PhotonMapping::EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                                       uint32_t flags, RandomGenerator*, uint32_t thread) {
    m_photonMap.IrradianceEstimate(out, position, normal, m_photonCount, thread,
                                   DirectPhotonsFor(flags));
    return true;
}

void PhotonMapping::SetThreadCount(uint32_t count) {
    PhotonMap::SetThreadCount(count);
}

uint32_t PhotonMapping::EstimateBatch(uint32_t count, const Point3D& viewPoint,
                                      PathVertex* vertices, RGB* const* outputs, uint32_t flags,
                                      RandomGenerator* generator, uint32_t thread) {
    uint32_t answered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (EstimateAtHit(viewPoint, vertices[i], *outputs[i], flags, generator, thread)) {
            ++answered;
        } else {
            *outputs[i] = RGB();
        }
    }
    return answered;
}

}  // namespace vsdk
