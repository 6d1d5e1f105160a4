// test_kernel_images.cpp: saving the image, retrieving texture bitmaps and resolving files.
// Counting image handlers stand in for real files, apart from one PNG read by the real
// handler; the resolver works on a temporary tree.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_handlers/free_image_support.h"
#include "image_handlers/image_handler.h"
#include "image_handlers/image_library_bridge.h"
#include "kernel/kernel.h"
#include "module/bitmap_info_list.h"
#include "module/module_group.h"
#include "module/module_template.h"
#include "module/process_state.h"
#include "scene/scene.h"
#include "support/fifo_guard.h"
#include "support/recording_log.h"
#include "support/scratch_folder.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

// Sends image requests through the kernel's handler list to handlers that answer with preset
// pixels and note each call in a shared record. Comparing that record with the active scene's
// bitmap list shows whether a request was loaded or answered from the list. The resolver tests
// make real files below a temporary root, move into it and check which candidate path wins. Both
// groups depend on two process-wide texts, the loaded file's directory and the scene comment. The
// base fixture empties them before a test and restores them after it, so a derived fixture that
// overrides SetUp or TearDown must call the base version.
constexpr int32_t kMitchellFilter = 1;
// As the mip-mapping argument this leaves the choice to the kernel's SetMipMapping switch, while 0
// and 1 overrule the switch.
constexpr int32_t kFollowSwitch = -1;

// What the handlers were asked, over all of them.
struct HandlerCalls {
    int colorLoads = 0;
    int floatLoads = 0;
    // One text for each call, refused ones included, with label, file, filter mode and whether a
    // map was given, such as "A out.png 1 map". A single list for all handlers also shows the
    // order in which they were asked.
    std::vector<std::string> saves;
};

// A handler that answers every load with fixed pixels (or refuses), takes names ending in
// ".hdr" as high dynamic range, and saves when told to.
class CountingHandler final : public ImageHandler {
  public:
    CountingHandler(HandlerCalls& calls, const char* label, bool loads = true, bool saves = false)
        : m_calls(calls), m_loads(loads), m_saves(saves) {
        SetLabel(label);
    }

    bool IsHighDynamicRange(const String& file) const override { return file.EndsWith(".hdr"); }
    bool LoadBitmapWithAlpha(const String&, Array2D<RGB8>& color,
                             Array2D<unsigned char>& alpha) override {
        // Counted before the refusal, so a handler that loads nothing still tells how often it was
        // asked.
        ++m_calls.colorLoads;
        if (!m_loads) return false;
        // Pixels that a test never set are copied as empty arrays and the load still succeeds.
        // This is how the tests stage an image without alpha or one without any pixels.
        color = colorPixels;
        alpha = alphaPixels;
        return true;
    }
    bool LoadFloatImage(const String&, Array2D<RGB>& color) override {
        ++m_calls.floatLoads;
        if (!m_loads) return false;
        color = floatPixels;
        return true;
    }
    bool SaveImage(const String& file, const AccumulationBuffer&, ColorMap map, int32_t filterMode,
                   bool) override {
        m_calls.saves.push_back(std::string(GetLabel().CStr()) + " " + file.CStr() + " " +
                                std::to_string(filterMode) + (map ? " map" : " no map"));
        return m_saves;
    }

    Array2D<RGB8> colorPixels;
    Array2D<unsigned char> alphaPixels;
    Array2D<RGB> floatPixels;

  private:
    // A reference, so that several handlers add to one record. The record must exist for as long
    // as calls can reach the handler.
    HandlerCalls& m_calls;
    bool m_loads;
    bool m_saves;
};

// Fills the array row by row: with 3 columns, value 4 goes to row 4 / 3 = 1 and column 4 % 3 = 1.
// The list must hold at least rows × columns values, since its index is not checked.
template <class T>
Array2D<T> Pixels(uint32_t rows, uint32_t columns, const std::vector<T>& values) {
    Array2D<T> pixels;
    pixels.Resize2D(rows, columns);
    for (uint32_t i = 0; i < rows * columns; ++i)
        pixels.At(i / columns, i % columns) = values[i];
    return pixels;
}

// EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place, so an average summed
// in another order than the expected quotient still matches.
void ExpectColor(const RGB& actual, float r, float g, float b) {
    EXPECT_FLOAT_EQ(actual.r, r);
    EXPECT_FLOAT_EQ(actual.g, g);
    EXPECT_FLOAT_EQ(actual.b, b);
}

// A map that changes nothing is enough here, because the counting handler records only whether the
// pointer is null.
RGB Identity(const RGB& color) {
    return color;
}

// The process-wide texts the resolver reads, emptied for each test and restored after it.
class ProcessFileState : public testing::Test {
  protected:
    void SetUp() override {
        // Both texts are copied before they are emptied; in the other order TearDown would put
        // back empty texts and later tests would lose theirs.
        m_directory = GetLoadedFileDirectory();
        m_comment = GetSceneComment();
        GetLoadedFileDirectory() = String();
        SetSceneComment(String());
    }
    void TearDown() override {
        GetLoadedFileDirectory() = m_directory;
        SetSceneComment(m_comment);
    }

  private:
    String m_directory;
    String m_comment;
};

class KernelImages : public ProcessFileState {
  protected:
    void SetUp() override {
        ProcessFileState::SetUp();
        // With a scene in place, RetrieveBitmap has a list to put its entries in. Otherwise the
        // kernel would make a default scene, and m_scene would not be the one to look at.
        m_scene = Handle<Scene>(new Scene());
        m_kernel.AddScene(m_scene);
    }

    // Appends a counting handler that the kernel owns.
    CountingHandler& AddHandler(const char* label, bool loads = true, bool saves = false) {
        // The kernel's handle takes ownership. The returned reference stays good while the handler
        // is in the list, so a test can still change its pixels between two loads.
        auto* handler = new CountingHandler(m_calls, label, loads, saves);
        m_kernel.ImageHandlers().Append(Handle<ImageHandler>(handler));
        return *handler;
    }
    CountingHandler& AddColorHandler() {
        CountingHandler& handler = AddHandler("Counting");
        // The channels add up to 150, 180 and 300, so their byte means are 50, 60 and 100. The
        // three columns are not a power of two, which makes any resampling visible in the column
        // count.
        handler.colorPixels =
            Pixels<RGB8>(1, 3, {RGB8(10, 20, 30), RGB8(50, 60, 70), RGB8(90, 100, 200)});
        return handler;
    }

    Kernel m_kernel;
    Handle<Scene> m_scene;
    HandlerCalls m_calls;
};

TEST_F(KernelImages, ANameIsLoadedOnceAndSharedAfterwards) {
    AddColorHandler();
    const BitmapInfo first = m_kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    const BitmapInfo second = m_kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    EXPECT_EQ(m_calls.colorLoads, 1);
    ASSERT_FALSE(first.color.IsEmpty());
    // The addresses are compared, not the pixels: both answers must share one bitmap, and an equal
    // copy would not do.
    EXPECT_EQ(first.color.Get(), second.color.Get());
    EXPECT_EQ(first.flags, 0);
    EXPECT_EQ(second.flags, 0);
    ASSERT_EQ(m_scene->bitmaps.Size(), 1);
    EXPECT_TRUE(m_scene->bitmaps[0].name == "wood.png");
    // Nothing resolved the name, so the entry keeps it as its file.
    EXPECT_TRUE(m_scene->bitmaps[0].file == "wood.png");
    EXPECT_EQ(m_scene->bitmaps[0].info.color.Get(), first.color.Get());

    // Another name for the same file is another entry, loaded again.
    const BitmapInfo other = m_kernel.RetrieveBitmap("./wood.png", kFollowSwitch);
    EXPECT_EQ(m_calls.colorLoads, 2);
    EXPECT_EQ(m_scene->bitmaps.Size(), 2);
    EXPECT_NE(other.color.Get(), first.color.Get());
}

TEST_F(KernelImages, AFileThatFailsIsRememberedWithEmptyImages) {
    AddHandler("Refusing", false);
    // The second round finds the entry and does not ask the handler again. A file that turns up
    // later is therefore not noticed while its entry stays in the list.
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        const BitmapInfo info = m_kernel.RetrieveBitmap("missing.png", kFollowSwitch);
        EXPECT_TRUE(info.color.IsEmpty());
        EXPECT_TRUE(info.alpha.IsEmpty());
        EXPECT_TRUE(info.image.IsEmpty());
        EXPECT_EQ(m_calls.colorLoads, 1);
        ASSERT_EQ(m_scene->bitmaps.Size(), 1);
    }
}

// Built on the base fixture, because KernelImages adds a scene before the test starts and the case
// under test needs a kernel without one.
TEST_F(ProcessFileState, WithoutAScenePutsTheEntryInANewDefaultScene) {
    Kernel kernel;
    kernel.GetLogHandle() = Handle<LogStream>(new ConsoleLogStream());
    HandlerCalls calls;
    auto* handler = new CountingHandler(calls, "Counting");
    handler->colorPixels = Pixels<RGB8>(1, 1, {RGB8(1, 2, 3)});
    kernel.ImageHandlers().Append(Handle<ImageHandler>(handler));

    testing::internal::CaptureStdout();
    const BitmapInfo info = kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    // The whole output is compared, so a second warning for the same request would fail here too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Active scene is null\n");
    ASSERT_EQ(kernel.Scenes().Size(), 1);
    const Handle<Scene> scene = kernel.Scenes()[0];
    EXPECT_TRUE(scene->GetName() == "Default Scene");
    EXPECT_EQ(kernel.GetActiveScene().Get(), scene.Get());
    ASSERT_EQ(scene->bitmaps.Size(), 1);
    EXPECT_EQ(scene->bitmaps[0].info.color.Get(), info.color.Get());

    // The scene made by the first request is active now, so the repeat must be silent, add no
    // scene and find the bitmap in that scene's list.
    testing::internal::CaptureStdout();
    kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(kernel.Scenes().Size(), 1);
    EXPECT_EQ(calls.colorLoads, 1);
}

TEST_F(KernelImages, AnOpaqueImageSetsOnlyTheColour) {
    CountingHandler& handler = AddColorHandler();
    BitmapInfo info = m_kernel.RetrieveBitmap("opaque.png", kFollowSwitch);
    EXPECT_FALSE(info.color.IsEmpty());
    EXPECT_TRUE(info.alpha.IsEmpty());
    EXPECT_TRUE(info.image.IsEmpty());

    // Setting the alpha affects later loads only. The next request needs a new name, since
    // "opaque.png" would be answered from the list without asking the handler.
    handler.alphaPixels = Pixels<unsigned char>(1, 3, {0, 128, 255});
    info = m_kernel.RetrieveBitmap("cutout.png", kFollowSwitch);
    EXPECT_FALSE(info.color.IsEmpty());
    EXPECT_FALSE(info.alpha.IsEmpty());
    EXPECT_TRUE(info.image.IsEmpty());
}

TEST_F(KernelImages, WithoutPyramidTheAverageIsTheByteMean) {
    CountingHandler& handler = AddColorHandler();
    handler.alphaPixels = Pixels<unsigned char>(1, 3, {0, 51, 255});
    m_kernel.SetMipMapping(false);
    const BitmapInfo info = m_kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    ASSERT_FALSE(info.color.IsEmpty());
    ASSERT_FALSE(info.alpha.IsEmpty());
    EXPECT_EQ(info.color->Levels().Size(), 0);
    EXPECT_EQ(info.alpha->Levels().Size(), 0);
    // The pixels stay as loaded: no resampling to powers of two.
    EXPECT_EQ(info.color->Pixels().Columns(), 3u);
    // The mean of the bytes is divided by 255: red is (10 + 50 + 90) / 3 = 50, or about 0.196.
    // Alpha is (0 + 51 + 255) / 3 = 102, or 0.4, and is repeated in all three channels.
    ExpectColor(info.color->Average(), 150.0f / 3 / 255, 180.0f / 3 / 255, 300.0f / 3 / 255);
    ExpectColor(info.alpha->Average(), 306.0f / 3 / 255, 306.0f / 3 / 255, 306.0f / 3 / 255);
}

TEST_F(KernelImages, MipMappingArgumentAndSwitchChooseThePyramid) {
    struct Case {
        bool mipMappingSwitch;
        int32_t mipMapping;
        bool pyramid;
    };
    // The first two rows follow the switch. In the others the argument decides against it: 0 turns
    // the pyramid off though the switch is on, and 1 or 7 turns it on though the switch is off, so
    // a nonzero value need not be exactly 1.
    const Case cases[] = {{false, kFollowSwitch, false},
                          {true, kFollowSwitch, true},
                          {true, 0, false},
                          {false, 1, true},
                          {false, 7, true}};
    CountingHandler& handler = AddHandler("Counting");
    handler.colorPixels = Pixels<RGB8>(4, 4, std::vector<RGB8>(16, RGB8(40, 80, 120)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mipMappingSwitch << " " << c.mipMapping);
        m_kernel.SetMipMapping(c.mipMappingSwitch);
        // Loaded directly and not through RetrieveBitmap, whose list would answer the repeated
        // name with the first case's bitmap.
        Bitmap<RGB8> color;
        Bitmap<unsigned char> alpha;
        ASSERT_TRUE(m_kernel.LoadBitmapWithAlpha("wood.png", color, alpha, c.mipMapping));
        EXPECT_EQ(color.Levels().Size() > 0, c.pyramid);
        // A uniform image averages to its colour: the pyramid reads its last 16-bit level
        // (byte × 256) × 2^-16, the plain average divides the bytes by 255.
        const float unit = c.pyramid ? 256.0f : 255.0f;
        // The two divisors can be told apart: 40 / 256 is 0.15625 and 40 / 255 is about 0.15686,
        // far more than the comparison tolerates. The check therefore also shows which of the two
        // averages was used.
        ExpectColor(color.Average(), 40.0f / unit, 80.0f / unit, 120.0f / unit);
    }
}

TEST_F(KernelImages, AHighDynamicRangeNameSetsOnlyTheFloatImage) {
    CountingHandler& handler = AddColorHandler();
    handler.floatPixels = Pixels<RGB>(2, 1, {RGB(1.0f, -2.0f, 0.5f), RGB(3.0f, -1.0f, 0.25f)});
    const BitmapInfo info = m_kernel.RetrieveBitmap("sky.hdr", kFollowSwitch);
    EXPECT_EQ(m_calls.floatLoads, 1);
    EXPECT_EQ(m_calls.colorLoads, 0);
    EXPECT_TRUE(info.color.IsEmpty());
    EXPECT_TRUE(info.alpha.IsEmpty());
    ASSERT_FALSE(info.image.IsEmpty());
    EXPECT_EQ(info.image->Pixels().Rows(), 2u);
    // Float pixels are averaged as they are, without a division by 255 and with negative values
    // kept: (1 + 3) / 2 = 2, (-2 - 1) / 2 = -1.5 and (0.5 + 0.25) / 2 = 0.375.
    ExpectColor(info.image->Average(), 2.0f, -1.5f, 0.375f);
    // A channel that is never positive keeps the starting maximum 0.
    ExpectColor(info.image->Maximum(), 3.0f, 0.0f, 0.5f);
}

TEST_F(KernelImages, AnEmptyCellAnswersAsTheNullHandler) {
    // Placed in front of the real handler, so an empty cell that ended the search would keep
    // "sky.hdr" from being recognised or loaded.
    m_kernel.ImageHandlers().Append(Handle<ImageHandler>());
    CountingHandler& handler = AddColorHandler();
    handler.floatPixels = Pixels<RGB>(1, 1, {RGB(1, 1, 1)});
    const BitmapInfo info = m_kernel.RetrieveBitmap("sky.hdr", kFollowSwitch);
    EXPECT_FALSE(info.image.IsEmpty());
    // The load itself goes through every cell and fills the empty one on the way.
    EXPECT_FALSE(m_kernel.ImageHandlers()[0].IsEmpty());
}

TEST_F(KernelImages, ImagesWithoutPixelsAverageToBlack) {
    AddHandler("Empty");
    for (bool mipMapping : {false, true}) {
        SCOPED_TRACE(mipMapping);
        Bitmap<RGB8> color;
        Bitmap<unsigned char> alpha;
        // The nines make sure that black is really written: a load that left the old averages
        // alone would fail the checks below.
        color.SetAverage(RGB(9, 9, 9));
        alpha.SetAverage(RGB(9, 9, 9));
        ASSERT_TRUE(m_kernel.LoadBitmapWithAlpha("empty.png", color, alpha, mipMapping ? 1 : 0));
        ExpectColor(color.Average(), 0, 0, 0);
        ExpectColor(alpha.Average(), 0, 0, 0);
    }
    Bitmap<RGB> image;
    image.SetAverage(RGB(9, 9, 9));
    image.SetMaximum(RGB(9, 9, 9));
    ASSERT_TRUE(m_kernel.LoadFloatBitmap("empty.hdr", image));
    ExpectColor(image.Average(), 0, 0, 0);
    ExpectColor(image.Maximum(), 0, 0, 0);

    // Through the cache an empty bitmap leaves its handle empty.
    const BitmapInfo info = m_kernel.RetrieveBitmap("empty.png", kFollowSwitch);
    EXPECT_TRUE(info.color.IsEmpty());
    EXPECT_TRUE(info.alpha.IsEmpty());
    // The name still gets its entry, just as the name of a failed load does.
    EXPECT_EQ(m_scene->bitmaps.Size(), 1);
}

TEST_F(KernelImages, LoadsFailWhenNoHandlerLoads) {
    Bitmap<RGB8> color;
    Bitmap<unsigned char> alpha;
    Bitmap<RGB> image;
    EXPECT_FALSE(m_kernel.LoadBitmapWithAlpha("wood.png", color, alpha, 0));
    EXPECT_FALSE(m_kernel.LoadFloatBitmap("sky.hdr", image));
    AddHandler("Refusing", false);
    AddHandler("Also Refusing", false);
    EXPECT_FALSE(m_kernel.LoadBitmapWithAlpha("wood.png", color, alpha, 0));
    EXPECT_FALSE(m_kernel.LoadFloatBitmap("sky.hdr", image));
    // The two loads before the handlers were added found an empty list and counted nothing.
    // Afterwards each refusing handler was asked once for each kind of load, so one refusal does
    // not end the search.
    EXPECT_EQ(m_calls.colorLoads, 2);
    EXPECT_EQ(m_calls.floatLoads, 2);
}

TEST_F(KernelImages, SaveImageStopsAtTheFirstHandlerThatSaves) {
    AccumulationBuffer image;
    image.SizeForRender(2, 2, 1, 1);
    EXPECT_FALSE(m_kernel.SaveImage("out.png", image, nullptr, kMitchellFilter));

    AddHandler("A");
    AddHandler("B", true, true);
    AddHandler("C", true, true);
    EXPECT_TRUE(m_kernel.SaveImage("out.png", image, &Identity, kMitchellFilter));
    // A is asked and refuses, B saves, and C is never reached although it could save too. The
    // order of the list thus decides which handler writes the file.
    const std::vector<std::string> expected = {"A out.png 1 map", "B out.png 1 map"};
    EXPECT_EQ(m_calls.saves, expected);

    // The second kernel's handler writes to the same record, so the texts of the first kernel have
    // to go.
    m_calls.saves.clear();
    Kernel refusing;
    refusing.ImageHandlers().Append(Handle<ImageHandler>(new CountingHandler(m_calls, "A")));
    refusing.ImageHandlers().Append(Handle<ImageHandler>());
    EXPECT_FALSE(refusing.SaveImage("out.png", image, nullptr, 0));
    EXPECT_EQ(m_calls.saves, std::vector<std::string>{"A out.png 0 no map"});
    // The empty cell was asked as a null handler that now sits in the cell.
    EXPECT_FALSE(refusing.ImageHandlers()[1].IsEmpty());
}

// A temporary folder tree; the current directory moves into it for the test.
class ResolveFilePath : public ProcessFileState {
  protected:
    void SetUp() override {
        ProcessFileState::SetUp();
        // mkdtemp replaces the six X in place, so the pattern must end with them and be a writable
        // string, which afterwards holds the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "vsdk_resolve_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Remembered before the move, because the current directory belongs to the whole process
        // and later tests expect the old one.
        m_previousDirectory = fs::current_path();
        fs::create_directories(m_root / "cwd");
        fs::current_path(m_root / "cwd");
    }
    void TearDown() override {
        std::error_code ignored;
        // The process leaves the tree before the tree is deleted. The calls with an error code do
        // not throw for file-system errors, so a failed clean-up does not keep the base from
        // restoring its texts.
        fs::current_path(m_previousDirectory, ignored);
        fs::remove_all(m_root, ignored);
        ProcessFileState::TearDown();
    }

    // The root as text, with a path below it in "/" form.
    std::string Under(const std::string& rest) const { return m_root.string() + rest; }
    static void Touch(const std::string& path) {
        const fs::path folder = fs::path(path).parent_path();
        // A bare name has no folder part, so there is nothing to create for it.
        if (!folder.empty()) fs::create_directories(folder);
        // The stream is a temporary, so the file is written and closed by the end of the statement
        // and exists for the next lookup.
        std::ofstream(path) << "x";
    }
    // An empty text means that none of the candidates exists.
    std::string Resolve(const std::string& file) const {
        return m_kernel.ResolveFilePath(String(file.c_str())).CStr();
    }
    // Callers pass the folder with its final "/", because the expected paths are made by appending
    // a name directly to it.
    static void SetLoadedDirectory(const std::string& directory) {
        fs::create_directories(directory);
        GetLoadedFileDirectory() = String(directory.c_str());
    }

    fs::path m_root;
    fs::path m_previousDirectory;
    Kernel m_kernel;
};

TEST_F(ResolveFilePath, CandidatesAreTriedInOrder) {
    // Saved as <root>/a/b/scenes/room.xml, loaded now from <root>/x/scenes/.
    const std::string loaded = Under("/x/scenes/");
    const std::string file = Under("/a/b/maps/wood.png");
    SetLoadedDirectory(loaded);
    SetSceneComment(String(Under("/a/b/scenes/room.xml").c_str()));

    // The last candidate comes from comparing the saved scene's path with the file's. Both share
    // <root>/a/b/, and scenes/room.xml has one separator after that, which gives one "../",
    // followed by the rest of the file's path, maps/wood.png.
    const std::string candidates[] = {
        loaded + file,                // beside the loaded file, the whole path
        loaded + "wood.png",          // beside the loaded file, the bare name
        file,                         // as given
        "wood.png",                   // the bare name in the current directory
        loaded + "../maps/wood.png",  // rebuilt below the common folders /a/b/
    };
    for (const std::string& candidate : candidates)
        Touch(candidate);
    // All candidates exist at the start and the winner is deleted after each round, so every round
    // proves that its candidate comes before all those still present.
    for (const std::string& candidate : candidates) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(Resolve(file), candidate);
        fs::remove(candidate);
    }
    EXPECT_EQ(Resolve(file), "");
}

TEST_F(ResolveFilePath, WithoutSceneCommentNothingIsRebuilt) {
    const std::string loaded = Under("/x/scenes/");
    const std::string file = Under("/a/b/maps/wood.png");
    SetLoadedDirectory(loaded);
    Touch(loaded + "../maps/wood.png");
    // The file is already where the rebuilt path points, so only the empty scene comment can be
    // the reason for finding nothing. Setting the comment is then enough to find it.
    EXPECT_EQ(Resolve(file), "");
    SetSceneComment(String(Under("/a/b/scenes/room.xml").c_str()));
    EXPECT_EQ(Resolve(file), loaded + "../maps/wood.png");
}

TEST_F(ResolveFilePath, SegmentsCompareCaseSensitively) {
    // Only the root's folders are shared, so every separator of the comment after them
    // counts: A/b/scenes/room.xml gives three.
    const std::string loaded = Under("/x/p/q/r/");
    const std::string file = Under("/a/b/maps/wood.png");
    SetLoadedDirectory(loaded);
    SetSceneComment(String(Under("/A/b/scenes/room.xml").c_str()));
    Touch(loaded + "../maps/wood.png");  // where a case-blind match would look
    // Three steps up from <root>/x/p/q/r/ lead to <root>/x/, so this file lies in
    // <root>/x/a/b/maps/. The loaded folder has to be this deep for the steps to stay below the
    // root.
    Touch(loaded + "../../../a/b/maps/wood.png");
    EXPECT_EQ(Resolve(file), loaded + "../../../a/b/maps/wood.png");
}

TEST_F(ResolveFilePath, SeparatorsOfBothKindsMatch) {
    const std::string loaded = Under("/x/scenes/");
    const std::string file = Under("/a/b/maps/wood.png");
    std::string comment = Under("/a/b/scenes/room.xml");
    // Only the comment is turned to backslashes while the file's path keeps its slashes, so the
    // shared folders are found only if both separators count as equal.
    for (char& c : comment) {
        if (c == '/') c = '\\';
    }
    SetLoadedDirectory(loaded);
    SetSceneComment(String(comment.c_str()));
    Touch(loaded + "../maps/wood.png");
    EXPECT_EQ(Resolve(file), loaded + "../maps/wood.png");

    // A backslash also ends the folder part of the path itself.
    Touch(loaded + "wood.png");
    // No file in the loaded folder is called "textures\wood.png", a name in which POSIX sees no
    // folder at all. The answer must therefore come from the bare name after the backslash.
    EXPECT_EQ(Resolve("textures\\wood.png"), loaded + "wood.png");
}

TEST_F(ResolveFilePath, ANameWithoutSeparatorIsTriedBesideTheLoadedFileThenAsGiven) {
    const std::string loaded = Under("/x/scenes/");
    SetLoadedDirectory(loaded);
    Touch(loaded + "wood.png");
    // A relative path, so this file lands in <root>/cwd, where SetUp moved the process.
    Touch("wood.png");
    EXPECT_EQ(Resolve("wood.png"), loaded + "wood.png");
    fs::remove(loaded + "wood.png");
    EXPECT_EQ(Resolve("wood.png"), "wood.png");
}

TEST_F(ResolveFilePath, ALeadingOnlySeparatorSkipsTheLoadedFolder) {
    // /<name> cannot be made at the file-system root; its bare name can in the current folder.
    const std::string name = "vsdk_resolve_probe_" + std::to_string(getpid()) + ".png";
    const std::string loaded = Under("/x/scenes/");
    SetLoadedDirectory(loaded);
    Touch(loaded + name);  // both loaded + "/" + name and loaded + name
    Touch(name);
    // A file of this name does lie in the loaded folder, so the bare name as the answer shows that
    // neither candidate there was tried.
    EXPECT_EQ(Resolve("/" + name), name);
}

TEST_F(KernelImages, ResolvedNamesAreStoredAsTheEntrysFile) {
    AddColorHandler();
    std::string pattern = (fs::temp_directory_path() / "vsdk_retrieve_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The final "/" is needed, since the resolver appends the name to this text as it stands.
    const std::string loaded = pattern + "/";
    std::ofstream(loaded + "wood.png") << "x";
    GetLoadedFileDirectory() = String(loaded.c_str());
    m_kernel.RetrieveBitmap("wood.png", kFollowSwitch);
    ASSERT_EQ(m_scene->bitmaps.Size(), 1);
    // The name stays as it was asked for, because later requests are matched by it. Only the file
    // field takes the resolved path.
    EXPECT_TRUE(m_scene->bitmaps[0].name == "wood.png");
    EXPECT_EQ(std::string(m_scene->bitmaps[0].file.CStr()), loaded + "wood.png");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

TEST_F(KernelImages, TextureNamesThatAreNoRegularFilesAreWarnedOfAndNeverWaitedOn) {
    m_kernel.ImageHandlers().Append(Handle<ImageHandler>(new FreeImageSupport()));
    auto* log = new test_support::RecordingLog();
    m_kernel.GetLogHandle() = Handle<LogStream>(log);
    const test_support::ScratchFolder scratch;
    std::filesystem::create_directory("folder.png");
    // Opening a FIFO for reading normally blocks until a writer appears, and here none does. The
    // kind of file must therefore be found out before a handler opens it, or the test would hang.
    const test_support::FifoGuard fifo("fifo.png");
    for (const auto& [name, kind] :
         {std::pair<std::string, std::string>{"folder.png", "is a folder"},
          {"fifo.png", "is not a regular file"}}) {
        SCOPED_TRACE(name);
        log->text.clear();
        ModuleGroup context;
        EXPECT_FALSE(m_kernel.ExecuteCommandAtPath(("RetrieveBitmap " + name).c_str(), &context));
        // The text names both the file and the reason, and as the whole log is compared, each
        // request may warn only once.
        EXPECT_EQ(log->text, "Warning: Texture file " + name + " " + kind + "; it is not loaded\n");
    }
}

TEST_F(KernelImages, ARealRgbaPngBecomesPowerOfTwoBitmapsWithPyramidsLoadedOnce) {
    // A refusing handler in front of the real one counts the loads that reach the handlers.
    AddHandler("Refusing", false);
    m_kernel.ImageHandlers().Append(Handle<ImageHandler>(
        static_cast<ImageHandler*>(ModuleTemplate::NewObjectOf<FreeImageSupport>())));

    // 300 × 200 of one colour and one alpha: the resampling to 512 × 256 keeps both.
    constexpr unsigned kWidth = 300;
    constexpr unsigned kHeight = 200;
    const RGB8 kColour(200, 100, 50);
    // Chosen values stay exact in the pyramid's average: 64 × 256 × 2^-16 is 0.25, with no
    // rounding to allow for.
    constexpr unsigned char kAlpha = 64;
    const LibraryImage picture(FreeImage_Allocate(kWidth, kHeight, 32, FI_RGBA_RED_MASK,
                                                  FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    ASSERT_TRUE(picture);
    for (unsigned y = 0; y < kHeight; ++y) {
        // FreeImage counts scan lines from the bottom of the picture, which makes no difference
        // while all pixels are equal.
        BYTE* line = FreeImage_GetScanLine(picture.get(), int(y));
        for (unsigned x = 0; x < kWidth; ++x) {
            // At 32 bits a pixel takes 4 bytes. Their order depends on how FreeImage was built, so
            // the channels are reached through its FI_RGBA constants and not through fixed
            // offsets.
            BYTE* p = line + 4 * x;
            p[FI_RGBA_RED] = kColour.r;
            p[FI_RGBA_GREEN] = kColour.g;
            p[FI_RGBA_BLUE] = kColour.b;
            p[FI_RGBA_ALPHA] = kAlpha;
        }
    }
    std::string folder = (fs::temp_directory_path() / "vsdk_png_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/cutout.png";
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture.get(), path.c_str(), 0));

    // As the image texture channel asks: the command, then the kernel's list.
    const std::string command = "RetrieveBitmap " + path;
    ModuleGroup context;
    ASSERT_TRUE(m_kernel.ExecuteCommandAtPath(command.c_str(), &context));
    ParameterValue value;
    ASSERT_TRUE(m_kernel.GetParameter("Bitmap Info List", value, nullptr));
    const auto& list = *static_cast<const Array<BitmapInfoEntry>*>(value.GetList());
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(std::string(list[0].name.CStr()), path);
    // A copy, which keeps the first request's handles for the comparison at the end. As they hold
    // the bitmaps alive, a newly loaded one could not turn up at the same address by chance.
    const BitmapInfo first = list[0].info;
    ASSERT_FALSE(first.color.IsEmpty());
    ASSERT_FALSE(first.alpha.IsEmpty());
    EXPECT_TRUE(first.image.IsEmpty());
    // The refusing handler in front was asked once, and the pixels then came from the real handler
    // behind it.
    EXPECT_EQ(m_calls.colorLoads, 1);

    // Each side goes up to its power of two; the levels halve the base down to the last
    // whose larger side is 2 (256, 128, ..., 2 along the columns: eight), the 1 × 1 level
    // being the average.
    constexpr uint32_t kRows = 256;
    constexpr uint32_t kColumns = 512;
    constexpr int32_t kLevels = 8;
    // Generic because the colour and alpha bitmaps have different types. A failed ASSERT inside
    // leaves only the lambda, so the test itself goes on after it.
    const auto expectPyramid = [&](const auto& bitmap) {
        EXPECT_EQ(bitmap.Pixels().Rows(), kRows);
        EXPECT_EQ(bitmap.Pixels().Columns(), kColumns);
        ASSERT_EQ(bitmap.Levels().Size(), kLevels);
        for (uint32_t i = 0; i < static_cast<uint32_t>(kLevels); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << i);
            // The levels run from the smallest to the largest. Level 0 is halved 8 times, to 256
            // >> 8 = 1 row and 512 >> 8 = 2 columns, and level 7 once, to 128 × 256.
            const uint32_t halvings = static_cast<uint32_t>(kLevels) - i;
            EXPECT_EQ(bitmap.Levels()[i].Rows(), std::max(1u, kRows >> halvings));
            EXPECT_EQ(bitmap.Levels()[i].Columns(), kColumns >> halvings);
        }
    };
    {
        SCOPED_TRACE("colour");
        expectPyramid(*first.color);
    }
    {
        SCOPED_TRACE("alpha");
        expectPyramid(*first.alpha);
    }
    // Row 255 and column 511 lie beyond the 200 rows and 300 columns of the picture, so the right
    // value here shows that the resampling filled the enlarged image up to its last pixel.
    EXPECT_EQ(first.color->Pixels().At(kRows - 1, kColumns - 1), kColour);
    EXPECT_EQ(first.alpha->Pixels().At(kRows - 1, kColumns - 1), kAlpha);
    // The pyramid's average reads its last 16-bit level (byte × 256) × 2^-16.
    ExpectColor(first.alpha->Average(), 0.25f, 0.25f, 0.25f);

    // The same command again must succeed from the list alone: the load count, the number of
    // entries and both bitmap addresses stay as they were.
    ASSERT_TRUE(m_kernel.ExecuteCommandAtPath(command.c_str(), &context));
    EXPECT_EQ(m_calls.colorLoads, 1);
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(list[0].info.color.Get(), first.color.Get());
    EXPECT_EQ(list[0].info.alpha.Get(), first.alpha.Get());

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace vsdk
