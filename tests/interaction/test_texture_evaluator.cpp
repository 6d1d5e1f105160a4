// test_texture_evaluator.cpp: the default evaluator, read through an empty handle.
// The base never reads the hit, so a default record serves.
#include "interaction/texture_evaluator.h"

#include <gtest/gtest.h>

#include "foundation/handle.h"
#include "interaction/hit_record.h"

namespace vsdk {
namespace {

TEST(TextureEvaluator, EmptyHandleReadsAsBlackUniformBase) {
    const TextureEvaluator& base = *Handle<TextureEvaluator>().Get();
    HitRecord hit;
    RGB out{1, 1, 1};
    base.Evaluate({0, 0, 1}, hit, out);
    EXPECT_EQ(out, RGB{});
    out = {1, 1, 1};
    base.EvaluateAt(1, 2, 3, out);
    EXPECT_EQ(out, RGB{});
    out = {1, 1, 1};
    base.GetAverageColor(out);
    EXPECT_EQ(out, RGB{});
    EXPECT_EQ(base.EvaluateNormal(hit), (Point3D{0, 0, 1}));
    EXPECT_EQ(base.GetKind(), EvaluatorKind::kBase);
    EXPECT_EQ(base.GetValueKind(), 2);
    EXPECT_TRUE(base.IsBlack());
    EXPECT_FALSE(base.IsWhite());
    EXPECT_TRUE(base.IsUniform());
    EXPECT_FALSE(base.IsViewDependent());
    EXPECT_FALSE(base.HasPlacement());
}

}  // namespace
}  // namespace vsdk
