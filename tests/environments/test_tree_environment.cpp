// test_tree_environment.cpp: the merged triangles' origins kept in runs read as the plain map
// of the same appends.
#include "environments/tree_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vsdk {
namespace {

// One Append call: count triangles of one model, numbered upward from element. A case lists its
// pieces with models in ascending order, because the binary search below needs the plain list
// sorted by model.
struct Piece {
    int32_t model;
    int32_t element;
    uint32_t count;
};

struct RunsCase {
    const char* name;
    std::vector<Piece> pieces;
};

TEST(ElementRuns, ReadAsThePlainMapOfTheSameAppends) {
    const RunsCase cases[] = {
        {"one model", {{0, 0, 1000}}},
        {"one triangle", {{3, 0, 1}}},
        {"models in turn, an empty one between", {{0, 0, 4}, {1, 0, 0}, {2, 0, 7}, {5, 0, 2}}},
        {"a model continued where it stopped", {{0, 0, 3}, {0, 3, 5}, {1, 0, 2}}},
        {"a model resumed past a gap", {{0, 0, 3}, {0, 6, 2}, {1, 0, 2}}},
        {"a model started past its first triangles", {{0, 4, 3}, {2, 1, 1}}},
        {"single triangles of several models", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {4, 2, 1}}},
        {"nothing", {}},
    };
    for (const RunsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRuns runs;
        std::vector<SceneElement> plain;
        for (const Piece& piece : c.pieces) {
            runs.Append(piece.model, piece.element, piece.count);
            // The plain map spells out each triangle: pieces {0, 0, 3} and {0, 6, 2} give elements
            // 0, 1, 2, 6, 7, so index 3 must read element 6, not 3.
            for (uint32_t k = 0; k < piece.count; ++k)
                plain.push_back({piece.model, piece.element + static_cast<int32_t>(k)});
        }
        ASSERT_EQ(runs.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            const SceneElement entry = runs[i];
            ASSERT_EQ(entry.model, plain[i].model) << i;
            ASSERT_EQ(entry.element, plain[i].element) << i;
        }
        // From below the smallest model to past the largest, 5, so absent models are asked for as
        // well.
        for (int32_t model = -1; model <= 6; ++model) {
            // Only the model is compared, so the 0 in the key plays no part. With 4, 0, 7 and 2
            // triangles for models 0, 1, 2 and 5, model 2 spans 4 to 11.
            const auto range = std::equal_range(
                plain.begin(), plain.end(), SceneElement{model, 0},
                [](const SceneElement& a, const SceneElement& b) { return a.model < b.model; });
            // Unequal at the start, so a call that leaves both untouched fails the empty check.
            size_t first = 1, end = 0;
            runs.ModelRange(model, first, end);
            SCOPED_TRACE(model);
            // For a model with no triangles only an empty range is required, wherever it lies.
            if (range.first == range.second) {
                EXPECT_EQ(first, end);
            } else {
                EXPECT_EQ(first, static_cast<size_t>(range.first - plain.begin()));
                EXPECT_EQ(end, static_cast<size_t>(range.second - plain.begin()));
            }
        }
        runs.clear();
        EXPECT_EQ(runs.size(), 0u);
    }
}

}  // namespace
}  // namespace vsdk
