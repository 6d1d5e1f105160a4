// test_meshes.cpp: giving a model a triangle-mesh surface and filling its lists from the host.
// Host counts and indices are hostile here: nothing may write or read past a list.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "geometry/geometry_primitive.h"
#include "geometry/mesh_shape.h"
#include "geometry/ray.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;

// Serves both as three vertices and as three normals. Row 1, {1, 0, 0}, is also passed alone, as a
// vertex and as a normal already of unit length.
constexpr float kTriangle[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
constexpr int kTriangleIndices[3] = {0, 1, 2};
constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Every function of the family, called on model m with valid arguments.
struct MeshCall {
    const char* name;
    bool meshTested;  // fails unless the model's surface is a mesh
    // Lambdas without captures convert to this plain function pointer. The calls return 1 on
    // success and 0 on failure.
    int (*call)(unsigned m);
};

// The order matters where the whole table is run on one model: PreAllocate makes three vertices,
// three normals and one triangle, so that the later setters find an element 0 to write and
// vertices 0 to 2 to name.
const MeshCall kCalls[] = {
    {"SetModelTriangularMesh", false, [](unsigned m) { return VSDK_SetModelTriangularMesh(m); }},
    {"PreAllocate", false,
     [](unsigned m) { return VSDK_PreAllocateModelTriangularMesh(m, 3, 3, 1); }},
    {"SetMeshVertexList", true, [](unsigned m) { return VSDK_SetMeshVertexList(m, 3, kTriangle); }},
    {"SetMeshNormalList", true, [](unsigned m) { return VSDK_SetMeshNormalList(m, 3, kTriangle); }},
    {"SetMeshIndexList", true,
     [](unsigned m) { return VSDK_SetMeshIndexList(m, 3, kTriangleIndices); }},
    {"SetMapChannel", false, [](unsigned m) { return VSDK_SetMapChannel(m, 3, kUv); }},
    {"SetMeshVertex", true, [](unsigned m) { return VSDK_SetMeshVertex(m, 0, kTriangle[1]); }},
    {"SetMeshNormal", true, [](unsigned m) { return VSDK_SetMeshNormal(m, 0, kTriangle[1]); }},
    {"SetMeshTriangle", true,
     [](unsigned m) { return VSDK_SetMeshTriangle(m, 0, kTriangleIndices); }},
    {"AddMeshIndexedFace", true,
     [](unsigned m) { return VSDK_AddMeshIndexedFace(m, 3, kTriangleIndices, 0); }},
    {"AddMeshFace", true,
     [](unsigned m) { return VSDK_AddMeshFace(m, 3, kTriangle, nullptr, nullptr); }},
};

using sdk_fixtures::StdoutCapture;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t CountOccurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Copies the list into a vector, which can be compared whole with an expected one.
template <class T>
std::vector<T> Entries(const Array<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// Every test starts with one model, "m", at index 0 of the active scene, without a surface or a
// map channel.
class SdkMeshes : public EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the model would be added to a scene that may not be there.
        if (HasFatalFailure()) return;
        ASSERT_EQ(VSDK_AddModel("m"), 0);
    }

    static Model& TheModel() { return *FindActiveScene()->models[0]; }
    // The model's mesh, or null when its surface is not one.
    static MeshShape* TheMesh() {
        // The surface must not be empty here, since it is dereferenced unchecked. The shape's type
        // is compared before the cast because a static_cast would accept any shape.
        GeometryPrimitive* shape = TheModel().surface->GetShape();
        if (shape->GetShapeType() != ShapeType::kMesh) return nullptr;
        return static_cast<MeshShape*>(shape);
    }
    static Handle<Surface> NewSurface(const char* name) {
        Linker& linker = ProcessKernel()->GetLinker();
        // The look-up is limited to surfaces, which is what makes the cast to Surface below valid.
        Handle<Module> made(linker.CreateObject(linker.Lookup(name, ModuleType::kSurface)));
        return Handle<Surface>::StaticCast(made);
    }
};

TEST(SdkMeshesWithoutEngine, EveryCallFails) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    for (const MeshCall& c : kCalls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(0), 0);
    }
}

TEST_F(SdkMeshes, EveryCallFailsForAModelOutOfRange) {
    for (const MeshCall& c : kCalls) {
        SCOPED_TRACE(c.name);
        // The scene has one model, so 1 is the first index out of range.
        EXPECT_EQ(c.call(1), 0);
        EXPECT_EQ(c.call(UINT_MAX), 0);
    }
    EXPECT_EQ(VSDK_GetModels(), 1);
}

TEST_F(SdkMeshes, MeshCallsFailUnlessTheSurfaceIsAMeshWhichTheSettersMakeIt) {
    // The empty name stands for a model with no surface at all; "Sphere" gives it a surface that
    // is not a mesh. Both must be refused alike.
    for (const char* surfaceName : {"", "Sphere"}) {
        SCOPED_TRACE(surfaceName);
        TheModel().surface = *surfaceName ? NewSurface(surfaceName) : Handle<Surface>();
        const Surface* before = TheModel().surface.Get();
        for (const MeshCall& c : kCalls) {
            // The calls left out succeed on any model, and two of them would replace the surface
            // that this loop needs to stay as it is.
            if (!c.meshTested) continue;
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call(0), 0);
        }
        EXPECT_EQ(TheModel().surface.Get(), before);
        EXPECT_EQ(VSDK_SetMapChannel(0, 3, kUv), 1);  // any model has a map channel

        // Turns either start into a mesh with three empty lists, after which the whole table, run
        // in its order, has to succeed.
        ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
        ASSERT_NE(TheMesh(), nullptr);
        EXPECT_EQ(std::string(TheModel().surface->GetName().CStr()), "Triangular Mesh");
        EXPECT_EQ(TheMesh()->GetVertexList().Size(), 0);
        EXPECT_EQ(TheMesh()->GetIndexList().Size(), 0);
        EXPECT_EQ(TheMesh()->GetNormalList().Size(), 0);
        for (const MeshCall& c : kCalls) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call(0), 1);
        }
    }
}

TEST_F(SdkMeshes, PreAllocationSizesTheListsWithZeroIndices) {
    struct Case {
        unsigned nv, nn, nt;
        bool accepted;
    };
    // With 4 vertices and 2 triangles, the normal count may be 0, 4 (one per vertex) or 3 * 2 = 6
    // (one per corner), so 5 is refused. List sizes are signed 32-bit, so 0x80000000 is one more
    // than a list can hold.
    const Case cases[] = {
        {4, 5, 2, false},  // normals neither none, per vertex nor per corner
        {4, 0, 2, true},
        {4, 4, 2, true},
        {4, 6, 2, true},
        {0, 0, 0, true},
        // 3 nt wraps to 2 in 32 bits.
        {4, 2, 0x55555556u, false},
        // 3 nt is 0xFFFFFFFF without wrapping, more than an index list holds.
        {4, 0xFFFFFFFFu, 0x55555555u, false},
        {0x80000000u, 0, 0, false},
        {0x80000000u, 0x80000000u, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nv << " " << c.nn << " " << c.nt);
        ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
        // Tells the two outcomes apart: a refused call leaves this surface in place, an accepted
        // one puts a new surface in the model.
        const Surface* before = TheModel().surface.Get();
        ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, c.nv, c.nn, c.nt), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(TheModel().surface.Get(), before);
            continue;
        }
        EXPECT_NE(TheModel().surface.Get(), before);
        const MeshShape& mesh = *TheMesh();
        EXPECT_EQ(mesh.GetVertexList().Size(), static_cast<int32_t>(c.nv));
        EXPECT_EQ(mesh.GetNormalList().Size(), static_cast<int32_t>(c.nn));
        // The accepted cases have at most 2 triangles, so 3 * nt is at most 6 and cannot wrap
        // here.
        EXPECT_EQ(Entries(mesh.GetIndexList()), std::vector<uint32_t>(3 * c.nt, 0u));
        // The flag stays off even for the case with one normal per corner, 6 for 2 triangles.
        EXPECT_FALSE(mesh.GetCornerNormalFlag());
    }
}

TEST_F(SdkMeshes, AQuadBecomesTwoFanTrianglesOfItsOwnVertices) {
    const float quad[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    // The lengths 2, 3 and 4 show that face normals are scaled to unit length, and the zero normal
    // that it is kept as zero instead of being divided by its length.
    const float normals[4][3] = {{0, 0, 2}, {0, 3, 0}, {4, 0, 0}, {0, 0, 0}};
    const Point3D kZ{0, 0, 1};
    struct Case {
        const char* name;
        const float (*normals)[3];
        const float (*uv)[2];
        std::vector<Point3D> expectedNormals;
        std::vector<Point2D> expectedUv;
    };
    // The quad is cut into corners 0, 1, 2 and 0, 2, 3, so the expected lists repeat the entries
    // of corners 0 and 2. Without given data, each corner gets the normal (0, 0, 1) and the map
    // point (0, 0).
    const Case cases[] = {
        {"given",
         normals,
         kUv,
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}},
        {"defaults", nullptr, nullptr, std::vector<Point3D>(6, kZ),
         std::vector<Point2D>(6, Point2D{0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One triangle first, so the quad's vertices start at k = 3.
        ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
        // Each case starts without a map channel, so the first face has to make one and its
        // entries line up with the vertices from 0.
        TheModel().mapChannel = Handle<Array<Point2D>>();
        ASSERT_EQ(VSDK_AddMeshFace(0, 3, kTriangle, nullptr, nullptr), 1);
        ASSERT_FALSE(TheModel().mapChannel.IsEmpty());  // made for the first face
        ASSERT_EQ(VSDK_AddMeshFace(0, 4, quad, c.normals, c.uv), 1);

        const MeshShape& mesh = *TheMesh();
        const std::vector<Point3D> vertices = Entries(mesh.GetVertexList());
        // Three vertices of the triangle plus six of the quad's two triangles.
        ASSERT_EQ(vertices.size(), 9u);
        const std::vector<Point3D> quadVertices(vertices.begin() + 3, vertices.end());
        EXPECT_EQ(quadVertices,
                  (std::vector<Point3D>{
                      {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
        // No vertex is shared between corners, so the indices simply count up, the quad's from 3.
        EXPECT_EQ(Entries(mesh.GetIndexList()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        const std::vector<Point3D> normalList = Entries(mesh.GetNormalList());
        ASSERT_EQ(normalList.size(), 9u);
        EXPECT_EQ(std::vector<Point3D>(normalList.begin() + 3, normalList.end()),
                  c.expectedNormals);
        const std::vector<Point2D> channel = Entries(*TheModel().mapChannel);
        ASSERT_EQ(channel.size(), 9u);
        EXPECT_EQ(std::vector<Point2D>(channel.begin() + 3, channel.end()), c.expectedUv);
        EXPECT_FALSE(mesh.GetCornerNormalFlag());
    }

    // Fewer than three corners: refused, nothing added.
    EXPECT_EQ(VSDK_AddMeshFace(0, 2, quad, nullptr, nullptr), 0);
    // Enough corners but no positions: unlike normals and map points, the vertices may not be left
    // out.
    EXPECT_EQ(VSDK_AddMeshFace(0, 3, nullptr, nullptr, nullptr), 0);
    // The counts are those left by the last case, so neither refused call added a vertex or a map
    // point.
    EXPECT_EQ(TheMesh()->GetVertexList().Size(), 9);
    EXPECT_EQ(TheModel().mapChannel->Size(), 9);
}

TEST_F(SdkMeshes, AnIndexedFaceIsAppendedAsAFanCountedFromBase) {
    ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
    // Indices counted from 1, as base 1 tells the call: each is stored less the base, so 1, 2, 3,
    // 4 become 0, 1, 2, 3, and the quad gives 0, 1, 2 and 0, 2, 3.
    const int quad[4] = {1, 2, 3, 4};
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 3, quad, 1), 1);
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 4, quad, 1), 1);
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 2, quad, 0), 1);  // adds nothing
    // With a count of zero nothing is read, so a null pointer is accepted; with a count of three,
    // further down, it is refused.
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 0, nullptr, 0), 1);
    // An index and base that overflow as ints still subtract; the result names no vertex.
    const int extreme[3] = {INT_MIN, 1, 2};
    // INT_MIN less 1 wraps to 0x7FFFFFFF, while 1 and 2 become 0 and 1.
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 3, extreme, 1), 1);
    // This mesh has no vertices, yet every index is stored: appending a face does not check
    // indices against the vertex list, as setting a single triangle does.
    EXPECT_EQ(Entries(TheMesh()->GetIndexList()),
              (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 2, 3, 0x7FFFFFFFu, 0, 1}));
    EXPECT_EQ(VSDK_AddMeshIndexedFace(0, 3, nullptr, 0), 0);
    EXPECT_EQ(TheMesh()->GetIndexList().Size(), 12);
}

TEST_F(SdkMeshes, ElementSettersWriteOnlyInsideTheLists) {
    ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, 4, 4, 2), 1);
    // Taken after the preallocation, which puts a new surface in the model. The second
    // preallocation at the end does so again, so this reference is not used beyond it.
    const MeshShape& mesh = *TheMesh();
    const float p[3] = {1, 2, 3};
    EXPECT_EQ(VSDK_SetMeshVertex(0, 3, p), 1);
    EXPECT_EQ(mesh.GetVertexList()[3], (Point3D{1, 2, 3}));
    EXPECT_EQ(VSDK_SetMeshNormal(0, 3, p), 1);
    for (unsigned j : {4u, 0x55555555u, UINT_MAX}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(VSDK_SetMeshVertex(0, j, p), 0);
        EXPECT_EQ(VSDK_SetMeshNormal(0, j, p), 0);
    }

    const int good[3] = {1, 2, 3};
    // Triangle 1 owns indices 3 to 5 of the six, which were all zero until now.
    ASSERT_EQ(VSDK_SetMeshTriangle(0, 1, good), 1);
    struct Case {
        unsigned t;
        int v[3];
    };
    // Both the triangle number and its three vertex indices are tested. There are 4 vertices, so 4
    // is the first index refused, and negative ones are refused as well.
    const Case refused[] = {
        {2, {0, 1, 2}},                            // 3t + 2 = 8, past the six indices
        {0x55555555u, {0, 1, 2}},                  // 3t + 2 wraps to 1 in 32 bits
        {0x55555556u, {0, 1, 2}},                  // 3t wraps to 2
        {UINT_MAX, {0, 1, 2}},    {0, {0, 1, 4}},  // the vertex count
        {0, {-1, 1, 2}},          {0, {0, INT_MIN, 2}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.v[0] << " " << c.v[1] << " " << c.v[2]);
        EXPECT_EQ(VSDK_SetMeshTriangle(0, c.t, c.v), 0);
    }
    // Triangle 0 is still all zeros although some refused triples began with valid indices: a
    // refused call writes none of its three.
    EXPECT_EQ(Entries(mesh.GetIndexList()), (std::vector<uint32_t>{0, 0, 0, 1, 2, 3}));
    // t with 3t + 2 equal to the index count.
    ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, 3, 0, 1), 1);
    // A list of five indices is accepted, so the length of an index list need not be a multiple of
    // three.
    ASSERT_EQ(VSDK_SetMeshIndexList(0, 5, std::vector<int>(5, 0).data()), 1);
    EXPECT_EQ(VSDK_SetMeshTriangle(0, 1, good), 0);
}

TEST_F(SdkMeshes, NormalsAreNormalisedOneByOneButStoredAsGivenInALists) {
    ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, 1, 1, 0), 1);
    struct Case {
        float v[3];
        Point3D stored;
    };
    // {3, 0, -4} has length 5 and becomes {0.6, 0, -0.8}. The zero vector and the one of length
    // 1e-39 are stored unchanged.
    const Case cases[] = {
        {{0, 0, 2}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, -4}, {0.6f, 0, -0.8f}},
        {{1e-39f, 0, 0}, {1e-39f, 0, 0}},  // shorter than the smallest normal float
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
        ASSERT_EQ(VSDK_SetMeshNormal(0, 0, c.v), 1);
        const Point3D n = TheMesh()->GetNormalList()[0];
        // Compared with a small tolerance, since the division by the length may round.
        EXPECT_FLOAT_EQ(n.x, c.stored.x);
        EXPECT_FLOAT_EQ(n.y, c.stored.y);
        EXPECT_FLOAT_EQ(n.z, c.stored.z);
    }
    const float list[1][3] = {{0, 0, 2}};
    // Setting a whole list bypasses the scaling, so the same {0, 0, 2} that became {0, 0, 1} above
    // keeps its length of 2.
    ASSERT_EQ(VSDK_SetMeshNormalList(0, 1, list), 1);
    EXPECT_EQ(TheMesh()->GetNormalList()[0], (Point3D{0, 0, 2}));
}

TEST_F(SdkMeshes, WholeListsAreReplacedByExactCopiesAndHugeCountsRefused) {
    // Starts with longer lists than the ones set next, 5 vertices and 9 indices, so that replacing
    // them has to shrink them.
    ASSERT_EQ(VSDK_PreAllocateModelTriangularMesh(0, 5, 5, 3), 1);
    ASSERT_EQ(VSDK_SetMeshVertexList(0, 3, kTriangle), 1);
    ASSERT_EQ(VSDK_SetMeshNormalList(0, 3, kTriangle), 1);
    ASSERT_EQ(VSDK_SetMeshIndexList(0, 3, kTriangleIndices), 1);
    ASSERT_EQ(VSDK_SetMapChannel(0, 4, kUv), 1);
    const MeshShape& mesh = *TheMesh();
    const std::vector<Point3D> triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(Entries(mesh.GetVertexList()), triangle);
    EXPECT_EQ(Entries(mesh.GetNormalList()), triangle);
    EXPECT_EQ(Entries(mesh.GetIndexList()), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Entries(*TheModel().mapChannel),
              (std::vector<Point2D>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // The capacity equals the size, so the room of the longer lists is not kept: the index list
    // goes from 9 to 3.
    EXPECT_EQ(mesh.GetVertexList().Capacity(), 3u);
    EXPECT_EQ(mesh.GetIndexList().Capacity(), 3u);
    EXPECT_EQ(TheModel().mapChannel->Capacity(), 4u);

    // More than a list holds, or no data: refused before anything is read.
    for (unsigned n : {0x80000000u, UINT_MAX}) {
        SCOPED_TRACE(n);
        // The arrays passed have only three or four rows, so a call that began copying before
        // testing the count would run past them.
        EXPECT_EQ(VSDK_SetMeshVertexList(0, n, kTriangle), 0);
        EXPECT_EQ(VSDK_SetMeshNormalList(0, n, kTriangle), 0);
        EXPECT_EQ(VSDK_SetMeshIndexList(0, n, kTriangleIndices), 0);
        EXPECT_EQ(VSDK_SetMapChannel(0, n, kUv), 0);
    }
    // A count of one with no data is refused and leaves the list alone, whereas a count of zero
    // with no data, further down, is valid and empties it.
    EXPECT_EQ(VSDK_SetMeshVertexList(0, 1, nullptr), 0);
    EXPECT_EQ(VSDK_SetMeshIndexList(0, 1, nullptr), 0);
    EXPECT_EQ(mesh.GetVertexList().Size(), 3);
    EXPECT_EQ(mesh.GetIndexList().Size(), 3);
    EXPECT_EQ(TheModel().mapChannel->Size(), 4);

    ASSERT_EQ(VSDK_SetMeshIndexList(0, 0, nullptr), 1);
    ASSERT_EQ(VSDK_SetMapChannel(0, 0, nullptr), 1);
    EXPECT_EQ(mesh.GetIndexList().Size(), 0);
    EXPECT_EQ(TheModel().mapChannel->Size(), 0);
}

TEST_F(SdkMeshes, TheMapChannelOfAModelWithoutOneIsMade) {
    ASSERT_TRUE(TheModel().mapChannel.IsEmpty());
    // Only the first two of the four rows are taken, as the count says.
    ASSERT_EQ(VSDK_SetMapChannel(0, 2, kUv), 1);
    ASSERT_FALSE(TheModel().mapChannel.IsEmpty());
    EXPECT_EQ(Entries(*TheModel().mapChannel), (std::vector<Point2D>{{0, 0}, {1, 0}}));
    EXPECT_TRUE(TheModel().surface.IsEmpty());  // no mesh needed
}

TEST_F(SdkMeshes, AnIndexNamingAMissingVertexIsKeptSkippedAndWarnedOnce) {
    ASSERT_EQ(VSDK_SetModelTriangularMesh(0), 1);
    ASSERT_EQ(VSDK_SetMeshVertexList(0, 3, kTriangle), 1);
    // Three triangles over three vertices: 0, 1, 2 is valid; 0, 1, 7 names a vertex past the end;
    // -1, 0, 1 has a negative index. The warning therefore speaks of 2 of 3.
    const int indices[9] = {0, 1, 2, 0, 1, 7, -1, 0, 1};
    std::string log;
    {
        // One capture spans both calls, so a second warning from the normals would raise the
        // count.
        StdoutCapture capture;
        ASSERT_EQ(VSDK_SetMeshIndexList(0, 9, indices), 1);
        // Normals change no triangle's validity: no second warning.
        ASSERT_EQ(VSDK_SetMeshNormalList(0, 3, kTriangle), 1);
        log = capture.Take();
    }
    EXPECT_EQ(CountOccurrences(log, "Warning: "), 1u) << log;
    EXPECT_NE(log.find("2 of 3 triangles"), std::string::npos) << log;
    EXPECT_EQ(TheMesh()->GetIndexList().Size(), 9);

    // Straight down through the first triangle; the others would reach past the vertices.
    const Surface& surface = *TheModel().surface;
    // The point (0.25, 0.25) lies inside the triangle, as its coordinates add up to less than 1,
    // and the segment crosses the triangle's plane z = 0 halfway.
    const Ray down = Ray::Segment({0.25f, 0.25f, 1}, {0.25f, 0.25f, -1});
    Transform frame;
    int32_t element = -1;
    ASSERT_TRUE(surface.IntersectNearest(down, frame, element));
    EXPECT_EQ(element, 0);
    Array<Transform> frames;
    Array<int32_t> elements;
    // Exactly one hit, so the two skipped triangles contribute none when all hits are gathered
    // either.
    EXPECT_EQ(surface.IntersectAll(down, frames, elements), 1u);

    // A face appended after them warns again, since the skipped triangles are still there.
    {
        StdoutCapture capture;
        ASSERT_EQ(VSDK_AddMeshIndexedFace(0, 3, kTriangleIndices, 0), 1);
        log = capture.Take();
    }
    EXPECT_EQ(CountOccurrences(log, "Warning: "), 1u) << log;
}

}  // namespace
}  // namespace vsdk
