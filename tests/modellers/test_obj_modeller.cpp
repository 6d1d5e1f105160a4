// test_obj_modeller.cpp: loading Wavefront OBJ files and their MTL libraries into a scene.
// Each test writes its files into a folder of its own and loads them through the engine.
#include "modellers/obj/obj_modeller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "image_handlers/image_library_bridge.h"
#include "import_fixture.h"
#include "import_log.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/import_textures.h"
#include "surfaces/triangular_mesh.h"
#include "textures/bitmap_texture.h"
#include "textures/image_map.h"
#include "vsdk.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

using modeller_test::ImportTest;
using modeller_test::Log;

// The two materials differ on purpose. "red" sets a specular colour, an exponent and an opacity,
// so its shininess and its specular and transparency channels can be checked. "blue" has no "Ks"
// and an exponent of 0, for which the test expects a shininess of 128 and no specular texture.
constexpr const char* kLibrary =
    "newmtl red\nKd 0.8 0.2 0.2\nKs 1 1 1\nNs 10\nd 0.25\n"
    "newmtl blue\nKd 0 0 1\nNs 0\n";
// One group holding three runs of faces: red, blue, red. Grouping by material merges the first and
// third runs into one model and gives two in all, while grouping by "g" gives three. The library
// it names exists only if the test writes lib.mtl first.
constexpr const char* kGroupRuns =
    "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng box\n"
    "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n";

// Adds to the import fixture the two lookups these tests share: the registered OBJ modeller, whose
// parameters steer later loads, and the mesh behind a model.
class OBJImport : public ImportTest {
  protected:
    OBJImport() : ImportTest("vsdk_obj_") {}
    // Returns the modeller registered with the process kernel, not a new one, so a parameter set
    // through this reference acts on the loads that follow in the test. The name is the only
    // evidence for the cast: a modeller of another class under this name would be cast unchecked.
    static OBJModeller& TheModeller() {
        for (const Handle<Modeller>& m : ProcessKernel()->Modellers()) {
            if (m->GetName().Equals("OBJ Modeller")) return static_cast<OBJModeller&>(*m);
        }
        ADD_FAILURE() << "no OBJ Modeller";
        // ADD_FAILURE only records the failure and lets the function run on. There is no reference
        // to return here, so the process has to stop.
        std::abort();
    }
    // Unchecked cast: the model must have a surface, and that surface must be a TriangularMesh.
    static TriangularMesh& Mesh(Model& model) {
        return static_cast<TriangularMesh&>(*model.surface);
    }
};

// Compares exact index lists, so it fixes both the fan, which starts at a face's first corner, and
// the numbering of mesh vertices by first use.
TEST_F(OBJImport, ConvexFacesBecomeFansOverSharedVertices) {
    struct Case {
        const char* name;
        const char* faces;
        int32_t vertices;
        std::vector<uint32_t> indices;
        float firstY;  // the first vertex of the mesh
    };
    // The file holds five vertices, but a mesh keeps only those its faces use: the quad has 4. For
    // the pentagon "1 2 3 5 4", mesh vertex 3 is the file's vertex 5 and mesh vertex 4 is the
    // file's vertex 4, which gives the fan (0, 1, 2), (0, 2, 3), (0, 3, 4). In "backwards", -1 is
    // file vertex 5 at y = 2. Faces with fewer than three corners add no triangle and do not fail
    // the load.
    const std::vector<Case> cases = {
        {"quad", "f 1 2 3 4\n", 4, {0, 1, 2, 0, 2, 3}, 0},
        {"pentagon", "f 1 2 3 5 4\n", 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 0},
        {"shared edge", "f 1 2 3\nf 1 3 4\n", 4, {0, 1, 2, 0, 2, 3}, 0},
        // Negative numbers count back from the last vertex read.
        {"backwards", "f -1 -2 -3\n", 3, {0, 1, 2}, 2},
        {"short faces", "f 1 2\nf 3\nf\nf 1 2 3\n", 3, {0, 1, 2}, 0},
    };
    // Each round overwrites the same file and loads it again. The count of one model holds in
    // every round because a load does not add to the models of the load before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(
            "fan.obj", std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 2 0\n") + c.faces);
        ASSERT_EQ(Load(path), 1);
        ASSERT_EQ(TheScene().models.Size(), 1);
        Model& model = *TheScene().models[0];
        EXPECT_EQ(Mesh(model).GetVertexList().Size(), c.vertices);
        EXPECT_EQ(Indices(model), c.indices);
        EXPECT_TRUE(Mesh(model).GetNormalList().IsEmpty());
        EXPECT_TRUE(model.mapChannel.IsEmpty());
        EXPECT_FLOAT_EQ(Mesh(model).GetVertexList()[0].y, c.firstY);
    }
}

// Does not prescribe which diagonals are cut; it checks what a right filling must satisfy. The
// signed areas of a fan always add up to the outline's, so a fan that spills out of a concave
// outline shows up as a triangle facing the wrong way and as a sum of unsigned areas that is too
// large.
TEST_F(OBJImport, ConcaveFacesAreFilledInsideTheirOutlineWithTheirCornersData) {
    // Each outline in the xy plane. Texture coordinate lines run backwards and
    // normal lines from the middle, so that a corner's data names other line numbers than
    // its position: vt holds the corner's (x, y), vn holds (x, y, 1).
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> outline;
        float facing;  // the z of the outline's normal
    };
    // In the first outline corner 0 is itself the concave one: a fan from it would begin with (2,
    // 1), (1, 1), (1, 2), whose normal points down although the outline's points up. The L runs
    // clockwise, so its triangles must face −z. Every second corner of the star is concave.
    const std::vector<Case> cases = {
        {"concave at corner 0",
         {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {3, 0}, {3, 2}, {2, 2}},
         1},
        {"L backwards", {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}}, -1},
        {"star",
         {{2, 0},
          {0.65, 0.47},
          {0.62, 1.9},
          {-0.25, 0.76},
          {-1.62, 1.18},
          {-0.8, 0},
          {-1.62, -1.18},
          {-0.25, -0.76},
          {0.62, -1.9},
          {0.65, -0.47}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.outline.size();
        std::string text;
        double area = 0;
        // Writes the positions and sums the outline's signed area edge by edge, with the modulo
        // closing the last edge back to corner 0. A clockwise outline comes out negative: the L
        // gives −3, hence the absolute value in the comparison below.
        for (size_t k = 0; k < n; ++k) {
            const auto& [x, y] = c.outline[k];
            const auto& [nextX, nextY] = c.outline[(k + 1) % n];
            area += (x * nextY - nextX * y) / 2;
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
        }
        // The index is unsigned, so the test comes before the decrement; a condition of k >= 0
        // would never end. Corner k lands on "vt" line n − k.
        for (size_t k = n; k-- > 0;)
            text += "vt " + std::to_string(c.outline[k].first) + " " +
                    std::to_string(c.outline[k].second) + "\n";
        // "vn" line j holds corner (j − 1 + half) % n, so corner k lands on line (k + n − half) %
        // n + 1. Adding n before subtracting keeps the unsigned value from wrapping below zero.
        const size_t half = n / 2;
        for (size_t k = 0; k < n; ++k) {
            const auto& [x, y] = c.outline[(k + half) % n];
            text += "vn " + std::to_string(x) + " " + std::to_string(y) + " 1\n";
        }
        text += "f";
        for (size_t k = 0; k < n; ++k) {
            text += " " + std::to_string(k + 1) + "/" + std::to_string(n - k) + "/" +
                    std::to_string((k + n - half) % n + 1);
        }
        ASSERT_EQ(Load(Write("concave.obj", text + "\n")), 1) << log->written;
        ASSERT_EQ(TheScene().models.Size(), 1);
        Model& model = *TheScene().models[0];
        const Array<Point3D>& points = Mesh(model).GetVertexList();
        const Array<Point3D>& normals = Mesh(model).GetNormalList();
        const std::vector<uint32_t> indices = Indices(model);
        ASSERT_EQ(indices.size() % 3, 0u);
        // Normals and texture coordinates are stored one per index entry, not one per shared
        // vertex, so both lists must be as long as the index list.
        ASSERT_EQ(normals.Size(), static_cast<int32_t>(indices.size()));
        ASSERT_FALSE(model.mapChannel.IsEmpty());
        ASSERT_EQ(model.mapChannel->Size(), static_cast<int32_t>(indices.size()));
        double sum = 0;
        for (size_t t = 0; t < indices.size(); t += 3) {
            const Point3D normal = Cross(points[indices[t + 1]] - points[indices[t]],
                                         points[indices[t + 2]] - points[indices[t]]);
            // A flat triangle would fail here too, since its normal has a z of 0.
            EXPECT_GT(normal.z * c.facing, 0.0f) << t;
            sum += Length(normal) / 2;
        }
        EXPECT_NEAR(sum, std::fabs(area), 1e-5);
        // Entry i of the normal and map lists belongs to index entry i, while the position is
        // reached through indices[i]. Both must name the same corner of the outline. The second
        // coordinate is compared with −y because the import negates the file's v.
        for (size_t i = 0; i < indices.size(); ++i) {
            const Point3D& p = points[indices[i]];
            const auto corner = static_cast<int32_t>(i);
            EXPECT_FLOAT_EQ((*model.mapChannel)[corner].x, p.x) << i;
            EXPECT_FLOAT_EQ((*model.mapChannel)[corner].y, -p.y) << i;
            EXPECT_FLOAT_EQ(normals[corner].x, p.x) << i;
            EXPECT_FLOAT_EQ(normals[corner].y, p.y) << i;
        }
    }
}

TEST_F(OBJImport, CornersCarryScaledPositionsNormalsAndCoordinates) {
    ParameterValue scale = ParameterValue::Real(0.01f);
    // The scale is set on the registered modeller, so it holds for both loads of this test.
    // Position 100 becomes 1, while the normal's 2 and the coordinate's 0.25 are left alone.
    ASSERT_TRUE(TheModeller().SetParameter("Import Scale", scale, nullptr));
    const std::string path = Write("corners.obj",
                                   "v 100 200 300\nv 0 0 0\nv 0 100 0\nvt 0.25 0.75\nvn 0 0 2\n"
                                   "f 1/1/1 2/1/1 3/1/1\n");
    ASSERT_EQ(Load(path), 1);
    Model& model = *TheScene().models[0];
    const Point3D& v = Mesh(model).GetVertexList()[0];
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    // Normals are per corner and neither scaled nor normalised.
    ASSERT_EQ(Mesh(model).GetNormalList().Size(), 3);
    EXPECT_FLOAT_EQ(Mesh(model).GetNormalList()[2].z, 2.0f);
    ASSERT_FALSE(model.mapChannel.IsEmpty());
    ASSERT_EQ(model.mapChannel->Size(), 3);
    EXPECT_FLOAT_EQ((*model.mapChannel)[0].x, 0.25f);
    EXPECT_FLOAT_EQ((*model.mapChannel)[0].y, -0.75f);

    // One face without coordinates drops them for the whole model; normals stay, and the
    // face without them gets its own.
    ASSERT_EQ(Load(Write("mixed.obj",
                         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 3\n"
                         "f 1/1/1 2/1/1 3/1/1\nf 1 3 2\n")),
              1);
    // The second face runs 1, 3, 2, clockwise seen from +z, so its own normal is (0, 0, −1). It
    // has unit length in spite of the import scale of 0.01, whereas the first face keeps the
    // file's length of 3.
    Model& mixed = *TheScene().models[0];
    EXPECT_EQ(Mesh(mixed).GetIndexList().Size(), 6);
    ASSERT_EQ(Mesh(mixed).GetNormalList().Size(), 6);
    EXPECT_FLOAT_EQ(Mesh(mixed).GetNormalList()[0].z, 3.0f);
    EXPECT_FLOAT_EQ(Mesh(mixed).GetNormalList()[5].z, -1.0f);
    EXPECT_TRUE(mixed.mapChannel.IsEmpty());
    // Once per model, not per corner.
    const std::string warning =
        "Warning: Model \"\" has texture coordinates on some corners only; it keeps none of "
        "them\n";
    const size_t first = log->written.find(warning);
    EXPECT_NE(first, std::string::npos) << log->written;
    // Searching on from one past the first hit finds any second copy of the warning.
    EXPECT_EQ(log->written.find(warning, first + 1), std::string::npos);
}

// Each case has two triangles and so six corners. What varies is whether the faces share a
// smoothing group, whether they share vertex lines or only positions, and whether one brings its
// own normals.
TEST_F(OBJImport, SmoothingGroupsGiveCornerNormalsToFacesWithoutThem) {
    // Two faces over the edge from (0, 0, 0) to (0, 1, 0) at right angles: the first faces
    // (−1, 0, 1), the second (1, 0, 1). Smoothed, the edge's corners point straight up.
    const float half = std::sqrt(0.5f);
    const Point3D left{-half, 0, half}, right{half, 0, half}, up{0, 0, 1};
    constexpr const char* kShared = "v 0 0 0\nv 0 1 0\nv -1 0 -1\nv 1 0 -1\n";
    // The edge written twice: its points join by position.
    constexpr const char* kTwice = "v 0 0 0\nv 0 1 0\nv -1 0 -1\nv 0 0 0\nv 1 0 -1\nv 0 1 0\n";
    struct Case {
        const char* name;
        std::string file;
        // One per corner in index order; empty for no normal list (a flat mesh).
        std::vector<Point3D> normals;
    };
    // The second face names its corners as edge, outer point, edge, so a smoothed pair reads up,
    // right, up. Without any smoothing the mesh has no normal list at all. Once a single face
    // needs normals, every corner gets one, and faces outside the group are filled with their own
    // flat normal.
    const std::vector<Case> cases = {
        {"s 1, shared vertices",
         std::string(kShared) + "s 1\nf 1 2 3\nf 1 4 2\n",
         {up, up, left, up, right, up}},
        {"s 1, positions written twice",
         std::string(kTwice) + "s 1\nf 1 2 3\nf 4 5 6\n",
         {up, up, left, up, right, up}},
        {"s off", std::string(kTwice) + "s off\nf 1 2 3\nf 4 5 6\n", {}},
        {"s 0", std::string(kShared) + "s 1\ns 0\nf 1 2 3\nf 1 4 2\n", {}},
        {"s 1 and s 2",
         std::string(kTwice) + "s 1\nf 1 2 3\ns 2\nf 4 5 6\n",
         {left, left, left, right, right, right}},
        {"s 1 and s off",
         std::string(kShared) + "s 1\nf 1 2 3\ns off\nf 1 4 2\n",
         {left, left, left, right, right, right}},
        // A face with "vn" keeps its normals as written and lends none to its neighbour.
        {"s 1 beside vn",
         std::string(kShared) + "vn 0 0 2\ns 1\nf 1//1 2//1 3//1\nf 1 4 2\n",
         {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}, right, right, right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(Write("smooth.obj", c.file)), 1);
        ASSERT_EQ(TheScene().models.Size(), 1);
        const TriangularMesh& mesh = Mesh(*TheScene().models[0]);
        ASSERT_EQ(mesh.GetIndexList().Size(), 6);
        // For the flat cases the expected size is 0, and the loop below then has nothing to
        // compare.
        ASSERT_EQ(mesh.GetNormalList().Size(), static_cast<int32_t>(c.normals.size()));
        for (size_t i = 0; i < c.normals.size(); ++i) {
            const Point3D& n = mesh.GetNormalList()[static_cast<int32_t>(i)];
            EXPECT_NEAR(n.x, c.normals[i].x, 1e-6f) << i;
            EXPECT_NEAR(n.y, c.normals[i].y, 1e-6f) << i;
            EXPECT_NEAR(n.z, c.normals[i].z, 1e-6f) << i;
        }
    }
    // The log is not cleared between the cases, so this one check covers all of them.
    EXPECT_EQ(log->written.find("Warning"), std::string::npos) << log->written;
}

// Guards the time that smoothing may take at a crowded point. Only the apex is crowded: a rim
// point belongs to two faces, which is why the warning must count exactly one point.
TEST_F(OBJImport, FanOfThousandsOfGroupsLoadsWithFlatApexAndAWarning) {
    // Every face in a group of its own: the apex alone would ask for 6,000 sums of 6,000
    // faces each.
    constexpr int kSides = 6000;
    std::string file = "g fan\nv 0 0 1\n";
    for (int i = 0; i < kSides; ++i) {
        const double angle = 2 * 3.14159265358979 * i / kSides;
        file +=
            "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
    }
    // Side i joins the apex, vertex 1, to rim vertices i + 2 and i + 3. The modulo closes the
    // cone: side 5999 uses vertices 6001 and 2. The smoothing group starts at 1 because group 0
    // means no smoothing.
    for (int i = 0; i < kSides; ++i) {
        file += "s " + std::to_string(i + 1) + "\nf 1 " + std::to_string(i + 2) + " " +
                std::to_string((i + 1) % kSides + 2) + "\n";
    }
    ASSERT_EQ(Load(Write("fan.obj", file)), 1);
    EXPECT_NE(
        log->written.find("Warning: Model \"fan\" has too many faces meeting at 1 point(s) to "
                          "smooth them; the corners there keep their faces' normals.\n"),
        std::string::npos)
        << log->written;
    const TriangularMesh& mesh = Mesh(*TheScene().models[0]);
    // Giving up on the apex does not drop the normal list: all 18,000 corners still have a normal.
    ASSERT_EQ(mesh.GetNormalList().Size(), 3 * kSides);
    // The apex keeps each side's own normal, which leans out at 45 degrees.
    for (int i = 0; i < kSides; i += 500)
        EXPECT_NEAR(mesh.GetNormalList()[3 * i].z, std::sqrt(0.5f), 1e-3f) << i;
}

// "v" lines in order from first: positions (k, k², 0) of the running number k, so that no
// two coincide.
std::string Positions(int first, int count) {
    // A block written later in the same file must start at the number after the last one written,
    // as in Positions(1, 3) followed by Positions(4, 1); otherwise k would no longer be the
    // vertex's line number.
    std::string text;
    for (int k = first; k < first + count; ++k)
        text += "v " + std::to_string(k) + " " + std::to_string(k * k) + " 0\n";
    return text;
}

// "vt" line k holds (k, 0) and "vn" line k holds (0, 0, k): a corner tells which it took.
std::string Coordinates(int first, int count) {
    std::string text;
    for (int k = first; k < first + count; ++k)
        text += "vt " + std::to_string(k) + " 0\n";
    return text;
}

// The length of the normal carries the line number. This works only because the import does not
// normalise normals read from a file.
std::string Normals(int first, int count) {
    std::string text;
    for (int k = first; k < first + count; ++k)
        text += "vn 0 0 " + std::to_string(k) + "\n";
    return text;
}

// Numbers in a face count through the whole file, whatever groups and blocks lie between. The
// cases shuffle "v", "vt", "vn", "g", "o" and "f" lines, and each corner's data then tells which
// line it was taken from.
TEST_F(OBJImport, CornersTakeTheCoordinateAndNormalLinesTheyName) {
    struct Case {
        const char* name;
        std::string text;
        // The ("vt", "vn") line numbers of every corner of every model, in scene order.
        std::vector<std::pair<int, int>> corners;
    };
    const std::vector<Case> cases = {
        {"groups before the blocks",
         "g a\no b\n" + Positions(1, 5) + Coordinates(1, 3) + Normals(1, 2) +
             "f 1/1/1 2/2/2 5/3/1\n",
         {{1, 1}, {2, 2}, {3, 1}}},
        {"groups between the blocks",
         Positions(1, 5) + "g a\n" + Coordinates(1, 3) + "o b\n" + Normals(1, 2) +
             "g c\nf 1/1/1 2/2/2 5/3/2\n",
         {{1, 1}, {2, 2}, {3, 2}}},
        {"groups after the blocks",
         Positions(1, 4) + Coordinates(1, 3) + Normals(1, 2) +
             "g a\nf 1/1/1 2/2/2 3/3/2\ng b\nf 4/3/1 3/2/2 2/1/1\n",
         {{1, 1}, {2, 2}, {3, 2}, {3, 1}, {2, 2}, {1, 1}}},
        {"blocks interleaved with groups",
         Positions(1, 3) + "g a\n" + Coordinates(1, 1) + Positions(4, 1) + Normals(1, 1) + "g b\n" +
             Coordinates(2, 2) + Normals(2, 1) + "f 1/1/1 2/2/2 4/3/2\ng c\n" + Positions(5, 2) +
             Coordinates(4, 1) + "f 6/4/2 5/2/1 1/1/1\n",
         {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 1}, {1, 1}}},
        {"negative numbers after groups",
         Positions(1, 3) + "g a\n" + Coordinates(1, 2) + "g b\n" + Normals(1, 3) + Positions(4, 2) +
             Coordinates(3, 1) + "g c\nf -1/-1/-1 -2/-2/-2 -5/-3/-3\n",
         {{3, 3}, {2, 2}, {1, 1}}},
        {"both kinds of number in a quad after a group",
         Positions(1, 4) + Coordinates(1, 3) + "g a\n" + Normals(1, 2) +
             "f 1/-1/2 2/1/-1 3/2/1 4/-2/-2\n",
         // The fan (0, 1, 2), (0, 2, 3).
         {{3, 2}, {1, 2}, {2, 1}, {3, 2}, {2, 1}, {2, 1}}},
        {"faces before the blocks",
         "f 1/1/1 2/2/2 3/3/1\n" + Positions(1, 3) + Coordinates(1, 3) + Normals(1, 2),
         {{1, 1}, {2, 2}, {3, 1}}},
        {"faces between the blocks",
         Positions(1, 2) + Coordinates(1, 2) + "f 1/-1/2 2/3/1 3/-2/2\n" + Normals(1, 2) +
             Positions(3, 1) + Coordinates(3, 1),
         {{2, 2}, {3, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(Write("named.obj", c.text)), 1) << log->written;
        std::vector<std::pair<int, int>> corners;
        // Corners are gathered over all models into one list, so the expected lists do not depend
        // on how the groups divide them. The casts are exact, as the values are small whole
        // numbers.
        for (const Handle<Model>& model : TheScene().models) {
            const auto& normals = Mesh(*model).GetNormalList();
            ASSERT_FALSE(model->mapChannel.IsEmpty());
            ASSERT_EQ(model->mapChannel->Size(), normals.Size());
            for (int32_t i = 0; i < normals.Size(); ++i) {
                corners.emplace_back(static_cast<int>((*model->mapChannel)[i].x),
                                     static_cast<int>(normals[i].z));
            }
        }
        EXPECT_EQ(corners, c.corners);
    }
}

// An atlas of 4 × 2 cells of 8 × 8 texels, cell i (row-major from the top left) of colour
// kAtlas[i]; false when it cannot be written.
constexpr unsigned char kAtlas[8][3] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},
                                        {255, 255, 0},   {0, 255, 255}, {255, 0, 255},
                                        {128, 128, 128}, {64, 32, 16}};

// The picture is 32 × 16 pixels at 24 bits. Each cell is one flat colour, so a lookup that lands
// slightly off the middle of a cell still reads that cell's colour.
bool WriteAtlas(const std::string& path) {
    constexpr int kCell = 8;
    const LibraryImage picture(FreeImage_Allocate(4 * kCell, 2 * kCell, 24, FI_RGBA_RED_MASK,
                                                  FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!picture) return false;
    for (int row = 0; row < 2 * kCell; ++row) {
        // FreeImage keeps the bottom line first.
        BYTE* line = FreeImage_GetScanLine(picture.get(), 2 * kCell - 1 - row);
        for (int x = 0; x < 4 * kCell; ++x) {
            // Row 9, column 17 gives (9 / 8) · 4 + 17 / 8 = 4 + 2, cell 6.
            const unsigned char* color = kAtlas[(row / kCell) * 4 + x / kCell];
            // The byte order within a pixel depends on the platform; the library's channel offsets
            // put each value in its place.
            line[3 * x + FI_RGBA_RED] = color[0];
            line[3 * x + FI_RGBA_GREEN] = color[1];
            line[3 * x + FI_RGBA_BLUE] = color[2];
        }
    }
    return FreeImage_Save(FIF_PNG, picture.get(), path.c_str(), 0);
}

// Follows texture coordinates from the file to rendered pixels: six groups each name four "vt"
// lines of their own, and each face must show the colour of its cell. The cells are all different
// and do not follow the order of the groups, so coordinates taken from another group give a wrong
// colour.
TEST_F(OBJImport, CubeFacesOfTheirOwnGroupsShowTheTexelsTheirCoordinatesName) {
    ASSERT_TRUE(WriteAtlas((folder / "atlas.png").string()));
    // All constant colours are black, so the ambient map alone decides what a face shows.
    Write("atlas.mtl", "newmtl atlas\nKa 0 0 0\nKd 0 0 0\nKs 0 0 0\nmap_Ka atlas.png\n");
    // The corners are vertex numbers as the file counts them, from 1, in counter-clockwise order
    // seen from outside. The normal serves only to place the camera, and the cell is an index into
    // kAtlas.
    struct Face {
        const char* group;
        int corners[4];
        float normal[3];
        int cell;
    };
    const Face faces[6] = {
        {"right", {2, 4, 8, 6}, {1, 0, 0}, 5}, {"left", {1, 5, 7, 3}, {-1, 0, 0}, 2},
        {"top", {3, 7, 8, 4}, {0, 1, 0}, 7},   {"bottom", {1, 2, 6, 5}, {0, -1, 0}, 0},
        {"front", {5, 6, 8, 7}, {0, 0, 1}, 3}, {"back", {1, 3, 4, 2}, {0, 0, -1}, 6},
    };
    // The cube of side 2 about the origin: vertex 1 + (x > 0) + 2 (y > 0) + 4 (z > 0).
    std::string text = "mtllib atlas.mtl\nusemtl atlas\n";
    // The bits of i choose the signs: i = 5 sets x and z, giving (1, −1, 1), which is vertex 6.
    for (int i = 0; i < 8; ++i) {
        text += "v " + std::to_string(i & 1 ? 1 : -1) + " " + std::to_string(i & 2 ? 1 : -1) + " " +
                std::to_string(i & 4 ? 1 : -1) + "\n";
    }
    // Each face a group with its own four coordinates: the middle of its cell, half its size,
    // with v counted from the bottom of the picture.
    for (int f = 0; f < 6; ++f) {
        const Face& face = faces[f];
        // Cell 5 is in column 1 of row 1, so u = 1.5 / 4 = 0.375 and v = 1 − 1.5 / 2 = 0.25. A
        // cell is 1/4 wide and 1/2 high; offsets of 1/16 and 1/8 to either side therefore cover
        // its middle half and keep clear of the neighbouring cells.
        const double u = (face.cell % 4 + 0.5) / 4, v = 1 - (face.cell / 4 + 0.5) / 2;
        const double du = 1.0 / 16, dv = 1.0 / 8;
        text += std::string("g ") + face.group + "\n";
        const double corners[4][2] = {
            {u - du, v - dv}, {u + du, v - dv}, {u + du, v + dv}, {u - du, v + dv}};
        for (const auto& uv : corners)
            text += "vt " + std::to_string(uv[0]) + " " + std::to_string(uv[1]) + "\n";
        text += "f";
        for (int c = 0; c < 4; ++c)
            text += " " + std::to_string(face.corners[c]) + "/" + std::to_string(4 * f + c + 1);
        text += "\n";
    }
    ASSERT_EQ(Load(Write("cube.obj", text)), 1) << log->written;
    ASSERT_EQ(TheScene().models.Size(), 6);
    Scene& scene = TheScene();
    if (scene.globalSettings.IsEmpty())
        scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    // Lit by white ambient light alone, a face shows its ambient texture as it is.
    ASSERT_TRUE(
        scene.globalSettings->SetParameter("Ambient Light", ParameterValue(RGB(1, 1, 1)), nullptr));
    ASSERT_GE(VSDK_AddPinholeCamera("camera"), 0);
    constexpr int kWidth = 16, kHeight = 12;
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16x12"), 1);
    ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""), 1);
    for (const Face& face : faces) {
        SCOPED_TRACE(face.group);
        // Six units out along the face's normal, looking back at its middle.
        const float* n = face.normal;
        // Builds the camera's axes: d looks along the reversed normal, x lies across it and y is d
        // × x. The short formula for x gives a perpendicular unit vector only for normals along a
        // coordinate axis, as all six are here.
        const float d[3] = {-n[0], -n[1], -n[2]};
        const float x[3] = {n[1] + n[2], n[0], 0};  // any axis across d
        const float y[3] = {d[1] * x[2] - d[2] * x[1], d[2] * x[0] - d[0] * x[2],
                            d[0] * x[1] - d[1] * x[0]};
        // Three rows of four: the columns are x, y, d and the camera's position. For the right
        // face the position is (6, 0, 0), with the face itself at x = 1.
        const float frame[12] = {x[0], y[0],     d[0], 6 * n[0], x[1], y[1],
                                 d[1], 6 * n[1], x[2], y[2],     d[2], 6 * n[2]};
        ASSERT_EQ(VSDK_SetCameraFrame(0, frame), 1);
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        int width = 0, height = 0;
        float* pixels = nullptr;
        float scale = 0;
        ASSERT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        // Pixel (8, 6) of 16 × 12 starts at float 3 · (6 · 16 + 8) = 312. Its ray meets the face
        // near the middle, where the coordinates point to the middle of the cell.
        const float* middle = pixels + 3 * ((kHeight / 2) * kWidth + kWidth / 2);
        for (int channel = 0; channel < 3; ++channel) {
            // The tolerance is about half of one 8-bit colour step, 1/255 ≈ 0.0039, so a
            // neighbouring colour value does not pass.
            EXPECT_NEAR(middle[channel] * scale, kAtlas[face.cell][channel] / 255.0f, 2e-3)
                << "channel " << channel;
        }
    }
}

// Loads the same file twice, first with the default grouping by material and then by group, and
// checks in between how the library's numbers become texture channels.
TEST_F(OBJImport, ModelsFollowMaterialsOrGroups) {
    Write("lib.mtl", kLibrary);
    const std::string path = Write("runs.obj", kGroupRuns);
    ASSERT_EQ(Load(path), 1);
    Scene& byMaterial = TheScene();
    EXPECT_STREQ(byMaterial.GetLabel().CStr(), "runs");
    ASSERT_EQ(byMaterial.models.Size(), 2);
    Model& red = *byMaterial.models[0];
    EXPECT_STREQ(red.GetLabel().CStr(), "red");
    // Six indices are two triangles: the two red runs, separated in the file by the blue one, have
    // become one model.
    EXPECT_EQ(Mesh(red).GetIndexList().Size(), 6);
    EXPECT_STREQ(byMaterial.models[1]->GetLabel().CStr(), "blue");
    EXPECT_EQ(byMaterial.activeModel.Get(), byMaterial.models[0].Get());
    Material& material = *red.material;
    EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(1)),
              "Constant(0.8 0.2 0.2)");
    // Ns 10: 4·10 / (10² + 2) = 40/102.
    EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(2)),
              "Constant(0.3922 0.3922 0.3922)");
    // Channel 4 holds transparency, the opposite of the file's opacity: 1 − 0.25 = 0.75.
    EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(4)),
              "Constant(0.75 0.75 0.75)");
    // "red" has no "Ka", so its ambient channel stays empty instead of getting a black constant.
    EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(0)), "none");
    EXPECT_FLOAT_EQ(Real(material, "Shininess"), 10.0f);
    EXPECT_FLOAT_EQ(Real(*byMaterial.models[1]->material, "Shininess"), 128.0f);
    EXPECT_EQ(test_support::DescribeTexture(*byMaterial.models[1]->material->GetTextureChannel(2)),
              "none");
    // Timed lines match by pattern: a loaded machine may take seconds to parse.
    for (const char* line :
         {"Parsing obj file ", "Successfully parsed file in [0-9]+ seconds\n",
          "Begining scene creation\n", "Successfully created scene in [0-9]+ seconds\n"}) {
        EXPECT_TRUE(std::regex_search(log->written, std::regex(line))) << line;
    }

    // The parameter takes effect at the next load; the scene already built is not regrouped.
    ParameterValue off = ParameterValue::Boolean(false);
    ASSERT_TRUE(TheModeller().SetParameter("Group by Material", off, nullptr));
    ASSERT_EQ(Load(path), 1);
    Scene& byGroup = TheScene();
    ASSERT_EQ(byGroup.models.Size(), 3);
    // A group that changes material is split at each change, and its pieces are numbered from 1
    // after the group's name. The third piece uses "red" again but stays a model of its own.
    const char* labels[3][2] = {{"box#1", "red"}, {"box#2", "blue"}, {"box#3", "red"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(byGroup.models[i]->GetLabel().CStr(), labels[i][0]);
        EXPECT_STREQ(byGroup.models[i]->material->GetLabel().CStr(), labels[i][1]);
    }
}

// The file names lib.mtl, which this test never writes. The load still succeeds: each "usemtl"
// name yields a material with that label and a diffuse grey of 0.5, so models can still be grouped
// by material.
TEST_F(OBJImport, MissingLibraryLeavesGreyMaterialsNamedByUse) {
    ASSERT_EQ(Load(Write("runs.obj", kGroupRuns)), 1);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), 2);
    EXPECT_STREQ(scene.models[0]->GetLabel().CStr(), "red");
    EXPECT_STREQ(scene.models[1]->GetLabel().CStr(), "blue");
    EXPECT_EQ(test_support::DescribeTexture(*scene.models[1]->material->GetTextureChannel(1)),
              "Constant(0.5 0.5 0.5)");
}

// A diffuse map takes the place of the diffuse colour, whereas an ambient map is added to the
// ambient colour with equal weights. The second material names pictures that do not exist, to show
// what remains of it.
TEST_F(OBJImport, MapsBecomeBitmapTexturesAndBumps) {
    ASSERT_TRUE(test_support::WritePicture((folder / "wood.png").string()));
    Write("maps.mtl",
          "newmtl mapped\nKd 0.5 0.5 0.5\nmap_Kd wood.png\nKa 0.1 0.1 0.1\nmap_Ka wood.png\n"
          "map_bump -bm 0.5 wood.png\n"
          "newmtl lost\nKd 0.5 0.5 0.5\nmap_Kd lost.png\nKs 1 1 1\nNs 1\nmap_bump lost.png\n");
    ASSERT_EQ(Load(Write("maps.obj",
                         "mtllib maps.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                         "usemtl mapped\nf 1 2 3\nusemtl lost\nf 1 2 3\n")),
              1);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), 2);
    Material& mapped = *scene.models[0]->material;
    EXPECT_EQ(test_support::DescribeTexture(*mapped.GetTextureChannel(1)), "Bitmap");
    EXPECT_EQ(test_support::DescribeTexture(*mapped.GetTextureChannel(0)),
              "Weighted[Constant(0.1 0.1 0.1)*1, Bitmap*1]");
    // A bump map is attached to the model as its intersection modifier, not to a texture channel
    // of the material; "-bm" becomes the modifier's strength.
    ASSERT_FALSE(scene.models[0]->intersectionModifier.IsEmpty());
    EXPECT_FLOAT_EQ(Real(*scene.models[0]->intersectionModifier, "Strength"), 0.5f);
    // A diffuse map that does not load leaves the diffuse colour.
    Material& lost = *scene.models[1]->material;
    EXPECT_EQ(test_support::DescribeTexture(*lost.GetTextureChannel(1)), "Constant(0.5 0.5 0.5)");
    // With Ns 1 the specular factor is 4 · 1 / (1² + 2) = 1.333, and Ks is white.
    EXPECT_EQ(test_support::DescribeTexture(*lost.GetTextureChannel(2)),
              "Constant(1.333 1.333 1.333)");
    EXPECT_TRUE(scene.models[1]->intersectionModifier.IsEmpty());
}

/// The "Warning: " lines of a log, in order.
std::vector<std::string> WarningLines(const std::string& log) {
    // Each line keeps its newline, so the expected texts must end in one too.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        // An unfinished last line is taken up to the end of the log. That sets start to the log's
        // size and ends the loop.
        const size_t stop = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, stop - start);
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a test for the prefix.
        if (line.rfind("Warning: ", 0) == 0) lines.push_back(line);
        start = stop;
    }
    return lines;
}

// Options stand between the keyword and the file name, so a loader that misread them would look
// for the wrong file. The lost picture shows this: the warning must name "lost.png" alone,
// whatever options come before it.
TEST_F(OBJImport, DiffuseMapsTakeTheirOptionsAndAMissingOneLeavesTheColour) {
    ASSERT_TRUE(test_support::WritePicture((folder / "wood.png").string()));
    ASSERT_TRUE(test_support::WritePicture((folder / "my wood.png").string()));
    const std::string library = (folder / "maps.mtl").string();
    const std::string lost = "Warning: Can not load texture file lost.png\n";
    const std::string clamp =
        "Warning: Material library " + library + " uses map options that are not applied: -clamp\n";
    struct Case {
        const char* statement;
        const char* diffuse;
        std::vector<std::string> warnings;
    };
    // "-clamp on" is reported as not applied, ahead of any warning about the picture, whereas
    // "-clamp off" asks for nothing special and stays silent. In the last case the name itself
    // contains a space: everything after the last option's value belongs to it.
    const std::vector<Case> cases = {
        {"map_Kd lost.png", "Constant(0.5 0.25 1)", {lost}},
        {"map_Kd -s 2 2 1 lost.png", "Constant(0.5 0.25 1)", {lost}},
        {"map_Kd -o 0.5 0 0 lost.png", "Constant(0.5 0.25 1)", {lost}},
        {"map_Kd -clamp on lost.png", "Constant(0.5 0.25 1)", {clamp, lost}},
        {"map_Kd -s 2 2 1 wood.png", "Bitmap", {}},
        {"map_Kd -o 0.5 0 0 wood.png", "Bitmap", {}},
        {"map_Kd -clamp on wood.png", "Bitmap", {clamp}},
        {"map_Kd -clamp off wood.png", "Bitmap", {}},
        {"map_Kd -s 2 2 -clamp off my wood.png", "Bitmap", {}},
    };
    // The geometry is written once; only the library changes from case to case, and each load
    // reads it anew.
    const std::string obj = Write("maps.obj",
                                  "mtllib maps.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                  "usemtl m\nf 1 2 3\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Write("maps.mtl", std::string("newmtl m\nKd 0.5 0.25 1\n") + c.statement + "\n");
        // Without this the warnings of earlier cases would be counted again, as the lists are
        // compared whole.
        log->written.clear();
        ASSERT_EQ(Load(obj), 1);
        Scene& scene = TheScene();
        ASSERT_EQ(scene.models.Size(), 1);
        EXPECT_EQ(test_support::DescribeTexture(*scene.models[0]->material->GetTextureChannel(1)),
                  c.diffuse);
        EXPECT_EQ(WarningLines(log->written), c.warnings);
    }
}

// Compares a placed image with the same picture unplaced, so the test needs no knowledge of which
// colour sits where in the picture.
TEST_F(OBJImport, MapScaleAndOffsetMoveTheImageAsTheLibraryAsks) {
    ASSERT_TRUE(test_support::WriteFourColourPicture((folder / "quad.png").string()));
    Write("maps.mtl",
          "newmtl plain\nmap_Kd quad.png\n"
          "newmtl placed\nmap_Kd -s 2 1 1 -o 0.25 0.25 quad.png\n"
          "newmtl bumpy\nKd 1 1 1\nbump -s 2 2 1 -bm 0.5 quad.png\n");
    ASSERT_EQ(Load(Write("maps.obj",
                         "mtllib maps.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                         "usemtl plain\nf 1 2 3\nusemtl placed\nf 1 2 3\n"
                         "usemtl bumpy\nf 1 2 3\n")),
              1);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), 3);
    // The expectation does not stop the test, so the cast after it relies on the diffuse texture
    // really being a bitmap.
    auto image = [&](int model) -> ImageMap& {
        const Handle<Texture>& diffuse = *scene.models[model]->material->GetTextureChannel(1);
        EXPECT_EQ(test_support::DescribeTexture(diffuse), "Bitmap");
        return static_cast<BitmapTexture&>(*diffuse);
    };
    // The file's (u, v) reach the engine as (u, −v); the library asks that the image show
    // at (u, v) what it shows unplaced at (2u + 0.25, v + 0.25). The points chosen land on
    // pixel centres, where a wrong sign or factor shows another pixel.
    const ImageMap& plain = image(0);
    const ImageMap& placed = image(1);
    const float points[4][2] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.5f}, {0.25f, 0.5f}};
    std::vector<RGB> seen;
    // For the point (0.25, 0.5) the unplaced image is read at (0.75, −0.75) and the placed one at
    // (0.25, −0.5). The four points reach (0.25, 0.25), (0.75, 0.25), (0.25, 0.75) and (0.75,
    // 0.75) of the picture, one in each quarter.
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        RGB expected, got;
        plain.EvaluateAt(2.0f * p[0] + 0.25f, -(p[1] + 0.25f), 0.0f, expected);
        placed.EvaluateAt(p[0], -p[1], 0.0f, got);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(got[k], expected[k]) << k;
        // The four expected colours must all differ. Otherwise an image that gives the same colour
        // everywhere would pass the comparison.
        for (const RGB& other : seen)
            EXPECT_FALSE(other.r == expected.r && other.g == expected.g && other.b == expected.b);
        seen.push_back(expected);
    }
    // "bump" is "map_Bump"; its image keeps the statement's placement too.
    Model& bumpy = *scene.models[2];
    EXPECT_EQ(test_support::DescribeTexture(*bumpy.material->GetTextureChannel(1)),
              "Constant(1 1 1)");
    ASSERT_FALSE(bumpy.intersectionModifier.IsEmpty());
    EXPECT_FLOAT_EQ(Real(*bumpy.intersectionModifier, "Strength"), 0.5f);
    ParameterValue bitmap;
    ASSERT_TRUE(bumpy.intersectionModifier->GetParameter("Bitmap", bitmap, nullptr));
    // The modifier hands out its picture as a parameter list, which is cast back to ImageMap
    // unchecked to read the placement stored in it.
    const auto& bump = *static_cast<const ImageMap*>(bitmap.GetList());
    EXPECT_EQ(bump.GetMapping().scale[0], 2.0f);
    EXPECT_EQ(bump.GetMapping().scale[1], 2.0f);
}

// A bad position number fails the whole load before any scene is built, so the scene in place,
// recognised by its "keep" model, must survive. The log must give the file and the line of the
// face at fault.
TEST_F(OBJImport, DamagedFilesLeaveTheSceneAsItWas) {
    ASSERT_GE(VSDK_AddModel("keep"), 0);
    const std::string cube =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\n"
        "v 1 1 1\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
        const char* line;  // a log line the load writes, or null
    };
    const std::vector<Case> cases = {
        {"past the end", cube + "f 1 2 9\n", 0, " at line 9\n"},
        {"zero", cube + "f 1 2 3\nf 0 1 2\n", 0, " at line 10\n"},
        // Vertices further on count, but not up to the number.
        {"vertex past the end", cube + "f 1 2 3\nf 1 2 10\nv 0 0 0\n", 0, " at line 10\n"},
        {"after continued lines", cube + "f 1 2 \\\n3\nf 1 \\\n2 0\n", 0, " at line 11\n"},
        {"huge", cube + "f 1 2 3 99999999999\n", 0, " at line 9\n"},
        {"cut mid-line", cube + "f 1 2 3\nf 1 2", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->written.clear();
        const std::string path = Write("damaged.obj", c.text);
        EXPECT_EQ(Load(path), c.result);
        if (c.result == 0) {
            EXPECT_EQ(TheScene().models.Size(), 1);
            EXPECT_STREQ(TheScene().models[0]->GetLabel().CStr(), "keep");
            EXPECT_NE(log->written.find("Error: Invalid index in obj file " + path + c.line),
                      std::string::npos)
                << log->written;
            // The refusal comes while the file is read, before the step that builds models has
            // begun.
            EXPECT_EQ(log->written.find("Begining scene creation"), std::string::npos);
        }
    }
    const std::string missing = (folder / "missing.obj").string();
    EXPECT_EQ(Load(missing), 0);
    EXPECT_NE(log->written.find("Error: Can not open obj file " + missing + "\n"),
              std::string::npos);
}

TEST_F(OBJImport, CoordinatesNoLineDefinesLeaveOnlyTheirFaceWithout) {
    const std::string path = Write("lost.obj", Positions(1, 3) + Coordinates(1, 1) + Normals(1, 1) +
                                                   "usemtl kept\nf 1/1/1 2/1/1 3/1/1\n"
                                                   "usemtl lost\nf 1/1/1 2/7/1 3/1/1\n");
    ASSERT_EQ(Load(path), 1) << log->written;
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), 2);
    Model& kept = *scene.models[0];
    EXPECT_STREQ(kept.GetLabel().CStr(), "kept");
    ASSERT_FALSE(kept.mapChannel.IsEmpty());
    EXPECT_EQ(kept.mapChannel->Size(), 3);
    EXPECT_EQ(Mesh(kept).GetNormalList().Size(), 3);
    Model& lost = *scene.models[1];
    EXPECT_STREQ(lost.GetLabel().CStr(), "lost");
    EXPECT_TRUE(lost.mapChannel.IsEmpty());
    ASSERT_EQ(Mesh(lost).GetNormalList().Size(), 3);
    EXPECT_FLOAT_EQ(Mesh(lost).GetNormalList()[1].z, 1.0f);
    EXPECT_NE(log->written.find("Warning: obj file " + path +
                                " has 1 face(s) naming texture coordinates or normals that it does "
                                "not define, the first at line 9; those faces go without them\n"),
              std::string::npos)
        << log->written;
}

// A refused value must leave the parameter as it was, so the defaults, a scale of 1 and grouping
// by material, are read back after the refusals. An integer is not converted to a real, and
// parameter names are case-sensitive.
TEST_F(OBJImport, ParametersTakeOnlyTheirOwnTypes) {
    OBJModeller& modeller = TheModeller();
    ParameterValue value;
    EXPECT_FALSE(modeller.SetParameter("Import Scale", ParameterValue::Integer(2), nullptr));
    EXPECT_FALSE(modeller.SetParameter("import scale", ParameterValue::Real(2.0f), nullptr));
    EXPECT_FALSE(modeller.SetParameter("Group by Material", ParameterValue::Real(0.0f), nullptr));
    ASSERT_TRUE(modeller.GetParameter("Import Scale", value, nullptr));
    EXPECT_FLOAT_EQ(value.GetReal(), 1.0f);
    ASSERT_TRUE(modeller.GetParameter("Group by Material", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    // The extension is matched without regard to case and needs its dot: ".obj" counts although
    // nothing precedes it, while "obj" does not.
    for (const char* name : {"MODEL.OBJ", ".obj"})
        EXPECT_TRUE(modeller.CanImport(name)) << name;
    for (const char* name : {"model.obj2", "obj", ""})
        EXPECT_FALSE(modeller.CanImport(name)) << name;
    const Array<String> extensions = modeller.GetImportExtensions();
    ASSERT_EQ(extensions.Size(), 1);
    EXPECT_STREQ(extensions[0].CStr(), "obj");
}

// The importer's work lists live in shared state that outlasts a load. The test asks for their
// capacity, not their size, because a list that was merely cleared would still hold its storage.
TEST_F(OBJImport, ImportKeepsNoWorkListsBeyondItsMeshes) {
    // Thousands of triangles with file normals, so that a kept work list would hold storage.
    constexpr int kSide = 40;
    std::string text;
    for (int j = 0; j <= kSide; ++j) {
        for (int i = 0; i <= kSide; ++i)
            text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\nvn 0 0 1\n";
    }
    // Uses the same number for position and normal, which is right because the two kinds of line
    // are written in pairs.
    const auto face = [&text](int a, int b, int c) {
        text += "f";
        for (const int corner : {a, b, c})
            text += " " + std::to_string(corner) + "//" + std::to_string(corner);
        text += "\n";
    };
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            // Rows are kSide + 1 = 41 vertices long and numbering starts at 1. The cell at i = 0,
            // j = 1 has a = 42, b = 43, c = 83 and d = 84. Both triangles run counter-clockwise
            // and share the diagonal from a to d.
            const int a = j * (kSide + 1) + i + 1, b = a + 1, c = a + kSide + 1, d = c + 1;
            face(a, b, d);
            face(a, d, c);
        }
    }
    ASSERT_EQ(Load(Write("grid.obj", text)), 1);
    ASSERT_EQ(TheScene().models.Size(), 1);
    Model& model = *TheScene().models[0];
    EXPECT_EQ(Mesh(model).GetIndexList().Size(), 6 * kSide * kSide);
    // Vertices stay shared, 1,681 for 9,600 corners, even though each corner has a normal of its
    // own.
    EXPECT_EQ(Mesh(model).GetVertexList().Size(), (kSide + 1) * (kSide + 1));
    EXPECT_EQ(Mesh(model).GetNormalList().Size(), 6 * kSide * kSide);
    const OBJModellerShared& shared = GetOBJModellerShared();
    EXPECT_EQ(shared.workVertices.Capacity(), 0u);
    EXPECT_EQ(shared.workNormals.Capacity(), 0u);
    EXPECT_EQ(shared.workIndices.Capacity(), 0u);
    EXPECT_EQ(shared.workTextureCoordinates.Capacity(), 0u);
}

// The phase starts from a text that is not empty, so finding it empty shows that GetProgress wrote
// to it.
TEST_F(OBJImport, PhaseTellsTheLastStepOfTheImport) {
    OBJModeller& modeller = TheModeller();
    String phase("before");
    modeller.GetProgress(&phase);
    EXPECT_TRUE(phase.IsEmpty());
    // A read that fails ends the phase; a built scene keeps its last one until the next import.
    EXPECT_EQ(Load((folder / "missing.obj").string()), 0);
    modeller.GetProgress(&phase);
    EXPECT_TRUE(phase.IsEmpty());
    ASSERT_EQ(Load(Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")), 1);
    modeller.GetProgress(&phase);
    EXPECT_STREQ(phase.CStr(), "Constructing Models");
}

}  // namespace
}  // namespace vsdk
