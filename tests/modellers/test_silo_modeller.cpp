// test_silo_modeller.cpp: loading Silo scene files through a Silo Modeller added at run time.
// The modeller is not a start-up module: each test registers it with the kernel's Linker.
#include "modellers/silo/silo_modeller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "import_fixture.h"
#include "import_log.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "module/linker.h"
#include "module/module_template.h"
#include "module/module_type.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/import_textures.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

using modeller_test::ImportTest;
using modeller_test::Log;

constexpr const char* kMaterials =
    "-version 1.0\n"
    "-Mat\n-dif 0.5 0.5 0.5 1\n-amb 0 0 0 1\n-spec 0 0 0 1\n-emis 0 0 0 1\n-shin 12\n"
    "-name \"plain one\"\n-endMat\n"
    "-Mat\n-dif 0 0 0 1\n-amb 0 0 0 1\n-spec 0 0 0 1\n-emis 0 0 0.2 1\n-shin 0\n-name glow\n"
    "-endMat\n";
constexpr const char* kSquare =
    "-Shape\n-shad 1\n-shadw 0\n-vert 0 0 0\n-vert 1 0 0\n-vert 1 1 0\n-vert 0 1 0\n";

class SiloImport : public ImportTest {
  protected:
    SiloImport() : ImportTest("vsdk_silo_") {}
    void BeforeScene() override {
        Kernel& kernel = *ProcessKernel();
        // The Linker outlives the kernel: a later test finds the entry there already, and
        // the new kernel then lists the modeller from the start.
        Linker& linker = kernel.GetLinker();
        int32_t index = linker.Lookup("Silo Modeller", ModuleType::kModeller);
        if (index == -1) {
            index = linker.AddTemplate(ModuleTemplate::Of<SiloModeller>());
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(linker.SetTemplateKernel(static_cast<uint32_t>(index), &kernel));
        bool listed = false;
        for (const Handle<Modeller>& m : kernel.Modellers())
            listed = listed || m->GetName().Equals("Silo Modeller");
        if (!listed) {
            ASSERT_EQ(VSDK_ParseMessage("./Modellers/Add Silo Modeller"), 1);
        }
    }
};

TEST_F(SiloImport, ShapesBecomeModelsPerMaterialGroup) {
    const std::string path =
        Write("room.sia", std::string(kMaterials) + kSquare +
                              "-setmat 0\n-face 4 0 0 0 0 1 0 0 0 2 0 0 0 3 0 0 0\n-endShape\n" +
                              kSquare +
                              "-setmat 0\n-face 3 0 0 0 0 1 0 0 0 2 0 0 0\n-setmat 1\n"
                              "-face 3 0 0 0 0 2 0 0 0 3 0 0 0\n-endShape\n");
    ASSERT_EQ(Load(path), 1) << log->written;
    Scene& scene = TheScene();
    EXPECT_STREQ(scene.GetLabel().CStr(), "room");
    ASSERT_EQ(scene.models.Size(), 3);
    Model& square = *scene.models[0];
    EXPECT_STREQ(square.GetLabel().CStr(), "Shape #0");
    EXPECT_EQ(Indices(square), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_FALSE(static_cast<TriangularMesh&>(*square.surface).GetNormalList().IsEmpty());
    EXPECT_STREQ(square.material->GetLabel().CStr(), "plain one");
    EXPECT_EQ(test_support::DescribeTexture(*square.material->GetTextureChannel(1)),
              "Constant(0.5 0.5 0.5)");
    EXPECT_EQ(test_support::DescribeTexture(*square.material->GetTextureChannel(0)), "none");
    EXPECT_TRUE(square.emittance.IsEmpty());
    EXPECT_EQ(scene.activeModel.Get(), scene.models[0].Get());

    EXPECT_STREQ(scene.models[1]->GetLabel().CStr(), "Shape #1 @0");
    Model& glow = *scene.models[2];
    EXPECT_STREQ(glow.GetLabel().CStr(), "Shape #1 @1");
    EXPECT_EQ(Indices(glow), (std::vector<uint32_t>{0, 2, 3}));
    ASSERT_FALSE(glow.emittance.IsEmpty());
    EXPECT_STREQ(glow.emittance->GetName().CStr(), "Diffuse Light");
    ParameterValue radiance;
    ASSERT_TRUE(glow.emittance->GetParameter("Color", radiance, nullptr));
    EXPECT_FLOAT_EQ(radiance.GetRGB().b, 0.2f);
    EXPECT_FLOAT_EQ(radiance.GetRGB().r, 0.0f);

    ParameterValue sky;
    ASSERT_TRUE(scene.globalSettings->GetParameter("Sky Frame", sky, nullptr));
    const float* m = sky.GetTransform().m;
    const float expected[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    const size_t creation = log->written.find("Begining scene creation\n");
    const size_t parsing = log->written.find("Parsing sia file " + path + "\n");
    const size_t created = log->written.find("Successfully created scene in ");
    ASSERT_NE(created, std::string::npos);
    EXPECT_LT(creation, parsing);
    EXPECT_LT(parsing, created);
}

TEST_F(SiloImport, DamagedFilesFailOrSkipWithoutHarm) {
    ASSERT_GE(VSDK_AddModel("keep"), 0);
    const std::string face = "-setmat 0\n-face 3 0 0 0 0 1 0 0 0 2 0 0 0\n-endShape\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
        int32_t models;  // after a successful load
        // The line the log holds, "@" standing for the file's path.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, 0, "Error: sia file @ is empty\n"},
        {"blanks only", " \r\n\t\n", 0, 0, "Error: sia file @ is empty\n"},
        {"garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0",
                     18),
         0, 0, "Error: sia file @ does not begin with \"-version\" and a number\n"},
        {"text of another kind", "hello world, this is no scene\n", 0, 0,
         "Error: sia file @ does not begin with \"-version\" and a number\n"},
        {"unknown section", std::string(kMaterials) + "-Cam\n-endCam\n", 0, 0,
         "Error: Unknown section \"-Cam\" in sia file @\n"},
        {"cut in a material", std::string(kMaterials) + "-Mat\n-dif 0.5 0.5", 0, 0,
         "Error: sia file @ ends inside a material section\n"},
        {"cut in a shape", std::string(kMaterials) + kSquare, 0, 0,
         "Error: sia file @ ends inside a shape section\n"},
        {"cut in a face line", std::string(kMaterials) + kSquare + "-setmat 0\n-face 3 0 0 0 0 1 0",
         0, 0, "Error: sia file @ ends inside a shape section\n"},
        {"cut in the end line", std::string(kMaterials) + kSquare + face.substr(0, face.size() - 4),
         0, 0, "Error: sia file @ ends inside a shape section\n"},
        // A count far beyond the corners stops at the first one that cannot be read.
        {"huge count",
         std::string(kMaterials) + kSquare +
             "-setmat 0\n-face 1000000000 0 0 0 0 1 0 0 0 2 0 0 0\n-endShape\n",
         0, 0, "Error: Invalid value in a shape section of sia file @\n"},
        {"long instance line", "-version 1\n-Inst\n" + std::string(1200, 'x') + "\n-endInst\n", 0,
         0, "Error: sia file @ holds an instance line longer than 999 characters\n"},
        // Vertex 99 of 4 reaches the mesh, which skips that triangle.
        {"missing vertex",
         std::string(kMaterials) + kSquare +
             "-setmat 0\n-face 3 0 0 0 0 1 0 0 0 99 0 0 0\n-endShape\n",
         1, 1, "1 of 1 triangles name vertices past the vertex list"},
        {"face before setmat",
         std::string(kMaterials) + kSquare + "-face 3 0 0 0 0 1 0 0 0 2 0 0 0\n-endShape\n", 1, 1,
         "Successfully created scene in "},
        // The last end line may close the file.
        {"no line end at the end",
         std::string(kMaterials) + kSquare + face.substr(0, face.size() - 1), 1, 1,
         "Successfully created scene in "},
        {"version only", "-version 1.0", 1, 0,
         "Warning: sia file @ builds no model: it holds no shape\n"},
        {"shape without faces", std::string(kMaterials) + kSquare + "-endShape\n", 1, 0,
         "Warning: sia file @ builds no model: its shapes hold no face\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->written.clear();
        const std::string path = Write("damaged.sia", c.text);
        std::string line = c.line;
        if (line.find('@') != std::string::npos) line.replace(line.find('@'), 1, path);
        EXPECT_EQ(Load(path), c.result);
        if (c.result == 0) {
            ASSERT_EQ(TheScene().models.Size(), 1);
            EXPECT_STREQ(TheScene().models[0]->GetLabel().CStr(), "keep");
            EXPECT_NE(log->written.find("Failure in creating scene\n" + line), std::string::npos)
                << log->written;
        } else {
            EXPECT_EQ(TheScene().models.Size(), c.models);
            EXPECT_NE(log->written.find(line), std::string::npos) << log->written;
        }
    }
}

TEST_F(SiloImport, NoCutOfAFileOpensSilentlyEmpty) {
    // Every prefix of a good file either fails with an error naming the file, or builds
    // models, or says that it builds none.
    const std::string text = std::string(kMaterials) + kSquare +
                             "-setmat 1\n-face 4 0 0 0 0 1 0 0 0 2 0 0 0 3 0 0 0\n"
                             "-axis 0 0 0 1 0 0 0 1 0 0 0 1\n-endShape\n-Inst\nx\n-endInst\n";
    for (size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(text.substr(0, length));
        log->written.clear();
        const std::string path = Write("cut.sia", text.substr(0, length));
        const int result = Load(path);
        const bool named = log->written.find("Error: ") != std::string::npos &&
                           log->written.find(path) != std::string::npos;
        const bool warned = log->written.find("Warning: sia file " + path + " builds no model") !=
                            std::string::npos;
        if (result == 0) {
            EXPECT_TRUE(named) << log->written;
        } else {
            EXPECT_TRUE(TheScene().models.Size() > 0 || warned) << log->written;
        }
    }
}

TEST_F(SiloImport, ConcaveFacesAreFilledInsideTheirOutline) {
    // A U from a corner of its notch, area 5, facing +z; then the same face backwards.
    const std::string vertices =
        "-vert 2 1 0\n-vert 1 1 0\n-vert 1 2 0\n-vert 0 2 0\n-vert 0 0 0\n-vert 3 0 0\n"
        "-vert 3 2 0\n-vert 2 2 0\n";
    std::string forwards = "-face 8";
    std::string backwards = "-face 8";
    for (int k = 0; k < 8; ++k) {
        forwards += " " + std::to_string(k) + " 0 0 0";
        backwards += " " + std::to_string(7 - k) + " 0 0 0";
    }
    const std::string path = Write(
        "u.sia", std::string(kMaterials) + "-Shape\n-shad 0\n-shadw 0\n" + vertices +
                     "-setmat 0\n" + forwards + "\n-setmat 1\n" + backwards + "\n-endShape\n");
    ASSERT_EQ(Load(path), 1) << log->written;
    ASSERT_EQ(TheScene().models.Size(), 2);
    for (int32_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        Model& model = *TheScene().models[static_cast<uint32_t>(m)];
        const Array<Point3D>& points = static_cast<TriangularMesh&>(*model.surface).GetVertexList();
        const std::vector<uint32_t> indices = Indices(model);
        ASSERT_EQ(indices.size() % 3, 0u);
        double area = 0;
        for (size_t t = 0; t < indices.size(); t += 3) {
            const Point3D n = Cross(points[indices[t + 1]] - points[indices[t]],
                                    points[indices[t + 2]] - points[indices[t]]);
            EXPECT_GT(m == 0 ? n.z : -n.z, 0.0f) << t;
            area += Length(n) / 2;
        }
        EXPECT_NEAR(area, 5.0, 1e-6);
    }
}

TEST_F(SiloImport, NamesEndingInSiaAreTaken) {
    SiloModeller modeller;
    for (const char* name : {"a.sia", "A.SIA", "x.Sia", ".sia"})
        EXPECT_TRUE(modeller.CanImport(name)) << name;
    for (const char* name : {"sia", ".si", "a.sia.bak", ""})
        EXPECT_FALSE(modeller.CanImport(name)) << name;
    EXPECT_EQ(modeller.Import("x.sia", Handle<Module>()), false);
    const Array<String> extensions = modeller.GetImportExtensions();
    ASSERT_EQ(extensions.Size(), 1);
    EXPECT_STREQ(extensions[0].CStr(), "sia");
}

TEST_F(SiloImport, ProgressIsZeroAndLeavesThePhaseAlone) {
    SiloModeller modeller;
    modeller.SetKernel(ProcessKernel());
    const std::string path =
        Write("square.sia", std::string(kMaterials) + kSquare +
                                "-setmat 0\n-face 3 0 0 0 0 1 0 0 0 2 0 0 0\n-endShape\n");
    ASSERT_TRUE(modeller.Import(path.c_str(), Handle<Module>(new Scene())));
    String phase("kept");
    EXPECT_EQ(modeller.GetProgress(&phase), 0.0f);
    EXPECT_STREQ(phase.CStr(), "kept");
}

}  // namespace
}  // namespace vsdk
