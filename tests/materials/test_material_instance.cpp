// test_material_instance.cpp: binding a "Material Instance" by label and forwarding to it.
// Each test makes its instances for a kernel of its own with a recording log and an active scene.
#include "materials/material_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "materials/snell_material.h"
#include "module/process_state.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

// Joins the pieces it is given with no separator, so a warning written in several parts reads as
// one string. Tests compare the whole text, which makes a missing, extra or reordered warning
// fail.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    std::string written;
};

// A material that counts its preparations.
class PrepareProbe final : public Material {
  public:
    void Prepare() override { ++prepared; }
    int prepared = 0;
};

// Puts the material under a handle before touching it. A null label skips SetLabel, which is
// different from setting an empty one: the material stays as it was constructed.
Handle<Material> Labelled(Material* material, const char* label) {
    Handle<Material> handle(material);
    if (label != nullptr) handle->SetLabel(label);
    return handle;
}

// Gives a test one kernel whose active scene lists gold and then plain. Both are also held by the
// fixture, so they outlive a change of scene or a release by an instance.
class MaterialInstanceTest : public testing::Test {
  protected:
    void SetUp() override {
        // The kernel's handle takes over the log. The raw pointer remains for reading, and is
        // valid only while some handle still holds the log.
        kernel.GetLogHandle() = Handle<LogStream>(log);
        kernel.SetActiveScene(Handle<Scene>(new Scene()));
        Materials().Append(gold);
        Materials().Append(plain);
    }

    // Looks the scene up on every call instead of keeping a reference, so the list is that of the
    // scene active at that moment.
    Array<Handle<Material>>& Materials() { return kernel.GetActiveScene()->materialInstances; }

    RecordingLog* log = new RecordingLog();
    Kernel kernel;
    // Has to stay a PrepareProbe, because the first test casts it back to read its counter.
    Handle<Material> gold = Labelled(new PrepareProbe(), "gold");
    // No label: it answers to its module name only.
    Handle<Material> plain = Labelled(new SnellMaterial(), nullptr);
};

TEST_F(MaterialInstanceTest, BoundInstanceIsItsMaterialByNameAndScattering) {
    // The fixture and the scene's list already hold gold, so the test compares with this starting
    // value and not with a fixed count.
    const uint32_t held = gold.GetCountWord();
    MaterialInstance instance(&kernel);
    instance.SetLabel("gold");
    EXPECT_EQ(instance.GetInstancedMaterial(), gold);
    // Binding takes one reference. The count word moves in steps of kReference, so the step is
    // added by name and not as 1.
    EXPECT_EQ(gold.GetCountWord(), held + HandleBlock::kReference);
    EXPECT_EQ(instance.GetLabel(), "gold");
    EXPECT_TRUE(instance.MatchesLabel("gold"));
    // Bound to a labelled material, the instance answers to that label and gives up its own module
    // name.
    EXPECT_FALSE(instance.MatchesLabel("Material Instance"));
    // The const reference selects the const GetBSDF, which only reads. Called on the instance
    // itself, the other overload would be chosen, and that one may create a scattering part.
    const MaterialInstance& reading = instance;
    EXPECT_EQ(&reading.GetBSDF(), &static_cast<const Material&>(*gold).GetBSDF());
    instance.Prepare();
    EXPECT_EQ(static_cast<PrepareProbe&>(*gold).prepared, 1);
    EXPECT_EQ(log->written, "");

    // A copy stands for the same object.
    const Handle<Module> copy = instance.Clone();
    EXPECT_EQ(copy->GetName(), "Material Instance");
    EXPECT_EQ(GetInstancedMaterial(static_cast<const Material&>(*copy)), gold);
    // The original and the copy hold one reference each, hence two steps above the start. Both
    // must still be alive at this point.
    EXPECT_EQ(gold.GetCountWord(), held + 2 * HandleBlock::kReference);
    EXPECT_TRUE(GetInstancedMaterial(*gold).IsEmpty()) << "not an instance";
}

TEST_F(MaterialInstanceTest, MaterialWithoutLabelIsBoundButNotNamed) {
    MaterialInstance instance(&kernel);
    // No material in the list carries this label. The lookup reaches plain through its module
    // name, the second way a material can answer.
    instance.SetLabel("Snell Material");
    EXPECT_EQ(instance.GetInstancedMaterial(), plain);
    EXPECT_EQ(instance.GetLabel(), "Material Instance");
    EXPECT_TRUE(instance.MatchesLabel("Material Instance"));
    // The text that found the material does not become a name of the instance. With no label to
    // take from plain, it keeps answering to its own module name.
    EXPECT_FALSE(instance.MatchesLabel("Snell Material"));
    const MaterialInstance& reading = instance;
    EXPECT_EQ(&reading.GetBSDF(), &static_cast<const Material&>(*plain).GetBSDF());
    // The count comes from the bound material; an unbound instance reports 0.
    EXPECT_EQ(instance.GetTextureChannelCount(), 2u);
    EXPECT_EQ(instance.GetTextureChannel(0), plain->GetTextureChannel(0));
}

TEST_F(MaterialInstanceTest, MissingMaterialWarnsAndUnbinds) {
    const uint32_t held = gold.GetCountWord();
    MaterialInstance instance(&kernel);
    instance.SetLabel("gold");
    // A failed lookup does not leave the earlier binding in place: gold is let go although nothing
    // replaces it.
    instance.SetLabel("x");
    EXPECT_EQ(log->written, "Warning: Material \"x\" does not exist - can not create instance!\n");
    EXPECT_TRUE(instance.GetInstancedMaterial().IsEmpty());
    EXPECT_EQ(gold.GetCountWord(), held) << "the old material was released";
    EXPECT_EQ(instance.GetLabel(), "Material Instance");
    EXPECT_TRUE(instance.MatchesLabel("Material Instance"));
    // Matching is case-sensitive.
    EXPECT_FALSE(instance.MatchesLabel("material instance"));
    EXPECT_FALSE(instance.MatchesLabel("x"));
}

TEST_F(MaterialInstanceTest, EmptyActiveSceneWarnsAndIsReplacedByAnEmptyOne) {
    // The test still holds gold, but no scene lists it any more, so the lookup cannot find it.
    kernel.SetActiveScene(Handle<Scene>());
    MaterialInstance instance(&kernel);
    instance.SetLabel("gold");
    // The order matters: the missing scene is reported first, then the search of its empty
    // replacement fails and gives the second warning.
    EXPECT_EQ(log->written,
              "Warning: Active scene is null\n"
              "Warning: Material \"gold\" does not exist - can not create instance!\n");
    EXPECT_FALSE(kernel.ActiveScene().IsEmpty());
    EXPECT_TRUE(instance.GetInstancedMaterial().IsEmpty());
}

TEST(MaterialInstance, WithoutAKernelWarnsOnTheProcessLogAndBindsNothing) {
    auto* processLog = new RecordingLog();
    // Keeps the log alive after the process handle is put back, since its text is read after that.
    const Handle<LogStream> recording(processLog);
    const Handle<LogStream> saved = GetProcessLogHandle();
    GetProcessLogHandle() = recording;
    MaterialInstance instance;
    instance.SetLabel("gold");
    // Restored before the checks, so that later tests do not write into this log.
    GetProcessLogHandle() = saved;
    // With no kernel there is no scene to ask for, so only the lookup warning appears and nothing
    // is said about a null scene.
    EXPECT_EQ(processLog->written,
              "Warning: Material \"gold\" does not exist - can not create instance!\n");
    EXPECT_TRUE(instance.GetInstancedMaterial().IsEmpty());
}

TEST(MaterialInstance, UnboundAnswersLikeTheNullMaterialAndNeverWritesIt) {
    // Taken before any write, so the check further down can tell whether the shared null material
    // was changed.
    const String sharedLabel = Handle<Material>::Default()->GetLabel();
    MaterialInstance instance;
    EXPECT_EQ(instance.GetLabel(), "Material Instance");
    EXPECT_EQ(instance.GetType(), ModuleType::kMaterial);
    EXPECT_EQ(instance.GetVersion(), "1.02");
    const MaterialInstance& reading = instance;
    // Compares addresses: the const read must return the shared null object itself, not an equal
    // one.
    EXPECT_EQ(&reading.GetBSDF(), Handle<BSDF>::Default());
    EXPECT_EQ(instance.GetTextureChannelCount(), 0u);
    instance.Prepare();
    EXPECT_TRUE(instance.GetInstancedMaterial().IsEmpty()) << "reading binds nothing";

    // A write through the label reference lands on a private null material.
    instance.GetLabelRef() = "renamed";
    EXPECT_EQ(Handle<Material>::Default()->GetLabel(), sharedLabel);
    ASSERT_FALSE(instance.GetInstancedMaterial().IsEmpty());
    // Being non-empty is not enough. The address must differ from the shared default, or the
    // rename would show in every unbound handle.
    EXPECT_NE(instance.GetInstancedMaterial().Get(), Handle<Material>::Default());
    EXPECT_EQ(instance.GetLabel(), "renamed");

    // So does the creating form of the scattering part.
    MaterialInstance other;
    // The object is not const, so this picks the overload that creates. It first gives the
    // instance a material of its own to hold the new part.
    BSDF& created = other.GetBSDF();
    EXPECT_NE(&created, Handle<BSDF>::Default());
    EXPECT_FALSE(other.GetInstancedMaterial().IsEmpty());
    EXPECT_EQ(other.GetLabel(), "Material Instance");
}

TEST_F(MaterialInstanceTest, InstancesInTheListAreNeverBoundIntoALoop) {
    // An unbound instance answers to "Material Instance"; binding itself, or an instance
    // that leads back to it, would make every forwarded query recurse.
    Handle<Material> first(new MaterialInstance(&kernel));
    Handle<Material> second(new MaterialInstance(&kernel));
    // Both insertions go to index 0, so the list ends up as first, second, gold, plain.
    Materials().Insert(0, second);
    Materials().Insert(0, first);
    second->SetLabel("Material Instance");  // skips itself, binds the first
    EXPECT_EQ(GetInstancedMaterial(*second), first);
    // Leaves only the text of the next call to compare.
    log->written.clear();
    first->SetLabel("Material Instance");  // both lead back to it
    EXPECT_TRUE(GetInstancedMaterial(*first).IsEmpty());
    EXPECT_EQ(log->written,
              "Warning: Material \"Material Instance\" does not exist - can not "
              "create instance!\n");
    // The query goes from second to first, which is unbound, and ends at the shared null object.
    EXPECT_EQ(&static_cast<const Material&>(*second).GetBSDF(), Handle<BSDF>::Default());
    Materials().SetSize(0);  // the instances refer to each other only through this list
    Materials().ReleaseSpareSlots();
}

TEST(MaterialInstance, InstancesOfTwoKernelsBindAndWarnEachInTheirOwn) {
    // Two kernels live side by side: each instance binds from its own kernel's scene and
    // warns on its own kernel's log, whichever kernel was made or started last.
    struct World {
        RecordingLog* log = new RecordingLog();
        Kernel kernel;
    };
    World first;
    World second;
    // The second kernel is both made and started last. A lookup through the latest kernel would
    // therefore fail the checks on the first.
    ASSERT_TRUE(StartUpKernel(first.kernel));
    ASSERT_TRUE(StartUpKernel(second.kernel));
    const Handle<Material> gold = Labelled(new Material(), "gold");
    const Handle<Material> silver = Labelled(new Material(), "silver");
    // The recording logs go in after startup, so they hold nothing that startup may have written.
    for (World* world : {&first, &second}) {
        world->kernel.GetLogHandle() = Handle<LogStream>(world->log);
        world->kernel.SetActiveScene(Handle<Scene>(new Scene()));
    }
    // The scenes share no label, so a search in the wrong kernel finds nothing and shows up as a
    // warning.
    first.kernel.GetActiveScene()->materialInstances.Append(gold);
    second.kernel.GetActiveScene()->materialInstances.Append(silver);

    MaterialInstance fromFirst(&first.kernel);
    MaterialInstance fromSecond(&second.kernel);
    fromFirst.SetLabel("gold");
    fromSecond.SetLabel("silver");
    EXPECT_EQ(fromFirst.GetInstancedMaterial(), gold);
    EXPECT_EQ(fromSecond.GetInstancedMaterial(), silver);

    // A copy binds from the kernel its original was made for.
    const Handle<Module> copy = fromFirst.Clone();
    // Only the second scene lists silver. The copy searches the first, loses gold and warns on the
    // first log.
    copy->SetLabel("silver");
    fromSecond.SetLabel("gold");
    EXPECT_TRUE(GetInstancedMaterial(static_cast<const Material&>(*copy)).IsEmpty());
    EXPECT_TRUE(fromSecond.GetInstancedMaterial().IsEmpty());
    // One warning per log: a message sent to the wrong kernel would be missing here and extra
    // there.
    EXPECT_EQ(first.log->written,
              "Warning: Material \"silver\" does not exist - can not create instance!\n");
    EXPECT_EQ(second.log->written,
              "Warning: Material \"gold\" does not exist - can not create instance!\n");
}

}  // namespace
}  // namespace vsdk
