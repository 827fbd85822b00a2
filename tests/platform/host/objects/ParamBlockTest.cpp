// Parameter blocks: typed values by id, animated by keys, and the sky
// light's rays parameter read from block 0 of its object.

#include <gtest/gtest.h>

#include "platform/host/IParamBlock2.h"
#include "platform/host/Object.h"
#include "platform/host/SkyLight.h"

namespace {

TEST(ParamBlockTest, TypedValuesAreReadOnlyAsTheirType) {
    IParamBlock2 pb(0);
    pb.SetValue(1, 0, 7);
    pb.SetValue(2, 0, 0.5f);
    pb.SetValue(3, 0, Color(1, 0.5f, 0));
    EXPECT_EQ(pb.NumParams(), 3);
    EXPECT_EQ(pb.GetParameterType(1), ParamType::Int);
    EXPECT_EQ(pb.GetParameterType(3), ParamType::Color);
    EXPECT_EQ(pb.GetParameterType(9), ParamType::None);

    int i = -1;
    float f = -1;
    Interval valid = FOREVER;
    EXPECT_TRUE(pb.GetValue(1, 0, i, valid));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(pb.GetValue(2, 0, i, valid));  // a float is not an int
    // A refused read must leave the caller's variable alone, so i still holds the 7 from the read
    // before it.
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(pb.GetValue(9, 0, f, valid));  // unknown id
    EXPECT_EQ(f, -1.0f);
    // Parameters set once, at time 0, hold for all times, so neither the successful read nor the
    // refused ones may narrow the interval.
    EXPECT_TRUE(valid.IsInfinite());
    EXPECT_EQ(pb.GetColor(3), Color(1, 0.5f, 0));
    // The getters without a status fall back to zero, so a caller cannot tell an unknown id from a
    // stored 0.
    EXPECT_EQ(pb.GetFloat(9), 0.0f);

    // Setting another type replaces the parameter.
    pb.SetValue(1, 0, 2.5f);
    EXPECT_EQ(pb.GetParameterType(1), ParamType::Float);
    EXPECT_EQ(pb.GetFloat(1), 2.5f);
}

TEST(ParamBlockTest, KeysStepAndNarrowTheValidity) {
    IParamBlock2 pb(0);
    pb.SetValue(0, 0, 1);
    pb.SetValue(0, 100, 2);
    pb.SetValue(0, 200, 3);
    struct Case { TimeValue t; int v; Interval valid; };
    // A key's value holds until one tick before the next key, so t = 150 reads 2, valid over
    // 100..199. The first value also reaches back before its key, and the last one onwards without
    // end.
    for (const Case& c : {Case{-10, 1, Interval(TIME_NegInfinity, 99)}, Case{150, 2, Interval(100, 199)},
                          Case{200, 3, Interval(200, TIME_PosInfinity)}}) {
        int v = 0;
        // A finite starting interval shows that GetValue intersects with what it is given: for t =
        // -10 the result is -1000..99.
        Interval valid(-1000, 1000);
        ASSERT_TRUE(pb.GetValue(0, c.t, v, valid));
        EXPECT_EQ(v, c.v) << c.t;
        EXPECT_EQ(valid, c.valid & Interval(-1000, 1000)) << c.t;
    }
}

TEST(ParamBlockTest, SkyLightObjectCarriesItsRaysInBlockZero) {
    Object sky(SKY_LIGHT_CLASS_ID, LIGHT_CLASS_ID);
    EXPECT_EQ(sky.GetParamBlock(0), nullptr);
    IParamBlock2* pb = sky.AddParamBlock(0);
    // Asking again for an existing id answers the same block, so pointers already held stay
    // usable.
    EXPECT_EQ(sky.AddParamBlock(0), pb);
    pb->SetValue(SKY_LIGHT_PARAM_RAYS, 0, 10);
    ASSERT_EQ(sky.GetParamBlock(0), pb);
    EXPECT_EQ(sky.GetParamBlockByID(0), pb);
    EXPECT_EQ(sky.GetParamBlock(1), nullptr);
    EXPECT_EQ(sky.GetParamBlock(-1), nullptr);
    EXPECT_EQ(sky.GetParamBlock(0)->GetInt(SKY_LIGHT_PARAM_RAYS, 0), 10);
    EXPECT_EQ(sky.ClassID(), SKY_LIGHT_CLASS_ID);
    EXPECT_EQ(sky.SuperClassID(), LIGHT_CLASS_ID);
}

} // namespace
