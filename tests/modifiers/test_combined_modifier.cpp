// test_combined_modifier.cpp: the combined acceptance and intersection modifiers: applying
// the list, the member commands, "Fill Modifiers", simplified clones and refused loops.
#include "modifiers/combined_modifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction/hit_record.h"
#include "modifiers/alpha_mapping.h"
#include "modifiers/bump_mapping.h"
#include "modifiers/combined_acceptance_modifier.h"
#include "modifiers/combined_intersection_modifier.h"
#include "support/expect.h"
#include "support/fixed_texture.h"
#include "support/kernel_context.h"

namespace vsdk {
namespace {

using test_support::Labels;
using test_support::ToTexts;

// A modifier of kind Kind that answers a fixed result and counts its calls.
template <class Kind>
class CountingModifier final : public Kind {
  public:
    // The counter belongs to the caller and is held by plain pointer, so it must outlive the
    // modifier and every copy made of it. The tests declare it before or beside the combined
    // modifier, in the same scope.
    CountingModifier(bool answer, int* calls, bool isVoid = false)
        : m_answer(answer), m_calls(calls), m_void(isVoid) {}
    bool Apply(HitRecord&) const override {
        // Apply is const, but the count lies outside the object, so it can still be raised. The
        // record is left untouched, which lets one hit serve several calls.
        ++*m_calls;
        return m_answer;
    }
    bool IsVoid() const override { return m_void; }
    // The copy constructor copies the pointer, not the number: a clone counts into the same int as
    // its source.
    Handle<Module> Clone() const override { return Handle<Module>(new CountingModifier(*this)); }

  private:
    bool m_answer;
    int* m_calls;
    bool m_void;
};

// Combined picks the list under test and Kind the base of the member put in, so a caller can pair
// them freely. Both are spelled out at each call because Kind cannot be deduced from the
// arguments.
template <class Combined, class Kind>
void Append(Combined& combined, bool answer, int* calls, bool isVoid = false) {
    // The empty path addresses the list itself, and the new member goes to its end. ASSERT_TRUE
    // returns from this helper alone; the calling test goes on after a failure here.
    ASSERT_TRUE(combined.SetChildByName(
        "", Handle<Module>(new CountingModifier<Kind>(answer, calls, isVoid)), 0));
}

TEST(CombinedModifier, AcceptanceStopsAtTheFirstRefusalIntersectionRunsAll) {
    HitRecord hit = HitRecord::Default();
    {
        CombinedAcceptanceModifier combined;
        // With no members nothing can refuse, so the empty conjunction is true. It also has no
        // effect, hence void, and simplifying it yields an empty handle instead of an empty list.
        EXPECT_TRUE(combined.Accept(hit));
        EXPECT_TRUE(combined.IsVoid());
        EXPECT_TRUE(combined.CloneSimplified().IsEmpty());
        int calls[3] = {0, 0, 0};
        // The answers are true, false, true. The second refuses, so the expected counts are 1, 1,
        // 0: the third member must not be asked at all.
        Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, true, &calls[0]);
        Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, false, &calls[1]);
        Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, true, &calls[2]);
        EXPECT_FALSE(combined.Accept(hit));
        EXPECT_EQ(calls[0], 1);
        EXPECT_EQ(calls[1], 1);
        EXPECT_EQ(calls[2], 0);
    }
    {
        CombinedIntersectionModifier combined;
        // The empty intersection list answers true as well, like its acceptance twin.
        EXPECT_TRUE(combined.Modify(hit));
        int calls[3] = {0, 0, 0};
        // Here the refusal comes first on purpose. If the loop stopped at it, the second count
        // would stay 0; the expected 1 shows that later members still run while the overall answer
        // remains false.
        Append<CombinedIntersectionModifier, IntersectionModifier>(combined, false, &calls[0]);
        Append<CombinedIntersectionModifier, IntersectionModifier>(combined, true, &calls[1]);
        EXPECT_FALSE(combined.Modify(hit));
        EXPECT_EQ(calls[0], 1);
        EXPECT_EQ(calls[1], 1);
        // An acceptance modifier is not of the list's kind: it goes nowhere by this route.
        EXPECT_FALSE(combined.SetChildByName(
            "", Handle<Module>(new CountingModifier<AcceptanceModifier>(true, &calls[2])), 0));
    }
}

// The intersection list also admits an alpha mapping, which is of the acceptance kind, but through
// its own command and not through the empty path. This test follows that route from the command to
// the effect on Modify.
TEST(CombinedModifier, IntersectionTwinTakesAnAlphaMappingAsATest) {
    test_support::KernelContext context;
    Handle<Module> module = context.Create("Combined Intersection Modifier");
    ASSERT_EQ(module->GetType(), ModuleType::kIntersectionModifier);
    EXPECT_EQ(module->GetLabel(), "Combined Intersection Modifier");
    const std::vector<std::string> listed = ToTexts(module->GetCommandNames(&context.group));
    // The command is left out of the listing and yet is carried out below, so a listing is no full
    // account of what ExecuteCommand takes.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Add Alpha Mapping"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Add Bump Mapping"), 1);
    ASSERT_TRUE(module->ExecuteCommand("Add Alpha Mapping", &context.group));
    ASSERT_EQ(module->GetChildCount(), 1u);
    // The member keeps its acceptance type inside the intersection list; it is not wrapped in or
    // turned into an intersection modifier.
    EXPECT_EQ(module->GetChild(0)->GetType(), ModuleType::kAcceptanceModifier);

    // The mask refuses: the conjunction is false although nothing else refused.
    auto& combined = static_cast<CombinedIntersectionModifier&>(*module);
    // The path is resolved in two steps: the list finds the member by its label, and the member
    // puts the texture into its slot. The grey of 0.1 is dark enough for the mask to refuse the
    // hit.
    ASSERT_TRUE(combined.SetChildByName(
        "./Alpha Mapping/Texture/",
        Handle<Module>(new test_support::FixedTexture({0.1f, 0.1f, 0.1f}, {})), 0));
    // A void member would have no say in the result, so this makes sure that the refusal below can
    // come from the mask.
    EXPECT_FALSE(combined.Members()[0]->IsVoid());
    HitRecord hit = HitRecord::Default();
    EXPECT_FALSE(combined.Modify(hit));
    int calls = 0;
    // Appended behind the refusing mask, the counter must still reach 1. The run-all rule
    // therefore holds for acceptance members too, not just for intersection modifiers.
    Append<CombinedIntersectionModifier, IntersectionModifier>(combined, true, &calls);
    EXPECT_FALSE(combined.Modify(hit));
    EXPECT_EQ(calls, 1);
}

// One module is carried through a whole editing session, and each step relies on the members and
// labels left by the step before. Reordering the commands changes the expected lists.
TEST(CombinedModifier, FillAddAndMemberCommands) {
    test_support::KernelContext context;
    Handle<Module> module = context.Create("Combined Acceptance Modifier");
    ASSERT_EQ(module->GetType(), ModuleType::kAcceptanceModifier);
    EXPECT_EQ(module->GetVersion(), "1.02");
    // The comparison covers order as well as content. "Remove All" is offered even while the list
    // is empty.
    EXPECT_EQ(ToTexts(module->GetCommandNames(&context.group)),
              (std::vector<std::string>{"Add Alpha Mapping", "Add Combined Acceptance Modifier",
                                        "Remove All"}));
    // Bump mapping is an intersection modifier, so the acceptance list has no command to add one.
    EXPECT_FALSE(module->ExecuteCommand("Add Bump Mapping", &context.group));
    // Without a module group no member can be created, and the command reports failure. "Fill
    // Modifiers" below treats the same lack differently.
    EXPECT_FALSE(module->ExecuteCommand("Add Alpha Mapping", nullptr));
    ASSERT_TRUE(module->ExecuteCommand("Add Alpha Mapping", &context.group));
    // HasCommand denies the command although ExecuteCommand accepts it further down, so it cannot
    // be used to test whether the fill is available.
    EXPECT_FALSE(module->HasCommand("Fill Modifiers", &context.group));
    const std::vector<std::string> listed = ToTexts(module->GetCommandNames(&context.group));
    // Once an alpha mapping is held, the command to add one no longer leads the list. The member's
    // own commands follow, each prefixed with its path, and its "Remove" comes last.
    EXPECT_EQ(listed.front(), "Add Combined Acceptance Modifier");
    EXPECT_EQ(
        std::count(listed.begin(), listed.end(), "./Alpha Mapping/Texture/Set Bitmap Texture"), 1);
    EXPECT_EQ(listed.back(), "./Alpha Mapping/Remove");

    auto& combined = static_cast<CombinedAcceptanceModifier&>(*module);
    // A fill without a group answers true but adds nothing: the count stays at 1.
    EXPECT_TRUE(module->ExecuteCommand("Fill Modifiers", nullptr));
    EXPECT_EQ(module->GetChildCount(), 1u);
    // The fill brings the list from one member to three. Two members would now share the label
    // "Alpha Mapping", so both carry a number, which keeps each member path unambiguous.
    ASSERT_TRUE(module->ExecuteCommand("Fill Modifiers", &context.group));
    EXPECT_EQ(Labels(combined.Members()),
              (std::vector<std::string>{"Alpha Mapping #0", "Alpha Mapping #1",
                                        "Combined Acceptance Modifier"}));
    // The nested list is left empty: the fill does not descend into the member it has added.
    EXPECT_EQ(combined.Members()[2]->GetChildCount(), 0u);

    // Member paths reach the member's own commands and groups.
    ASSERT_TRUE(
        module->ExecuteCommand("./Alpha Mapping #1/Texture/Set Constant Texture", &context.group));
    // Index 1 is the member labelled "#1", so the command reached the mapping named in the path
    // and set its slot.
    EXPECT_EQ(combined.Members()[1]->GetChildName(0), "./Texture/Constant Texture");
    // A path whose label matches no member fails instead of falling back to another one.
    EXPECT_FALSE(module->ExecuteCommand("./Nobody/Remove", &context.group));
    // Three members give two groups, since the empty nested list contributes none. Group indices
    // therefore need not match member indices.
    EXPECT_EQ(module->GetParameterGroupCount(), 2u);
    EXPECT_EQ(module->GetParameterGroupName(1), "Alpha Mapping #1");  // labelled now
    EXPECT_EQ(module->GetParameterGroupSize(1), 2u);
    EXPECT_EQ(module->GetParameterGroupItemFlag(1, 0), 5u);
    // The item names carry the member's path in front, so they can be passed back to the list as
    // they are.
    EXPECT_EQ(module->GetParameterGroupItem(1, 0), "./Alpha Mapping #1/Texture/Constant Texture");
    EXPECT_EQ(module->GetParameterGroupItem(1, 1), "./Alpha Mapping #1/Threshold");
    // Group 2 is the first index past the end; it answers an empty name and size 0 and does not
    // fail.
    EXPECT_EQ(module->GetParameterGroupItem(2, 0), "");
    EXPECT_EQ(module->GetParameterGroupSize(2), 0u);

    // Removal does not renumber: the remaining mapping keeps "#1", so paths already handed out for
    // it stay valid.
    ASSERT_TRUE(module->ExecuteCommand("./Alpha Mapping #0/Remove", &context.group));
    EXPECT_EQ(Labels(combined.Members()),
              (std::vector<std::string>{"Alpha Mapping #1", "Combined Acceptance Modifier"}));
    // Past the count: no cell, no sub-modifier.
    EXPECT_EQ(module->GetChildCell(2), nullptr);
    EXPECT_EQ(module->GetChildCellConst(2), nullptr);
    EXPECT_TRUE(combined.GetSubModifier(2).IsEmpty());
    EXPECT_EQ(combined.GetSubModifier(1).Get(), combined.Members()[1].Get());
    // Two members remain, with indices 0 and 1, so 2 is the first index that must be refused.
    EXPECT_FALSE(module->RemoveChild(2));
    // Removing needs no module group, unlike adding, because nothing has to be created.
    ASSERT_TRUE(module->ExecuteCommand("Remove All", nullptr));
    EXPECT_EQ(module->GetChildCount(), 0u);
}

TEST(CombinedModifier, SimplifiedCloneUnwrapsASingleSurvivor) {
    int calls = 0;
    CombinedAcceptanceModifier combined;
    // The first member is void and the second is not. Their answers differ too, so the result of
    // the clone tells which of them survived.
    Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, true, &calls, true);
    Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, false, &calls, false);
    EXPECT_FALSE(combined.IsVoid());
    // One member is left after the void one is dropped, and a list around a single member would
    // add nothing. The clone is thus a copy of that member itself.
    const Handle<Module> single = combined.CloneSimplified();
    ASSERT_FALSE(single.IsEmpty());
    // A list wrapped around the survivor would report one child; zero shows that the wrapper is
    // gone.
    EXPECT_EQ(single->GetChildCount(), 0u);
    // The result is a new object, not a second handle on the list's own member.
    EXPECT_NE(single.Get(), combined.Members()[1].Get());
    HitRecord hit = HitRecord::Default();
    EXPECT_FALSE(static_cast<HitModifier&>(*single).Apply(hit));

    // With a second effective member the wrapper is needed again. Of three members the void one is
    // dropped, which leaves a list of two.
    Append<CombinedAcceptanceModifier, AcceptanceModifier>(combined, true, &calls, false);
    const Handle<Module> pair = combined.CloneSimplified();
    ASSERT_FALSE(pair.IsEmpty());
    EXPECT_EQ(pair->GetName(), "Combined Acceptance Modifier");
    EXPECT_EQ(pair->GetChildCount(), 2u);

    // A plain Clone keeps the void member as well, hence 3 children and not 2, and it copies the
    // members instead of sharing them.
    const Handle<Module> clone = combined.Clone();
    EXPECT_EQ(clone->GetChildCount(), 3u);
    EXPECT_NE(clone->GetChild(0).Get(), combined.Members()[0].Get());
}

// A list that held itself, directly or through a member, would make Apply call itself without end.
// Each route that can place a child has to refuse this.
TEST(CombinedModifier, RefusesToHoldItself) {
    Handle<Module> outer(new CombinedIntersectionModifier());
    Handle<Module> inner(new CombinedIntersectionModifier());
    // The label is what the path "./Inner/" below is matched against.
    inner->SetLabel("Inner");
    ASSERT_TRUE(outer->SetChildByName("", inner, 0));
    EXPECT_FALSE(outer->SetChildByName("", outer, 0));
    // The indirect case: outer already holds inner, so inner must look through outer's members to
    // notice the loop.
    EXPECT_FALSE(inner->SetChildByName("", outer, 0));
    // The same loop, asked for through a path from outside instead of on inner itself.
    EXPECT_FALSE(outer->SetChildByName("./Inner/", outer, 0));
    // Replacing by index needs the check too, even though the old member would leave the list.
    EXPECT_FALSE(outer->SetChild(0, outer));
    Handle<Module> bump(new BumpMapping());
    // A harmless module passes the same call, so the refusal above was about the loop and not
    // about SetChild. The bump mapping takes the place of inner at index 0.
    EXPECT_TRUE(outer->SetChild(0, bump));
    EXPECT_EQ(outer->GetChild(0).Get(), bump.Get());
    HitRecord hit = HitRecord::Default();
    EXPECT_FALSE(static_cast<HitModifier&>(*outer).Apply(hit));  // the empty bump answers false
}

}  // namespace
}  // namespace vsdk
