// test_surface_instance.cpp: binding a "Surface Instance" by label and forwarding to its target.
// Each test builds its own kernel, log and active scene; the instance is given that kernel.
#include "surfaces/surface_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "scene/scene.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"

namespace vsdk {
namespace {

// Checks a surface that stands in for another one. Setting an instance's label searches the active
// scene of its kernel for a surface with that label and binds it; queries and edits are then
// passed to that target. When nothing is found the instance is unbound, a warning goes to the log,
// and the instance answers like the null surface. The fixture supplies the scene with two labelled
// surfaces, this log collects the warnings as one text, and the probe below shows which edits
// arrived and with what arguments.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    std::string written;
};

// A surface that records the edits handed to it and answers them with true.
class EditProbe final : public Surface {
  public:
    // Keeps the base behaviour, so the shape handed through an instance can be read back from the
    // probe with GetShape.
    bool SetShape(const Handle<GeometryPrimitive>& shape) override {
        return Surface::SetShape(shape);
    }
    bool ApplyTransform(const Transform& t) override {
        appliedX = t.translation.x;
        return true;
    }
    // Subdivide and FlipNormals have no tolerance and record 0, so the 0.25 checked after the last
    // edit can only come from WeldVertices.
    bool Subdivide(Array<Point2D>* channel) override { return Record(channel, 0); }
    bool FlipNormals(Array<Point2D>* channel) override { return Record(channel, 0); }
    bool WeldVertices(float tolerance, Array<Point2D>* channel) override {
        return Record(channel, tolerance);
    }
    // A rule unlike the base class's, which accepts equal elements only: here 3 and 4 are
    // neighbours, 3 and 3 are not. An answer by this rule must come from the probe.
    bool AreSmoothNeighbours(int32_t a, int32_t b) const override { return a + b == 7; }

    bool Record(Array<Point2D>* channel, float tolerance) {
        ++edits;
        lastChannel = channel;
        lastTolerance = tolerance;
        return true;
    }

    int edits = 0;
    float appliedX = 0;
    float lastTolerance = 0;
    Array<Point2D>* lastChannel = nullptr;
};

// Wraps a new surface in an owning handle and labels it. The caller may keep the raw pointer to
// reach members of the derived type, but only while some handle still holds the object.
template <class T>
Handle<Surface> Labelled(T* surface, const char* label) {
    Handle<Surface> handle(static_cast<Surface*>(surface));
    handle->SetLabel(label);
    return handle;
}

class SurfaceInstanceTest : public ::testing::Test {
  protected:
    // The log member is declared before the kernel because the kernel's initializer wraps that
    // pointer in a handle. The handle owns the log, so a test that gives the kernel another log
    // must not read the old one afterwards.
    SurfaceInstanceTest()
        : log(new RecordingLog()), kernel(Handle<Linker>(), Handle<LogStream>(log)) {
        Handle<Scene> scene(new Scene());
        kernel.AddScene(scene);
        auto* ballShape = new Sphere();
        ballShape->SetRadius(2.0f);
        ball = Labelled(ballShape, "ball");
        ground = Labelled(new Plane(), "ground");
        // The ground takes index 0 and the ball index 1; the removal by index in a later test
        // relies on this order.
        Surfaces().Append(ground);
        Surfaces().Append(ball);
    }

    Array<Handle<Surface>>& Surfaces() { return kernel.GetActiveScene()->surfaceInstances; }

    RecordingLog* log;
    Kernel kernel;
    Handle<Surface> ball;
    Handle<Surface> ground;
};

// Runs from z = 5 to z = -5, so it meets the ball of radius 2 at z = 2 (t = 0.3) and at z = -2 (t
// = 0.7).
const Ray kDown = Ray::Segment({0, 0, 5}, {0, 0, -5});

TEST_F(SurfaceInstanceTest, LabelBindsTheSceneSurfaceAndQueriesAnswerLikeIt) {
    SurfaceInstance instance(&kernel);
    instance.SetLabel("ball");
    EXPECT_TRUE(log->written.empty());
    ASSERT_NE(instance.GetInstancedSurfaceCell(), nullptr);
    EXPECT_EQ(*instance.GetInstancedSurfaceCell(), ball);
    EXPECT_EQ(instance.GetLabel(), "ball");
    EXPECT_TRUE(instance.MatchesLabel("ball"));
    EXPECT_FALSE(instance.MatchesLabel("Surface Instance"));
    // Compares addresses, not texts: a bound instance hands out the target's own label object.
    EXPECT_EQ(&instance.GetLabelRefConst(), &ball->GetLabelRefConst());

    EXPECT_EQ(instance.GetShape(), ball->GetShape());
    EXPECT_FLOAT_EQ(instance.GetIntersectionCost(), 1.0f);
    Point3D min, max;
    ASSERT_TRUE(instance.GetBounds(min, max));
    EXPECT_FLOAT_EQ(max.z, 2.0f);
    Transform frame;
    int32_t element = 5;
    ASSERT_TRUE(instance.IntersectNearest(kDown, frame, element));
    EXPECT_FLOAT_EQ(frame.translation.z, 2.0f);
    EXPECT_EQ(element, 0);
    Array<Transform> frames;
    Array<int32_t> elements;
    EXPECT_EQ(instance.IntersectAll(kDown, frames, elements), 2u);
    EXPECT_EQ(elements.Size(), 2);
    EXPECT_TRUE(instance.IsOccluded(kDown));
    EXPECT_TRUE(instance.AreSmoothNeighbours(2, 2));
    EXPECT_FALSE(instance.ApplyTransform(Transform())) << "the sphere refuses";

    instance.SetLabel("ground");
    EXPECT_EQ(*instance.GetInstancedSurfaceCell(), ground);
    // The cost now is the plane's 0.5 instead of the sphere's 1, which shows that a second
    // SetLabel moves the queries to the new target.
    EXPECT_FLOAT_EQ(instance.GetIntersectionCost(), 0.5f);
}

TEST_F(SurfaceInstanceTest, FirstOfTwoSurfacesWithTheLabelWins) {
    Handle<Surface> second = Labelled(new Sphere(), "ball");
    // The list becomes second, ground, ball. Two entries carry the label, and the search takes the
    // one nearest the front.
    Surfaces().Insert(0, second);
    SurfaceInstance instance(&kernel);
    instance.SetLabel("ball");
    EXPECT_EQ(*instance.GetInstancedSurfaceCell(), second);
}

TEST_F(SurfaceInstanceTest, MissingSurfaceLogsTheWarningToTheConsoleAndUnbinds) {
    kernel.GetLogHandle() = Handle<LogStream>(new ConsoleLogStream());
    SurfaceInstance instance(&kernel);
    // Binds the ball first, so that the failed lookup below has a target to release. The capture
    // starts only afterwards and holds the output of that one call.
    instance.SetLabel("ball");
    testing::internal::CaptureStdout();
    instance.SetLabel("nope");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Surface \"nope\" does not exist - can not create instance!\n");
    EXPECT_TRUE(instance.GetInstancedSurfaceCell()->IsEmpty());
    EXPECT_EQ(instance.GetLabel(), "Surface Instance");
    // With 4 added per reference, 10 means two are left: the scene's list and the fixture's
    // member.
    EXPECT_EQ(ball.GetCountWord(), 10u) << "the old target was released";
}

TEST_F(SurfaceInstanceTest, EmptyActiveSceneWarnsBeforeTheMissingSurface) {
    // With no active scene there is nothing to search, so the lookup warns about the scene first
    // and then about the surface it could not find.
    kernel.SetActiveScene(Handle<Scene>());
    SurfaceInstance instance(&kernel);
    instance.SetLabel("ball");
    EXPECT_EQ(log->written,
              "Warning: Active scene is null\n"
              "Warning: Surface \"ball\" does not exist - can not create instance!\n");
    EXPECT_TRUE(instance.GetInstancedSurfaceCell()->IsEmpty());
}

TEST(SurfaceInstance, WithoutAKernelWarnsOnTheProcessLogAndBindsNothing) {
    auto* processLog = new RecordingLog();
    Handle<LogStream> saved = GetProcessLogHandle();
    GetProcessLogHandle() = Handle<LogStream>(processLog);
    SurfaceInstance instance;
    instance.SetLabel("ball");
    // The text is read before the saved handle goes back, since that assignment drops the cell's
    // hold on the recording log. EXPECT lets the test run on to the restore even when the texts
    // differ.
    EXPECT_EQ(processLog->written,
              "Warning: Active scene is null\n"
              "Warning: Surface \"ball\" does not exist - can not create instance!\n");
    GetProcessLogHandle() = saved;
    EXPECT_TRUE(instance.GetInstancedSurfaceCell()->IsEmpty());
    EXPECT_EQ(instance.GetLabel(), "Surface Instance");
}

TEST(SurfaceInstance, UnboundAnswersLikeTheNullSurfaceAndRefusesEdits) {
    SurfaceInstance instance;
    EXPECT_EQ(instance.GetType(), ModuleType::kSurface);
    EXPECT_EQ(instance.GetName(), "Surface Instance");
    EXPECT_EQ(instance.GetVersion(), "1.02");
    EXPECT_EQ(instance.GetLabel(), "Surface Instance");
    EXPECT_TRUE(instance.MatchesLabel("Surface Instance"));
    EXPECT_FALSE(instance.MatchesLabel("surface instance"));
    // The stored label is empty although GetLabel returns the module's name: the name is a
    // fallback given on reading, not a stored text.
    EXPECT_TRUE(instance.GetLabelRefConst().IsEmpty());

    EXPECT_EQ(instance.GetShape(), Handle<GeometryPrimitive>::Default());
    EXPECT_FLOAT_EQ(instance.GetIntersectionCost(), 0.0f);
    Point3D min, max;
    EXPECT_FALSE(instance.GetBounds(min, max));
    Transform frame;
    int32_t element = 0;
    EXPECT_FALSE(instance.IntersectNearest(kDown, frame, element));
    Array<Transform> frames;
    Array<int32_t> elements;
    EXPECT_EQ(instance.IntersectAll(kDown, frames, elements), 0u);
    EXPECT_FALSE(instance.IsOccluded(kDown));
    EXPECT_TRUE(instance.AreSmoothNeighbours(3, 3));
    EXPECT_FALSE(instance.AreSmoothNeighbours(3, 4));

    Array<Point2D> channel;
    // An unbound instance must refuse all five edits, because the null surface it answers for is
    // shared by every empty surface handle.
    EXPECT_FALSE(instance.SetShape(Handle<GeometryPrimitive>(new GeometryPrimitive())));
    EXPECT_FALSE(instance.ApplyTransform(Transform()));
    EXPECT_FALSE(instance.Subdivide(&channel));
    EXPECT_FALSE(instance.FlipNormals(&channel));
    EXPECT_FALSE(instance.WeldVertices(0.5f, &channel));
    EXPECT_TRUE(instance.GetInstancedSurfaceCell()->IsEmpty()) << "the queries bound nothing";
}

TEST_F(SurfaceInstanceTest, EditsAndNeighbourQueriesReachTheTarget) {
    auto* probe = new EditProbe();
    Surfaces().Append(Labelled(probe, "probe"));
    SurfaceInstance instance(&kernel);
    instance.SetLabel("probe");

    Handle<GeometryPrimitive> shape(new GeometryPrimitive());
    EXPECT_TRUE(instance.SetShape(shape));
    EXPECT_EQ(probe->GetShape(), shape.Get());
    EXPECT_EQ(instance.GetShape(), shape.Get());
    EXPECT_EQ(shape.GetCountWord(), 10u) << "only the target keeps a reference";

    Transform moved;
    moved.translation.x = 3;
    EXPECT_TRUE(instance.ApplyTransform(moved));
    EXPECT_FLOAT_EQ(probe->appliedX, 3.0f);
    Array<Point2D> channel;
    EXPECT_TRUE(instance.Subdivide(&channel));
    EXPECT_TRUE(instance.FlipNormals(&channel));
    EXPECT_TRUE(instance.WeldVertices(0.25f, &channel));
    EXPECT_EQ(probe->edits, 3);
    EXPECT_EQ(probe->lastChannel, &channel);
    EXPECT_FLOAT_EQ(probe->lastTolerance, 0.25f);
    EXPECT_TRUE(instance.AreSmoothNeighbours(3, 4));
    EXPECT_FALSE(instance.AreSmoothNeighbours(3, 3));
}

TEST_F(SurfaceInstanceTest, StaysBoundWhenTheTargetLeavesTheSceneOrIsRelabelled) {
    SurfaceInstance instance(&kernel);
    instance.SetLabel("ball");
    // Drops the ball from the scene's list, index 1 and one entry. The instance holds its own
    // reference, so the target lives on and a new label on it shows through.
    Surfaces().Remove(1, 1);
    ball->SetLabel("moved");
    EXPECT_EQ(instance.GetLabel(), "moved");
    EXPECT_TRUE(instance.MatchesLabel("moved"));
    EXPECT_TRUE(instance.IsOccluded(kDown));
}

TEST_F(SurfaceInstanceTest, CloneSharesTheTargetAndTheKernel) {
    SurfaceInstance instance(&kernel);
    instance.SetLabel("ball");
    {
        Handle<Module> clone = instance.Clone();
        // The temporary surface handle ends with this statement; the reference stays valid because
        // the clone handle still owns the object.
        auto& copy = static_cast<SurfaceInstance&>(*Handle<Surface>::StaticCast(clone));
        EXPECT_EQ(*copy.GetInstancedSurfaceCell(), ball);
        EXPECT_EQ(ball.GetCountWord(), 18u) << "scene, fixture, instance and clone";
        EXPECT_EQ(copy.GetKernel(), &kernel);
        copy.SetLabel("ground");
        EXPECT_EQ(*copy.GetInstancedSurfaceCell(), ground);
    }
    EXPECT_EQ(*instance.GetInstancedSurfaceCell(), ball);
    // Three references remain, 6 + 2 * 4 = 14: the copy gave up its own when it was bound to the
    // ground.
    EXPECT_EQ(ball.GetCountWord(), 14u);
}

TEST_F(SurfaceInstanceTest, NeverBindsItselfDirectlyOrThroughAnotherInstance) {
    // The scene's handles own both instances; the raw pointers serve for the checks while the
    // scene keeps them.
    auto* first = new SurfaceInstance(&kernel);
    auto* second = new SurfaceInstance(&kernel);
    Surfaces().Append(Handle<Surface>(first));
    Surfaces().Append(Handle<Surface>(second));

    // Unbound, both answer to "Surface Instance": the first skips itself, takes the second.
    first->SetLabel("Surface Instance");
    EXPECT_TRUE(log->written.empty());
    EXPECT_EQ(first->GetInstancedSurfaceCell()->Get(), second);

    // The second would reach itself through the first.
    second->SetLabel("Surface Instance");
    EXPECT_EQ(log->written,
              "Warning: Surface \"Surface Instance\" does not exist - can not create instance!\n");
    EXPECT_TRUE(second->GetInstancedSurfaceCell()->IsEmpty());
    // The first is still bound to the second, which has no target, so the query ends there with
    // the null surface's answer instead of looping.
    EXPECT_FALSE(first->IsOccluded(kDown));
}

TEST(SurfaceInstance, WritableLabelNeverReachesTheSharedNullSurface) {
    SurfaceInstance instance;
    // An unbound instance must not hand out the null surface's label for writing, or this text
    // would appear in every empty surface handle.
    instance.GetLabelRef() = "private";
    EXPECT_TRUE(Handle<Surface>::Default()->GetLabelRefConst().IsEmpty());
    EXPECT_EQ(instance.GetLabel(), "private");
}

}  // namespace
}  // namespace vsdk
