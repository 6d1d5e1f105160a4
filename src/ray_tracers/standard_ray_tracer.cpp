// standard_ray_tracer.cpp: the "Standard Ray Tracer" module: defaults, parameters, commands,
// copies and entry points. The render procedure, shading and passes have their own sources.
#include "ray_tracers/standard_ray_tracer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/c_locale_number.h"
#include "interiors/interior.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "sampling/halton_generator.h"
#include "sampling/hammersley_generator.h"
#include "sampling/latin_hypercube_generator.h"
#include "sampling/mersenne_twister_generator.h"
#include "sampling/pixel_filter.h"
#include "sampling/random_generator.h"
#include "sampling/sobol_generator.h"
#include "scene/global_settings.h"
#include "scene/render_context.h"

namespace vsdk {

namespace {

// The table entry, the setter and the getter all compare against this one constant, so the three
// spellings cannot drift apart. The same holds for "Region" below.
constexpr const char* kAntialiasingFilter = "Antialiasing Filter";
constexpr const char* kRegionParameter = "Region";

// The four numbers X0,Y0,X1,Y1 of a region text, each a whole integer from 0, with X0 < X1
// and Y0 < Y1; false for any other text.
bool ParseRegion(std::string_view text, uint32_t region[4]) {
    // Each turn cuts one number off the front. With "0,0,320,240" the pieces are "0", "0", "320"
    // and "240", and region ends as {0, 0, 320, 240}. On failure the numbers read so far stay in
    // region, so callers must ignore it when the result is false.
    for (int i = 0; i < 4; ++i) {
        // The fourth number takes everything that is left, so a fifth field as in "0,0,4,4,9"
        // reaches the integer parser as "4,9" and is refused instead of being silently dropped.
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        const std::optional<int32_t> number = ParseWholeInteger(text.substr(0, comma));
        // The sign is tested before the conversion to unsigned, where −1 would turn into
        // 4294967295 and pass the order test as an X1 or Y1.
        if (!number || *number < 0) return false;
        region[i] = static_cast<uint32_t>(*number);
        // After the last number comma equals the size of the text, and substr from one past the
        // end would throw std::out_of_range; an empty view is taken instead.
        text = i < 3 ? text.substr(comma + 1) : std::string_view();
    }
    // The strict comparison also makes X1 at least 1. HasRegion depends on that: it takes an X1 of
    // 0 to mean that no region is set.
    return region[0] < region[2] && region[1] < region[3];
}

// The parameter table spells this prefix again in its VSDK_SAMPLING macro. The two must stay
// identical, or the sampling parameters are listed under names that the setter and getter do not
// recognise.
constexpr const char* kSamplingPrefix = "./Sampling Criteria/";
constexpr const char* kDiffuseSamples = "Diffuse Samples";
constexpr const char* kSpecularSamples = "Specular Samples";
constexpr const char* kDispersionSamples = "Dispersion Samples";
constexpr const char* kRandomGenerator = "Random Generator";

// The position of a name is the value stored in m_rasterization, so the order must follow the
// Rasterization enum: "Hierarchical" is entry 2 and kHierarchical is 2. The antialiasing names
// below follow their enum in the same way.
constexpr const char* kRasterizationNames[] = {"Auto", "Scanline", "Hierarchical", "Progressive"};
constexpr const char* kAntialiasingNames[] = {"None", "Extra Pass 3x3", "Iterative Pass 3x3",
                                              "Production AA"};
constexpr const char* kFilterNames[] = {"Gauss", "Mitchell-Netravali", "Catmull-Rom"};
// The position of a name is passed to CreateGenerator as a kind, and GetKind is looked up here
// when the parameter is read. Each generator's kKind therefore has to equal its position in this
// list.
constexpr const char* kGeneratorNames[] = {"Pure", "Halton", "Hammersley", "Sobol",
                                           "Latin Hypercube"};

/// The trace-mask bits each sampling switch owns.
struct TraceSwitch {
    // The parameter's name without the "./Sampling Criteria/" prefix.
    const char* name;
    int32_t bits;
};
// Bits may belong to more than one switch. "Trace Specularities" covers both glossy bits, which
// the two fuzzy switches own singly, so setting it overrides whatever those two were set to
// before. The table marks it as not saved, which keeps a loaded scene from overriding them that
// way.
constexpr TraceSwitch kTraceSwitches[] = {
    {"Trace Diffusers", ScatteringComponent::kDiffuse},
    {"Trace Translucencies", ScatteringComponent::kTranslucent},
    {"Trace Specularities",
     ScatteringComponent::kGlossyReflection | ScatteringComponent::kGlossyTransmission},
    {"Trace Fuzzy Reflections", ScatteringComponent::kGlossyReflection},
    {"Trace Fuzzy Refractions", ScatteringComponent::kGlossyTransmission},
    {"Trace Reflections", ScatteringComponent::kSpecularReflection},
    {"Trace Refractions",
     ScatteringComponent::kSpecularRefraction | ScatteringComponent::kStraightTransmission},
};

/// Diffuse and translucent components and the forced-glossy bit start off.
constexpr int32_t kStandardTraceMask = static_cast<int32_t>(0xFFFFFBF9u);

// Turns a stored position back into its name. An index without a name gives false and leaves value
// as it was.
bool ChoiceValue(int32_t index, std::span<const char* const> names, ParameterValue& value) {
    const char* name = ChoiceName(index, names);
    if (name == nullptr) return false;
    value = ParameterValue(name);
    return true;
}

// Makes a fresh generator at the start of its sequence. A kind not listed gives null, which
// SetSamplingParameter answers with false. The Mersenne Twister has no case here, so it cannot be
// chosen by name, although CopyGenerator has to be able to copy one.
std::shared_ptr<RandomGenerator> CreateGenerator(int32_t kind) {
    switch (kind) {
        case 0:
            return std::make_shared<RandomGenerator>();
        case HaltonGenerator::kKind:
            return std::make_shared<HaltonGenerator>();
        case HammersleyGenerator::kKind:
            return std::make_shared<HammersleyGenerator>();
        case SobolGenerator::kKind:
            return std::make_shared<SobolGenerator>();
        case LatinHypercubeGenerator::kKind:
            return std::make_shared<LatinHypercubeGenerator>();
        default:
            return nullptr;
    }
}

}  // namespace

StandardRenderArrays& GetStandardRenderArrays() {
    // The first call builds the arrays, and the language guarantees that this happens once even
    // when several threads arrive together. The object is deliberately reached through a pointer
    // and not destroyed at exit, so its mutexes stay valid for a thread that is still running
    // then.
    static StandardRenderArrays* const arrays = new StandardRenderArrays();
    return *arrays;
}

// Only the sampling criteria need setting here, since the other settings have their defaults in
// the class. A render takes a copy of these settings when it begins, so later changes to the
// module reach the next render and not one under way.
StandardSettings::StandardSettings() {
    // The cleared bits are 0x406, so a new tracer reads false for "Trace Diffusers" and "Trace
    // Translucencies" until they are switched on.
    m_criteria.componentMask = kStandardTraceMask;
    m_criteria.tracerOption1 = false;
    m_criteria.tracerOption2 = true;
    m_criteria.russianRoulette = false;
    // One parameter writes both counts of a pair but reads back only the first, so the two must
    // start equal for the value shown to be true of both. The glossy pair below works the same
    // way.
    m_criteria.diffuseSamples = m_criteria.translucentSamples = 64;
    m_criteria.glossySamples = m_criteria.glossyTransmissionSamples = 8;
}

namespace {

// A generator of the same kind as source in source's state, queued values included, recording
// nowhere; null for a kind this tracer does not make.
template <class Kind>
std::shared_ptr<RandomGenerator> CopyAs(const RandomGenerator& source) {
    // The cast doubles as the type test: null means that source is of another kind, and
    // CopyGenerator moves on to its next candidate.
    const auto* typed = dynamic_cast<const Kind*>(&source);
    if (typed == nullptr) return nullptr;
    auto copy = std::make_shared<Kind>(*typed);
    // Draws from the copy must not end up in a list that belongs to whoever is recording the
    // source.
    copy->SetRecordList(nullptr);
    return copy;
}

// Gives a tracer's copy a generator of its own; an empty source stays empty.
std::shared_ptr<RandomGenerator> CopyGenerator(const std::shared_ptr<RandomGenerator>& source) {
    if (!source) return nullptr;
    // The candidates are tried in turn and the first whose type fits makes the copy. A new
    // generator class has to be added here: otherwise it falls through to the base copy below,
    // which slices off the derived part and with it the state of its sequence.
    for (auto copy :
         {CopyAs<MersenneTwisterGenerator>, CopyAs<HaltonGenerator>, CopyAs<HammersleyGenerator>,
          CopyAs<SobolGenerator>, CopyAs<LatinHypercubeGenerator>}) {
        if (std::shared_ptr<RandomGenerator> made = copy(*source)) return made;
    }
    // The base draws from the process-wide stream, which it does not hold: only its queue.
    auto copy = std::make_shared<RandomGenerator>(*source);
    copy->SetRecordList(nullptr);
    return copy;
}

}  // namespace

// Runs when a tracer is copied. Copying the pointer alone would let draws in one tracer advance
// the sequence of the other.
StandardRayTracer::GeneratorCell::GeneratorCell(const GeneratorCell& other)
    : generator(CopyGenerator(other.generator)) {}

StandardRayTracer::StandardRayTracer() {
    // A new tracer starts without a display filter until the kernel hands one out.
    SetFilter(Handle<Filter>());
    // A generator must be in place from the start, because reading "Random Generator" fails while
    // the cell is empty.
    InstallGenerator(std::make_shared<RandomGenerator>());
}

// Defined in this source because destroying the held render destroys handles to cameras, interiors
// and other types that the header only declares; the includes above complete them.
StandardRayTracer::~StandardRayTracer() = default;

// Entries with a binding are tied directly to a member of the tracer. Those without one, namely
// the filter, the super-sampling, the region and everything under "./Sampling Criteria/", are
// handled by SetUnboundParameter and GetUnboundParameter, so a new unbound entry needs a branch in
// both.
const ParameterTable& StandardRayTracer::GetParameterTable() const {
    using enum ParameterRule;
// A macro is needed because only string literals can be joined at compile time; kSamplingPrefix is
// a pointer and cannot take part. Its text must match that constant.
#define VSDK_SAMPLING(name) "./Sampling Criteria/" name

    // One constant array serves every tracer, since a binding names a member of the class and not
    // of one object. A least value is the lowest number the parameter admits: 0 for the depth and
    // bounce limits, −1 for "Irradiance Precomputation", where it means none.
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Rasterization",
         .type = ParameterType::kString,
         .help = "This parameter identifies the how the pixels are going to be sampled. In "
                 "Scanline mode "
                 "for example, pixels are going to be sampled in a sequential order enhancing the "
                 "cache "
                 "utilization. In Hierarchical mode, the user previews the image faster in lower "
                 "resolutions. While in Progressive mode several passes are made iteratively.\n",
         .options = kRasterizationNames,
         .binding = BindMember<kIndex, &StandardRayTracer::m_rasterization, StandardRayTracer>},
        {.name = "Antialiasing",
         .type = ParameterType::kString,
         .help =
             "Choose the type of antialiasing made on a per-pixel basis. In the case of 3x3 extra "
             "pass, 9 extra rays are shot for each pixel (if it is found to be \"different "
             "enough\" "
             "from its neighbours).",
         .options = kAntialiasingNames,
         .binding = BindMember<kIndex, &StandardRayTracer::m_antialiasing, StandardRayTracer>},
        {kAntialiasingFilter, ParameterType::kString,
         "This antialiasing filter (used only in production antialiasing) smooths the render and "
         "removes jagged edges. While Gauss filter will blur the image, Mitchell-Netravali will "
         "also sharpen the edges producing a somewhat clearer render.",
         kFilterNames},
        Bound(kAntialiasingThresholdParameter,
              BindMember<kNumber, &StandardRayTracer::m_antialiasThreshold, StandardRayTracer>),
        {.name = "Texture Filtering",
         .type = ParameterType::kBoolean,
         .help = "In the presence of textures, enabling this filtering will help in reducing the "
                 "aliasing "
                 "of bitmap textures. Tip: if your scene does not include textures, then it is "
                 "better to "
                 "leave it disabled for faster rendering.",
         .binding = BindMember<kSwitch, &StandardRayTracer::m_textureFiltering, StandardRayTracer>},
        {.name = "Ambient Lighting",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &StandardRayTracer::m_ambientLighting, StandardRayTracer>},
        {.name = "Direct Lighting",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &StandardRayTracer::m_directLighting, StandardRayTracer>},
        {.name = "Sky Lighting",
         .type = ParameterType::kBoolean,
         .help = "",
         .binding = BindMember<kSwitch, &StandardRayTracer::m_skyLighting, StandardRayTracer>},
        {.name = "Brightness Threshold",
         .type = ParameterType::kReal,
         .help = "This is an adaptive stop criterion for terminating tracing a ray for a pixel. If "
                 "at one "
                 "intersection, during tracing, the cumulative reflectance is lower than this "
                 "threshold "
                 "then the tracing stops, essentially by gaining some computation time.",
         .binding =
             BindMember<kNumber, &StandardRayTracer::m_brightnessThreshold, StandardRayTracer>},
        {.name = "Max Ray Tracing Depth",
         .type = ParameterType::kInteger,
         .help =
             "When tracing a ray, if the depth becomes greater than this value then tracing stops. "
             "This value corresponds to maximum number of vertices that can be generated during "
             "eye "
             "random walk.",
         .binding = BindMember<kInteger, &StandardRayTracer::m_maxDepth, StandardRayTracer>,
         .least = 0},
        {.name = "Max Scatter Bounces",
         .type = ParameterType::kInteger,
         .help = "When tracing a ray, if the bounces of scatter bounces, i.e. diffuse and specular "
                 "samples, exceeds this value no more such samples are generated in the eye random "
                 "walk.",
         .binding =
             BindMember<kInteger, &StandardRayTracer::m_maxScatterBounces, StandardRayTracer>,
         .least = 0},
        {.name = "Max Dirac Bounces",
         .type = ParameterType::kInteger,
         .help =
             "When tracing a ray, if the bounces of dirac bounces, i.e. perfect reflection and "
             "refraction samples, exceeds this value no more such samples are generated in the eye "
             "random walk.",
         .binding = BindMember<kInteger, &StandardRayTracer::m_maxDiracBounces, StandardRayTracer>,
         .least = 0},
        {.name = "Irradiance Precomputation",
         .type = ParameterType::kInteger,
         .help =
             "The block (in pixels) that a first pass will take place for filling the irradiance "
             "cache. Although this raises the render time, it is recommended for smoother "
             "interpolation results. Special value -1 corresponds to not using irradiance cache "
             "precomputation.",
         .binding = BindMember<kInteger, &StandardRayTracer::m_irradiancePrecomputation,
                               StandardRayTracer>,
         .least = -1},
        {.name = "Irradiance Scale",
         .type = ParameterType::kRGB,
         .help =
             "Three positive values given in the form of a color to scale the indirect computed "
             "irradiance component. Values different than 1 will introduce bias to the rendering "
             "but "
             "this may be acceptable for certain reasons. For example, a value greater than 1.0 "
             "(255) "
             "will enhance indirect lighting producing \"warmer\" results and filling the image, a "
             "value less than 1.0 (255) may be used to limit unwanted color bleeding.",
         .binding = BindMember<kColor, &StandardRayTracer::m_irradianceScale, StandardRayTracer>},
        Bound(kLinearLightflowParameter,
              BindMember<kSwitch, &StandardRayTracer::m_linearLightflow, StandardRayTracer>),
        Bound(kMaxIterationsParameter,
              BindMember<kInteger, &StandardRayTracer::m_maxIterations, StandardRayTracer>),
        kSuperSamplingParameter,
        Bound(kImageFilenameParameter,
              BindMember<kString, &StandardRayTracer::m_imageFilename, StandardRayTracer>),
        AtLeast({VSDK_SAMPLING("Diffuse Samples"), ParameterType::kInteger,
                 "The number of samples taken on the diffuse and translucent lobes. Tip: If this "
                 "value is greater than 1, then tracing a ray will easily lead to combinational "
                 "explosion. It is better to estimate diffuse factor using an irradiance "
                 "estimator."},
                0),
        AtLeast({VSDK_SAMPLING("Specular Samples"), ParameterType::kInteger,
                 "The number of samples taken on the specular lobes. These are actually the "
                 "minimum samples taken for a fuzzy reflection/refraction. It has meaning to be a "
                 "small value as the actual number depend also on the diffuse samples."},
                0),
        {VSDK_SAMPLING("Dispersion Samples"), ParameterType::kBoolean,
         "This number indicates the number of wavelengths sampled for a material with chromatic "
         "dispersion."},
        {VSDK_SAMPLING("Trace Diffusers"), ParameterType::kBoolean,
         "If true, diffuse reflections will also be traced. This is the typical case for path "
         "tracing a scene."},
        {VSDK_SAMPLING("Trace Translucencies"), ParameterType::kBoolean,
         "If true, translucent materials will also be traced. This is the typical case for path "
         "tracing a scene."},
        {VSDK_SAMPLING("Trace Fuzzy Reflections"), ParameterType::kBoolean,
         "If true, fuzzy refletions will be traced via monte-carlo path tracing approach."},
        {VSDK_SAMPLING("Trace Fuzzy Refractions"), ParameterType::kBoolean,
         "If true, fuzzy refractions will be traced via monte-carlo path tracing approach."},
        {VSDK_SAMPLING("Trace Reflections"), ParameterType::kBoolean,
         "If true, (mirror) reflections will be traced."},
        {VSDK_SAMPLING("Trace Refractions"), ParameterType::kBoolean,
         "If true, (snell) refractions and transparencies will be traced."},
        {VSDK_SAMPLING("Random Generator"), ParameterType::kString,
         "Select one of the predefined random generator leading to pure or quasi monte-carlo "
         "sampling schemes.",
         kGeneratorNames},
        {VSDK_SAMPLING("Trace Specularities"), ParameterType::kBoolean, nullptr, {}, {}, false},
        // Not saved with a scene: a region belongs to one job of a frame split up.
        {kRegionParameter,
         ParameterType::kString,
         "The window X0,Y0,X1,Y1 of the camera's pixels (X1 and Y1 excluded) that is rendered; "
         "the rest of the image stays black. Empty for the whole image.",
         {},
         {},
         false},
    };
    // Static because the function returns a reference to it, which has to outlive the call.
    static constexpr ParameterTable kParameterTable(kParameters);

#undef VSDK_SAMPLING
    return kParameterTable;
}

// Drops the cell's hold on the former generator. A render that was made with it has its own shared
// pointer and goes on drawing from it.
void StandardRayTracer::InstallGenerator(std::shared_ptr<RandomGenerator> generator) {
    m_generator.generator = std::move(generator);
}

Array<String> StandardRayTracer::GetCommandNames(ModuleGroup*) {
    // The pixel order is the module's present setting, not the copy a running render holds, so
    // changing "Rasterization" during a render also changes the commands offered.
    return TracerStopCommands(m_control.running.load(), m_rasterization == kProgressive);
}

bool StandardRayTracer::ExecuteCommand(const String& command, ModuleGroup*) {
    return m_control.ExecuteStopCommand(command);
}

// Accepts text only. A refused value leaves the former region in place, and an accepted one takes
// effect with the next render made from these settings.
bool StandardRayTracer::SetRegion(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    const char* text = value.GetString().CStr();
    // Empty text is the way to remove a region: the zeros make HasRegion false, and the whole
    // image is rendered again.
    if (*text == '\0') {
        m_region[0] = m_region[1] = m_region[2] = m_region[3] = 0;
        return true;
    }
    // Parsing goes into a local array because ParseRegion may fill part of it before failing. For
    // "8,0,4,4" all four numbers are read and then refused, as 8 is not below 4, and m_region is
    // untouched.
    uint32_t region[4];
    if (!ParseRegion(text, region)) return false;
    std::copy(region, region + 4, m_region);
    return true;
}

// Handles the parameters that the table does not bind to a member. The result is false for an
// unknown name and for a value that does not fit, and in both cases the settings stay as they
// were.
bool StandardRayTracer::SetUnboundParameter(const String& name, const ParameterValue& value,
                                            ModuleGroup*) {
    if (name.Equals(kRegionParameter)) return SetRegion(value);
    if (name.Equals(kAntialiasingFilter)) {
        // The chosen filter is kept by PixelFilter and not by this tracer, so it is not among the
        // settings that a copy of the tracer or a render takes over. The type is tested first so
        // that only a string value is read as text.
        return value.GetType() == ParameterType::kString && PixelFilter::Parse(value.GetString());
    }
    if (name.Equals(kSuperSamplingParameter.name)) {
        if (value.GetType() != ParameterType::kString) return false;
        const char* text = value.GetString().CStr();
        // "None" is stored as a factor of 1 in both directions, which lets the sizes be multiplied
        // without a special case.
        if (std::strcmp(text, "None") == 0) {
            m_superSamplingX = m_superSamplingY = 1;
            return true;
        }
        // "2x3" gives 2 for X and 3 for Y, the same order in which GetUnboundParameter writes
        // them.
        const std::optional<std::pair<int32_t, int32_t>> factors = ParseWholeIntegerPair(text);
        // A factor of 0 would give an image without pixels.
        if (!factors || factors->first < 1 || factors->second < 1) return false;
        m_superSamplingX = static_cast<uint32_t>(factors->first);
        m_superSamplingY = static_cast<uint32_t>(factors->second);
        return true;
    }
    if (name.StartsWith(kSamplingPrefix)) {
        // The prefix just matched ends in a slash, so strrchr always finds one and the pointer is
        // never null. "./Sampling Criteria/Diffuse Samples" leaves "Diffuse Samples".
        const char* leaf = std::strrchr(name.CStr(), '/') + 1;
        return SetSamplingParameter(leaf, value);
    }
    return false;
}

// Takes the name without its prefix and changes m_criteria or the generator. Every branch that
// recognises the name returns, so the final false means an unknown name.
bool StandardRayTracer::SetSamplingParameter(const String& leaf, const ParameterValue& value) {
    if (leaf.Equals(kDiffuseSamples) || leaf.Equals(kSpecularSamples)) {
        int32_t samples = 0;
        if (!ReadAnyInteger(value, samples)) return false;
        // The conversion relies on a count of at least 0, the least value the table gives both
        // parameters; −1 would become 4294967295.
        const auto count = static_cast<uint32_t>(samples);
        if (leaf.Equals(kDiffuseSamples)) {
            m_criteria.diffuseSamples = m_criteria.translucentSamples = count;
        } else {
            m_criteria.glossySamples = m_criteria.glossyTransmissionSamples = count;
        }
        return true;
    }
    if (leaf.Equals(kDispersionSamples)) {
        // The parameter is a switch although the setting is a count: on stores 3 samples, off
        // stores 0, and the getter reports any count other than 0 as on.
        m_criteria.dispersionSamples = ReadSwitch(value) ? 3 : 0;
        return true;
    }
    for (const TraceSwitch& s : kTraceSwitches) {
        if (leaf.Equals(s.name)) {
            if (ReadSwitch(value)) {
                // Turning on sets all bits of the switch. After "Trace Fuzzy Reflections" off,
                // "Trace Specularities" on brings the glossy reflections back.
                m_criteria.componentMask |= s.bits;
            } else {
                // Clears the switch's own bits and leaves the rest of the mask alone, including
                // the bits that no switch owns.
                m_criteria.componentMask &= ~s.bits;
            }
            return true;
        }
    }
    if (leaf.Equals(kRandomGenerator)) {
        if (value.GetType() != ParameterType::kString) return false;
        // The name's position in kGeneratorNames serves as the kind. Choosing the kind already in
        // use still makes a new generator, so its sequence starts over and queued values are gone.
        std::shared_ptr<RandomGenerator> generator =
            CreateGenerator(FindName(value.GetString(), kGeneratorNames));
        // Tested before installing, so an unknown name keeps the present generator.
        if (!generator) return false;
        InstallGenerator(std::move(generator));
        return true;
    }
    return false;
}

// Writes each value in the form that SetUnboundParameter accepts, so that what is read can be set
// again.
bool StandardRayTracer::GetUnboundParameter(const String& name, ParameterValue& value,
                                            ModuleGroup*) {
    if (name.Equals(kRegionParameter)) {
        // Four numbers of at most ten digits, three commas and the terminator need 44 characters.
        // Without a region the text stays empty, which the setter reads as the whole image.
        char text[64] = "";
        if (HasRegion()) {
            std::snprintf(text, sizeof text, "%u,%u,%u,%u", m_region[0], m_region[1], m_region[2],
                          m_region[3]);
        }
        value = ParameterValue(text);
    } else if (name.Equals(kAntialiasingFilter)) {
        value = ParameterValue(PixelFilter::Format());
    } else if (name.Equals(kSuperSamplingParameter.name)) {
        // A setting of "1x1" therefore reads back as "None"; both mean no super-sampling.
        if (m_superSamplingX * m_superSamplingY == 1) {
            value = ParameterValue("None");
        } else {
            // Two numbers of at most ten digits, the "x" and the terminator need 22 characters.
            char text[32];
            std::snprintf(text, sizeof text, "%ux%u", m_superSamplingX, m_superSamplingY);
            value = ParameterValue(text);
        }
    } else if (name.StartsWith(kSamplingPrefix)) {
        return GetSamplingParameter(std::strrchr(name.CStr(), '/') + 1, value);
    } else {
        return false;
    }
    return true;
}

bool StandardRayTracer::GetSamplingParameter(const String& leaf, ParameterValue& value) const {
    if (leaf.Equals(kDiffuseSamples)) {
        // The diffuse count stands for the translucent one too, since the setter writes them
        // together; the glossy reflection count below does the same for glossy transmission.
        value = ParameterValue::Integer(static_cast<int32_t>(m_criteria.diffuseSamples));
        return true;
    }
    if (leaf.Equals(kSpecularSamples)) {
        value = ParameterValue::Integer(static_cast<int32_t>(m_criteria.glossySamples));
        return true;
    }
    if (leaf.Equals(kDispersionSamples)) {
        value = ParameterValue::Boolean(m_criteria.dispersionSamples != 0);
        return true;
    }
    for (const TraceSwitch& s : kTraceSwitches) {
        if (leaf.Equals(s.name)) {
            // One owned bit is enough to read as on. With fuzzy reflections on and fuzzy
            // refractions off, "Trace Specularities" reads true.
            value = ParameterValue::Boolean((m_criteria.componentMask & s.bits) != 0);
            return true;
        }
    }
    if (leaf.Equals(kRandomGenerator)) {
        // Fails when the cell is empty or when the generator's kind has no name in the list; value
        // is then left unchanged.
        return m_generator.generator &&
               ChoiceValue(m_generator.generator->GetKind(), kGeneratorNames, value);
    }
    return false;
}

// Returns a bare pointer to a new tracer, which the caller has to take over.
StandardRayTracer* StandardRayTracer::NewObject() {
    auto* tracer = new StandardRayTracer();
    tracer->SetLabel(kName);
    return tracer;
}

}  // namespace vsdk
