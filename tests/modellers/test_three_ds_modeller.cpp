// test_three_ds_modeller.cpp: loading 3DS scenes written by lib3ds into the active scene.
// Each test writes its file into a folder of its own and loads it through the engine.
#include "modellers/three_ds/three_ds_modeller.h"

#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "foundation/log_stream.h"
#include "import_fixture.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "lights/light.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/import_textures.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

namespace vsdk {
namespace {

using modeller_test::ImportTest;

// A cube's eight corners scaled by 100; twelve faces over them.
void AddCube(Lib3dsFile* file, const char* name, const char* const* materials, int faces,
             bool texels) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, 8);
    for (int i = 0; i < 8; ++i) {
        mesh->pointL[i].pos[0] = (i & 1) ? 100.0f : 0.0f;
        mesh->pointL[i].pos[1] = (i & 2) ? 100.0f : 0.0f;
        mesh->pointL[i].pos[2] = (i & 4) ? 250.0f : 0.0f;
    }
    if (texels) {
        lib3ds_mesh_new_texel_list(mesh, 8);
        for (int i = 0; i < 8; ++i) {
            mesh->texelL[i][0] = 0.25f;
            mesh->texelL[i][1] = 0.75f;
        }
    }
    static const int kFaces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6},
                                      {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6},
                                      {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
    lib3ds_mesh_new_face_list(mesh, static_cast<Lib3dsDword>(faces));
    for (int f = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c)
            mesh->faceL[f].points[c] = static_cast<Lib3dsWord>(kFaces[f % 12][c]);
        std::strcpy(mesh->faceL[f].material, materials[f]);
        mesh->faceL[f].smoothing = 1;
    }
    lib3ds_file_insert_mesh(file, mesh);
}

Lib3dsMaterial* AddMaterial(Lib3dsFile* file, const char* name, float r, float g, float b) {
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, name);
    material->diffuse[0] = r;
    material->diffuse[1] = g;
    material->diffuse[2] = b;
    material->shininess = 0.25f;
    material->shin_strength = 0.5f;
    for (int i = 0; i < 3; ++i) {
        material->specular[i] = 1.0f;
        material->ambient[i] = 0.0f;
    }
    lib3ds_file_insert_material(file, material);
    return material;
}

void SetMap(Lib3dsTextureMap& map, const char* name, float percent) {
    std::strcpy(map.name, name);
    map.percent = percent;
}

class ThreeDSImport : public ImportTest {
  protected:
    ThreeDSImport() : ImportTest("vsdk_3ds_") {}
    void SetUp() override {
        ImportTest::SetUp();
        if (HasFatalFailure()) return;
        file = lib3ds_file_new();
        file->master_scale = 1.0f;
    }
    void TearDown() override {
        if (file) lib3ds_file_free(file);
        ImportTest::TearDown();
    }
    std::string Save(const char* name) {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(lib3ds_file_save(file, path.c_str()));
        return path;
    }

    Lib3dsFile* file = nullptr;
};

TEST_F(ThreeDSImport, MeshOfOneMaterialBecomesOneScaledModel) {
    AddMaterial(file, "red", 0.8f, 0.2f, 0.2f);
    const char* red[12];
    for (auto& m : red)
        m = "red";
    AddCube(file, "box", red, 12, true);
    const std::string path = Save("box.3ds");
    ASSERT_EQ(Load(path), 1);
    Scene& scene = TheScene();
    EXPECT_STREQ(scene.GetLabel().CStr(), "box");
    ASSERT_EQ(scene.models.Size(), 1);
    Model& model = *scene.models[0];
    EXPECT_STREQ(model.GetLabel().CStr(), "box");
    ASSERT_FALSE(model.material.IsEmpty());
    EXPECT_STREQ(model.material->GetLabel().CStr(), "red");
    EXPECT_FLOAT_EQ(Real(*model.material, "Shininess"), 32.0f);
    ASSERT_FALSE(model.surface.IsEmpty());
    auto& mesh = static_cast<TriangularMesh&>(*model.surface);
    EXPECT_EQ(mesh.GetNormalList().Size(), 36);
    EXPECT_EQ(mesh.GetIndexList().Size(), 36);
    ASSERT_EQ(mesh.GetVertexList().Size(), 8);
    // (100, 0, 250) is corner 5; Import Scale 0.01 brings it to (1, 0, 2.5).
    EXPECT_FLOAT_EQ(mesh.GetVertexList()[5].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.GetVertexList()[5].z, 2.5f);
    ASSERT_FALSE(model.mapChannel.IsEmpty());
    EXPECT_FLOAT_EQ((*model.mapChannel)[0].y, -0.75f);
    EXPECT_NE(log->written.find("Parsing 3ds file " + path + "\n"), std::string::npos);
    EXPECT_NE(log->written.find("Begining scene creation\n"), std::string::npos);
    EXPECT_NE(log->written.find("Successfully created scene in "), std::string::npos);
}

TEST_F(ThreeDSImport, ImportScaleNamesAndProgressOfTheModeller) {
    ThreeDSModeller modeller;
    modeller.SetKernel(ProcessKernel());
    const Array<String> names = modeller.GetParameterNames(nullptr);
    ASSERT_EQ(names.Size(), 1);
    EXPECT_STREQ(names[0].CStr(), "Import Scale");
    EXPECT_EQ(modeller.GetParameterType("Import Scale", nullptr), ParameterType::kReal);
    EXPECT_FLOAT_EQ(Real(modeller, "Import Scale"), 0.01f);
    EXPECT_FALSE(modeller.SetParameter("Import Scale", ParameterValue::Integer(2), nullptr));
    EXPECT_FALSE(modeller.SetParameter("import scale", ParameterValue::Real(2.0f), nullptr));
    ASSERT_TRUE(modeller.SetParameter("Import Scale", ParameterValue::Real(2.0f), nullptr));
    EXPECT_FLOAT_EQ(Real(modeller, "Import Scale"), 2.0f);

    for (const char* name : {"a.3ds", "A.3DS", ".3ds"})
        EXPECT_TRUE(modeller.CanImport(name)) << name;
    for (const char* name : {"3ds", "a.3ds2", "a3ds", ""})
        EXPECT_FALSE(modeller.CanImport(name)) << name;
    const Array<String> extensions = modeller.GetImportExtensions();
    ASSERT_EQ(extensions.Size(), 1);
    EXPECT_STREQ(extensions[0].CStr(), "3ds");

    // The phase ends with the import, whether it failed or not.
    AddMaterial(file, "red", 0.8f, 0.2f, 0.2f);
    const char* red[12];
    for (auto& m : red)
        m = "red";
    AddCube(file, "box", red, 12, false);
    for (const std::string& path : {Save("box.3ds"), (folder / "missing.3ds").string()}) {
        ASSERT_EQ(modeller.Import(path.c_str(), Handle<Module>(new Scene())),
                  path.find("missing") == std::string::npos);
        String phase("before");
        EXPECT_EQ(modeller.GetProgress(&phase), 0.0f) << path;
        EXPECT_TRUE(phase.IsEmpty()) << path;
    }
}

TEST_F(ThreeDSImport, MaterialsSplitAMeshAndUnknownOnesTakeTheDefault) {
    AddMaterial(file, "paint", 1, 0, 0);
    AddMaterial(file, "glass", 0, 0, 1);
    const char* materials[] = {"paint", "glass", "paint", "nowhere"};
    AddCube(file, "car", materials, 4, false);
    ASSERT_EQ(Load(Save("car.3ds")), 1);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), 3);
    const char* labels[3][2] = {{"car#0", "paint"}, {"car#1", "glass"}, {"car#2", "nowhere"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(scene.models[i]->GetLabel().CStr(), labels[i][0]);
        EXPECT_STREQ(scene.models[i]->material->GetLabel().CStr(), labels[i][1]);
    }
    EXPECT_EQ(static_cast<TriangularMesh&>(*scene.models[0]->surface).GetIndexList().Size(), 6);
    EXPECT_EQ(static_cast<TriangularMesh&>(*scene.models[2]->surface).GetIndexList().Size(), 3);
    // The face of the missing material keeps the default grey.
    EXPECT_EQ(test_support::DescribeTexture(*scene.models[2]->material->GetTextureChannel(1)),
              "Constant(0.5882 0.5882 0.5882)");
    EXPECT_TRUE(scene.models[0]->mapChannel.IsEmpty());
    EXPECT_EQ(scene.activeModel.Get(), scene.models[0].Get());
    EXPECT_EQ(log->written.find("Failure in creating scene\n"), std::string::npos);
    EXPECT_NE(log->written.find("Successfully created scene in "), std::string::npos);
}

TEST_F(ThreeDSImport, CamerasAndLightsReplaceTheSceneOnes) {
    Lib3dsCamera* camera = lib3ds_camera_new("cam");
    camera->position[1] = -1000.0f;
    camera->fov = 45.0f;
    lib3ds_file_insert_camera(file, camera);
    Lib3dsLight* omni = lib3ds_light_new("o");
    for (int i = 0; i < 3; ++i)
        omni->color[i] = 1.0f;
    omni->multiplier = 1.0f;
    lib3ds_file_insert_light(file, omni);
    Lib3dsLight* spot = lib3ds_light_new("s");
    spot->spot_light = 1;
    spot->fall_off = 200.0f;
    spot->spot[2] = -1.0f;
    spot->multiplier = 1.0f;
    spot->shadowed = 1;
    lib3ds_file_insert_light(file, spot);
    const std::string path = Save("lights.3ds");
    ASSERT_EQ(Load(path), 1);
    ASSERT_EQ(Load(path), 1);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.cameras.Size(), 1);
    Camera& cam = *scene.cameras[0];
    EXPECT_NEAR(Real(cam, "Focal Length (mm)"), 30.17767f, 1e-4);
    ParameterValue resolution;
    ASSERT_TRUE(cam.GetParameter("Resolution", resolution, nullptr));
    EXPECT_STREQ(resolution.GetString().CStr(), "200x200");
    ParameterValue frameValue;
    ASSERT_TRUE(cam.GetParameter("Frame", frameValue, nullptr));
    const Transform& frame = frameValue.GetTransform();
    EXPECT_NEAR(frame.translation.y, -10.0f, 1e-5);
    EXPECT_NEAR(frame.m[0], 1.0f, 1e-6);
    EXPECT_NEAR(frame.m[5], -1.0f, 1e-6);
    EXPECT_NEAR(frame.m[7], 1.0f, 1e-6);
    ASSERT_EQ(scene.lights.Size(), 2);
    EXPECT_NEAR(Real(*scene.lights[0], "Multiplier"), 3.1415927f, 1e-6);
    // "Shadow" is kept as the negation of the file's shadowed flag.
    ParameterValue shadow;
    ASSERT_TRUE(scene.lights[0]->GetParameter("Shadow", shadow, nullptr));
    EXPECT_TRUE(shadow.GetBoolean());
    ASSERT_TRUE(scene.lights[1]->GetParameter("Shadow", shadow, nullptr));
    EXPECT_FALSE(shadow.GetBoolean());
    EXPECT_NE(log->written.find("Warning: Spot light \"s\" has fall-off over 180 degrees.\n"),
              std::string::npos);
}

TEST_F(ThreeDSImport, DamagedFilesNeverHarmTheScene) {
    ASSERT_GE(VSDK_AddModel("keep"), 0);
    // Text under a 3DS name, and a real file cut in half.
    const std::string text = (folder / "x.3ds").string();
    std::ofstream(text) << "not a 3ds file\n";
    EXPECT_EQ(Load(text), 0);
    const char* red[12];
    for (auto& m : red)
        m = "";
    AddCube(file, "box", red, 12, true);
    const std::string whole = Save("whole.3ds");
    const std::string cut = (folder / "cut.3ds").string();
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    EXPECT_EQ(Load(cut), 0);
    // A chunk of length 0 inside the top chunk, which lib3ds would read for ever.
    const std::string stuck = (folder / "stuck.3ds").string();
    {
        const unsigned char bytes[] = {0x4D, 0x4D, 12, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0};
        std::ofstream(stuck, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    EXPECT_EQ(Load(stuck), 0);
    EXPECT_EQ(TheScene().models.Size(), 1);
    EXPECT_NE(log->written.find("Error: Can not read 3ds file " + text + "\n"), std::string::npos);

    // A face naming point 40 of 8, and 3 texels for 8 points.
    file->meshes->faceL[0].points[1] = 40;
    lib3ds_mesh_new_texel_list(file->meshes, 3);
    // And a mesh with faces but no points at all.
    const char* none[1] = {""};
    AddCube(file, "hollow", none, 1, false);
    lib3ds_mesh_free_point_list(lib3ds_file_mesh_by_name(file, "hollow"));
    ASSERT_EQ(Load(Save("bad.3ds")), 1);
    ASSERT_EQ(TheScene().models.Size(), 1);
    Model& model = *TheScene().models[0];
    EXPECT_EQ(static_cast<TriangularMesh&>(*model.surface).GetIndexList().Size(), 33);
    EXPECT_TRUE(model.mapChannel.IsEmpty());
    for (const char* mesh : {"box", "hollow"}) {
        EXPECT_NE(log->written.find("Warning: Mesh \"" + std::string(mesh) +
                                    "\" has faces naming missing vertices; they are left out.\n"),
                  std::string::npos)
            << mesh;
    }
}

// A chunk: id and length (little-endian), then its data.
std::string Chunk(uint16_t id, const std::string& data) {
    const uint32_t word = id;
    const auto size = static_cast<uint32_t>(data.size() + 6);
    std::string bytes;
    for (const uint32_t byte :
         {word & 0xFF, word >> 8, size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, size >> 24})
        bytes += static_cast<char>(byte);
    return bytes + data;
}

std::string Name(const char* name) {
    return std::string(name, std::strlen(name) + 1);
}

// One triangle of mesh "tri" over three points, with its faces' material group.
std::string Triangle(const std::string& group) {
    std::string points("\3\0", 2);
    for (const float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
        points.append(reinterpret_cast<const char*>(&v), sizeof v);
    const std::string face("\1\0\0\0\1\0\2\0\0\0", 10);
    return Chunk(0x4000,
                 Name("tri") + Chunk(0x4100, Chunk(0x4110, points) + Chunk(0x4120, face + group)));
}

TEST_F(ThreeDSImport, BrokenChunksAreRefusedAsOftenAsTheyCome) {
    ASSERT_GE(VSDK_AddModel("keep"), 0);
    const std::string endless(70, 'x');
    const std::string editorData = Chunk(0xAFFF, Chunk(0xA000, Name("m")));
    struct Case {
        const char* name;
        std::string editor;  // the chunks of the 3DS editor chunk
        bool read;
    };
    const std::vector<Case> cases = {
        {"material name without end", Chunk(0xAFFF, Chunk(0xA000, endless)), false},
        {"map name without end",
         Chunk(0xAFFF, Chunk(0xA000, Name("m")) + Chunk(0xA200, Chunk(0xA300, endless))), false},
        {"colour shorter than its header",
         Chunk(0xAFFF, Chunk(0xA020, std::string("\x11\0\3\0\0\0", 6))), false},
        {"colour value past its chunk", Chunk(0xAFFF, Chunk(0xA020, Chunk(0x0011, "\1"))), false},
        {"material group name without end", Triangle(Chunk(0x4130, endless)), false},
        {"object name without end", Chunk(0x4000, endless), false},
        // Parts the import does not use are skipped whole, however damaged inside.
        {"broken keyframes", editorData + Triangle(""), true},
    };
    // lib3ds kept a depth of open chunks for the whole process and left it raised after
    // each such file: a few dozen of them aborted the process.
    constexpr int kRepeats = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = Chunk(0x3D3D, c.editor);
        if (c.read) body += Chunk(0xB000, Chunk(0xB002, Chunk(0xB010, endless)));
        const std::string path = (folder / "broken.3ds").string();
        std::ofstream(path, std::ios::binary) << Chunk(0x4D4D, body);
        for (int i = 0; i < kRepeats; ++i) {
            log->written.clear();
            ASSERT_EQ(Load(path), c.read ? 1 : 0);
            EXPECT_EQ(log->written.find("Error: Can not read 3ds file " + path + "\n") !=
                          std::string::npos,
                      !c.read);
        }
        Scene& scene = TheScene();
        ASSERT_EQ(scene.models.Size(), 1);
        EXPECT_STREQ(scene.models[0]->GetLabel().CStr(), c.read ? "tri" : "keep");
    }
}

TEST_F(ThreeDSImport, MirroredMeshesAndFaceFlagsSurviveTheRoundTrip) {
    const char* red[12];
    for (auto& m : red)
        m = "";
    AddCube(file, "box", red, 12, false);
    // lib3ds writes a mirrored mesh's points flipped in x and flips them back when reading.
    file->meshes->matrix[0][0] = -1.0f;
    // Every bit of a face's flags is the file's own.
    file->meshes->faceL[0].flags = 0x8007;
    ASSERT_EQ(Load(Save("mirror.3ds")), 1);
    ASSERT_EQ(TheScene().models.Size(), 1);
    const auto& mesh = static_cast<TriangularMesh&>(*TheScene().models[0]->surface);
    EXPECT_EQ(mesh.GetIndexList().Size(), 36);
    ASSERT_EQ(mesh.GetVertexList().Size(), 8);
    EXPECT_FLOAT_EQ(mesh.GetVertexList()[5].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.GetVertexList()[5].z, 2.5f);
    EXPECT_EQ(log->written.find("Warning: Mesh"), std::string::npos);
}

TEST_F(ThreeDSImport, SmoothConesOfManySidesGetTheirNormals) {
    // lib3ds's own normals overran a stack array beyond 128 smoothed faces at one point.
    constexpr int kSides = 200;
    Lib3dsMesh* cone = lib3ds_mesh_new("cone");
    lib3ds_mesh_new_point_list(cone, kSides + 1);
    cone->pointL[0].pos[2] = 100.0f;
    for (int i = 0; i < kSides; ++i) {
        const double angle = 2 * 3.14159265358979 * i / kSides;
        cone->pointL[i + 1].pos[0] = static_cast<float>(100 * std::cos(angle));
        cone->pointL[i + 1].pos[1] = static_cast<float>(100 * std::sin(angle));
    }
    lib3ds_mesh_new_face_list(cone, kSides);
    for (int i = 0; i < kSides; ++i) {
        Lib3dsFace& face = cone->faceL[i];
        face.points[0] = 0;
        face.points[1] = static_cast<Lib3dsWord>(i + 1);
        face.points[2] = static_cast<Lib3dsWord>((i + 1) % kSides + 1);
        face.smoothing = 1;
    }
    lib3ds_file_insert_mesh(file, cone);
    ASSERT_EQ(Load(Save("cone.3ds")), 1);
    ASSERT_EQ(TheScene().models.Size(), 1);
    const auto& mesh = static_cast<TriangularMesh&>(*TheScene().models[0]->surface);
    ASSERT_EQ(mesh.GetNormalList().Size(), 3 * kSides);
    for (int i = 0; i < kSides; ++i) {
        // The apex sums every side's normal: straight up by symmetry.
        const Point3D& apex = mesh.GetNormalList()[3 * i];
        EXPECT_NEAR(apex.x, 0.0f, 1e-5f);
        EXPECT_NEAR(apex.y, 0.0f, 1e-5f);
        EXPECT_NEAR(apex.z, 1.0f, 1e-5f);
        // A rim corner sums its two sides: the cone's slope of 45 degrees.
        EXPECT_NEAR(mesh.GetNormalList()[3 * i + 1].z, std::sqrt(0.5f), 1e-3f);
    }
}

TEST_F(ThreeDSImport, FanOfTensOfThousandsOfGroupsLoadsWithFlatApexAndAWarning) {
    // Every face in a smoothing group of its own: the apex alone would ask for 30,000 sums
    // of 30,000 faces each.
    constexpr int kSides = 30000;
    Lib3dsMesh* fan = lib3ds_mesh_new("fan");
    lib3ds_mesh_new_point_list(fan, kSides + 1);
    fan->pointL[0].pos[2] = 100.0f;
    for (int i = 0; i < kSides; ++i) {
        const double angle = 2 * 3.14159265358979 * i / kSides;
        fan->pointL[i + 1].pos[0] = static_cast<float>(100 * std::cos(angle));
        fan->pointL[i + 1].pos[1] = static_cast<float>(100 * std::sin(angle));
    }
    lib3ds_mesh_new_face_list(fan, kSides);
    for (int i = 0; i < kSides; ++i) {
        Lib3dsFace& face = fan->faceL[i];
        face.points[0] = 0;
        face.points[1] = static_cast<Lib3dsWord>(i + 1);
        face.points[2] = static_cast<Lib3dsWord>((i + 1) % kSides + 1);
        face.smoothing = static_cast<Lib3dsDword>(i + 1);
    }
    lib3ds_file_insert_mesh(file, fan);
    ASSERT_EQ(Load(Save("fan.3ds")), 1);
    EXPECT_NE(log->written.find("Warning: Mesh \"fan\" has too many faces meeting at 1 point(s) "
                                "to smooth them; the corners there keep their faces' normals.\n"),
              std::string::npos)
        << log->written;
    ASSERT_EQ(TheScene().models.Size(), 1);
    const auto& mesh = static_cast<TriangularMesh&>(*TheScene().models[0]->surface);
    ASSERT_EQ(mesh.GetNormalList().Size(), 3 * kSides);
    for (int i = 0; i < kSides; i += 1000) {
        // The apex keeps the side's own normal, which leans out at 45 degrees.
        const Point3D& apex = mesh.GetNormalList()[3 * i];
        const double angle = 2 * 3.14159265358979 * (i + 0.5) / kSides;
        EXPECT_NEAR(apex.z, std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(apex.x, std::sqrt(0.5) * std::cos(angle), 1e-3);
        EXPECT_NEAR(apex.y, std::sqrt(0.5) * std::sin(angle), 1e-3);
    }
}

TEST_F(ThreeDSImport, MaterialMapsBecomeChannelTexturesAndBumps) {
    ASSERT_TRUE(test_support::WritePicture((folder / "wood.png").string()));
    struct Case {
        const char* mesh;
        bool texels;
        std::function<void(Lib3dsMaterial&)> setup;
        const char* diffuse;
        uint32_t other;  // another channel: 0 ambient, 2 specular, 3 reflection, 4 refraction
        const char* otherTexture;
        float bumpStrength;  // -1: no bump modifier
    };
    const std::vector<Case> cases = {
        {"plain", true, [](Lib3dsMaterial&) {}, "Constant(0.8 0.2 0.2)", 2,
         "Constant(0.05882 0.05882 0.05882)", -1},
        {"clear", true, [](Lib3dsMaterial& m) { m.transparency = 0.25f; },
         "Constant(0.6 0.15 0.15)", 4, "Constant(0.25 0.25 0.25)", -1},
        {"part", true, [](Lib3dsMaterial& m) { SetMap(m.texture2_map, "wood.png", 0.7f); },
         "Weighted[Bitmap*0.7, Constant(0.8 0.2 0.2)*0.3]", 0, "none", -1},
        {"full", true, [](Lib3dsMaterial& m) { SetMap(m.texture2_map, "wood.png", 1.0f); },
         "Bitmap", 0, "none", -1},
        // A bitmap that does not load leaves the material's colour whole.
        {"lost", true, [](Lib3dsMaterial& m) { SetMap(m.texture2_map, "lost.png", 0.5f); },
         "Constant(0.8 0.2 0.2)", 0, "none", -1},
        {"dull", true, [](Lib3dsMaterial& m) { SetMap(m.specular_map, "lost.png", 1.0f); },
         "Constant(0.8 0.2 0.2)", 2, "Constant(0.05882 0.05882 0.05882)", -1},
        {"named", true, [](Lib3dsMaterial& m) { SetMap(m.texture2_map, "None", 0.5f); },
         "Constant(0.8 0.2 0.2)", 0, "none", -1},
        // Without texture coordinates the maps are ignored.
        {"bare", false, [](Lib3dsMaterial& m) { SetMap(m.texture1_map, "wood.png", 1.0f); },
         "Constant(0.8 0.2 0.2)", 0, "none", -1},
        // The second map wins even when its bitmap is missing: the colour stays.
        {"empty", true,
         [](Lib3dsMaterial& m) {
             SetMap(m.texture1_map, "wood.png", 1.0f);
             SetMap(m.texture2_map, "lost.png", 1.0f);
         },
         "Constant(0.8 0.2 0.2)", 0, "Bitmap", -1},
        {"shiny", true, [](Lib3dsMaterial& m) { SetMap(m.reflection_map, "wood.png", 0.5f); },
         "Constant(0.8 0.2 0.2)", 3, "Combined[Bitmap, Constant(0.5 0.5 0.5)]", -1},
        {"bumpy", true, [](Lib3dsMaterial& m) { SetMap(m.bump_map, "wood.png", 1.0f); },
         "Constant(0.8 0.2 0.2)", 0, "none", 1.0f},
        {"half", true, [](Lib3dsMaterial& m) { SetMap(m.bump_map, "wood.png", 0.5f); },
         "Constant(0.8 0.2 0.2)", 0, "none", 0.5f},
        {"auto", true, [](Lib3dsMaterial& m) { SetMap(m.bump_map, "auto", 1.0f); },
         "Constant(0.8 0.2 0.2)", 0, "none", -1},
    };
    for (const Case& c : cases) {
        c.setup(*AddMaterial(file, c.mesh, 0.8f, 0.2f, 0.2f));
        const char* names[12];
        for (auto& m : names)
            m = c.mesh;
        AddCube(file, c.mesh, names, 12, c.texels);
    }
    ASSERT_EQ(Load(Save("maps.3ds")), 1);
    // The missing file is named once for the whole import.
    const std::string lost = "Warning: Can not load texture file lost.png\n";
    const size_t first = log->written.find(lost);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log->written.find(lost, first + 1), std::string::npos);
    Scene& scene = TheScene();
    ASSERT_EQ(scene.models.Size(), static_cast<int32_t>(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        Model* found = nullptr;
        for (const Handle<Model>& m : scene.models) {
            if (m->GetLabel().Equals(c.mesh)) found = m.Get();
        }
        ASSERT_NE(found, nullptr);
        Model& model = *found;
        Material& material = *model.material;
        EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(1)), c.diffuse);
        EXPECT_EQ(test_support::DescribeTexture(*material.GetTextureChannel(c.other)),
                  c.otherTexture);
        EXPECT_FLOAT_EQ(Real(material, "Index of Refraction"), 1.0f);
        if (c.bumpStrength < 0) {
            EXPECT_TRUE(model.intersectionModifier.IsEmpty());
        } else {
            ASSERT_FALSE(model.intersectionModifier.IsEmpty());
            EXPECT_STREQ(model.intersectionModifier->GetName().CStr(), "Bump Mapping");
            EXPECT_FLOAT_EQ(Real(*model.intersectionModifier, "Strength"), c.bumpStrength);
        }
    }
}

}  // namespace
}  // namespace vsdk
