// test_material_libraries.cpp: the kernel's material libraries and their entries by index.
// Libraries are put in the kernel directly, as a loader would; entries go by material name.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "materials/material.h"
#include "scene/model.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

using sdk_fixtures::TakeText;

// A sample model labelled label whose material is labelled material (none: no material).
Handle<Model> SampleModel(const char* label, const char* material) {
    Handle<Model> model(new Model());
    model->SetLabel(label);
    // GetOrCreate fills the model's empty material cell, so a null name must skip it; the model
    // then keeps no material at all, which is a different state from having an unlabelled one.
    if (material) model->material.GetOrCreate()->SetLabel(material);
    return model;
}

// Each test gets an engine of its own, started in SetUp and shut down in TearDown, so libraries
// added by one test are gone before the next.
class MaterialLibraries : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VSDK_Init(nullptr), 1); }
    void TearDown() override { VSDK_Shutdown(); }

    // Appends a library labelled label (null: unlabelled) as the kernel's loader does: the
    // first library becomes active.
    static MaterialLibrarian& AddLibrary(const char* label) {
        Handle<MaterialLibrarian> library(new MaterialLibrarian());
        library->SetLabel(label);
        Kernel& kernel = *ProcessKernel();
        kernel.Libraries().Append(library);
        if (kernel.ActiveLibrary().IsEmpty()) kernel.ActiveLibrary() = library;
        // The local handle ends here, so the reference is good only as long as the kernel still
        // holds the library.
        return *library;
    }
    // The empty check comes first, so no active library gives false. The index itself is not
    // checked here and has to be below the library count.
    static bool LibraryIsActive(uint32_t index) {
        Kernel& kernel = *ProcessKernel();
        return !kernel.ActiveLibrary().IsEmpty() &&
               kernel.Libraries()[index] == kernel.ActiveLibrary();
    }
};

// Every call with an index fails for i = 0 when there is no library, and for these indices
// when there is one.
void ExpectIndexedCallsFail(unsigned i, unsigned j) {
    EXPECT_EQ(VSDK_GetMaterialLibraryName(i), nullptr);
    EXPECT_EQ(VSDK_GetMaterialLibraryModels(i), 0);
    // Searches report failure as -1 because 0 is a valid index, while counts and removals report
    // it as 0.
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(i, "Null Material"), -1);
    EXPECT_EQ(VSDK_GetMaterialLibraryModel(i, j), nullptr);
    EXPECT_EQ(VSDK_GetMaterialLibraryModelName(i, j), nullptr);
    EXPECT_EQ(VSDK_RemoveMaterialLibrary(i), 0);
}

// A plain TEST rather than the fixture, so no engine is started for it. The shutdown is expected
// to return 1 even though this test started nothing.
TEST(MaterialLibrariesWithoutEngine, EveryCallFails) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(VSDK_GetMaterialLibraries(), 0);
    EXPECT_EQ(VSDK_FindMaterialLibrary("Material Librarian"), -1);
    EXPECT_EQ(VSDK_GetMaterialLibraryModelByName("Material Librarian", "Null Material"), nullptr);
    ExpectIndexedCallsFail(0, 0);
}

TEST_F(MaterialLibraries, WithNoLibraryEveryLookUpFails) {
    EXPECT_EQ(VSDK_GetMaterialLibraries(), 0);
    EXPECT_EQ(VSDK_FindMaterialLibrary("Material Librarian"), -1);
    EXPECT_EQ(VSDK_GetMaterialLibraryModelByName("Material Librarian", "Null Material"), nullptr);
    ExpectIndexedCallsFail(0, 0);
    // The failed calls must not have made a library as a side effect of looking for one.
    EXPECT_EQ(ProcessKernel()->Libraries().Size(), 0);
}

TEST_F(MaterialLibraries, LibrariesAreFoundByLabelOrUnlabelledByModuleName) {
    AddLibrary("Metals");
    // The null label leaves the library unlabelled, so its name reads as "Material Librarian" and
    // a search for that text finds it at index 1.
    AddLibrary(nullptr);
    EXPECT_EQ(VSDK_GetMaterialLibraries(), 2);
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryName(0)), "Metals");
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryName(1)), "Material Librarian");
    EXPECT_EQ(VSDK_FindMaterialLibrary("Metals"), 0);
    // The search is case-sensitive.
    EXPECT_EQ(VSDK_FindMaterialLibrary("metals"), -1);
    EXPECT_EQ(VSDK_FindMaterialLibrary("Material Librarian"), 1);
    // With two libraries, 2 is the first index past the end, and UINT_MAX would turn into -1 if it
    // were converted to a signed int before the range check.
    for (unsigned i : {2u, UINT_MAX}) {
        SCOPED_TRACE(i);
        ExpectIndexedCallsFail(i, 0);
    }
    // The loop also tried to remove libraries at those indices, so the count shows that nothing
    // was taken out.
    EXPECT_EQ(VSDK_GetMaterialLibraries(), 2);
}

TEST_F(MaterialLibraries, EntriesAreKnownByTheirMaterialNotTheirModel) {
    MaterialLibrarian& library = AddLibrary("Metals");
    library.models.Append(SampleModel("ball", "Gold"));
    library.models.Append(SampleModel("plain", nullptr));

    EXPECT_EQ(VSDK_GetMaterialLibraryModels(0), 2);
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(0, "Gold"), 0);
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(0, "ball"), -1);
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(0, "gold"), -1);
    // Entry 1 has no material, so it is found under the null material's name. Line by line, "Gold"
    // gives 0, "ball" gives -1 because it labels the model, and this gives 1.
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(0, "Null Material"), 1);
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryModelName(0, 0)), "Gold");
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryModelName(0, 1)), "Null Material");
    // Reading the name and searching by it must leave the empty material cell empty.
    EXPECT_TRUE(library.models[1]->material.IsEmpty());

    // The pointer is the very model the list holds, not a copy, and the look-up by both names must
    // lead to the same object.
    void* gold = VSDK_GetMaterialLibraryModel(0, 0);
    EXPECT_EQ(gold, static_cast<void*>(library.models[0].Get()));
    EXPECT_EQ(VSDK_GetMaterialLibraryModelByName("Metals", "Gold"), gold);
    EXPECT_EQ(VSDK_GetMaterialLibraryModelByName("Metals", "Silver"), nullptr);
    EXPECT_EQ(VSDK_GetMaterialLibraryModelByName("Woods", "Gold"), nullptr);

    for (unsigned j : {2u, UINT_MAX}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(VSDK_GetMaterialLibraryModel(0, j), nullptr);
        EXPECT_EQ(VSDK_GetMaterialLibraryModelName(0, j), nullptr);
    }
    EXPECT_EQ(library.models.Size(), 2);
}

TEST_F(MaterialLibraries, AnEmptyEntryReadsAsNullMaterialAndIsFilledWhenHandedOut) {
    MaterialLibrarian& library = AddLibrary("Metals");
    // The entry is a handle without a model, one step emptier than a model without a material.
    library.models.Append(Handle<Model>());

    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryModelName(0, 0)), "Null Material");
    EXPECT_EQ(VSDK_FindMaterialLibraryModel(0, "Null Material"), 0);
    EXPECT_TRUE(library.models[0].IsEmpty());

    // Handing out the entry needs a real object, so this call puts a new model into the list's own
    // cell. The two reads by name before it did not.
    void* model = VSDK_GetMaterialLibraryModel(0, 0);
    ASSERT_FALSE(library.models[0].IsEmpty());
    EXPECT_EQ(model, static_cast<void*>(library.models[0].Get()));
}

TEST_F(MaterialLibraries, RemovingTheActiveLibraryActivatesTheFirstRemaining) {
    AddLibrary("a");
    AddLibrary("b");
    AddLibrary("c");
    ASSERT_TRUE(LibraryIsActive(0));

    // The list a, b, c becomes a, c. The active library a was not touched, so it stays active at
    // index 0.
    EXPECT_EQ(VSDK_RemoveMaterialLibrary(1), 1);
    EXPECT_TRUE(LibraryIsActive(0));
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryName(1)), "c");

    // Now a, the active one, goes. The list is just c, which moves to index 0 and becomes active.
    EXPECT_EQ(VSDK_RemoveMaterialLibrary(0), 1);
    EXPECT_TRUE(LibraryIsActive(0));
    EXPECT_EQ(TakeText(VSDK_GetMaterialLibraryName(0)), "c");

    // With the last library gone there is none to take over, so the active handle has to be
    // emptied rather than keep the removed library.
    EXPECT_EQ(VSDK_RemoveMaterialLibrary(0), 1);
    EXPECT_EQ(VSDK_GetMaterialLibraries(), 0);
    EXPECT_TRUE(ProcessKernel()->ActiveLibrary().IsEmpty());
}

}  // namespace
}  // namespace vsdk
