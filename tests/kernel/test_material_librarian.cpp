// test_material_librarian.cpp: a material library's models as children, its one parameter,
// its bitmap cache and its clean-up.
#include "kernel/material_librarian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/linker.h"
#include "scene/model.h"

namespace vsdk {
namespace {

Handle<Model> MakeModel(const char* label) {
    Handle<Model> model(new Model());
    model->SetLabel(label);
    return model;
}

std::vector<std::string> ToVector(const Array<String>& names) {
    std::vector<std::string> out;
    for (const String& name : names)
        out.emplace_back(name.CStr());
    return out;
}

TEST(MaterialLibrarian, NewLibrarianIsEmptyWithOneEmptyParameter) {
    MaterialLibrarian library;
    EXPECT_EQ(library.GetType(), ModuleType::kMaterialLibrarian);
    EXPECT_EQ(library.GetName(), "Material Librarian");
    EXPECT_EQ(library.GetLabel(), "Material Librarian");
    EXPECT_EQ(library.GetChildCount(), 0u);
    EXPECT_EQ(library.GetChildCell(0), nullptr);
    EXPECT_EQ(library.bitmaps.Size(), 0);
    EXPECT_TRUE(library.GetCommandNames(nullptr).IsEmpty());
    EXPECT_EQ(ToVector(library.GetParameterNames(nullptr)),
              std::vector<std::string>{"Images Filename"});
    ParameterValue value;
    ASSERT_TRUE(library.GetParameter("Images Filename", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kString);
    EXPECT_EQ(value.GetString(), "");
}

TEST(MaterialLibrarian, LinkerMakesOneUnderItsBuiltInName) {
    Linker linker;
    Handle<Module> library(linker.CreateObject(linker.Lookup("Material Librarian", 27)));
    ASSERT_FALSE(library.IsEmpty());
    EXPECT_EQ(library->GetType(), ModuleType::kMaterialLibrarian);
    EXPECT_EQ(library->GetChildCount(), 0u);
}

TEST(MaterialLibrarian, ModelsAreChildrenInTheOrderAdded) {
    MaterialLibrarian library;
    const Handle<Model> gold = MakeModel("Gold");
    // Names and kinds are not looked at; the same model may be listed twice.
    EXPECT_TRUE(library.SetChildByName("./Models/", gold, ModuleType::kModel));
    EXPECT_TRUE(library.SetChildByName("", MakeModel("Glass"), ModuleType::kAny));
    EXPECT_TRUE(library.SetChildByName("./Gold/", gold, ModuleType::kCamera));

    ASSERT_EQ(library.GetChildCount(), 3u);
    EXPECT_EQ(ToVector(library.GetChildNames()),
              (std::vector<std::string>{"Gold", "Glass", "Gold"}));
    EXPECT_EQ(library.GetChildCell(1), &library.models[1]);
    EXPECT_EQ(library.models[2], gold);
    EXPECT_EQ(gold.GetCountWord(), 6u + 2 * HandleBlock::kReference);
    for (uint32_t index : {3u, UINT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(library.GetChildCell(index), nullptr);
    }
    // Paths find the models by label.
    EXPECT_EQ(library.GetChildAtPath("./Glass", ModuleType::kAny), library.models[1]);
}

TEST(MaterialLibrarian, RefusesChildrenThatAreNoModels) {
    MaterialLibrarian library;
    EXPECT_FALSE(library.SetChildByName("x", Handle<Module>(new Module()), ModuleType::kAny));
    EXPECT_FALSE(library.SetChildByName("x", Handle<Module>(), ModuleType::kModel));
    EXPECT_EQ(library.GetChildCount(), 0u);
    EXPECT_TRUE(library.SetChildByName("x", Handle<Module>(new Model()), ModuleType::kAny));
    EXPECT_EQ(library.GetChildCount(), 1u);
}

TEST(MaterialLibrarian, ImagesFilenameIsStoredAsACopy) {
    MaterialLibrarian library;
    ASSERT_TRUE(library.SetParameter("Images Filename", ParameterValue("lib/images"), nullptr));
    EXPECT_EQ(library.imagesFilename, "lib/images");

    ParameterValue value;
    ASSERT_TRUE(library.GetParameter("Images Filename", value, nullptr));
    EXPECT_EQ(value.GetString(), "lib/images");
    value = ParameterValue("changed");
    EXPECT_EQ(library.imagesFilename, "lib/images");

    // A value of another type stores the empty text.
    EXPECT_TRUE(library.SetParameter("Images Filename", ParameterValue::Integer(4), nullptr));
    EXPECT_EQ(library.imagesFilename, "");
}

TEST(MaterialLibrarian, OtherParameterNamesAreRefused) {
    MaterialLibrarian library;
    library.imagesFilename = "kept";
    for (const char* name :
         {"images filename", "Images Filename ", "Images", "./Images Filename", "Name", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(library.SetParameter(name, ParameterValue("other"), nullptr));
        ParameterValue value = ParameterValue::Integer(9);
        EXPECT_FALSE(library.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetInteger(), 9);
    }
    EXPECT_EQ(library.imagesFilename, "kept");
}

TEST(MaterialLibrarian, CleanUpReleasesTheSpareModelSlots) {
    MaterialLibrarian library;
    const Handle<Model> kept = MakeModel("Kept");
    const Handle<Model> dropped = MakeModel("Dropped");
    library.SetChildByName("", kept, 0);
    library.SetChildByName("", dropped, 0);
    // Removal moves the tail down and leaves the old reference in the vacated slot.
    library.models.Remove(0, 1, -1);
    EXPECT_EQ(dropped.GetCountWord(), 6u + 2 * HandleBlock::kReference);

    library.CleanUp();
    EXPECT_EQ(library.GetChildCount(), 1u);
    EXPECT_EQ(library.models[0], dropped);
    EXPECT_EQ(dropped.GetCountWord(), 6u + HandleBlock::kReference);
    EXPECT_EQ(kept.GetCountWord(), 6u);
}

TEST(MaterialLibrarian, OwnsItsBitmapEntriesUntilDestroyed) {
    const Handle<Bitmap<RGB8>> color(new Bitmap<RGB8>());
    {
        MaterialLibrarian library;
        BitmapInfoEntry entry;
        entry.name = "wood.png";
        entry.file = "/textures/wood.png";
        entry.info.color = color;
        library.bitmaps.Append(entry);
        entry.Reset();

        ASSERT_EQ(FindBitmapInfoEntry(library.bitmaps, "wood.png"), 0);
        EXPECT_EQ(library.bitmaps[0].file, "/textures/wood.png");
        EXPECT_EQ(color.GetCountWord(), 6u + HandleBlock::kReference);
        // Still used outside the cache, so the kernel's clean-up would keep it.
        EXPECT_EQ(RemoveOrphanedBitmapInfoEntries(library.bitmaps), 0u);
    }
    EXPECT_EQ(color.GetCountWord(), 6u);
}

}  // namespace
}  // namespace vsdk
