#include "platform/win/CRuntimeRand.h"
#include "platform/win/KeyState.h"
#include "platform/win/MbsICmp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> draw(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(Xo::Win::rand());
    return v;
}

TEST(CRuntimeRand, FreshThreadStartsAtSeedOneAndSrandRestarts) {
    std::vector<int> fresh;
    std::thread t([&] { fresh = draw(5); });
    t.join();
    EXPECT_EQ(fresh, (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    Xo::Win::srand(0);
    EXPECT_EQ(draw(5), (std::vector<int>{38, 7719, 21238, 2437, 8855}));
    Xo::Win::srand(1);
    EXPECT_EQ(draw(5), fresh);
}

TEST(CRuntimeRand, EachThreadHasItsOwnSequence) {
    Xo::Win::srand(1);
    const std::vector<int> expected = draw(6);

    Xo::Win::srand(1);
    std::vector<int> mine = draw(3);
    std::vector<int> other;
    std::thread t([&] {
        Xo::Win::srand(999);  // must not disturb the main thread's state
        other = draw(3);
    });
    t.join();
    const std::vector<int> rest = draw(3);
    mine.insert(mine.end(), rest.begin(), rest.end());
    EXPECT_EQ(mine, expected);
    EXPECT_NE(other, std::vector<int>(expected.begin(), expected.begin() + 3));
}

TEST(CRuntimeRand, CoversItsRangeUniformly) {
    Xo::Win::srand(12345);
    const int n = 1 << 20;
    double sum = 0.0;
    int lo = WIN_RAND_MAX, hi = 0;
    std::vector<int> buckets(8, 0);
    for (int i = 0; i < n; ++i) {
        const int r = Xo::Win::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, WIN_RAND_MAX);
        sum += r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        ++buckets[r >> 12];
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
    // Mean of a uniform on 0..32767 is 16383.5; its standard error here is ~9.
    EXPECT_NEAR(sum / n, 16383.5, 60.0);
    for (int b : buckets) EXPECT_NEAR(b, n / 8, 1200);
}

TEST(MbsICmp, ComparesIgnoringAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"web.IES", "WEB.ies", 0}, {"", "", 0},       {"a", "b", -1},       {"B", "a", 1},
        {"abc", "abcd", -1},       {"abcd", "ABC", 1}, {"_", "A", -1},      // '_' < 'a'
        {"\xE9", "\xC9", 1},       // no case folding beyond ASCII; bytes unsigned
        {"\xE9", "z", 1},          {nullptr, "a", -1}, {"a", nullptr, 1}, {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        const int r = Xo::Win::mbsicmp(c.a, c.b);
        const int sign = (r > 0) - (r < 0);
        EXPECT_EQ(sign, c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}

TEST(MbsICmp, ToUpperChangesOnlyAsciiLetters) {
    EXPECT_EQ(Xo::Win::toupper('a'), 'A');
    EXPECT_EQ(Xo::Win::toupper('z'), 'Z');
    EXPECT_EQ(Xo::Win::toupper('A'), 'A');
    EXPECT_EQ(Xo::Win::toupper('{'), '{');
    EXPECT_EQ(Xo::Win::toupper('`'), '`');
    EXPECT_EQ(Xo::Win::toupper(0xE9), 0xE9);
    EXPECT_EQ(Xo::Win::toupper(-23), -23);  // a sign-extended byte passes unchanged
}

TEST(KeyState, UpByDefaultAndReportsPressesOnce) {
    Xo::Win::resetKeys();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    Xo::Win::setKeyDown(VK_ESCAPE, true);
    EXPECT_EQ(static_cast<unsigned short>(GetAsyncKeyState(VK_ESCAPE)), 0x8001u);
    EXPECT_EQ(static_cast<unsigned short>(GetAsyncKeyState(VK_ESCAPE)), 0x8000u);
    EXPECT_LT(GetAsyncKeyState(VK_ESCAPE), 0);  // callers test the sign bit
    Xo::Win::setKeyDown(VK_ESCAPE, false);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    Xo::Win::pressKey(VK_ESCAPE);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);

    Xo::Win::setKeyDown(-1, true);
    Xo::Win::setKeyDown(256, true);
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(256), 0);
    Xo::Win::resetKeys();
}

} // namespace
