// recording_reset.cpp: every test starts with an empty recording, so the tests also hold
// when one process runs them all (ctest runs each in a process of its own).
#include <gtest/gtest.h>

#include "threaded_fixtures.h"

namespace {

class RecordingReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        vsdk::threaded_test::GetRecording().Clear();
    }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RecordingReset);
    return true;
}();

}  // namespace
