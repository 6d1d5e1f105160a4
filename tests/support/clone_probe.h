// clone_probe.h: a module of any kind whose void answer is chosen and whose copies are seen.
// Used to check the kinds whose CloneSimplified drops void modules and clones the others.
#pragma once

#include <gtest/gtest.h>

#include "module/module.h"

namespace vsdk::test_support {

/// A Kind module that answers IsVoid as told, clones itself and records Simplify calls.
template <class Kind>
class CloneProbe : public Kind {
  public:
    explicit CloneProbe(bool isVoid) : m_isVoid(isVoid) {}

    bool IsVoid() const override { return m_isVoid; }
    void Simplify() override { simplified = true; }
    Handle<Module> Clone() const override { return Handle<Module>(new CloneProbe(*this)); }

    bool simplified = false;

  private:
    bool m_isVoid;
};

/// CloneSimplified of a void probe is empty; of any other it is an unsimplified clone.
template <class Kind>
void ExpectCloneSimplifiedDropsOnlyVoidModules() {
    const CloneProbe<Kind> empty(true);
    EXPECT_TRUE(empty.CloneSimplified().IsEmpty());

    CloneProbe<Kind> original(false);
    const Handle<Module> copy = original.CloneSimplified();
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_NE(copy.Get(), &original);
    EXPECT_EQ(copy->GetType(), original.GetType());
    EXPECT_FALSE(static_cast<const CloneProbe<Kind>*>(copy.Get())->simplified);
    EXPECT_FALSE(original.simplified);
}

}  // namespace vsdk::test_support
