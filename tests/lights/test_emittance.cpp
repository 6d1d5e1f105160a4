// test_emittance.cpp: the emittance kind base: its own emitter, power unit and simplified clone.
// Fresh instances are used so that the shared null emittance stays as the process made it.
#include "lights/emittance.h"

#include <gtest/gtest.h>

#include "support/clone_probe.h"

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

}  // namespace
}  // namespace vsdk
