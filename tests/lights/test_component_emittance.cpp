// test_component_emittance.cpp: the emitter bridge's call records and answers, and the
// module around it: component folders, slot commands, typed parameters, groups and copies.
#include "lights/component_emittance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "interaction/hit_record.h"
#include "materials/material.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "support/test_program.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using Words = std::array<CallWord, EmissionCallWord::kCount>;

// What the recording object saw in its last call; it emits white wherever it can.
struct Capture {
    // Tests clear or inspect this to tell whether a call arrived at all: an empty name means the
    // object was never asked.
    std::string operation;
    // Kept as raw pointers and compared by address, so a record passes only if it points at the
    // caller's own objects, not at equal copies.
    Words words{};
    // Starts white, so the black that the Illuminates test expects can only come from a recorded
    // call.
    RGB colorAtCall{1, 1, 1};
};

class RecordingEmittance final : public LinkedEmittanceObject {
  public:
    // The capture is not owned and must outlive this object. The tests declare it before the
    // emitter, so it is destroyed after it.
    explicit RecordingEmittance(Capture* capture) : m_capture(capture) {}

    bool EvaluateEmission(const CallWord* record) const override {
        return Record("EvaluateEmission", record);
    }
    bool EvaluateScaledEmission(const CallWord* record) const override {
        return Record("EvaluateScaledEmission", record);
    }
    bool SampleEmission(const CallWord* record) const override {
        return Record("SampleEmission", record);
    }
    // The result of Record is ignored because this query answers with a number. 0.125 is exact in
    // binary, so the test can compare it with plain equality.
    float GetEmissionPDF(const CallWord* record) const override {
        Record("GetEmissionPDF", record);
        return 0.125f;
    }

  private:
    // Copies all the words before touching the colour, then saves the colour's incoming value and
    // overwrites it with white. The method can be const because it writes only through pointers.
    bool Record(const char* operation, const CallWord* record) const {
        m_capture->operation = operation;
        for (uint32_t i = 0; i < EmissionCallWord::kCount; ++i)
            m_capture->words[i] = record[i];
        // The PDF query carries no colour, so its word is null and must not be dereferenced.
        if (record[EmissionCallWord::kColor] != nullptr) {
            RGB& color = CallArgument<RGB>(record, EmissionCallWord::kColor);
            // Must come before the white is stored, or the value the caller passed in would be
            // lost.
            m_capture->colorAtCall = color;
            color = {1, 1, 1};
        }
        return true;
    }

    Capture* m_capture;
};

// Default arguments for one query. The output starts grey, a value that neither the recorder's
// white nor a cleared black would leave, so an untouched output can be recognised.
struct Arguments {
    HitRecord hit;
    Point3D v{0, 0, 2};
    Point3D direction{1, 0, 0};
    EmissionSample sample;
    RGB out{0.5f, 0.5f, 0.5f};
};

// Without a linked object, each yes/no query returns false and the PDF is zero. The output must
// also keep its grey: a refused query may not clear it.
TEST(PluginEmitter, EmptyLinkEmitsNothing) {
    const PluginEmitter emitter;
    Arguments a;
    EXPECT_FALSE(emitter.EvaluateEmission(a.hit, a.v, a.out));
    EXPECT_FALSE(emitter.EvaluateScaledEmission(a.hit, a.v, a.out));
    EXPECT_FALSE(emitter.Illuminates(a.hit, a.v));
    EXPECT_FALSE(emitter.SampleEmission(a.hit, a.sample, a.direction, a.out));
    EXPECT_EQ(emitter.GetEmissionPDF(a.hit, a.sample, a.v), 0.0f);
    EXPECT_EQ(a.out, (RGB{0.5f, 0.5f, 0.5f}));
}

// Runs each query once and compares the whole record, so an argument placed in the wrong word
// fails even when the answer is right.
TEST(PluginEmitter, ForwardsEachQueryWithItsRecordAndAnswer) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    // The cast comes first because a base part can have a different address from the full object,
    // and the record is expected to carry the address of the Emitter part.
    void* const self = ToCallWord(static_cast<const Emitter&>(emitter));
    // One query with its expected record, in the order sample, hit, vector, colour, emitter. A
    // null marks an argument the query does not have.
    struct Case {
        const char* operation;
        std::function<void()> call;
        Words words;
    };
    const Case cases[] = {
        {"EvaluateEmission",
         [&] { EXPECT_TRUE(emitter.EvaluateEmission(a.hit, a.v, a.out)); },
         {nullptr, &a.hit, &a.v, &a.out, self}},
        {"EvaluateScaledEmission",
         [&] { EXPECT_TRUE(emitter.EvaluateScaledEmission(a.hit, a.v, a.out)); },
         {nullptr, &a.hit, &a.v, &a.out, self}},
        {"SampleEmission",
         [&] { EXPECT_TRUE(emitter.SampleEmission(a.hit, a.sample, a.direction, a.out)); },
         {&a.sample, &a.hit, &a.direction, &a.out, self}},
        {"GetEmissionPDF",
         [&] { EXPECT_EQ(emitter.GetEmissionPDF(a.hit, a.sample, a.v), 0.125f); },
         {&a.sample, &a.hit, &a.v, nullptr, self}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Without this, a query that never reached the object would show the previous case's name
        // instead of an empty one.
        capture.operation.clear();
        c.call();
        EXPECT_EQ(capture.operation, c.operation);
        EXPECT_EQ(capture.words, c.words);
    }
}

// Illuminates takes no colour from its caller, yet the object still needs somewhere to write. The
// bridge therefore turns the question into EvaluateEmission with a colour of its own.
TEST(PluginEmitter, IlluminatesEmitsIntoABlackScratchColour) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    EXPECT_TRUE(emitter.Illuminates(a.hit, a.v));
    EXPECT_EQ(capture.operation, "EvaluateEmission");
    EXPECT_EQ(capture.words[EmissionCallWord::kSample], nullptr);
    EXPECT_EQ(capture.words[EmissionCallWord::kHit], &a.hit);
    EXPECT_EQ(capture.words[EmissionCallWord::kVector], &a.v);
    // Only compared with null: the scratch colour belongs to the finished call, so the pointer
    // must not be followed here.
    EXPECT_NE(capture.words[EmissionCallWord::kColor], nullptr);
    EXPECT_EQ(capture.colorAtCall, (RGB{0, 0, 0}));
}

// The recorder would answer yes to a forwarded call, so the false result, the unchanged colour and
// the empty operation name together show that the bridge answers by itself.
TEST(PluginEmitter, GetIntensityIsZeroWhateverTheObjectDoes) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    EXPECT_FALSE(emitter.GetIntensity(a.hit, a.out));
    EXPECT_EQ(a.out, (RGB{0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(capture.operation.empty());
}

using test_support::KernelContext;
using test_support::ProgramLedger;
using EmissionProgram = test_support::TestProgram<LinkedEmittanceObject>;

std::vector<std::string> Texts(const Array<String>& names) {
    return test_support::ToTexts(names);
}

// A component emittance around the test program, and a context that knows the textures.
struct ProgramModule {
    // The program pointer is assigned inside the initializer of emittance, which then holds the
    // object through its handle. Members are initialised in declaration order, so the ledger
    // already exists when the program receives its address.
    ProgramModule()
        : emittance(Handle<LinkedEmittanceObject>(program = new EmissionProgram(&ledger))) {}
    // Declared before emittance so that it is destroyed after it; the program can still report its
    // release while the module is torn down.
    ProgramLedger ledger;
    // A non-owning view for reading and changing the program's fields directly. It is valid only
    // while something still holds the program's handle.
    EmissionProgram* program;
    ComponentEmittance emittance;
    KernelContext context;
};

// A module with no program must still answer each call: empty texts, no children or parameters,
// refused reads and writes. It does not count as void, and its emitter stays usable.
TEST(ComponentEmittance, EmptyProgramHasNothingAndEmitsNothing) {
    ComponentEmittance emittance{Handle<LinkedEmittanceObject>()};
    EXPECT_EQ(emittance.GetName(), "");
    EXPECT_EQ(emittance.GetVersion(), "");
    EXPECT_EQ(emittance.GetDescription(), "");
    EXPECT_EQ(emittance.GetType(), ModuleType::kEmittance);
    EXPECT_EQ(emittance.GetChildCount(), 0u);
    EXPECT_TRUE(emittance.GetParameterNames(nullptr).IsEmpty());
    ParameterValue value;
    EXPECT_FALSE(emittance.GetParameter("Glow", value, nullptr));
    EXPECT_FALSE(emittance.SetParameter("Glow", ParameterValue::Boolean(true), nullptr));
    EXPECT_FALSE(emittance.IsVoid());
    const Emitter& emitter = emittance.GetEmitter();
    // The emitter is the module itself seen through its base, so it has no lifetime of its own and
    // must not outlive the module.
    EXPECT_EQ(&emitter, static_cast<const Emitter*>(&emittance));
    EXPECT_EQ(emitter.GetFlags(), 5u);
    HitRecord hit;
    RGB out(0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(emitter.EvaluateEmission(hit, {0, 0, 1}, out));
    EXPECT_EQ(emitter.GetEmissionPDF(hit, EmissionSample(), {0, 0, 1}), 0.0f);
    EXPECT_EQ(emitter.Attenuation(7), 1.0f);
    // A copy of a module without program gets a new default one.
    EXPECT_FALSE(emittance.Clone().IsEmpty());
}

// A child's name is the folder of its component followed by the texture's label. The second
// component has no name, so its index supplies the folder: index 1 gives "./Component #1/".
TEST(ComponentEmittance, ComponentsAreChildrenBehindTheirFolders) {
    ProgramModule m;
    ComponentEmittance& e = m.emittance;
    EXPECT_EQ(e.GetName(), "Program");
    EXPECT_EQ(e.GetVersion(), "3.1");
    EXPECT_EQ(e.GetDescription(), "A test program");
    ASSERT_EQ(e.GetChildCount(), 2u);
    EXPECT_EQ(e.GetTextureChannelCount(), 2u);
    EXPECT_EQ(e.GetChildName(0), "./Base/Null Texture");
    EXPECT_EQ(e.GetChildName(1), "./Component #1/Null Texture");
    // Index 2 is one past the last component. It yields an empty name and null cells rather than
    // an out-of-range access.
    EXPECT_EQ(e.GetChildName(2), "");
    EXPECT_EQ(e.GetChildCellConst(2), nullptr);
    EXPECT_EQ(e.GetEvaluatorCell(2), nullptr);

    // A material is refused even on a valid path; a texture binds its evaluator.
    EXPECT_FALSE(e.SetChildByName("./Base/", Handle<Module>(new Material()), 0));
    Handle<Texture> texture(new ConstantTexture());
    texture->SetLabel("Glaze");
    ASSERT_TRUE(e.SetChildByName("./Component #1/", texture, 0));
    EXPECT_EQ(e.GetChildName(1), "./Component #1/Glaze");
    // No writable cell is given out even for a filled slot. Textures are set through
    // SetChildByName, which also keeps the evaluator array in step.
    EXPECT_EQ(e.GetChildCell(1), nullptr);
    EXPECT_EQ(e.GetChild(1).Get(), texture.Get());
    EXPECT_EQ(e.GetComponentEvaluators()[1].Get(), texture->GetEvaluator());
    EXPECT_TRUE(e.GetComponentEvaluators()[0].IsEmpty());
    // The index in the path must exist: two components allow only #0 and #1. The next call fails
    // for another reason, as its path lacks the leading "./".
    EXPECT_FALSE(e.SetChildByName("./Component #2/", texture, 0));
    EXPECT_FALSE(e.SetChildByName("Base", Handle<Module>(), 0));
    // An empty handle clears both the texture and its evaluator, and the slash at the end of the
    // folder is optional.
    ASSERT_TRUE(e.SetChildByName("./Component #1", Handle<Module>(), 0));
    EXPECT_TRUE(e.GetTextureChannel(1)->IsEmpty());
    EXPECT_TRUE(e.GetComponentEvaluators()[1].IsEmpty());
    EXPECT_EQ(m.ledger.textsOut, 0);
}

// The rows share one module, so each expected state is the result of all rows up to that point,
// and reordering or inserting a row changes those below it. For example, "./Component #0/Reset"
// empties Base, since a named component also answers to its number.
TEST(ComponentEmittance, SlotCommandsAddressComponentsByNameOrNumber) {
    ProgramModule m;
    ComponentEmittance& e = m.emittance;
    ModuleGroup* context = &m.context.group;
    struct Case {
        const char* command;
        bool accepted;
        bool base, unnamed;  // the components set afterwards
    };
    const Case cases[] = {
        {"./Base/Set Constant Texture", true, true, false},
        {"./Component #1/Set Constant Texture", true, true, true},
        {"./Component #0/Reset", true, false, true},
        {"./Base/Set Constant Texture", true, true, true},
        {"./Component #9/Reset", false, true, true},
        {"./Component #x/Reset", false, true, true},
        {"./Base/Set No Such Texture", false, true, true},
        {"./Base/Constant Texture/Reset", false, true, true},  // the texture's own
        {"./Base/Frobnicate", false, true, true},
        {"./BaseReset", false, true, true},  // no folder: the unnamed component's
        {"Base/Reset", false, true, true},
        {"./Base/Reset", true, false, true},
        {"./Base/Reset", true, false, true},  // already empty
        {"./Component #1/Reset", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(e.ExecuteCommand(c.command, context), c.accepted);
        EXPECT_EQ(!e.GetTextureChannel(0)->IsEmpty(), c.base);
        EXPECT_EQ(!e.GetTextureChannel(1)->IsEmpty(), c.unnamed);
        // Checked after each command, refused ones included: an evaluator cell is empty exactly
        // when its texture slot is, and otherwise holds that texture's evaluator.
        for (uint32_t i = 0; i < 2; ++i) {
            const Handle<Texture>& texture = *e.GetTextureChannel(i);
            const Handle<TextureEvaluator>& cell = e.GetComponentEvaluators()[i];
            if (texture.IsEmpty())
                EXPECT_TRUE(cell.IsEmpty());
            else
                EXPECT_EQ(cell.Get(), texture->GetEvaluator());
        }
    }
    // Four Set commands were accepted, yet the group has one member, so the textures they create
    // are not each added to it.
    EXPECT_EQ(m.context.group.Members().Size(), 1);
    // "Set " needs a Linker.
    EXPECT_FALSE(e.ExecuteCommand("./Base/Set Constant Texture", nullptr));
}

// Base is filled and the other component is left empty, so the two lists must differ: only a
// filled slot offers Reset, and a slot does not offer the texture type it already holds.
TEST(ComponentEmittance, CommandListsFollowEachComponentsOwnSlot) {
    ProgramModule m;
    ComponentEmittance& e = m.emittance;
    ASSERT_TRUE(e.ExecuteCommand("./Base/Set Constant Texture", &m.context.group));
    const std::vector<std::string> commands = Texts(e.GetCommandNames(&m.context.group));
    auto has = [&](const char* command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    EXPECT_TRUE(has("./Base/Reset"));
    EXPECT_FALSE(has("./Component #1/Reset"));
    EXPECT_FALSE(has("./Base/Set Constant Texture"));
    EXPECT_TRUE(has("./Base/Set Bitmap Texture"));
    EXPECT_TRUE(has("./Component #1/Set Constant Texture"));
    // Calling rfind with position 0 tests the start of the string only, so this requires each
    // command to carry one of the two component folders.
    for (const std::string& command : commands)
        EXPECT_TRUE(command.rfind("./Base/", 0) == 0 || command.rfind("./Component #1/", 0) == 0)
            << command;
    EXPECT_EQ(m.context.group.Members().Size(), 1);
    // Without a context no Set command can be offered, which leaves the Reset of the one filled
    // slot.
    EXPECT_EQ(Texts(e.GetCommandNames(nullptr)), std::vector<std::string>{"./Base/Reset"});
}

TEST(ComponentEmittance, ParametersAreTheProgramsConvertedByKind) {
    ProgramModule m;
    ComponentEmittance& e = m.emittance;
    // Writes are checked on the program's own fields, so an error in reading back through the
    // module cannot hide an error in writing.
    EmissionProgram& p = *m.program;
    EXPECT_EQ(Texts(e.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Glow", "Count", "Power", "Title", "Map", "Tint", "Rebuild",
                                        "Odd"}));
    // Writes, by the program kind: what the program receives.
    EXPECT_TRUE(e.SetParameter("Glow", ParameterValue::Integer(3), nullptr));
    // A number becomes a boolean by comparison with zero, so 3 arrives as true.
    EXPECT_TRUE(p.glow);
    // NaN is not equal to zero, so it counts as true and leaves the flag set.
    EXPECT_TRUE(e.SetParameter("Glow", ParameterValue::Real(NAN), nullptr));
    EXPECT_TRUE(p.glow);
    // The text is accepted but arrives as false. The flag was true before, so the change shows
    // that the write took place.
    EXPECT_TRUE(e.SetParameter("Glow", ParameterValue("yes"), nullptr));
    EXPECT_FALSE(p.glow);
    EXPECT_TRUE(e.SetParameter("Count", ParameterValue::Real(2.75f), nullptr));
    // The fraction is cut off, not rounded: 2.75 gives 2, where rounding would give 3.
    EXPECT_EQ(p.count, 2);
    EXPECT_TRUE(e.SetParameter("Power", ParameterValue::Integer(3), nullptr));
    EXPECT_EQ(p.power, 3.0f);
    // A text is read whole, or refused with the program untouched.
    EXPECT_TRUE(e.SetParameter("Power", ParameterValue("2"), nullptr));
    EXPECT_EQ(p.power, 2.0f);
    EXPECT_FALSE(e.SetParameter("Power", ParameterValue("2abc"), nullptr));
    EXPECT_EQ(p.power, 2.0f);
    EXPECT_TRUE(e.SetParameter("Title", ParameterValue("B"), nullptr));
    EXPECT_EQ(p.title, "B");
    EXPECT_TRUE(e.SetParameter("Map", ParameterValue::File(String("wood.png")), nullptr));
    EXPECT_EQ(p.map, "wood.png");
    EXPECT_TRUE(e.SetParameter("Tint", ParameterValue(RGB(1, 0, 0.5f)), nullptr));
    EXPECT_EQ(p.tint, RGB(1, 0, 0.5f));
    // Writing to this parameter runs the program's action whatever the value is; even false counts
    // as one run.
    EXPECT_TRUE(e.SetParameter("Rebuild", ParameterValue::Boolean(false), nullptr));
    EXPECT_EQ(m.ledger.actions, 1);
    // This name is in the parameter list but can be neither written nor read, so being listed does
    // not guarantee access. The next name is not listed at all.
    EXPECT_FALSE(e.SetParameter("Odd", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(e.SetParameter("Nothing", ParameterValue::Integer(1), nullptr));

    // Reads.
    ParameterValue value;
    ASSERT_TRUE(e.GetParameter("Glow", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
    ASSERT_TRUE(e.GetParameter("Count", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 2);
    ASSERT_TRUE(e.GetParameter("Title", value, nullptr));
    EXPECT_EQ(value.GetString(), "B");
    ASSERT_TRUE(e.GetParameter("Map", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kFile);
    EXPECT_EQ(value.GetFile(), "wood.png");
    ASSERT_TRUE(e.GetParameter("Tint", value, nullptr));
    EXPECT_EQ(value.GetRGB(), RGB(1, 0, 0.5f));
    ASSERT_TRUE(e.GetParameter("Rebuild", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_EQ(value.GetList(), nullptr);
    // A marker value: the three refused reads below must leave it at 42, so a caller's value
    // survives a failed read.
    value = ParameterValue::Integer(42);
    EXPECT_FALSE(e.GetParameter("Odd", value, nullptr));
    EXPECT_FALSE(e.GetParameter("Radiance@Base", value, nullptr));
    EXPECT_FALSE(e.GetParameter("Attenuation", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 42);
    EXPECT_EQ(e.GetParameterType("Map", nullptr), ParameterType::kFile);

    EXPECT_EQ(e.GetParameterDescription("Power", nullptr), "How strong");
    EXPECT_EQ(e.GetParameterDescription("Nothing", nullptr), "");
    const Array<ParameterValue> options = e.GetParameterOptions("Title", nullptr);
    ASSERT_EQ(options.Size(), 2);
    EXPECT_EQ(options[1].GetString(), "B");
    EXPECT_TRUE(e.GetParameterOptions("Power", nullptr).IsEmpty());

    EXPECT_EQ(e.GetParameterGroupCount(), 1u);
    EXPECT_EQ(e.GetParameterGroupName(0), "Main");
    ASSERT_EQ(e.GetParameterGroupSize(0), 4u);
    // Flags and items are matched by position. Entries 1 and 3 share flag 5, but only entry 1 has
    // a text, the same one GetChildName gives for that empty slot, so the flag alone does not
    // promise a name.
    const uint32_t flags[] = {1, 5, 0, 5};
    const char* items[] = {"Power", "./Component #1/Null Texture", "", ""};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(e.GetParameterGroupItemFlag(0, k), flags[k]) << k;
        EXPECT_EQ(e.GetParameterGroupItem(0, k), items[k]) << k;
    }
    // Checked last so that it covers all the reads above, including the names, options and group
    // items.
    EXPECT_EQ(m.ledger.textsOut, 0);
    EXPECT_EQ(m.ledger.listsOut, 0);
}

// Covers the answers that come from the emitter's own multiplier and attenuation law, which are
// reached here through the PluginEmitter base.
TEST(ComponentEmittance, EmitterAnswersWithoutTheProgram) {
    ProgramModule m;
    PluginEmitter& emitter = m.emittance;
    EXPECT_EQ(emitter.GetEmitterKind(), 10000);
    EXPECT_FALSE(emitter.IsUniform());
    struct Case {
        float multiplier;
        bool black;
    };
    // Black means equal to zero. Negative zero compares equal to zero and is black, while NaN
    // compares unequal and is not.
    for (const Case& c : {Case{-0.0f, true}, Case{0.0f, true}, Case{NAN, false}, Case{2, false}}) {
        emitter.SetMultiplier(c.multiplier);
        EXPECT_EQ(emitter.IsBlack(), c.black) << c.multiplier;
    }
    HitRecord hit;
    RGB out(0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(emitter.GetIntensity(hit, out));
    EXPECT_EQ(out, RGB(0.5f, 0.5f, 0.5f));

    // This is a reference to the emitter's own law, so each edit below takes effect at once
    // without a setter.
    EmitterAttenuation& law = emitter.GetAttenuationLaw();
    law = EmitterAttenuation::InverseSquare();
    EXPECT_TRUE(emitter.IsInverseSquare());
    // At distance 2 the factor is 1 / (2 * 2) = 0.25.
    EXPECT_FLOAT_EQ(emitter.Attenuation(2), 0.25f);
    // The limits count as part of the law: even a ceiling this high, far above the factors tested
    // here, stops it from being reported as inverse square.
    law.maximum = 3.0e38f;
    EXPECT_FALSE(emitter.IsInverseSquare());
    law = {0, 1, 0, 0.5f, 2};  // 1/d within [0.5, 2]
    EXPECT_EQ(emitter.Attenuation(4), 0.5f);
    EXPECT_EQ(emitter.Attenuation(0.25f), 2.0f);
    // The vector's length is sqrt(0.64 + 0.36) = 1, so the factor is 1/1, already inside the
    // limits.
    EXPECT_EQ(emitter.AttenuationOfVector({0, 0.8f, 0.6f}), 1.0f);
}

// The original is given non-default settings, textures and program state first, so that a copy
// built only from defaults would fail.
TEST(ComponentEmittance, CloneOwnsItsProgramAndTextures) {
    ProgramModule m;
    ComponentEmittance& e = m.emittance;
    e.SetLabel("Sign");
    e.SetMultiplier(3);
    e.GetAttenuationLaw() = EmitterAttenuation::Inverse();
    ASSERT_TRUE(e.ExecuteCommand("./Base/Set Constant Texture", &m.context.group));
    // A texture that cannot be copied gives the copy a null texture.
    ASSERT_TRUE(e.SetChildByName("./Component #1/", Handle<Module>(new Texture()), 0));
    ASSERT_TRUE(e.SetParameter("Count", ParameterValue::Integer(7), nullptr));
    {
        // The inner scope ends the copy's life before the ledger is read again, which separates
        // its release from that of the original.
        const Handle<Module> clone = e.Clone();
        auto& copy = static_cast<ComponentEmittance&>(*clone);
        EXPECT_EQ(copy.GetLabel(), "Sign");
        EXPECT_EQ(copy.GetMultiplier(), 3.0f);
        // The inverse law was copied too: 1/4 = 0.25.
        EXPECT_EQ(copy.Attenuation(4), 0.25f);
        // The copy must hold a different program object, while the Count read below shows that the
        // program's state came along.
        EXPECT_NE(copy.GetLink().Get(), e.GetLink().Get());
        ParameterValue value;
        ASSERT_TRUE(copy.GetParameter("Count", value, nullptr));
        EXPECT_EQ(value.GetInteger(), 7);
        ASSERT_EQ(copy.GetChildCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const Handle<Texture>& texture = *copy.GetTextureChannel(i);
            ASSERT_FALSE(texture.IsEmpty()) << i;
            EXPECT_NE(texture.Get(), e.GetTextureChannel(i)->Get()) << i;
        }
        EXPECT_EQ(copy.GetComponentEvaluators()[0].Get(),
                  copy.GetTextureChannel(0)->Get()->GetEvaluator());
        // The null texture has no evaluator: its cell stays empty.
        EXPECT_TRUE(copy.GetComponentEvaluators()[1].IsEmpty());
        EXPECT_EQ(copy.GetChildName(1), "./Component #1/Null Texture");
        // Copying must not release a program: the original and the copy are both alive here.
        EXPECT_EQ(m.ledger.objectReleases, 0);
    }
    // Destroying the copy gave its program back once; the original's is untouched.
    EXPECT_EQ(m.ledger.objectReleases, 1);
    EXPECT_EQ(m.ledger.destroyed, 1);
    EXPECT_EQ(m.ledger.textsOut, 0);
}

// The number of components in the copy comes from the program at the time of cloning, not from the
// number of slots in the original.
TEST(ComponentEmittance, CloneCopiesOnlyTheComponentsTheProgramStillDeclares) {
    // One is fewer and three is more than the two components the original was built with.
    for (const int32_t declared : {1, 3}) {
        SCOPED_TRACE(declared);
        ProgramModule m;
        ComponentEmittance& e = m.emittance;
        ASSERT_TRUE(e.ExecuteCommand("./Base/Set Constant Texture", &m.context.group));
        ASSERT_TRUE(e.ExecuteCommand("./Component #1/Set Constant Texture", &m.context.group));
        // Changed only after both slots are filled, so the textures held by the original and the
        // program's declaration disagree when Clone runs.
        m.program->componentCount = declared;
        const Handle<Module> clone = e.Clone();
        auto& copy = static_cast<ComponentEmittance&>(*clone);
        ASSERT_EQ(copy.GetChildCount(), uint32_t(declared));
        // The evaluator array must be resized along with the children, since both are indexed by
        // component.
        ASSERT_EQ(copy.GetComponentEvaluators().Size(), declared);
        EXPECT_FALSE(copy.GetTextureChannel(0)->IsEmpty());
        // With three declared, the second texture is copied and the new third slot starts empty.
        // With one declared there is no index 1 to look at: the second texture was left behind.
        if (declared == 3) {
            EXPECT_FALSE(copy.GetTextureChannel(1)->IsEmpty());
            EXPECT_TRUE(copy.GetTextureChannel(2)->IsEmpty());
            EXPECT_TRUE(copy.GetComponentEvaluators()[2].IsEmpty());
        }
    }
}

}  // namespace
}  // namespace vsdk
