// texture_slot.cpp: the texture child of the mapping modifiers.
// "Filename" and "Smooth" reach an image map; a slot without one gets a new Bitmap Texture.
#include "modifiers/texture_slot.h"
#include "module/module_template.h"

#include "module/module_group.h"
#include "module/module_type.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/image_map.h"
#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {

constexpr const char* kSlotPath = "./Texture/";
constexpr uint32_t kSlotPathLength = 10;
constexpr const char* kSetPrefix = "Set ";
constexpr const char* kReset = "Reset";
constexpr const char* kBitmap = "Bitmap";
constexpr const char* kFilename = "Filename";
constexpr const char* kSmooth = "Smooth";

Handle<Texture> NewBitmapTexture() {
    return Handle<Texture>(
        static_cast<BitmapTexture*>(ModuleTemplate::NewObjectOf<BitmapTexture>()));
}

}  // namespace

const TextureEvaluator* TextureSlot::GetEvaluator() const {
    if (m_texture.IsEmpty()) return nullptr;
    const Texture& texture = *m_texture;
    return texture.GetEvaluator();
}

bool TextureSlot::IsVoid() const {
    const TextureEvaluator* evaluator = GetEvaluator();
    return evaluator == nullptr || evaluator->IsUniform();
}

void TextureSlot::CloneTexture() {
    if (m_texture.IsEmpty()) return;
    const Handle<Module> clone = m_texture->Clone();
    m_texture = !clone.IsEmpty() && clone->GetType() == ModuleType::kTexture
                    ? Handle<Texture>::StaticCast(clone)
                    : Handle<Texture>();
}

const Handle<Module>* TextureSlot::GetCell(uint32_t index) const {
    return index == 0 ? &m_texture : nullptr;
}

Handle<Texture>* TextureSlot::GetChannel(uint32_t index) {
    return index == 0 ? &m_texture : nullptr;
}

String TextureSlot::GetChildName(uint32_t index) const {
    return index == 0 ? kSlotPath + m_texture->GetLabel() : String();
}

bool TextureSlot::SetChildByName(const String& name, const Handle<Module>& child) {
    if (!name.StartsWith(kSlotPath)) return false;
    if (child.IsEmpty()) {
        m_texture.Reset();
        return true;
    }
    if (child->GetType() != ModuleType::kTexture) return false;
    m_texture = Handle<Texture>::StaticCast(child);
    return true;
}

Array<String> TextureSlot::GetCommandNames(Module& owner, ModuleGroup* context) const {
    // Lookups through the context see the modifier first meanwhile.
    const ContextEntry entry(context, &owner);
    Array<String> commands = GetTextureSlotCommands(m_texture, context);
    return PrependPath(commands, kSlotPath);
}

bool TextureSlot::ExecuteCommand(Module& owner, const String& command, ModuleGroup* context) {
    // Lookups through the context see the modifier first meanwhile.
    const ContextEntry entry(context, &owner);
    if (!command.StartsWith(kSlotPath)) return false;
    const String rest = command.GetPathRemainder();
    if (rest.StartsWith(kSetPrefix)) {
        const Handle<Texture> created = NewSlotTexture(rest, context);
        if (created.IsEmpty()) return false;
        m_texture = created;
        return true;
    }
    if (rest.Equals(kReset)) {
        m_texture.Reset();
        return true;
    }
    return false;
}

bool TextureSlot::GetBitmap(ParameterValue& value) {
    // Only a slot that can have no effect is replaced: a modifier switched off by its
    // strength or threshold keeps its configured texture.
    if (IsVoid()) PutNewBitmapTexture();
    float weight = 0.0f;
    const ImageMap* map = FindImageMap(GetEvaluator(), weight);
    if (map == nullptr) return false;
    value = ImageMapValue(*map);
    return true;
}

bool TextureSlot::SetParameter(const String& name, const ParameterValue& value,
                               ModuleGroup* context) {
    if (name.Equals(kBitmap)) {
        if (value.GetType() != ParameterType::kList || value.GetFlag() != kImageMapValueMark ||
            value.GetList() == nullptr) {
            return false;
        }
        const Handle<Texture> texture = NewBitmapTexture();
        texture->AssignEvaluator(*static_cast<const ImageMap*>(value.GetList()));
        m_texture = texture;
        return true;
    }
    if (!name.Equals(kFilename) && !name.Equals(kSmooth)) return false;
    const TextureEvaluator* evaluator = GetEvaluator();
    if (evaluator == nullptr || evaluator->GetKind() != EvaluatorKind::kImageMap)
        PutNewBitmapTexture();
    return SetChannelParameter(*m_texture->GetEvaluator(), name, value, context);
}

void TextureSlot::PutNewBitmapTexture() {
    m_texture = NewBitmapTexture();
}

}  // namespace vsdk
