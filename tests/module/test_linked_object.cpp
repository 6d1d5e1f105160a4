// test_linked_object.cpp: the default linked objects, name look-ups and the Release operations.
// Leaks and double frees of the objects' texts are left to the sanitizers to report.
#include "module/linked_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "module/linked_object_access.h"

namespace vsdk {
namespace {

// Three parameters and two components, named by fresh texts as a library would.
class NamedObject final : public LinkedObject {
  public:
    // The flag, when given, must outlive the object, because the destructor writes through it.
    explicit NamedObject(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~NamedObject() override {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    int32_t GetComponentCount() const override { return 2; }
    // The index is not checked, so 0 and 1 are the valid ones. Every call makes a new text that
    // the caller has to release.
    LinkedText GetComponentName(int32_t index) const override {
        static constexpr const char* kNames[] = {"Base", "Coat"};
        return NewText(kNames[index]);
    }
    int32_t GetParameterCount() const override { return 3; }
    LinkedText GetParameterName(int32_t index) const override {
        // The middle parameter has no name at all.
        static constexpr const char* kNames[] = {"Color", nullptr, "Index"};
        return NewText(kNames[index]);
    }

    // The array and its three texts pass to the caller, who gives them back through
    // ReleaseTextList. The allocation with new[] and the count of 3 have to agree with what that
    // call frees.
    static LinkedTextList MakeList(const char* a, const char* b, const char* c) {
        LinkedTextList list{3, new char*[3]};
        const char* sources[] = {a, b, c};
        for (int i = 0; i < 3; ++i)
            list.texts[i] = NewText(sources[i]).text;
        return list;
    }

  private:
    bool* m_destroyed;
};

// An Integer and a Real parameter that keep what they are given.
class NumberObject final : public LinkedObject {
  public:
    // Index 0 is the Integer and any other index a Real; the type decides which of the two setters
    // a value is sent to.
    uint32_t GetParameterType(int32_t index) const override {
        return index == 0 ? LinkedParameterType::kInteger : LinkedParameterType::kReal;
    }
    bool SetInteger(int32_t, int32_t value) override {
        integer = value;
        return true;
    }
    bool SetReal(int32_t, float value) override {
        real = value;
        return true;
    }

    int32_t integer = 7;
    float real = 0.5f;
};

TEST(LinkedObject, NumbersReachTheObjectOnlyWhenTheyReadWhole) {
    NumberObject object;
    EXPECT_TRUE(SetLinkedParameter(object, 0, ParameterValue("12")));
    EXPECT_TRUE(SetLinkedParameter(object, 1, ParameterValue("2.5")));
    // A number followed by other characters, a decimal comma, words, non-finite values and an
    // empty text are each tried on both parameters, since both kinds must refuse them.
    for (const char* text : {"12abc", "1,5", "abc", "nan", "inf", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SetLinkedParameter(object, 0, ParameterValue(text)));
        EXPECT_FALSE(SetLinkedParameter(object, 1, ParameterValue(text)));
    }
    // Infinity is refused as a number too, not just when it comes as text.
    EXPECT_FALSE(SetLinkedParameter(object, 1, ParameterValue::Real(INFINITY)));
    // The values of the two accepted calls are still there, so none of the refused ones reached a
    // setter.
    EXPECT_EQ(object.integer, 12);
    EXPECT_EQ(object.real, 2.5f);
}

TEST(LinkedObject, DefaultObjectAnswersNothing) {
    // An empty handle still yields an object to call. The temporary handle is gone after this
    // line, so the object behind the reference has to live on without it.
    const LinkedObject& object = *Handle<LinkedObject>().Get();
    EXPECT_EQ(object.GetName().text, nullptr);
    EXPECT_EQ(object.GetVersion().text, nullptr);
    EXPECT_EQ(object.GetDescription().text, nullptr);
    EXPECT_EQ(object.GetParameterCount(), 0);
    EXPECT_EQ(object.GetComponentCount(), 0);
    EXPECT_EQ(object.GetParameterType(0), 0u);
    const LinkedTextList options = object.GetParameterOptions(0);
    EXPECT_EQ(options.count, 0u);
    EXPECT_EQ(options.texts, nullptr);
    for (const char* name : {"", "Color", "Base"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(object.FindParameter(name), -1);
        EXPECT_EQ(object.FindComponent(name), -1);
    }
    bool flag = true;
    RGB color;
    LinkedText text;
    EXPECT_FALSE(object.GetBoolean(0, flag));
    EXPECT_FALSE(object.GetRGB(0, color));
    EXPECT_FALSE(object.GetString(0, text));
    // The setter is not const, so it is tried on an object of its own instead of the const
    // reference.
    EXPECT_FALSE(LinkedObject().SetReal(0, 1.0f));
    EXPECT_EQ(object.GetParameterGroupCount(), 0);
    // With no groups at all, every pair has to give -1, negative numbers and ones past the end
    // included.
    for (int32_t group : {-1, 0, 1, 7}) {
        for (int32_t item : {-1, 0, 3}) {
            SCOPED_TRACE(::testing::Message() << group << "/" << item);
            EXPECT_EQ(object.GetParameterGroupItem(group, item), -1);
        }
    }
}

TEST(LinkedObject, ExtensionDefaultsIgnoreTheRecord) {
    // The defaults must not read the record, so a null one is safe.
    const LinkedMaterialObject& material = *Handle<LinkedMaterialObject>().Get();
    EXPECT_EQ(material.ReservedOperation(), 0);
    EXPECT_EQ(material.GetComponentEvaluatorIndex(2), -1);
    EXPECT_EQ(material.GetActiveComponents(), 0);
    EXPECT_FALSE(material.Sample(nullptr));
    EXPECT_FALSE(material.SampleComponent(0, nullptr));
    EXPECT_EQ(material.Evaluate(nullptr), 0);
    EXPECT_EQ(material.GetPDF(nullptr), 0.0f);
    EXPECT_EQ(material.GetScatteringProbability(nullptr), 0.0f);

    const LinkedEmittanceObject& emittance = *Handle<LinkedEmittanceObject>().Get();
    EXPECT_FALSE(emittance.EvaluateEmission(nullptr));
    EXPECT_FALSE(emittance.EvaluateScaledEmission(nullptr));
    EXPECT_FALSE(emittance.SampleEmission(nullptr));
    EXPECT_EQ(emittance.GetEmissionPDF(nullptr), 0.0f);
}

TEST(LinkedObject, DefaultTextureWritesBlackToTheRecordColour) {
    RGB out{1, 1, 1};
    // The default reads the output colour from the fourth word of the record. The other words are
    // null, so touching one of them would show up as a crash.
    const CallWord record[TextureCallWord::kCount] = {nullptr, nullptr, nullptr, &out, nullptr};
    EXPECT_FALSE(Handle<LinkedTextureObject>()->Evaluate(record));
    // The call returns false and still overwrites the white, so a caller that ignores the result
    // gets black and not a stale colour.
    EXPECT_EQ(out, (RGB{0, 0, 0}));
}

TEST(LinkedObject, CreateNewKeepsTheExtension) {
    const LinkedObject& material = DefaultObject<LinkedMaterialObject>();
    const LinkedObject& emittance = DefaultObject<LinkedEmittanceObject>();
    const LinkedObject& texture = DefaultObject<LinkedTextureObject>();
    // CreateNew is called through the base type and returns raw pointers that this test owns and
    // later releases.
    LinkedObject* copies[] = {material.CreateNew(), emittance.CreateNew(), texture.CreateNew()};
    // The cast gives null if an extension inherited the plain CreateNew, which would make a bare
    // LinkedObject and lose the extension's operations.
    EXPECT_NE(dynamic_cast<LinkedMaterialObject*>(copies[0]), nullptr);
    EXPECT_NE(dynamic_cast<LinkedEmittanceObject*>(copies[1]), nullptr);
    EXPECT_NE(dynamic_cast<LinkedTextureObject*>(copies[2]), nullptr);
    for (LinkedObject* copy : copies)
        copy->ReleaseObject(copy);
}

TEST(LinkedObject, FindMatchesNamesExactly) {
    struct Case {
        const char* name;
        int32_t parameter, component;
    };
    // Case and length both count: "color", "Colo" and "Colors" miss "Color". Parameters and
    // components are searched apart, so "Coat" is component 1 and no parameter.
    const Case cases[] = {
        {"Color", 0, -1}, {"Index", 2, -1},   {"Coat", -1, 1}, {"Base", -1, 0}, {"color", -1, -1},
        {"Colo", -1, -1}, {"Colors", -1, -1}, {"", 1, -1},  // a missing name reads as ""
    };
    const NamedObject object;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object.FindParameter(c.name), c.parameter);
        EXPECT_EQ(object.FindComponent(c.name), c.component);
    }
}

TEST(LinkedObject, ReleaseEmptiesTheHolders) {
    const NamedObject object;
    // A list that was never filled must pass through the release unharmed.
    LinkedTextList empty;
    object.ReleaseTextList(empty);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.texts, nullptr);

    LinkedTextList three = NamedObject::MakeList("a", "bb", "ccc");
    object.ReleaseTextList(three);
    // The count is cleared along with the pointer, so nobody can walk an array that has been
    // freed.
    EXPECT_EQ(three.count, 0u);
    EXPECT_EQ(three.texts, nullptr);

    LinkedText text = object.GetParameterName(0);
    ASSERT_NE(text.text, nullptr);
    EXPECT_STREQ(text.text, "Color");
    object.ReleaseText(text);
    EXPECT_EQ(text.text, nullptr);
    // The first release left a null pointer behind, which makes this second one harmless; without
    // that reset it would be a double free.
    object.ReleaseText(text);
}

TEST(LinkedObject, ReleaseObjectDeletesThroughTheVirtualDestructor) {
    const LinkedObject& object = DefaultObject<LinkedObject>();
    // Null is accepted and does nothing, so callers need not check before releasing.
    object.ReleaseObject(nullptr);
    bool destroyed = false;
    // The operation sees a LinkedObject pointer, so the flag is set only if deletion reaches the
    // derived destructor.
    object.ReleaseObject(new NamedObject(&destroyed));
    EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace vsdk
