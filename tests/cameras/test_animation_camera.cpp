// test_animation_camera.cpp: the animation camera's nodes, parameters, timing and poses.
#include "cameras/animation_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "cameras/pinhole_camera.h"
#include "module/module_template.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "support/parameter_cases.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

using test_support::ExpectPoint;

// Gives AnimationCamera pinhole cameras as path nodes, lets Initialize assign each node a time,
// and compares the pose read back at chosen times with values solved by hand. The TwoNodes fixture
// supplies a path already built and timed, while tests with other paths add their nodes
// themselves. Settings go in before Initialize, because the node times it computes depend on them.
// Parameters are written by name and reach the animation camera itself, a node through
// "./NodeN/...", or all the cameras at once. The path arithmetic is also called directly through
// BuildSpline, EvaluatePath and TravelTime.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

// The handle is typed as Module because that is what SetChildByName takes, so the frame has to be
// set through a cast to Camera. The Euler angles supply the rotation, and the translation is then
// written into the same transform, which places the camera at the position itself and not at a
// rotated copy of it.
Handle<Module> PinholeAt(const Point3D& position, float turnAboutZ) {
    Handle<Module> camera(ModuleTemplate::NewObjectOf<PinholeCamera>());
    Transform frame = Transform::FromEulerAngles(0, 0, turnAboutZ);
    frame.translation = position;
    static_cast<Camera&>(*camera).SetFrame(frame);
    return camera;
}

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. When the camera
// does not know the name, the test fails with that name in the message and carries on with a
// default-constructed value.
ParameterValue Read(AnimationCamera& camera, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(camera.GetParameter(name, value, nullptr)) << name;
    return value;
}

// Nodes at the origin and at (2, 0, 0) turned a quarter about z, duration 10, initialised.
class TwoNodes : public testing::Test {
  protected:
    // Interpolation and Duration are set before Initialize, which spreads the node times according
    // to both. An empty child name appends, so the two cameras become nodes 0 and 1. A failed
    // ASSERT here leaves Build alone, and the calling test still runs on.
    void Build(const char* interpolation) {
        ASSERT_TRUE(camera.SetParameter("Interpolation", ParameterValue(interpolation), nullptr));
        ASSERT_TRUE(camera.SetChildByName("", PinholeAt({0, 0, 0}, 0), 0));
        ASSERT_TRUE(camera.SetChildByName("", PinholeAt({2, 0, 0}, kQuarterTurn), 0));
        ASSERT_TRUE(camera.SetParameter("Duration", ParameterValue::Integer(10), nullptr));
        ASSERT_TRUE(camera.Initialize());
    }
    // GoogleTest constructs a new fixture for each test, so each starts with an empty camera and
    // has to call Build itself.
    AnimationCamera camera;
};

// Without nodes there is no path: Initialize fails, and a time is refused both as a direct call
// and as a parameter. "Resolution" fails too, for reading and writing, since there is no node
// camera to pass it to.
TEST(AnimationCamera, NewCameraHasNoNodesAndRefusesTimes) {
    AnimationCamera camera;
    EXPECT_EQ(camera.GetName(), "Animation Camera");
    EXPECT_EQ(camera.GetVersion(), "1.02");
    EXPECT_EQ(camera.GetType(), ModuleType::kCamera);
    EXPECT_EQ(Read(camera, "Duration").GetReal(), 10.0f);
    EXPECT_EQ(Read(camera, "Rate").GetInteger(), 25);
    EXPECT_EQ(Read(camera, "Time").GetReal(), 0.0f);
    EXPECT_EQ(Read(camera, "Normalized Time").GetReal(), 0.0f);
    EXPECT_EQ(Read(camera, "Interpolation").GetString(), "Linear");
    EXPECT_FALSE(camera.Initialize());
    EXPECT_FALSE(camera.SetTime(1));
    EXPECT_FALSE(camera.SetParameter("Time", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(camera.SetParameter("Resolution", ParameterValue("8x8"), nullptr));
    ParameterValue value;
    EXPECT_FALSE(camera.GetParameter("Resolution", value, nullptr));
    EXPECT_EQ(camera.GetParameterGroupCount(), 0u);
    EXPECT_EQ(camera.GetParameterOptions("Projection", nullptr).Size(), 0);
    // Compared with a base Camera, not a literal, so the test holds whatever size the base class
    // answers.
    EXPECT_EQ(camera.GetWidth(), Camera().GetWidth());
    // A node has to be a camera: an empty handle and a plain Module are both turned away.
    EXPECT_FALSE(camera.SetChildByName("", Handle<Module>(), 0));
    EXPECT_FALSE(camera.SetChildByName("", Handle<Module>(new Module()), 0));
}

// Both modes must agree on this path. With two nodes the natural spline's tangents both equal the
// distance 2, so halfway it gives 0.125 * 2 + 0.5 * 2 - 0.125 * 2 = 1, the linear midpoint.
TEST_F(TwoNodes, HalfTimeIsTheMidPoseUnderLinearAndSpline) {
    for (const char* mode : {"Linear", "Spline"}) {
        SCOPED_TRACE(mode);
        // Starts each mode from an empty camera. Without this the second Build would append its
        // nodes behind those of the first, giving four.
        camera = AnimationCamera();
        Build(mode);
        EXPECT_FLOAT_EQ(camera.GetNodes()[1].time, 10.0f);
        ASSERT_TRUE(camera.SetParameter("Normalized Time", ParameterValue::Real(0.5f), nullptr));
        // Normalized time is the fraction of the last node's time: 0.5 of 10 is 5.
        EXPECT_FLOAT_EQ(Read(camera, "Time").GetReal(), 5.0f);
        EXPECT_NEAR(Read(camera, "Normalized Time").GetReal(), 0.5f, 1e-6f);
        const Transform& frame = camera.GetFrame();
        ExpectPoint(frame.translation, {1, 0, 0}, 1e-4f);
        // Halfway through a quarter turn is 45 degrees, whose sine and cosine are both the square
        // root of one half.
        const float half = std::sqrt(0.5f);
        ExpectPoint(frame.TransformVector({1, 0, 0}), {half, half, 0}, 1e-4f);
        // The module's own frame follows the working camera.
        ExpectPoint(static_cast<const Camera&>(camera).Camera::GetFrame().translation, {1, 0, 0},
                    1e-4f);
    }
}

// Without interpolation the nearest node in time supplies the pose. Nodes stand one time unit
// apart here, so node 1 is at 1 although Duration is 10. Time 0.5 is equally far from both and
// picks node 1, while 0.4 is nearer to node 0.
TEST_F(TwoNodes, WithoutInterpolationATieTakesTheLaterNode) {
    Build("None");
    EXPECT_EQ(camera.GetNodes()[1].time, 1.0f);
    ASSERT_TRUE(camera.SetParameter("Normalized Time", ParameterValue::Real(0.5f), nullptr));
    ExpectPoint(camera.GetFrame().translation, {2, 0, 0});
    ASSERT_TRUE(camera.SetParameter("Time", ParameterValue::Real(0.4f), nullptr));
    ExpectPoint(camera.GetFrame().translation, {0, 0, 0});
    // Beyond the last node, the last node; before the first, the first.
    ASSERT_TRUE(camera.SetTime(7));
    ExpectPoint(camera.GetFrame().translation, {2, 0, 0});
    ASSERT_TRUE(camera.SetTime(-3));
    ExpectPoint(camera.GetFrame().translation, {0, 0, 0});
    // An integer is refused for "Time" although a real was accepted above; Duration, in contrast,
    // took an integer in Build.
    EXPECT_FALSE(camera.SetParameter("Time", ParameterValue::Integer(1), nullptr));
}

// Each node adds its own parameters behind the camera's, addressed by a zero-based index, and the
// last node's rotation speed closes the list. Refused names cover an index past the end, a missing
// index, an unknown field and a missing field.
TEST_F(TwoNodes, NodeParametersAndInterpolationNamesAreExact) {
    Build("Linear");
    EXPECT_EQ(test_support::ToTexts(camera.GetParameterNames(nullptr)).back(), "./Node1/Rotation");
    ASSERT_TRUE(camera.SetParameter("./Node1/Translation", ParameterValue::Integer(2), nullptr));
    // The integer written above is stored as a real.
    EXPECT_EQ(Read(camera, "./Node1/Translation").GetReal(), 2.0f);
    // The default rotation speed is five degrees in radians, 5 * pi / 180.
    EXPECT_EQ(Read(camera, "./Node0/Rotation").GetReal(), 0.0872665f);
    ParameterValue value;
    for (const char* refused : {"./Node2/Time", "./Node/Time", "./Node1/Speed", "./Node1"})
        EXPECT_FALSE(camera.GetParameter(refused, value, nullptr)) << refused;
    // Numbers given as texts are read whole, and node times finite.
    ASSERT_TRUE(camera.SetParameter("./Node1/Time", ParameterValue("7.5"), nullptr));
    EXPECT_EQ(Read(camera, "./Node1/Time").GetReal(), 7.5f);
    test_support::ExpectOddTextsRefused(
        camera, {"Duration", "Rate", "./Node1/Time", "./Node1/Translation", "./Node0/Rotation"});
    EXPECT_FALSE(camera.SetParameter("./Node1/Time", ParameterValue::Real(INFINITY), nullptr));
    // The refused infinity left the earlier time in place.
    EXPECT_EQ(Read(camera, "./Node1/Time").GetReal(), 7.5f);
    // Mode names are case-sensitive, and a refused name keeps the current mode.
    EXPECT_FALSE(camera.SetParameter("Interpolation", ParameterValue("linear"), nullptr));
    EXPECT_EQ(Read(camera, "Interpolation").GetString(), "Linear");
    // The description depends on the form of the name and not on the nodes present: node 7 does
    // not exist here, yet it is described.
    EXPECT_EQ(camera.GetParameterDescription("./Node7/Time", nullptr),
              "The time, translational and rotational speed parameters of the camera at given "
              "node.");
}

// A parameter the animation camera does not handle itself goes to the working camera and to each
// node camera. Success needs all of them to accept, but a refusal by one does not undo the change
// in the others. That is why the width is 8 after a write that returned false.
TEST_F(TwoNodes, UnknownParametersReachEveryCameraAndAllMustAccept) {
    Build("Linear");
    ASSERT_TRUE(camera.SetParameter("Resolution", ParameterValue("32x16"), nullptr));
    EXPECT_EQ(camera.GetWidth(), 32);
    EXPECT_EQ(camera.GetNodes()[1].camera->GetWidth(), 32);
    EXPECT_EQ(Read(camera, "Resolution").GetString(), "32x16");
    // A null camera among the nodes refuses; the others still take the value.
    ASSERT_TRUE(camera.SetChildByName("", Handle<Module>(new Camera()), 0));
    EXPECT_FALSE(camera.SetParameter("Resolution", ParameterValue("8x4"), nullptr));
    EXPECT_EQ(camera.GetNodes()[1].camera->GetWidth(), 8);
    EXPECT_EQ(camera.GetWidth(), 8);
    // Questions about parameter groups are answered by node 0.
    EXPECT_EQ(camera.GetParameterGroupCount(),
              camera.GetNodes()[0].camera->GetParameterGroupCount());
}

// The same refusal is provoked twice, once by parameter and once by a direct call. Both logs are
// compared as whole texts, so a line repeated for each camera would fail the test, as would a line
// on the wrong log.
TEST_F(TwoNodes, AResolutionBeyondTheImageLimitsIsRefusedOnceForAllCameras) {
    Build("Linear");
    const Handle<LogStream> log(new test_support::RecordingLog());
    test_support::KernelContext context(false, log);
    // Has to exist before SetResolution runs, since it records what reaches the process log from
    // then on.
    const test_support::ProcessLogCapture process;
    // A write reports on the log of the kernel in its context; a plain call on the process log.
    ASSERT_TRUE(camera.SetParameter("Resolution", ParameterValue("32x16"), &context.group));
    EXPECT_FALSE(camera.SetParameter("Resolution", ParameterValue("65536x65537"), &context.group));
    camera.SetResolution(65536, 65537);
    const std::string refusal =
        "Error: Resolution \"65536x65537\" is refused: it must be PxL with each side 1 to 65536 "
        "and at most 268435456 pixels; the camera keeps its resolution.\n";
    EXPECT_EQ(static_cast<test_support::RecordingLog&>(*log).text, refusal);
    EXPECT_EQ(process.Text(), refusal);
    EXPECT_EQ(camera.GetWidth(), 32);
    for (const CameraNode& node : camera.GetNodes())
        EXPECT_EQ(node.camera->GetHeight(), 16);
}

// One node is not enough for Initialize, yet the camera still answers: the node's time is 0 and
// any time gives its pose. With a single node there is no time span to divide by, so the
// normalized time is 0.
TEST(AnimationCamera, OneNodeGivesItsValuesAndNormalizedTimeZero) {
    AnimationCamera camera;
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({3, 0, 0}, 0), 0));
    EXPECT_FALSE(camera.Initialize());
    EXPECT_EQ(camera.GetNodes()[0].time, 0.0f);
    ASSERT_TRUE(camera.SetTime(4));
    ExpectPoint(camera.GetFrame().translation, {3, 0, 0});
    EXPECT_EQ(Read(camera, "Normalized Time").GetReal(), 0.0f);
}

// Dividing a distance by a speed of zero would give an infinite travel time. The camera must still
// fit the path to the Duration of 10 and pass x = 1 at time 5. Initialize is called a second time
// because the node times were computed with the old speeds.
TEST_F(TwoNodes, StillSpeedsStillGiveFiniteTimes) {
    Build("Linear");
    ASSERT_TRUE(camera.SetParameter("./Node0/Translation", ParameterValue::Real(0), nullptr));
    ASSERT_TRUE(camera.SetParameter("./Node0/Rotation", ParameterValue::Real(0), nullptr));
    ASSERT_TRUE(camera.Initialize());
    EXPECT_FLOAT_EQ(camera.GetNodes()[1].time, 10.0f);
    ASSERT_TRUE(camera.SetTime(5));
    ExpectPoint(camera.GetFrame().translation, {1, 0, 0}, 1e-4f);
}

TEST(AnimationCamera, AnInfiniteTimeScaleEndsTheSplineSearch) {
    AnimationCamera camera;
    ASSERT_TRUE(camera.SetParameter("Interpolation", ParameterValue("Spline"), nullptr));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({0, 0, 0}, 0), 0));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({2, 0, 0}, 0), 0));
    ASSERT_TRUE(camera.SetParameter("Duration", ParameterValue::Real(0), nullptr));
    ASSERT_TRUE(camera.Initialize());
    EXPECT_TRUE(std::isinf(camera.GetTimeScale()));
    ASSERT_TRUE(camera.SetParameter("./Node1/Time", ParameterValue::Real(5), nullptr));
    ASSERT_TRUE(camera.SetTime(2.5f));
    ExpectPoint(camera.GetFrame().translation, {2, 0, 0}, 1e-4f);
}

TEST(AnimationCamera, TheSplineTimesAStillSegmentAndAFocusChange) {
    // Same pose at both ends: 400 still steps; a focus change: its length over the speed.
    AnimationCamera camera;
    ASSERT_TRUE(camera.SetParameter("Interpolation", ParameterValue("Spline"), nullptr));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({0, 0, 0}, 0), 0));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({0, 0, 0}, 0), 0));
    Handle<Module> focused = PinholeAt({0, 0, 0}, 0);
    // Adding 1 to the distance the other nodes have makes the difference exactly 1, whatever the
    // default is.
    static_cast<Camera&>(*focused).SetFocusDistance(
        camera.GetNodes()[1].camera->GetFocusDistance() + 1);
    ASSERT_TRUE(camera.SetChildByName("", focused, 0));
    // The Duration equals the path's own total, 0.4 for the still segment plus 400 * 1 / 0.25 =
    // 1600 for the focus change. The time scale therefore stays close to 1 and the raw segment
    // times can be read from the nodes.
    ASSERT_TRUE(camera.SetParameter("Duration", ParameterValue::Real(0.4f + 1600), nullptr));
    ASSERT_TRUE(camera.Initialize());
    EXPECT_NEAR(camera.GetNodes()[1].time, 0.4f, 1e-3f);
    EXPECT_NEAR(camera.GetNodes()[2].time, 0.4f + 400 * 1 / 0.25f, 0.5f);
}

TEST(AnimationCamera, AnOpenSplineHasNaturalEnds) {
    // Positions 0, 1, 3 along x: the natural cubic's tangents solve 2D0 + D1 = 3,
    // D0 + 4D1 + D2 = 9, D1 + 2D2 = 6, so D = (0.75, 1.5, 2.25).
    AnimationCamera camera;
    ASSERT_TRUE(camera.SetParameter("Interpolation", ParameterValue("Spline"), nullptr));
    for (float x : {0.0f, 1.0f, 3.0f})
        ASSERT_TRUE(camera.SetChildByName("", PinholeAt({x, 0, 0}, 0), 0));
    // Builds the curve without Initialize, since only its shape is examined and no node times are
    // needed.
    ASSERT_TRUE(camera.BuildSpline());
    EXPECT_NEAR(camera.EvaluatePath(0, 0).values[0], 0, 1e-6f);
    EXPECT_NEAR(camera.EvaluatePath(0, 1).values[0], 1, 1e-6f);
    // h00·0 + h10·0.75 + h01·1 + h11·1.5 at x = 0.5.
    EXPECT_NEAR(camera.EvaluatePath(0, 0.5f).values[0], 0.40625f, 1e-5f);
    // Works out to 2 + 0.1875 - 0.28125 = 1.90625, using the tangents 1.5 and 2.25 at the ends of
    // the second segment.
    EXPECT_NEAR(camera.EvaluatePath(1, 0.5f).values[0],
                0.5f * 1 + 0.5f * 3 + 0.125f * 1.5f - 0.125f * 2.25f, 1e-5f);
}

TEST(AnimationCamera, TravelTurnsTheShortWayRound) {
    CameraPose a, b;
    a.values[3] = 6.0f;
    b.values[3] = 0.2f;
    EXPECT_NEAR(TravelTime(a, b, 1, 1), 6.2831855f - 5.8f, 1e-5f);
    b.values[0] = 3;
    b.values[1] = 4;
    EXPECT_NEAR(TravelTime(a, b, 0.5f, 1), 10, 1e-5f);
    CameraPose wrapped;
    // Wrapping brings angles into one turn: -1 becomes 5.283, 7 becomes 0.717, and 3 is already
    // inside and stays.
    wrapped.values = {0, 0, 0, -1, 7, 3};
    wrapped.WrapAngles();
    EXPECT_NEAR(wrapped.values[3], 6.2831855f - 1, 1e-5f);
    EXPECT_NEAR(wrapped.values[4], 7 - 6.2831855f, 1e-5f);
    EXPECT_EQ(wrapped.values[5], 3.0f);
}

TEST(AnimationCamera, FrameSelectionTextsParseAndPrint) {
    // The field read is the text the parameter gives back, and count is the number of ranges
    // stored. A refused text can still leave ranges behind: "1,2x" returns false but keeps the 1
    // read before the error. Accepted texts may likewise store nothing, as "-3" does.
    struct Case {
        const char* text;
        bool accepted;
        const char* read;
        int32_t count;
    } cases[] = {
        {"3-8,15,17-20", true, "3-8,15,17-20", 3},
        {"5-7;9", true, "5-7,9", 2},
        {"1,2x", false, "1", 1},
        {"", true, "", 0},
        {"5-", true, "5", 1},
        {"5-x", true, "5", 1},
        {" 4 , 6 - 9 ", true, "4,6-9", 2},
        {"-3", true, "", 0},
        {"99999999999", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AnimationCamera camera;
        EXPECT_EQ(camera.SetParameter("Frame Selection", ParameterValue(c.text), nullptr),
                  c.accepted);
        EXPECT_EQ(Read(camera, "Frame Selection").GetString(), c.read);
        EXPECT_EQ(camera.GetFrameSelection().Size(), c.count);
    }
    AnimationCamera camera;
    ASSERT_TRUE(camera.SetParameter("Frame Selection", ParameterValue("5-7"), nullptr));
    EXPECT_EQ(camera.GetFrameSelection()[0].last, 7u);
    ASSERT_TRUE(camera.SetParameter("Frame Selection", ParameterValue("5"), nullptr));
    // A single frame is stored without an upper end, marked by kAbsent, and not as a range from 5
    // to 5. The earlier last value of 7 must not survive the new write.
    EXPECT_EQ(camera.GetFrameSelection()[0].last, FrameRange::kAbsent);
}

// Cloning copies the node cameras and their times, but both animation cameras first return the
// very same frame object. Moving the clone to time 10 must leave the original at the origin, so
// SetTime may not write through what the two share.
TEST_F(TwoNodes, CloneHasNodeCamerasOfItsOwnAndTheSameWorkingCamera) {
    Build("Linear");
    const Handle<Module> copy = camera.Clone();
    auto& clone = static_cast<AnimationCamera&>(*copy);
    ASSERT_EQ(clone.GetChildCount(), 2u);
    EXPECT_NE(clone.GetNodes()[0].camera.Get(), camera.GetNodes()[0].camera.Get());
    EXPECT_EQ(&clone.GetFrame(), &static_cast<const AnimationCamera&>(camera).GetFrame());
    EXPECT_FLOAT_EQ(clone.GetNodes()[1].time, 10.0f);
    ASSERT_TRUE(clone.SetTime(10));
    ExpectPoint(clone.GetFrame().translation, {2, 0, 0}, 1e-4f);
    ExpectPoint(camera.GetFrame().translation, {0, 0, 0}, 1e-4f);
}

// Adding the same camera object again as the last node is what closes the path. Four nodes give
// segments 0 to 2, so (2, 1) is the end of the loop.
TEST(AnimationCamera, ReturningToTheFirstCameraClosesThePath) {
    AnimationCamera camera;
    const Handle<Module> first = PinholeAt({0, 0, 0}, 0);
    ASSERT_TRUE(camera.SetParameter("Interpolation", ParameterValue("Spline"), nullptr));
    ASSERT_TRUE(camera.SetChildByName("", first, 0));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({2, 0, 0}, 0), 0));
    ASSERT_TRUE(camera.SetChildByName("", PinholeAt({2, 2, 0}, 0), 0));
    ASSERT_TRUE(camera.SetChildByName("", first, 0));
    ASSERT_TRUE(camera.Initialize());
    EXPECT_TRUE(camera.IsClosed());
    // The loop ends where it began, with the same tangent.
    const CameraPose start = camera.EvaluatePath(0, 0);
    const CameraPose end = camera.EvaluatePath(2, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(start.values[c], end.values[c], 1e-5f);
    // Steps of 0.001 on each side of the joint approximate the tangents there: equal differences
    // mean the path passes the joint without a kink.
    const CameraPose after = camera.EvaluatePath(0, 0.001f);
    const CameraPose before = camera.EvaluatePath(2, 0.999f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR((after.values[c] - start.values[c]), (end.values[c] - before.values[c]), 1e-3f);
}

}  // namespace
}  // namespace vsdk
