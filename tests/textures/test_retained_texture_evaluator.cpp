// test_retained_texture_evaluator.cpp: when a shared evaluator cell is handed its texture.
// Only a block that others share and that borrows the letting-go slot's texture is changed.
#include "textures/retained_texture_evaluator.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "textures/constant_texture.h"
#include "textures/texture_slot_commands.h"

namespace vsdk {
namespace {

TEST(LetGoOfTexture, HandsOnlyASharedBlockBorrowedFromTheTextureItsTexture) {
    const RGB color(0.25f, 0.5f, 1.0f);
    // kUnshared has the cell as the only holder of its block; kShared adds a follower.
    // kBorrowedElsewhere is shared too, but bound to another texture, and kOwned holds an
    // evaluator of its own instead of a texture's.
    enum class Cell { kUnshared, kShared, kBorrowedElsewhere, kOwned };
    struct Case {
        Cell cell;
        bool retained;
    };
    for (const Case& c : {Case{Cell::kUnshared, false}, Case{Cell::kShared, true},
                          Case{Cell::kBorrowedElsewhere, false}, Case{Cell::kOwned, false}}) {
        SCOPED_TRACE(static_cast<int>(c.cell));
        Handle<Texture> texture(new ConstantTexture(color));
        const Handle<Texture> elsewhere(new ConstantTexture(color));
        Handle<TextureEvaluator> cell;
        BindSlotEvaluator(c.cell == Cell::kBorrowedElsewhere ? elsewhere : texture, cell);
        if (c.cell == Cell::kOwned) cell = Handle<TextureEvaluator>(new ConstantEvaluator(color));
        Handle<TextureEvaluator> follower;
        // Copying the handle is what makes the block shared; the follower then sees whatever is
        // done to that block.
        if (c.cell != Cell::kUnshared) follower = cell;
        const TextureEvaluator* before = cell.Get();

        LetGoOfTexture(texture, cell);
        // A changed pointer is the sign of the handover: the cell no longer points at the
        // texture's evaluator directly, and EvaluatorBehind has to be used to reach it.
        EXPECT_EQ(cell.Get() != before, c.retained);
        if (!c.retained) continue;
        EXPECT_EQ(&EvaluatorBehind(cell), texture->GetEvaluator());
        EXPECT_EQ(EvaluatorBehind(follower).GetKind(), EvaluatorKind::kConstant);

        // The slot lets the texture go; the follower still reads it.
        cell.Reset();
        // Both other handles are gone before the follower is read, so from here on the texture
        // lives only through the block that the follower holds.
        texture.Reset();
        HitRecord hit;
        RGB out;
        follower->Evaluate({0, 0, 1}, hit, out);
        EXPECT_EQ(out.g, color.g);
        EXPECT_EQ(follower->GetKind(), EvaluatorKind::kConstant);
        EXPECT_FALSE(follower->IsBlack());
        EXPECT_EQ(static_cast<const ConstantEvaluator&>(EvaluatorBehind(follower)).GetColor().b,
                  color.b);
    }
}

TEST(BindSlotEvaluator, ACellBoundToTheTextureAlreadyKeepsItsBlock) {
    const Handle<Texture> texture(new ConstantTexture(RGB(1, 1, 1)));
    Handle<TextureEvaluator> cell;
    BindSlotEvaluator(texture, cell);
    // The follower records the block of the first binding. Binding the same texture again must not
    // replace that block, or the follower would be cut off from the slot; binding another texture
    // must.
    const Handle<TextureEvaluator> follower = cell;
    BindSlotEvaluator(texture, cell);
    EXPECT_TRUE(cell == follower) << "the block others share stays the slot's";
    const Handle<Texture> other(new ConstantTexture(RGB(1, 1, 1)));
    BindSlotEvaluator(other, cell);
    EXPECT_FALSE(cell == follower);
    EXPECT_EQ(cell.Get(), other->GetEvaluator());
}

}  // namespace
}  // namespace vsdk
