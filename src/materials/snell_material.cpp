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

constexpr const char* kIndex = "./Index of Refraction/Index";
constexpr const char* kRed = "./Index of Refraction/Red";
constexpr const char* kGreen = "./Index of Refraction/Green";
constexpr const char* kBlue = "./Index of Refraction/Blue";
constexpr const char* kNKFile = "N-K File";

constexpr const char* kGroupNames[] = {"Reflectance/Transmittance"};
constexpr uint8_t kGroup = 0;

/// The colour-index names, in record order.
constexpr const char* kColorIndexNames[] = {kRed, kGreen, kBlue};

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
    for (const String& name : GetParameterTable().GetNames()) {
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

namespace {

float& ColorIndex(DispersionIndices& d, int channel) {
    return channel == 0 ? d.red : (channel == 1 ? d.green : d.blue);
}

}  // namespace

template <int Channel>
bool SnellMaterial::GetColorIndex(ParameterValue& value) const {
    if (!IsDispersive()) return false;
    value = ParameterValue::Real(ColorIndex(*m_innerDispersion, Channel));
    return true;
}

template <int Channel>
bool SnellMaterial::SetColorIndex(const ParameterValue& value) {
    if (!IsDispersive()) return false;
    float index = 0.0f;
    if (!ReadAnyReal(value, index)) return false;
    ColorIndex(*m_innerDispersion, Channel) = index;
    SetDispersionIndices(m_innerDispersion);
    return true;
}

bool SnellMaterial::GetPlainIndex(ParameterValue& value) const {
    if (IsDispersive()) return false;
    value = ParameterValue::Real(m_innerIndex);
    return true;
}

bool SnellMaterial::SetPlainIndex(const ParameterValue& value) {
    if (IsDispersive()) return false;
    float index = 0.0f;
    if (!ReadAnyReal(value, index)) return false;
    SetIndexOfRefraction(index);
    return true;
}

void SnellMaterial::ResetDispersion() {
    m_innerDispersion =
        Handle<DispersionIndices>(new DispersionIndices{m_innerIndex, m_innerIndex, m_innerIndex});
}

void SnellMaterial::SetDispersive(bool dispersive) {
    if (!dispersive) {
        m_innerDispersion = Handle<DispersionIndices>();
    } else if (!IsDispersive()) {
        ResetDispersion();
    }
}

void SnellMaterial::SetDispersionAbbeNumber(float abbe) {
    if (abbe == 0.0f) {
        m_innerDispersion = Handle<DispersionIndices>();
        return;
    }
    ResetDispersion();
    SetAbbeNumber(abbe);
}

bool SnellMaterial::GetNKFile(ParameterValue& value) const {
    value = ParameterValue(m_nkFile);
    return true;
}

bool SnellMaterial::SetNKFile(const ParameterValue& value) {
    if (!ReadFileName(value, m_nkFile)) return false;
    return m_nkFile.IsEmpty() || LoadNKFile(m_nkFile);
}

bool SnellMaterial::LoadNKFile(const String& path) {
    SampledSpectrum n;
    SampledSpectrum k;
    if (!ReadNKFile(path, n, k)) return false;
    SetDispersionIndices(Handle<DispersionIndices>(
        new DispersionIndices{n.Evaluate(656.3f), n.Evaluate(589.3f), n.Evaluate(486.1f)}));
    return true;
}

const SnellMaterial::Channel SnellMaterial::kChannels[] = {
    {"./Reflection/", &SnellMaterial::m_reflection},
    {"./Refraction/", &SnellMaterial::m_refraction},
};

const ParameterTable& SnellMaterial::GetParameterTable() const {
    using T = SnellMaterial;
    using R = ParameterRule;
    constexpr auto kBoolean = ParameterType::kBoolean;
    static constexpr ParameterSpec kParameters[] = {
        {"Fresnel",
         kBoolean,
         "When fresnel is checked on, this signifies that the reflectance and transmittance of\n"
         "the dielectric is attenuated according to Fresnel's law for unpolarized light. This\n"
         "corresponds to higher attenuation on the reflection when the viewer is directly above\n"
         "the surface and lower if the viewer looks at grazing angle.",
         {},
         {kGroup, 5},
         true,
         BindMember<R::kSwitch, &T::m_fresnel, T>},
        {"Dispersion",
         kBoolean,
         nullptr,
         {},
         {},
         true,
         BindAccessors<R::kSwitch, &T::IsDispersive, &T::SetDispersive>},
        {kRed,
         ParameterType::kReal,
         nullptr,
         {},
         {},
         true,
         BindValue<&T::GetColorIndex<0>, &T::SetColorIndex<0>>},
        {kGreen,
         ParameterType::kReal,
         nullptr,
         {},
         {},
         true,
         BindValue<&T::GetColorIndex<1>, &T::SetColorIndex<1>>},
        {kBlue,
         ParameterType::kReal,
         nullptr,
         {},
         {},
         true,
         BindValue<&T::GetColorIndex<2>, &T::SetColorIndex<2>>},
        {kIndex,
         ParameterType::kReal,
         nullptr,
         {},
         {},
         true,
         BindValue<&T::GetPlainIndex, &T::SetPlainIndex>},
        {kNKFile,
         ParameterType::kString,
         nullptr,
         {},
         {kGroup, 4},
         true,
         BindValue<&T::GetNKFile, &T::SetNKFile>},
        {"./Index of Refraction/Index of Refraction",
         ParameterType::kReal,
         "The index of refraction refers to the inner part of the surface. When it is exactly 1,\n"
         "the surface is considered to be transparent, while larger values correspond to "
         "materials\n"
         "more \"dense\" than the air.",
         {},
         {kGroup, 2},
         false,
         BindAccessors<R::kReal, &T::GetIndexOfRefraction, &T::SetIndexOfRefraction, T>},
        {"./Dispersion/Dispersion",
         ParameterType::kReal,
         "The magnitude of chromatic dispersion present in the dielectric known also as Abbe "
         "number.\n"
         "This amoung corresponds to the ratio (nd-1)/(nf-nc) where nd, nf, nc are the refraction "
         "indices at sodium,\nhydrogen blue and hydrogen red emitting wavelengths. Note that 0 is "
         "a "
         "special treated value to zero dispersion.",
         {},
         {kGroup, 3},
         false,
         BindAccessors<R::kRealOnly, &T::GetAbbeNumber, &T::SetDispersionAbbeNumber, T>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
