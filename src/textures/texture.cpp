// texture.cpp: the defaults of the texture kind.
// Only the void test has behaviour of its own.
#include "textures/texture.h"

namespace vsdk {

Texture::Texture() = default;
Texture::~Texture() = default;

bool Texture::IsVoid() const {
    const TextureEvaluator* evaluator = GetEvaluator();
    return evaluator == nullptr || evaluator->IsBlack();
}

uint32_t Texture::ReservedQuery1() const {
    return 0;
}
uint32_t Texture::ReservedQuery2() const {
    return 0;
}
TextureEvaluator* Texture::GetEvaluator() {
    return nullptr;
}

const TextureEvaluator* Texture::GetEvaluator() const {
    return const_cast<Texture*>(this)->GetEvaluator();
}

bool Texture::AssignEvaluator(const TextureEvaluator&) {
    return false;
}
void Texture::Prepare() {}
Handle<TextureEvaluator> Texture::CreateEvaluator() const {
    return Handle<TextureEvaluator>();
}

}  // namespace vsdk
