// test_texture.cpp: the texture kind base: the void test through the texture's evaluator.
// A texture is void without an evaluator or when its evaluator is black everywhere.
#include "textures/texture.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

struct ColoredEvaluator : TextureEvaluator {
    bool IsBlack() const override { return false; }
};

// Overrides only the non-const accessor: the void test must reach it through the const one.
class TextureWithEvaluator : public Texture {
  public:
    explicit TextureWithEvaluator(TextureEvaluator* evaluator) : m_evaluator(evaluator) {}
    TextureEvaluator* GetEvaluator() override { return m_evaluator; }

  private:
    TextureEvaluator* m_evaluator;
};

TEST(Texture, VoidWithoutEvaluatorOrWithABlackOne) {
    TextureEvaluator black;
    ColoredEvaluator colored;
    TextureWithEvaluator withBlack(&black), withColored(&colored), withNone(nullptr);
    struct Case {
        const char* name;
        const Texture* texture;
        bool isVoid;
    };
    const Case cases[] = {
        {"null texture", Handle<Texture>().Get(), true},
        {"no evaluator", &withNone, true},
        {"black evaluator", &withBlack, true},
        {"coloured evaluator", &withColored, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.texture->IsVoid(), c.isVoid);
    }
    EXPECT_EQ(static_cast<const Texture&>(withColored).GetEvaluator(), &colored);
}

TEST(Texture, NullTextureHasNoEvaluatorToHandOut) {
    Texture& texture = *Handle<Texture>().Get();
    EXPECT_EQ(texture.GetEvaluator(), nullptr);
    EXPECT_TRUE(texture.CreateEvaluator().IsEmpty());
    EXPECT_FALSE(texture.AssignEvaluator(TextureEvaluator()));
}

}  // namespace
}  // namespace vsdk
