#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "primitives/CoSpectrum.h"

using namespace Xo;

namespace {

using S = CoSpectrumT<float>;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(CoSpectrum, ChannelArithmetic) {
    const S a(1, 2, 3), b(0.5f, -1, 4);
    EXPECT_EQ(a + b, S(1.5f, 1, 7));
    EXPECT_EQ(a - b, S(0.5f, 3, -1));
    EXPECT_EQ(a * b, S(0.5f, -2, 12));
    EXPECT_EQ(a / b, S(2, -2, 0.75f));
    EXPECT_EQ(a * 2.f, S(2, 4, 6));
    EXPECT_EQ(2.f * a, a * 2.f);
    EXPECT_EQ(a / 2.f, S(0.5f, 1, 1.5f));
    EXPECT_EQ(S(3, 3, 1).maxChannel(), 3.f);
    EXPECT_EQ(S(1, 3, 3).maxChannel(), 3.f);
}

TEST(CoSpectrum, LuminanceWeightsSumToOne) {
    // A grey of value v has luminance v; channels weigh 0.263, 0.655, 0.082.
    EXPECT_NEAR(S(1, 1, 1).luminance(), 1.f, 1e-6f);
    EXPECT_NEAR(S(7, 7, 7).luminance(), 7.f, 1e-5f);
    EXPECT_FLOAT_EQ(S(1, 0, 0).luminance(), 0.263f);
    EXPECT_FLOAT_EQ(S(0, 1, 0).luminance(), 0.655f);
    EXPECT_FLOAT_EQ(S(0, 0, 1).luminance(), 0.082f);
    EXPECT_NEAR(S(-1, 1, -1).absLuminance(), 1.f, 1e-6f);
}

TEST(CoSpectrum, DumpReadRoundTripIsExact) {
    const float tricky[] = {0.1f, 1.f / 3.f, -2.5e-7f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                            -0.0f, std::nextafter(1.f, 2.f), 16777217.f, 123456.789f};
    for (float a : tricky) {
        for (float b : {0.f, 0.7f}) {
            const S s(a, b, -a);
            S back(9, 9, 9);
            ASSERT_TRUE(back.read(s.toString())) << s.toString();
            EXPECT_TRUE(sameBits(back.r, s.r) && sameBits(back.g, s.g) && sameBits(back.b, s.b))
                << s.toString() << " read back as " << back.toString();
        }
    }
    // Infinities survive too.
    const float inf = std::numeric_limits<float>::infinity();
    S back;
    ASSERT_TRUE(back.read(S(inf, -inf, 1).toString()));
    EXPECT_EQ(back, S(inf, -inf, 1));
}

TEST(CoSpectrum, ReadAcceptsSeparatorsAndStopsAfterThreeNumbers) {
    const char* forms[] = {"1 2.5 -3", "  1\t2.5\n-3  ", "(1, 2.5, -3)", "1,2.5,-3", "+1 2.5e0 -3.0"};
    for (const char* text : forms) {
        S s;
        EXPECT_TRUE(s.read(std::string(text))) << text;
        EXPECT_EQ(s, S(1, 2.5f, -3)) << text;
    }
    std::istringstream in("1 2 3 4 5 6 tail");
    S a, b;
    in >> a >> b;
    EXPECT_TRUE(in);
    EXPECT_EQ(a, S(1, 2, 3));
    EXPECT_EQ(b, S(4, 5, 6));
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
}

TEST(CoSpectrum, MalformedTextFailsAndLeavesTheValue) {
    const char* bad[] = {"", "   ", "1 2", "1 2 x", "a b c", "1 2 3 4", "1,,2,3", "(1 2 3", "1 2 3)",
                         "1. 2 3q", "1e 2 3", "--1 2 3", "1e99 0 0", "0x10 1 2", "1 2 3,"};
    for (const char* text : bad) {
        S s(7, 8, 9);
        EXPECT_FALSE(s.read(std::string(text))) << '"' << text << '"';
        EXPECT_EQ(s, S(7, 8, 9)) << text;
    }
    std::istringstream in("0.5 oops 1");
    S s(7, 8, 9);
    EXPECT_FALSE(s.read(in));
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(s, S(7, 8, 9));
}
