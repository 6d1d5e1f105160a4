// global_settings.cpp: the global settings' parameters, medium commands, reset and copy.
// Nothing here logs: every refusal is a false result that changes nothing.
#include "scene/global_settings.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "foundation/c_locale_number.h"
#include "foundation/log_stream.h"
#include "interiors/interior.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/scene.h"
#include "textures/channel_parameters.h"

namespace vsdk {

namespace {

constexpr const char* kAmbientLight = "Ambient Light";
constexpr const char* kBackgroundColorName = "Background Color";
constexpr const char* kComputeVolumeTransfer = "Compute Volume Transfer";
constexpr const char* kVolumeLighting = "Volume Lighting";
constexpr const char* kTransferRecursionDepth = "Transfer Recursion Depth";
constexpr const char* kBackgroundType = "Background Type";
constexpr const char* kSkyIntensity = "Sky Intensity";
constexpr const char* kSkyFrame = "Sky Frame";
constexpr const char* kSunDirection = "Sun Direction";
constexpr const char* kSkyTurbidity = "Sky Turbidity";
constexpr const char* kSkyLuminanceGamma = "Sky Luminance Gamma";
constexpr const char* kSkyChromaticityGamma = "Sky Chromaticity Gamma";
constexpr const char* kLinearLightflow = "Linear Lightflow";
constexpr const char* kIndexOfRefraction = "Index of Refraction";
constexpr const char* kScatterDensity = "Scatter Density";
constexpr const char* kBackgroundImageFolder = "./Background Image/";
constexpr const char* kLocationFolder = "./Location/";
constexpr const char* kMipMapping = "Mip Mapping";

// Indexed directly by m_backgroundType, so the order must match the BackgroundType codes: entry 4
// is "Sky Color" and entry 8 "Physical Sky". A new type needs its name here at the same position.
constexpr const char* kBackgroundTypeNames[GlobalSettings::kBackgroundTypeCount] = {
    "Background Color",
    "Background Centered Image",
    "Background Tiled Image",
    "Background Fit Image",
    "Sky Color",
    "Sky Probe",
    "Hemispherical Sky",
    "Spherical Sky",
    "Physical Sky",
};
// An older name of the hemispherical sky that the setter still takes.
constexpr const char* kSkySphere = "Sky Sphere";

constexpr const char* kVolumeTransferHelp =
    "If true, the volume transferring (for example: fog computation) is computed. When volume "
    "transfer includes light scattering, then this term is substancially more time consuming.";

// Holds one name, so this object owns group 0 alone. The group accessors below rely on that when
// they subtract 1 to reach the medium's groups; a second name here would require changing that
// offset.
constexpr const char* kGroupNames[] = {"Ambient & Volume Lighting"};
constexpr uint8_t kAmbientGroup = 0;
constexpr const char* kGlobalFogGroupName = "Global Fog";

constexpr const char* kSetCommand = "Set ";
// Must equal the length of kSetCommand, blank included, since ExecuteCommand cuts the module name
// at this position.
constexpr uint32_t kSetCommandLength = 4;
constexpr const char* kResetCommand = "Reset";

constexpr uint32_t kDefaultHour = 12;
constexpr uint32_t kDefaultYear = 2007;
constexpr float kDefaultScatterDensity = 0.1f;

}  // namespace

GlobalSettings::GlobalSettings() {
    Reset();
}

GlobalSettings::~GlobalSettings() = default;

// The copy constructor copies the medium's handle, so at first both objects refer to one medium.
// The copy lets go of it and takes a clone instead. If cloning yields nothing, or something that
// is not an interior, the copy's cell stays empty and reads as the null interior.
Handle<Module> GlobalSettings::Clone() const {
    auto* copy = new GlobalSettings(*this);
    // The medium is the copy's own: its parameters may then change independently.
    copy->m_globalMedium.Reset();
    if (!m_globalMedium.IsEmpty()) {
        const Handle<Module> medium = m_globalMedium->Clone();
        if (!medium.IsEmpty() && medium->GetType() == ModuleType::kInterior) {
            copy->m_globalMedium = Handle<Interior>::StaticCast(medium);
        }
    }
    return Handle<Module>(copy);
}

uint32_t GlobalSettings::GetChildCount() const {
    return 1;
}

// Hands out the cell itself, so a caller can replace the medium in place. That route bypasses the
// kind check made by SetChildByName.
Handle<Module>* GlobalSettings::GetChildCell(uint32_t index) {
    return index == 0 ? &m_globalMedium : nullptr;
}

// An empty replacement is refused as well, so this call can exchange the medium but cannot clear
// it. The name and the kind argument play no part.
bool GlobalSettings::SetChildByName(const String&, const Handle<Module>& replacement, uint32_t) {
    if (replacement.IsEmpty() || replacement->GetType() != ModuleType::kInterior) return false;
    m_globalMedium = Handle<Interior>::StaticCast(replacement);
    return true;
}

void GlobalSettings::EnsureMedium() {
    if (m_globalMedium.IsEmpty()) m_globalMedium = Handle<Interior>(new Interior());
}

// Offers one "Set" command for each interior module the linker knows, except the one whose name
// equals the current medium's label, and then "Reset". Without a linker in the context, "Reset" is
// the whole list. The strings have the form that ExecuteCommand takes apart.
Array<String> GlobalSettings::GetCommandNames(ModuleGroup* context) {
    const String label = m_globalMedium->GetLabel();
    const String prefix = "./" + label + "/";
    Array<String> names;
    if (const Linker* linker = FindContextLinker(context)) {
        for (const String& name : linker->GetModuleNames(ModuleType::kInterior)) {
            if (!(name == label)) names.Append(prefix + kSetCommand + name);
        }
    }
    names.Append(prefix + kResetCommand);
    return names;
}

// Splits the command into the medium's label and the action. With a medium labelled L, "./L/Set X"
// gives the step L, the rest "Set X" and the module name X. The label must be that of the current
// medium, so a command list fetched before the medium was exchanged may no longer match.
bool GlobalSettings::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (!command.StartsWith("./")) return false;
    const String step = GetPathHead(command);
    const String rest = command.GetPathRemainder();
    if (rest.StartsWith(kSetCommand)) {
        Linker* linker = FindContextLinker(context);
        if (linker == nullptr) return false;
        // Everything after the prefix belongs to the name, so module names may contain blanks.
        const String moduleName = rest.Substring(kSetCommandLength, String::kAll);
        // The cell is filled before the comparison, so that a scene without a medium still has a
        // label for the command to match.
        EnsureMedium();
        if (!(step == m_globalMedium->GetLabel())) return false;
        const int32_t index = linker->Lookup(moduleName, ModuleType::kInterior);
        if (index == -1) return false;
        const Handle<Module> created(linker->CreateObject(index));
        // An object of another kind is refused before the cell is touched, which keeps the cast
        // below valid. An empty result passes and empties the cell, which then reads as the null
        // interior.
        if (!created.IsEmpty() && created->GetType() != ModuleType::kInterior) return false;
        m_globalMedium = Handle<Interior>::StaticCast(created);
        return true;
    }
    if (rest.Equals(kResetCommand)) {
        EnsureMedium();
        if (!(step == m_globalMedium->GetLabel())) return false;
        // Drops the medium alone; unlike the method Reset, the command leaves the other settings
        // as they are.
        m_globalMedium.Reset();
        return true;
    }
    return false;
}

// The table is a static constant, so the returned reference stays valid for the whole run. An
// entry without Bound needs a branch in both GetUnboundParameter and SetUnboundParameter to be
// readable and writable. "Volume Lighting" and "Compute Volume Transfer" are bound to the same
// member, so writing one changes the other. The group pairs number the items of group 0 from 0 to
// 4, in an order that differs from the table's.
const ParameterTable& GlobalSettings::GetParameterTable() const {
    using T = GlobalSettings;
    // "Volume Lighting" is the older name of "Compute Volume Transfer"; "Background Image" and
    // "Rectify IOR" are described although no parameter carries them.
    // The plain settings are bound to their members; GetUnboundParameter and
    // SetUnboundParameter answer the others.
    static constexpr ParameterSpec kParameters[] = {
        Bound({kAmbientLight,
               ParameterType::kRGB,
               "The ambient light color indicates the factor to multiply the ambient part of a "
               "material. If this color is black, then the ambient term is ignored while if it "
               "white, the ambient term is 100% fully taken into account.",
               {},
               {kAmbientGroup, 0}},
              BindMember<ParameterRule::kColor, &T::m_ambientLight>),
        Bound({kBackgroundColorName, ParameterType::kRGB,
               "The background light color is used when no intersection with the environment is "
               "found. Note that this color may be used by both the ray tracer and irradiance "
               "estimators depending on the \"Background Type\"."},
              BindMember<ParameterRule::kColor, &T::m_backgroundColor>),
        Bound({kComputeVolumeTransfer, ParameterType::kBoolean, kVolumeTransferHelp},
              BindMember<ParameterRule::kSwitch, &T::m_computeVolumeTransfer>),
        Bound({kTransferRecursionDepth,
               ParameterType::kInteger,
               "If volume transfer is on, then light scattering computation is again a recursive "
               "process (and very time consuming). It makes sense to have very small depth values "
               "like 1 or 2.",
               {},
               {kAmbientGroup, 3}},
              BindMember<ParameterRule::kInteger, &T::m_transferRecursionDepth>),
        {kBackgroundType, ParameterType::kString,
         "The type of the background that shows to each module how to handle the combination of "
         "parameters of \"Background Color\", \"Background Image\" and \"Sky Intensity\". For "
         "example, \"Sky\" types are used also in radiosity computation.",
         kBackgroundTypeNames},
        Bound({kSkyIntensity, ParameterType::kReal,
               "The intensity of the sky applied to both color and image. This can be used to "
               "increase the lighting coming from the sky."},
              BindMember<ParameterRule::kReal, &T::m_skyIntensity>),
        {kSkyFrame, ParameterType::kTransform,
         "The frame (i.e. transformation) of the sky. This is used primarily to show in which "
         "direction (for example z-axis by default) the sky is, and which is the ground plane (for "
         "example, x-y plane by default)"},
        {kSunDirection, ParameterType::kString,
         "The sun direction given in the local frame. This is a 3-component vector representing "
         "the direction of the incoming sunlight (used in physical sky calculations)."},
        {kSkyTurbidity, ParameterType::kReal,
         "The sky turbidity factor used in physical sky calculations."},
        {kSkyLuminanceGamma, ParameterType::kReal},
        {kSkyChromaticityGamma, ParameterType::kReal},
        Bound({kLinearLightflow, ParameterType::kBoolean},
              BindMember<ParameterRule::kSwitch, &T::m_linearLightflow>),
        Bound({kIndexOfRefraction,
               ParameterType::kReal,
               "The index of refraction for the global medium.",
               {},
               {kAmbientGroup, 2}},
              BindMember<ParameterRule::kReal, &T::m_indexOfRefraction>),
        Bound({kScatterDensity, ParameterType::kReal, nullptr, {}, {kAmbientGroup, 4}},
              BindMember<ParameterRule::kReal, &T::m_scatterDensity>),
        {"./Location/Latitude", ParameterType::kReal},
        {"./Location/Longitude", ParameterType::kReal},
        {"./Location/Timezone", ParameterType::kInteger},
        {"./Location/Date", ParameterType::kString},
        {"./Location/Time", ParameterType::kString},
        Bound({kVolumeLighting,
               ParameterType::kBoolean,
               kVolumeTransferHelp,
               {},
               {kAmbientGroup, 1},
               false},
              BindMember<ParameterRule::kSwitch, &T::m_computeVolumeTransfer>),
        {"Background Image",
         ParameterType::kEmpty,
         "The image used as an extra background layer in the composition of the image. Note that "
         "this this image may be used by both the ray tracer and irradiance estimators depending "
         "on the \"Background Type\".",
         {},
         {},
         false},
        {"Rectify IOR",
         ParameterType::kEmpty,
         "If true, a preprocessing will take place to adjust the index of refraction of the "
         "exterior area for all the refractors in the scene.",
         {},
         {},
         false},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

// The image channel's own names follow the table's, each prefixed with the folder.
// GetUnboundParameter and SetUnboundParameter recognise that prefix and strip it again, so all
// three must use the same constant.
Array<String> GlobalSettings::GetParameterNames(ModuleGroup* context) {
    Array<String> names = TabledModule::GetParameterNames(context);
    Array<String> imageNames = GetChannelParameterNames(m_backgroundImage);
    PrependPath(imageNames, kBackgroundImageFolder);
    for (const String& name : imageNames)
        names.Append(name);
    return names;
}

// Answers the parameters that the table does not bind to a member. Fixed names are tried first,
// then the two folder prefixes, whose remainder goes to a helper that decides the result. An
// unknown name gives false and leaves value untouched.
bool GlobalSettings::GetUnboundParameter(const String& name, ParameterValue& value,
                                         ModuleGroup* context) {
    if (name.Equals(kBackgroundType)) {
        value = ParameterValue(kBackgroundTypeNames[m_backgroundType]);
    } else if (name.Equals(kSkyFrame)) {
        value = ParameterValue::FromTransform(m_skyFrame);
    } else if (name.Equals(kSunDirection)) {
        // The azimuth is stored a quarter turn back (see SetSunDirection). The turned angle
        // is a float like the stored one, so the default sun reads "-0 0 1".
        const auto turned = static_cast<float>(m_sky.sunAzimuth + std::numbers::pi / 2.0);
        // Turns zenith and azimuth back into a vector, always of unit length: the length given to
        // SetSunDirection is not kept. For zenith 0 the sine is 0, and the cosine of the float
        // nearest to a quarter turn is slightly negative, hence the "-0" in x.
        const double sinZenith = std::sin(static_cast<double>(m_sky.sunZenith));
        const auto x = static_cast<float>(sinZenith * std::cos(static_cast<double>(turned)));
        const auto y = static_cast<float>(sinZenith * std::sin(static_cast<double>(turned)));
        const float z = std::cos(m_sky.sunZenith);
        value = ParameterValue(FormatGeneral(x) + " " + FormatGeneral(y) + " " + FormatGeneral(z));
    } else if (name.Equals(kSkyTurbidity)) {
        value = ParameterValue::Real(m_sky.turbidity);
    } else if (name.Equals(kSkyLuminanceGamma)) {
        value = ParameterValue::Real(m_sky.luminanceGamma);
    } else if (name.Equals(kSkyChromaticityGamma)) {
        value = ParameterValue::Real(m_sky.chromaticityGamma);
    } else if (name.StartsWith(kBackgroundImageFolder)) {
        return GetChannelParameter(m_backgroundImage, name.GetPathRemainder(), value, context);
    } else if (name.StartsWith(kLocationFolder)) {
        return GetLocationParameter(name.GetPathRemainder(), value);
    } else {
        return false;
    }
    return true;
}

bool GlobalSettings::SetUnboundParameter(const String& name, const ParameterValue& value,
                                         ModuleGroup* context) {
    // A value that is not a string skips this branch, matches none of the later names and ends in
    // the final false.
    if (name.Equals(kBackgroundType) && value.GetType() == ParameterType::kString) {
        // The old name is not in the table of names, so it has to be caught before ReadChoice. It
        // is stored as the ordinary code and therefore reads back as "Hemispherical Sky".
        if (value.GetString().Equals(kSkySphere)) {
            m_backgroundType = kHemisphericalSky;
            return true;
        }
        // Read into a local, so that a refused text leaves the stored code alone. That code
        // indexes kBackgroundTypeNames when the parameter is read.
        int32_t code = m_backgroundType;
        if (!ReadChoice(value, kBackgroundTypeNames, code, false)) return false;
        m_backgroundType = code;
    } else if (name.Equals(kSkyFrame)) {
        // A value of another type is not refused here: it puts the identity frame back.
        m_skyFrame = value.GetType() == ParameterType::kTransform
                         ? value.GetTransform()
                         : Transform::Identity(Transform::kOrthonormal);
    } else if (name.Equals(kSunDirection)) {
        const String& text = value.GetString();
        float xyz[3];
        // The numbers go into a local array first, so a text that fails to parse never reaches the
        // sun. A text that parses may still be refused by SetSunDirection, as "0 0 0" is.
        if (!ParseWholeReals(std::string_view(text.CStr(), text.Length()), xyz)) return false;
        return SetSunDirection(Point3D(xyz[0], xyz[1], xyz[2]));
    } else if (name.Equals(kSkyTurbidity)) {
        float turbidity = 0.0f;
        if (!ReadAnyReal(value, turbidity)) return false;
        // Turbidity passes through the setter of SkyParameters, whereas the two gammas are read
        // straight into their fields.
        m_sky.SetTurbidity(turbidity);
    } else if (name.Equals(kSkyLuminanceGamma)) {
        return ReadAnyReal(value, m_sky.luminanceGamma);
    } else if (name.Equals(kSkyChromaticityGamma)) {
        return ReadAnyReal(value, m_sky.chromaticityGamma);
    } else if (name.StartsWith(kBackgroundImageFolder)) {
        return SetBackgroundImageParameter(name.GetPathRemainder(), value, context);
    } else if (name.StartsWith(kLocationFolder)) {
        return SetLocationParameter(name.GetPathRemainder(), value);
    } else {
        return false;
    }
    return true;
}

// The medium's groups are appended to this object's own. With a medium of two groups the count is
// 3, and group 2 here is the medium's group 1. An empty medium cell is queried too, as the null
// interior.
uint32_t GlobalSettings::GetParameterGroupCount() const {
    return TabledModule::GetParameterGroupCount() + m_globalMedium->GetParameterGroupCount();
}

String GlobalSettings::GetParameterGroupName(uint32_t group) const {
    if (group == kAmbientGroup) return TabledModule::GetParameterGroupName(group);
    // A medium with a single group is presented as the scene's fog.
    if (m_globalMedium->GetParameterGroupCount() == 1) return String(kGlobalFogGroupName);
    return m_globalMedium->GetParameterGroupName(group - 1);
}

// The medium numbers its groups from 0, so the index is shifted down by the one group held here.
// The name, flag and item accessors use the same shift and must change together with it.
uint32_t GlobalSettings::GetParameterGroupSize(uint32_t group) const {
    if (group == kAmbientGroup) return TabledModule::GetParameterGroupSize(group);
    return m_globalMedium->GetParameterGroupSize(group - 1);
}

uint32_t GlobalSettings::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (group == kAmbientGroup) return TabledModule::GetParameterGroupItemFlag(group, item);
    return m_globalMedium->GetParameterGroupItemFlag(group - 1, item);
}

// Items of group 0 are plain parameter names, while those of the medium become paths of the form
// "./" + child name + "/" + item.
String GlobalSettings::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    if (group == kAmbientGroup) return TabledModule::GetParameterGroupItem(group, item);
    // Addressed through the child path, so that a parameter panel reaches the medium.
    return "./" + GetChildName(0) + "/" + m_globalMedium->GetParameterGroupItem(group - 1, item);
}

// The single place where defaults are set: the constructor relies on it, and the initial values in
// the header are mostly placeholders, such as 0 for the index of refraction that becomes 1 here. A
// new member needs its default added here too.
void GlobalSettings::Reset() {
    m_ambientLight = RGB();
    m_backgroundColor = RGB();
    m_globalMedium.Reset();
    m_computeVolumeTransfer = false;
    m_linearLightflow = true;
    m_skyPortalFlag = false;
    m_indexOfRefraction = 1.0f;
    m_transferRecursionDepth = 1;
    // Storage is set up on the first call alone; later calls find capacity and just shrink the
    // array to one counter. Counters of threads beyond index 0 are dropped, so Reset must not run
    // while render threads are using them.
    if (m_recursionCounters.Capacity() == 0) m_recursionCounters.Initialize(1, 0);
    m_recursionCounters.SetSize(1);
    m_recursionCounters[0] = 0;
    m_scatterDensity = kDefaultScatterDensity;
    // The default type is a sky, but with the black default colour SkyEmits still answers false,
    // so fresh settings send no light.
    m_backgroundType = kSkyColor;
    m_skyIntensity = 1.0f;
    m_skyFrame = Transform::Identity(Transform::kOrthonormal);
    m_backgroundImage = ImageMap();
    m_sky = SkyParameters();
    m_latitude = 0.0f;
    m_longitude = 0.0f;
    m_timeZone = 0;
    m_hour = kDefaultHour;
    m_minute = 0;
    m_second = 0;
    m_year = kDefaultYear;
    // Zero is the default for both leading date fields, so an untouched date reads "0/0/2007".
    m_dateSecond = 0;
    m_dateFirst = 0;
}

// Stores the direction as two angles. For (0, 3, 4) the length is 5 and the cosine 0.8, so the
// zenith is about 0.6435; atan2 gives a quarter turn, which the subtraction brings to azimuth 0.
// GetUnboundParameter adds the quarter turn back, so both places must keep the same convention.
bool GlobalSettings::SetSunDirection(const Point3D& d) {
    // A zero length has no angles (acos and atan2 would give NaN); infinite and NaN
    // components have none either.
    const float length = Length(d);
    // Written as a negated comparison because a NaN length makes every comparison false and is
    // thus caught along with zero. Infinity passes that half and is stopped by isfinite.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    // Rounding can put the ratio just outside [-1, 1], where acos is NaN.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, d.z / length));
    const float zenith = std::acos(cosine);
    // Azimuth 0 is the sky frame's y axis.
    const auto azimuth = static_cast<float>(
        std::atan2(static_cast<double>(d.y), static_cast<double>(d.x)) - std::numbers::pi / 2.0);
    m_sky.SetSunAngles(zenith, azimuth);
    return true;
}

bool GlobalSettings::SetBackgroundImageParameter(const String& name, const ParameterValue& value,
                                                 ModuleGroup* context) {
    // Background bitmaps are looked up without filtering, so they are loaded without a
    // pyramid; the kernel's own setting is put back afterwards.
    ParameterValue mipMapping;
    // True when the old setting was actually read. Without a context, or when the read fails,
    // there is nothing to restore, so the setting is not switched off either.
    const bool saved =
        context != nullptr && context->GetParameterAtPath(kMipMapping, mipMapping, nullptr);
    if (saved) context->SetParameterAtPath(kMipMapping, ParameterValue::Boolean(false), nullptr);
    const bool result = SetChannelParameter(m_backgroundImage, name, value, context);
    // Restores the value even when the image parameter was refused. An early return between the
    // two writes would leave the kernel's mip mapping off for every later texture.
    if (saved) context->SetParameterAtPath(kMipMapping, mipMapping, nullptr);
    return result;
}

// Receives the name with the "./Location/" folder already removed. Date and time are joined
// without padding, as in "12:0:0", in the same field order that SetLocationParameter scans, so a
// text read here can be written back unchanged.
bool GlobalSettings::GetLocationParameter(const String& name, ParameterValue& value) const {
    if (name.Equals("Latitude")) {
        value = ParameterValue::Real(m_latitude);
    } else if (name.Equals("Longitude")) {
        value = ParameterValue::Real(m_longitude);
    } else if (name.Equals("Timezone")) {
        value = ParameterValue::Integer(m_timeZone);
    } else if (name.Equals("Date")) {
        value = ParameterValue(FormatUnsigned(m_dateFirst) + "/" + FormatUnsigned(m_dateSecond) +
                               "/" + FormatUnsigned(m_year));
    } else if (name.Equals("Time")) {
        value = ParameterValue(FormatUnsigned(m_hour) + ":" + FormatUnsigned(m_minute) + ":" +
                               FormatUnsigned(m_second));
    } else {
        return false;
    }
    return true;
}

bool GlobalSettings::SetLocationParameter(const String& name, const ParameterValue& value) {
    if (name.Equals("Latitude")) {
        return ReadAnyReal(value, m_latitude);
    } else if (name.Equals("Longitude")) {
        return ReadAnyReal(value, m_longitude);
    } else if (name.Equals("Timezone")) {
        int32_t timeZone = 0;
        if (!ReadAnyInteger(value, timeZone)) return false;
        m_timeZone = timeZone;
    } else if (name.Equals("Date") || name.Equals("Time")) {
        // The type is checked before the text is scanned, so a number given as a date or time is
        // refused and not interpreted.
        if (value.GetType() != ParameterType::kString) return false;
        // Numbers missing from the text leave their fields as they were.
        const char* text = value.GetString().CStr();
        if (name.Equals("Date")) {
            std::sscanf(text, "%u/%u/%u", &m_dateFirst, &m_dateSecond, &m_year);
        } else {
            // The count of converted numbers is not examined: "9:30" sets hour and minute, keeps
            // the old second and still answers true. The date above behaves the same way.
            std::sscanf(text, "%u:%u:%u", &m_hour, &m_minute, &m_second);
        }
    } else {
        return false;
    }
    return true;
}

void EnsureGlobalSettings(Handle<GlobalSettings>& cell) {
    cell.GetOrCreate();
}

// Forwards to the free function, so that the renderer's query and other callers follow one rule.
bool GlobalSettings::SkySendsLight() const {
    return SkyEmits(*this);
}

// Decides in order of increasing cost: type and intensity first, then the colour, and the image
// average last. A default object has type 4, intensity 1 and a black colour, so the answer is
// false.
bool SkyEmits(const GlobalSettings& settings) {
    const int32_t type = settings.GetBackgroundType();
    // Relies on the sky types being the highest codes: 0 to 3 are plain backgrounds. An intensity
    // of exactly 0 switches the sky off, whatever its type.
    if (type < GlobalSettings::kSkyColor || settings.GetSkyIntensity() == 0.0f) return false;
    if (type == GlobalSettings::kSkyColor) return !settings.GetBackgroundColor().IsBlack();
    // The physical sky uses neither the background colour nor the image here, so it counts as
    // emitting once its intensity is not 0.
    if (type == GlobalSettings::kPhysicalSky) return true;
    RGB average;
    // Reached by codes 5 to 7, the image-based skies. Their average colour stands for the whole
    // image, so one with a black average counts as sending no light.
    settings.GetBackgroundImage().GetAverageColor(average);
    return !average.IsBlack();
}

}  // namespace vsdk
