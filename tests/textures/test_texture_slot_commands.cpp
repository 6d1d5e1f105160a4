// test_texture_slot_commands.cpp: the "Set " and "Reset" commands of a texture slot.
#include "module/module_template.h"
#include "textures/texture_slot_commands.h"

#include <gtest/gtest.h>

#include "foundation/log_stream.h"
#include "interaction/texture_evaluator.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/module_type.h"
#include "support/expect.h"
#include "support/linker_entry.h"
#include "textures/constant_texture.h"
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
        // The material sits between the two textures, so the listing has to filter by type and
        // still keep the order of registration.
        m_linker->AddTemplate(Entry([] { return "Wood"; }, ModuleType::kTexture));
        m_linker->AddTemplate(Entry([] { return "Glass"; }, ModuleType::kMaterial));
        m_linker->AddTemplate(Entry([] { return "Marble"; }, ModuleType::kTexture));
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Get() { return &m_context; }
    Handle<vsdk::Linker>& GetLinker() { return m_linker; }

  private:
    Handle<Linker> m_linker;
    Kernel m_kernel;
    // Declared last and so destroyed first, while the kernel its member list refers to still
    // exists. The kernel in turn is built from m_linker, which has to be declared before it.
    ModuleGroup m_context;
};

TEST(GetTextureSlotCommands, ListsRegisteredTexturesOtherThanTheSlotsOwn) {
    TextureLinkerContext context;
    Handle<Texture> empty;
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(empty, context.Get())),
              (Names{"Set Wood", "Set Marble"}));

    Handle<Texture> wood(new Texture());
    // A plain Texture is named "Null Texture". The label makes it match the "Wood" template, which
    // then drops out of the list, and a filled slot adds "Reset" at the end.
    wood->SetLabel("Wood");
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(wood, context.Get())), (Names{"Set Marble", "Reset"}));
}

TEST(GetTextureSlotCommands, WithoutALinkerOnlyResetCanAppear) {
    Handle<Texture> empty;
    Handle<Texture> held(new Texture());
    ModuleGroup noKernel;
    // A null context and a group without a kernel are treated alike: no linker is found, so there
    // are no "Set " entries. "Reset" depends on the slot alone.
    EXPECT_TRUE(ToTexts(GetTextureSlotCommands(empty, nullptr)).empty());
    EXPECT_TRUE(ToTexts(GetTextureSlotCommands(empty, &noKernel)).empty());
    EXPECT_EQ(ToTexts(GetTextureSlotCommands(held, nullptr)), (Names{"Reset"}));
}

TEST(ExecuteTextureSlotCommand, SetOwnsANewTextureAndBindsItsEvaluatorWithoutOwningIt) {
    TextureLinkerContext context;
    Linker& linker = *context.GetLinker();
    linker.AddTemplate(Entry([] { return "Plain"; }, ModuleType::kTexture,
                             []() -> Module* { return new Texture(); }));
    linker.AddTemplate(ModuleTemplate::Of<ConstantTexture>());
    // Registered as a texture, but what it makes is not one.
    linker.AddTemplate(Entry([] { return "Mislabelled"; }, ModuleType::kTexture,
                             []() -> Module* { return new Module(); }));
    Handle<Texture> slot;
    Handle<TextureEvaluator> cell;
    ASSERT_TRUE(ExecuteTextureSlotCommand(slot, "Set Constant Texture", context.Get(), cell));
    EXPECT_EQ(slot->GetName(), "Constant Texture");
    EXPECT_EQ(slot.GetCountWord(), 6u) << "owned, one reference";
    EXPECT_EQ(cell.GetCountWord(), 4u) << "borrowed: releasing it never deletes the texture";
    // The cell points at the evaluator of the texture in the slot, so each command that changes
    // the slot has to rebind or empty the cell as well.
    EXPECT_EQ(cell.Get(), slot->GetEvaluator());
    // A texture without an evaluator leaves the cell empty.
    ASSERT_TRUE(ExecuteTextureSlotCommand(slot, "Set Plain", context.Get(), cell));
    EXPECT_TRUE(cell.IsEmpty());
    EXPECT_EQ(slot->GetName(), "Null Texture");

    // Commands and names must match exactly, including case and trailing spaces. "Set Plain" fails
    // only for want of a context. "Set Null Texture" names the texture now in the slot, but no
    // template has that name. "Set Mislabelled" does create a module, but one that is not a
    // texture.
    struct Case {
        const char* command;
        bool withContext;
    } refused[] = {{"Set ", true},       {"Set Wood", true} /* creates nothing */,
                   {"Set Glass", true},  {"Set Null Texture", true},
                   {"Set Plain", false}, {"Set Mislabelled", true},
                   {"reset", true},      {"Reset ", true},
                   {"set Plain", true}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.command);
        // The new texture has to be created and checked before the old one is released, so that a
        // refused command leaves the slot as it was.
        const Texture* before = slot.Get();
        EXPECT_FALSE(ExecuteTextureSlotCommand(slot, c.command,
                                               c.withContext ? context.Get() : nullptr, cell));
        EXPECT_EQ(slot.Get(), before);
    }
    // "Reset" needs no linker, so it works with a null context.
    EXPECT_TRUE(ExecuteTextureSlotCommand(slot, "Reset", nullptr, cell));
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_TRUE(cell.IsEmpty());
    EXPECT_TRUE(ExecuteTextureSlotCommand(slot, "Reset", nullptr, cell)) << "also when empty";
}

}  // namespace
}  // namespace vsdk
