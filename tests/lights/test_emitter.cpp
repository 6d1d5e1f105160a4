// test_emitter.cpp: the plain emitter, the attenuation law, the light-source rule, decoding.
// The emitters under test never read the hit, so a default record serves.
#include "lights/emitter.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/handle.h"
#include "interaction/hit_record.h"
#include "materials/bsdf.h"

namespace vsdk {
namespace {

// Pins down the parts that emitters share: the defaults of the plain emitter, the distance law
// with its limits, the rule for what counts as a light source, and the decoding of emitted
// colours. Small local subclasses override one method each, so the base class logic around that
// method is what gets tested. The decoding test changes settings shared by the whole process and
// switches them off again at its end.
constexpr float kFloatMax = std::numeric_limits<float>::max();

TEST(Emitter, PlainEmitterEmitsNothing) {
    const Emitter& plain = *Handle<Emitter>().Get();
    EXPECT_EQ(plain.GetMultiplier(), 1.0f);
    EXPECT_EQ(plain.GetFlags(), 5u);
    HitRecord hit;
    RGB out{0.1f, 0.2f, 0.3f};
    EXPECT_FALSE(plain.EvaluateEmission(hit, {0, 0, 1}, out));
    // A refused evaluation must leave the output as it was, so callers can keep a value there.
    EXPECT_EQ(out, (RGB{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(plain.Attenuation(5.0f), 1.0f);
    EXPECT_EQ(plain.AttenuationOfVector({3, 4, 0}), 1.0f);
    EXPECT_TRUE(plain.IsBlack());
    EXPECT_TRUE(plain.IsUniform());
    EXPECT_FALSE(plain.IsInverseSquare());
    EXPECT_EQ(plain.GetEmitterKind(), EmitterKind::kPlain);
    // Flags of 5 would allow it, but a black emitter is never a light source.
    EXPECT_FALSE(plain.IsLightSource());
    EXPECT_EQ(Emitter().GetFlags(), 5u);
}

TEST(Emitter, AttenuationOfVectorUsesTheLength) {
    struct InverseSquare : Emitter {
        float Attenuation(float d) const override { return 1.0f / (d * d); }
    };
    // The vector (3, 4, 0) has length 5, and the override turns that into 1/25.
    EXPECT_FLOAT_EQ(InverseSquare().AttenuationOfVector({3, 4, 0}), 1.0f / 25.0f);
}

// The minimum is tested first and settles the result when it applies. With minimum 2 and maximum
// 0.5, distance 4 gives 0.25, which is below 2 and returns 2 without meeting the maximum. Distance
// 0.25 gives 4, which passes the minimum and is cut to 0.5.
TEST(EmitterAttenuation, FactorIsLimitedMinimumFirst) {
    auto inverseLimited = EmitterAttenuation::Inverse();
    inverseLimited.minimum = 0.5f;
    inverseLimited.maximum = 2.0f;
    // The constant is a divisor: 2 gives a factor of 1/2 at any distance.
    auto constantTwo = EmitterAttenuation::None();
    constantTwo.constant = 2.0f;
    auto crossed = EmitterAttenuation::Inverse();
    crossed.minimum = 2.0f;
    crossed.maximum = 0.5f;
    struct Case {
        const char* name;
        EmitterAttenuation law;
        float distance, factor;
    };
    const Case cases[] = {
        {"none", EmitterAttenuation::None(), 7.0f, 1.0f},
        {"inverse square", EmitterAttenuation::InverseSquare(), 2.0f, 0.25f},
        {"inverse square at 0", EmitterAttenuation::InverseSquare(), 0.0f, kFloatMax},
        {"inverse near", inverseLimited, 0.25f, 2.0f},
        {"inverse at 1", inverseLimited, 1.0f, 1.0f},
        {"inverse far", inverseLimited, 4.0f, 0.5f},
        {"constant", constantTwo, 3.0f, 0.5f},
        {"crossed limits, far", crossed, 4.0f, 2.0f},
        {"crossed limits, near", crossed, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.law.Factor(c.distance), c.factor);
    }
    EXPECT_TRUE(EmitterAttenuation::InverseSquare().IsInverseSquare());
    EXPECT_FALSE(constantTwo.IsInverseSquare());
    // A cap makes the law depart from 1/d² close to the emitter, so it no longer counts as inverse
    // square.
    auto clampedSquare = EmitterAttenuation::InverseSquare();
    clampedSquare.maximum = 100.0f;
    EXPECT_FALSE(clampedSquare.IsInverseSquare());
}

TEST(Emitter, LightSourceNeedsEmissionTheEmitterBitAndASide) {
    // The plain emitter is black and would fail for all flags, so this one claims to emit and
    // leaves the decision to the bits.
    struct Bright : Emitter {
        bool IsBlack() const override { return false; }
    };
    struct Case {
        uint32_t flags;
        bool lightSource;
    };
    // Bit 4 is required together with bit 1 or bit 2: 6 is 4 + 2 and passes, 3 has both sides but
    // lacks the 4.
    const Case cases[] = {{5, true}, {6, true}, {7, true}, {4, false}, {1, false}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Bright emitter;
        emitter.SetFlags(c.flags);
        EXPECT_EQ(emitter.IsLightSource(), c.lightSource);
    }
}

TEST(DecodeEmittanceColor, HasItsOwnSettings) {
    ColorDecoding& emittance = GetEmittanceColorDecoding();
    // With decoding on, 0.5 becomes 0.25 and 1 stays 1. The material colour below must not change,
    // as it has separate settings.
    emittance.Set(nullptr, 1.0f, true);
    RGB radiance{0.5f, 0.5f, 1.0f};
    DecodeEmittanceColor(radiance);
    EXPECT_EQ(radiance, (RGB{0.25f, 0.25f, 1.0f}));
    RGB material{0.5f, 0.5f, 1.0f};
    DecodeMaterialColor(material);
    EXPECT_EQ(material, (RGB{0.5f, 0.5f, 1.0f}));

    emittance.Set(nullptr, 1.0f, false);
    radiance = {0.5f, 0.5f, 1.0f};
    DecodeEmittanceColor(radiance);
    EXPECT_EQ(radiance, (RGB{0.5f, 0.5f, 1.0f}));
}

}  // namespace
}  // namespace vsdk
