// test_triangular_mesh.cpp: the "Triangular Mesh" module: registration, parameters, commands,
// the model edits with their texture coordinates, bad indices, smoothness and ray answers.
#include "surfaces/triangular_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "geometry/mesh_fixtures.h"
#include "geometry/shape_checks.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/process_state.h"
#include "scene/model.h"
#include "support/parameter_cases.h"

namespace vsdk {
namespace {

using mesh_fixtures::CubeCorner;
using mesh_fixtures::CubeCornerIds;
using mesh_fixtures::CubeFaceNormal;
using shape_checks::ExpectNear;
using shape_checks::RandomSource;

// Exercises the mesh module, which is a surface and its own shape at once. The helpers fill its
// vertex, normal and index lists through named parameters, as a loader would, and the tests then
// run commands either on the mesh itself (smoothing) or on a model that owns it (subdivide, flip,
// weld), since those edits must also carry the model's texture coordinates along. Ray answers are
// checked against hand-solved cases and a brute-force scan. Warnings are gathered by this log,
// placed in the process-wide cell or in a kernel, and compared as text.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    // Appends the decimal digits, so that a warning streamed as text and counts reads as one
    // string, such as 2 of 3 triangles.
    LogStream& operator<<(uint32_t value) override {
        written += std::to_string(value);
        return *this;
    }
    std::string written;
};

/// Puts a recording log in the process-wide cell for the test's lifetime.
class ProcessLogCapture {
  public:
    // The old handle is copied into m_saved before the body replaces the cell's content. The
    // cell's handle owns the new log, so the raw pointer is good only while the cell keeps it.
    ProcessLogCapture() : log(new RecordingLog()), m_saved(GetProcessLogHandle()) {
        GetProcessLogHandle() = Handle<LogStream>(log);
    }
    // Runs on an early return from a failed ASSERT as well, so the recording log does not stay
    // behind for later tests.
    ~ProcessLogCapture() { GetProcessLogHandle() = m_saved; }
    RecordingLog* log;

  private:
    Handle<LogStream> m_saved;
};

// Counts line ends, not lines of text: a last piece without a newline adds nothing. Each warning
// ends in one newline, so the result is the number of warnings.
size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

// Sets the vertex or the normal list by parameter name. The array is a local that is gone on
// return, so this relies on the mesh copying the points. An empty vector empties the list. A
// failed ASSERT leaves only this helper; the calling test goes on.
void SetPoints(TriangularMesh& mesh, const char* name, std::vector<Point3D> points) {
    Array<Point3D> list;
    list.Initialize(static_cast<int32_t>(points.size()), 0);
    for (uint32_t i = 0; i < points.size(); ++i)
        list[i] = points[i];
    ASSERT_TRUE(mesh.SetParameter(name, ParameterValue::List(&list), nullptr));
}

// Sets the index list, three per triangle. The context decides where a warning about bad indices
// goes: to the log of a kernel at its head, or to the process log when it is null.
void SetIndices(TriangularMesh& mesh, std::vector<uint32_t> indices, ModuleGroup* context) {
    Array<uint32_t> list;
    list.Initialize(static_cast<int32_t>(indices.size()), 0);
    for (uint32_t i = 0; i < indices.size(); ++i)
        list[i] = indices[i];
    ASSERT_TRUE(mesh.SetParameter("Index List", ParameterValue::List(&list), context));
}

/// The unit cube as imported triangle by triangle: 36 vertices, 12 triangles.
void FillSeparateCube(TriangularMesh& mesh) {
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    for (const uint32_t id : CubeCornerIds()) {
        // Taken before the vertex is appended, so corner i gets index i and no two corners share a
        // vertex, even where their positions agree.
        indices.push_back(static_cast<uint32_t>(vertices.size()));
        vertices.push_back(CubeCorner(id));
    }
    // The vertices go in first, so that the indices name existing vertices by the time they are
    // set.
    SetPoints(mesh, "Vertex List", vertices);
    SetIndices(mesh, indices, nullptr);
}

/// A model whose surface is a new mesh; its map channel is set when channel is not empty.
struct MeshModel {
    explicit MeshModel(std::vector<Point2D> channel = {}) : mesh(new TriangularMesh()) {
        // The surface handle owns the mesh from here on. The cast picks the Surface base, as the
        // mesh is a GeometryPrimitive too.
        model.surface = Handle<Surface>(static_cast<Surface*>(mesh));
        // Without coordinates the channel handle stays empty, which is a different state from
        // holding an empty array; a later test checks that it is still empty after an edit.
        if (channel.empty()) return;
        model.mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
        model.mapChannel->Initialize(static_cast<int32_t>(channel.size()), 0);
        for (uint32_t i = 0; i < channel.size(); ++i)
            (*model.mapChannel)[i] = channel[i];
    }
    // Sends the edit through the model, addressed by the mesh's module name, as in ./Triangular
    // Mesh/Weld Vertices 0.001. Calling the mesh directly would leave the model's texture
    // coordinates out of the edit.
    bool Command(const char* edit) {
        return model.ExecuteCommand(String("./Triangular Mesh/") + edit, nullptr);
    }
    // Returns a copy, so a test can hold it across later edits. A missing channel and an empty one
    // both come back as an empty vector.
    std::vector<Point2D> Channel() const {
        return model.mapChannel.IsEmpty()
                   ? std::vector<Point2D>()
                   : std::vector<Point2D>(model.mapChannel->begin(), model.mapChannel->end());
    }

    Model model;
    TriangularMesh* mesh;  // owned by the model's surface cell
};

void ExpectPoint2DEq(const Point2D& actual, const Point2D& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
}

Point2D Mid(const Point2D& a, const Point2D& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// ----- Registration and parameters -------------------------------------------------------

TEST(TriangularMesh, LinkerCreatesItEmptyWithItsParametersAndNoCommands) {
    Linker linker;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    const int32_t index = linker.Lookup("Triangular Mesh", ModuleType::kSurface);
    // Pins the module's place among the built-in templates, so a change to them that moves it
    // shows up here.
    ASSERT_EQ(index, 5);
    EXPECT_EQ(linker.GetType(index), 15u);
    EXPECT_STREQ(linker.GetVersion(index), "1.02");
    EXPECT_EQ(linker.GetEntry(index).setModuleKernel, nullptr);
    EXPECT_EQ(linker.GetEntry(index).getModuleTemplate, nullptr);

    Handle<Module> module(linker.CreateObject(index));
    Handle<Surface> surface = Handle<Surface>::StaticCast(module);
    EXPECT_EQ(surface->GetType(), 15u);
    EXPECT_EQ(surface->GetName(), "Triangular Mesh");
    EXPECT_EQ(surface->GetVersion(), "1.02");
    EXPECT_EQ(surface->GetLabel(), "Triangular Mesh");
    EXPECT_EQ(surface->GetShape()->GetShapeType(), ShapeType::kMesh);
    EXPECT_TRUE(surface->GetShape()->IsEmpty());
    // The cost follows the triangle count: 0 for an empty mesh here, 12 for the cube of 12
    // triangles in a later test.
    EXPECT_FLOAT_EQ(surface->GetIntersectionCost(), 0.0f);
    // No commands are listed even though the mesh accepts some, such as ./Smoothing/Flat.
    EXPECT_TRUE(surface->GetCommandNames(nullptr).IsEmpty());

    struct Expected {
        const char* name;
        uint32_t type;
        const char* description;
    };
    // The rows stand in the order in which GetParameterNames must return them, because names are
    // compared by position. Descriptions must match character for character.
    const Expected kParameters[] = {
        {"Vertex List", 2001, "The 3d vertex list."},
        {"Normal List", 2001,
         "The 3d normal list. Note that the list is non-empty only if the mesh is smooth."},
        {"Index List", 2002, "The index list (used for triangle indexing to the shared nodes)."},
        {"Smooth", 1,
         "This parameter indicates whether the mesh is smooth (possess normals) or not. "
         "Warning: if you turn it off and then on again, the surface will probably not return "
         "to its previous configuration."},
        {"AA Tolerance", 3,
         "The minium angle (in degrees) between adjacent triangles that specifies the "
         "threshold for performing antialiasing on between triangle edges. When set to zero, "
         "all edges will be antialiazed (useful for wireframe renders)."},
    };
    const Array<String> names = surface->GetParameterNames(nullptr);
    ASSERT_EQ(names.Size(), 5);
    for (uint32_t i = 0; i < 5; ++i) {
        const Expected& p = kParameters[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(names[i], p.name);
        EXPECT_EQ(surface->GetParameterType(p.name, nullptr), p.type);
        EXPECT_EQ(surface->GetParameterDescription(p.name, nullptr), p.description);
        ParameterValue value;
        EXPECT_TRUE(surface->GetParameter(p.name, value, nullptr));
    }
    ParameterValue value;
    // Names are matched by case. An unknown name is refused for reading and writing, and has type
    // 0 and an empty description.
    EXPECT_FALSE(surface->GetParameter("vertex list", value, nullptr));
    EXPECT_FALSE(surface->SetParameter("Vertices", ParameterValue::Integer(1), nullptr));
    EXPECT_EQ(surface->GetParameterType("Vertices", nullptr), 0u);
    EXPECT_EQ(surface->GetParameterDescription("Vertices", nullptr), "");
    ASSERT_TRUE(surface->GetParameter("AA Tolerance", value, nullptr));
    EXPECT_FLOAT_EQ(value.GetReal(), 15.0f);
    ASSERT_TRUE(surface->GetParameter("Smooth", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
    EXPECT_FALSE(value.GetBoolean());
}

TEST(TriangularMesh, ListParametersCopyInAndHandOutTheLiveLists) {
    TriangularMesh mesh;
    SetPoints(mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    SetIndices(mesh, {0, 1, 2, 2, 1, 3}, nullptr);
    SetPoints(mesh, "Normal List", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});

    struct ListCase {
        const char* name;
        const void* live;
    };
    // Addresses are kept instead of contents, to prove that a list value points at the mesh's own
    // array and not at a copy.
    const ListCase kLists[] = {{"Vertex List", &mesh.GetVertexList()},
                               {"Normal List", &mesh.GetNormalList()},
                               {"Index List", &mesh.GetIndexList()}};
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        ParameterValue value;
        ASSERT_TRUE(mesh.GetParameter(c.name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kList);
        EXPECT_EQ(value.GetList(), c.live);
    }
    EXPECT_EQ(mesh.GetVertexList().Size(), 4);
    EXPECT_EQ(mesh.GetVertexList()[3], (Point3D{1, 1, 0}));
    EXPECT_EQ(mesh.GetNormalList().Size(), 4);
    EXPECT_EQ(mesh.GetIndexList().Size(), 6);  // indices, three per triangle
    EXPECT_EQ(mesh.GetIndexList()[5], 3u);

    // A held value sees a later set; setting a list from its own value keeps it.
    ParameterValue vertices;
    // The value holds a pointer to the live list, so it must not outlive the mesh, and what it
    // shows changes with each set.
    ASSERT_TRUE(mesh.GetParameter("Vertex List", vertices, nullptr));
    SetPoints(mesh, "Vertex List", {{5, 5, 5}});
    const auto* live = static_cast<const Array<Point3D>*>(vertices.GetList());
    ASSERT_EQ(live->Size(), 1);
    EXPECT_EQ((*live)[0], (Point3D{5, 5, 5}));
    // Source and destination are the same array here. Emptying the list before copying into it
    // would lose the point.
    EXPECT_TRUE(mesh.SetParameter("Vertex List", vertices, nullptr));
    EXPECT_EQ(mesh.GetVertexList()[0], (Point3D{5, 5, 5}));

    // Another type changes nothing; a list value without a list empties the list.
    for (const char* name : {"Vertex List", "Normal List", "Index List"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(mesh.SetParameter(name, ParameterValue::Integer(3), nullptr));
        EXPECT_FALSE(mesh.SetParameter(name, ParameterValue("0 1 2"), nullptr));
    }
    EXPECT_EQ(mesh.GetIndexList().Size(), 6);
    // A null list is a valid way to clear, unlike a value of another type, which is refused and
    // leaves the six indices alone.
    EXPECT_TRUE(mesh.SetParameter("Index List", ParameterValue::List(nullptr), nullptr));
    EXPECT_TRUE(mesh.GetIndexList().IsEmpty());
}

TEST(TriangularMesh, CornerFlagFollowsTheNormalCountAfterEachListSet) {
    struct Case {
        uint32_t vertices, indices, normals;
        bool perCorner;
    };
    // The flag is set only when the normals number as many as the indices and not as many as the
    // vertices. With 4 vertices and 6 indices, 6 normals are per corner, 4 are per vertex and 5
    // fit neither; with 3 of each the tie goes to per vertex.
    const Case kCases[] = {
        {4, 6, 0, false}, {4, 6, 4, false}, {4, 6, 6, true},
        {4, 6, 5, false}, {3, 3, 3, false},  // a count equal to both is per vertex
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices, " << c.indices << " indices, "
                                        << c.normals << " normals");
        TriangularMesh mesh;
        SetPoints(mesh, "Normal List", std::vector<Point3D>(c.normals, Point3D{0, 0, 1}));
        // Forces the wrong answer after the normals are in, so the flag can only come out right if
        // the later vertex and index sets work it out again.
        mesh.SetCornerNormalFlag(!c.perCorner);  // the sets below must decide it
        SetPoints(mesh, "Vertex List", std::vector<Point3D>(c.vertices, Point3D{0, 0, 0}));
        std::vector<uint32_t> indices(c.indices);
        for (uint32_t i = 0; i < c.indices; ++i)
            indices[i] = i % c.vertices;
        // With 6 indices over 4 vertices the loop above yields 0, 1, 2, 3, 0, 1, all within the
        // vertex list.
        SetIndices(mesh, indices, nullptr);
        EXPECT_EQ(mesh.GetCornerNormalFlag(), c.perCorner);
        // The tolerance leaves the flag alone.
        mesh.SetCornerNormalFlag(!c.perCorner);
        EXPECT_TRUE(mesh.SetParameter("AA Tolerance", ParameterValue::Real(3), nullptr));
        EXPECT_EQ(mesh.GetCornerNormalFlag(), !c.perCorner);
    }
}

TEST(TriangularMesh, SmoothAndToleranceReadTheirValuesLeniently) {
    TriangularMesh mesh;
    FillSeparateCube(mesh);
    // Any integer other than 0 counts as true. The cube has 36 vertices and 36 indices, so its 36
    // new normals are per vertex and the flag stays clear.
    ASSERT_TRUE(mesh.SetParameter("Smooth", ParameterValue::Integer(2), nullptr));
    EXPECT_EQ(mesh.GetNormalList().Size(), 36);
    EXPECT_FALSE(mesh.GetCornerNormalFlag());
    ParameterValue value;
    ASSERT_TRUE(mesh.GetParameter("Smooth", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());

    // Already smooth: the normals stay as they are.
    SetPoints(mesh, "Normal List", std::vector<Point3D>(36, Point3D{1, 0, 0}));
    ASSERT_TRUE(mesh.SetParameter("Smooth", ParameterValue::Boolean(true), nullptr));
    // Vertex 7 belongs to triangle 2 on the +z face, so normals computed afresh would not point
    // along x. Finding (1, 0, 0) shows that nothing was recomputed.
    EXPECT_EQ(mesh.GetNormalList()[7], (Point3D{1, 0, 0}));

    // Off and on again from corner normals: one normal per vertex, the flag clear.
    ASSERT_TRUE(mesh.ExecuteCommand("./Smoothing/Smooth 30", nullptr));
    ASSERT_TRUE(mesh.GetCornerNormalFlag());
    EXPECT_FALSE(mesh.SetParameter("Smooth", ParameterValue("yes"), nullptr));  // no integer
    EXPECT_FALSE(mesh.GetNormalList().IsEmpty());
    // A text that reads as the integer 0 turns smoothing off, which empties the normals.
    ASSERT_TRUE(mesh.SetParameter("Smooth", ParameterValue("0"), nullptr));
    EXPECT_TRUE(mesh.GetNormalList().IsEmpty());
    // A Real of 0.5 counts as true; cutting it down to an integer first would give 0 and leave the
    // mesh flat.
    ASSERT_TRUE(mesh.SetParameter("Smooth", ParameterValue::Real(0.5f), nullptr));
    EXPECT_EQ(mesh.GetNormalList().Size(), 36);
    EXPECT_FALSE(mesh.GetCornerNormalFlag());

    struct ToleranceCase {
        ParameterValue value;
        float stored;
    };
    // Numbers, truth values and numeric texts are converted to a Real. A colour has no such
    // reading: it is accepted and stores 0.
    const ToleranceCase kTolerances[] = {{ParameterValue::Integer(30), 30.0f},
                                         {ParameterValue::Real(2.5f), 2.5f},
                                         {ParameterValue::Boolean(true), 1.0f},
                                         {ParameterValue("45"), 45.0f},
                                         {ParameterValue(RGB(1, 1, 1)), 0.0f}};
    for (const ToleranceCase& c : kTolerances) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(mesh.SetParameter("AA Tolerance", c.value, nullptr));
        ASSERT_TRUE(mesh.GetParameter("AA Tolerance", value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kReal);
        EXPECT_FLOAT_EQ(value.GetReal(), c.stored);
    }
}

// ----- Commands and model edits ----------------------------------------------------------

TEST(TriangularMesh, WeldedCubeSmoothedAtThirtyDegreesHasFaceNormalsAtEveryCorner) {
    MeshModel model;
    FillSeparateCube(*model.mesh);
    ASSERT_TRUE(model.Command("Weld Vertices"));
    // Distinct indices are counted, not the vertex list's length, so the check does not depend on
    // whether welding drops the unused vertices.
    std::set<uint32_t> used(model.mesh->GetIndexList().begin(), model.mesh->GetIndexList().end());
    EXPECT_EQ(used.size(), 8u);

    // Neighbouring cube faces meet at 90 degrees, beyond the limit of 30, so normals are not
    // blended over an edge. The eight shared vertices then need a different normal per face, which
    // only corner normals can hold.
    ASSERT_TRUE(model.mesh->ExecuteCommand("./Smoothing/Smooth 30", nullptr));
    EXPECT_TRUE(model.mesh->GetCornerNormalFlag());
    ASSERT_EQ(model.mesh->GetNormalList().Size(), 36);
    for (int t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "triangle " << t << " corner " << k);
            // Corner k of triangle t has its normal at 3 * t + k, the same place as its index, so
            // triangle 11 ends at entry 35.
            ExpectNear(model.mesh->GetNormalList()[3 * t + k], CubeFaceNormal(t), 1e-6f);
        }
    }
}

TEST(TriangularMesh, SmoothingCommandsMatchWholeSubCommands) {
    struct Case {
        const char* command;
        bool accepted;
        int32_t normals;  // afterwards, starting from 36 corner normals
        bool perCorner;
    };
    // Each row starts from 36 corner normals with the flag set, so a refused command must leave
    // exactly 36 and true. Smooth without an angle gives one normal per vertex and clears the
    // flag; with an angle it gives one per corner. Flat empties the list only. Trailing
    // characters, a missing number after the space and other letter case are all refused.
    const Case kCases[] = {
        {"./Smoothing/Flat", true, 0, true},  // the flag is left as it was
        {"./Smoothing/Smooth", true, 36, false},
        {"./Smoothing/Smooth 90", true, 36, true},
        {"./Smoothing/Smooth x", false, 36, true},
        {"./Smoothing/Smooth ", false, 36, true},
        {"./Smoothing/Flat/", false, 36, true},
        {"./Smoothing/Flat/x", false, 36, true},
        {"./Smoothing/flat", false, 36, true},
        {"./Smoothing/Flatter", false, 36, true},
        {"./Smoothing/", false, 36, true},
        {"./Smoothin", false, 36, true},
        {"Smooth", false, 36, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        TriangularMesh mesh;
        FillSeparateCube(mesh);
        // Smooths by angle first, because the flag has to start out set for the rows to tell a
        // cleared flag from an untouched one.
        ASSERT_TRUE(mesh.ExecuteCommand("./Smoothing/Smooth 30", nullptr));
        EXPECT_EQ(mesh.ExecuteCommand(c.command, nullptr), c.accepted);
        EXPECT_EQ(mesh.GetNormalList().Size(), c.normals);
        EXPECT_EQ(mesh.GetCornerNormalFlag(), c.perCorner);
    }
}

TEST(TriangularMesh, SubdivideCarriesPerCornerAndPerVertexCoordinates) {
    const Point2D p0{0, 0}, p1{4, 0}, p2{0, 8};
    {
        SCOPED_TRACE("per corner: an unused fourth vertex keeps the counts apart");
        // Three coordinates against three indices and four vertices: the count fits the indices
        // only, so they are per corner.
        MeshModel model({p0, p1, p2});
        SetPoints(*model.mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
        SetIndices(*model.mesh, {0, 1, 2}, nullptr);
        ASSERT_TRUE(model.Command("Subdivide"));
        EXPECT_EQ(model.mesh->GetIndexList().Size(), 12);
        const Point2D m01 = Mid(p0, p1), m12 = Mid(p1, p2), m20 = Mid(p2, p0);
        // Three coordinates for each of four children: one at each old corner, then the middle
        // one. The edge midpoints are (2, 0), (2, 4) and (0, 4); each child keeps the winding of
        // its parent.
        const Point2D expected[12] = {p0, m01, m20, p1, m12, m01, p2, m20, m12, m01, m12, m20};
        const std::vector<Point2D> channel = model.Channel();
        ASSERT_EQ(channel.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            ExpectPoint2DEq(channel[i], expected[i]);
        }
    }
    {
        SCOPED_TRACE("per vertex: as many vertices as indices");
        // Now three coordinates match both counts, and subdividing takes them as per vertex: the
        // channel must grow together with the vertex list instead of to 12 entries.
        MeshModel model({p0, p1, p2});
        SetPoints(*model.mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        SetIndices(*model.mesh, {0, 1, 2}, nullptr);
        ASSERT_TRUE(model.Command("Subdivide"));
        const std::vector<Point2D> channel = model.Channel();
        ASSERT_EQ(static_cast<int32_t>(channel.size()), model.mesh->GetVertexList().Size());
        // The first child is (corner 0, edge 01, edge 02), the second (corner 1, edge 12, ...).
        const Array<uint32_t>& indices = model.mesh->GetIndexList();
        // Coordinates are looked up through the index list, so the test does not depend on the
        // order in which the new edge vertices were appended.
        ExpectPoint2DEq(channel[indices[0]], p0);
        ExpectPoint2DEq(channel[indices[1]], Mid(p0, p1));
        ExpectPoint2DEq(channel[indices[2]], Mid(p0, p2));
        ExpectPoint2DEq(channel[indices[4]], Mid(p1, p2));
    }
    {
        SCOPED_TRACE("no channel");
        MeshModel model;
        SetPoints(*model.mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        SetIndices(*model.mesh, {0, 1, 2}, nullptr);
        ASSERT_TRUE(model.Command("Subdivide"));
        // Three corners plus one new vertex per edge make 6; the four children share the edge
        // vertices instead of each adding its own.
        EXPECT_EQ(model.mesh->GetVertexList().Size(), 6);
        EXPECT_EQ(model.mesh->GetIndexList().Size(), 12);
        // Subdividing must not create a channel on a model that had none.
        EXPECT_TRUE(model.model.mapChannel.IsEmpty());
    }
}

TEST(TriangularMesh, FlipSwapsCornerCoordinatesWhenTheyCountTheIndices) {
    const Point2D a{1, 0}, b{2, 0}, c{3, 0};
    struct Case {
        const char* name;
        std::vector<Point3D> vertices;
        std::vector<Point2D> expected;
    };
    // Flipping exchanges the second and third corner of a triangle, so indices 0, 1, 2 become 0,
    // 2, 1 and corner coordinates a, b, c become a, c, b. Only the index count decides: in the
    // second row three coordinates fit the vertices as well and are still swapped, where Subdivide
    // takes such a tie as per vertex.
    const Case kCases[] = {
        {"per corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}}, {a, c, b}},
        {"equal counts", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {a, c, b}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        MeshModel model({a, b, c});
        SetPoints(*model.mesh, "Vertex List", k.vertices);
        SetIndices(*model.mesh, {0, 1, 2}, nullptr);
        ASSERT_TRUE(model.Command("Flip Normals"));
        EXPECT_EQ(model.mesh->GetIndexList()[1], 2u);
        const std::vector<Point2D> channel = model.Channel();
        ASSERT_EQ(channel.size(), 3u);
        for (int i = 0; i < 3; ++i)
            ExpectPoint2DEq(channel[i], k.expected[i]);
    }
    SCOPED_TRACE("per vertex with more vertices than corners: untouched");
    // Four coordinates go with four vertices and not with three indices. Such coordinates belong
    // to the vertices, which do not move, so b has to stay at entry 1.
    MeshModel model({a, b, c, a});
    SetPoints(*model.mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}});
    SetIndices(*model.mesh, {0, 1, 2}, nullptr);
    ASSERT_TRUE(model.Command("Flip Normals"));
    ExpectPoint2DEq(model.Channel()[1], b);
}

TEST(TriangularMesh, WeldTurnsPerVertexCoordinatesPerCornerOnlyWhenSomethingMerged) {
    // The x value is the vertex number, so every coordinate can be told apart and traced to the
    // vertex it came from.
    std::vector<Point2D> coordinates;
    for (int i = 0; i < 36; ++i)
        coordinates.push_back({static_cast<float>(i), 0.5f});
    {
        SCOPED_TRACE("merged");
        MeshModel model(coordinates);
        FillSeparateCube(*model.mesh);
        // Welding leaves 8 shared vertices, each standing for several old ones with different
        // coordinates. One coordinate per vertex could no longer hold them, so the channel changes
        // to one per corner.
        ASSERT_TRUE(model.Command("Weld Vertices 0.001"));
        std::set<uint32_t> used(model.mesh->GetIndexList().begin(),
                                model.mesh->GetIndexList().end());
        EXPECT_EQ(used.size(), 8u);
        // Each corner keeps the coordinate of the vertex it had before.
        const std::vector<Point2D> channel = model.Channel();
        ASSERT_EQ(channel.size(), 36u);
        for (uint32_t i = 0; i < 36; ++i)
            ExpectPoint2DEq(channel[i], coordinates[i]);
    }
    {
        SCOPED_TRACE("nothing merged: the shared cube at tolerance 0.001");
        // Eight coordinates for eight vertices. The corners lie at least one unit apart, so a
        // tolerance of 0.001 joins none, and the channel must keep 8 entries instead of being
        // spread over the 36 corners.
        MeshModel model(std::vector<Point2D>(coordinates.begin(), coordinates.begin() + 8));
        std::vector<Point3D> corners;
        for (uint32_t id = 0; id < 8; ++id)
            corners.push_back(CubeCorner(id));
        SetPoints(*model.mesh, "Vertex List", corners);
        SetIndices(*model.mesh, CubeCornerIds(), nullptr);
        ASSERT_TRUE(model.Command("Weld Vertices 0.001"));
        const std::vector<Point2D> channel = model.Channel();
        ASSERT_EQ(channel.size(), 8u);
        ExpectPoint2DEq(channel[7], coordinates[7]);
    }
}

TEST(TriangularMesh, SurfaceAnswersComeFromTheMeshItself) {
    TriangularMesh mesh;
    FillSeparateCube(mesh);
    // The cast selects the GeometryPrimitive base of the same object, which is the pointer
    // GetShape returns.
    EXPECT_EQ(mesh.GetShape(), static_cast<GeometryPrimitive*>(&mesh));
    EXPECT_FLOAT_EQ(mesh.GetIntersectionCost(), 12.0f);
    // The mesh answers true but does not take the shape: it remains its own, as the next check
    // shows.
    EXPECT_TRUE(mesh.SetShape(Handle<GeometryPrimitive>(new GeometryPrimitive())));
    EXPECT_EQ(mesh.GetShape(), static_cast<GeometryPrimitive*>(&mesh));

    Transform scale;
    // Doubles x and moves the cube up by 3, so the unit cube comes to span 0 to 2 in x, 0 to 1 in
    // y and 3 to 4 in z.
    scale.m[0] = 2.0f;
    scale.translation = {0, 0, 3};
    scale.type = Transform::kOrthogonal;
    EXPECT_TRUE(mesh.ApplyTransform(scale));
    Point3D min, max;
    ASSERT_TRUE(static_cast<Surface&>(mesh).GetBounds(min, max));
    EXPECT_EQ(min, (Point3D{0, 0, 3}));
    EXPECT_EQ(max, (Point3D{2, 1, 4}));

    // Down through the top face, off both faces' diagonals: the two hits of the closed cube.
    const Ray down = Ray::Segment({0.5f, 0.6f, 5}, {0.5f, 0.6f, 0});
    Transform frame;
    int32_t element = -1;
    const Surface& surface = mesh;
    // The segment falls from z = 5 to 0 and meets the top at z = 4, t = 0.2. In the cube's own
    // units it passes x = 0.25, y = 0.6, where x differs from y and x + y is not 1, so neither
    // possible diagonal is touched and each face gives one hit.
    ASSERT_TRUE(surface.IntersectNearest(down, frame, element));
    // Every face has two triangles in a row, so halving the element gives the face: 2 and 3 both
    // give 1.
    EXPECT_EQ(element / 2, 1);  // a +z face triangle
    ExpectNear(frame.translation, {0.5f, 0.6f, 4}, 1e-6f);
    Array<Transform> frames;
    Array<int32_t> elements;
    // Both crossings are reported, the one at z = 3 (t = 0.4) ahead of the nearer one at z = 4 (t
    // = 0.2), because the list is not sorted by distance.
    EXPECT_EQ(surface.IntersectAll(down, frames, elements), 2u);
    ASSERT_EQ(elements.Size(), 2);
    EXPECT_EQ(elements[0] / 2, 0);  // triangle order: the −z face first
    EXPECT_TRUE(surface.IsOccluded(down));
}

TEST(TriangularMesh, CloneCopiesListsFlagLabelAndTolerance) {
    TriangularMesh mesh;
    FillSeparateCube(mesh);
    ASSERT_TRUE(mesh.ExecuteCommand("./Smoothing/Smooth 30", nullptr));
    mesh.SetLabel("box");
    ASSERT_TRUE(mesh.SetParameter("AA Tolerance", ParameterValue::Real(40), nullptr));

    Handle<Module> copy = mesh.Clone();
    ASSERT_FALSE(copy.IsEmpty());
    // One reference, held by this handle alone: the clone keeps no counted reference to itself
    // although it is its own shape.
    EXPECT_EQ(copy.GetCountWord(), 6u);
    auto* clone = static_cast<TriangularMesh*>(static_cast<Surface*>(copy.Get()));
    // Empties the original after cloning; the clone would lose its vertices too if the two shared
    // an array.
    SetPoints(mesh, "Vertex List", {});
    EXPECT_EQ(clone->GetVertexList().Size(), 36);
    EXPECT_EQ(clone->GetNormalList().Size(), 36);
    EXPECT_TRUE(clone->GetCornerNormalFlag());
    EXPECT_EQ(clone->GetLabel(), "box");
    EXPECT_FLOAT_EQ(clone->GetAATolerance(), 40.0f);
    // The clone must be its own shape. A pointer carried over from the source would answer with
    // the source's geometry.
    EXPECT_EQ(clone->GetShape(), static_cast<GeometryPrimitive*>(clone));
}

// ----- Bad input and ray answers ----------------------------------------------------------

TEST(TriangularMesh, BadIndexListWarnsOnceAndItsTrianglesAreSkipped) {
    ProcessLogCapture capture;
    TriangularMesh mesh;
    SetPoints(mesh, "Vertex List", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Three triangles over three vertices: 0, 1, 2 is good, the second names vertex 7, and the
    // third names 4000000000, which does not fit a signed 32-bit integer and so also tests that
    // indices are compared as unsigned.
    SetIndices(mesh, {0, 1, 2, 0, 1, 7, 4000000000u, 0, 1}, nullptr);
    EXPECT_EQ(capture.log->written,
              "Warning: Triangular Mesh \"Triangular Mesh\": 2 of 3 triangles name vertices "
              "past the vertex list - they are skipped\n");
    // None of these three steps changes the indices, so none may repeat the warning; the log must
    // still hold one line.
    ASSERT_TRUE(mesh.SetParameter("AA Tolerance", ParameterValue::Real(3), nullptr));
    ASSERT_TRUE(mesh.ExecuteCommand("./Smoothing/Smooth", nullptr));
    ASSERT_TRUE(mesh.SetParameter("Normal List", ParameterValue::List(nullptr), nullptr));
    EXPECT_EQ(CountLines(capture.log->written), 1u);

    const Ray down = Ray::Segment({0.25f, 0.25f, 1}, {0.25f, 0.25f, -1});
    const Surface& surface = mesh;
    Transform frame;
    int32_t element = -1;
    // The point (0.25, 0.25) lies inside triangle 0. The bad triangles remain in the index list
    // and keep their numbers, but must not be read for vertices.
    ASSERT_TRUE(surface.IntersectNearest(down, frame, element));
    EXPECT_EQ(element, 0);
    Array<Transform> frames;
    Array<int32_t> elements;
    EXPECT_EQ(surface.IntersectAll(down, frames, elements), 1u);
    // A skipped triangle is a smooth neighbour of nothing, be the other one good, as here, or
    // skipped as well, as below.
    EXPECT_FALSE(surface.AreSmoothNeighbours(0, 1));
    EXPECT_FALSE(surface.AreSmoothNeighbours(1, 2));

    // Through a kernel at the head of the context, the line goes to the kernel's log.
    auto* kernelLog = new RecordingLog();
    // Braces are needed: with round brackets this line would declare a function instead of an
    // object.
    Kernel kernel{Handle<Linker>(), Handle<LogStream>(kernelLog)};
    ModuleGroup context;
    context.Members().Append(&kernel);
    // Index 9 is past the three vertices, so the only triangle is bad. The line must reach the
    // kernel's log and not the process log as well, which stays at one.
    SetIndices(mesh, {2, 1, 9}, &context);
    EXPECT_EQ(CountLines(kernelLog->written), 1u);
    EXPECT_NE(kernelLog->written.find("1 of 1 triangles"), std::string::npos);
    EXPECT_EQ(CountLines(capture.log->written), 1u);
}

// Möller–Trumbore in double precision, inclusive range [0, 1], for the nearest-hit oracle.
bool ReferenceHit(const Ray& ray, const Point3D& a, const Point3D& b, const Point3D& c, double& t) {
    // Solves origin + t * d = a + u * e1 + v * e2, where e1 and e2 are the edges from corner a and
    // s is the origin seen from a.
    const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double s[3] = {ray.origin.x - a.x, ray.origin.y - a.y, ray.origin.z - a.z};
    auto cross = [](const double* x, const double* y, double* out) {
        out[0] = x[1] * y[2] - x[2] * y[1];
        out[1] = x[2] * y[0] - x[0] * y[2];
        out[2] = x[0] * y[1] - x[1] * y[0];
    };
    auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    double h[3], q[3];
    cross(d, e2, h);
    const double det = dot(e1, h);
    // The determinant vanishes when the ray runs parallel to the triangle or the triangle has no
    // area, as when an index is drawn twice; there is then no single solution to divide out. The
    // output t is not written in this case.
    if (std::fabs(det) < 1e-30) return false;
    cross(s, e1, q);
    const double u = dot(s, h) / det, v = dot(d, q) / det;
    t = dot(e2, q) / det;
    // u, v and u + v keep the point within the triangle, borders included; t keeps it within the
    // segment. By now t has been written even for a miss, so callers may use it only after true.
    return u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1;
}

TEST(TriangularMesh, NearestHitAgreesWithABruteForceScan) {
    // A fixed seed makes every run draw the same mesh and rays, so a failing ray number can be
    // reproduced.
    RandomSource random(20240611);
    std::vector<Point3D> vertices;
    for (int i = 0; i < 60; ++i)
        vertices.push_back(random.InCube(1.0f));
    // 120 draws from 60 vertices make 40 triangles, which may cross each other, share vertices or
    // name the same vertex twice.
    std::vector<uint32_t> indices;
    for (int i = 0; i < 120; ++i)
        indices.push_back(static_cast<uint32_t>(random.Index(60)));
    TriangularMesh mesh;
    SetPoints(mesh, "Vertex List", vertices);
    SetIndices(mesh, indices, nullptr);
    const Surface& surface = mesh;

    int hits = 0, compared = 0;
    for (int r = 0; r < 400; ++r) {
        const Ray ray = Ray::Segment(random.InCube(2.0f), random.InCube(2.0f));
        int nearest = -1;
        // Both start at 2, beyond any hit's range of 0 to 1. The first hit therefore always
        // becomes the best, and a lone hit keeps a gap of at least 1 and is not taken as
        // ambiguous.
        double best = 2.0, second = 2.0;
        for (uint32_t t = 0; t < 40; ++t) {
            double at;
            if (!ReferenceHit(ray, vertices[indices[3 * t]], vertices[indices[3 * t + 1]],
                              vertices[indices[3 * t + 2]], at))
                continue;
            if (at < best) {
                // The former best moves down before it is overwritten. For hits at 0.7, 0.3 and
                // 0.5 the pair goes from (0.7, 2) to (0.3, 0.7) and ends at (0.3, 0.5).
                second = best;
                best = at;
                nearest = static_cast<int>(t);
            } else if (at < second) {
                second = at;
            }
        }
        Transform frame;
        int32_t element = -1;
        const bool found = surface.IntersectNearest(ray, frame, element);
        // Hits within rounding of another triangle or of a triangle's border are ambiguous.
        if (nearest >= 0 && second - best < 1e-5) continue;
        // Counts rays that miss in both searches too, as agreeing on a miss is part of the
        // comparison.
        ++compared;
        SCOPED_TRACE(r);
        // ASSERT, since the checks that follow make sense only when both searches agree that there
        // is a hit.
        ASSERT_EQ(found, nearest >= 0);
        if (!found) continue;
        ++hits;
        EXPECT_EQ(element, nearest);
        const Point3D expected = ray.PointAt(static_cast<float>(best));
        ExpectNear(frame.translation, expected, 1e-5f);
    }
    // Keeps the loop from passing on misses alone, which would leave elements and positions
    // unchecked.
    EXPECT_GT(hits, 50);
    // At most 9 of the 400 rays may be left out as ambiguous; a larger number would hollow out the
    // comparison.
    EXPECT_GT(compared, 390);
}

TEST(TriangularMesh, SmoothNeighboursNeedCloseNormalsAndNoStep) {
    struct Case {
        const char* name;
        std::vector<Point3D> vertices;
        float tolerance;
        bool smooth;
    };
    // Two triangles each: (0, 1, 2) and (3, 4, 5).
    const std::vector<Point3D> flatStrip = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                            {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The normals agree exactly, but the planes lie one unit apart, so the angle alone would
    // wrongly join them.
    const std::vector<Point3D> parallel = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                           {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // Folded by 90 degrees along the shared edge x = 0.
    const std::vector<Point3D> folded = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0},
                                         {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    // In the flat strip the angle is 0, which passes below 15 but not below 0: the limit is
    // strict, so a tolerance of 0 separates even coplanar triangles. The fold's normals, along -z
    // and -x, stand at 90 degrees, outside 15 and inside 120.
    const Case kCases[] = {
        {"flat strip, default tolerance", flatStrip, 15.0f, true},
        {"flat strip, tolerance 0", flatStrip, 0.0f, false},
        {"parallel planes one unit apart", parallel, 15.0f, false},
        {"fold of 90 degrees within 15", folded, 15.0f, false},
        {"fold of 90 degrees within 120", folded, 120.0f, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TriangularMesh mesh;
        SetPoints(mesh, "Vertex List", c.vertices);
        // The triangles share no index, even where their edges coincide, so being neighbours has
        // to be judged from positions and normals.
        SetIndices(mesh, {0, 1, 2, 3, 4, 5}, nullptr);
        ASSERT_TRUE(mesh.SetParameter("AA Tolerance", ParameterValue::Real(c.tolerance), nullptr));
        EXPECT_EQ(mesh.AreSmoothNeighbours(0, 1), c.smooth);
        // The answer must not depend on the order in which the two triangles are named.
        EXPECT_EQ(mesh.AreSmoothNeighbours(1, 0), c.smooth);
    }
}

TEST(TriangularMesh, TextsThatAreNotWhollyNumbersAreRefused) {
    TriangularMesh mesh;
    test_support::ExpectOddTextsRefused(mesh, {"AA Tolerance", "Smooth"});
    // The counterpart of the refusals above: a text that is wholly a number is taken. 2.5 is exact
    // in binary, so the stored float can be compared without a tolerance.
    ASSERT_TRUE(mesh.SetParameter("AA Tolerance", ParameterValue("2.5"), nullptr));
    EXPECT_EQ(mesh.GetAATolerance(), 2.5f);
}

}  // namespace
}  // namespace vsdk
