/*
 * Checks a block-wise array through its block count, its element addresses and the number of live
 * elements. The fixture zeroes the shared counters of the element type before each test and
 * expects no survivors afterwards, so a leaked or doubly destroyed element fails the test that
 * caused it. Blocks hold 4096 elements, which is why the sizes used sit on or just beside
 * multiples of that number.
 */
#include "resmgt/BlockArray.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Xo {
namespace {

// Counts live instances; a copy can be made to throw.
struct Tracked {
    static inline int live = 0;
    // Counts down to zero with each successful copy and then stays there, so further copies keep
    // throwing until a test sets it back to -1.
    static inline int copiesBeforeThrow = -1;  // -1: never throw

    int value = 0;
    explicit Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) {
        if (copiesBeforeThrow == 0) throw std::runtime_error("copy failed");
        if (copiesBeforeThrow > 0) --copiesBeforeThrow;
        // Counted only after the possible throw: a copy that fails never becomes an object, and
        // its destructor will not run to take the count back.
        ++live;
    }
    ~Tracked() { --live; }
};

class BlockArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::live = 0;
        Tracked::copiesBeforeThrow = -1;
    }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(BlockArrayTest, GrowsAndShrinksByWholeBlocksWithoutMovingElements) {
    {
        BlockArray<Tracked> array;
        array.resize(4096, Tracked(7));
        EXPECT_EQ(array.getNbBlocks(), 1u);
        const Tracked* first = &array[0];
        const Tracked* lastOfBlock = &array[4095];

        array.resize(4097, Tracked(8));
        EXPECT_EQ(array.size(), 4097u);
        EXPECT_EQ(array.getNbBlocks(), 2u);
        EXPECT_EQ(&array[0], first);
        EXPECT_EQ(&array[4095], lastOfBlock);
        EXPECT_EQ(array[4095].value, 7);
        EXPECT_EQ(array[4096].value, 8);
        // The fill value passed to resize is a temporary that is gone by now, so only the array's
        // own elements count.
        EXPECT_EQ(Tracked::live, 4097);

        array.resize(4096);
        EXPECT_EQ(array.getNbBlocks(), 1u);
        EXPECT_EQ(&array[0], first);
        EXPECT_EQ(Tracked::live, 4096);

        array.resize(0);
        EXPECT_EQ(array.getNbBlocks(), 0u);
        EXPECT_EQ(Tracked::live, 0);

        // Removing only part of a block keeps it.
        array.resize(5000, Tracked(1));
        // Element 4096 still occupies the second block, so that block must stay.
        array.resize(4097);
        EXPECT_EQ(array.getNbBlocks(), 2u);
        EXPECT_EQ(Tracked::live, 4097);
    }  // destructor frees the rest (checked in TearDown)
}

TEST_F(BlockArrayTest, PushBackAcrossBlocksKeepsIndexedValues) {
    BlockArray<int> array;
    // 12293 elements: three full blocks and five elements in a fourth.
    for (int i = 0; i < 3 * 4096 + 5; ++i) array.push_back(i);
    EXPECT_EQ(array.getNbBlocks(), 4u);
    for (std::uint32_t i = 0; i < array.size(); ++i) ASSERT_EQ(array[i], int(i));
    EXPECT_THROW(array.at(array.size()), Assertions::ExAssertionFailed);
}

TEST_F(BlockArrayTest, ThrowingCopyLeavesConsistentArray) {
    // Fails on the first element of the new block, then inside a block.
    for (int okCopies : {1, 100}) {
        BlockArray<Tracked> array;
        array.resize(4095, Tracked(1));
        Tracked::copiesBeforeThrow = okCopies;
        EXPECT_THROW(array.resize(5000, Tracked(2)), std::runtime_error);
        Tracked::copiesBeforeThrow = -1;
        const std::uint32_t expected = 4095 + okCopies;
        EXPECT_EQ(array.size(), expected);
        // With 1 good copy the size is 4096 and this gives 1, so the block begun for the failed
        // element must not remain; with 100 the size is 4195 and it gives 2.
        EXPECT_EQ(array.getNbBlocks(), (expected + 4095) / 4096);
        EXPECT_EQ(Tracked::live, int(expected));
    }
}

TEST_F(BlockArrayTest, CopyIsDeepAndMoveEmptiesTheSource) {
    BlockArray<int> a;
    a.resize(4100, 3);
    BlockArray<int> b(a);
    // Index 4099 lies in the second block, so sharing of any block but the first would show here.
    b[4099] = 9;
    EXPECT_EQ(a[4099], 3);
    EXPECT_EQ(b.getNbBlocks(), 2u);

    BlockArray<int> c(std::move(b));
    EXPECT_EQ(c.size(), 4100u);
    EXPECT_EQ(c[4099], 9);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.getNbBlocks(), 0u);

    a = c;
    EXPECT_EQ(a[4099], 9);
}

} // namespace
} // namespace Xo
