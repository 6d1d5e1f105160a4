// test_model.cpp: the model's children, parameters, commands, copies, bounds and moves.
// Components here are small test subclasses of the kind bases; the Linker holds test entries.
#include "scene/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/geometry_primitive.h"
#include "interiors/interior.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/model_package.h"
#include "support/box_surface.h"
#include "support/expect.h"
#include "support/linker_entry.h"
#include "surfaces/surface.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

using test_support::BoxShape;
using test_support::ExpectPoint;
using test_support::ToTexts;
using test_support::Translation;
using test_support::TurnAndMove;

using Texts = std::vector<std::string>;

// A surface over a box shape that records the edits it is asked for and may bake frames.
class TestSurface : public Surface {
  public:
    // The flag is what ApplyTransform will answer, which decides whether CommitPosition resets the
    // model's frame. The unit box from (0, 0, 0) to (1, 1, 1) is the shape whose corners the
    // bounds tests work out.
    explicit TestSurface(bool bakes = false) : m_bakes(bakes) {
        SetShape(Handle<GeometryPrimitive>(new BoxShape({0, 0, 0}, {1, 1, 1})));
    }
    // The copy is a separate object that takes over the recorded fields too, so a test can tell it
    // from its source by address.
    Handle<Module> Clone() const override { return Handle<Module>(new TestSurface(*this)); }
    // The transform is recorded whether or not it is accepted, and the box itself stays where it
    // is. Only the return value says that the surface took the move over.
    bool ApplyTransform(const Transform& t) override {
        baked = t;
        return m_bakes;
    }
    bool Subdivide(Array<Point2D>* channel) override { return Record("Subdivide", channel); }
    bool FlipNormals(Array<Point2D>* channel) override { return Record("Flip Normals", channel); }
    bool WeldVertices(float tolerance, Array<Point2D>* channel) override {
        weldTolerance = tolerance;
        return Record("Weld Vertices", channel);
    }

    // The starting values mean "no edit arrived": an empty text here and −1 for the tolerance,
    // which the refused commands are checked against.
    std::string lastEdit;
    // Kept for comparing addresses only. When the model has no map channel the list passed in may
    // be gone after the command, so it must not be read through this pointer.
    Array<Point2D>* lastChannel = nullptr;
    float weldTolerance = -1.0f;
    Transform baked;

  private:
    // Every edit is reported as done, so a false result from ExecuteCommand in these tests means
    // that the command did not reach the surface.
    bool Record(const char* edit, Array<Point2D>* channel) {
        lastEdit = edit;
        lastChannel = channel;
        return true;
    }
    bool m_bakes;
};

// A component of any kind that can be cloned; named as the Linker registers it.
template <class Kind>
class TestComponent : public Kind {
  public:
    // Only the pointer is kept, so the text must outlive the component and its clones; the callers
    // pass string literals.
    explicit TestComponent(const char* name) : m_name(name) {}
    // A component without a label is listed and addressed by this name, which is how
    // "./Glass/Reset" finds a material that was never labelled.
    String GetName() const override { return m_name; }
    // A module without such an override, like the plain Interior in the clone test, has no copy to
    // offer and leaves its cell empty in a cloned model.
    Handle<Module> Clone() const override { return Handle<Module>(new TestComponent(*this)); }

  private:
    const char* m_name;
};

// The surface does not bake, so the frame alone places the unit box: Translation(0, 5, 0) puts it
// between (0, 5, 0) and (1, 6, 1).
Handle<Model> BoxModel(const Transform& frame) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new TestSurface());
    model->frame = frame;
    return model;
}

using test_support::Entry;

// A kernel holding a Linker with a few test entries, recorded in a path context as the
// kernel's own path walk records it.
class LinkerContext {
  public:
    LinkerContext() : m_linker(new Linker()), m_kernel(m_linker, Handle<LogStream>()) {
        m_linker->AddTemplate(
            Entry([] { return "Test Material"; }, ModuleType::kMaterial,
                  []() -> Module* { return new TestComponent<Material>("Test Material"); }));
        m_linker->AddTemplate(
            Entry([] { return "Glass"; }, ModuleType::kMaterial,
                  []() -> Module* { return new TestComponent<Material>("Glass"); }));
        // The entry is called "Box", but TestSurface keeps the name of the base class. A surface
        // made by "Set Box" therefore still reads "Null Surface".
        m_linker->AddTemplate(Entry([] { return "Box"; }, ModuleType::kSurface,
                                    []() -> Module* { return new TestSurface(); }));
        m_linker->AddTemplate(Entry(
            [] { return "Alpha Mapping"; }, ModuleType::kAcceptanceModifier,
            []() -> Module* { return new TestComponent<AcceptanceModifier>("Alpha Mapping"); }));
        // The context holds the address of a member, so an object of this class must stay where it
        // was built.
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Get() { return &m_context; }

  private:
    // The order of these members matters. The kernel is built from the Linker, and the context,
    // which points at the kernel, is destroyed before it.
    Handle<Linker> m_linker;
    Kernel m_kernel;
    ModuleGroup m_context;
};

TEST(Model, NewModelIsADefaultModelWithSevenNullComponents) {
    Model model;
    EXPECT_EQ(model.GetType(), 14u);
    EXPECT_EQ(model.GetName(), "Default Model");
    EXPECT_EQ(model.GetLabel(), "Default Model");
    EXPECT_EQ(model.GetVersion(), "");
    EXPECT_EQ(model.frame.type, Transform::kOrthonormal);
    // 63 is the six low bits, 1 + 2 + 4 + 8 + 16 + 32, one for each flag that starts on. The
    // seventh flag, Exit Blocker, starts off.
    EXPECT_EQ(model.flags, 63);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_FALSE(model.IsPackage());
    // A plain model holds no packaged model: both cells are null, and setting one is refused
    // instead of being dropped unnoticed.
    EXPECT_EQ(model.GetPackagedModelCell(), nullptr);
    EXPECT_EQ(model.GetPackagedModelCellConst(), nullptr);
    EXPECT_FALSE(model.SetPackagedModel(Handle<Model>(new Model())));
    EXPECT_EQ(model.GetInstanceCount(), 0);
    EXPECT_EQ(model.GetInstanceFrame(0), nullptr);
    Point3D min{7, 7, 7}, max{7, 7, 7};
    EXPECT_FALSE(model.GetBounds(min, max));
    EXPECT_EQ(min.x, 7.0f) << "no box: the outputs stay";

    EXPECT_EQ(model.GetChildCount(), 7u);
    EXPECT_EQ(ToTexts(model.GetChildNames()),
              (Texts{"Null Surface", "Null Material", "Null Emittance", "Null Interior",
                     "Null Acceptance Modifier", "Null Intersection Modifier",
                     "Null Radiance Modifier"}));
    // With no sub-models, index 7 is the first one past the seven components; it gives an empty
    // name and a null cell.
    EXPECT_EQ(model.GetChildName(7), "");
    EXPECT_EQ(model.GetChildCell(7), nullptr);
}

TEST(Model, EnabledSwitchIsFlagBitZero) {
    Model model;
    EXPECT_TRUE(model.SetEnabled(0));
    EXPECT_EQ(model.flags, 62);
    EXPECT_FALSE(model.IsEnabled());
    // Any non-zero number switches the model on, and the number itself is not stored: 62 goes back
    // to 63.
    EXPECT_TRUE(model.SetEnabled(5));
    EXPECT_EQ(model.flags, 63);
}

TEST(Model, NineParametersWithTheirTypesAndHelpTexts) {
    struct Case {
        const char* name;
        uint32_t type;
        const char* help;
    };
    // The order of the rows is checked too, since the names gathered from them must equal the list
    // that the model returns.
    const Case cases[] = {
        {"Map Channel", 2000,
         "Used in assigning texture coordinates in the case of a material with bitmaps."},
        {"Frame", 1001,
         "The position and orientation of the surface is set according to this homogeneous "
         "3x4 matrix. Edit with caution!"},
        {"Enabled", 1,
         "If false, the object will not participate in the intersection procedures and not "
         "actually rendered. Tip: a nice trick is to disable an object which still casts some "
         "light."},
        {"Visible", 1,
         "If false, the object will not be visible. Tip: although an object may be invisible "
         "it will still participate in the indirect lighting computations and shadows."},
        {"Shadow Caster", 1, "If true, then this surface casts shadows."},
        {"Shadow Receiver", 1, "If true, then this surface receives shadows."},
        {"Caustics Transmitter", 1,
         "If true, then this surface can produce caustics (on another one). Note that "
         "caustics can be internally produced only if the surface is a reflector or "
         "refractor."},
        {"Caustics Receiver", 1,
         "If true, then this surface can show caustics (produced by another one). Note that "
         "caustics can be internally shown only if the surface is a diffuser."},
        {"Exit Blocker", 1,
         "If true, then this surface blocks the light going from outside to inside. The "
         "normal direction shows the outside area."},
    };
    Model model;
    Texts expectedNames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectedNames.push_back(c.name);
        EXPECT_EQ(model.GetParameterType(c.name, nullptr), c.type);
        EXPECT_EQ(model.GetParameterDescription(c.name, nullptr), c.help);
        ParameterValue value;
        EXPECT_TRUE(model.GetParameter(c.name, value, nullptr));
    }
    EXPECT_EQ(ToTexts(model.GetParameterNames(nullptr)), expectedNames);

    // Names must match exactly, in case and without a trailing space.
    for (const char* other : {"enabled", "Frame ", "Alias", ""}) {
        SCOPED_TRACE(other);
        // The 3 shows that a failed read leaves the caller's value alone; the type and the help
        // text of an unknown name read as 0 and empty.
        ParameterValue value = ParameterValue::Integer(3);
        EXPECT_FALSE(model.GetParameter(other, value, nullptr));
        EXPECT_EQ(value.GetInteger(), 3);
        EXPECT_FALSE(model.SetParameter(other, ParameterValue::Boolean(false), nullptr));
        EXPECT_EQ(model.GetParameterType(other, nullptr), 0u);
        EXPECT_EQ(model.GetParameterDescription(other, nullptr), "");
    }
    EXPECT_EQ(model.flags, 63);
}

TEST(Model, FlagParametersReadAndWriteTheirOwnBit) {
    struct Case {
        const char* name;
        uint8_t bit;
        bool initial;
    };
    const Case cases[] = {
        {"Enabled", Model::kEnabled, true},
        {"Visible", Model::kVisible, true},
        {"Shadow Caster", Model::kShadowCaster, true},
        {"Shadow Receiver", Model::kShadowReceiver, true},
        {"Caustics Transmitter", Model::kCausticsTransmitter, true},
        {"Caustics Receiver", Model::kCausticsReceiver, true},
        {"Exit Blocker", Model::kExitBlocker, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each row, so that the flags start from 63 and the check of a single
        // bit holds.
        Model model;
        ParameterValue value;
        ASSERT_TRUE(model.GetParameter(c.name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
        EXPECT_EQ(value.GetBoolean(), c.initial);
        EXPECT_TRUE(model.SetParameter(c.name, ParameterValue::Boolean(!c.initial), nullptr));
        // The exclusive or covers both directions: for "Enabled" 63 ^ 1 is 62, a bit cleared,
        // while for "Exit Blocker", which starts off, it adds a bit.
        EXPECT_EQ(model.flags, 63 ^ c.bit) << "only this bit changed";
        ASSERT_TRUE(model.GetParameter(c.name, value, nullptr));
        EXPECT_EQ(value.GetBoolean(), !c.initial);
    }
}

TEST(Model, FlagRuleSetsOnTrueOrNonZeroScalarsOnly) {
    // The two reference rows point at these values, so they must live as long as the table.
    ParameterValue integerOne = ParameterValue::Integer(1);
    ParameterValue booleanFalse = ParameterValue::Boolean(false);
    struct Case {
        const char* what;
        ParameterValue value;
        bool sets;
    };
    const Case cases[] = {
        {"true", ParameterValue::Boolean(true), true},
        {"false", ParameterValue::Boolean(false), false},
        {"integer -2", ParameterValue::Integer(-2), true},
        {"integer 0", ParameterValue::Integer(0), false},
        {"real 0.5", ParameterValue::Real(0.5f), true},
        {"real 0", ParameterValue::Real(0.0f), false},
        {"transform", ParameterValue::FromTransform(Transform()), false},
        {"empty", ParameterValue(), false},
        {"reference to 1", ParameterValue::ReferenceTo(integerOne), true},
        {"reference to false", ParameterValue::ReferenceTo(booleanFalse), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from both states shows that a value that does not set the flag clears it, and
        // does not merely leave it alone.
        for (const bool before : {false, true}) {
            Model model;
            model.SetEnabled(before);
            // A transform and an empty value are accepted and clear the flag; they are not refused
            // the way an unreadable text is.
            EXPECT_TRUE(model.SetParameter("Enabled", c.value, nullptr));
            EXPECT_EQ(model.IsEnabled(), c.sets);
        }
    }
    // A text must be an integer, as files write the flag; any other is refused.
    for (const bool before : {false, true}) {
        Model model;
        model.SetEnabled(before);
        for (const char* text : {"true", "yes", "", "1.5abc", "nan"}) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(model.SetParameter("Enabled", ParameterValue(text), nullptr));
            EXPECT_EQ(model.IsEnabled(), before);
        }
        // The text for the opposite state is used, so an accepted text has to change the flag to
        // pass.
        EXPECT_TRUE(model.SetParameter("Enabled", ParameterValue(before ? "0" : "1"), nullptr));
        EXPECT_EQ(model.IsEnabled(), !before);
    }
}

TEST(Model, MapChannelIsAnOwnCopyOfTheListGiven) {
    Model model;
    ParameterValue value;
    ASSERT_TRUE(model.GetParameter("Map Channel", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_EQ(value.GetList(), Handle<Array<Point2D>>::Default()) << "the shared empty list";

    // A borrowed view of storage that goes away after the call.
    std::vector<Point2D> storage = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    Array<Point2D> view;
    view.SetBorrowed(storage.data(), 2);
    view.SetSize(2);
    EXPECT_TRUE(model.SetParameter("Map Channel", ParameterValue::List(&view), nullptr));
    // If the model had kept the view, its list would now read 9 instead of 0.75.
    storage.assign({{9, 9}, {9, 9}});
    // This second handle keeps the first list alive when the model switches to another one below.
    const Handle<Array<Point2D>> first = model.mapChannel;
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_FALSE(first->IsBorrowed());
    ASSERT_EQ(first->Size(), 2);
    EXPECT_EQ((*first)[1].x, 0.75f);
    ASSERT_TRUE(model.GetParameter("Map Channel", value, nullptr));
    // Reading hands out the model's own list, not another copy, so the pointer equals the
    // handle's.
    EXPECT_EQ(value.GetList(), first.Get());

    // A new list replaces the handle; whoever held the old list keeps it.
    Array<Point2D> other;
    other.Append({0.5f, 0.5f});
    EXPECT_TRUE(model.SetParameter("Map Channel", ParameterValue::List(&other), nullptr));
    EXPECT_NE(model.mapChannel.Get(), first.Get());
    EXPECT_EQ(first->Size(), 2);
    EXPECT_EQ(model.mapChannel->Size(), 1);

    // A value that is not a list, or is a null list, is refused. This differs from an empty list,
    // which is accepted further down.
    EXPECT_FALSE(model.SetParameter("Map Channel", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(model.SetParameter("Map Channel", ParameterValue::List(nullptr), nullptr));
    EXPECT_EQ(model.mapChannel->Size(), 1) << "refused values change nothing";

    // An empty list empties the handle instead of storing a list of size 0, so the parameter reads
    // as the shared empty list again, as in a new model.
    Array<Point2D> empty;
    EXPECT_TRUE(model.SetParameter("Map Channel", ParameterValue::List(&empty), nullptr));
    EXPECT_TRUE(model.mapChannel.IsEmpty());
    ASSERT_TRUE(model.GetParameter("Map Channel", value, nullptr));
    EXPECT_EQ(value.GetList(), Handle<Array<Point2D>>::Default());
}

TEST(Model, FrameParameterReplacesTheWholeFrameButMovesNoSubModel) {
    Model model;
    model.subModels.Append(BoxModel(Translation(0, 2, 0)));
    Transform frame = TurnAndMove(1, 2, 3);
    // The type is set by hand to one that a new model does not have, which shows that it is copied
    // along with the matrix.
    frame.type = Transform::kGeneral;
    EXPECT_TRUE(model.SetParameter("Frame", ParameterValue::FromTransform(frame), nullptr));
    EXPECT_EQ(model.frame.type, Transform::kGeneral);
    ExpectPoint(model.frame.translation, {1, 2, 3});
    // Column 0 is where the x axis goes: the quarter turn takes (1, 0, 0) to (0, 1, 0).
    ExpectPoint(model.frame.Column(0), {0, 1, 0});
    // Sub-models stay put when the parameter is written; ApplyTransform is the call that carries
    // them along.
    ExpectPoint(model.subModels[0]->frame.translation, {0, 2, 0});

    ParameterValue value;
    ASSERT_TRUE(model.GetParameter("Frame", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kTransform);
    ExpectPoint(value.GetTransform().translation, {1, 2, 3});

    // Any other value reads as the identity.
    EXPECT_TRUE(model.SetParameter("Frame", ParameterValue::Integer(4), nullptr));
    ExpectPoint(model.frame.translation, {0, 0, 0});
    ExpectPoint(model.frame.Column(0), {1, 0, 0});
}

TEST(Model, OneParameterGroupHoldsTheFirstSixFlags) {
    const Model model;
    EXPECT_EQ(model.GetParameterGroupCount(), 1u);
    EXPECT_EQ(model.GetParameterGroupName(0), "Model Flags");
    EXPECT_EQ(model.GetParameterGroupSize(0), 6u);
    Texts items;
    // The loop goes one past the end. Item 6 is empty and has no flag, so Exit Blocker can be
    // reached as a parameter but is not listed in the group.
    for (uint32_t i = 0; i < 7; ++i) {
        items.push_back(model.GetParameterGroupItem(0, i).CStr());
        EXPECT_EQ(model.GetParameterGroupItemFlag(0, i), i < 6) << i;
    }
    EXPECT_EQ(items, (Texts{"Enabled", "Visible", "Shadow Caster", "Shadow Receiver",
                            "Caustics Transmitter", "Caustics Receiver", ""}));
    EXPECT_EQ(model.GetParameterGroupName(1), "");
    EXPECT_EQ(model.GetParameterGroupSize(1), 0u);
    EXPECT_EQ(model.GetParameterGroupItem(1, 0), "");
    EXPECT_FALSE(model.GetParameterGroupItemFlag(1, 0));
}

TEST(Model, CommandNamesListEachComponentInListingOrder) {
    Model model;
    // The intersection modifier comes before the acceptance modifier here, the reverse of their
    // order among the children.
    const Texts withoutLinker = {
        "./Null Surface/Reset",
        "./Null Surface/Subdivide",
        "./Null Surface/Flip Normals",
        "./Null Surface/Weld Vertices",
        "./Null Material/Reset",
        "./Null Emittance/Reset",
        "./Null Interior/Reset",
        "./Null Intersection Modifier/Reset",
        "./Null Acceptance Modifier/Reset",
        "./Null Radiance Modifier/Reset",
    };
    EXPECT_EQ(ToTexts(model.GetCommandNames(nullptr)), withoutLinker);
    // A path context in which no Linker can be found gives the same list as no context.
    ModuleGroup noLinker;
    EXPECT_EQ(ToTexts(model.GetCommandNames(&noLinker)), withoutLinker);

    // With a Linker every module of the kind is offered, except the one in the cell.
    LinkerContext context;
    // The label of the module in the cell becomes part of the path, and "Set Glass" drops out
    // because Glass is already there. "Set Alpha Mapping" is listed for the acceptance cell alone,
    // though the intersection cell accepts it when it is executed.
    model.material = Handle<Material>(new TestComponent<Material>("Glass"));
    EXPECT_EQ(ToTexts(model.GetCommandNames(context.Get())),
              (Texts{
                  "./Null Surface/Set Box",
                  "./Null Surface/Reset",
                  "./Null Surface/Subdivide",
                  "./Null Surface/Flip Normals",
                  "./Null Surface/Weld Vertices",
                  "./Glass/Set Test Material",
                  "./Glass/Reset",
                  "./Null Emittance/Reset",
                  "./Null Interior/Reset",
                  "./Null Intersection Modifier/Reset",
                  "./Null Acceptance Modifier/Set Alpha Mapping",
                  "./Null Acceptance Modifier/Reset",
                  "./Null Radiance Modifier/Reset",
              }));
}

TEST(Model, SetCommandsFillAComponentWithANewModuleOfItsKind) {
    // The values index the cells array below, with kNone taking slot 0, so the order here and
    // there must agree.
    enum Cell { kNone, kSurface, kMaterial, kAcceptance, kIntersection };
    struct Case {
        const char* command;
        bool withContext;
        bool result;
        Cell filled;
        const char* name;
    };
    // A command is "./", the label of the cell, and "Set " with the registered name, all matched
    // exactly. A lost prefix, a small "set", an empty name or a further path part makes it fail.
    // So does a module of another kind or a call without a context, and then every cell stays
    // empty.
    const Case cases[] = {
        {"./Null Material/Set Test Material", true, true, kMaterial, "Test Material"},
        {"./Null Material/Set Test Material", false, false, kNone, ""},
        {"./Null Surface/Set Box", true, true, kSurface, "Null Surface"},
        {"./Null Surface/Set Test Material", true, false, kNone, ""},
        {"./Null Material/Set Unknown", true, false, kNone, ""},
        {"./Null Material/Set ", true, false, kNone, ""},
        {"./Null Material/set Test Material", true, false, kNone, ""},
        {"./Nothing/Set Test Material", true, false, kNone, ""},
        {"Null Material/Set Test Material", true, false, kNone, ""},
        {"./Null Material/Set Test Material/More", true, false, kNone, ""},
        {"./Null Acceptance Modifier/Set Alpha Mapping", true, true, kAcceptance, "Alpha Mapping"},
        // An acceptance modifier is what the Linker finds for "Alpha Mapping" in the
        // intersection cell; the shared modifier base lets it sit there.
        {"./Null Intersection Modifier/Set Alpha Mapping", true, true, kIntersection,
         "Alpha Mapping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        LinkerContext context;
        Model model;
        EXPECT_EQ(model.ExecuteCommand(c.command, c.withContext ? context.Get() : nullptr),
                  c.result);
        // Slot 0 is a placeholder that the loop skips; for a refused command the loop thus expects
        // all four cells to be empty.
        const Handle<Module>* cells[] = {nullptr, &model.surface, &model.material,
                                         &model.acceptanceModifier, &model.intersectionModifier};
        for (int cell = kSurface; cell <= kIntersection; ++cell) {
            EXPECT_EQ(cells[cell]->IsEmpty(), cell != c.filled) << cell;
        }
        if (c.filled == kNone) continue;
        EXPECT_EQ((*cells[c.filled])->GetName(), c.name);
        // In these tests the count word reads 6 when one handle owns the object, so the cell is
        // the new module's only owner.
        EXPECT_EQ(cells[c.filled]->GetCountWord(), 6u) << "a new owning handle";
        // The command sets no label, so the new component is addressed by its name from then on.
        EXPECT_TRUE((*cells[c.filled])->GetLabelRef().IsEmpty());
    }
}

TEST(Model, ResetEmptiesTheComponentWithThatLabel) {
    Model model;
    const Handle<Material> glass(new TestComponent<Material>("Glass"));
    model.material = glass;
    model.surface = Handle<Surface>(new TestSurface());
    // A cell answers to the label of what it holds. "Null Material" addresses it only while it is
    // empty, as the last check shows.
    EXPECT_FALSE(model.ExecuteCommand("./Null Material/Reset", nullptr)) << "label is Glass";
    // The command must match to its end; a trailing space is enough to have it refused.
    EXPECT_FALSE(model.ExecuteCommand("./Glass/Reset ", nullptr));
    EXPECT_FALSE(model.material.IsEmpty());
    EXPECT_TRUE(model.ExecuteCommand("./Glass/Reset", nullptr)) << "no Linker needed";
    EXPECT_TRUE(model.material.IsEmpty());
    // The count is back to 6, which is the local handle alone; the material lives on because the
    // test still holds it.
    EXPECT_EQ(glass.GetCountWord(), 6u) << "the model's reference is released";
    EXPECT_FALSE(model.surface.IsEmpty());
    EXPECT_TRUE(model.ExecuteCommand("./Null Material/Reset", nullptr)) << "already empty";
}

TEST(Model, SurfaceCommandsReachTheSurfaceWithTheMapChannel) {
    struct Case {
        const char* command;
        const char* edit;
        float tolerance;
    };
    // The number after "Weld Vertices" is optional, and a missing or unreadable one gives 0.00001.
    // It has to follow a space, so "Weld Verticesx" is an unknown command. An empty edit text
    // marks the rows where nothing should reach the surface.
    const Case cases[] = {
        {"./Mesh/Subdivide", "Subdivide", -1.0f},
        {"./Mesh/Flip Normals", "Flip Normals", -1.0f},
        {"./Mesh/Weld Vertices", "Weld Vertices", 0.00001f},
        {"./Mesh/Weld Vertices 0.5", "Weld Vertices", 0.5f},
        {"./Mesh/Weld Vertices x", "Weld Vertices", 0.00001f},
        {"./Mesh/Smooth", "", -1.0f},
        {"./Mesh/Weld Verticesx", "", -1.0f},
        {"./Mesh/subdivide", "", -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const bool withChannel : {false, true}) {
            Model model;
            auto* surface = new TestSurface();
            // The label makes the surface answer to "./Mesh" instead of "./Null Surface".
            surface->SetLabel("Mesh");
            model.surface = Handle<Surface>(surface);
            // The list has no points but the handle is not empty, which is enough for the surface
            // to receive this very list.
            if (withChannel) model.mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
            EXPECT_EQ(model.ExecuteCommand(c.command, nullptr), *c.edit != '\0');
            EXPECT_EQ(surface->lastEdit, c.edit);
            EXPECT_EQ(surface->weldTolerance, c.tolerance);
            // A refused command passed no channel on, so there is nothing more to compare.
            if (*c.edit == '\0') continue;
            ASSERT_NE(surface->lastChannel, nullptr);
            if (withChannel) {
                EXPECT_EQ(surface->lastChannel, model.mapChannel.Get());
            } else {
                // The shared empty list stands for a missing channel in every model, and an edit
                // that wrote to it would show up in all of them. The surface gets another list
                // instead, and as this edit adds no points the model's handle stays empty.
                EXPECT_NE(surface->lastChannel, Handle<Array<Point2D>>::Default())
                    << "never the shared empty list";
                EXPECT_TRUE(model.mapChannel.IsEmpty());
            }
        }
    }
}

TEST(Model, SurfaceCommandOnAnEmptySurfaceLeavesABareSurface) {
    Model model;
    // The surface edits are known only under the surface's label, so this call fails without
    // touching the surface cell.
    EXPECT_FALSE(model.ExecuteCommand("./Null Material/Subdivide", nullptr));
    EXPECT_TRUE(model.surface.IsEmpty()) << "not addressed to the surface";
    // The command fails, yet it leaves something behind: the cell now holds a new surface of the
    // base class, which did not carry out the edit.
    EXPECT_FALSE(model.ExecuteCommand("./Null Surface/Subdivide", nullptr));
    ASSERT_FALSE(model.surface.IsEmpty());
    // It must be a separate object, because an edit of the shared default surface would reach each
    // place that reads an empty cell through it.
    EXPECT_NE(model.surface.Get(), Handle<Surface>::Default());
    EXPECT_EQ(model.surface->GetName(), "Null Surface");
}

TEST(Model, AModelCannotBecomeASubModelOfItself) {
    const Handle<Model> outer = BoxModel(Transform());
    const Handle<Model> inner = BoxModel(Transform());
    ASSERT_TRUE(outer->SetChildByName("", inner, 0));
    // Directly or through a sub-model: either would make the bounds recurse without end.
    EXPECT_FALSE(outer->SetChildByName("", outer, 0));
    // Here inner already sits under outer, so adding outer to it would close a loop of two models.
    // The check has to look down through the sub-models of the model being added, not just compare
    // the two.
    EXPECT_FALSE(inner->SetChildByName("", outer, 0));
    // A refused child leaves both lists as they were.
    EXPECT_EQ(outer->subModels.Size(), 1);
    EXPECT_EQ(inner->subModels.Size(), 0);
    // A model may still sit twice under one parent.
    EXPECT_TRUE(outer->SetChildByName("", inner, 0));
}

TEST(Model, ChildrenFileModulesByTheirOwnKind) {
    Model model;
    const Handle<Material> material(new TestComponent<Material>("Glass"));
    const Handle<Module> intersection(new TestComponent<IntersectionModifier>("Bump"));
    const Handle<Module> acceptance(new TestComponent<AcceptanceModifier>("Clip"));
    const Handle<Model> sub = BoxModel(Transform());
    sub->SetLabel("Wheel");
    // A package is filed among the sub-models like any other model.
    const Handle<Model> package(new ModelPackage());
    // The name and kind asked for are ignored.
    EXPECT_TRUE(model.SetChildByName("./Anything", material, ModuleType::kSurface));
    EXPECT_TRUE(model.SetChildByName("", intersection, 0));
    EXPECT_TRUE(model.SetChildByName("", acceptance, 0));
    EXPECT_TRUE(model.SetChildByName("", sub, 0));
    EXPECT_TRUE(model.SetChildByName("", package, 0));
    // A texture belongs to no cell of a model and an empty handle has no kind to go by, so both
    // are refused even though a kind was asked for.
    EXPECT_FALSE(model.SetChildByName("", Handle<Module>(new Texture()), ModuleType::kTexture));
    EXPECT_FALSE(model.SetChildByName("", Handle<Module>(), ModuleType::kMaterial));

    EXPECT_TRUE(model.material == material);
    // One handle reads 6 and a second adds 4, so 10 means the local handle and the model's cell:
    // the material was shared, not copied.
    EXPECT_EQ(material.GetCountWord(), 10u);
    EXPECT_TRUE(model.intersectionModifier == intersection);
    EXPECT_TRUE(model.acceptanceModifier == acceptance);
    ASSERT_EQ(model.subModels.Size(), 2);
    EXPECT_TRUE(model.subModels[0] == sub) << "the same object, shared";
    EXPECT_TRUE(model.subModels[1] == package);

    // Seven components, filled or not, and two sub-models. The components hold indices 0 to 6, so
    // the sub-models begin at 7.
    EXPECT_EQ(model.GetChildCount(), 9u);
    EXPECT_EQ(ToTexts(model.GetChildNames()),
              (Texts{"Null Surface", "Glass", "Null Emittance", "Null Interior", "Clip", "Bump",
                     "Null Radiance Modifier", "Wheel", "Model Package ()"}));
    // These addresses are taken after the last sub-model is added, because growing the array could
    // move its cells.
    const Handle<Module>* expectedCells[] = {
        &model.surface,          &model.material,           &model.emittance,
        &model.interior,         &model.acceptanceModifier, &model.intersectionModifier,
        &model.radianceModifier, &model.subModels[0],       &model.subModels[1]};
    // The cells are the model's own members, not copies, so replacing a handle through such a
    // pointer changes the model.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(model.GetChildCell(i), expectedCells[i]) << i;
    EXPECT_EQ(model.GetChildCell(9), nullptr);

    // A removed sub-model leaves an empty cell that reads as the shared default model.
    EXPECT_TRUE(model.RemoveChild(7));
    // The count stays at 9, so the package keeps index 8 and no later sub-model moves down.
    EXPECT_EQ(model.GetChildCount(), 9u);
    EXPECT_TRUE(model.subModels[0].IsEmpty());
    EXPECT_EQ(model.GetChildName(7), "Default Model");
    // Removing by name uses the component's current label or name, and empties the cell in the
    // same way.
    EXPECT_TRUE(model.RemoveChildByName("Glass", ModuleType::kAny));
    EXPECT_TRUE(model.material.IsEmpty());
}

TEST(Model, CommandsOfAChildReachItThroughItsPath) {
    Model model;
    auto* surface = new TestSurface();
    surface->SetLabel("Mesh");
    const Handle<Model> sub(new Model());
    sub->SetLabel("Wheel");
    sub->surface = Handle<Surface>(surface);
    model.subModels.Append(sub);
    // The path goes through the sub-model "Wheel", and what follows is run there as "./Mesh/Flip
    // Normals".
    EXPECT_TRUE(model.ExecuteCommandAtPath("./Wheel/Mesh/Flip Normals", nullptr));
    EXPECT_EQ(surface->lastEdit, "Flip Normals");
    EXPECT_TRUE(
        model.SetParameterAtPath("./Wheel/Visible", ParameterValue::Boolean(false), nullptr));
    // For parameters the last part of the path is the parameter name; the flag changes in the
    // sub-model, and the outer model keeps its own.
    EXPECT_FALSE(sub->HasFlag(Model::kVisible));
    EXPECT_TRUE(model.HasFlag(Model::kVisible));
}

TEST(Model, CloneCopiesComponentsAndSubModelsButSharesTheMapChannel) {
    Handle<Model> source(new Model());
    source->SetLabel("Car");
    source->frame = Translation(1, 2, 3);
    // This makes the flags 62, so a clone that merely kept its starting value of 63 would fail the
    // comparison.
    source->SetEnabled(0);
    source->surface = Handle<Surface>(new TestSurface());
    source->material = Handle<Material>(new TestComponent<Material>("Glass"));
    source->interior = Handle<Interior>(new Interior());  // cannot be cloned
    source->mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
    const Handle<Model> sub = BoxModel(Translation(0, 5, 0));
    source->subModels.Append(sub);
    // This empty cell tests the one place where the clone differs in shape from its source.
    source->subModels.Append(Handle<Model>());

    const Handle<Module> copy = source->Clone();
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_EQ(copy.GetCountWord(), 6u);
    ASSERT_EQ(copy->GetType(), ModuleType::kModel);
    // The reference points into the object owned by the handle above, which must stay in scope
    // while it is used.
    const Model& clone = *Handle<Model>::StaticCast(copy);
    EXPECT_EQ(clone.GetLabel(), "Car");
    EXPECT_EQ(clone.flags, source->flags);
    ExpectPoint(clone.frame.translation, {1, 2, 3});

    ASSERT_FALSE(clone.surface.IsEmpty());
    EXPECT_NE(clone.surface.Get(), source->surface.Get()) << "an independent object";
    ASSERT_FALSE(clone.material.IsEmpty());
    EXPECT_NE(clone.material.Get(), source->material.Get());
    EXPECT_EQ(clone.material->GetName(), "Glass");
    EXPECT_TRUE(clone.interior.IsEmpty()) << "a module without a clone ends empty";
    // An empty component stays empty in the clone, unlike an empty sub-model cell, which is filled
    // below.
    EXPECT_TRUE(clone.emittance.IsEmpty());
    EXPECT_TRUE(clone.mapChannel == source->mapChannel) << "the same list";

    ASSERT_EQ(clone.subModels.Size(), 2);
    // The sub-model is a new object with a surface of its own, so moving or editing the clone's
    // part does not touch the source's.
    EXPECT_FALSE(clone.subModels[0] == sub);
    EXPECT_NE(clone.subModels[0]->surface.Get(), sub->surface.Get()) << "cloned deeply";
    ExpectPoint(clone.subModels[0]->frame.translation, {0, 5, 0});
    ASSERT_FALSE(clone.subModels[1].IsEmpty()) << "an empty cell becomes a new model";
    EXPECT_NE(clone.subModels[1].Get(), Handle<Model>::Default());
    EXPECT_TRUE(source->subModels[1].IsEmpty()) << "the source keeps its empty cell";
}

TEST(Model, CopyWithFrameSharesComponentsAndMapChannel) {
    Model source;
    source.SetLabel("Car");
    // Exit Blocker is on and several usual flags are off, so the default 63 cannot pass for a
    // copy.
    source.flags = Model::kEnabled | Model::kExitBlocker;
    source.surface = Handle<Surface>(new TestSurface());
    source.material = Handle<Material>(new TestComponent<Material>("Glass"));
    source.emittance = Handle<Emittance>(new Emittance());
    source.interior = Handle<Interior>(new Interior());
    source.acceptanceModifier = Handle<HitModifier>(new AcceptanceModifier());
    source.intersectionModifier = Handle<HitModifier>(new IntersectionModifier());
    source.radianceModifier = Handle<RadianceModifier>(new RadianceModifier());
    source.mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
    source.subModels.Append(BoxModel(Transform()));
    Transform frame = TurnAndMove(4, 5, 6);
    frame.type = Transform::kGeneral;

    const Handle<Model> copy = source.CopyWithFrame(frame);
    EXPECT_EQ(copy.GetCountWord(), 6u);
    // The first kComponentCount child cells are the components. Equal handles mean the same
    // object, in contrast to Clone, which makes new components.
    for (uint32_t i = 0; i < Model::kComponentCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(*copy->GetChildCell(i) == *source.GetChildCell(i));
    }
    EXPECT_TRUE(copy->mapChannel == source.mapChannel);
    EXPECT_EQ(copy->frame.type, Transform::kGeneral);
    ExpectPoint(copy->frame.translation, {4, 5, 6});
    EXPECT_EQ(copy->flags, source.flags);
    // The label and the sub-models are left out of this copy, so it stands for the one object
    // under a new frame, not for the whole tree below it.
    EXPECT_TRUE(copy->GetLabelRef().IsEmpty());
    EXPECT_EQ(copy->subModels.Size(), 0);
}

TEST(Model, BoundsUniteTheSurfaceAndTheSubModelsEachUnderItsOwnFrame) {
    struct Case {
        const char* what;
        bool surface;
        int subModels;
        bool outer;
        bool found;
        Point3D min, max;
    };
    // The unit box: under (10, 0, 0) for the model, (0, 5, 0) for each sub-model; the outer
    // transform (0, 0, 100) applies to all of them.
    const Case cases[] = {
        {"nothing", false, 0, false, false, {}, {}},
        {"surface", true, 0, false, true, {10, 0, 0}, {11, 1, 1}},
        {"sub-model only", false, 1, false, true, {0, 5, 0}, {1, 6, 1}},
        {"both", true, 1, false, true, {0, 0, 0}, {11, 6, 1}},
        {"both, outer", true, 2, true, true, {0, 0, 100}, {11, 6, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        model.frame = Translation(10, 0, 0);
        if (c.surface) model.surface = Handle<Surface>(new TestSurface());
        // The model's frame does not carry over to its sub-models: their box starts at (0, 5, 0)
        // and not at (10, 5, 0).
        for (int i = 0; i < c.subModels; ++i)
            model.subModels.Append(BoxModel(Translation(0, 5, 0)));
        model.subModels.Append(Handle<Model>());  // the default model has no box
        // The 7s show that the outputs are left alone when no box is found, so a caller must look
        // at the result before using them.
        Point3D min{7, 7, 7}, max{7, 7, 7};
        const Transform outer = Translation(0, 0, 100);
        // The outer transform comes on top of each frame, which moves z from 0 and 1 to 100 and
        // 101.
        EXPECT_EQ(c.outer ? model.ComputeBounds(min, max, &outer) : model.GetBounds(min, max),
                  c.found);
        if (!c.found) {
            ExpectPoint(min, {7, 7, 7});
            continue;
        }
        // For the row "both" the corners (10, 0, 0) and (0, 5, 0) give the minimum (0, 0, 0), and
        // (11, 1, 1) and (1, 6, 1) give the maximum (11, 6, 1).
        ExpectPoint(min, c.min);
        ExpectPoint(max, c.max);
    }
}

TEST(Model, ApplyTransformMovesSubModelsByTheSameChange) {
    Model model;
    model.frame = Translation(1, 0, 0);
    model.surface = Handle<Surface>(new TestSurface());
    const Handle<Model> sub = BoxModel(Translation(0, 2, 0));
    const Handle<Model> inner = BoxModel(Translation(0, 0, 3));
    sub->subModels.Append(inner);
    model.subModels.Append(sub);
    model.subModels.Append(Handle<Model>());

    const Transform t = TurnAndMove(0, 0, 10);
    model.ApplyTransform(t);
    // Each frame f becomes t ∘ f: the quarter turn maps (x, y, z) to (−y, x, z).
    ExpectPoint(model.frame.translation, {0, 1, 10});
    // The turn takes (0, 2, 0) to (−2, 0, 0), and the move then adds 10 in z.
    ExpectPoint(sub->frame.translation, {-2, 0, 10});
    ExpectPoint(sub->frame.Column(0), {0, 1, 0});
    // The nested model gets the change once as well: 3 + 10 = 13. Frames are not relative to the
    // parent's, so each level has to be moved itself.
    ExpectPoint(inner->frame.translation, {0, 0, 13});
    ASSERT_FALSE(model.subModels[1].IsEmpty()) << "an empty cell gets a model to move";
    ExpectPoint(model.subModels[1]->frame.translation, {0, 0, 10});

    Point3D min, max;
    ASSERT_TRUE(model.GetBounds(min, max));
    // After the turn a unit box reaches from −1 to 0 in x. The model then covers (−1, 1, 10) to
    // (0, 2, 11), the sub-model (−3, 0, 10) to (−2, 1, 11), and the inner one (−1, 0, 13) to (0,
    // 1, 14); the union gives these corners.
    ExpectPoint(min, {-3, 0, 10});
    ExpectPoint(max, {0, 2, 14});
}

TEST(Model, CommitPositionBakesTheFrameIntoSurfacesThatCan) {
    Model model;
    model.frame = Translation(1, 0, 0);
    // The pointer is kept to read the baked transform later; the model's handle owns the surface.
    auto* baking = new TestSurface(true);
    model.surface = Handle<Surface>(baking);
    const Handle<Model> keeping = BoxModel(Translation(0, 2, 0));
    model.subModels.Append(keeping);
    model.subModels.Append(Handle<Model>());
    model.CommitPosition();
    // The surface receives the frame as it was before the reset. Once the surface has taken the
    // move over, the frame must become the identity, or the move would count twice.
    ExpectPoint(baking->baked.translation, {1, 0, 0});
    ExpectPoint(model.frame.translation, {0, 0, 0});
    EXPECT_EQ(model.frame.type, Transform::kOrthonormal);
    // The sub-model's surface cannot bake: its frame stays.
    ExpectPoint(keeping->frame.translation, {0, 2, 0});
    // As with ApplyTransform, the walk over the sub-models puts a new model into an empty cell.
    EXPECT_FALSE(model.subModels[1].IsEmpty());
}

}  // namespace
}  // namespace vsdk
