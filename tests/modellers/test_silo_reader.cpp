// test_silo_reader.cpp: the Silo file reader's sections, groups and damaged files.
// Files are written by the test into a temporary folder.
#include "modellers/silo/silo_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vsdk {
namespace {

class SiloReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "silo_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool Read(const std::string& text) {
        const std::string path = (m_folder / "scene.sia").string();
        std::ofstream(path, std::ios::binary) << text;
        return SiloReader::ReadFile(path.c_str(), m_materials, m_shapes);
    }

    std::filesystem::path m_folder;
    Array<SiloMaterial> m_materials;
    Array<SiloShape> m_shapes;
};

std::vector<int32_t> ToVector(const Array<int32_t>& list) {
    return std::vector<int32_t>(list.begin(), list.end());
}

constexpr const char* kMaterial =
    "-Mat\n-dif 0.8 0.2 0.2 1\n-AMB 0 0 0 1\n-spec 1 1 1 1\n-emis 0 0 0.2 1\n-shin 10\n"
    "-name \"Red Paint\"\n-endMat\n";

TEST_F(SiloReaderTest, MaterialsTakeTheirValuesInFixedOrder) {
    ASSERT_TRUE(Read(std::string("-version 1.0\r\n") + kMaterial));
    ASSERT_EQ(m_materials.Size(), 1);
    const SiloMaterial& material = m_materials[0];
    EXPECT_STREQ(material.name.CStr(), "Red Paint");
    EXPECT_EQ(material.diffuse[1], 0.2f);
    EXPECT_EQ(material.specular[0], 1.0f);
    EXPECT_EQ(material.emission[2], 0.2f);
    EXPECT_EQ(material.shininess, 10.0f);
    EXPECT_EQ(m_shapes.Size(), 0);
    ASSERT_TRUE(Read("-version 1.0\n"));
    EXPECT_EQ(m_materials.Size(), 0);
}

TEST_F(SiloReaderTest, FacesFanIntoMaterialGroups) {
    ASSERT_TRUE(
        Read("-version 1.0\n-Shape\n-shad 1\n-shadw 0\n"
             "-vert 0 0 0\n-vert 1 0 0\n-vert 1 1 0\n-vert 0 1 0\n-edge 0 1\n"
             "-setmat 2\n-setmat 5\n"
             "-face 4 10 0 0 0 11 0 0 0 12 0 0 0 13 0 0 0\n"
             "-face 2 1 0 0 0 2 0 0 0\n"
             "-hole 3 1 0 0 0 2 0 0 0 3 0 0 0\n"
             "-setmat 2\n-face 3 0 0 0 0 1 0 0 0 2 0 0 0\n"
             "-axis 0 0 0 1 0 0 0 1 0 0 0 1\n-endShape\n"
             "-Inst\nanything\n-endInst\n"));
    ASSERT_EQ(m_shapes.Size(), 1);
    const SiloShape& shape = m_shapes[0];
    EXPECT_EQ(shape.shad, 1);
    ASSERT_EQ(shape.vertices.Size(), 4);
    EXPECT_EQ(shape.vertices[2].y, 1.0f);
    EXPECT_EQ(ToVector(shape.edges), (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(shape.groupMaterials.Size(), 2);
    EXPECT_EQ(ToVector(shape.groupMaterials), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(ToVector(shape.groupTriangles[0]), (std::vector<int32_t>{10, 11, 12, 10, 12, 13}));
    EXPECT_EQ(ToVector(shape.groupTriangles[1]), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(shape.frame.type, Transform::kOrthonormal);
}

TEST_F(SiloReaderTest, AShapeWithoutAxisEndsWhereItsEndLineIs) {
    const std::string shape =
        "-Shape\n-shad 0\n-shadw 0\n-vert 0 0 0\n-setmat 0\n-face 3 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "-endShape\n";
    ASSERT_TRUE(Read("-version 1\n" + shape + shape + kMaterial));
    EXPECT_EQ(m_shapes.Size(), 2);
    EXPECT_EQ(m_materials.Size(), 1);
}

TEST_F(SiloReaderTest, AFaceBeforeAnyMaterialOpensAGroupWithoutOne) {
    ASSERT_TRUE(
        Read("-version 1\n-Shape\n-shad 0\n-shadw 0\n-vert 0 0 0\n"
             "-face 3 0 0 0 0 0 0 0 0 0 0 0 0\n-endShape\n"));
    ASSERT_EQ(m_shapes[0].groupMaterials.Size(), 1);
    EXPECT_EQ(m_shapes[0].groupMaterials[0], SiloShape::kNoMaterial);
    EXPECT_EQ(m_shapes[0].groupTriangles[0].Size(), 3);
}

TEST_F(SiloReaderTest, DamagedFilesFailAndTellWhy) {
    struct Case {
        const char* name;
        std::string text;
        SiloReadFailure failure;  // kNone: the read succeeds
        const char* word;
    };
    const std::string material = kMaterial;
    const std::vector<Case> cases = {
        {"empty", "", SiloReadFailure::kEmpty, ""},
        {"no version number", "-version x\n-Mat\n", SiloReadFailure::kNoVersion, ""},
        {"unknown section", "-version 1\n-Cam 1 2 3\n", SiloReadFailure::kUnknownSection, "Cam"},
        // A huge count stops at the first corner that cannot be read.
        {"huge count",
         "-version 1\n-Shape\n-shad 0\n-shadw 0\n-setmat 0\n"
         "-face 1000000000 0 0 0 0 1 0 0 0 2 0 0 0\n-endShape\n",
         SiloReadFailure::kInvalidValue, "Shape"},
        {"a value that is no number", "-version 1\n" + material + "-Mat\n-dif a\n",
         SiloReadFailure::kInvalidValue, "Mat"},
        // A number cut by the end of the file.
        {"cut in a shape", "-version 1\n-Shape\n-shad", SiloReadFailure::kCutShort, "Shape"},
        {"cut in the end keyword", "-version 1\n" + material.substr(0, material.size() - 3),
         SiloReadFailure::kCutShort, "Mat"},
        // An instance without its end line swallows the rest; a CR LF end line does not match.
        {"instance without its end", "-version 1\n-Inst\n-endInst\r\n-Mat\n",
         SiloReadFailure::kNone, ""},
        {"long instance line", "-version 1\n-Inst\n" + std::string(1200, 'x') + "\n-endInst\n",
         SiloReadFailure::kLongLine, "Inst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_folder / "scene.sia").string();
        std::ofstream(path, std::ios::binary) << c.text;
        SiloReadNotes notes;
        notes.word = "stale";
        EXPECT_EQ(SiloReader::ReadFile(path.c_str(), m_materials, m_shapes, &notes),
                  c.failure == SiloReadFailure::kNone);
        EXPECT_EQ(notes.failure, c.failure);
        EXPECT_STREQ(notes.word.CStr(), c.word);
    }
    SiloReadNotes notes;
    EXPECT_FALSE(SiloReader::ReadFile((m_folder / "none.sia").string().c_str(), m_materials,
                                      m_shapes, &notes));
    EXPECT_EQ(notes.failure, SiloReadFailure::kCannotOpen);
}

}  // namespace
}  // namespace vsdk
