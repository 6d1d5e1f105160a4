// Tests for the choice between the walks' baseline and wide copies.
#include <gtest/gtest.h>

#include "foundation/processor_features.h"

namespace vsdk {
namespace {

TEST(ProcessorFeatures, WideCopiesFollowTheProcessorAndTheTestSwitch) {
    const bool runs = ProcessorRunsWideCopies();
    EXPECT_EQ(WideCopiesInUse(), runs);
    UseWideCopies(false);
    EXPECT_FALSE(WideCopiesInUse());
    // Asking for them never turns on copies the processor cannot run.
    UseWideCopies(true);
    EXPECT_EQ(WideCopiesInUse(), runs);
}

}  // namespace
}  // namespace vsdk
