// test_linker.cpp: the Linker's table, lookups, enumeration, creation and slot commands.
// Every template is made here from captureless lambdas, so no built-in kind is involved.
#include "module/linker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "support/linker_entry.h"

namespace vsdk {
namespace {

// A module whose kind and name are whatever the test registers it under.
class NamedModule : public Module {
  public:
    // The name is kept as a bare pointer, so it must outlive the module; the callers pass string
    // literals.
    NamedModule(uint32_t type, const char* name) : m_type(type), m_name(name) {}
    uint32_t GetType() const override { return m_type; }
    String GetName() const override { return m_name; }

  private:
    uint32_t m_type;
    const char* m_name;
};

using test_support::Entry;

// A library entry built on the adapter called adapterName.
ModuleTemplate LibraryEntry(GetModuleNameFunction name, GetModuleTemplateFunction adapterName,
                            GetForeignObjectFunction create) {
    // A type of 0 tells AddTemplate to take the kind from the adapter. An entry that brings its
    // own type is accepted without looking the adapter up.
    ModuleTemplate entry = Entry(name, 0);
    // The creator returns a foreign object, not a Module, but shares the one entry point field.
    // The cast is valid as long as the pointer is cast back to its real type before the call.
    entry.getNewObject = reinterpret_cast<EntryPoint>(create);
    entry.getModuleTemplate = adapterName;
    return entry;
}

constexpr uint32_t kAdapter = ModuleTemplate::kAdapterFlag;

TEST(Linker, EmptyLinkerAnswersForItsEightPseudoEntries) {
    Linker linker;
    // The count covers the table alone; the pseudo-entries below exist without being counted.
    EXPECT_EQ(linker.GetCount(), 0u);
    // With no entry to tell, binding succeeds even for a null kernel.
    EXPECT_TRUE(linker.BindKernel(nullptr));
    EXPECT_FALSE(linker.RemoveEntry(0));
    EXPECT_EQ(linker.LoadModuleLibrary("anything"), -1);
    struct Case {
        int32_t index;
        const char* name;
        uint32_t type;
    } cases[] = {{-2, "Default Light", 13},      {-3, "Default Model", 14},
                 {-4, "Default Scene", 11},      {-5, "Default Global Settings", 25},
                 {-6, "Default Kernel", 24},     {-7, "Default Render Settings", 26},
                 {-8, "Material Librarian", 27}, {-9, "Model Package", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pseudo-entries have negative indices from -2 to -9, which leaves -1 free to mean
        // that nothing was found.
        EXPECT_EQ(linker.Lookup(c.name, c.type), c.index);
        EXPECT_EQ(linker.Lookup(c.name, ModuleType::kAny), c.index);
        // CreateObject returns a new module that the caller must own, so it goes straight into a
        // handle.
        const Handle<Module> made(linker.CreateObject(c.index));
        ASSERT_FALSE(made.IsEmpty());
        EXPECT_EQ(made->GetType(), c.type);
        EXPECT_STREQ(made->GetName().CStr(), c.name);
        // The pseudo-entries are not in the table: no name, version or type by index.
        EXPECT_STREQ(linker.GetName(static_cast<uint32_t>(c.index)), "");
        // Cast to unsigned, -2 becomes 4294967294, which lies far past the count and is answered
        // like any other index out of range.
        EXPECT_STREQ(linker.GetVersion(static_cast<uint32_t>(c.index)), "");
        EXPECT_EQ(linker.GetType(static_cast<uint32_t>(c.index)), 0u);
    }
    // A name with the wrong kind is not found, and kModule is no wildcard; kAny is the one that
    // matches every kind here.
    EXPECT_EQ(linker.Lookup("Default Scene", ModuleType::kModel), -1);
    EXPECT_EQ(linker.Lookup("Default Light", ModuleType::kModule), -1);
    EXPECT_EQ(linker.CreateObject(-1), nullptr);
    // The pseudo-entries end at -9, so -10 is the first index below them.
    EXPECT_EQ(linker.CreateObject(-10), nullptr);
    // In an empty table even index 0 is out of range.
    EXPECT_EQ(linker.CreateObject(0), nullptr);
}

TEST(Linker, FindNextEnumeratesEntriesThenPseudoEntries) {
    struct Case {
        const char* what;
        bool withEntries;
        uint32_t type;
        std::vector<int32_t> sequence;  // from after = -1, ending with -1
    } cases[] = {
        {"empty, any kind", false, ModuleType::kAny, {-2, -3, -4, -5, -6, -7, -8, -9, -1}},
        {"empty, lights", false, ModuleType::kLight, {-2, -1}},
        {"empty, models", false, ModuleType::kModel, {-3, -9, -1}},
        {"empty, materials", false, ModuleType::kMaterial, {-1}},
        {"entries, lights", true, ModuleType::kLight, {0, 2, -2, -1}},
        {"entries, materials", true, ModuleType::kMaterial, {1, -1}},
        {"entries, any kind",
         true,
         ModuleType::kAny,
         {0, 1, 2, 3, -2, -3, -4, -5, -6, -7, -8, -9, -1}},
        {"entries, adapter code", true, ModuleType::kMaterial | kAdapter, {3, -1}},
    };
    // A fresh Linker for each case keeps the entries of one case from showing up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Linker linker;
        if (c.withEntries) {
            linker.AddTemplate(Entry([] { return "Light A"; }, ModuleType::kLight));
            linker.AddTemplate(Entry([] { return "Material"; }, ModuleType::kMaterial));
            linker.AddTemplate(Entry([] { return "Light B"; }, ModuleType::kLight));
            // The flag is part of the type when kinds are compared, so the search for plain
            // materials gives index 1 alone, and this entry at 3 is found with the flag or with
            // kAny.
            linker.AddTemplate(Entry([] { return "Adapter"; }, ModuleType::kMaterial | kAdapter));
        }
        std::vector<int32_t> found;
        int32_t index = -1;
        do {
            // Each answer is the starting point of the next call. After the last table index the
            // search goes on at -2 and counts down, and -1 both starts and ends the round.
            index = linker.FindNext(c.type, index);
            // The longest expected sequence has 13 items, so the limit of 20 only stops a search
            // that runs in circles.
            found.push_back(index);
        } while (index != -1 && found.size() < 20);
        EXPECT_EQ(found, c.sequence);
    }
}

TEST(Linker, LookupComparesWholeNamesCaseSensitivelyAndTakesTheFirst) {
    Linker linker;
    // Equal names are allowed in the table. The three twins show that the kind narrows the search
    // first and that the lowest index then wins: 1 for materials, 0 for any kind.
    linker.AddTemplate(Entry([] { return "Twin"; }, ModuleType::kTexture));   // 0
    linker.AddTemplate(Entry([] { return "Twin"; }, ModuleType::kMaterial));  // 1
    linker.AddTemplate(Entry([] { return "Twin"; }, ModuleType::kMaterial));  // 2
    // This name is registered as an acceptance modifier and is found under kIntersectionModifier
    // as well, at index 3. The exception still compares case, so "alpha mapping" is not found.
    linker.AddTemplate(Entry([] { return "Alpha Mapping"; }, ModuleType::kAcceptanceModifier));
    // An entry without a name function must not match an empty name, which is why the search for
    // "" gives -1.
    linker.AddTemplate(Entry(nullptr, ModuleType::kMaterial));  // 4
    linker.AddTemplate(Entry([] { return "Wrapper"; }, ModuleType::kMaterial | kAdapter));
    // The same name belongs to pseudo-entry -2, so the answer 6 shows that the table is searched
    // before the pseudo-entries.
    linker.AddTemplate(Entry([] { return "Default Light"; }, ModuleType::kLight));  // 6
    struct Case {
        const char* name;
        uint32_t type;
        int32_t index;
    } cases[] = {
        {"Twin", ModuleType::kMaterial, 1},
        {"Twin", ModuleType::kAny, 0},
        {"Twin", ModuleType::kTexture, 0},
        {"Twin", ModuleType::kLight, -1},
        {"twin", ModuleType::kMaterial, -1},
        {"Twi", ModuleType::kMaterial, -1},
        {"Twins", ModuleType::kMaterial, -1},
        {"Alpha Mapping", ModuleType::kIntersectionModifier, 3},
        {"Alpha Mapping", ModuleType::kAcceptanceModifier, 3},
        {"alpha mapping", ModuleType::kIntersectionModifier, -1},
        {"", ModuleType::kMaterial, -1},
        {"Wrapper", ModuleType::kMaterial, -1},
        {"Wrapper", ModuleType::kMaterial | kAdapter, 5},
        {"Wrapper", ModuleType::kAny, 5},
        {"Default Light", ModuleType::kLight, 6},  // a registered name comes first
        {"default scene", ModuleType::kScene, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.type));
        EXPECT_EQ(linker.Lookup(c.name, c.type), c.index);
    }
}

TEST(Linker, TypeNamesAndCodes) {
    Linker linker;
    // Codes without a kind name, such as 0, 1, 10 and 29, give an empty text, and so does a real
    // kind once the adapter flag is added.
    struct NameCase {
        uint32_t type;
        const char* name;
    } names[] = {{0, ""},
                 {1, ""},
                 {10, ""},
                 {29, ""},
                 {28, "*"},
                 {14, "Model"},
                 {2, "Environment"},
                 {21, "Acceptance Modifier"},
                 {27, "Material Librarian"},
                 {ModuleType::kMaterial | kAdapter, ""}};
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(linker.GetTypeName(c.type).CStr(), c.name);
    }
    // The way back is not symmetric: code 28 is named "*", but "*" gives 0, the same answer as an
    // unknown name. "Model Package" shares code 14 with "Model".
    struct CodeCase {
        const char* name;
        uint32_t type;
    } codes[] = {{"*", 0},      {"Model Package", 14}, {"Model", 14},  {"", 0},
                 {"kernel", 0}, {"Kernel", 24},        {"Texture", 17}};
    for (const CodeCase& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linker.GetTypeCode(c.name), c.type);
    }
    // Every kind name leads back to its own code.
    for (uint32_t type = 2; type < ModuleType::kAny; ++type) {
        // Code 10 has an empty name, which leads back to 0 and not to 10.
        if (type == 10) continue;
        SCOPED_TRACE(type);
        EXPECT_EQ(linker.GetTypeCode(linker.GetTypeName(type)), type);
    }
}

TEST(Linker, TextsAndTypesOfEntries) {
    Linker linker;
    ModuleTemplate full = Entry([] { return "Full"; }, ModuleType::kTexture);
    full.getModuleVersion = [] { return "3.1"; };
    // AddTemplate returns the index of the new entry, and the table below relies on these being 0,
    // 1 and 2.
    EXPECT_EQ(linker.AddTemplate(full), 0);
    EXPECT_EQ(linker.AddTemplate(Entry(nullptr, ModuleType::kFilter)), 1);
    // A text function may be missing or may return null. Both cases read as an empty text, so the
    // callers can compare the result without a null check.
    ModuleTemplate nullTexts = Entry([]() -> const char* { return nullptr; }, ModuleType::kLight);
    nullTexts.getModuleVersion = []() -> const char* { return nullptr; };
    EXPECT_EQ(linker.AddTemplate(nullTexts), 2);
    struct Case {
        uint32_t index;
        const char* name;
        const char* version;
        uint32_t type;
    } cases[] = {{0, "Full", "3.1", 17},
                 {1, "", "", 6},
                 {2, "", "", 13},
                 {3, "", "", 0},
                 {0xFFFFFFFFu, "", "", 0}};
    // The last two indices are out of range, one just past the table and one the largest possible;
    // both give empty texts and type 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(linker.GetName(c.index), c.name);
        EXPECT_STREQ(linker.GetVersion(c.index), c.version);
        EXPECT_EQ(linker.GetType(c.index), c.type);
    }
    EXPECT_EQ(linker.Lookup("", ModuleType::kLight), -1);  // a null name never matches
}

TEST(Linker, CreateObjectOfPlainAndAdapterEntries) {
    Linker linker;
    const int32_t plain = linker.AddTemplate(
        Entry([] { return "Plain"; }, ModuleType::kTexture,
              []() -> Module* { return new NamedModule(ModuleType::kTexture, "Plain"); }));
    // This entry has no creator, so it can be looked up but makes nothing.
    const int32_t noCreator = linker.AddTemplate(Entry([] { return "Hollow"; }, 17));
    const int32_t adapter = linker.AddTemplate(
        Entry([] { return "Adapter"; }, ModuleType::kTexture | kAdapter,
              []() -> Module* { return new NamedModule(ModuleType::kTexture, "Adapter itself"); }));
    const Handle<Module> made(linker.CreateObject(plain));
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_STREQ(made->GetName().CStr(), "Plain");
    EXPECT_EQ(linker.CreateObject(noCreator), nullptr);
    // The adapter has an entry point, yet it is not called here. For a flagged entry that field is
    // meant to hold a wrapping function that takes a foreign object, and a direct request has none
    // to give.
    EXPECT_EQ(linker.CreateObject(adapter), nullptr);
    // The count is the first index past the table, so this checks the upper bound exactly.
    EXPECT_EQ(linker.CreateObject(static_cast<int32_t>(linker.GetCount())), nullptr);
}

// The adapter wraps the library's foreign object; the object is a static int here, so the
// adapter keeps nothing and the test can see what it was handed.
int g_foreignObject = 0;
// Tests set this to null before a call, so a value still null afterwards proves that the adapter
// was not run.
void* g_wrapped = nullptr;

// Wrapping gives a new module that the caller owns. The foreign object is recorded and not kept or
// freed, which a static int could not stand.
Module* WrapForeign(void* object) {
    g_wrapped = object;
    return new NamedModule(ModuleType::kTexture, "Wrapped");
}

// In an adapter the shared entry point field holds a function that takes the foreign object,
// unlike the plain creator of other entries. Passing null makes an adapter that can be found but
// cannot wrap.
ModuleTemplate TextureAdapter(WrapObjectFunction wrap) {
    ModuleTemplate adapter =
        Entry([] { return "Texture Adapter"; }, ModuleType::kTexture | kAdapter);
    adapter.getNewObject = reinterpret_cast<EntryPoint>(wrap);
    return adapter;
}

TEST(Linker, LibraryEntriesTakeTheAdaptersKindWithTheFlagToggled) {
    Linker linker;
    linker.AddTemplate(TextureAdapter(WrapForeign));
    linker.AddTemplate(Entry([] { return "Plain Material"; }, ModuleType::kMaterial));
    linker.AddTemplate(Entry([] { return "Flagged Material"; }, ModuleType::kMaterial | kAdapter));
    struct Case {
        GetModuleTemplateFunction adapterName;
        uint32_t type;
    } cases[] = {{[] { return "Texture Adapter"; }, ModuleType::kTexture},
                 {[] { return "Flagged Material"; }, ModuleType::kMaterial},
                 {[] { return "Plain Material"; }, ModuleType::kMaterial | kAdapter}};
    // The flag is flipped, not cleared. A flagged texture adapter gives a plain texture entry,
    // while a base without the flag gives a library entry that carries it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int32_t index = linker.AddTemplate(LibraryEntry(
            [] { return "Library"; }, c.adapterName, []() -> void* { return nullptr; }));
        // The entry is appended at the end, so its index is the new count less one.
        ASSERT_EQ(index, static_cast<int32_t>(linker.GetCount()) - 1);
        EXPECT_EQ(linker.GetType(static_cast<uint32_t>(index)), c.type);
    }

    const uint32_t count = linker.GetCount();
    // The adapter is looked up while the entry is being added. If its name is unknown the entry is
    // refused and the table keeps its size, so an adapter has to be registered before the
    // libraries that use it.
    EXPECT_EQ(linker.AddTemplate(LibraryEntry([] { return "Orphan"; }, [] { return "Missing"; },
                                              []() -> void* { return nullptr; })),
              -1);
    EXPECT_EQ(linker.GetCount(), count);
    // With a type of its own a library entry is taken as it is, adapter name and all.
    ModuleTemplate typed = LibraryEntry([] { return "Typed"; }, [] { return "Missing"; },
                                        []() -> void* { return nullptr; });
    // A type other than 0 skips the adapter lookup, so the same missing adapter no longer prevents
    // the entry from being added.
    typed.type = ModuleType::kLight;
    EXPECT_EQ(linker.AddTemplate(typed), static_cast<int32_t>(count));
    EXPECT_EQ(linker.GetType(count), ModuleType::kLight);
}

TEST(Linker, CreateObjectOfALibraryEntryPassesItsObjectToTheAdapter) {
    Linker linker;
    linker.AddTemplate(TextureAdapter(WrapForeign));
    const int32_t library =
        linker.AddTemplate(LibraryEntry([] { return "Library"; }, [] { return "Texture Adapter"; },
                                        []() -> void* { return &g_foreignObject; }));
    const int32_t nullObject = linker.AddTemplate(LibraryEntry([] { return "Empty Library"; },
                                                               [] { return "Texture Adapter"; },
                                                               []() -> void* { return nullptr; }));
    g_wrapped = nullptr;
    // The path under test is: the library entry makes its object, the adapter is found by name,
    // and its entry point wraps the object in the module returned.
    const Handle<Module> made(linker.CreateObject(library));
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_STREQ(made->GetName().CStr(), "Wrapped");
    EXPECT_EQ(g_wrapped, &g_foreignObject);

    g_wrapped = nullptr;
    EXPECT_EQ(linker.CreateObject(nullObject), nullptr);
    // A null object ends the creation early, so the adapter never has to handle one.
    EXPECT_EQ(g_wrapped, nullptr);

    // An adapter without an entry point, or a plain entry under the adapter's name, wraps
    // nothing.
    Linker broken;
    // The adapter is flagged and has the right name but no entry point. The library entry is still
    // accepted, and the failure shows only when an object is asked for.
    broken.AddTemplate(TextureAdapter(nullptr));
    const int32_t unwrapped =
        broken.AddTemplate(LibraryEntry([] { return "Library"; }, [] { return "Texture Adapter"; },
                                        []() -> void* { return &g_foreignObject; }));
    EXPECT_EQ(broken.CreateObject(unwrapped), nullptr);
    Linker plainBase;
    plainBase.AddTemplate(Entry([] { return "Base"; }, ModuleType::kTexture,
                                []() -> Module* { return new NamedModule(17, "Base"); }));
    const int32_t onPlain =
        plainBase.AddTemplate(LibraryEntry([] { return "Library"; }, [] { return "Base"; },
                                           []() -> void* { return &g_foreignObject; }));
    // The base is a plain entry, so the flip gave this library entry the adapter flag. Its base
    // has a working creator, but that takes no foreign object and must not be called as a wrapper.
    EXPECT_EQ(plainBase.CreateObject(onPlain), nullptr);
    EXPECT_EQ(g_wrapped, nullptr);
}

TEST(Linker, HandleCommandsFillAndEmptyASlot) {
    Linker linker;
    linker.AddTemplate(
        Entry([] { return "Omni Light"; }, ModuleType::kEmittance,
              []() -> Module* { return new NamedModule(ModuleType::kEmittance, "Omni Light"); }));
    linker.AddTemplate(Entry([] { return "Spot Light"; }, ModuleType::kEmittance));  // makes null
    // The creator does make a module, yet "Set Plain" succeeds and leaves the slot empty: a bare
    // kModule does not end up in a slot.
    linker.AddTemplate(
        Entry([] { return "Plain"; }, ModuleType::kModule,
              []() -> Module* { return new NamedModule(ModuleType::kModule, "Plain"); }));
    // Name, kind and creator all fit here, and the command is still refused with the slot
    // unchanged, so module groups cannot be set this way.
    linker.AddTemplate(
        Entry([] { return "Group"; }, ModuleType::kModuleGroup,
              []() -> Module* { return new NamedModule(ModuleType::kModuleGroup, "Group"); }));
    enum Outcome { kUntouched, kEmptied, kFilled };
    struct Case {
        const char* command;
        uint32_t type;
        // True does not promise a filled slot. "Set Spot Light" finds its entry, gets null from
        // it, and returns true with the slot emptied.
        bool result;
        // A refused command must leave the old module in place, so a mistyped name or a wrong kind
        // costs the user nothing.
        Outcome outcome;
        const char* name;  // of the new module when filled
    } cases[] = {
        {"Set Omni Light", ModuleType::kEmittance, true, kFilled, "Omni Light"},
        {"Set Default Light", ModuleType::kLight, true, kFilled, "Default Light"},
        {"Set Spot Light", ModuleType::kEmittance, true, kEmptied, ""},
        {"Set Unknown", ModuleType::kEmittance, false, kUntouched, ""},
        {"Set Omni Light", ModuleType::kMaterial, false, kUntouched, ""},
        {"Set Omni Light", ModuleType::kAny, false, kUntouched, ""},
        {"Set Group", ModuleType::kModuleGroup, false, kUntouched, ""},
        {"Set Plain", ModuleType::kModule, true, kEmptied, ""},
        {"Set ", ModuleType::kEmittance, false, kUntouched, ""},
        {"set Omni Light", ModuleType::kEmittance, false, kUntouched, ""},
        {"Reset", ModuleType::kEmittance, true, kEmptied, ""},
        {"Reset", ModuleType::kAny, true, kEmptied, ""},
        {"Reset ", ModuleType::kEmittance, false, kUntouched, ""},
        {"Clear", ModuleType::kEmittance, false, kUntouched, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " / " + std::to_string(c.type));
        // A second handle keeps the old module alive and makes its count readable after the
        // command has run.
        const Handle<Module> previous(new NamedModule(ModuleType::kEmittance, "Previous"));
        Handle<Module> cell = previous;
        // The command has to match exactly: "set" in lower case, "Reset " with a trailing space
        // and "Set " without a name are all refused.
        EXPECT_EQ(linker.ExecuteHandleCommand(cell, c.command, c.type), c.result);
        switch (c.outcome) {
            case kUntouched:
                EXPECT_EQ(cell, previous);
                break;
            case kEmptied:
                EXPECT_TRUE(cell.IsEmpty());
                break;
            case kFilled:
                ASSERT_FALSE(cell.IsEmpty());
                EXPECT_STREQ(cell->GetName().CStr(), c.name);
                break;
        }
        // The cell's reference to the previous module is gone unless the cell kept it.
        EXPECT_EQ(previous.GetCountWord(), c.outcome == kUntouched ? 10u : 6u);
    }
}

TEST(Linker, NameListsOfAKind) {
    Linker linker;
    linker.AddTemplate(Entry([] { return "Mesh"; }, ModuleType::kModel));
    // An entry without a name is left out of the lists, since an empty item could not be looked up
    // again.
    linker.AddTemplate(Entry(nullptr, ModuleType::kModel));
    linker.AddTemplate(Entry([] { return "Ward"; }, ModuleType::kMaterial));
    linker.AddTemplate(Entry([] { return "Box"; }, ModuleType::kModel));
    auto texts = [](const Array<String>& names) {
        std::vector<std::string> result;
        for (const String& name : names)
            result.push_back(name.CStr());
        return result;
    };
    using Texts = std::vector<std::string>;
    // Table entries come first in their own order, followed by the pseudo-entries of the same
    // kind.
    EXPECT_EQ(texts(linker.GetModuleNames(ModuleType::kModel)),
              (Texts{"Mesh", "Box", "Default Model", "Model Package"}));
    EXPECT_EQ(texts(linker.GetModuleNames(ModuleType::kMaterial)), (Texts{"Ward"}));
    // Three of the four entries have a name, and the eight pseudo-entries are added to them.
    EXPECT_EQ(linker.GetModuleNames(ModuleType::kAny).Size(), 3 + 8);
    // The pseudo-entries are missing from the commands, although "Set Default Light" is accepted
    // when it is given. "Reset" closes the list, even for a kind without entries.
    EXPECT_EQ(texts(linker.GetHandleCommandNames(ModuleType::kModel)),
              (Texts{"Set Mesh", "Set Box", "Reset"}));
    EXPECT_EQ(texts(linker.GetHandleCommandNames(ModuleType::kLight)), (Texts{"Reset"}));
}

TEST(Linker, TableGrowsByDoublingPlusOne) {
    // The Linker appends to its table with the default growth of its array.
    Array<ModuleTemplate> table;
    // A full array of capacity n grows to 2n + 1, so 1, 3, 7 and 15 are reached at the first,
    // second, fourth and eighth append.
    const uint32_t capacities[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (uint32_t i = 0; i < 16; ++i) {
        table.Append(ModuleTemplate());
        SCOPED_TRACE(i + 1);
        if (i < 8) {
            EXPECT_EQ(table.Capacity(), capacities[i]);
        }
    }
    // The sixteenth append finds 15 slots full and grows them to 2 * 15 + 1 = 31.
    EXPECT_EQ(table.Capacity(), 31u);
}

TEST(Linker, RemoveEntryShiftsLaterEntriesAndClearEmpties) {
    Linker linker;
    linker.AddTemplate(Entry([] { return "A"; }, ModuleType::kTexture));
    linker.AddTemplate(Entry([] { return "B"; }, ModuleType::kMaterial));
    linker.AddTemplate(Entry([] { return "C"; }, ModuleType::kLight));
    // An index equal to the count is refused and removes nothing.
    EXPECT_FALSE(linker.RemoveEntry(3));
    EXPECT_EQ(linker.GetCount(), 3u);
    EXPECT_TRUE(linker.RemoveEntry(0));
    EXPECT_EQ(linker.GetCount(), 2u);
    // Later entries move down by one, so any index a caller has kept from before the removal now
    // names another entry or none.
    EXPECT_STREQ(linker.GetName(0), "B");
    EXPECT_STREQ(linker.GetName(1), "C");
    EXPECT_EQ(linker.GetType(2), 0u);
    EXPECT_EQ(linker.Lookup("C", ModuleType::kLight), 1);
    linker.Clear();
    EXPECT_EQ(linker.GetCount(), 0u);
    EXPECT_EQ(linker.Lookup("B", ModuleType::kAny), -1);
    // After Clear the indices start again from 0.
    EXPECT_EQ(linker.AddTemplate(Entry([] { return "D"; }, ModuleType::kLight)), 0);
}

// The kernels the SetModuleKernel entry points were called with, by entry.
std::vector<std::pair<int, Kernel*>> g_kernelCalls;

// The entry points are plain function pointers and can carry no state, so the number that tells
// them apart and the answer they give are template arguments. Each pair gives a function of its
// own.
template <int Id, bool Accept>
bool RecordKernel(Kernel* kernel) {
    g_kernelCalls.emplace_back(Id, kernel);
    return Accept;
}

TEST(Linker, BindKernelAndSetKernelCallTheEntryPointsInOrder) {
    Linker linker;
    ModuleTemplate entries[] = {Entry([] { return "A"; }, ModuleType::kTexture),
                                Entry([] { return "B"; }, ModuleType::kMaterial),
                                Entry([] { return "C"; }, ModuleType::kMaterial),
                                Entry([] { return "A"; }, ModuleType::kMaterial)};
    // The entry at index 2 gets no function, and the one at index 1 refuses every kernel.
    entries[0].setModuleKernel = RecordKernel<0, true>;
    entries[1].setModuleKernel = RecordKernel<1, false>;
    entries[3].setModuleKernel = RecordKernel<3, true>;
    for (const ModuleTemplate& entry : entries)
        linker.AddTemplate(entry);
    Kernel kernel;
    using Calls = std::vector<std::pair<int, Kernel*>>;

    g_kernelCalls.clear();
    // Entry 1 returns false, but binding goes on to entry 3 and still reports success; a refusal
    // does not stop the others.
    EXPECT_TRUE(linker.BindKernel(&kernel));
    EXPECT_EQ(g_kernelCalls, (Calls{{0, &kernel}, {1, &kernel}, {3, &kernel}}));

    g_kernelCalls.clear();
    EXPECT_TRUE(linker.SetTemplateKernel(0, &kernel));
    EXPECT_FALSE(linker.SetTemplateKernel(1, &kernel));
    EXPECT_TRUE(linker.SetTemplateKernel(2, &kernel));  // no entry point: accepted
    // An index past the table is false, unlike an entry without a function, which counts as
    // accepted.
    EXPECT_FALSE(linker.SetTemplateKernel(4, &kernel));
    EXPECT_EQ(g_kernelCalls, (Calls{{0, &kernel}, {1, &kernel}}));

    struct Case {
        const char* name;
        uint32_t type;
        // This counts the functions that returned true. An entry without one adds nothing, so "C"
        // gives 0 here although SetTemplateKernel accepts the same entry.
        int32_t accepted;
        std::vector<int> called;
    } cases[] = {{"", ModuleType::kAny, 2, {0, 1, 3}}, {"", ModuleType::kMaterial, 1, {1, 3}},
                 {"A", ModuleType::kAny, 2, {0, 3}},   {"A", ModuleType::kMaterial, 1, {3}},
                 {"B", ModuleType::kMaterial, 0, {1}}, {"C", ModuleType::kMaterial, 0, {}},
                 {"a", ModuleType::kAny, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.type));
        // The record is shared by all the tests and cases, so it is emptied before each call whose
        // effect is checked.
        g_kernelCalls.clear();
        // An empty name stands for every name, with the kind still narrowing the choice: for
        // materials it calls 1 and 3, and only 3 accepts.
        EXPECT_EQ(linker.SetKernelByName(c.name, c.type, &kernel), c.accepted);
        std::vector<int> called;
        for (const auto& call : g_kernelCalls)
            called.push_back(call.first);
        EXPECT_EQ(called, c.called);
    }
}

// A kind is given a null kernel when the kernel it names goes, and only then: a kind that
// names another kernel by that time keeps it.
TEST(Linker, KindsForgetTheirKernelWhenItIsDestroyed) {
    Linker linker;
    ModuleTemplate entries[] = {Entry([] { return "A"; }, ModuleType::kTexture),
                                Entry([] { return "B"; }, ModuleType::kMaterial)};
    entries[0].setModuleKernel = RecordKernel<10, true>;
    entries[1].setModuleKernel = RecordKernel<11, true>;
    for (const ModuleTemplate& entry : entries)
        linker.AddTemplate(entry);
    using Calls = std::vector<std::pair<int, Kernel*>>;
    // This kernel is declared outside the inner block, so it is still alive when the other one is
    // destroyed.
    Kernel kept;
    {
        Kernel gone;
        EXPECT_TRUE(linker.BindKernel(&gone));
        // Both kinds were bound to the first kernel, and this moves the second kind over to the
        // one that stays.
        EXPECT_TRUE(linker.SetTemplateKernel(1, &kept));
        // The calls made by binding are dropped here, while the first kernel still lives, so what
        // is recorded later comes from its destruction.
        g_kernelCalls.clear();
    }
    // Entry 10 gets one call with null. A call for entry 11 would take away a kernel that is still
    // in use.
    EXPECT_EQ(g_kernelCalls, (Calls{{10, nullptr}}));
}

int g_typeQueries = 0;

TEST(Linker, TemplateConstructorAsksForTheTypeOnce) {
    // All functions but the name are null. With no type function to ask, the type becomes 0 and
    // the constructor must not call through the null pointer.
    const ModuleTemplate untyped(
        nullptr, [] { return "Untyped"; }, nullptr, nullptr, nullptr);
    EXPECT_EQ(untyped.type, 0u);
    EXPECT_EQ(untyped.getModuleTemplate, nullptr);

    g_typeQueries = 0;
    const ModuleTemplate typed(
        []() -> Module* { return new NamedModule(ModuleType::kFilter, "Typed"); },
        [] { return "Typed"; }, [] { return "2.5"; },
        []() -> uint32_t {
            ++g_typeQueries;
            return ModuleType::kFilter;
        },
        RecordKernel<7, true>);
    // The constructor calls the type function and stores the answer in the template.
    EXPECT_EQ(g_typeQueries, 1);
    EXPECT_EQ(typed.type, ModuleType::kFilter);
    EXPECT_EQ(typed.getModuleTemplate, nullptr);

    Linker linker;
    linker.AddTemplate(typed);
    EXPECT_EQ(linker.GetType(0), ModuleType::kFilter);
    EXPECT_STREQ(linker.GetVersion(0), "2.5");
    const Handle<Module> made(linker.CreateObject(0));
    EXPECT_STREQ(made->GetName().CStr(), "Typed");
    // Adding the entry, reading its type and creating a module have all used the stored value, so
    // the function has not been called again.
    EXPECT_EQ(g_typeQueries, 1);
}

}  // namespace
}  // namespace vsdk
