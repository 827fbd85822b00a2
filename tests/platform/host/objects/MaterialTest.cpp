// Host materials and maps: multi-material sub-materials by id, mapped
// channels through a shade context, constancy, validity and emission.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/host/Mtl.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/Texmap.h"

namespace {

// The pointer is shared so that a test can put the material in a slot and still compare results
// against it.
std::shared_ptr<StdMtl> makeStd(const Color& diffuse, const char* name) {
    auto m = std::make_shared<StdMtl>(name);
    m->SetDiffuse(diffuse);
    return m;
}

// For mixed values, where float rounding can differ in the last digits. Values that are passed
// through unchanged are compared exactly instead.
void expectColor(const Color& got, const Color& want, float eps = 1e-6f) {
    EXPECT_NEAR(got.r, want.r, eps);
    EXPECT_NEAR(got.g, want.g, eps);
    EXPECT_NEAR(got.b, want.b, eps);
}

// Each slot has its own colour and its own requirement (red none, green two-sided, blue face map),
// so a result shows which sub-material answered. The fixture is built anew for each test, so a
// test may empty a slot without affecting the others.
class MultiMtlTest : public ::testing::Test {
protected:
    void SetUp() override {
        multi = std::make_shared<MultiMtl>(3, "multi");
        red = makeStd(Color(1, 0, 0), "red");
        green = makeStd(Color(0, 1, 0), "green");
        green->SetTwoSided(true);
        blue = makeStd(Color(0, 0, 1), "blue");
        blue->SetFaceMap(true);
        multi->SetSubMtl(0, red);
        multi->SetSubMtl(1, green);
        multi->SetSubMtl(2, blue);
    }
    std::shared_ptr<MultiMtl> multi;
    std::shared_ptr<StdMtl> red, green, blue;
};

TEST_F(MultiMtlTest, SubMaterialByIdWrapsAroundTheCount) {
    // Ids wrap modulo the count of 3: 7 gives slot 1, and 65535 = 3 * 21845 gives slot 0. For -1
    // the answer is slot 2, where the plain C++ remainder would be -1 and no valid index.
    struct Case { int id; Mtl* want; };
    for (const Case& c : {Case{0, red.get()}, Case{1, green.get()}, Case{2, blue.get()}, Case{3, red.get()},
                          Case{7, green.get()}, Case{65535, red.get()}, Case{-1, blue.get()}}) {
        EXPECT_EQ(multi->GetSubMtlForId(c.id), c.want) << c.id;
    }
    EXPECT_TRUE(multi->IsMultiMtl());
    EXPECT_EQ(multi->NumSubMtls(), 3);
    // GetSubMtl takes a slot index and does not wrap, so 3 is out of range here although it is a
    // valid id above.
    EXPECT_EQ(multi->GetSubMtl(3), nullptr);
    EXPECT_EQ(red->GetSubMtlForId(5), red.get());  // not a multi-material: itself

    // With no sub-materials there is no count to wrap by. The queries must answer with null, no
    // requirements and a default colour rather than divide by zero.
    MultiMtl empty(0);
    EXPECT_EQ(empty.GetSubMtlForId(4), nullptr);
    EXPECT_EQ(empty.Requirements(4), 0u);
    EXPECT_EQ(empty.GetDiffuse(4), Color());
}

TEST_F(MultiMtlTest, QueriesGoToTheSubMaterialOfTheId) {
    EXPECT_EQ(multi->Requirements(0), 0u);
    EXPECT_EQ(multi->Requirements(4), MTL_REQ_TWO_SIDED);
    EXPECT_EQ(multi->Requirements(5), MTL_REQ_FACE_MAP);
    // For requirements, -1 means all sub-materials together and gives the union of their flags.
    // This differs from GetSubMtlForId, where -1 wraps to the blue one.
    EXPECT_EQ(multi->Requirements(-1), MTL_REQ_TWO_SIDED | MTL_REQ_FACE_MAP);
    EXPECT_EQ(multi->GetDiffuse(4), Color(0, 1, 0));

    ShadeContext sc;
    Color c;
    for (int id : {0, 1, 2, 5}) {
        // The multi-material picks the sub-material from the context's mtlNum, with the same
        // wrapping: 5 ends at slot 2, blue.
        sc.mtlNum = id;
        ASSERT_TRUE(multi->EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c)) << id;
        EXPECT_EQ(c, multi->GetSubMtlForId(id)->GetDiffuse()) << id;
    }
    // An emptied slot yields no colour, so evaluation returns false, yet the channel still counts
    // as constant.
    multi->SetSubMtl(1, nullptr);
    sc.mtlNum = 1;
    EXPECT_FALSE(multi->EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    EXPECT_TRUE(multi->IsChannelConstant(sc, MTL_CHANNEL_DIFFUSE));
}

TEST_F(MultiMtlTest, UpdateReachesSubMaterialsAndNarrowsValidity) {
    // Only green is limited in time. Update intersects the caller's interval with it, so FOREVER
    // shrinks to 0..50, and the update time 10 lies inside.
    green->SetValidity(Interval(0, 50));
    Interval valid = FOREVER;
    multi->Update(10, valid);
    EXPECT_EQ(valid, Interval(0, 50));
    // The casts give the braced list one element type, which the loop needs. A count of exactly 1
    // also shows that no sub-material is updated twice in a pass.
    for (Mtl* m : {static_cast<Mtl*>(multi.get()), static_cast<Mtl*>(red.get()), static_cast<Mtl*>(green.get())}) {
        EXPECT_EQ(m->GetUpdateCount(), 1);
        EXPECT_EQ(m->GetLastUpdateTime(), 10);
    }
}

// A shade context with a settable UVW.
class UVContext : public ShadeContext {
public:
    void at(float u, float v) { SetUVW(Point3(u, v, 0), Point3()); }
};

TEST(MappedChannelTest, ConstantMapIsConstantAndCheckerIsNot) {
    const AColor white(1, 1, 1), black(0, 0, 0);
    StdMtl constant("constant");
    constant.SetChannelMap(MTL_CHANNEL_DIFFUSE, std::make_shared<ConstantTexmap>(AColor(0.2f, 0.4f, 0.6f)));
    StdMtl checker("checker");
    checker.SetChannelMap(MTL_CHANNEL_DIFFUSE, std::make_shared<CheckerTexmap>(white, black, 2.0f, 2.0f));
    StdMtl plain("plain");

    UVContext sc;
    sc.at(0.1f, 0.1f);
    EXPECT_TRUE(constant.IsChannelConstant(sc, MTL_CHANNEL_DIFFUSE));
    EXPECT_FALSE(checker.IsChannelConstant(sc, MTL_CHANNEL_DIFFUSE));
    EXPECT_TRUE(plain.IsChannelConstant(sc, MTL_CHANNEL_DIFFUSE));
    EXPECT_TRUE(checker.IsChannelConstant(sc, MTL_CHANNEL_OPACITY));  // only the diffuse channel is mapped

    // The checker's colour follows the context's UVW.
    struct Case { float u, v; Color want; };
    // With 2 tiles per unit, u = 0.6 falls in column 1 and v = 0.1 in row 0; the odd sum gives
    // black. u = -0.1 must round down to column -1, also black, whereas truncation toward zero
    // would give column 0 and white. u = 1.1 falls in column 2, white again.
    for (const Case& c : {Case{0.1f, 0.1f, Color(1, 1, 1)}, Case{0.6f, 0.1f, Color(0, 0, 0)},
                          Case{0.1f, 0.6f, Color(0, 0, 0)}, Case{0.6f, 0.6f, Color(1, 1, 1)},
                          Case{-0.1f, 0.1f, Color(0, 0, 0)}, Case{1.1f, 0.1f, Color(1, 1, 1)}}) {
        sc.at(c.u, c.v);
        Color got;
        ASSERT_TRUE(checker.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, got));
        EXPECT_EQ(got, c.want) << c.u << "," << c.v;
        ASSERT_TRUE(constant.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, got));
        EXPECT_EQ(got, Color(0.2f, 0.4f, 0.6f));
    }

    // A checker of two equal colours is constant after all.
    CheckerTexmap flat(white, white);
    EXPECT_TRUE(flat.IsOutputConstant(sc));
}

TEST(MappedChannelTest, CheckerCoversHalfTheSquareWithEachColour) {
    // Sampling cell centres of a fine grid: the mean is the mean of the two colours.
    CheckerTexmap map(AColor(1, 0, 0), AColor(0, 0, 1), 4.0f, 3.0f);
    UVContext sc;
    // Each tile spans 60 by 80 samples and 6 of the 12 tiles have each colour, so 28800 of 57600
    // samples are red. The sums are whole numbers, which lets the means be compared with 0.5 this
    // tightly.
    const int n = 240;  // a multiple of both tile counts and even per tile
    double r = 0, b = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            sc.at((i + 0.5f) / n, (j + 0.5f) / n);
            AColor c = map.EvalColor(sc);
            r += c.r;
            b += c.b;
        }
    EXPECT_DOUBLE_EQ(r / (n * n), 0.5);
    EXPECT_DOUBLE_EQ(b / (n * n), 0.5);

    // NaN and infinity lie in no square, and converting them to an integer is undefined in C++, so
    // square 0 is the agreed answer.
    EXPECT_EQ(map.SquareAt(std::nanf(""), 0.5f), 0);
    EXPECT_EQ(map.SquareAt(INFINITY, 0.5f), 0);
    // Comparing the call with itself leaves open which square is chosen; it checks that the call
    // returns and repeats its answer.
    EXPECT_EQ(map.SquareAt(1e30f, 1e30f), map.SquareAt(1e30f, 1e30f));  // huge values do not trap
}

TEST(MappedChannelTest, MapAmountMixesWithTheOwnValue) {
    StdMtl m("mix");
    m.SetDiffuse(Color(0.8f, 0.4f, 0.0f));
    // The amount 0.25 weights the map, and the remaining 0.75 the own colour: red 0.8 * 0.75 =
    // 0.6, green 0.4 * 0.75 = 0.3, blue 0 + 1 * 0.25 = 0.25.
    m.SetChannelMap(MTL_CHANNEL_DIFFUSE, std::make_shared<ConstantTexmap>(AColor(0.0f, 0.0f, 1.0f)), 0.25f);
    UVContext sc;
    Color c;
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    expectColor(c, Color(0.6f, 0.3f, 0.25f));
    float mono = 0;
    ASSERT_TRUE(m.EvalChannelMono(sc, MTL_CHANNEL_DIFFUSE, mono));
    // The mono value is the plain average of the three mixed components, 1.15 / 3, without
    // luminance weights.
    EXPECT_NEAR(mono, (0.6f + 0.3f + 0.25f) / 3.0f, 1e-6f);

    // Switched off, or maps not evaluated: the own value, and constant.
    sc.doMaps = false;
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    EXPECT_EQ(c, Color(0.8f, 0.4f, 0.0f));
    // Maps are turned on again so that the next result depends on the slot's own switch alone.
    sc.doMaps = true;
    m.SetSubTexmapOn(MTL_CHANNEL_DIFFUSE, false);
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    EXPECT_EQ(c, Color(0.8f, 0.4f, 0.0f));
    // A map that is switched off stays in its slot, so its state differs from that of a slot which
    // has no map.
    EXPECT_EQ(m.GetMapState(MTL_CHANNEL_DIFFUSE), MTL_MAP_OFF);
    EXPECT_EQ(m.GetMapState(MTL_CHANNEL_BUMP), MTL_MAP_NONE);
}

TEST(MappedChannelTest, OwnChannelValues) {
    StdMtl m("glass");
    m.SetTransparency(0.25f);
    m.SetFilterColor(Color(1.0f, 0.5f, 0.0f));
    m.SetTranslucency(Color(0.1f, 0.2f, 0.3f));
    ShadeContext sc;
    Color c;
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_OPACITY, c));
    // Opacity is one minus transparency, 1 - 0.25, as a grey.
    EXPECT_EQ(c, Color(0.75f, 0.75f, 0.75f));
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_FILTER, c));
    // The filter colour comes back scaled by the transparency: 0.25 * (1, 0.5, 0).
    EXPECT_EQ(c, Color(0.25f, 0.125f, 0.0f));
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_TRANSLUCENCY, c));
    EXPECT_EQ(c, Color(0.1f, 0.2f, 0.3f));
    // Bump has no own value: it answers only through a map.
    EXPECT_FALSE(m.EvalChannelColor(sc, MTL_CHANNEL_BUMP, c));
    m.SetChannelMap(MTL_CHANNEL_BUMP, std::make_shared<ConstantTexmap>(AColor(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(m.EvalChannelColor(sc, MTL_CHANNEL_BUMP, c));
    EXPECT_EQ(c, Color(0.5f, 0.5f, 0.5f));
    // Even a constant map makes the material ask for UVs. The mask leaves other requirement bits
    // out of the comparison.
    EXPECT_EQ(m.Requirements(0) & MTL_REQ_UV, MTL_REQ_UV);
}

TEST(MappedChannelTest, SelfIlluminationMarksEmittedLightOnlyAsAColour) {
    StdMtl lamp("lamp");
    lamp.SetSelfIllumColorOn(true);
    lamp.SetSelfIllumColor(Color(2.0f, 1.0f, 0.5f));
    StdMtl glow("glow");
    glow.SetSelfIllum(0.5f);

    ShadeContext sc;
    Color c;
    // The glow must be evaluated before the lamp, because both use one context and the lamp leaves
    // its emitted-light mark there. The lamp's red of 2.0 also shows that emission is not clamped
    // to 1.
    ASSERT_TRUE(glow.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    EXPECT_EQ(c, Color(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(sc.IsEmittedLight());
    ASSERT_TRUE(lamp.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    EXPECT_EQ(c, Color(2.0f, 1.0f, 0.5f));
    EXPECT_TRUE(sc.IsEmittedLight());
}

TEST(MappedChannelTest, ValidityFollowsTheMaps) {
    auto map = std::make_shared<CheckerTexmap>(AColor(1, 1, 1), AColor(0, 0, 0));
    map->SetValidity(Interval(10, 20));
    StdMtl m("animated");
    m.SetChannelMap(MTL_CHANNEL_DIFFUSE, map);
    EXPECT_EQ(m.Validity(15), Interval(10, 20));
    // Update keeps the overlap of the caller's interval and the map's: 0..15 with 10..20 leaves
    // 10..15. The earlier Validity call must not count as an update of the map.
    Interval valid(0, 15);
    m.Update(15, valid);
    EXPECT_EQ(valid, Interval(10, 15));
    EXPECT_EQ(map->GetUpdateCount(), 1);

    // An empty interval stays empty.
    Interval never = NEVER;
    m.Update(15, never);
    EXPECT_TRUE(never.Empty());
}

TEST(MappedChannelTest, CheckerSubMapsStandInForItsColours) {
    CheckerTexmap map(AColor(1, 1, 1), AColor(0, 0, 0), 2.0f, 1.0f);
    auto inner = std::make_shared<CheckerTexmap>(AColor(0, 1, 0), AColor(0, 0, 1), 8.0f, 1.0f);
    map.SetSubTexmap(1, inner);
    UVContext sc;
    sc.at(0.6f, 0.5f);  // square 1 of the outer map, square 4 (even) of the inner one
    // The point falls in column 1, row 0 of the outer map, which selects slot 1 and so the inner
    // map. There 0.6 * 8 = 4.8 gives column 4, which takes the first inner colour, green.
    EXPECT_EQ(map.EvalColor(sc), AColor(0, 1, 0));
    map.SetSubTexmapOn(1, false);
    // With its map switched off, the slot falls back to the outer checker's own second colour.
    EXPECT_EQ(map.EvalColor(sc), AColor(0, 0, 0));
    map.SetSubTexmap(5, inner);  // outside the slots: ignored
    EXPECT_EQ(map.GetSubTexmap(5), nullptr);
}

} // namespace
