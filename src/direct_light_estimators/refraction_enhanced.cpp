// refraction_enhanced.cpp: the "Refraction Enhanced" module: parameters and life cycle.
// Initialisation takes everything the render threads read; they then only read it.
#include "direct_light_estimators/refraction_enhanced.h"

#include <cassert>
#include <cmath>
#include <iterator>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Paired by index with kLevelValues: ReadAntialiasing finds a name here and takes the value at the
// same place, and AntialiasingValue goes the other way. A level added or moved in one array must
// be added or moved in the other.
constexpr const char* kLevelNames[] = {"Lowest", "Lower",  "Low",  "Medium",
                                       "High",   "Higher", "Fine", "Ultra Fine"};
// From "Lower" on, each value is a quarter of the one before. They are all powers of two, which a
// float holds exactly, so AntialiasingValue can match them with ==. The −1 of "Lowest" is no solid
// angle: it gives a ray density of 0.
constexpr float kLevelValues[] = {-1.0f,     1.0f,        0.25f,         0.0625f,
                                  0.015625f, 0.00390625f, 0.0009765625f, 0.000244140625f};
constexpr int32_t kLowestLevel = 0;

/// The smallest positive "Antialiasing" value kept; smaller ones are raised to it.
constexpr float kSmallestAntialiasing = 0.001f;
/// "Antialiasing" counts solid angles in 1/3600 sr.
constexpr float kSteradianUnits = 3600.0f;

// Ties a parameter name to the bit of m_evaluationMask it switches. The four bits together, 2 + 8
// + 4 + 16, are the mask's default of 30.
struct EvaluationComponent {
    const char* name;
    uint32_t bit;
};
constexpr EvaluationComponent kEvaluationComponents[] = {
    {"./Evaluation/Diffuse", 2},
    {"./Evaluation/Specular", 8},
    {"./Evaluation/Translucent", 4},
    {"./Evaluation/Transmitted", 16},
};

}  // namespace

// Fills the table that VisibilityTests reads for sample counts below 256. The results fit 16 bits
// easily: 0 samples give 1 test, 15 give 6 and 255 give 40.
RefractionEnhanced::RefractionEnhanced() {
    SetLabel(kName);
    for (uint32_t n = 0; n < kTabledTestCounts; ++n)
        m_visibilityTests[n] = static_cast<uint16_t>(CountVisibilityTests(n));
}

RefractionEnhanced::~RefractionEnhanced() = default;

// Most entries are bound straight to a member, so setting one runs no other code. "Antialiasing"
// goes through a pair of methods instead, because the ray density must change with it. "Area Light
// Evaluation" and "Optimized Area Lights" decide what InitializeInWorld builds, so a change to
// them rebuilds the records only at the next initialisation.
const ParameterTable& RefractionEnhanced::GetParameterTable() const {
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Enabled",
         .type = ParameterType::kBoolean,
         .help = "If true, then refraction enhanced estimator is enabled. Note that the technique "
                 "has to be "
                 "active if used as direct light estimator.",
         .binding = BindAccessors<kSwitch, &RefractionEnhanced::IsEnabled,
                                  &RefractionEnhanced::SetEnabled>},
        {.name = "PseudoCaustics",
         .type = ParameterType::kBoolean,
         .help =
             "If true, then pseudo-caustics due to refraction are computed. These caustics are not "
             "physically correct but are computed fast and can sometime give the proper illusion.",
         .binding = BindMember<kSwitch, &RefractionEnhanced::m_pseudoCaustics>},
        {.name = "PseudoTranslucencies",
         .type = ParameterType::kBoolean,
         .help =
             "If true, then translucency will be taken into account during light shadow "
             "evaluation. "
             "This will create one translucency effect coming from direct lights located behind "
             "translucent objects.",
         .binding = BindMember<kSwitch, &RefractionEnhanced::m_pseudoTranslucencies>},
        {.name = "Area Light Evaluation",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &RefractionEnhanced::m_areaLightEvaluation>},
        {.name = "Optimized Area Lights",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &RefractionEnhanced::m_optimizedAreaLights>},
        {.name = "Accurate Soft Shadows",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &RefractionEnhanced::m_accurateSoftShadows>},
        // A Real, or the String of a level: the type follows the value.
        {.name = "Antialiasing",
         .type = ParameterType::kEmpty,
         .help = "Used in soft shadows, it is inversely propotional to the number of rays sent for "
                 "a solid angle of 1 tenth of 1/360 of a steradian.",
         .options = kLevelNames,
         .binding = BindValue<&RefractionEnhanced::AntialiasingValue,
                              &RefractionEnhanced::ReadAntialiasing>},
        {.name = kEvaluationComponents[0].name,
         .type = ParameterType::kBoolean,
         .help = "",
         .binding =
             BindMaskBits<&RefractionEnhanced::m_evaluationMask, kEvaluationComponents[0].bit>},
        {.name = kEvaluationComponents[1].name,
         .type = ParameterType::kBoolean,
         .help = "",
         .binding =
             BindMaskBits<&RefractionEnhanced::m_evaluationMask, kEvaluationComponents[1].bit>},
        {.name = kEvaluationComponents[2].name,
         .type = ParameterType::kBoolean,
         .help = "",
         .binding =
             BindMaskBits<&RefractionEnhanced::m_evaluationMask, kEvaluationComponents[2].bit>},
        {.name = kEvaluationComponents[3].name,
         .type = ParameterType::kBoolean,
         .help = "",
         .binding =
             BindMaskBits<&RefractionEnhanced::m_evaluationMask, kEvaluationComponents[3].bit>},
    };
    // Static, as the method returns a reference that must outlive the call.
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

// Sets the value and the density derived from it together. Writing m_antialiasing alone would
// leave SampleCount working with the old density.
void RefractionEnhanced::SetAntialiasing(float value) {
    m_antialiasing = value;
    // Rays per steradian: 0.25 gives 3600 / 0.25 = 14400. Zero and negative values skip the
    // division and give 0, with which SampleCount answers one sample.
    m_rayDensity = value > 1e-8f ? static_cast<uint32_t>(kSteradianUnits / value) : 0;
}

// Level names bypass the lower limit that numbers get: "Ultra Fine" keeps 0.000244140625, while
// the same figure given as a number becomes 0.001.
bool RefractionEnhanced::ReadAntialiasing(const ParameterValue& value) {
    if (value.GetType() == ParameterType::kString) {
        const int32_t level = FindName(value.GetString(), kLevelNames);
        // An unknown text keeps the value; the density is recomputed all the same.
        SetAntialiasing(level >= 0 ? kLevelValues[level] : m_antialiasing);
    } else {
        // Numbers from 0 to the smallest kept value are raised to it (the finest levels
        // lie below it); negative ones mean "Lowest".
        float number = value.GetReal();
        // Both ends are included, so 0 becomes 0.001, about 3.6 million rays per steradian. A
        // negative number such as −5 is stored unchanged.
        if (number >= 0.0f && number <= kSmallestAntialiasing) number = kSmallestAntialiasing;
        SetAntialiasing(number);
    }
    // An unknown level name also counts as accepted, though the value stays as it was.
    return true;
}

bool RefractionEnhanced::AntialiasingValue(ParameterValue& value) const {
    // Catches every negative value, not just the −1 of the table: a stored −5 is reported as
    // "Lowest" too.
    if (m_antialiasing < 0.0f) {
        value = ParameterValue(kLevelNames[kLowestLevel]);
        return true;
    }
    // A number that equals a level comes back as its name: 0.0625 set as a Real is read as
    // "Medium", while 0.5 matches none and stays a Real.
    for (int32_t level = 0; level < static_cast<int32_t>(std::size(kLevelValues)); ++level) {
        if (m_antialiasing == kLevelValues[level]) {
            value = ParameterValue(kLevelNames[level]);
            return true;
        }
    }
    value = ParameterValue::Real(m_antialiasing);
    return true;
}

bool RefractionEnhanced::IsInitialized() const {
    return m_initialized;
}

// Only stores the count. The scratch records keep their number until InitializeInWorld reallocates
// them.
void RefractionEnhanced::SetThreadCount(uint32_t count) {
    m_threadCount = count;
}

bool RefractionEnhanced::InitializeInWorld(const RenderWorld& world) {
    LogStream& log = world.Log();
    // A second call changes nothing; Shutdown must come first to take in another world or new
    // settings.
    if (m_initialized) {
        log << "Warning: Refraction enhanced already initialized.\n";
        return false;
    }
    m_initialized = true;
    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    // Render threads only read the handle: an empty environment is made here, never there.
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());

    // The settings of the render's scene; an empty cell gets defaults.
    if (world.scene.IsEmpty()) {
        world.ReportEmpty(WorldCell::kScene);
        m_settings = Handle<GlobalSettings>(new GlobalSettings());
    } else {
        m_settings = world.scene->globalSettings;
        // Settings made here are also stored in the scene, so the scene and the estimator share
        // one object. Without a scene they belong to the estimator alone.
        if (m_settings.IsEmpty()) {
            m_settings = Handle<GlobalSettings>(new GlobalSettings());
            world.scene->globalSettings = m_settings;
        }
    }
    ParameterValue transfer;
    // Read once, so a later change of the setting waits for the next initialisation. The value is
    // looked at only if the parameter was found; otherwise volume transfer is off.
    m_volumeTransfer = m_settings->GetParameter("Compute Volume Transfer", transfer, nullptr) &&
                       transfer.GetBoolean();

    // At least one record, so thread index 0 is valid even with a count of 0.
    m_scratch.Reallocate(m_threadCount > 0 ? m_threadCount : 1);
    for (uint32_t i = 0; i < m_scratch.Count(); ++i)
        m_scratch[i].mediumModel = Handle<Model>(new Model());

    // Emptied first because BuildAreaLightSpheres only appends; with area lights off, the spheres
    // and the cache stay empty.
    m_spheres.Reallocate(0);
    m_spheres.SetSize(0);
    m_cache.Clear();
    if (m_areaLightEvaluation) {
        m_cache.Build(*m_environment, log);
        if (!m_optimizedAreaLights) BuildAreaLightSpheres(log);
    }
    // Must follow the cache and the spheres, since it makes the placed faces from both in their
    // order. The estimates index those faces by cache face and by sphere, so a change to either
    // calls for a new placement.
    PlaceAreaLightFaces();
    return true;
}

// Releases the environment, settings and area-light records and allows a new initialisation. The
// scratch records stay until that initialisation replaces them.
bool RefractionEnhanced::Shutdown() {
    if (!m_initialized) {
        Log() << "Warning: Refraction enhanced not properly initialized.\n";
        return false;
    }
    m_environment.Reset();
    m_settings.Reset();
    m_cache.Clear();
    m_spheres.Reallocate(0);
    m_spheres.SetSize(0);
    // With the cache and the spheres already empty, this call just empties the face arrays.
    PlaceAreaLightFaces();
    m_initialized = false;
    return true;
}

// Needs m_environment set and m_spheres empty. Models without an emittance, with a black emitter,
// or emitting from neither side get no sphere.
void RefractionEnhanced::BuildAreaLightSpheres(LogStream& log) {
    for (const Handle<Model>& cell : m_environment->GetGatheredModels()) {
        const Model& model = *cell;
        if (model.emittance.IsEmpty()) continue;
        const Emitter& emitter = EmitterOf(model.emittance);
        const uint32_t flags = emitter.GetFlags();
        if (emitter.IsBlack() || (flags & EmitterFlags::kEmitter) == 0 ||
            (flags & (EmitterFlags::kFrontSide | EmitterFlags::kBackSide)) == 0) {
            continue;
        }
        Point3D min, max;
        // A shape without finite bounds has no centre or radius to derive a sample count from, so
        // it is logged and left out.
        if (!model.surface->GetShape()->GetBounds(min, max)) {
            log << "Warning: Model " << model.GetLabel()
                << " is infinite - can not treat as area light.\n";
            continue;
        }
        AreaLightSphere sphere;
        sphere.model = cell;
        // The centre is found in the shape's own space and then placed by the frame. A box from
        // (0, 0, 0) to (2, 2, 1) has its centre at (1, 1, 0.5) and, with a diagonal of 3, a radius
        // of 1.5.
        sphere.centre = model.frame.TransformPoint((min + max) * 0.5f);
        sphere.radius = Length(max - min) * 0.5f;
        m_spheres.Append(sphere);
    }
}

// The handle must not be empty, as it is dereferenced unchecked; BuildAreaLightSpheres tests for
// that before it calls.
const Emitter& RefractionEnhanced::EmitterOf(const Handle<Emittance>& emittance) {
    // The reading accessor: render threads must not create anything in the module.
    const Emittance& module = *emittance;
    return module.GetEmitter();
}

uint32_t RefractionEnhanced::SampleCount(const Point3D& point, const Point3D& centre,
                                         float radius) const {
    const float r2 = radius * radius;
    // Adding r² below keeps s at 1 or less, even for a point inside the sphere. With radius 1 and
    // distance 3, s = 1 / (9 + 1) = 0.1.
    const float s = r2 / (LengthSquared(point - centre) + r2);
    // A point sphere at the point itself (0 / 0) gets the one sample of a point.
    if (!(s > 0.0f)) return 1;
    // For s = 0.1 and a density of 14400 this is ⌊√1440⌋ + 1 = 38; at the centre it is 121. The
    // added 1 keeps the count above zero, which the estimates rely on when they divide by it.
    return static_cast<uint32_t>(std::sqrt(s * static_cast<float>(m_rayDensity))) + 1;
}

ShadowScratch* RefractionEnhanced::ScratchOf(uint32_t thread) const {
    // Checked against the records that exist, not m_threadCount, which may have been changed since
    // they were made. Where assertions are compiled out, a bad index gives null.
    assert(thread < m_scratch.Count() && "thread index beyond the estimator's thread count");
    return thread < m_scratch.Count() ? &m_scratch[thread] : nullptr;
}

}  // namespace vsdk
