// test_component_material.cpp: the BSDF bridge's call records, answers and component index,
// and the module around it. Recording objects capture records, texts and their release.
#include "materials/component_material.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "interaction/hit_record.h"
#include "support/kernel_context.h"
#include "support/test_program.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using Words = std::array<CallWord, MaterialCallWord::kCount>;

// What the recording object saw in its last call, and what it answers.
struct Capture {
    std::string operation;
    // Holds the addresses passed in the last record, not copies of what they point to.
    Words words{};
    int32_t componentIndex = 0;
    // Copied during Evaluate because the colour may be a scratch local of the caller that is gone
    // once the call returns. It starts white so that a black reading must come from a call.
    RGB colorAtCall{1, 1, 1};
    // When set, SampleComponent leaves this index in the sample.
    bool setIndex = false;
    // Used only when setIndex is true; otherwise the sample keeps the index the bridge handed
    // over.
    int32_t indexToSet = 0;
    int32_t flags = 0;
    bool answer = false;
    // Answers both GetPDF and GetScatteringProbability.
    float density = 0.0f;
};

// Each override stores its record in the Capture and answers from it. A test can therefore change
// the answers between calls, even after the object has been handed to a bridge.
class RecordingMaterial final : public LinkedMaterialObject {
  public:
    explicit RecordingMaterial(Capture* capture) : m_capture(capture) {}

    bool Sample(const CallWord* record) const override {
        Record("Sample", record);
        return m_capture->answer;
    }
    bool SampleComponent(int32_t componentIndex, const CallWord* record) const override {
        Record("SampleComponent", record);
        // The index arrives as a separate argument besides the one in the sample, so it is kept
        // apart from the record words.
        m_capture->componentIndex = componentIndex;
        if (m_capture->setIndex) {
            // Writes through the record into the caller's own sample, so the bridge finds the new
            // index there when the call returns.
            CallArgument<ScatteringSample>(record, MaterialCallWord::kSample).sampleIndex =
                m_capture->indexToSet;
        }
        return m_capture->answer;
    }
    int32_t Evaluate(const CallWord* record) const override {
        Record("Evaluate", record);
        // The colour word can be null in a record, so it is tested before being read through.
        if (record[MaterialCallWord::kColor] != nullptr) {
            m_capture->colorAtCall = CallArgument<RGB>(record, MaterialCallWord::kColor);
        }
        return m_capture->flags;
    }
    float GetPDF(const CallWord* record) const override {
        Record("GetPDF", record);
        return m_capture->density;
    }
    float GetScatteringProbability(const CallWord* record) const override {
        Record("GetScatteringProbability", record);
        return m_capture->density;
    }

  private:
    // Can be const although it writes, because the writes go to the Capture behind the pointer and
    // not to this object.
    void Record(const char* operation, const CallWord* record) const {
        m_capture->operation = operation;
        for (uint32_t i = 0; i < MaterialCallWord::kCount; ++i)
            m_capture->words[i] = record[i];
    }

    // Not owned. The Capture must outlive this object, which is why tests declare it before the
    // bridge that holds the object.
    Capture* m_capture;
};

// Keeps the arguments of a query together as named objects, so their addresses stay fixed and can
// be compared with the captured record words.
struct Arguments {
    Point3D wo{0, 0, 1};
    Point3D wi{0, 1, 0};
    Point3D direction{1, 0, 0};
    HitRecord hit;
    ScatteringSample sample;
    RGB out{0.5f, 0.5f, 0.5f};
};

TEST(PluginBSDF, EmptyLinkScattersNothing) {
    const PluginBSDF bsdf;
    Arguments a;
    EXPECT_EQ(bsdf.Evaluate(a.wo, a.hit, a.wi, a.out, -1), 0);
    // The output colour keeps its starting value: an empty link reports no components and does not
    // blacken the result.
    EXPECT_EQ(a.out, (RGB{0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(bsdf.CanScatter(a.wo, a.hit, a.wi, -1));
    EXPECT_FALSE(bsdf.Sample(a.wo, a.hit, a.sample, a.direction, a.out));
    EXPECT_EQ(bsdf.GetPDF(a.wo, a.hit, a.sample, a.wi, false), 0.0f);
    EXPECT_EQ(bsdf.GetScatteringProbability(a.wo, a.hit, a.sample), 0.0f);
    // The kind describes the bridge and not the linked object, so it is kForwarding even with
    // nothing linked.
    EXPECT_EQ(bsdf.GetKind(), ScatteringKind::kForwarding);
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
    EXPECT_TRUE(bsdf.GetComponentEvaluator(ScatteringComponent::kDiffuse).IsEmpty());
    // A sequence over nothing ends at once, or a tracer would step it forever.
    a.sample.sampleIndex = 0;
    EXPECT_FALSE(bsdf.SampleComponent(a.wo, a.hit, a.sample, a.direction, a.out));
    EXPECT_EQ(a.sample.sampleIndex, -1);
}

TEST(PluginBSDF, ForwardsEachQueryWithItsRecordAndAnswer) {
    Capture capture;
    capture.flags = ScatteringComponent::kDiffuse;
    capture.answer = true;
    capture.density = 0.25f;
    // The handle takes over the new object, while the capture stays on the stack so the test can
    // read it after each call.
    const PluginBSDF bsdf(Handle<LinkedMaterialObject>(new RecordingMaterial(&capture)));
    Arguments a;
    // The last record word is the address of the bridge as a BSDF. The cast picks that base
    // subobject, whose address can differ from that of the whole object in a class with several
    // bases.
    void* const self = ToCallWord(static_cast<const BSDF&>(bsdf));
    struct Case {
        const char* operation;
        // Kept as a callable so that it runs inside the loop, after the recorded operation has
        // been cleared.
        std::function<void()> call;
        Words words;
    };
    // The words are in the order sample, outgoing direction, hit, second direction, colour,
    // bridge. The fourth holds wi for Evaluate and GetPDF, but the direction to be filled in for
    // the two sampling calls. Words an operation does not use are null, and Evaluate's mask
    // argument has no word of its own.
    const Case cases[] = {
        {"Evaluate",
         [&] { EXPECT_EQ(bsdf.Evaluate(a.wo, a.hit, a.wi, a.out, 1), capture.flags); },
         {nullptr, &a.wo, &a.hit, &a.wi, &a.out, self}},
        {"Sample",
         [&] { EXPECT_TRUE(bsdf.Sample(a.wo, a.hit, a.sample, a.direction, a.out)); },
         {&a.sample, &a.wo, &a.hit, &a.direction, &a.out, self}},
        {"SampleComponent",
         [&] { EXPECT_TRUE(bsdf.SampleComponent(a.wo, a.hit, a.sample, a.direction, a.out)); },
         {&a.sample, &a.wo, &a.hit, &a.direction, &a.out, self}},
        {"GetPDF",
         [&] { EXPECT_EQ(bsdf.GetPDF(a.wo, a.hit, a.sample, a.wi, true), 0.25f); },
         {&a.sample, &a.wo, &a.hit, &a.wi, nullptr, self}},
        {"GetScatteringProbability",
         [&] { EXPECT_EQ(bsdf.GetScatteringProbability(a.wo, a.hit, a.sample), 0.25f); },
         {&a.sample, &a.wo, &a.hit, nullptr, nullptr, self}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Without this, a query that never reached the object could pass on the name left by an
        // earlier case.
        capture.operation.clear();
        c.call();
        EXPECT_EQ(capture.operation, c.operation);
        // Compares addresses, so it shows that the bridge passes the caller's own objects and the
        // object's writes land directly in them.
        EXPECT_EQ(capture.words, c.words);
    }
}

// CanScatter has no operation of its own on the linked object: it calls Evaluate and reports
// whether any component flag came back.
TEST(PluginBSDF, CanScatterEvaluatesIntoABlackScratchColour) {
    Capture capture;
    const PluginBSDF bsdf(Handle<LinkedMaterialObject>(new RecordingMaterial(&capture)));
    Arguments a;
    for (int32_t flags : {int32_t{0}, int32_t{ScatteringComponent::kGlossyReflection}}) {
        SCOPED_TRACE(flags);
        capture.flags = flags;
        // Reset to white on each pass, so a black reading cannot be left over from the pass
        // before.
        capture.colorAtCall = {1, 1, 1};
        EXPECT_EQ(bsdf.CanScatter(a.wo, a.hit, a.wi, -1), flags != 0);
        EXPECT_EQ(capture.operation, "Evaluate");
        EXPECT_EQ(capture.words[MaterialCallWord::kSample], nullptr);
        EXPECT_EQ(capture.words[MaterialCallWord::kDirection], &a.wi);
        // The caller gives CanScatter no colour, so the bridge has to supply storage, already
        // black, for the object to write into.
        EXPECT_NE(capture.words[MaterialCallWord::kColor], nullptr);
        EXPECT_EQ(capture.colorAtCall, (RGB{0, 0, 0}));
    }
}

// The bridge passes the sample's index, lets the object change it, then adds 1 unless it is -1. A
// stored -1 must stay as it is, since adding 1 would give 0 and start the sequence again.
TEST(PluginBSDF, SampleComponentPassesTheIndexAndAdvancesWhatTheObjectLeaves) {
    struct Case {
        int32_t start;
        bool objectSets;
        int32_t objectLeaves;
        int32_t seen, end;
    };
    // From 2 with an object that leaves it alone, the index ends at 3. From 2 with an object that
    // stores 0, it ends at 1, because the step is taken from what the object left and not from the
    // starting index.
    const Case cases[] = {
        {2, false, 0, 2, 3},
        {-1, false, 0, -1, -1},
        {2, true, 0, 2, 1},
        {1, true, -1, 1, -1},  // the object ends the sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.end);
        Capture capture;
        capture.setIndex = c.objectSets;
        capture.indexToSet = c.objectLeaves;
        const PluginBSDF bsdf(Handle<LinkedMaterialObject>(new RecordingMaterial(&capture)));
        Arguments a;
        a.sample.sampleIndex = c.start;
        // The capture's answer defaults to false, so these cases also show that the index advances
        // when the object produced no sample.
        EXPECT_FALSE(bsdf.SampleComponent(a.wo, a.hit, a.sample, a.direction, a.out));
        EXPECT_EQ(capture.componentIndex, c.seen);
        EXPECT_EQ(a.sample.sampleIndex, c.end);
    }
}

// What a declaring object has handed out and been given back.
struct Ledger {
    // Goes up when a text is handed out and down when it is released, so 0 means that all texts
    // came back.
    int textsOut = 0;
    int objectReleases = 0;
    // Counted by the destructor, separately from releases, to tell an object given back from one
    // that was actually freed.
    int destroyed = 0;
};

// An object with a name, two components ("Base" and an unnamed one) and a component map:
// diffuse drives evaluator 0, glossy reflection a cell past the list, others none.
class DeclaringMaterial final : public LinkedMaterialObject {
  public:
    explicit DeclaringMaterial(Ledger* ledger) : m_ledger(ledger) {}
    ~DeclaringMaterial() override { ++m_ledger->destroyed; }

    LinkedText GetName() const override { return Text("Velvet"); }
    LinkedText GetVersion() const override { return Text("2.0"); }
    LinkedText GetDescription() const override { return Text("Soft cloth"); }
    int32_t GetComponentCount() const override { return 2; }
    LinkedText GetComponentName(int32_t index) const override {
        // The empty text is not counted on the way out, and ReleaseText skips null texts on the
        // way back, so the ledger still balances.
        return index == 0 ? Text("Base") : LinkedText{};
    }
    int32_t GetComponentEvaluatorIndex(int32_t component) const override {
        if (component == ScatteringComponent::kDiffuse) return 0;
        // With two components the valid indices are 0 and 1, so 2 is the first one past the end
        // and exercises the material's range check.
        if (component == ScatteringComponent::kGlossyReflection) return 2;
        return -1;
    }
    int32_t GetActiveComponents() const override {
        return ScatteringComponent::kDiffuse | ScatteringComponent::kGlossyReflection;
    }
    void ReleaseText(LinkedText& text) const override {
        // The pointer is tested before the base call, while the text is still held.
        if (text.text != nullptr) --m_ledger->textsOut;
        LinkedMaterialObject::ReleaseText(text);
    }
    void ReleaseObject(LinkedObject* object) const override {
        ++m_ledger->objectReleases;
        // The override only adds the count; the release itself is left to the base class.
        LinkedMaterialObject::ReleaseObject(object);
    }

  private:
    LinkedText Text(const char* text) const {
        ++m_ledger->textsOut;
        return NewText(text);
    }

    Ledger* m_ledger;
};

TEST(ComponentMaterial, EmptyObjectHasNoIdentityComponentsOrScattering) {
    // The braces matter: with parentheses this line would declare a function instead of a
    // material.
    ComponentMaterial material{Handle<LinkedMaterialObject>()};
    EXPECT_EQ(material.GetName(), "");
    EXPECT_EQ(material.GetVersion(), "");
    EXPECT_EQ(material.GetDescription(), "");
    EXPECT_EQ(material.GetType(), ModuleType::kMaterial);
    EXPECT_EQ(material.GetChildCount(), 0u);
    EXPECT_EQ(material.GetTextureChannelCount(), 0u);
    // An index past the channels gives a null pointer, so callers must test the result before
    // using the cell.
    EXPECT_EQ(material.GetTextureChannel(0), nullptr);
    EXPECT_EQ(material.GetEvaluatorCell(0), nullptr);
    const BSDF& bsdf = material.GetBSDF();
    // The material is its own BSDF: GetBSDF returns a base of the same object, which therefore
    // lives exactly as long as the material.
    EXPECT_EQ(&bsdf, static_cast<const BSDF*>(&material));
    EXPECT_EQ(bsdf.GetKind(), ScatteringKind::kForwarding);
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
}

TEST(ComponentMaterial, IdentityAndComponentsComeFromTheObject) {
    Ledger ledger;
    {
        ComponentMaterial material{Handle<LinkedMaterialObject>(new DeclaringMaterial(&ledger))};
        EXPECT_EQ(material.GetName(), "Velvet");
        EXPECT_EQ(material.GetVersion(), "2.0");
        EXPECT_EQ(material.GetDescription(), "Soft cloth");
        // No label has been set yet, so the object's name is used in its place.
        EXPECT_EQ(material.GetLabel(), "Velvet");
        ASSERT_EQ(material.GetChildCount(), 2u);
        EXPECT_EQ(material.GetTextureChannelCount(), 2u);
        EXPECT_EQ(material.GetChildName(0), "./Base/Null Texture");
        // The second component has no name, so its folder is built from its zero-based index, 1.
        EXPECT_EQ(material.GetChildName(1), "./Component #1/Null Texture");
        EXPECT_EQ(material.GetChildName(2), "");
        // Component 0 exists but holds no texture, and an empty cell is reported as a null child.
        // Index 2 on the next line is null for another reason: it is out of range.
        EXPECT_EQ(material.GetChildCell(0), nullptr);
        EXPECT_EQ(material.GetChildCellConst(2), nullptr);
        EXPECT_EQ(material.GetTextureChannel(2), nullptr);
        EXPECT_EQ(material.GetEvaluatorCell(2), nullptr);

        // A texture in a component cell is the child and is named behind its folder.
        Handle<Texture> texture(new ConstantTexture());
        texture->SetLabel("Nap");
        *material.GetTextureChannel(1) = texture;
        EXPECT_EQ(material.GetChildCellConst(1), material.GetTextureChannel(1));
        EXPECT_EQ(material.GetChildName(1), "./Component #1/Nap");
        EXPECT_EQ(material.GetEvaluatorCell(1), &material.GetComponentEvaluators()[1]);
        material.Prepare();  // binds nothing: cells follow the texture when it is set
        EXPECT_TRUE(material.GetComponentEvaluators()[1].IsEmpty());
        // Checked while the material is still alive: each text has to be returned once it has been
        // read, not held until destruction.
        EXPECT_EQ(ledger.textsOut, 0);
    }
    EXPECT_EQ(ledger.textsOut, 0);
}

// The lookup takes two steps: the object turns a component flag into an index, and the material
// returns the evaluator in that cell. Here kDiffuse gives index 0, the cell filled below.
TEST(ComponentMaterial, ComponentEvaluatorIsTheCellTheObjectNames) {
    Ledger ledger;
    ComponentMaterial material{Handle<LinkedMaterialObject>(new DeclaringMaterial(&ledger))};
    ConstantEvaluator evaluator;
    Handle<TextureEvaluator>& cell = *material.GetEvaluatorCell(0);
    // The evaluator lives on the stack, so the cell borrows it; an owning handle would try to free
    // it when the last reference went.
    cell = Handle<TextureEvaluator>::Borrow(&evaluator);
    const BSDF& bsdf = material.GetBSDF();
    EXPECT_EQ(bsdf.GetActiveComponents(),
              ScatteringComponent::kDiffuse | ScatteringComponent::kGlossyReflection);
    {
        const Handle<TextureEvaluator> diffuse =
            bsdf.GetComponentEvaluator(ScatteringComponent::kDiffuse);
        EXPECT_TRUE(diffuse == cell);  // the same block, one more reference
        // The count word counts in units of kReference, so two holders, the cell and the returned
        // handle, make twice that value. When the inner scope closes it falls back to one unit.
        EXPECT_EQ(cell.GetCountWord(), 2 * HandleBlock::kReference);
    }
    EXPECT_EQ(cell.GetCountWord(), HandleBlock::kReference);
    // Past the cells, and no cell at all.
    EXPECT_TRUE(bsdf.GetComponentEvaluator(ScatteringComponent::kGlossyReflection).IsEmpty());
    // The object answers -1 for kAmbient, and a negative index must give an empty handle just as
    // the too large index 2 does.
    EXPECT_TRUE(bsdf.GetComponentEvaluator(ScatteringComponent::kAmbient).IsEmpty());
}

// The object goes back through its own ReleaseObject only when the last owning reference
// disappears. The three cases cover a single owner, a second owner that survives, and a handle
// that never owned.
TEST(ComponentMaterial, LastReferenceGivesTheObjectBackThroughItsRelease) {
    {
        SCOPED_TRACE("sole owner");
        Ledger ledger;
        {
            ComponentMaterial material{
                Handle<LinkedMaterialObject>(new DeclaringMaterial(&ledger))};
        }
        EXPECT_EQ(ledger.objectReleases, 1);
        EXPECT_EQ(ledger.destroyed, 1);
    }
    {
        SCOPED_TRACE("shared");
        Ledger ledger;
        // The material below receives a copy of this handle, so its destruction drops one of two
        // references.
        Handle<LinkedMaterialObject> kept(new DeclaringMaterial(&ledger));
        { ComponentMaterial material{kept}; }
        EXPECT_EQ(ledger.objectReleases, 0);
        EXPECT_EQ(ledger.destroyed, 0);
        // Calling the object after the material has gone shows that it is still alive and usable.
        EXPECT_EQ(kept->GetActiveComponents(),
                  ScatteringComponent::kDiffuse | ScatteringComponent::kGlossyReflection);
    }
    {
        SCOPED_TRACE("borrowed: the lender frees it");
        Ledger ledger;
        // Declared after the ledger, so it is destroyed first and its destructor can still write
        // the count. That happens at the end of this block, which is why destroyed is still 0
        // below.
        DeclaringMaterial object(&ledger);
        { ComponentMaterial material{Handle<LinkedMaterialObject>::Borrow(&object)}; }
        EXPECT_EQ(ledger.objectReleases, 0);
        EXPECT_EQ(ledger.destroyed, 0);
    }
}

using ScatteringProgram = test_support::TestProgram<LinkedMaterialObject>;

TEST(ComponentMaterial, ModuleSideIsTheProgramsThroughItsComponents) {
    test_support::ProgramLedger ledger;
    // The raw pointer is kept to look inside the program, while the material's handle owns it. It
    // may be used only as long as the material lives.
    auto* program = new ScatteringProgram(&ledger);
    ComponentMaterial material{Handle<LinkedMaterialObject>(program)};
    EXPECT_EQ(material.GetName(), "Program");
    EXPECT_EQ(material.GetChildName(0), "./Base/Null Texture");
    EXPECT_EQ(material.GetComponentFolder(1), "./Component #1/");
    // An Integer 3 reaches a Boolean parameter as 1; there are no "@Base" names.
    ASSERT_TRUE(material.SetParameter("Glow", ParameterValue::Integer(3), nullptr));
    EXPECT_TRUE(program->glow);
    ParameterValue value;
    ASSERT_TRUE(material.GetParameter("Power", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.5f);
    // A component name after "@" is not accepted as part of a parameter name, so the lookup fails.
    EXPECT_FALSE(material.GetParameter("Diffuse@Base", value, nullptr));
    // Item 1 of group 0 is the same string as the name of child 1, so the group lists components
    // by their child names.
    EXPECT_EQ(material.GetParameterGroupItem(0, 1), "./Component #1/Null Texture");

    // Prepare leaves an empty component empty.
    material.Prepare();
    // The channel pointer itself is not null for an existing component, even when its cell is
    // empty.
    EXPECT_TRUE(material.GetTextureChannel(0)->IsEmpty());
    EXPECT_TRUE(material.GetComponentEvaluators()[0].IsEmpty());
    EXPECT_EQ(ledger.textsOut, 0);
}

TEST(ComponentMaterial, SetTexturesFeedTheComponentEvaluatorTheObjectNames) {
    Ledger ledger;
    ComponentMaterial material{Handle<LinkedMaterialObject>(new DeclaringMaterial(&ledger))};
    test_support::KernelContext context;
    // The command is the component's folder followed by an action. Set this way, the texture also
    // fills the evaluator cell, which a direct assignment through GetTextureChannel does not do.
    ASSERT_TRUE(material.ExecuteCommand("./Base/Set Constant Texture", &context.group));
    const Handle<TextureEvaluator> diffuse =
        material.GetBSDF().GetComponentEvaluator(ScatteringComponent::kDiffuse);
    ASSERT_FALSE(diffuse.IsEmpty());
    // The cell holds the texture's own evaluator, so both sides give the same address.
    EXPECT_EQ(diffuse.Get(), (*material.GetTextureChannel(0))->GetEvaluator());
    ASSERT_TRUE(material.ExecuteCommand("./Base/Reset", &context.group));
    // Reset has to clear the evaluator along with the texture, or the component would go on
    // evaluating a texture the material no longer has. The handle taken earlier keeps its own
    // reference and does not hide this.
    EXPECT_TRUE(material.GetBSDF().GetComponentEvaluator(ScatteringComponent::kDiffuse).IsEmpty());
}

TEST(ComponentMaterial, CloneOwnsItsProgramAndTextures) {
    test_support::ProgramLedger ledger;
    ComponentMaterial material{Handle<LinkedMaterialObject>(new ScatteringProgram(&ledger))};
    material.SetLabel("Cloth");
    test_support::KernelContext context;
    ASSERT_TRUE(material.ExecuteCommand("./Component #1/Set Constant Texture", &context.group));
    // Set before cloning, so that the value 4 has to travel from this program to the clone's
    // separate one.
    ASSERT_TRUE(material.SetParameter("Count", ParameterValue::Integer(4), nullptr));
    for (const bool simplified : {false, true}) {
        SCOPED_TRACE(simplified);
        // Taken afresh on each pass, since the clone of the first pass has already added one
        // release to the ledger.
        const int releases = ledger.objectReleases;
        {
            const Handle<Module> clone = simplified ? material.CloneSimplified() : material.Clone();
            ASSERT_FALSE(clone.IsEmpty());
            auto& copy = static_cast<ComponentMaterial&>(*clone);
            EXPECT_EQ(copy.GetLabel(), "Cloth");
            // Different objects behind the two links mean that changing a parameter on one
            // material cannot affect the other.
            EXPECT_NE(copy.GetLink().Get(), material.GetLink().Get());
            ParameterValue value;
            ASSERT_TRUE(copy.GetParameter("Count", value, nullptr));
            EXPECT_EQ(value.GetInteger(), 4);
            // Component 0 never received a texture, and cloning must not invent one.
            EXPECT_TRUE(copy.GetTextureChannel(0)->IsEmpty());
            const Handle<Texture>& texture = *copy.GetTextureChannel(1);
            ASSERT_FALSE(texture.IsEmpty());
            EXPECT_NE(texture.Get(), material.GetTextureChannel(1)->Get());
            // The clone's evaluator cell must point at the clone's own texture. Copying the
            // source's cell instead would tie the clone to the source's texture.
            EXPECT_EQ(copy.GetComponentEvaluators()[1].Get(), texture->GetEvaluator());
            EXPECT_EQ(&copy.GetBSDF(), static_cast<const BSDF*>(&copy));
        }
        // One release per clone: the clone was the only owner of its program, and the source's
        // program is not touched.
        EXPECT_EQ(ledger.objectReleases, releases + 1);
    }
    // Two clones have come and gone, one per pass. The source material is still alive here, so its
    // own program is not in the count.
    EXPECT_EQ(ledger.destroyed, 2);
    EXPECT_EQ(ledger.textsOut, 0);
}

}  // namespace
}  // namespace vsdk
