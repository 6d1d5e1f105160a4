// test_shader_texture.cpp: the evaluator bridge and the module around a linked texture object.
// A recording texture object copies the placed point and direction while they still live.
#include "textures/shader_texture.h"

#include <gtest/gtest.h>

#include <array>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

// What the recording object saw in its last call; it shades white.
struct Capture {
    int calls = 0;
    std::array<CallWord, TextureCallWord::kCount> words{};
    // Both points start at −1, a value none of the tests expects, so a point that was never
    // captured shows up as a mismatch.
    Point3D point{-1, -1, -1};
    Point3D direction{-1, -1, -1};
};

class RecordingTexture final : public LinkedTextureObject {
  public:
    explicit RecordingTexture(Capture* capture) : m_capture(capture) {}

    bool Evaluate(const CallWord* record) const override {
        ++m_capture->calls;
        for (uint32_t i = 0; i < TextureCallWord::kCount; ++i)
            m_capture->words[i] = record[i];
        m_capture->point = CallArgument<const Point3D>(record, TextureCallWord::kPoint);
        m_capture->direction = CallArgument<const Point3D>(record, TextureCallWord::kDirection);
        // The colour word refers to the caller's own RGB, so the white assigned here arrives
        // directly in the test's output variable.
        CallArgument<RGB>(record, TextureCallWord::kColor) = {1, 1, 1};
        return true;
    }

  private:
    // Borrowed: the Capture must outlive the texture object, which is why each test declares it
    // before the evaluator or texture that holds the object.
    Capture* m_capture;
};

// The evaluators take the hit position from the translation of the shading frame, so setting that
// alone is enough to place a hit.
HitRecord HitAt(const Point3D& point) {
    HitRecord hit;
    hit.shadingFrame.translation = point;
    return hit;
}

TEST(PluginTextureEvaluator, PlacesTheHitPointAndPassesTheRecord) {
    Capture capture;
    PluginTextureEvaluator evaluator(Handle<LinkedTextureObject>(new RecordingTexture(&capture)));
    evaluator.SetOffset({1, 2, 3});
    evaluator.SetScale({2, 2, 2});
    // With local placement off, the hit position is used as it is and the model frame plays no
    // part.
    evaluator.SetLocal(false);
    HitRecord hit = HitAt({1, 1, 1});
    const Point3D direction{0, 1, 0};
    RGB out;
    evaluator.Evaluate(direction, hit, out);
    ASSERT_EQ(capture.calls, 1);
    // The scale is applied before the offset: 1 · 2 + 1 = 3, 1 · 2 + 2 = 4 and 1 · 2 + 3 = 5. The
    // other order would give (4, 6, 8).
    EXPECT_EQ(capture.point, (Point3D{3, 4, 5}));
    // Direction, hit and colour are passed by address, not copied, so the object works on the
    // caller's own variables.
    EXPECT_EQ(capture.words[TextureCallWord::kDirection], &direction);
    EXPECT_EQ(capture.words[TextureCallWord::kHit], &hit);
    EXPECT_EQ(capture.words[TextureCallWord::kColor], &out);
    // The record carries the address of the TextureEvaluator base, so the cast picks that base
    // before the addresses are compared.
    EXPECT_EQ(capture.words[TextureCallWord::kEvaluator],
              ToCallWord(static_cast<const TextureEvaluator&>(evaluator)));
    EXPECT_EQ(out, (RGB{1, 1, 1}));
}

TEST(PluginTextureEvaluator, LocalPlacementStoresTheLocalPointButNotItsFlag) {
    struct Case {
        const char* name;
        uint8_t valid;
        Point3D stored, expected;
    };
    // The model sits at (10, 0, 0), so the hit (11, 1, 1) is (1, 1, 1) in its frame.
    const Case cases[] = {
        {"computed", 0, {0, 0, 0}, {1, 1, 1}},
        {"already valid", 1, {5, 5, 5}, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        // The placement stays at its defaults (local, no offset, scale 1), so the captured point
        // is the local point itself.
        const PluginTextureEvaluator evaluator(
            Handle<LinkedTextureObject>(new RecordingTexture(&capture)));
        HitRecord hit = HitAt({11, 1, 1});
        hit.modelFrame.translation = {10, 0, 0};
        hit.localPoint = c.stored;
        hit.localPointValid = c.valid;
        RGB out;
        evaluator.Evaluate({0, 0, 1}, hit, out);
        EXPECT_EQ(capture.point, c.expected);
        // A computed local point is written back into the hit, but the valid flag stays 0. With
        // the flag at 1 the stored (5, 5, 5) is used unchanged, although the frame would give (1,
        // 1, 1).
        EXPECT_EQ(hit.localPoint, c.expected);
        EXPECT_EQ(hit.localPointValid, c.valid);
    }
}

TEST(PluginTextureEvaluator, EvaluateAtPassesTheNormalDirectionAndNoHit) {
    Capture capture;
    const PluginTextureEvaluator evaluator(
        Handle<LinkedTextureObject>(new RecordingTexture(&capture)));
    RGB out;
    evaluator.EvaluateAt(0.5f, 0.5f, 0.5f, out);
    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.point, (Point3D{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(capture.direction, (Point3D{0, 0, 1}));
    // A texture object has to cope with a null hit word, because evaluation at a bare point has no
    // hit to offer.
    EXPECT_EQ(capture.words[TextureCallWord::kHit], nullptr);
    EXPECT_EQ(capture.words[TextureCallWord::kColor], &out);
}

TEST(PluginTextureEvaluator, EmptyLinkWritesBlack) {
    const PluginTextureEvaluator evaluator;
    HitRecord hit = HitAt({1, 1, 1});
    // Starts white, and is set back to white before the second call, so both entry points have to
    // write the black themselves.
    RGB out{1, 1, 1};
    evaluator.Evaluate({0, 0, 1}, hit, out);
    EXPECT_EQ(out, (RGB{0, 0, 0}));
    out = {1, 1, 1};
    evaluator.EvaluateAt(1, 2, 3, out);
    EXPECT_EQ(out, (RGB{0, 0, 0}));
}

// A texture object with one Real parameter "Gain" in one group, which counts the times the
// engine gives an object back.
class GainTexture final : public LinkedTextureObject {
  public:
    explicit GainTexture(int* releases) : m_releases(releases) {}

    // The new object shares the release counter, so giving back a clone's object is counted
    // together with the original's.
    GainTexture* CreateNew() const override { return new GainTexture(m_releases); }
    LinkedText GetName() const override { return NewText("Gain Shader"); }
    int32_t GetParameterCount() const override { return 1; }
    LinkedText GetParameterName(int32_t) const override { return NewText("Gain"); }
    uint32_t GetParameterType(int32_t) const override { return LinkedParameterType::kReal; }
    bool GetReal(int32_t, float& value) const override {
        value = gain;
        return true;
    }
    bool SetReal(int32_t, float value) override {
        gain = value;
        return true;
    }
    int32_t GetParameterGroupCount() const override { return 1; }
    LinkedText GetParameterGroupName(int32_t) const override { return NewText("Shading"); }
    int32_t GetParameterGroupSize(int32_t) const override { return 2; }
    // An item is either a parameter index or carries kComponentItemFlag. Item 0 refers to
    // parameter 0, "Gain"; item 1 refers to no parameter, and the texture reports it with an empty
    // name and flag 5 instead of 1.
    int32_t GetParameterGroupItem(int32_t, int32_t item) const override {
        return item == 0 ? 0 : kComponentItemFlag;
    }
    // Counts first, then passes the object on to the base, because the override must not take the
    // place of the release itself.
    void ReleaseObject(LinkedObject* object) const override {
        ++*m_releases;
        LinkedTextureObject::ReleaseObject(object);
    }

    float gain = 1.0f;

  private:
    int* m_releases;
};

TEST(ShaderTexture, ListsTheObjectsParametersThenThePlacement) {
    int releases = 0;
    {
        // The texture lives in an inner block so that its destructor has given the object back
        // before the counter is read.
        ShaderTexture texture(Handle<LinkedTextureObject>(new GainTexture(&releases)));
        EXPECT_EQ(texture.GetName(), "Gain Shader");
        EXPECT_FALSE(texture.IsVoid());
        EXPECT_EQ(test_support::ToTexts(texture.GetParameterNames(nullptr)),
                  (std::vector<std::string>{"Gain", "Offset X", "Offset Y", "Offset Z", "Scale X",
                                            "Scale Y", "Scale Z", "Local"}));
        EXPECT_EQ(texture.GetParameterType("Gain", nullptr), ParameterType::kReal);
        // An Integer is accepted for a Real parameter and converted, so it reads back as 3.0.
        ASSERT_TRUE(texture.SetParameter("Gain", ParameterValue::Integer(3), nullptr));
        ParameterValue value;
        ASSERT_TRUE(texture.GetParameter("Gain", value, nullptr));
        EXPECT_EQ(value.GetReal(), 3.0f);
        // A name is refused when neither the object nor the placement knows it.
        EXPECT_FALSE(texture.SetParameter("Scale W", ParameterValue::Real(1), nullptr));
        EXPECT_FALSE(texture.SetParameter("Tint", ParameterValue::Real(1), nullptr));

        // The object's own groups come first and "Coordinates" is added after them, so the
        // object's group indices are the same in the texture.
        ASSERT_EQ(texture.GetParameterGroupCount(), 2u);
        EXPECT_EQ(texture.GetParameterGroupName(0), "Shading");
        EXPECT_EQ(texture.GetParameterGroupItem(0, 0), "Gain");
        EXPECT_EQ(texture.GetParameterGroupItemFlag(0, 0), 1u);
        EXPECT_EQ(texture.GetParameterGroupItem(0, 1), "");
        EXPECT_EQ(texture.GetParameterGroupItemFlag(0, 1), 5u);
        EXPECT_EQ(texture.GetParameterGroupName(1), "Coordinates");
        EXPECT_EQ(texture.GetParameterGroupSize(1), 7u);
    }
    EXPECT_EQ(releases, 1);
}

TEST(ShaderTexture, PlacesPointsAndMakesFreshObjectsForCopies) {
    Capture capture;
    int releases = 0;
    {
        ShaderTexture texture(Handle<LinkedTextureObject>(new RecordingTexture(&capture)));
        ASSERT_TRUE(texture.SetParameter("Scale Y", ParameterValue::Real(2), nullptr));
        texture.SetOffset({1, 2, 3});
        RGB out;
        texture.EvaluateAt(1, 1, 1, out);
        // Only the Y scale was changed: 1 · 1 + 1 = 2, 1 · 2 + 2 = 4 and 1 · 1 + 3 = 4.
        EXPECT_EQ(capture.point, (Point3D{2, 4, 4}));
        EXPECT_EQ(capture.direction, (Point3D{0, 0, 1}));
        EXPECT_EQ(capture.words[TextureCallWord::kHit], nullptr);

        Handle<TextureEvaluator> created = texture.CreateEvaluator();
        const auto& placed = static_cast<const PlacedTextureEvaluator&>(*created);
        // The created evaluator starts with default placement; the offset (1, 2, 3) set on the
        // texture is not carried over.
        EXPECT_EQ(placed.GetOffset(), (Point3D{0, 0, 0}));
        EXPECT_TRUE(placed.IsLocal());
        EXPECT_EQ(created->GetKind(), EvaluatorKind::kShader);

        // A copy shares the object; the last one to let go gives it back.
        ShaderTexture gain(Handle<LinkedTextureObject>(new GainTexture(&releases)));
        {
            ShaderTexture taker;
            ASSERT_TRUE(taker.AssignEvaluator(gain));
            EXPECT_EQ(taker.GetName(), "Gain Shader");
        }
        // The taker is gone, but the first texture still holds the shared object, so nothing has
        // been given back yet.
        EXPECT_EQ(releases, 0);
        Handle<Module> clone = gain.Clone();
        // Clone, unlike AssignEvaluator, gets an object of its own, so changing a parameter on one
        // does not reach the other.
        EXPECT_NE(static_cast<ShaderTexture&>(*clone).GetLink(), gain.GetLink());
        EXPECT_FALSE(gain.AssignEvaluator(TextureEvaluator()));
    }
    EXPECT_EQ(releases, 2);  // the object and the clone's
}

TEST(ShaderTexture, WithoutAnObjectShadesBlackAndListsOnlyThePlacement) {
    ShaderTexture texture;
    RGB out{1, 1, 1};
    texture.EvaluateAt(1, 2, 3, out);
    EXPECT_EQ(out, (RGB{0, 0, 0}));
    // A missing object shades black, yet the texture does not count as void.
    EXPECT_FALSE(texture.IsVoid());
    EXPECT_EQ(texture.GetParameterNames(nullptr).Size(), 7);
    EXPECT_EQ(texture.GetParameterGroupCount(), 1u);
    EXPECT_EQ(texture.GetParameterGroupName(0), "Coordinates");
    EXPECT_TRUE(texture.Clone().Get() != nullptr);
}

}  // namespace
}  // namespace vsdk
