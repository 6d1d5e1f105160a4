// test_importer_support.cpp: what the importers share, through whole loads: texture files
// found in another case or folder, and files that load nothing or only in part, each with
// the line that says so.
#include "modellers/importer_support.h"
#include "modellers/obj/mtl_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log_stream.h"
#include "import_fixture.h"
#include "import_log.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/fifo_guard.h"
#include "support/import_textures.h"
#include "vsdk.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

using modeller_test::ImportTest;
using modeller_test::Log;

class Imports : public ImportTest {
  protected:
    Imports() : ImportTest("vsdk_imports_") {}
};

// 3DS chunks: id and length (little-endian), then the data.
std::string Word(uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Chunk(uint16_t id, const std::string& data) {
    const auto size = static_cast<uint32_t>(data.size() + 6);
    return Word(id) + Word(size & 0xFFFF) + Word(size >> 16) + data;
}

std::string Floats(std::initializer_list<float> values) {
    std::string bytes;
    for (const float v : values)
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

std::string Name(const char* name) {
    return std::string(name, std::strlen(name) + 1);
}

std::string Group(const char* material, std::initializer_list<uint16_t> faces) {
    std::string data = Name(material) + Word(static_cast<uint32_t>(faces.size()));
    for (const uint16_t face : faces)
        data += Word(face);
    return Chunk(0x4130, data);
}

// Mesh "tri": one face over three points, with texture coordinates, and its groups.
std::string Triangle(const std::string& groups, float x = 1.0f, float u = 1.0f) {
    const std::string points = Word(3) + Floats({0, 0, 0, x, 0, 0, 0, 1, 0});
    const std::string texels = Word(3) + Floats({0, 0, u, 0, 0, 1});
    const std::string faces = Word(1) + Word(0) + Word(1) + Word(2) + Word(0) + groups;
    return Chunk(0x4000, Name("tri") + Chunk(0x4100, Chunk(0x4110, points) + Chunk(0x4140, texels) +
                                                         Chunk(0x4120, faces)));
}

std::string Material(const char* name, const std::string& chunks) {
    return Chunk(0xAFFF, Chunk(0xA000, Name(name)) + chunks);
}

std::string ThreeDS(const std::string& editor) {
    return Chunk(0x4D4D, Chunk(0x3D3D, editor));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(Imports, FilesThatLoadNothingOrOnlyInPartSaySo) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // the first is loaded
        int result;
        // A line of the log; %F stands for the loaded file, %D for the folder with its "/".
        const char* line;
        int32_t models;  // in the scene afterwards; a refused file leaves the model "keep"
    };
    const std::vector<Case> cases = {
        // OBJ files that build no model.
        {"empty",
         {{"a.obj", ""}},
         1,
         "Warning: obj file %F builds no model: it holds no faces\n",
         0},
        {"comments only",
         {{"a.obj", "# exported\n# nothing\n"}},
         1,
         "Warning: obj file %F builds no model: it holds no faces\n",
         0},
        {"binary",
         {{"a.obj", std::string("\x7f"
                                "ELF\x02\x01\x01\0\0\0v 1",
                                13)}},
         0,
         "Error: obj file %F is not a text file\n",
         1},
        {"UTF-16 text",
         {{"a.obj", std::string("\xff\xfev\0 \0"
                                "1\0 \0"
                                "2\0 \0"
                                "3\0\n\0",
                                18)}},
         0,
         "Error: obj file %F is not a text file\n",
         1},
        {"points only",
         {{"a.obj", triangle + "p 1 2 3\n"}},
         1,
         "Warning: obj file %F builds no model: it holds only points and lines\n",
         0},
        {"lines only",
         {{"a.obj", triangle + "l 1 2\nl 2 3\n"}},
         1,
         "Warning: obj file %F builds no model: it holds only points and lines\n",
         0},
        {"two corners",
         {{"a.obj", triangle + "f 1 2\n"}},
         1,
         "Warning: obj file %F builds no model: its faces have fewer than three corners (the "
         "first at line 4)\n",
         0},
        {"unreadable corner",
         {{"a.obj", triangle + "f 1 2 three\n"}},
         1,
         "Warning: obj file %F builds no model: the face at line 4 has a corner that can not be "
         "read\n",
         0},
        {"mixed corner kinds",
         {{"a.obj", triangle + "vt 0 0\nf 1/1 2 3/1\n"}},
         1,
         "Warning: obj file %F builds no model: the face at line 5 has a corner that can not be "
         "read\n",
         0},
        {"corner cut after a triangle",
         {{"a.obj", triangle + "f 1 2 3 x\n"}},
         1,
         "Warning: obj file %F has 1 face(s) cut short by a corner that can not be read, the "
         "first at line 4\n",
         1},
        // OBJ numbers that are refused.
        {"index over 2^31",
         {{"a.obj", triangle + "f 1 2 2147483648\n"}},
         0,
         "Error: Invalid index in obj file %F at line 4\n",
         1},
        {"not a number",
         {{"a.obj", "v 0 0 0\nv nan 0 0\n"}},
         0,
         "Error: Invalid number in obj file %F at line 2\n",
         1},
        {"beyond the doubles",
         {{"a.obj", triangle + "vn 0 0 1e999\nf 1//1 2//1 3//1\n"}},
         0,
         "Error: Invalid number in obj file %F at line 4\n",
         1},
        {"beyond the floats",
         {{"a.obj", triangle + "vt 1e300 0\n"}},
         0,
         "Error: Invalid number in obj file %F at line 4\n",
         1},
        // Missing and damaged resources of an OBJ file.
        {"missing library",
         {{"a.obj", "mtllib none.mtl\n" + triangle + "f 1 2 3\n"}},
         1,
         "Warning: Can not open material library %Dnone.mtl\n",
         1},
        {"missing texture",
         {{"a.obj", "mtllib lib.mtl\nusemtl m\n" + triangle + "f 1 2 3\n"},
          {"lib.mtl", "newmtl m\nmap_Kd lost.png\n"}},
         1,
         "Warning: Can not load texture file lost.png\n",
         1},
        {"unreadable texture",
         {{"a.obj", "mtllib lib.mtl\nusemtl m\n" + triangle + "f 1 2 3\n"},
          {"lib.mtl", "newmtl m\nmap_bump -bm 2 noise.png\n"},
          {"noise.png", "not a picture"}},
         1,
         "Warning: Can not load texture file noise.png\n",
         1},
        {"colour beyond the floats",
         {{"a.obj", "mtllib hot.mtl\nusemtl hot\n" + triangle + "f 1 2 3\n"},
          {"hot.mtl", "newmtl hot\nKd 1e300 1 1\n"}},
         1,
         "Error: Material \"hot\" in %Dhot.mtl: \"Kd\" takes only finite values; it is left as it "
         "was.\n",
         1},
        // Files that no modeller reads.
        {"text file", {{"readme.txt", "read me\n"}}, 0, "Error: no modeller reads %F\n", 1},
        {"other format",
         {{"bunny.ply", "ply\nformat ascii 1.0\n"}},
         0,
         "Error: no modeller reads %F\n",
         1},
        // 3DS files.
        {"absent material",
         {{"a.3ds", ThreeDS(Triangle(Group("gone", {0})))}},
         1,
         "Warning: Mesh \"tri\" names the material \"gone\", which the file does not hold; its "
         "faces take the default material.\n",
         1},
        {"group past the faces",
         {{"a.3ds", ThreeDS(Material("m", "") + Triangle(Group("m", {0, 5})))}},
         1,
         "Warning: Mesh \"tri\" has a group of material \"m\" naming face 5 of 1; the group is "
         "left out.\n",
         1},
        {"position not a number",
         {{"a.3ds", ThreeDS(Triangle("", nan))}},
         0,
         "Error: Invalid number in 3ds file %F: a number that is not finite in chunk 0x4110 at "
         "byte 28\n",
         1},
        {"texture coordinate infinite",
         {{"a.3ds", ThreeDS(Triangle("", 1.0f, inf))}},
         0,
         "Error: Invalid number in 3ds file %F: a number that is not finite in chunk 0x4140 at "
         "byte 72\n",
         1},
        {"colour not a number",
         {{"a.3ds", ThreeDS(Material("m", Chunk(0xA020, Chunk(0x0010, Floats({nan, 0, 0})))) +
                            Triangle(Group("m", {0})))}},
         1,
         "Error: Material \"m\" has a colour that is not finite; it is left as it was.\n",
         1},
        {"missing 3ds texture",
         {{"a.3ds", ThreeDS(Material("m", Chunk(0xA200, Chunk(0x0030, Word(100)) +
                                                            Chunk(0xA300, Name("GONE.TGA")))) +
                            Triangle(Group("m", {0})))}},
         1,
         "Warning: Can not load texture file GONE.TGA\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ASSERT_GE(VSDK_AddModel("keep"), 0);
        log->written.clear();
        std::string path;
        for (const auto& [name, bytes] : c.files) {
            const std::string written = Write(name, bytes);
            if (path.empty()) path = written;
        }
        EXPECT_EQ(Load(path), c.result);
        const std::string line = Replace(Replace(c.line, "%F", path), "%D", folder.string() + "/");
        const size_t first = log->written.find(line);
        EXPECT_NE(first, std::string::npos) << log->written;
        EXPECT_EQ(log->written.find(line, first + 1), std::string::npos) << "twice";
        EXPECT_EQ(TheScene().models.Size(), c.models);
        if (c.result == 0) {
            EXPECT_STREQ(TheScene().models[0]->GetLabel().CStr(), "keep");
        }
        for (const auto& [name, bytes] : c.files)
            fs::remove(folder / name);
    }
    // The C interface's open goes the same way as the command.
    const std::string other = Write("mesh.off", "OFF\n0 0 0\n");
    log->written.clear();
    EXPECT_EQ(VSDK_OpenScene(other.c_str()), 0);
    EXPECT_EQ(log->written, "Error: no modeller reads " + other + "\n");
}

TEST_F(Imports, NamesThatAreNoRegularFilesAreReportedAndNothingWaitsOnThem) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string dir = folder.string() + "/";
    struct Case {
        const char* name;
        // The name made a FIFO or a folder; the others are written with their text.
        const char* odd;
        std::vector<std::pair<std::string, std::string>> files;  // the first is loaded
        int result;
        // The line naming the odd file, up to its kind.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"obj scene", "a.obj", {}, 0, "Error: Can not open obj file " + dir + "a.obj"},
        {"3ds scene", "a.3ds", {}, 0, "Error: Can not read 3ds file " + dir + "a.3ds"},
        {"sia scene", "a.sia", {}, 0, "Error: Can not read sia file " + dir + "a.sia"},
        {"mtllib",
         "lib.mtl",
         {{"m.obj", "mtllib lib.mtl\n" + triangle + "usemtl red\nf 1 2 3\n"}},
         1,
         "Warning: Can not open material library " + dir + "lib.mtl"},
        {"map_Kd",
         "wood.png",
         {{"t.obj", "mtllib t.mtl\n" + triangle + "usemtl red\nf 1 2 3\n"},
          {"t.mtl", "newmtl red\nKd 0.5 0.5 0.5\nmap_Kd wood.png\n"}},
         1,
         "Warning: Can not load texture file wood.png"},
    };
    for (const bool fifo : {true, false}) {
        const std::string kind = fifo ? ": it is not a regular file\n" : ": it is a folder\n";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? " as a FIFO" : " as a folder"));
            std::unique_ptr<test_support::FifoGuard> guard;
            if (fifo) {
                guard = std::make_unique<test_support::FifoGuard>(dir + c.odd);
            } else {
                fs::create_directory(folder / c.odd);
            }
            for (const auto& [name, text] : c.files)
                Write(name, text);
            const std::string loaded = dir + (c.files.empty() ? c.odd : c.files[0].first);
            log->written.clear();
            EXPECT_EQ(Load(loaded), c.result);
            EXPECT_NE(log->written.find(c.line + kind), std::string::npos) << log->written;
            if (c.result == 1) {
                EXPECT_EQ(TheScene().models.Size(), 1);
            }
            guard.reset();
            fs::remove_all(folder / c.odd);
        }
    }
}

TEST_F(Imports, LinesPastTheLimitAreRefusedWithTheirLine) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string longLine = "# " + std::string(kMaxLineLength, 'x') + "\n";
    const std::string dir = folder.string() + "/";

    // In the OBJ file the import fails; in a library the materials before it stay.
    ASSERT_EQ(Load(Write("long.obj", triangle + longLine + "f 1 2 3\n")), 0);
    EXPECT_NE(
        log->written.find("Error: Line 4 of obj file " + dir + "long.obj" + " is longer than " +
                          std::to_string(kMaxLineLength) + " characters\n"),
        std::string::npos)
        << log->written.substr(0, 400);

    Write("long.mtl", "newmtl red\nKd 1 0 0\n" + longLine + "newmtl blue\nKd 0 0 1\n");
    log->written.clear();
    ASSERT_EQ(Load(Write("lib.obj", "mtllib long.mtl\n" + triangle + "usemtl red\nf 1 2 3\n")), 1);
    EXPECT_NE(log->written.find("Warning: Material library " + dir + "long.mtl" +
                                " holds a line longer than " + std::to_string(kMaxLineLength) +
                                " characters; the rest of it is not read\n"),
              std::string::npos)
        << log->written.substr(0, 400);
    ASSERT_EQ(TheScene().models.Size(), 1);
    EXPECT_EQ(test_support::DescribeTexture(*TheScene().models[0]->material->GetTextureChannel(1)),
              "Constant(1 0 0)");
}

TEST_F(Imports, TexturesAreFoundInAnyCaseBesideTheModelOrInItsTexturesFolder) {
    struct Case {
        const char* name;
        const char* named;   // in the library
        const char* stored;  // on disk, below the model's folder
        bool found;
    };
    const Case cases[] = {
        {"as named", "wood.png", "wood.png", true},
        {"other case", "GL-16_C2.PNG", "gl-16_c2.png", true},
        {"folder of the name in other case", "Maps\\Stone.png", "maps/STONE.png", true},
        {"textures folder", "wood.png", "Textures/Wood.PNG", true},
        {"textures folder of a named folder", "C:\\art\\maps\\wood.png", "TEXTURES/wood.png", true},
        {"elsewhere", "wood.png", "other/wood.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scene = folder / c.name;
        fs::create_directories((scene / c.stored).parent_path());
        ASSERT_TRUE(test_support::WritePicture((scene / c.stored).string()));
        // Two materials name the same file: a missing one is reported once.
        std::ofstream(scene / "lib.mtl")
            << "newmtl a\nmap_Ka " << c.named << "\nnewmtl b\nmap_Ka " << c.named << "\n";
        std::ofstream(scene / "m.obj") << "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                          "usemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n";
        log->written.clear();
        ASSERT_EQ(Load((scene / "m.obj").string()), 1);
        ASSERT_EQ(TheScene().models.Size(), 2);
        for (const Handle<Model>& model : TheScene().models) {
            EXPECT_EQ(test_support::DescribeTexture(*model->material->GetTextureChannel(0)),
                      c.found ? "Bitmap" : "none");
        }
        const std::string warning = std::string("Warning: Can not load texture file ") + c.named;
        const size_t first = log->written.find(warning);
        EXPECT_EQ(first != std::string::npos, !c.found) << log->written;
        if (!c.found) {
            EXPECT_EQ(log->written.find(warning, first + 1), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vsdk
