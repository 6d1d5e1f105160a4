// test_shader_texture.cpp: placement and call records of the evaluator bridge.
// A recording texture object copies the placed point and direction while they still live.
#include "textures/shader_texture.h"

#include <gtest/gtest.h>

#include <array>

#include "foundation/hit_record.h"

namespace vsdk {
namespace {

// What the recording object saw in its last call; it shades white.
struct Capture {
    int calls = 0;
    std::array<CallWord, TextureCallWord::kCount> words{};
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
        CallArgument<RGB>(record, TextureCallWord::kColor) = {1, 1, 1};
        return true;
    }

  private:
    Capture* m_capture;
};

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
    evaluator.SetLocal(false);
    HitRecord hit = HitAt({1, 1, 1});
    const Point3D direction{0, 1, 0};
    RGB out;
    evaluator.Evaluate(direction, hit, out);
    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.point, (Point3D{3, 4, 5}));
    EXPECT_EQ(capture.words[TextureCallWord::kDirection], &direction);
    EXPECT_EQ(capture.words[TextureCallWord::kHit], &hit);
    EXPECT_EQ(capture.words[TextureCallWord::kColor], &out);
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
        const PluginTextureEvaluator evaluator(
            Handle<LinkedTextureObject>(new RecordingTexture(&capture)));
        HitRecord hit = HitAt({11, 1, 1});
        hit.modelFrame.translation = {10, 0, 0};
        hit.localPoint = c.stored;
        hit.localPointValid = c.valid;
        RGB out;
        evaluator.Evaluate({0, 0, 1}, hit, out);
        EXPECT_EQ(capture.point, c.expected);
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
    EXPECT_EQ(capture.words[TextureCallWord::kHit], nullptr);
    EXPECT_EQ(capture.words[TextureCallWord::kColor], &out);
}

TEST(PluginTextureEvaluator, EmptyLinkWritesBlack) {
    const PluginTextureEvaluator evaluator;
    HitRecord hit = HitAt({1, 1, 1});
    RGB out{1, 1, 1};
    evaluator.Evaluate({0, 0, 1}, hit, out);
    EXPECT_EQ(out, (RGB{0, 0, 0}));
    out = {1, 1, 1};
    evaluator.EvaluateAt(1, 2, 3, out);
    EXPECT_EQ(out, (RGB{0, 0, 0}));
}

}  // namespace
}  // namespace vsdk
