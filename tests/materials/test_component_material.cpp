// test_component_material.cpp: the BSDF bridge's call records, answers and component index.
// A recording material object captures each record; the hit is only passed through.
#include "materials/component_material.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "foundation/hit_record.h"

namespace vsdk {
namespace {

using Words = std::array<CallWord, MaterialCallWord::kCount>;

// What the recording object saw in its last call, and what it answers.
struct Capture {
    std::string operation;
    Words words{};
    int32_t componentIndex = 0;
    RGB colorAtCall{1, 1, 1};
    // When set, SampleComponent leaves this index in the sample.
    bool setIndex = false;
    int32_t indexToSet = 0;
    int32_t flags = 0;
    bool answer = false;
    float density = 0.0f;
};

class RecordingMaterial final : public LinkedMaterialObject {
  public:
    explicit RecordingMaterial(Capture* capture) : m_capture(capture) {}

    bool Sample(const CallWord* record) const override {
        Record("Sample", record);
        return m_capture->answer;
    }
    bool SampleComponent(int32_t componentIndex, const CallWord* record) const override {
        Record("SampleComponent", record);
        m_capture->componentIndex = componentIndex;
        if (m_capture->setIndex) {
            CallArgument<ScatteringSample>(record, MaterialCallWord::kSample).sampleIndex =
                m_capture->indexToSet;
        }
        return m_capture->answer;
    }
    int32_t Evaluate(const CallWord* record) const override {
        Record("Evaluate", record);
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
    void Record(const char* operation, const CallWord* record) const {
        m_capture->operation = operation;
        for (uint32_t i = 0; i < MaterialCallWord::kCount; ++i)
            m_capture->words[i] = record[i];
    }

    Capture* m_capture;
};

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
    EXPECT_EQ(a.out, (RGB{0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(bsdf.CanScatter(a.wo, a.hit, a.wi, -1));
    EXPECT_FALSE(bsdf.Sample(a.wo, a.hit, a.sample, a.direction, a.out));
    EXPECT_EQ(bsdf.GetPDF(a.wo, a.hit, a.sample, a.wi, false), 0.0f);
    EXPECT_EQ(bsdf.GetScatteringProbability(a.wo, a.hit, a.sample), 0.0f);
    EXPECT_EQ(bsdf.GetKind(), ScatteringKind::kForwarding);
}

TEST(PluginBSDF, ForwardsEachQueryWithItsRecordAndAnswer) {
    Capture capture;
    capture.flags = ScatteringComponent::kDiffuse;
    capture.answer = true;
    capture.density = 0.25f;
    const PluginBSDF bsdf(Handle<LinkedMaterialObject>(new RecordingMaterial(&capture)));
    Arguments a;
    void* const self = ToCallWord(static_cast<const BSDF&>(bsdf));
    struct Case {
        const char* operation;
        std::function<void()> call;
        Words words;
    };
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
        capture.operation.clear();
        c.call();
        EXPECT_EQ(capture.operation, c.operation);
        EXPECT_EQ(capture.words, c.words);
    }
}

TEST(PluginBSDF, CanScatterEvaluatesIntoABlackScratchColour) {
    Capture capture;
    const PluginBSDF bsdf(Handle<LinkedMaterialObject>(new RecordingMaterial(&capture)));
    Arguments a;
    for (int32_t flags : {int32_t{0}, int32_t{ScatteringComponent::kGlossyReflection}}) {
        SCOPED_TRACE(flags);
        capture.flags = flags;
        capture.colorAtCall = {1, 1, 1};
        EXPECT_EQ(bsdf.CanScatter(a.wo, a.hit, a.wi, -1), flags != 0);
        EXPECT_EQ(capture.operation, "Evaluate");
        EXPECT_EQ(capture.words[MaterialCallWord::kSample], nullptr);
        EXPECT_EQ(capture.words[MaterialCallWord::kDirection], &a.wi);
        EXPECT_NE(capture.words[MaterialCallWord::kColor], nullptr);
        EXPECT_EQ(capture.colorAtCall, (RGB{0, 0, 0}));
    }
}

TEST(PluginBSDF, SampleComponentPassesTheIndexAndAdvancesWhatTheObjectLeaves) {
    struct Case {
        int32_t start;
        bool objectSets;
        int32_t objectLeaves;
        int32_t seen, end;
    };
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
        EXPECT_FALSE(bsdf.SampleComponent(a.wo, a.hit, a.sample, a.direction, a.out));
        EXPECT_EQ(capture.componentIndex, c.seen);
        EXPECT_EQ(a.sample.sampleIndex, c.end);
    }
}

}  // namespace
}  // namespace vsdk
