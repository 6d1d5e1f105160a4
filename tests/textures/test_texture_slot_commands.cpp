// test_texture_slot_commands.cpp: the "Set " and "Reset" commands of a texture slot.
#include "textures/texture_slot_commands.h"

#include <gtest/gtest.h>

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "kernel/linker.h"
#include "kernel/module_group.h"
#include "kernel/module_type.h"
#include "support/expect.h"
#include "support/linker_entry.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

using test_support::Entry;
using Names = std::vector<std::string>;
using test_support::ToTexts;

// A kernel whose Linker holds two textures and a material, recorded in a path context.
class TextureLinkerContext {
  public:
    TextureLinkerContext() : m_linker(new Linker()), m_kernel(m_linker, Handle<LogStream>()) {
        m_linker->AddTemplate(Entry([] { return "Wood"; }, ModuleType::kTexture));
        m_linker->AddTemplate(Entry([] { return "Glass"; }, ModuleType::kMaterial));
        m_linker->AddTemplate(Entry([] { return "Marble"; }, ModuleType::kTexture));
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Get() { return &m_context; }

  private:
    Handle<Linker> m_linker;
    Kernel m_kernel;
    ModuleGroup m_context;
};

TEST(GetTextureSlotCommands, ListsRegisteredTexturesOtherThanTheSlotsOwn) {
    TextureLinkerContext context;
    Handle<Texture> empty;
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(empty, context.Get())),
              (Names{"Set Wood", "Set Marble"}));

    Handle<Texture> wood(new Texture());
    wood->SetLabel("Wood");
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(wood, context.Get())), (Names{"Set Marble", "Reset"}));
}

TEST(GetTextureSlotCommands, WithoutALinkerOnlyResetCanAppear) {
    Handle<Texture> empty;
    Handle<Texture> held(new Texture());
    ModuleGroup noKernel;
    EXPECT_TRUE(ToTexts(GetTextureSlotCommands(empty, nullptr)).empty());
    EXPECT_TRUE(ToTexts(GetTextureSlotCommands(empty, &noKernel)).empty());
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(held, nullptr)), (Names{"Reset"}));
}

}  // namespace
}  // namespace vsdk
