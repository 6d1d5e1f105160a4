// test_component_emittance.cpp: the emitter bridge's call records and answers.
// A recording emittance object captures each record; the hit is only passed through.
#include "lights/component_emittance.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "foundation/hit_record.h"

namespace vsdk {
namespace {

using Words = std::array<CallWord, EmissionCallWord::kCount>;

// What the recording object saw in its last call; it emits white wherever it can.
struct Capture {
    std::string operation;
    Words words{};
    RGB colorAtCall{1, 1, 1};
};

class RecordingEmittance final : public LinkedEmittanceObject {
  public:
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
    float GetEmissionPDF(const CallWord* record) const override {
        Record("GetEmissionPDF", record);
        return 0.125f;
    }

  private:
    bool Record(const char* operation, const CallWord* record) const {
        m_capture->operation = operation;
        for (uint32_t i = 0; i < EmissionCallWord::kCount; ++i)
            m_capture->words[i] = record[i];
        if (record[EmissionCallWord::kColor] != nullptr) {
            RGB& color = CallArgument<RGB>(record, EmissionCallWord::kColor);
            m_capture->colorAtCall = color;
            color = {1, 1, 1};
        }
        return true;
    }

    Capture* m_capture;
};

struct Arguments {
    HitRecord hit;
    Point3D v{0, 0, 2};
    Point3D direction{1, 0, 0};
    EmissionSample sample;
    RGB out{0.5f, 0.5f, 0.5f};
};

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

TEST(PluginEmitter, ForwardsEachQueryWithItsRecordAndAnswer) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    void* const self = ToCallWord(static_cast<const Emitter&>(emitter));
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
        capture.operation.clear();
        c.call();
        EXPECT_EQ(capture.operation, c.operation);
        EXPECT_EQ(capture.words, c.words);
    }
}

TEST(PluginEmitter, IlluminatesEmitsIntoABlackScratchColour) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    EXPECT_TRUE(emitter.Illuminates(a.hit, a.v));
    EXPECT_EQ(capture.operation, "EvaluateEmission");
    EXPECT_EQ(capture.words[EmissionCallWord::kSample], nullptr);
    EXPECT_EQ(capture.words[EmissionCallWord::kHit], &a.hit);
    EXPECT_EQ(capture.words[EmissionCallWord::kVector], &a.v);
    EXPECT_NE(capture.words[EmissionCallWord::kColor], nullptr);
    EXPECT_EQ(capture.colorAtCall, (RGB{0, 0, 0}));
}

TEST(PluginEmitter, GetIntensityIsZeroWhateverTheObjectDoes) {
    Capture capture;
    const PluginEmitter emitter(Handle<LinkedEmittanceObject>(new RecordingEmittance(&capture)));
    Arguments a;
    EXPECT_FALSE(emitter.GetIntensity(a.hit, a.out));
    EXPECT_EQ(a.out, (RGB{0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(capture.operation.empty());
}

}  // namespace
}  // namespace vsdk
