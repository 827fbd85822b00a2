/*
 * Follows reference counts through a smart pointer by letting a fake component record each call.
 * Construction and reset from a raw pointer take over a reference the caller already holds, while
 * copying a pointer adds one. The components live on the stack, and their release only counts, so
 * they can be inspected after the last reference is gone.
 */
#include "platform/lights/LtCastablePtr.h"

#include <gtest/gtest.h>

namespace Xo {
namespace {

// A component that counts its references and its releases.
class FakeComponent : public LtCastable {
public:
    int references = 1;  // the creator's
    int releases = 0;

    LtCastable* cast(const LtInterfaceId&) override { return nullptr; }
    void newReference() override { ++references; }
    void release() override {
        ++releases;
        --references;
    }
};

TEST(LtCastablePtrTest, ResetReleasesExactlyOnce) {
    FakeComponent component;
    LtCastablePtr<FakeComponent> ptr;
    ptr.reset();  // empty: nothing to release
    EXPECT_TRUE(ptr.isNull());

    // Adopts the creator's reference without adding one, so the single release below brings the
    // count to 0.
    ptr.reset(&component);
    ptr.reset();
    ptr.reset();
    EXPECT_EQ(component.releases, 1);
    EXPECT_EQ(component.references, 0);
    EXPECT_TRUE(ptr.isNull());
    // The exception comes from the arrow operator on the empty pointer; no component is reached.
    EXPECT_THROW(ptr->release(), RCExUtil::ExNullPtr);
}

TEST(LtCastablePtrTest, CopiesAndRebindsKeepReferencesBalanced) {
    FakeComponent component;
    {
        LtCastablePtr<FakeComponent> a(&component);
        {
            LtCastablePtr<FakeComponent> b(a);
            EXPECT_EQ(component.references, 2);
        }
        EXPECT_EQ(component.references, 1);

        // Handing over another reference to the object already held.
        component.newReference();
        // The count goes from 2 back to 1: the reference held before is released and the new one
        // kept, even though both name the same object.
        a.reset(a.get());
        EXPECT_EQ(component.references, 1);
        EXPECT_EQ(a.get(), &component);
    }
    EXPECT_EQ(component.references, 0);
}

TEST(LtCastablePtrTest, PairResetReleasesTheInstanceOnly) {
    FakeComponent light, instance;
    {
        LtCastablePairPtr<FakeComponent*, FakeComponent> pair(&light, &instance);
        pair.reset();
        EXPECT_EQ(instance.releases, 1);
        EXPECT_TRUE(pair.second.isNull());
        EXPECT_EQ(pair.first, &light);
    }
    // Still 1 after the pair's destructor, since reset had already emptied the second member.
    EXPECT_EQ(instance.releases, 1);
    EXPECT_EQ(light.releases, 0);
}

} // namespace
} // namespace Xo
