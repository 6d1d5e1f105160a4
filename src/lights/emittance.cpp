// emittance.cpp: the defaults of the emittance kind.
// The own emitter of the null emittance is made on first use under a lock, since the null
// emittance is shared by every thread.
#include "lights/emittance.h"

#include <mutex>

namespace vsdk {

namespace {
std::mutex& EmitterCreationMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}
}  // namespace

Emittance::Emittance() = default;
Emittance::~Emittance() = default;

uint32_t Emittance::GetType() const {
    return ModuleType::kEmittance;
}
String Emittance::GetName() const {
    return "Null Emittance";
}

Handle<Module> Emittance::CloneSimplified() const {
    return IsVoid() ? Handle<Module>() : Clone();
}

bool Emittance::SetEmitterArea(float) {
    return false;
}

const Emitter& Emittance::GetEmitter() const {
    return *m_emitter.Get();
}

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
uint32_t Emittance::GetTextureChannelCount() const {
    return 0;
}
Handle<Texture>* Emittance::GetTextureChannel(uint32_t) {
    return nullptr;
}

const Handle<Texture>* Emittance::GetTextureChannel(uint32_t index) const {
    return const_cast<Emittance*>(this)->GetTextureChannel(index);
}

Handle<TextureEvaluator>* Emittance::GetEvaluatorCell(uint32_t) {
    return nullptr;
}

const Handle<TextureEvaluator>* Emittance::GetEvaluatorCell(uint32_t index) const {
    return const_cast<Emittance*>(this)->GetEvaluatorCell(index);
}

uint32_t Emittance::MapComponent(uint32_t components) const {
    return components;
}

void Emittance::SetColorDecoding(ColorCorrection correction, float exponent, bool square) {
    GetEmittanceColorDecoding().Set(correction, exponent, square);
}

}  // namespace vsdk
