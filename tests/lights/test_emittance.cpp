// test_emittance.cpp: the emittance kind base: its own emitter, power unit and simplified clone.
// Fresh instances are used so that the shared null emittance stays as the process made it.
#include "lights/emittance.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "lights/diffuse_light.h"
#include "lights/ies_light.h"
#include "lights/omni_light.h"
#include "lights/projector_light.h"
#include "lights/spot_light.h"
#include "support/clone_probe.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

TEST(Emittance, ConstAccessorReadsTheSharedDefaultEmitter) {
    const Emittance emittance;
    EXPECT_EQ(&emittance.GetEmitter(), Handle<Emitter>::Default());
}

TEST(Emittance, CreatingAccessorMakesAnEmitterOfMultiplierOneAndFlagsFive) {
    Emittance emittance;
    Emitter& created = emittance.GetEmitter();
    EXPECT_NE(&created, Handle<Emitter>::Default());
    EXPECT_EQ(created.GetMultiplier(), 1.0f);
    EXPECT_EQ(created.GetFlags(), 5u);
    EXPECT_EQ(&emittance.GetEmitter(), &created);
    EXPECT_EQ(&static_cast<const Emittance&>(emittance).GetEmitter(), &created);
}

TEST(Emittance, NewEmittanceIsInRadianceUnits) {
    EXPECT_EQ(Emittance().GetPowerUnit(), 2);
    EXPECT_EQ(Handle<Emittance>().Get()->GetPowerUnit(), 2);
}

TEST(Emittance, CloneSimplifiedDropsOnlyVoidEmittances) {
    test_support::ExpectCloneSimplifiedDropsOnlyVoidModules<Emittance>();
}

// The lights with a radiance texture share one intensity: the radiance along +z times the
// multiplier, whatever their cone, window or side flags; an IES light without a candela grid
// has none and leaves the output alone.
TEST(RadianceEmittance, IntensityIsTheRadianceAlongZTimesTheMultiplier) {
    const RGB color(0.25f, 0.5f, 2.0f);
    constexpr float kMultiplier = 3.0f;
    const Handle<Emittance> lights[] = {
        Handle<Emittance>(new OmniLight()), Handle<Emittance>(new SpotLight()),
        Handle<Emittance>(new DiffuseLight()), Handle<Emittance>(new ProjectorLight()),
        Handle<Emittance>(new IESLight())};
    for (const Handle<Emittance>& light : lights) {
        SCOPED_TRACE(light->GetName().CStr());
        ASSERT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(new ConstantTexture(color)),
                                          ModuleType::kAny));
        Emitter& emitter = light->GetEmitter();
        emitter.SetMultiplier(kMultiplier);
        HitRecord hit;
        RGB out(9.0f, 9.0f, 9.0f);
        if (light->GetName() == IESLight::kName) {
            EXPECT_FALSE(emitter.GetIntensity(hit, out));
            EXPECT_EQ(out, RGB(9.0f, 9.0f, 9.0f));
            continue;
        }
        ASSERT_TRUE(emitter.GetIntensity(hit, out));
        EXPECT_FLOAT_EQ(out.r, color.r * kMultiplier);
        EXPECT_FLOAT_EQ(out.g, color.g * kMultiplier);
        EXPECT_FLOAT_EQ(out.b, color.b * kMultiplier);
    }
}

}  // namespace
}  // namespace vsdk
