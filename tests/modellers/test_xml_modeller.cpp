// test_xml_modeller.cpp: saving and opening the engine's scene files, plain and zipped.
// Each test runs on a started engine in a folder of its own; broken files come from good ones.
#include "modellers/xml/xml_modeller.h"
#include "modellers/xml/xml_reader.h"
#include "module/module_template.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "foundation/token_reader.h"
#include "kernel/kernel.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/fifo_guard.h"
#include "surfaces/sphere.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

// Saves, opens and damages scene files through the engine's message and open calls, then checks
// the bytes on disk, the exact log text and the scene that results. A fixture gives its tests a
// temporary folder, a running engine with an active scene and a log that gathers text, and its
// helpers build models, save, load and restart. A typical test writes a file, clears the log,
// opens the file and compares the log and the model names. Restart replaces the engine, the scene
// and the log, so nothing taken from them may be used across it. The XmlReader tests work on the
// reader alone, without an engine.
constexpr const char* kEarlyEnd = "Error: Early end of file encountered.\n";

// Gathers what the engine logs in one string, so that tests can compare the whole output and
// notice an extra line as well as a missing one.
class Log final : public LogStream {
  public:
    // Overriding this overload hides the others of the base class; the using declaration below
    // makes them visible again.
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    using LogStream::operator<<;
    std::string written;
};

// Binary mode keeps the bytes as they are, which archives and byte comparisons need. A file that
// does not open yields an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Replaces what the file held. The length comes from the string, so zero bytes in archives are
// written too, and the stream is closed on return, before the engine opens the file.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// Drops the first line, which in a saved file is a comment with the file's own path, so that saves
// under different names can be compared. A text without a line break gives an empty string.
std::string FromLine2(const std::string& text) {
    const size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// Closes an archive without writing anything back, which is all that one opened for reading needs.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Writes an archive of the members in order, with libzip's default compression.
void WriteZip(const fs::path& path,
              const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An assertion that fails in this helper leaves the helper, not the test that called it.
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, text] : members) {
        // With 0 as the last argument libzip neither copies nor frees the text, so the members
        // must stay alive until zip_close has read them.
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        ASSERT_NE(source, nullptr);
        // Once added, the source belongs to the archive and must not be freed here.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
    }
    // The archive is compressed and written at this point, so a full disk or an unreadable source
    // would show up here and not in the loop.
    ASSERT_EQ(zip_close(archive), 0);
}

// The names and texts of an archive's members.
std::vector<std::pair<std::string, std::string>> ReadZip(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> members;
    int error = 0;
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    // An archive that can not be opened looks like one without members; callers check the size of
    // the result before they index it.
    if (!archive) return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat);
        // The buffer gets the unpacked size from the directory, so that one read can take the
        // whole member.
        std::string text(stat.size, '\0');
        zip_file_t* member = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (member == nullptr) break;
        const zip_int64_t read = zip_fread(member, text.data(), text.size());
        zip_fclose(member);
        // Cuts the text to what was really read. A read error keeps the member in the result with
        // an empty text, so the count of members still holds.
        text.resize(read < 0 ? 0 : static_cast<size_t>(read));
        members.emplace_back(stat.name, text);
    }
    return members;
}

// A started engine with an active scene "S" and a recorded log, in a folder of its own.
class XmlFiles : public testing::Test {
  protected:
    // The process id and the test's name make the folder's name, so that test processes running
    // side by side do not share files. A folder left by an earlier process of the same id is
    // removed first.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("vsdk_xml_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        Start();
    }
    // The engine stops before its folder is deleted. A test that called Restart ends here with the
    // engine started last.
    void TearDown() override {
        VSDK_Shutdown();
        fs::remove_all(folder);
    }

    // The kernel must exist before its log can be replaced, and the log goes in before the scene
    // is made so that it also catches what that step writes. The assertions here leave Start
    // alone, not the test.
    void Start() {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        // The object is handed to the kernel's handle on the next line; this plain pointer serves
        // to read and clear the text while the engine runs.
        log = new Log();
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ASSERT_NE(FindActiveScene(), nullptr);
    }
    // Gives an engine that has not seen the models built so far, so what a following load shows
    // must come from the file. References from TheScene or AddModel and the old log pointer are
    // not to be used afterwards.
    void Restart() {
        VSDK_Shutdown();
        Start();
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // The names in the test's folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to be comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Sends the text message "Save <path>" to the engine, as a host would, and returns its result:
    // 1 for success, 0 for a failed save.
    int Save(const std::string& name) { return VSDK_ParseMessage(("Save " + Path(name)).c_str()); }
    int Load(const std::string& name) { return VSDK_ParseMessage(("Load " + Path(name)).c_str()); }

    // Looks the active scene up at each call, so it follows a load that makes another scene
    // active. It needs an active scene, as it dereferences the result.
    static Scene& TheScene() { return *FindActiveScene(); }
    // The number VSDK_AddModel returns is the model's index in the active scene, which is how the
    // reference is found.
    static Model& AddModel(const char* name) {
        const int index = VSDK_AddModel(name);
        EXPECT_GE(index, 0);
        return *TheScene().models[static_cast<uint32_t>(index)];
    }
    // Puts the sphere into the model directly, without a host call. The radius goes through
    // SetParameter, the same named access by which other tests read it back.
    static void AddSphere(const char* name, float radius) {
        Model& model = AddModel(name);
        auto* sphere = static_cast<Sphere*>(ModuleTemplate::NewObjectOf<Sphere>());
        sphere->SetParameter("Radius", ParameterValue::Real(radius), nullptr);
        model.surface = Handle<Surface>(sphere);
    }
    // A mesh of count vertices on a line, each of at most six significant digits.
    static void AddMesh(const char* name, unsigned count) {
        const int model = VSDK_AddModel(name);
        std::vector<float> points(3 * count);
        for (unsigned i = 0; i < count; ++i) {
            // Steps of 0.25 are exact in a float. The largest mesh in these tests ends at 19999 *
            // 0.25 = 4999.75, which is six digits, so writing it as text loses nothing.
            points[3 * i] = 0.25f * static_cast<float>(i);
            points[3 * i + 1] = -1.5f;
            points[3 * i + 2] = static_cast<float>(i % 7);
        }
        std::vector<int> indices;
        // Each triangle takes three vertices of its own: 9 vertices give (0,1,2), (3,4,5) and
        // (6,7,8). Leftover vertices stay without a face, and adding 2 to i, instead of taking it
        // from count, keeps the unsigned comparison right for counts below 2.
        for (unsigned i = 0; i + 2 < count; i += 3)
            indices.insert(indices.end(), {int(i), int(i + 1), int(i + 2)});
        // The model first gets a mesh as its surface, then the vertices, then the faces that refer
        // to those vertices by number.
        ASSERT_EQ(VSDK_SetModelTriangularMesh(model), 1);
        ASSERT_EQ(VSDK_SetMeshVertexList(model, count,
                                         reinterpret_cast<const float(*)[3]>(points.data())),
                  1);
        ASSERT_EQ(
            VSDK_SetMeshIndexList(model, static_cast<unsigned>(indices.size()), indices.data()), 1);
    }
    // Lists the names in scene order, so a comparison also checks that loading keeps the order.
    // The length is passed along, so the name is not cut at a zero byte.
    static std::vector<std::string> ModelNames() {
        std::vector<std::string> names;
        for (const Handle<Model>& model : TheScene().models)
            names.emplace_back(model->GetLabel().CStr(), model->GetLabel().Length());
        return names;
    }
    // A scene with a sphere, a mesh and a camera. The sun is off the zenith, where its
    // direction text (signed zeros of an undefined azimuth) does not read back the same.
    void BuildScene() {
        ASSERT_TRUE(TheScene().globalSettings->SetParameter("Sun Direction",
                                                            ParameterValue("1 1 1"), nullptr));
        // The order fixes the numbers that tests use later: ball is model 0, mesh is model 1, and
        // the camera is number 0.
        AddSphere("ball", 2.5f);
        AddMesh("mesh", 9);
        ASSERT_GE(VSDK_AddPinholeCamera("camera"), 0);
    }

    // The error line of an archive in the folder that is damaged in the given way.
    std::string ZipProblem(const std::string& name, const char* what) const {
        return "Error: \"" + Path(name) + "\" " + what + "\n";
    }
    // Shared by the tests that damage compressed bytes, which expect the same wording for
    // different kinds of damage.
    static constexpr const char* kBadDeflate =
        "is damaged: the compressed data of its first member can not be unpacked.";

    fs::path folder;
    // Points to the log of the engine that Start brought up last; Start sets it anew.
    Log* log = nullptr;
};

// Saves, loads and saves again under one name. The name has to stay the same because the file's
// first line holds its path, and only then can the whole file be compared, that line included.
TEST_F(XmlFiles, KernelFileSavedLoadedAndSavedAgainIsByteIdentical) {
    BuildScene();
    ASSERT_EQ(Save("k.xml"), 1);
    const std::string first = ReadFile(Path("k.xml"));
    ASSERT_EQ(Load("k.xml"), 1) << log->written;
    ASSERT_NE(FindActiveScene(), nullptr) << log->written;
    EXPECT_EQ(ModelNames(), (std::vector<std::string>{"ball", "mesh"}));
    ASSERT_EQ(Save("k.xml"), 1);
    EXPECT_EQ(ReadFile(Path("k.xml")), first);

    std::istringstream lines(first);
    std::string line1, line2;
    std::getline(lines, line1);
    std::getline(lines, line2);
    EXPECT_EQ(line1, "<!-- \"" + Path("k.xml") + "\" -->");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with this text. The kernel's own name follows and is left open.
    EXPECT_EQ(line2.rfind("<Root Label=\"Default Kernel\" Name=", 0), 0u) << line2;
    EXPECT_NE(line2.find(" Type=\"Kernel\">"), std::string::npos) << line2;
    EXPECT_TRUE(fs::exists(Path("k.xml")));
    // Looks for a leftover under a name that a temporary file might bear next to the target.
    EXPECT_FALSE(fs::exists(Path("k_tmp.xml")));
}

// The type comes from the Root element and not from the name: an XML declaration ahead of it is
// skipped, while a file without a Root and a file that does not exist both give 0.
TEST_F(XmlFiles, FileTypeIsTheKindOfTheRoot) {
    ASSERT_EQ(Save("k.xml"), 1);
    WriteFile(
        Path("scene.xml"),
        "<?xml version=\"1.0\"?>\n<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n</Root>\n");
    // An Object carries a Type attribute as well, but it must not be taken for that of a Root.
    WriteFile(Path("none.xml"),
              "<Object Identifier=\"a\" Label=\"b\" Name=\"c\" Type=\"Scene\">\n");
    XMLModeller modeller;
    modeller.SetKernel(ProcessKernel());
    EXPECT_EQ(modeller.GetFileType(Path("k.xml").c_str()), ModuleType::kKernel);
    EXPECT_EQ(modeller.GetFileType(Path("scene.xml").c_str()), ModuleType::kScene);
    EXPECT_EQ(modeller.GetFileType(Path("none.xml").c_str()), 0u);
    EXPECT_EQ(modeller.GetFileType(Path("missing.xml").c_str()), 0u);

    ASSERT_EQ(VSDK_OpenScene(Path("scene.xml").c_str()), 1) << log->written;
    EXPECT_EQ(std::string(TheScene().GetLabel().CStr()), "T");
    // The text starts out as "x" so that the test can tell a phase that was emptied from one that
    // was never touched.
    String phase("x");
    EXPECT_EQ(modeller.GetProgress(&phase), 0.0f);
    EXPECT_TRUE(phase.IsEmpty());
}

// The decision rests on the name alone, as none of these files exists. An empty stem as in ".xml"
// is accepted, and a dot in a folder name does not count as the start of the ending.
TEST_F(XmlFiles, NamesEndInXmlOrVzxInAnyCase) {
    const XMLModeller modeller;
    for (const char* name : {"a.xml", "a.XML", "b.Vzx", ".xml", "dir.x/k.vzx"})
        EXPECT_TRUE(modeller.CanImport(name) && modeller.CanExport(name)) << name;
    // With "or" inside EXPECT_FALSE the check fails as soon as either import or export accepts the
    // name.
    for (const char* name : {"a.xml.bak", "xml", "", "a.zip"})
        EXPECT_FALSE(modeller.CanImport(name) || modeller.CanExport(name)) << name;
}

TEST_F(XmlFiles, ZippedSaveHoldsOneMemberWithThePlainText) {
    BuildScene();
    // The dot in the folder's name checks that the member's name is built from the last path
    // component and its ending, giving scene.xml and not something cut at "a".
    fs::create_directories(folder / "a.dir");
    ASSERT_EQ(Save("a.dir/scene.vzx"), 1);
    ASSERT_EQ(Save("a.dir/plain.xml"), 1);
    const auto members = ReadZip(Path("a.dir/scene.vzx"));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].first, "scene.xml");
    // The archive's text and the plain save were written under different paths, so they can agree
    // only from the second line on.
    EXPECT_EQ(FromLine2(members[0].second), FromLine2(ReadFile(Path("a.dir/plain.xml"))));
    // The comment in the member names the archive that was asked for, not the member or a
    // temporary file.
    EXPECT_EQ(members[0].second.rfind("<!-- \"" + Path("a.dir/scene.vzx") + "\" -->\n", 0), 0u);
    EXPECT_FALSE(fs::exists(Path("a.dir/scene_tmp.xml")));

    // Upper case is zipped too, so that the file opens again.
    ASSERT_EQ(Save("K.VZX"), 1);
    // The member keeps the case of the stem, while its ending is written in lower case: K.VZX
    // holds K.xml.
    ASSERT_EQ(ReadZip(Path("K.VZX")).size(), 1u);
    EXPECT_EQ(ReadZip(Path("K.VZX"))[0].first, "K.xml");
    Restart();
    ASSERT_EQ(Load("K.VZX"), 1) << log->written;
    EXPECT_EQ(ModelNames(), (std::vector<std::string>{"ball", "mesh"}));
}

// The first member is read whatever it is called, here x.txt, and a further member is ignored even
// though its name ends in .xml.
TEST_F(XmlFiles, ZipsOfOtherWritersLoadTheirFirstMember) {
    const std::string scene =
        "<Root Label=\"Scene\" Name=\"Z\" Type=\"Scene\">\n"
        "<Object Identifier=\"./Models/first\" Label=\"Default Model\" Name=\"first\" "
        "Type=\"Model\">\n"
        "</Object>\n</Root>\n";
    std::string second = scene;
    second.replace(second.find("first"), 5, "other");
    WriteZip(Path("two.vzx"), {{"x.txt", scene}, {"y.xml", second}});
    ASSERT_EQ(VSDK_OpenScene(Path("two.vzx").c_str()), 1) << log->written;
    EXPECT_EQ(ModelNames(), (std::vector<std::string>{"first"}));
}

// Checks that text is neither lost nor doubled when a member is too long to be held at once: a
// mesh of many short numbers, one very long name and a short model behind them.
TEST_F(XmlFiles, MembersLargerThanTheWindowComeBackExactly) {
    // At 200000 characters this one value is by itself longer than the 131071 bytes the test asks
    // for below, so it can not fit in one piece.
    const std::string longName(200000, 'n');
    AddMesh("big", 20000);
    AddModel(longName.c_str());
    AddModel("after");
    ASSERT_EQ(Save("big.vzx"), 1);
    // Keeps the test meaningful: with a smaller member the checks that follow would pass without
    // touching the case.
    ASSERT_GT(ReadZip(Path("big.vzx"))[0].second.size(), 131071u);
    // Kept as an object and not as a reference, because Restart ends the engine that owns the
    // mesh.
    const Array<Point3D> vertices =
        static_cast<TriangularMesh&>(*TheScene().models[0]->surface).GetVertexList();

    Restart();
    ASSERT_EQ(Load("big.vzx"), 1) << log->written;
    ASSERT_EQ(ModelNames(), (std::vector<std::string>{"big", longName, "after"}));
    const auto& mesh = static_cast<TriangularMesh&>(*TheScene().models[0]->surface);
    const Array<Point3D>& back = mesh.GetVertexList();
    ASSERT_EQ(back.Size(), 20000);
    for (uint32_t i = 0; i < 20000; ++i) {
        // Exact comparison is right here, since AddMesh picks coordinates that survive being
        // written as text. The y value is the same for all vertices and would show no shift, so x
        // and z are compared.
        ASSERT_EQ(back[i].x, vertices[i].x) << i;
        ASSERT_EQ(back[i].z, vertices[i].z) << i;
    }
    // 20000 / 3 is 6666 in whole numbers, so 19998 indices are expected; the last two vertices
    // belong to no triangle.
    EXPECT_EQ(mesh.GetIndexList().Size(), 3 * (20000 / 3));
}

// A save must pick a temporary name that is not taken. Files of the user's with likely names are
// neither overwritten nor removed, for plain and zipped saves alike.
TEST_F(XmlFiles, FilesNamedLikeTemporariesSurviveSaves) {
    BuildScene();
    const std::string mine = "my own notes\n";
    for (const char* name : {"k_tmp.xml", "z_tmp.xml", "k.xml.tmp"})
        WriteFile(Path(name), mine);
    ASSERT_EQ(Save("k.xml"), 1) << log->written;
    ASSERT_EQ(Save("z.vzx"), 1) << log->written;
    for (const char* name : {"k_tmp.xml", "z_tmp.xml", "k.xml.tmp"})
        EXPECT_EQ(ReadFile(Path(name)), mine) << name;
    // The complete listing also shows that the saves left no file of their own behind under some
    // other name.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"k.xml", "k.xml.tmp", "k_tmp.xml", "z.vzx", "z_tmp.xml"}));
    for (const char* name : {"k.xml", "z.vzx"}) {
        SCOPED_TRACE(name);
        // Loading into a fresh engine shows that the saves beside those files were complete, and
        // not just that the files exist.
        Restart();
        ASSERT_EQ(Load(name), 1) << log->written;
        EXPECT_EQ(ModelNames(), (std::vector<std::string>{"ball", "mesh"}));
    }
}

// Lowers the process's file size limit, so that writes beyond it fail, until destroyed.
class FileSizeLimit {
  public:
    // Reads the old limit before changing it. A write past the limit raises SIGXFSZ, which ends
    // the process by default; with the signal ignored the write fails with an error that the save
    // can report.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from a copy keeps the hard limit, so the destructor may raise the soft limit
        // back to where it was.
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit goes back first and the signal handling second, so there is no moment in which the
    // low limit is in force and the signal can end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    // A copy would restore the limit when it is destroyed, while the original still counts on the
    // lowered one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Tests must ask this first: without the lowered limit a save would succeed and replace the
    // files that are meant to be kept.
    bool IsSet() const { return m_set; }

  private:
    // The soft and hard limits as they were before the constructor ran, needed whole by the
    // destructor.
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
    bool m_set = false;
};

// Tests run as root, whom a read-only folder does not stop: a save fails here because the
// target is a folder, or because the file cannot grow.
TEST_F(XmlFiles, FailedSaveKeepsTheOldFilesAndLeavesNoTemporaries) {
    constexpr const char* kCouldNotWrite = "Error: Could not write file \"";
    AddModel("old");
    ASSERT_EQ(Save("k.xml"), 1);
    ASSERT_EQ(Save("k.vzx"), 1);
    // The contents to be preserved, taken before the scene changes, so that a partial or a
    // complete overwrite would both be noticed.
    const std::string plain = ReadFile(Path("k.xml")), zipped = ReadFile(Path("k.vzx"));
    fs::create_directory(Path("d.xml"));
    fs::create_directory(Path("d.vzx"));
    // Makes the scene differ from the saved files and large enough for both forms, plain and
    // zipped, to run past the 4096 bytes allowed below.
    AddMesh("new", 3000);
    // Taken after the two folders are made, so they belong to the expected listing and any further
    // name is a leftover.
    const std::vector<std::string> before = Entries();

    for (const char* name : {"d.xml", "d.vzx"}) {
        SCOPED_TRACE(name);
        log->written.clear();
        EXPECT_EQ(Save(name), 0);
        EXPECT_EQ(log->written, kCouldNotWrite + Path(name) + "\".\n");
        EXPECT_TRUE(fs::is_directory(Path(name)));
        // The folder must also be empty, so that a temporary file placed inside the target would
        // not go unseen.
        EXPECT_TRUE(fs::is_empty(Path(name)));
    }
    EXPECT_EQ(Entries(), before);

    {
        // The limit holds for the whole process, so this block keeps it to the two saves and lifts
        // it before the files are compared.
        constexpr rlim_t kLimit = 4096;
        const FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.IsSet());
        for (const char* name : {"k.xml", "k.vzx"}) {
            SCOPED_TRACE(name);
            log->written.clear();
            EXPECT_EQ(Save(name), 0);
            EXPECT_EQ(log->written, kCouldNotWrite + Path(name) + "\".\n");
        }
    }
    EXPECT_EQ(ReadFile(Path("k.xml")), plain);
    EXPECT_EQ(ReadFile(Path("k.vzx")), zipped);
    EXPECT_EQ(Entries(), before);
}

// Each broken file must make the open return 0, write exactly one line and leave the active scene
// as it was, down to its models. Most cases are cut or altered from good saves, the others are
// written by hand.
TEST_F(XmlFiles, BrokenFilesFailWithOneLineAndKeepTheActiveScene) {
    BuildScene();
    ASSERT_EQ(Save("good.xml"), 1);
    ASSERT_EQ(Save("good.vzx"), 1);
    const std::string plain = ReadFile(Path("good.xml"));
    const std::string zipped = ReadFile(Path("good.vzx"));
    // The byte changed is at offset 30 + 8 + 40 = 78, which is 40 bytes into the compressed data;
    // the headers and the name stay intact, so the archive still opens.
    std::string flipped = zipped;
    // The compressed data starts after the 30-byte local header and the member's name.
    flipped[30 + std::string("good.xml").size() + 40] ^= 0x5a;

    // Opens a scene, a model and a mesh, and the text named end closes them again, so that a case
    // has to supply just the parameter in between.
    const std::string start =
        "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n"
        "<Object Identifier=\"./Models/m\" Label=\"Default Model\" Name=\"m\" "
        "Type=\"Model\">\n"
        "<Object Identifier=\"Surface\" Label=\"Triangular Mesh\" Name=\"\" "
        "Type=\"Surface\">\n";
    const std::string end = "</Object>\n</Object>\n</Root>\n";
    // Opens 100000 objects inside each other and closes none. The reader has to stop at its depth
    // limit, long before the missing end tags could be noticed.
    std::string nested = "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n";
    for (int i = 0; i < 100000; ++i)
        nested +=
            "<Object Identifier=\"./Models/m\" Label=\"Default Model\" Name=\"m\" "
            "Type=\"Model\">\n";

    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    // The inner search finds the Root line and the outer one its line break, so root.xml ends
    // right behind that line. A zip's directory is at its end, so half an archive is not
    // recognised as one. The vertex list in huge.xml announces 4000000000 points and holds 2,
    // which counts as an early end. The unknown list type in point4d.xml logs a mere warning, yet
    // the open fails, unlike a refused value.
    const Case cases[] = {
        {"noroot.xml", "<Object>\nno root here\n", kEarlyEnd},
        {"half.xml", plain.substr(0, plain.size() / 2), kEarlyEnd},
        {"root.xml", plain.substr(0, plain.find("\n", plain.find("<Root")) + 1), kEarlyEnd},
        {"half.vzx", zipped.substr(0, zipped.size() / 2),
         "Error: \"" + Path("half.vzx") + "\" is not a zip archive.\n"},
        {"flipped.vzx", flipped, ZipProblem("flipped.vzx", kBadDeflate)},
        {"huge.xml",
         start +
             "<Parameter Name=\"Vertex List\" Type=\"Point3D List\" Value=\"4000000000\">\n"
             "<P xyz=\"1 2 3\"/>\n<P xyz=\"4 5 6\"/>\n</Parameter>\n" +
             end,
         kEarlyEnd},
        {"deep.xml", nested, "Error: Objects nested deeper than 256 levels.\n"},
        {"point4d.xml",
         start +
             "<Parameter Name=\"Vertex List\" Type=\"Point4D List\" Value=\"1\">\n"
             "<P xyzw=\"1 2 3 4\"/>\n</Parameter>\n" +
             end,
         "Warning: Unknown type \"Point4D List\" of parameter \"Vertex List\"\n"},
    };
    // The address is kept to check that the very same scene object stays active, not an equal one
    // loaded in its place.
    const Scene* active = &TheScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(c.name), c.text);
        // Cleared right before the open, so that the comparison sees the lines of this case alone.
        log->written.clear();
        EXPECT_EQ(VSDK_OpenScene(Path(c.name).c_str()), 0);
        EXPECT_EQ(log->written, c.line);
        EXPECT_EQ(&TheScene(), active);
        EXPECT_EQ(ModelNames(), (std::vector<std::string>{"ball", "mesh"}));
    }
}

// Alters a good archive at chosen places, so that each kind of damage is met by itself, and
// expects a message that tells the kinds apart and holds the file's path.
TEST_F(XmlFiles, DamagedArchivesSayWhatIsWrongAndNameTheFile) {
    BuildScene();
    ASSERT_EQ(Save("good.vzx"), 1);
    const std::string zipped = ReadFile(Path("good.vzx"));
    // The compressed data follows the 30-byte local header and the member's name.
    const size_t data = 30 + std::string("good.xml").size();
    // These are the zip signatures of a central directory entry and of the end record that closes
    // the directory. The cuts and changes below are placed relative to them.
    const size_t directory = zipped.find("PK\x01\x02");
    const size_t directoryEnd = zipped.find("PK\x05\x06");
    ASSERT_NE(directory, std::string::npos);
    ASSERT_NE(directoryEnd, std::string::npos);

    // In a central directory entry the CRC-32 starts at byte 16. Flipping one bit there leaves the
    // compressed data good, so the member unpacks and only the comparison afterwards fails.
    std::string badChecksum = zipped;
    // The checksum the central directory keeps for the member.
    badChecksum[directory + 16] ^= 0x01;
    // A deflate block starts with one bit for "last block" and two bits for its type, lowest bits
    // first. The byte 0xff sets all three, which makes the type 3.
    std::string badDeflate = zipped;
    // Block type 3 is reserved: no inflater takes it.
    badDeflate[data] = static_cast<char>(0xff);
    // The directory's end record promises more entries than the file holds.
    std::string shortDirectory = zipped.substr(0, directory) + zipped.substr(directoryEnd);
    // An archive of no members is its end record alone.
    const std::string none = std::string("PK\x05\x06") + std::string(18, '\0');

    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    };
    // The text.vzx case is a valid plain scene under a zipped name: the ending decides how a file
    // is read, so it is refused. The none.vzx case is 4 + 18 = 22 bytes long, the size of an end
    // record without a comment.
    const Case cases[] = {
        {"text.vzx", "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n</Root>\n",
         ZipProblem("text.vzx", "is not a zip archive.")},
        {"checksum.vzx", badChecksum,
         ZipProblem("checksum.vzx", "is damaged: a checksum of its first member does not match.")},
        {"deflate.vzx", badDeflate, ZipProblem("deflate.vzx", kBadDeflate)},
        {"directory.vzx", shortDirectory,
         ZipProblem("directory.vzx",
                    "is damaged: its zip directory is cut short or does not match its contents.")},
        {"none.vzx", none, ZipProblem("none.vzx", "is a zip archive without members.")},
    };
    const Scene* active = &TheScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(c.name), c.bytes);
        log->written.clear();
        EXPECT_EQ(VSDK_OpenScene(Path(c.name).c_str()), 0);
        EXPECT_EQ(log->written, c.line);
        EXPECT_EQ(&TheScene(), active);
    }
}

// Special files and folders must be refused before anything is read from them, with the path in
// the message, for plain and zipped names alike.
TEST_F(XmlFiles, NamesThatAreNoRegularFilesFailAtOnceWithTheirName) {
    BuildScene();
    const Scene* active = &TheScene();
    for (const char* name : {"fifo.xml", "fifo.vzx", "folder.xml", "folder.vzx"}) {
        SCOPED_TRACE(name);
        const bool fifo = std::string(name).rfind("fifo", 0) == 0;
        // The guard exists in the passes for FIFOs alone and ends with its pass, so it covers the
        // open and the checks after it.
        std::optional<test_support::FifoGuard> guard;
        if (fifo) {
            guard.emplace(Path(name));
        } else {
            fs::create_directories(Path(name));
        }
        log->written.clear();
        // A FIFO without a writer would block an open that waits for one.
        EXPECT_EQ(VSDK_OpenScene(Path(name).c_str()), 0);
        EXPECT_EQ(log->written, "Error: \"" + Path(name) + "\" " +
                                    (fifo ? "is not a regular file" : "is a folder") + ".\n");
        EXPECT_EQ(&TheScene(), active);
    }
}

// The size of an archive says little about the size of its text, so the limit has to apply while
// unpacking. Two ways of reading are tried: an attribute read as one value, and a number inside a
// list.
TEST_F(XmlFiles, ValuesBeyondTheTokenLimitAreRefusedWithoutReadingThemWhole) {
    // A little archive that unpacks to one attribute just past the limit.
    const std::string head = "<Root Label=\"Scene\" Name=\"";
    std::string text;
    // Reserves room for the beginning, the long value and the ending at once, so that the string
    // is not moved repeatedly while it grows.
    text.reserve(head.size() + kMaxTokenLength + 64);
    text = head;
    // One character more than the limit, the smallest length that is refused.
    text.append(kMaxTokenLength + 1, 'n');
    text += "\" Type=\"Scene\">\n</Root>\n";
    WriteZip(Path("long.vzx"), {{"long.xml", text}});
    text = std::string();
    // A run of one letter packs so well that the archive stays below 1 MiB, which confirms that
    // the case really is a small file with a large value.
    ASSERT_LT(fs::file_size(Path("long.vzx")), 1u << 20);

    // And a number of a list, which the list reader takes from the stream itself.
    text =
        "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n"
        "<Object Identifier=\"./Models/m\" Label=\"Default Model\" Name=\"m\" "
        "Type=\"Model\">\n"
        "<Object Identifier=\"Surface\" Label=\"Triangular Mesh\" Name=\"\" "
        "Type=\"Surface\">\n"
        "<Parameter Name=\"Vertex List\" Type=\"Point3D List\" Value=\"1\">\n<P xyz=\"1 ";
    // A number taken straight from the stream may run past the limit by kRunAllowance characters,
    // so the smallest refused length is one more than both together.
    text.append(kMaxTokenLength + XMLReader::kRunAllowance + 1, '7');
    text += " 3\"/>\n</Parameter>\n</Object>\n</Object>\n</Root>\n";
    WriteZip(Path("number.vzx"), {{"number.xml", text}});
    text = std::string();

    for (const char* name : {"long.vzx", "number.vzx"}) {
        SCOPED_TRACE(name);
        log->written.clear();
        EXPECT_EQ(VSDK_OpenScene(Path(name).c_str()), 0);
        // Both cases give the same line. It names the limit without the allowance, also where the
        // allowance applied.
        EXPECT_EQ(log->written, "Error: \"" + Path(name) + "\" holds a value longer than " +
                                    std::to_string(kMaxTokenLength) +
                                    " characters; it is not read.\n");
    }
}

// Uses the reader without an engine and with a tiny limit, so that both sides of the boundary can
// be tried on one short file.
TEST(XmlReader, AValuePastTheLimitEndsTheInputAndIsNamed) {
    const fs::path path =
        fs::temp_directory_path() / ("vsdk_xml_reader_" + std::to_string(::getpid()) + ".xml");
    WriteFile(path, "<Root Label=\"" + std::string(100, 'L') + "\" Name=\"short\">\n");
    // The label is 100 characters long: a limit of 100 still takes it and 99 does not, so the
    // limit itself is an allowed length.
    for (const size_t limit : {100u, 99u}) {
        SCOPED_TRACE(limit);
        // Each pass needs a reader of its own, as a value past the limit ends the input for good.
        XMLReader reader;
        reader.SetMaxValueLength(limit);
        ASSERT_TRUE(reader.OpenPlain(path.c_str()));
        String value;
        // The calls follow the file piece by piece: the bracket, the bare word Root, which ends at
        // the blank, then the attribute's name, the equals sign and the quoted text.
        reader.Skip("<");
        reader.ReadValue(value);
        EXPECT_EQ(value, "Root");
        reader.Skip("Label");
        reader.Skip("=");
        reader.ReadValue(value);
        if (limit == 100) {
            EXPECT_EQ(value.Length(), 100u);
            EXPECT_FALSE(reader.End());
            EXPECT_TRUE(reader.DescribeProblem().IsEmpty());
        } else {
            // No shortened text is handed out. The input counts as ended although the Name
            // attribute still follows, so a caller that checks End stops here.
            EXPECT_TRUE(value.IsEmpty());
            EXPECT_TRUE(reader.End());
            EXPECT_EQ(std::string(reader.DescribeProblem().CStr()),
                      "Error: \"" + path.string() +
                          "\" holds a value longer than 99 characters; it is not read.\n");
        }
    }
    fs::remove(path);
}

TEST(XmlReader, ANumberPastTheLimitEndsTheInputBeforeItIsGathered) {
    const fs::path path =
        fs::temp_directory_path() / ("vsdk_xml_number_" + std::to_string(::getpid()) + ".xml");
    // The list reader takes numbers straight from the stream, past the token reader.
    const size_t run = 100 + XMLReader::kRunAllowance;
    // Holds a normal number, a run of exactly the allowed length, one that is a character longer,
    // and a 2 that must stay out of reach. Zeros keep the long runs at the value 0; other digits
    // would overflow a double.
    WriteFile(path, "1.5 " + std::string(run, '0') + " " + std::string(run + 1, '0') + " 2\n");
    XMLReader reader;
    reader.SetMaxValueLength(100);
    ASSERT_TRUE(reader.OpenPlain(path.c_str()));
    double number = 1;
    EXPECT_TRUE(reader.Stream() >> number);
    EXPECT_EQ(number, 1.5);
    // The run of the allowed length reads as 0, which differs from the 1.5 left by the read
    // before, so the variable was really set.
    EXPECT_TRUE(reader.Stream() >> number);
    EXPECT_EQ(number, 0.0);
    EXPECT_FALSE(reader.End());
    EXPECT_TRUE(reader.DescribeProblem().IsEmpty());
    // The longer run ends the input where it passes the limit: the 2 after it is never read.
    reader.Stream() >> number;
    // Whether the shortened run still gave a number is left open. What counts is that the input
    // has ended, that the next read fails and that the problem is described.
    EXPECT_TRUE(reader.End());
    EXPECT_FALSE(reader.Stream() >> number);
    EXPECT_EQ(std::string(reader.DescribeProblem().CStr()),
              "Error: \"" + path.string() +
                  "\" holds a value longer than 100 characters; it is not read.\n");
    fs::remove(path);
}

// One file mixes an unknown object, a parameter inside it and a parameter with a misspelled type.
// Each costs one warning, in the order of the file, and model b behind them still loads.
TEST_F(XmlFiles, UnknownObjectsAndRefusedParametersAreWarningsAndTheRestLoads) {
    const std::string text =
        "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n"
        "<Object Identifier=\"./Models/a\" Label=\"Default Model\" Name=\"a\" Type=\"Model\">\n"
        "<Object Identifier=\"Material\" Label=\"No Such Material\" Name=\"m\" "
        "Type=\"Material\">\n"
        "<Parameter Name=\"Shininess\" Type=\"Real\" Value=\"5\"/>\n"
        "</Object>\n"
        "<Object Identifier=\"Surface\" Label=\"Sphere\" Name=\"\" Type=\"Surface\">\n"
        "<Parameter Name=\"Radius\" Type=\"Real\" Value=\"3\"/>\n"
        "<Parameter Name=\"Radius\" Type=\"real\" Value=\"4\"/>\n"
        "</Object>\n"
        "</Object>\n"
        "<Object Identifier=\"./Models/b\" Label=\"Default Model\" Name=\"b\" Type=\"Model\">\n"
        "</Object>\n"
        "</Root>\n";
    WriteFile(Path("t.xml"), text);
    log->written.clear();
    ASSERT_EQ(VSDK_OpenScene(Path("t.xml").c_str()), 1);
    // The unknown material is skipped with its contents, so its Shininess has no object to go to
    // and warns too. The sphere has an empty name, so its warning uses the label instead.
    EXPECT_EQ(log->written,
              "Warning: Unknown object \"No Such Material\" of type \"Material\"\n"
              "Warning: Can not set parameter Shininess of object m\n"
              "Warning: Can not set parameter Radius of object Sphere\n");
    EXPECT_EQ(ModelNames(), (std::vector<std::string>{"a", "b"}));
    ParameterValue radius;
    ASSERT_TRUE(TheScene().models[0]->surface->GetParameter("Radius", radius, nullptr));
    // Type names are case-sensitive: the line with "Real" sets 3 and the later one with "real" is
    // refused, so 4 does not replace it.
    EXPECT_EQ(radius.GetReal(), 3.0f);
}

// A text holding one kind of quote can be enclosed in the other kind and comes back unchanged. The
// model named after shows that the reader finds its place again behind such texts.
TEST_F(XmlFiles, TextsHoldingQuotesComeBack) {
    AddModel("say \"hi\"");
    AddModel("it's");
    AddModel("it's \"both\"");
    AddModel("after");
    log->written.clear();
    ASSERT_EQ(Save("q.xml"), 1);
    // A text of both quote kinds cannot be enclosed: its double quotes become apostrophes.
    EXPECT_EQ(log->written,
              "Warning: Could not serialize parameter Identifier of object it's \"both\"\n");
    Restart();
    ASSERT_EQ(Load("q.xml"), 1) << log->written;
    EXPECT_EQ(ModelNames(),
              (std::vector<std::string>{"say \"hi\"", "it's", "it's 'both'", "after"}));
}

// The image of the active scene at 64x48, as the engine's float image holds it.
std::vector<float> RenderImage() {
    EXPECT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""), 1);
    EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    int width = 0, height = 0;
    float* pixels = nullptr;
    float scale = 0;
    // An empty result tells the caller that there is no image; the test checks for it before it
    // compares anything.
    if (VSDK_GetImage(&width, &height, &pixels, &scale) != 1 || pixels == nullptr) return {};
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // Copies 3 values per pixel, 3 * 64 * 48 = 9216 floats, so the scaling below works on the copy
    // and the result outlives a restart of the engine.
    std::vector<float> image(pixels, pixels + 3 * width * height);
    for (float& value : image)
        value *= scale;
    return image;
}

// Compares rendered images and not texts, so a setting lost in the file shows up if it affects the
// picture. The camera and its size are not set again after the load and have to come from the
// file.
TEST_F(XmlFiles, SceneSavedBeforeARestartRendersTheSameImage) {
    BuildScene();
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 1);
    // The twelve numbers are three rows of four, the last of each row being the position: the
    // camera is at (0, -6, 0), outside the ball of radius 2.5 around the origin.
    const float frame[12] = {1, 0, 0, 0, 0, 0, 1, -6, 0, -1, 0, 0};
    ASSERT_EQ(VSDK_SetCameraFrame(0, frame), 1);
    const float white[3] = {1, 1, 1}, sky[3] = {0.4f, 0.6f, 0.9f};
    ASSERT_EQ(VSDK_SetRGBParameter("./Scenes/S/Default Global Settings/Ambient Light", white), 1);
    ASSERT_EQ(VSDK_SetRGBParameter("./Scenes/S/Default Global Settings/Background Color", sky), 1);
    // The messages run in this order because each changes what the next path goes through: the
    // Null Material becomes a Whitted Material, whose Ambient then gets the texture that is
    // coloured below.
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/ball/Null Material/Set Whitted Material"), 1);
    ASSERT_EQ(
        VSDK_ParseMessage("./Scenes/S/Models/ball/Whitted Material/Ambient/Set Constant Texture"),
        1);
    const float red[3] = {0.8f, 0.1f, 0.2f};
    ASSERT_EQ(VSDK_SetRGBParameter(
                  "./Scenes/S/Models/ball/Whitted Material/Ambient/Constant Texture/Color", red),
              1);
    const std::vector<float> before = RenderImage();
    ASSERT_FALSE(before.empty());
    // Both the ball and the background are in view.
    EXPECT_NE(std::find(before.begin(), before.end(), 0.8f), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), 0.9f), before.end());
    ASSERT_EQ(Save("s.vzx"), 1);

    Restart();
    ASSERT_EQ(Load("s.vzx"), 1) << log->written;
    // The images must agree float by float, without a tolerance, so rendering has to give the same
    // result in both engines.
    EXPECT_EQ(RenderImage(), before);
}

// Loads the zipped save and compares plain saves made before and after. The focal length is set by
// hand, so at least one camera value has to come from the file.
TEST_F(XmlFiles, SceneSavedBeforeARestartComesBackTheSame) {
    BuildScene();
    ASSERT_EQ(VSDK_SetRealParameter("./Scenes/S/Cameras/camera/Focal Length (mm)", 35.5f), 1);
    ASSERT_EQ(Save("s.vzx"), 1);
    ASSERT_EQ(Save("before.xml"), 1);
    Restart();
    ASSERT_EQ(Load("s.vzx"), 1) << log->written;
    ASSERT_EQ(Save("after.xml"), 1);
    EXPECT_EQ(FromLine2(ReadFile(Path("after.xml"))), FromLine2(ReadFile(Path("before.xml"))));
}

// Values a hand-edited file or a host may hold that are no number of their kind.
constexpr const char* kOddTexts[] = {"abc", "yes", "big",   "1.5abc", "1,5",
                                     "nan", "inf", "1e309", "0x10",   ""};

// Puts one odd text into a list element, a point of the map channel, a frame, a boolean and a real
// number. Each of the five parameters is refused as a whole with its own warning, and the objects
// around them load.
TEST_F(XmlFiles, OddValuesInAFileKeepTheDefaultsAndWarnAndTheRestLoads) {
    // A text that merely starts like a number, such as 1.5abc or 1,5, is refused and not read in
    // part. 1e309 is beyond the largest double, about 1.8e308.
    for (const char* odd : kOddTexts) {
        SCOPED_TRACE(std::string("\"") + odd + "\"");
        const std::string v(odd);
        WriteFile(
            Path("odd.xml"),
            "<Root Label=\"Default Scene\" Name=\"T\" Type=\"Scene\">\n"
            "<Object Identifier=\"./Models/m\" Label=\"Default Model\" Name=\"m\" "
            "Type=\"Model\">\n"
            "<Object Identifier=\"Surface\" Label=\"Triangular Mesh\" Name=\"\" "
            "Type=\"Surface\">\n"
            "<Parameter Name=\"Vertex List\" Type=\"Point3D List\" Value=\"2\">\n"
            "<P xyz=\"0 0 0\"/>\n<P xyz=\"1 " +
                v +
                " 0\"/>\n</Parameter>\n"
                "</Object>\n"
                "<Parameter Name=\"Map Channel\" Type=\"Point2D List\" Value=\"1\">\n"
                "<P xy=\"" +
                v +
                " 1\"/>\n</Parameter>\n"
                "<Parameter Name=\"Frame\" Type=\"Transform\" Value=\"1 0 0 " +
                v +
                " 0 1 0 0 0 0 1 0 \"/>\n"
                "<Parameter Name=\"Visible\" Type=\"Boolean\" Value=\"" +
                v +
                "\"/>\n"
                "</Object>\n"
                "<Object Identifier=\"./Models/ball\" Label=\"Default Model\" Name=\"ball\" "
                "Type=\"Model\">\n"
                "<Object Identifier=\"Surface\" Label=\"Sphere\" Name=\"\" Type=\"Surface\">\n"
                "<Parameter Name=\"Radius\" Type=\"Real\" Value=\"" +
                v +
                "\"/>\n"
                "</Object>\n"
                "</Object>\n"
                "</Root>\n");
        log->written.clear();
        ASSERT_EQ(VSDK_OpenScene(Path("odd.xml").c_str()), 1) << log->written;
        EXPECT_EQ(log->written,
                  "Warning: Can not set parameter Vertex List of object Triangular Mesh\n"
                  "Warning: Can not set parameter Map Channel of object m\n"
                  "Warning: Can not set parameter Frame of object m\n"
                  "Warning: Can not set parameter Visible of object m\n"
                  "Warning: Can not set parameter Radius of object Sphere\n");
        ASSERT_EQ(ModelNames(), (std::vector<std::string>{"m", "ball"}));
        Model& mesh = *TheScene().models[0];
        // The odd text is the fourth of the frame's numbers, the x of the translation; it stays 0
        // because the frame was not taken over at all.
        EXPECT_EQ(mesh.frame.translation.x, 0.0f);
        EXPECT_TRUE(mesh.flags & Model::kVisible);
        // No map channel and an empty one both count as the untouched state.
        EXPECT_TRUE(mesh.mapChannel.IsEmpty() || mesh.mapChannel->Size() == 0);
        ParameterValue radius;
        ASSERT_TRUE(TheScene().models[1]->surface->GetParameter("Radius", radius, nullptr));
        // 1 is the radius of a sphere that was given none.
        EXPECT_EQ(radius.GetReal(), 1.0f);
    }
}

// A count that does not read as a whole number refuses the list, even if it starts with digits, as
// 2abc and 1.5 do. The reader still has to get past the two points that follow.
TEST_F(XmlFiles, ListCountsThatDoNotReadRefuseTheListAndTheRestLoads) {
    for (const char* count : {"abc", "2abc", "1.5", "1,5", "-1", "0x2", " two "}) {
        SCOPED_TRACE(std::string("\"") + count + "\"");
        WriteFile(Path("count.xml"),
                  "<Root Label=\"Default Scene\" Name=\"T\" Type=\"Scene\">\n"
                  "<Object Identifier=\"./Models/m\" Label=\"Default Model\" Name=\"m\" "
                  "Type=\"Model\">\n"
                  "<Parameter Name=\"Map Channel\" Type=\"Point2D List\" Value=\"" +
                      std::string(count) +
                      "\">\n"
                      "<P xy=\"0 1\"/>\n<P xy=\"2 3\"/>\n</Parameter>\n"
                      "<Parameter Name=\"Visible\" Type=\"Boolean\" Value=\"0\"/>\n"
                      "</Object>\n"
                      "</Root>\n");
        log->written.clear();
        ASSERT_EQ(VSDK_OpenScene(Path("count.xml").c_str()), 1) << log->written;
        EXPECT_EQ(log->written, "Warning: Can not set parameter Map Channel of object m\n");
        ASSERT_EQ(ModelNames(), (std::vector<std::string>{"m"}));
        const Model& model = *TheScene().models[0];
        EXPECT_TRUE(model.mapChannel.IsEmpty() || model.mapChannel->Size() == 0);
        // What follows the list is read in its place.
        EXPECT_FALSE(model.flags & Model::kVisible);
    }
}

// A kernel file with a changed tracer setting must load without warnings and save to the same
// text. A save of the scene alone must be refused when there is no active scene.
TEST_F(XmlFiles, SavedThreadedTracerAndRefusedSceneSaveReopenWithoutAWarning) {
    // Off the zenith, where the sun's direction text reads back the same.
    ASSERT_TRUE(
        TheScene().globalSettings->SetParameter("Sun Direction", ParameterValue("1 1 1"), nullptr));
    ASSERT_EQ(VSDK_SetDistributedRendering(2, false, 0, "", 0), 1) << log->written;
    ASSERT_EQ(Save("k.xml"), 1);
    const std::string saved = ReadFile(Path("k.xml"));
    ASSERT_NE(saved.find("<Parameter Name=\"Network Mode\" Type=\"String\" Value=\"None\"/>"),
              std::string::npos)
        << saved;
    log->written.clear();
    ASSERT_EQ(Load("k.xml"), 1) << log->written;
    // Looks for warnings alone and leaves other log lines open, so it does not depend on what else
    // a load reports.
    EXPECT_EQ(log->written.find("Warning: "), std::string::npos) << log->written;
    ASSERT_EQ(Save("again.xml"), 1);
    EXPECT_EQ(FromLine2(ReadFile(Path("again.xml"))), FromLine2(saved));

    // The scene alone, with no scene active: refused, the file already there kept.
    WriteFile(Path("s.xml"), saved);
    // From here on there is no active scene, so TheScene must not be called again in this test.
    ProcessKernel()->ActiveScene().Reset();
    log->written.clear();
    // Calls the kernel directly, because the flag that limits the save to the scene is given here.
    // The refusal has to come before the existing file is touched.
    EXPECT_FALSE(ProcessKernel()->Save(Path("s.xml").c_str(), Kernel::kSaveScene, nullptr));
    EXPECT_EQ(log->written,
              "Error: No active scene to save; \"" + Path("s.xml") + "\" is not written.\n");
    EXPECT_EQ(ReadFile(Path("s.xml")), saved);
}

// Does for the ray tracer's parameters in a kernel file what the test above does for a scene: an
// integer, one part of a colour and a boolean are refused, each with a warning. VSDK_OpenScene
// takes such a file as well.
TEST_F(XmlFiles, OddValuesInAKernelFileKeepTheDefaultsAndWarn) {
    const char* const tracer = "./Ray Tracers/Standard Ray Tracer/";
    for (const char* odd : kOddTexts) {
        SCOPED_TRACE(std::string("\"") + odd + "\"");
        const std::string v(odd);
        WriteFile(Path("odd.xml"),
                  "<Root Label=\"Default Kernel\" Name=\"\" Type=\"Kernel\">\n"
                  "<Object Identifier=\"./Ray Tracers/Standard Ray Tracer\" "
                  "Label=\"Standard Ray Tracer\" Name=\"Standard Ray Tracer\" "
                  "Type=\"Ray Tracer\">\n"
                  "<Parameter Name=\"Max Ray Tracing Depth\" Type=\"Integer\" Value=\"" +
                      v +
                      "\"/>\n"
                      "<Parameter Name=\"Irradiance Scale\" Type=\"RGB\" Value=\"1 " +
                      v +
                      " 1\"/>\n"
                      "<Parameter Name=\"Linear Lightflow\" Type=\"Boolean\" Value=\"" +
                      v +
                      "\"/>\n"
                      "</Object>\n"
                      "</Root>\n");
        log->written.clear();
        ASSERT_EQ(VSDK_OpenScene(Path("odd.xml").c_str()), 1) << log->written;
        // The three warnings must follow each other directly, but other lines may stand around
        // them, so this is a search and not a comparison.
        EXPECT_NE(log->written.find("Warning: Can not set parameter Max Ray Tracing Depth of "
                                    "object Standard Ray Tracer\n"
                                    "Warning: Can not set parameter Irradiance Scale of object "
                                    "Standard Ray Tracer\n"
                                    "Warning: Can not set parameter Linear Lightflow of object "
                                    "Standard Ray Tracer\n"),
                  std::string::npos)
            << log->written;
        // This and the two variables below start at values other than the expected defaults of 5,
        // 1 and true, so a getter that wrote nothing would be noticed.
        int depth = 0;
        ASSERT_EQ(VSDK_GetIntegerParameter((std::string(tracer) + "Max Ray Tracing Depth").c_str(),
                                           &depth),
                  1);
        EXPECT_EQ(depth, 5);
        float scale[3] = {};
        ASSERT_EQ(VSDK_GetRGBParameter((std::string(tracer) + "Irradiance Scale").c_str(), scale),
                  1);
        EXPECT_EQ(scale[1], 1.0f);
        bool lightflow = false;
        ASSERT_EQ(VSDK_GetBooleanParameter((std::string(tracer) + "Linear Lightflow").c_str(),
                                           &lightflow),
                  1);
        EXPECT_TRUE(lightflow);
    }
}

// Numbers no file could hold are refused wherever the host hands them in, so that what the
// engine saves afterwards reopens without a word and saves to the same text again.
TEST_F(XmlFiles, OddNumbersFromTheHostAreRefusedSoTheSavedSceneReopens) {
    BuildScene();
    const float up[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // The mesh has normals before the first save, so a refused call that replaced or cleared them
    // would change the second one.
    ASSERT_EQ(VSDK_SetMeshNormalList(1, 3, up), 1);
    ASSERT_EQ(Save("before.xml"), 1);
    const std::string radius = "./Scenes/S/Models/ball/Sphere/Radius";
    const std::string frame = "./Scenes/S/Models/ball/Frame";
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), infinity, -infinity}) {
        SCOPED_TRACE(odd);
        const float point[3] = {1, odd, 0};
        const float points[3][3] = {{0, 0, 0}, {1, odd, 0}, {0, 1, 0}};
        const float map[3][2] = {{0, 0}, {odd, 1}, {1, 1}};
        float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // Index 7 is the last number of the second row, the y of the position; the other eleven
        // are valid, so one bad number must be enough for a refusal.
        rows[7] = odd;
        EXPECT_EQ(VSDK_SetMeshVertexList(1, 3, points), 0);
        EXPECT_EQ(VSDK_SetMeshNormalList(1, 3, points), 0);
        EXPECT_EQ(VSDK_SetMeshVertex(1, 0, point), 0);
        EXPECT_EQ(VSDK_SetMeshNormal(1, 0, point), 0);
        EXPECT_EQ(VSDK_SetMapChannel(1, 3, map), 0);
        // The three calls put the odd value in turn into the points, the normals and the map
        // coordinates, with valid or absent values for the rest, so each argument is checked by
        // itself.
        EXPECT_EQ(VSDK_AddMeshFace(1, 3, points, nullptr, nullptr), 0);
        EXPECT_EQ(VSDK_AddMeshFace(1, 3, up, points, nullptr), 0);
        EXPECT_EQ(VSDK_AddMeshFace(1, 3, up, nullptr, map), 0);
        EXPECT_EQ(VSDK_SetModelFrame(0, rows), 0);
        EXPECT_EQ(VSDK_SetCameraFrame(0, rows), 0);
        EXPECT_EQ(VSDK_SetRealParameter(radius.c_str(), odd), 0);
        EXPECT_EQ(VSDK_SetTransformParameter(frame.c_str(), rows), 0);
    }
    for (const char* odd : kOddTexts) {
        SCOPED_TRACE(std::string("\"") + odd + "\"");
        // The same radius and frame are also reached by text, which takes a different call than
        // the floats above and must refuse as well.
        EXPECT_EQ(VSDK_SetStringParameter(radius.c_str(), odd), 0);
        EXPECT_EQ(VSDK_SetStringParameter(frame.c_str(), odd), 0);
    }
    ASSERT_EQ(Save("after.xml"), 1);
    const std::string saved = ReadFile(Path("after.xml"));
    // Equal texts show that none of the refused calls left a trace in the scene, such as a face
    // added halfway or a list already emptied.
    EXPECT_EQ(FromLine2(saved), FromLine2(ReadFile(Path("before.xml"))));
    log->written.clear();
    ASSERT_EQ(Load("after.xml"), 1) << log->written;
    EXPECT_EQ(log->written, "");
    // Saved under the same name as before, so the files can be compared whole, with the first line
    // and its path.
    ASSERT_EQ(Save("after.xml"), 1);
    EXPECT_EQ(ReadFile(Path("after.xml")), saved);
}

}  // namespace
}  // namespace vsdk
