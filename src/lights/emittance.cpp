// emittance.cpp: the defaults of the emittance kind and the radiance-texture conventions.
// The null emittance's own emitter is made under a lock: every thread shares that object.
#include "lights/emittance.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <mutex>

#include "foundation/log_stream.h"
#include "module/module_group.h"
#include "textures/constant_texture.h"
#include "textures/retained_texture_evaluator.h"
#include "textures/texture.h"
#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {
// Supplies the fallback behaviour of emittances and the shared base for lights whose radiance
// comes from one texture. In that base, m_texture holds the texture and m_radiance the evaluator
// that emission reads, normally borrowed from that texture. Child replacement, slot commands and
// copying go through SetTexture, which keeps the two in step, while BindRadiance points m_radiance
// at another light's evaluator and leaves the texture in place. Attenuation is read and written as
// text, either a name or a list of coefficients. The mutex guards emitter creation and is never
// destroyed, so it stays usable during program exit.
std::mutex& EmitterCreationMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}
}  // namespace

Emittance::Emittance() = default;
Emittance::~Emittance() = default;

// A void emittance yields an empty handle, so callers must be ready for no copy at all.
Handle<Module> Emittance::CloneSimplified() const {
    return IsVoid() ? Handle<Module>() : Clone();
}

// Ignores the area and answers false; DiffuseLight overrides this to compute its multiplier and
// answers true.
bool Emittance::SetEmitterArea(float) {
    return false;
}

const Emitter& Emittance::GetEmitter() const {
    return *m_emitter.Get();
}

// The lock covers creation only: two threads asking at once get the same emitter, but later use of
// the returned reference is not guarded.
Emitter& Emittance::GetEmitter() {
    std::lock_guard<std::mutex> lock(EmitterCreationMutex());
    return *m_emitter.GetOrCreate();
}

uint32_t Emittance::GetSubEmittanceCount() const {
    return 0;
}
Handle<Emittance> Emittance::GetSubEmittance(uint32_t) const {
    return Handle<Emittance>();
}

void Emittance::SetColorDecoding(ColorCorrection correction, float exponent, bool square) {
    GetEmittanceColorDecoding().Set(correction, exponent, square);
}

namespace {

constexpr const char* kRadiancePath = "./Radiance/";
// Must equal the length of kRadiancePath, since ExecuteCommand cuts that many characters:
// "./Radiance/Reset" leaves "Reset".
constexpr uint32_t kRadiancePathLength = 11;
constexpr const char* kBaseSuffix = "@Base";
constexpr const char* kAttenuation = "Attenuation";
constexpr const char* kColor = "Color";
constexpr const char* kReset = "Reset";
constexpr float kLargestFloat = std::numeric_limits<float>::max();

// Indexed by the position FindName returns in kAttenuationNames, so both tables must keep the same
// order.
constexpr EmitterAttenuation kNamedAttenuations[] = {
    EmitterAttenuation::None(), EmitterAttenuation::Inverse(), EmitterAttenuation::InverseSquare()};
static_assert(std::size(kNamedAttenuations) == std::size(kAttenuationNames));

}  // namespace

RadianceEmittance::RadianceEmittance(const EmitterAttenuation& attenuation, uint32_t flags)
    : RadianceEmitter(attenuation, flags) {}

RadianceEmittance::RadianceEmittance(const RadianceEmittance& other)
    : TabledModule<Emittance>(other), RadianceEmitter(other) {
    if (other.m_texture.IsEmpty()) return;
    // The copy gets a texture of its own, so edits to one light's texture do not reach the other.
    // If cloning yields nothing or another kind of module, a new plain Texture fills the slot.
    // SetTexture then points m_radiance at the copy's own evaluator.
    const Handle<Module> copy = other.m_texture->Clone();
    SetTexture(!copy.IsEmpty() && copy->GetType() == ModuleType::kTexture
                   ? Handle<Texture>::StaticCast(copy)
                   : Handle<Texture>(new Texture()));
}

RadianceEmittance::~RadianceEmittance() {
    // Has to happen in the destructor body, while both the texture and the evaluator cell still
    // exist.
    LetGoOfTexture();
}

String RadianceEmittance::GetVersion() const {
    return kEmittanceVersion;
}

bool RadianceEmittance::IsVoid() const {
    return IsBlack();
}

uint32_t RadianceEmittance::GetChildCount() const {
    return 1;
}

// No writable cell is given out: a direct write would replace the texture and leave m_radiance on
// the old one's evaluator. Replacement goes through SetChildByName.
Handle<Module>* RadianceEmittance::GetChildCell(uint32_t) {
    return nullptr;
}

const Handle<Module>* RadianceEmittance::GetChildCellConst(uint32_t index) const {
    return index == 0 ? &m_texture : nullptr;
}

String RadianceEmittance::GetChildName(uint32_t index) const {
    return index == 0 ? kRadiancePath + m_texture->GetLabel() : String();
}

// What follows the prefix is not checked. An empty replacement clears the slot; a module that is
// not a texture is refused before the cast and changes nothing.
bool RadianceEmittance::SetChildByName(const String& name, const Handle<Module>& replacement,
                                       uint32_t) {
    if (!name.StartsWith(kRadiancePath)) return false;
    if (replacement.IsEmpty()) {
        SetTexture(Handle<Texture>());
        return true;
    }
    if (replacement->GetType() != ModuleType::kTexture) return false;
    SetTexture(Handle<Texture>::StaticCast(replacement));
    return true;
}

Array<String> RadianceEmittance::GetCommandNames(ModuleGroup* context) {
    Array<String> commands = GetTextureSlotCommands(m_texture, context);
    return PrependPath(commands, kRadiancePath);
}

bool RadianceEmittance::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (!command.StartsWith(kRadiancePath)) return false;
    const String rest = command.Substring(kRadiancePathLength, String::kAll);
    // A deeper path is a command of the texture itself, not of this slot.
    if (rest.FindChar('/', 0, String::kAll) != String::kNotFound) return false;
    if (rest.Equals(kReset)) {
        SetTexture(Handle<Texture>());
        return true;
    }
    // Created before the slot is touched, so an unknown texture name leaves the current texture in
    // place.
    const Handle<Texture> created = NewSlotTexture(rest, context);
    if (created.IsEmpty()) return false;
    SetTexture(created);
    return true;
}

bool RadianceEmittance::GetUnboundParameter(const String& name, ParameterValue& value,
                                            ModuleGroup* context) {
    // Hands out the address of this light's cell, not a copy, so the value is good only while the
    // light lives. BindRadiance on another light takes such an address.
    if (name.EndsWith(kBaseSuffix)) {
        value = ParameterValue::List(&m_radiance);
        return true;
    }
    if (name.Equals(kAttenuation)) {
        value = ParameterValue(GetAttenuationText());
        return true;
    }
    if (name.Equals(kColor)) {
        if (!HasConstantRadiance()) return false;
        value = ParameterValue(
            static_cast<const ConstantEvaluator&>(EvaluatorBehind(m_radiance)).GetColor());
        return true;
    }
    return TabledModule<Emittance>::GetUnboundParameter(name, value, context);
}

bool RadianceEmittance::SetUnboundParameter(const String& name, const ParameterValue& value,
                                            ModuleGroup* context) {
    if (name.EndsWith(kBaseSuffix)) return false;
    if (name.Equals(kAttenuation)) return SetAttenuationText(value);
    if (name.Equals(kColor)) {
        // The cell gets an evaluator of its own first, as hosts have always seen it.
        if (m_radiance.IsEmpty()) m_radiance = Handle<TextureEvaluator>(new TextureEvaluator());
        // The cast below is valid only for a constant evaluator, so this check must come first. An
        // unreadable colour then leaves the old one unchanged.
        if (!HasConstantRadiance()) return false;
        RGB color;
        if (!ReadAnyColor(value, color)) return false;
        static_cast<ConstantEvaluator&>(EvaluatorBehind(m_radiance)).SetColor(color);
        return true;
    }
    return TabledModule<Emittance>::SetUnboundParameter(name, value, context);
}

// There is a single channel, so the accessors below ignore their index.
uint32_t RadianceEmittance::GetTextureChannelCount() const {
    return 1;
}

Handle<Texture>* RadianceEmittance::GetTextureChannel(uint32_t) {
    return &m_texture;
}

const Handle<Texture>* RadianceEmittance::GetTextureChannel(uint32_t) const {
    return &m_texture;
}

Handle<TextureEvaluator>* RadianceEmittance::GetEvaluatorCell(uint32_t) {
    return &m_radiance;
}

const Handle<TextureEvaluator>* RadianceEmittance::GetEvaluatorCell(uint32_t) const {
    return &m_radiance;
}

String RadianceEmittance::GetAttenuationText() const {
    const EmitterAttenuation& a = m_attenuation;
    // Limits on both sides of 1 cannot change a constant factor of 1.
    if (a.quadratic == 0.0f && a.linear == 0.0f && a.constant == 1.0f && a.minimum < 1.0f &&
        a.maximum > 1.0f)
        return kAttenuationNames[0];
    // Unlike a constant factor, this one varies with distance, so any limit could clip it; the
    // name fits only without limits.
    if (a.quadratic == 0.0f && a.linear == 1.0f && a.constant == 0.0f && a.minimum == 0.0f &&
        a.maximum >= kLargestFloat)
        return kAttenuationNames[1];
    if (a.IsInverseSquare()) return kAttenuationNames[2];
    String text = FormatGeneral(a.constant) + ":" + FormatGeneral(a.linear) + ":" +
                  FormatGeneral(a.quadratic);
    // The minimum is also written when only the maximum is limited, because the limits are read by
    // position: a maximum of 10 gives "1:0:0.5 0 10".
    if (a.minimum != 0.0f || a.maximum < kLargestFloat)
        text = text + " " + FormatGeneral(a.minimum);
    if (a.maximum < kLargestFloat) text = text + " " + FormatGeneral(a.maximum);
    return text;
}

bool RadianceEmittance::SetAttenuationText(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    const String& text = value.GetString();
    const int32_t named = FindName(text, kAttenuationNames);
    if (named >= 0) {
        m_attenuation = kNamedAttenuations[named];
        return true;
    }
    // Read into a local so that bad text leaves m_attenuation unchanged. The limits are preset
    // because sscanf does not touch fields it fails to reach: "0:0:1" keeps 0 and the largest
    // float.
    EmitterAttenuation read;
    read.minimum = 0.0f;
    read.maximum = kLargestFloat;
    const int count = std::sscanf(text.CStr(), "%f:%f:%f %f %f", &read.constant, &read.linear,
                                  &read.quadratic, &read.minimum, &read.maximum);
    // The three coefficients are required and the limits optional, so "1:0" is refused with a
    // count of 2.
    if (count < 3) return false;
    // scanf takes "nan" and "inf": a non-finite coefficient or a NaN limit makes the factor NaN.
    if (!std::isfinite(read.constant) || !std::isfinite(read.linear) ||
        !std::isfinite(read.quadratic) || std::isnan(read.minimum) || std::isnan(read.maximum))
        return false;
    m_attenuation = read;
    return true;
}

// The list pointer must address a Handle<TextureEvaluator>, as an "@Base" value does; the type
// behind it cannot be checked here. The binding lasts until the next SetTexture, which resets the
// cell.
bool RadianceEmittance::BindRadiance(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kList || value.GetList() == nullptr) return false;
    // The texture stays, but the lights bound to the block borrowed from it lose their
    // safeguard once this light's cell names another block.
    LetGoOfTexture();
    m_radiance = *static_cast<const Handle<TextureEvaluator>*>(value.GetList());
    return true;
}

bool RadianceEmittance::HasConstantRadiance() const {
    return m_radiance->GetKind() == EvaluatorKind::kConstant;
}

void RadianceEmittance::LetGoOfTexture() {
    // The qualification is needed because this method's own name hides the free function.
    vsdk::LetGoOfTexture(m_texture, m_radiance);
}

// The order matters. The old texture is let go while the cell still names its evaluator, and the
// cell is emptied before the texture handle changes, since that may destroy the evaluator's owner.
// An empty texture, or one without an evaluator, leaves the cell empty.
void RadianceEmittance::SetTexture(const Handle<Texture>& texture) {
    LetGoOfTexture();
    m_radiance.Reset();
    m_texture = texture;
    if (m_texture.IsEmpty()) return;
    if (TextureEvaluator* evaluator = m_texture->GetEvaluator())
        m_radiance = Handle<TextureEvaluator>::Borrow(evaluator);
}

}  // namespace vsdk
