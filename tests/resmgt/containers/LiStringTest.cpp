/*
 * Pins down the string class at its edges: number conversion at the integer limits, null and
 * embedded zero bytes, byte-wise ordering, and hash values that must stay fixed.
 */
#include "resmgt/LiString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <unordered_set>

namespace Xo {
namespace {

TEST(LiStringTest, ConvertNbGivesDecimalTextAtTheLimits) {
    EXPECT_EQ(LiStringUtil::convertNb(0), "0");
    EXPECT_EQ(LiStringUtil::convertNb(-12), "-12");
    EXPECT_EQ(LiStringUtil::convertNb(4096u), "4096");
    // The magnitude of this value does not fit in a long long, so a conversion that simply negates
    // its argument would overflow.
    EXPECT_EQ(LiStringUtil::convertNb(LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(LiStringUtil::convertNb(ULLONG_MAX), "18446744073709551615");
    EXPECT_EQ(LiString("Engine._lockPool") + LiStringUtil::convertNb(31), "Engine._lockPool31");
}

TEST(LiStringTest, NullAndEmbeddedBytesAndOrdering) {
    EXPECT_TRUE(LiString(static_cast<const char*>(nullptr)).isEmpty());
    const char bytes[] = {'a', '\0', 'b'};
    // The explicit length keeps the bytes after the zero; reading it as a C string would stop at
    // "a".
    LiString withNul(bytes, 3);
    EXPECT_EQ(withNul.getLength(), 3u);
    EXPECT_NE(withNul, LiString("a"));
    // A string that is a prefix of another sorts before it.
    EXPECT_LT(LiString("a"), withNul);
    EXPECT_LT(LiString("B"), LiString("a"));  // byte order, case-sensitive

    std::ostringstream text;
    text << "Incremental step " << 3;
    EXPECT_EQ(LiString(text), "Incremental step 3");
}

TEST(LiStringTest, HashIsFnv1aAndSpreadsNames) {
    // Fixed values, so hashes are the same across runs and platforms.
    EXPECT_EQ(LiString("").hash(), 2166136261u);
    EXPECT_EQ(LiString("a").hash(), 0xe40c292cu);
    EXPECT_EQ(LiString("foobar").hash(), 0xbf9cf968u);

    std::unordered_set<std::uint32_t> hashes;
    for (int i = 0; i < 1000; ++i) hashes.insert((LiString("lock") + LiStringUtil::convertNb(i)).hash());
    // The set drops duplicates, so 1000 entries mean no two names collided.
    EXPECT_EQ(hashes.size(), 1000u);
}

} // namespace
} // namespace Xo
