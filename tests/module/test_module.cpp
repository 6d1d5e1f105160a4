// test_module.cpp: the module base class, its path operations and the call context.
#include "module/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/module_group.h"

namespace vsdk {
namespace {
// Exercises how modules answer for themselves, hold children in cells, and pass parameter, command
// and child requests down slash-separated paths. A small recording module stands in for real ones:
// the path operations find a child through its name and cell, hand it the rest of the path, and
// end in its overrides, which store what reached them. The tests then compare those recorded
// values, the contents of the child cells and the members left in the context group. Later
// assertions in a test often rely on the tree state left by earlier ones, so their order matters.
class TreeModule;
}  // namespace

// The specialization has to sit in the enclosing namespace and be seen before anything
// instantiates a handle to the test class. That is why the class is declared ahead of it and
// defined only afterwards.
template <>
struct HandleRootOf<TreeModule> {
    using type = Module;
};

namespace {

// A module with a list of children, an optional prefix for their names (as the kernel names
// its scenes "./Scenes/" + label), and one Boolean parameter "Visible" and one command
// "Ping". It records the context it saw.
class TreeModule : public Module {
  public:
    explicit TreeModule(uint32_t type = 50, const char* childPrefix = "")
        : m_type(type), m_childPrefix(childPrefix) {}

    uint32_t GetType() const override { return m_type; }
    String GetName() const override { return "Tree Module"; }
    uint32_t GetChildCount() const override { return static_cast<uint32_t>(children.Size()); }
    // Hands out the address of the cell itself, so the base class can replace or empty a child in
    // place. An index past the end gives null.
    Handle<Module>* GetChildCell(uint32_t index) override {
        return index < GetChildCount() ? &children[index] : nullptr;
    }
    // An empty label stays empty instead of becoming a bare prefix, so an emptied cell has no
    // name. With prefix "./Scenes/" and label "Room" the result is "./Scenes/Room", a child name
    // that spans two steps of a path.
    String GetChildName(uint32_t index) const override {
        const String label = Module::GetChildName(index);
        return m_childPrefix.IsEmpty() || label.IsEmpty() ? label : m_childPrefix + label;
    }
    Array<String> GetParameterNames(ModuleGroup*) override {
        Array<String> names;
        names.Append("Visible");
        return names;
    }
    // An unknown name returns before the output is written, so the caller's value stays as it was.
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Visible")) return false;
        value = ParameterValue::Boolean(visible);
        return true;
    }
    // The context is recorded before the refusal is checked, so a test can see who was in the
    // group even when the call fails. Each call for "Visible" replaces the earlier record, and a
    // null context leaves it empty; other names leave it alone.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override {
        if (!name.Equals("Visible")) return false;
        seenContext.clear();
        if (context) {
            for (Module* member : context->Members()) {
                seenContext.push_back(member->GetLabel().CStr());
            }
        }
        if (refuse) return false;
        visible = value.GetBoolean();
        return true;
    }
    Array<String> GetCommandNames(ModuleGroup*) override {
        Array<String> names;
        names.Append("Ping");
        return names;
    }
    // Stores the text before judging it, so rejected commands are visible too. Both spellings are
    // accepted because a command whose arguments contain a slash arrives with "./" in front.
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        lastCommand = command.CStr();
        return command.StartsWith("Ping") || command.StartsWith("./Ping");
    }

    // The returned handle and the one in the list refer to the same module, so tests can read the
    // recorded fields through the typed handle. Duplicate labels are accepted.
    Handle<TreeModule> AddChild(const char* label, uint32_t type = 50, const char* prefix = "") {
        Handle<TreeModule> child(new TreeModule(type, prefix));
        child->SetLabel(label);
        children.Append(Handle<Module>(child));
        return child;
    }

    Array<Handle<Module>> children;
    bool visible = false;
    bool refuse = false;
    std::vector<std::string> seenContext;
    std::string lastCommand;

  private:
    uint32_t m_type;
    String m_childPrefix;
};

TEST(Module, PlainModuleAnswersNothing) {
    Module module;
    EXPECT_EQ(module.GetType(), 0u);
    EXPECT_EQ(module.GetName().Length(), 0u);
    EXPECT_EQ(module.GetVersion().Length(), 0u);
    EXPECT_EQ(module.GetChildCount(), 0u);
    EXPECT_EQ(module.GetLabel().Length(), 0u);
    EXPECT_TRUE(module.MatchesLabel(""));
    EXPECT_TRUE(module.CloneSimplified().IsEmpty());
    EXPECT_EQ(module.GetParameterType("Anything", nullptr), 0u);
    EXPECT_TRUE(module.GetParameterFlagAtPath("./No/Such", nullptr));
    // The value 4 is a marker: it must survive the failed read below.
    ParameterValue untouched = ParameterValue::Integer(4);
    EXPECT_FALSE(module.GetParameter("x", untouched, nullptr));
    EXPECT_EQ(untouched.GetInteger(), 4);
}

TEST(Module, LabelIsTheDisplayNameWhenSet) {
    TreeModule module;
    EXPECT_STREQ(module.GetLabel().CStr(), "Tree Module");
    EXPECT_TRUE(module.MatchesLabel("Tree Module"));
    module.SetLabel("Lamp");
    EXPECT_STREQ(module.GetLabel().CStr(), "Lamp");
    EXPECT_TRUE(module.MatchesLabel("Lamp"));
    EXPECT_FALSE(module.MatchesLabel("lamp"));
    EXPECT_FALSE(module.MatchesLabel("Lamp "));
    // An empty label counts as unset, so the display name falls back to the module's own name.
    module.SetLabel("");
    EXPECT_STREQ(module.GetLabel().CStr(), "Tree Module");
    EXPECT_EQ(module.GetParameterType("Visible", nullptr), ParameterType::kBoolean);
    EXPECT_FALSE(module.HasParameter("visible", nullptr));
}

TEST(Module, ChildReplacementKeepsKinds) {
    TreeModule parent;
    parent.AddChild("Texture", 17);
    // Cell 1 exists but holds nothing, unlike index 7 further down, which has no cell.
    parent.children.Append(Handle<Module>());
    Handle<Module> camera(new TreeModule(12));

    EXPECT_FALSE(parent.SetChild(0, camera));  // a camera never replaces a texture
    EXPECT_EQ(parent.GetChildType(0), 17u);
    EXPECT_FALSE(parent.SetChild(1, camera));  // an empty cell counts as kind 0
    EXPECT_TRUE(parent.children[1].IsEmpty());
    // Empty replaces empty because both sides count as kind 0.
    EXPECT_TRUE(parent.SetChild(1, Handle<Module>()));
    EXPECT_FALSE(parent.SetChild(7, camera));

    // By name: a non-empty replacement searches with its own kind.
    EXPECT_FALSE(parent.SetChildByName("Texture", camera, 17));
    Handle<Module> texture(new TreeModule(17));
    // The kind argument 12 would miss the texture, but the replacement's own kind 17 is what gets
    // searched, so cell 0 is found.
    EXPECT_TRUE(parent.SetChildByName("Texture", texture, 12));
    EXPECT_EQ(parent.children[0], texture);

    Handle<Module> none;
    EXPECT_FALSE(parent.SetChildOfType(none, texture));  // made here, lies in no cell
    // This is a copy of the handle and not the cell, so the match below must come from the module
    // it refers to.
    Handle<Module> current = parent.children[0];
    Handle<Module> other(new TreeModule(17));
    EXPECT_TRUE(parent.SetChildOfType(current, other));
    EXPECT_EQ(parent.children[0], other);
}

TEST(Module, RemovingChildrenEmptiesTheirCells) {
    TreeModule parent;
    for (const char* label : {"A", "B", "C"})
        parent.AddChild(label);
    EXPECT_TRUE(parent.RemoveChildByName("B", ModuleType::kAny));
    EXPECT_TRUE(parent.children[1].IsEmpty());
    EXPECT_EQ(parent.RemoveAllChildren(), 3u);  // an emptied cell still counts
    // Removal clears cells without shrinking the list, so the indices of the remaining children do
    // not move.
    EXPECT_EQ(parent.GetChildCount(), 3u);
    for (auto& cell : parent.children)
        EXPECT_TRUE(cell.IsEmpty());
    EXPECT_EQ(parent.GetChildName(0).Length(), 0u);
}

TEST(Module, FindChildMatchesWholeStepsAndKinds) {
    TreeModule parent;
    parent.AddChild("Cam", 12);
    parent.AddChild("Camera", 17);
    parent.AddChild("Camera", 12);
    // Kind and name must both fit: "./Camera/Focus Distance" gives index 1 for any kind, but 2 for
    // kind 12, since cell 1 is kind 17. "Came" fails because a partial step is no match, and
    // "./Cam/x" stops at the whole step "Cam".
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t expected;
    } cases[] = {
        {"Camera", ModuleType::kAny, 1},    {"./Camera", ModuleType::kAny, 1},
        {"./Camera/", ModuleType::kAny, 1}, {"./Camera/Focus Distance", ModuleType::kAny, 1},
        {"./Camera/Focus Distance", 12, 2}, {"camera", ModuleType::kAny, -1},
        {"Came", ModuleType::kAny, -1},     {"./Cam/x", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parent.FindChild(c.name, c.kind), c.expected);
    }
    EXPECT_EQ(parent.GetChildAtPath("Camera", 12), parent.children[2]);
}

// The scene tree of a kernel: Kernel → "./Scenes/Room" → "./Models/Lamp" → "Visible".
struct SceneTree {
    // The prefixes make each level consume two steps: the kernel takes "./Scenes/Room", the room
    // takes "./Models/Lamp", and "Visible" is left for the lamp.
    TreeModule kernel{24, "./Scenes/"};
    Handle<TreeModule> room;
    Handle<TreeModule> lamp;
    SceneTree() {
        kernel.SetLabel("Default Kernel");
        room = kernel.AddChild("Room", 11, "./Models/");
        lamp = room->AddChild("Lamp", 14);
    }
};

TEST(ModulePaths, SetParameterReachesTheLeafWithItsAncestorsInTheContext) {
    SceneTree tree;
    ModuleGroup context;
    EXPECT_TRUE(tree.kernel.SetParameterAtPath("./Scenes/Room/Models/Lamp/Visible",
                                               ParameterValue::Boolean(true), &context));
    EXPECT_TRUE(tree.lamp->visible);
    // Only the ancestors are listed, outermost first; the lamp that answers is not in the group.
    EXPECT_EQ(tree.lamp->seenContext, (std::vector<std::string>{"Default Kernel", "Room"}));
    // The ancestors are taken out again once the call returns. The refused call below checks the
    // same for failure, so one group can serve several calls.
    EXPECT_EQ(context.Members().Size(), 0);

    tree.lamp->refuse = true;
    EXPECT_FALSE(tree.kernel.SetParameterAtPath("./Scenes/Room/Models/Lamp/Visible",
                                                ParameterValue::Boolean(false), &context));
    EXPECT_EQ(tree.lamp->seenContext.size(), 2u);
    EXPECT_EQ(context.Members().Size(), 0);
    EXPECT_TRUE(tree.lamp->visible);

    ParameterValue value;
    EXPECT_TRUE(
        tree.kernel.GetParameterAtPath("./Scenes/Room/Models/Lamp/Visible", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    EXPECT_EQ(tree.kernel.GetParameterTypeAtPath("./Scenes/Room/Models/Lamp/Visible", nullptr),
              ParameterType::kBoolean);
}

TEST(ModulePaths, PathsThatDoNotDescendGetOnlyTheOwnAnswer) {
    TreeModule parent;
    auto room = parent.AddChild("Room");
    const ParameterValue on = ParameterValue::Boolean(true);
    // Reasons differ: "./Room" leaves nothing after the child's name, "Room/Visible" lacks the
    // leading "./", and "./room/Visible" differs in case. The parent is then asked for the whole
    // text as a parameter name and refuses.
    for (const char* path : {"./", ".//x", "./Room", "Room/Visible", "./room/Visible"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(parent.SetParameterAtPath(path, on, nullptr));
    }
    EXPECT_FALSE(room->visible);
    EXPECT_TRUE(parent.SetParameterAtPath("./Room/Visible", on, nullptr));
    EXPECT_TRUE(room->visible);
    // A trailing "/" chooses the child and asks it with the empty name.
    EXPECT_FALSE(parent.SetParameterAtPath("./Room/", on, nullptr));
}

TEST(ModulePaths, TheFirstMatchingChildIsTheOnlyOneAsked) {
    TreeModule parent;
    auto room = parent.AddChild("Room");
    // This label also fits the path below, but Room comes earlier in the list and matches its
    // first step, so the search ends there.
    auto roomLamp = parent.AddChild("Room/Lamp");
    room->refuse = true;
    ModuleGroup context;
    EXPECT_FALSE(
        parent.SetParameterAtPath("./Room/Lamp/Visible", ParameterValue::Boolean(true), &context));
    EXPECT_FALSE(roomLamp->visible);
    EXPECT_EQ(context.Members().Size(), 0);
    // Asked for "./Lamp/Visible", the child Room has no child Lamp: nothing reaches a leaf.
    EXPECT_TRUE(room->seenContext.empty());
}

TEST(ModulePaths, CommandArgumentsWithSlashesReachTheChildAsAPath) {
    TreeModule parent;
    auto child = parent.AddChild("Child");
    EXPECT_TRUE(parent.ExecuteCommandAtPath("./Child/Ping a/b.xml", nullptr));
    // The remainder holds a slash, so it is passed on as a path with "./" restored. "Ping now" has
    // none and arrives as a bare name.
    EXPECT_EQ(child->lastCommand, "./Ping a/b.xml");
    EXPECT_TRUE(parent.ExecuteCommandAtPath("./Child/Ping now", nullptr));
    EXPECT_EQ(child->lastCommand, "Ping now");
    EXPECT_TRUE(parent.HasCommandAtPath("./Child/Ping", nullptr));
    EXPECT_FALSE(parent.HasCommandAtPath("./Child/Pong", nullptr));
}

TEST(ModulePaths, NameListsPutEachChildsNamesBelowIt) {
    Module plain;
    TreeModule parent;
    parent.AddChild("A");
    // A label that already starts with "./" gets no second one, so it lists as "./B/Visible", just
    // like the plain label "A".
    parent.AddChild("./B");
    auto c = parent.AddChild("C");
    c->AddChild("D");
    const Array<String> names = parent.GetParameterNamesAtPath(nullptr);
    std::vector<std::string> got;
    for (const String& name : names)
        got.push_back(name.CStr());
    // A module's own names come first, then each child's whole subtree in list order, so D follows
    // C directly.
    EXPECT_EQ(got, (std::vector<std::string>{"Visible", "./A/Visible", "./B/Visible", "./C/Visible",
                                             "./C/D/Visible"}));
}

TEST(ModulePaths, ChildPathsReplaceAndFindDeepChildren) {
    SceneTree tree;
    Handle<Module> lamp2(new TreeModule(14));
    // The label is needed because the removal further down finds the replacement by the name
    // "Lamp". Its kind 14 equals the old lamp's, as replacing a child requires.
    lamp2->SetLabel("Lamp");
    EXPECT_EQ(tree.kernel.GetChildAtPath("./Scenes/Room/Models/Lamp", ModuleType::kAny), tree.lamp);
    EXPECT_TRUE(tree.kernel.SetChildAtPath("./Scenes/Room/Models/Lamp", lamp2, ModuleType::kAny));
    EXPECT_EQ(tree.room->children[0], lamp2);
    // The kind applies at every level: the scene on the way is no model.
    EXPECT_FALSE(tree.kernel.RemoveChildAtPath("./Scenes/Room/Models/Lamp", 14));
    // Asked from the room, the path has a single level to match, and the lamp there is of kind 14.
    EXPECT_TRUE(tree.room->RemoveChildAtPath("./Models/Lamp", 14));
    EXPECT_TRUE(tree.room->children[0].IsEmpty());
    // Any kind matches the first step of a longer path already: the scene itself goes.
    EXPECT_TRUE(tree.kernel.RemoveChildAtPath("./Scenes/Room/Models/Lamp", ModuleType::kAny));
    EXPECT_TRUE(tree.kernel.children[0].IsEmpty());
}

TEST(ToChildPath, FoldersOfLabelsAndPaths) {
    struct Case {
        // A trailing slash is kept as it is only when the text already starts with "./". "X/" is
        // treated as a label and gets both ends added, giving "./X//".
        const char* text;
        const char* expected;
    } cases[] = {{"", ""},         {"X", "./X/"}, {"./X", "./X/"},
                 {"./X/", "./X/"}, {"./", "./"},  {"X/", "./X//"}};
    for (const Case& c : cases)
        EXPECT_STREQ(ToChildPath(c.text).CStr(), c.expected);

    Array<String> names;
    for (const char* name : {"./Stop Tracing", "Reset", "./"})
        names.Append(name);
    // A leading "./" is dropped from each name before joining, so the bare "./" becomes the folder
    // itself. An empty prefix, tried below, changes nothing.
    PrependPath(names, "./Ray Tracers/Standard/");
    EXPECT_STREQ(names[0].CStr(), "./Ray Tracers/Standard/Stop Tracing");
    EXPECT_STREQ(names[1].CStr(), "./Ray Tracers/Standard/Reset");
    EXPECT_STREQ(names[2].CStr(), "./Ray Tracers/Standard/");
    PrependPath(names, "");
    EXPECT_STREQ(names[1].CStr(), "./Ray Tracers/Standard/Reset");
}

TEST(ModuleGroup, MembersAnswerNewestFirst) {
    // Declared before the group, so both modules outlive the plain pointers it holds to them.
    TreeModule a, b;
    a.SetLabel("A");
    b.SetLabel("Default Kernel");
    ModuleGroup group;
    EXPECT_EQ(group.GetType(), 1u);
    EXPECT_EQ(group.FindByLabel("Default Kernel"), nullptr);
    group.Members().Append(&a);
    group.Members().Append(&b);
    EXPECT_TRUE(group.SetParameterAtPath("Visible", ParameterValue::Boolean(true), nullptr));
    EXPECT_TRUE(b.visible);
    EXPECT_FALSE(a.visible);
    // The member added last is asked first; once it refuses, the request goes on to the older one.
    b.refuse = true;
    EXPECT_TRUE(group.SetParameterAtPath("Visible", ParameterValue::Boolean(true), nullptr));
    EXPECT_TRUE(a.visible);
    EXPECT_FALSE(group.HasParameterAtPath("Visible", nullptr));  // not asked of members
    EXPECT_EQ(group.FindByLabel("Default Kernel"), &b);
    // Both members list "Visible", and the duplicate is kept.
    EXPECT_EQ(group.GetParameterNamesAtPath(nullptr).Size(), 2);
}

}  // namespace
}  // namespace vsdk
