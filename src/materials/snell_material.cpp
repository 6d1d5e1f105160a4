// snell_material.cpp: the "Snell Material" module: index, dispersion and N-K parameters.
// Channels are the shared material ones; dispersion records are owned by each material.
#include "materials/snell_material.h"

#include "foundation/spectrum.h"
#include "textures/nk_file.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material for simple dielectrics and glasses including fresnel effect and chromatic "
    "dispersion.";

constexpr const char* kFresnel = "Fresnel";
constexpr const char* kDispersion = "Dispersion";
constexpr const char* kIndexOfRefraction = "./Index of Refraction/Index of Refraction";
constexpr const char* kIndex = "./Index of Refraction/Index";
constexpr const char* kRed = "./Index of Refraction/Red";
constexpr const char* kGreen = "./Index of Refraction/Green";
constexpr const char* kBlue = "./Index of Refraction/Blue";
constexpr const char* kAbbeNumber = "./Dispersion/Dispersion";
constexpr const char* kNKFile = "N-K File";

constexpr const char* kIndexOfRefractionHelp =
    "The index of refraction refers to the inner part of the surface. When it is exactly 1,\n"
    "the surface is considered to be transparent, while larger values correspond to materials\n"
    "more \"dense\" than the air.";
constexpr const char* kAbbeNumberHelp =
    "The magnitude of chromatic dispersion present in the dielectric known also as Abbe number.\n"
    "This amoung corresponds to the ratio (nd-1)/(nf-nc) where nd, nf, nc are the refraction "
    "indices at sodium,\nhydrogen blue and hydrogen red emitting wavelengths. Note that 0 is a "
    "special treated value to zero dispersion.";
constexpr const char* kFresnelHelp =
    "When fresnel is checked on, this signifies that the reflectance and transmittance of\n"
    "the dielectric is attenuated according to Fresnel's law for unpolarized light. This\n"
    "corresponds to higher attenuation on the reflection when the viewer is directly above\n"
    "the surface and lower if the viewer looks at grazing angle.";

constexpr const char* kGroupNames[] = {"Reflectance/Transmittance"};
constexpr uint8_t kGroup = 0;

constexpr ParameterSpec kParameters[] = {
    {kFresnel, ParameterType::kBoolean, kFresnelHelp, {}, {kGroup, 5}},
    {kDispersion, ParameterType::kBoolean, nullptr, {}, {}},
    {kRed, ParameterType::kReal, nullptr, {}, {}},
    {kGreen, ParameterType::kReal, nullptr, {}, {}},
    {kBlue, ParameterType::kReal, nullptr, {}, {}},
    {kIndex, ParameterType::kReal, nullptr, {}, {}},
    {kNKFile, ParameterType::kString, nullptr, {}, {kGroup, 4}},
    {kIndexOfRefraction, ParameterType::kReal, kIndexOfRefractionHelp, {}, {kGroup, 2}, false},
    {kAbbeNumber, ParameterType::kReal, kAbbeNumberHelp, {}, {kGroup, 3}, false},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

/// The colour-index names, in record order.
constexpr const char* kColorIndexNames[] = {kRed, kGreen, kBlue};

float* ColorIndex(DispersionIndices& d, int32_t which) {
    return which == 0 ? &d.red : (which == 1 ? &d.green : &d.blue);
}

}  // namespace

SnellMaterial::SnellMaterial(const SnellMaterial& other)
    : ChannelMaterial(other), m_nkFile(other.m_nkFile) {
    if (!other.m_innerDispersion.IsEmpty()) {
        m_innerDispersion =
            Handle<DispersionIndices>(new DispersionIndices(*other.m_innerDispersion));
    }
}

String SnellMaterial::GetDescription() const {
    return kDescription;
}

Array<String> SnellMaterial::GetParameterNames(ModuleGroup*) {
    // The colour indices exist only with dispersion data, the plain index only without.
    const bool dispersive = !m_innerDispersion.IsEmpty();
    Array<String> names;
    for (const String& name : kParameterTable.GetNames()) {
        const bool colorIndex = FindName(name, kColorIndexNames) >= 0;
        if (name.Equals(kIndex) ? dispersive : colorIndex && !dispersive) continue;
        names.Append(name);
    }
    return names;
}

Array<ParameterValue> SnellMaterial::GetParameterOptions(const String& name, ModuleGroup*) {
    if (name.Equals(kNKFile)) return GetNKFileList();
    return {};
}

bool SnellMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (ReadBaseCell(name, value)) return true;
    const bool dispersive = !m_innerDispersion.IsEmpty();
    const int32_t colorIndex = FindName(name, kColorIndexNames);
    if (name.Equals(kFresnel)) {
        value = ParameterValue::Boolean(m_fresnel);
    } else if (name.Equals(kDispersion)) {
        value = ParameterValue::Boolean(dispersive);
    } else if (name.Equals(kIndexOfRefraction) || (name.Equals(kIndex) && !dispersive)) {
        value = ParameterValue::Real(m_innerIndex);
    } else if (colorIndex >= 0 && dispersive) {
        value = ParameterValue::Real(*ColorIndex(*m_innerDispersion, colorIndex));
    } else if (name.Equals(kAbbeNumber)) {
        value = ParameterValue::Real(GetAbbeNumber());
    } else if (name.Equals(kNKFile)) {
        value = ParameterValue(m_nkFile);
    } else {
        return false;
    }
    return true;
}

void SnellMaterial::ResetDispersion() {
    m_innerDispersion =
        Handle<DispersionIndices>(new DispersionIndices{m_innerIndex, m_innerIndex, m_innerIndex});
}

bool SnellMaterial::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    const bool dispersive = !m_innerDispersion.IsEmpty();
    const int32_t colorIndex = FindName(name, kColorIndexNames);
    if (name.Equals(kFresnel)) {
        m_fresnel = value.GetBoolean();
    } else if (name.Equals(kDispersion)) {
        if (!value.GetBoolean()) {
            m_innerDispersion = Handle<DispersionIndices>();
        } else if (!dispersive) {
            ResetDispersion();
        }
    } else if (name.Equals(kIndexOfRefraction) || (name.Equals(kIndex) && !dispersive)) {
        SetIndexOfRefraction(value.GetReal());
    } else if (colorIndex >= 0 && dispersive) {
        *ColorIndex(*m_innerDispersion, colorIndex) = value.GetReal();
        SetDispersionIndices(m_innerDispersion);
    } else if (name.Equals(kAbbeNumber)) {
        if (value.GetType() != ParameterType::kReal) return false;
        const float abbe = value.GetReal();
        if (abbe == 0.0f) {
            m_innerDispersion = Handle<DispersionIndices>();
            return true;
        }
        ResetDispersion();
        SetAbbeNumber(abbe);
    } else if (name.Equals(kNKFile)) {
        if (value.GetType() == ParameterType::kString) {
            m_nkFile = value.GetString();
        } else if (value.GetType() == ParameterType::kFile) {
            m_nkFile = value.GetFile();
        } else {
            return false;
        }
        return m_nkFile.IsEmpty() || LoadNKFile(m_nkFile);
    } else {
        return false;
    }
    return true;
}

bool SnellMaterial::LoadNKFile(const String& path) {
    SampledSpectrum n;
    SampledSpectrum k;
    if (!ReadNKFile(path, n, k)) return false;
    SetDispersionIndices(Handle<DispersionIndices>(
        new DispersionIndices{n.Evaluate(656.3f), n.Evaluate(589.3f), n.Evaluate(486.1f)}));
    return true;
}

std::span<const SnellMaterial::Channel> SnellMaterial::Channels() {
    static constexpr Channel kChannels[] = {
        {"./Reflection/", &SnellMaterial::m_reflection},
        {"./Refraction/", &SnellMaterial::m_refraction},
    };
    return kChannels;
}

std::span<const SnellMaterial::BaseCellSpec> SnellMaterial::BaseCells() {
    return Channels();
}

const ParameterTable& SnellMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
