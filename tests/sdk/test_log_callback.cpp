// test_log_callback.cpp: a host takes the engine's log line by line, or silences it, and the
// lines it takes say why a request was refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "sdk_fixtures.h"
#include "vsdk.h"

namespace vsdk {
namespace {

using sdk_fixtures::StdoutCapture;
using sdk_fixtures::TakeText;

using Lines = std::vector<std::string>;

void Collect(const char* line, void* user) {
    static_cast<Lines*>(user)->push_back(line);
}

bool Holds(const Lines& lines, const std::string& line) {
    for (const std::string& taken : lines) {
        if (taken == line) return true;
    }
    return false;
}

// Each test starts and ends with the engine stopped and the log on standard output.
class LogCallback : public testing::Test {
  protected:
    void TearDown() override {
        VSDK_Shutdown();
        ReturnConsoleLogToStandardOutput();
    }
};

TEST_F(LogCallback, TakesEveryLineInPlaceOfStandardOutput) {
    StdoutCapture capture;
    Lines lines;
    // Set before the start, so that the banner is taken too.
    VSDK_SetLogCallback(&Collect, &lines);
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    EXPECT_EQ(VSDK_ParseMessage("Load no-such-scene.xml"), 0);
    EXPECT_EQ(capture.Take(), "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Orsa Render Engine v" + TakeText(VSDK_GetVersion()));
    // The banner's empty lines are lines too; no line keeps its line end.
    EXPECT_TRUE(Holds(lines, ""));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(lines.back(), "Error: \"no-such-scene.xml\" does not exist.");
}

TEST_F(LogCallback, NullCallbackSilencesTheLog) {
    StdoutCapture capture;
    VSDK_SetLogCallback(nullptr, nullptr);
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    EXPECT_EQ(VSDK_ParseMessage("Load no-such-scene.xml"), 0);
    VSDK_Shutdown();
    EXPECT_EQ(capture.Take(), "");
}

TEST_F(LogCallback, ReplacedCallbackTakesNoMoreLines) {
    Lines first, second;
    VSDK_SetLogCallback(&Collect, &first);
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    const size_t taken = first.size();
    VSDK_SetLogCallback(&Collect, &second);
    EXPECT_EQ(VSDK_ParseMessage("Load no-such-scene.xml"), 0);
    EXPECT_EQ(first.size(), taken);
    EXPECT_EQ(second, Lines{"Error: \"no-such-scene.xml\" does not exist."});
}

// An "Active" name that no member of the list carries is refused when it is set, with a line
// that names it; the null module's own label still empties the entry.
TEST_F(LogCallback, UnknownActiveNameIsRefusedWithItsReason) {
    Lines lines;
    VSDK_SetLogCallback(&Collect, &lines);
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    ASSERT_EQ(VSDK_NewScene("S"), 1);
    ASSERT_EQ(VSDK_AddPinholeCamera("front"), 0);
    ASSERT_EQ(VSDK_ParseMessage("./Irradiance Estimators/Add Photon Mapping"), 1);
    struct Case {
        const char* path;
        const char* label;
        int accepted;
        const char* active;  // the active label afterwards
        const char* named;   // the parameter as the refusal names it
    } cases[] = {
        {"./Ray Tracers/Active", "No Such Tracer", 0, "Standard Ray Tracer",
         "./Ray Tracers/Active"},
        {"./Ray Tracers/Active", "standard ray tracer", 0, "Standard Ray Tracer",
         "./Ray Tracers/Active"},
        {"./Irradiance Estimators/Active", "Photon Mapping", 1, "Photon Mapping", ""},
        {"./Irradiance Estimators/Active", "Null Irradiance Estimator", 1,
         "Null Irradiance Estimator", ""},
        {"./Scenes/S/Cameras/Active", "back", 0, "front", "./Cameras/Active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + c.label);
        lines.clear();
        EXPECT_EQ(VSDK_SetStringParameter(c.path, c.label), c.accepted);
        char* active = nullptr;
        ASSERT_EQ(VSDK_GetStringParameter(c.path, &active), 1);
        EXPECT_EQ(TakeText(active), c.active);
        if (c.accepted) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, Lines{"Error: No member is labelled \"" + std::string(c.label) +
                                   "\"; \"" + c.named + "\" is left as it was."});
        }
    }
}

}  // namespace
}  // namespace vsdk
