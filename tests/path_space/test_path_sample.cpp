// test_path_sample.cpp: Metropolis path records: brightness, exchange and copies.
#include "path_space/path_sample.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace vsdk {
namespace {

// Exercises a path record's brightness test, its swap and its copy constructor. The helper below
// builds records with chosen subpath lengths, keeps one node per vertex and numbers the eye
// vertices by position, so a test can tell whose element ended up where. Data pointers are
// compared as well as values, because owned arrays and borrowed views behave differently: an owned
// buffer changes hands in a swap and is duplicated by a copy, while a view stays tied to storage
// that the caller has to keep alive.
PathSample WithVertices(int32_t eyeCount, int32_t lightCount, float x) {
    PathSample path;
    path.x = x;
    path.colour = RGB(x, x, x);
    path.strategy = PathSample::kBidirectionalStrategy;
    for (int32_t i = 0; i < eyeCount; ++i) {
        path.eyePath.Append(PathVertex());
        path.eyePath[uint32_t(i)].modelIndex = i;
        path.eyeNodes.Append(PathNode());
    }
    for (int32_t i = 0; i < lightCount; ++i) {
        path.lightPath.Append(PathVertex());
        path.lightNodes.Append(PathNode());
    }
    return path;
}

// A rejected colour is also reset to black with zero brightness, so a NaN or infinity does not
// stay in the record. RGB(FLT_MIN, 0, 0) is rejected because the test is on the weighted sum:
// 0.265103 × FLT_MIN lies below the smallest normal.
TEST(PathSample, BrightnessCountsOnlyFiniteValuesAboveTheSmallestNormal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        RGB colour;
        bool counts;
    } const cases[] = {
        {"white", RGB(1, 1, 1), true},
        {"green only", RGB(0, 2, 0), true},
        {"black", RGB(0, 0, 0), false},
        {"below the smallest normal", RGB(FLT_MIN, 0, 0), false},
        {"negative", RGB(-1, -1, -1), false},
        {"not a number", RGB(nan, 1, 1), false},
        {"infinite", RGB(inf, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathSample path;
        path.colour = c.colour;
        path.colour2 = RGB(3, 3, 3);
        EXPECT_EQ(path.UpdateBrightness(), c.counts);
        if (c.counts) {
            EXPECT_FLOAT_EQ(path.brightness, 0.265103f * c.colour.r + 0.670107f * c.colour.g +
                                                 0.0647906f * c.colour.b);
        } else {
            EXPECT_EQ(path.brightness, 0.0f);
            EXPECT_TRUE(path.colour.IsBlack());
        }
        EXPECT_EQ(path.colour2, RGB(3, 3, 3));  // kept either way
    }
}

TEST(PathSample, SwapExchangesOwnedBuffersWithoutCopying) {
    PathSample a = WithVertices(3, 1, 1.0f), b = WithVertices(5, 0, 2.0f);
    b.largeStep = true;
    const PathVertex* aEye = a.eyePath.Data();
    const PathVertex* bEye = b.eyePath.Data();
    const PathNode* aLight = a.lightNodes.Data();
    // Read before the swap, since capacity has to travel with its buffer.
    const uint32_t aCapacity = a.eyePath.Capacity(), bCapacity = b.eyePath.Capacity();
    PathSample::Swap(a, b);
    EXPECT_EQ(a.eyePath.Data(), bEye);
    EXPECT_EQ(b.eyePath.Data(), aEye);
    EXPECT_EQ(a.eyePath.Capacity(), bCapacity);
    EXPECT_EQ(b.eyePath.Capacity(), aCapacity);
    EXPECT_EQ(a.eyePath.Size(), 5);
    EXPECT_EQ(b.eyePath.Size(), 3);
    EXPECT_EQ(b.lightNodes.Data(), aLight);
    EXPECT_EQ(a.lightPath.Size(), 0);
    EXPECT_EQ(a.x, 2.0f);
    EXPECT_EQ(b.x, 1.0f);
    EXPECT_TRUE(a.largeStep);
    EXPECT_FALSE(b.largeStep);
}

TEST(PathSample, SwapWithABorrowedViewExchangesElements) {
    PathVertex storage[2];
    storage[0].modelIndex = 7;
    storage[1].modelIndex = 8;
    PathSample a = WithVertices(2, 0, 1.0f), b;
    b.eyePath.SetBorrowed(storage, 2);
    // The view has room for two vertices but holds one, so the 8 in storage[1] lies past its size
    // and must not reach a. The room for two is what lets a's two vertices fit.
    b.eyePath.SetSize(1);
    PathSample::Swap(a, b);
    EXPECT_TRUE(b.eyePath.IsBorrowed());
    EXPECT_EQ(storage[0].modelIndex, 0);  // a's vertices now live in the view
    EXPECT_EQ(storage[1].modelIndex, 1);
    EXPECT_EQ(a.eyePath[0].modelIndex, 7);
    EXPECT_EQ(a.eyePath.Size(), 1);
    EXPECT_EQ(b.eyePath.Size(), 2);
}

TEST(PathSample, CopiesOwnTheirArraysOrShareBorrowedViews) {
    const PathSample empty;
    const PathSample emptyCopy(empty);
    EXPECT_EQ(emptyCopy.eyePath.Data(), nullptr);
    EXPECT_EQ(emptyCopy.lightNodes.Capacity(), 0u);

    PathSample owned = WithVertices(3, 2, 1.0f);
    // Makes four vertices in use, which is the exact capacity expected of the copy, whatever the
    // source has reserved.
    owned.eyePath.Append(PathVertex());  // spare capacity is not copied
    const PathSample copy(owned);
    EXPECT_NE(copy.eyePath.Data(), owned.eyePath.Data());
    EXPECT_EQ(copy.eyePath.Capacity(), 4u);
    EXPECT_EQ(copy.eyePath[2].modelIndex, 2);
    EXPECT_EQ(copy.lightNodes.Size(), 2);

    PathVertex storage[3];
    PathSample viewing;
    viewing.eyePath.SetBorrowed(storage, 3);
    viewing.eyePath.SetSize(2);
    // Copying a view copies the pointer and size, not the vertices, so both records now refer to
    // storage and it must outlive them.
    const PathSample viewCopy(viewing);
    EXPECT_TRUE(viewCopy.eyePath.IsBorrowed());
    EXPECT_EQ(viewCopy.eyePath.Data(), storage);
    EXPECT_EQ(viewCopy.eyePath.Size(), 2);
}

}  // namespace
}  // namespace vsdk
