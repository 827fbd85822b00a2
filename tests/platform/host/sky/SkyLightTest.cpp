// Host sky-light stand-in: the two sky models, the frame that carries the
// zenith, animated parameters, in-place updates and evaluator lifetime.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/INode.h"
#include "platform/host/SkyLight.h"

namespace {

// The cast yields null when the object answers with nothing or with another type, so the first use
// in a test is checked before the interface is called.
ISkyLight* skyInterface(Object& object)
{
    return dynamic_cast<ISkyLight*>(object.GetInterface(SKY_LIGHT_INTERFACE));
}

void expectColor(const Color& actual, const Color& expected, const char* what)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-5f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-5f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-5f) << what;
}

TEST(SkyLightStandIn, ObjectAnswersTheSkyInterfaceWithBlockZeroDefaults)
{
    for (Class_ID id : {SKY_LIGHT_CLASS_ID, SKY_LIGHT_ALT_CLASS_ID}) {
        SkyLightObject sky(SkyModel::Uniform, id);
        EXPECT_EQ(sky.ClassID(), id);
        EXPECT_EQ(sky.SuperClassID(), LIGHT_CLASS_ID);
        ASSERT_NE(skyInterface(sky), nullptr);
        EXPECT_EQ(skyInterface(sky)->GetID(), SKY_LIGHT_INTERFACE);
        // Both accessors have to give the same block, so a parameter read by block number is the
        // one the light itself uses.
        ASSERT_EQ(sky.GetParamBlock(0), sky.GetSkyBlock());
        EXPECT_EQ(sky.GetParamBlock(0)->GetInt(SKY_LIGHT_PARAM_RAYS), 15);
        EXPECT_FALSE(skyInterface(sky)->GetMode());
        sky.SetMode(true);
        EXPECT_TRUE(skyInterface(sky)->GetMode());
    }
}

// The uniform sky is colour times multiplier in whatever direction is asked: (0.5, 1, 2) * 2 = (1,
// 2, 4). The gradient sky goes from the horizon to the zenith colour with the z of the unit
// direction, turns to the ground colour below the horizon, and is then scaled by its multiplier of
// 0.5.
TEST(SkyLightStandIn, ModelValuesByDirection)
{
    SkyLightObject uniform(SkyModel::Uniform);
    uniform.SetColor(Color(0.5f, 1.0f, 2.0f));
    uniform.SetMultiplier(2.0f);
    SkyLightObject gradient(SkyModel::Gradient);
    gradient.SetColor(Color(1.0f, 1.0f, 1.0f));         // zenith
    gradient.SetHorizonColor(Color(0.2f, 0.4f, 0.0f));
    gradient.SetGroundColor(Color(0.3f, 0.3f, 0.3f));
    gradient.SetMultiplier(0.5f);

    // The z of a unit vector 45 degrees up, 0.7071. Red there is 0.5 * (0.2 + 0.8 * 0.7071) =
    // 0.3828. The zero vector has no direction to normalise; it has to give the horizon value and
    // not NaN.
    const float c45 = std::sqrt(0.5f);
    struct Case {
        Point3 dir;
        Color uniform, gradient;
        const char* what;
    } cases[] = {
        {Point3(0, 0, 1), Color(1, 2, 4), Color(0.5f, 0.5f, 0.5f), "zenith"},
        {Point3(0, 0, 7), Color(1, 2, 4), Color(0.5f, 0.5f, 0.5f), "zenith, not unit"},
        {Point3(1, 0, 0), Color(1, 2, 4), Color(0.1f, 0.2f, 0.0f), "horizon"},
        {Point3(c45, 0, c45), Color(1, 2, 4),
         Color(0.5f * (0.2f + 0.8f * c45), 0.5f * (0.4f + 0.6f * c45), 0.5f * c45), "45 degrees up"},
        {Point3(0, 0.6f, -0.8f), Color(1, 2, 4), Color(0.15f, 0.15f, 0.15f), "below the horizon"},
        {Point3(0, 0, 0), Color(1, 2, 4), Color(0.1f, 0.2f, 0.0f), "zero vector"},
    };
    for (const Case& c : cases) {
        expectColor(uniform.SkyValue(c.dir, 0), c.uniform, c.what);
        expectColor(gradient.SkyValue(c.dir, 0), c.gradient, c.what);
    }
}

TEST(SkyLightStandIn, EvaluatorReadsTheFrameTimeAndScaleFlag)
{
    SkyLightObject sky(SkyModel::Gradient);
    sky.SetColor(Color(1.0f, 1.0f, 1.0f));
    sky.SetColor(Color(3.0f, 3.0f, 3.0f), 100);  // brighter from t = 100
    sky.SetGroundColor(Color(0.25f, 0.25f, 0.25f));
    // The flag is animated like the colour and comes back as the result of Radiance: true at t =
    // 0, where nothing was set, and false at t = 100.
    sky.SetScaled(false, 100);
    INode node("sky");

    // A quarter turn about x: the sky's zenith (0, 0, 1) * frame lies on -y.
    const Matrix3 frame = RotateXMatrix(float(M_PI / 2));
    // The direction is taken from the matrix itself, so the test does not depend on the sign of
    // the rotation; the check below accepts +y or -y and only makes sure that the frame really
    // tilts the sky.
    const Point3 zenith = frame.VectorTransform(Point3(0, 0, 1));
    ASSERT_NEAR(std::fabs(zenith.y), 1.0f, 1e-6f);

    struct Case {
        TimeValue t;
        float zenithValue;
        bool scaled;
    } cases[] = {{0, 1.0f, true}, {100, 3.0f, false}};
    for (const Case& c : cases) {
        SkyLightEvaluator* e = skyInterface(sky)->CreateEvaluator(c.t, &node, frame);
        ASSERT_NE(e, nullptr);
        Color out;
        EXPECT_EQ(e->Radiance(Point3(), zenith, out), c.scaled) << c.t;
        expectColor(out, Color(c.zenithValue, c.zenithValue, c.zenithValue), "along the frame's zenith");
        // World up lies on the sky's horizon now: 60 degrees from the zenith
        // towards it gives half the zenith value (the horizon is black).
        e->Radiance(Point3(), 0.5f * zenith + 0.8660254f * Point3(0, 0, 1), out);
        // The two parts of the direction are perpendicular and 0.25 + 0.75 = 1, so it is a unit
        // vector whose cosine to the zenith is 0.5. At t = 100 that gives 0.5 * 3 = 1.5.
        const float half = 0.5f * c.zenithValue;
        expectColor(out, Color(half, half, half), "60 degrees from the zenith");
        // The ground colour was set without a second key, so it is 0.25 at both times although the
        // zenith changes.
        e->Radiance(Point3(), -zenith, out);
        expectColor(out, Color(0.25f, 0.25f, 0.25f), "against the zenith");
        // An evaluator is released through its own DeleteThis; the count of live ones after the
        // loop shows that none is left.
        e->DeleteThis();
    }
    EXPECT_EQ(sky.GetNbLiveEvaluators(), 0);
}

TEST(SkyLightStandIn, UpdateRefreshesAnEvaluatorOfTheSameLightOnly)
{
    SkyLightObject sky(SkyModel::Uniform);
    SkyLightObject other(SkyModel::Uniform);
    INode node("sky");
    const Matrix3 identity;

    // Made before the colour changes, this evaluator keeps the values it was created with, which
    // is why it still gives (1, 1, 1) further down.
    SkyLightEvaluator* old = skyInterface(sky)->CreateEvaluator(0, &node, identity);
    sky.SetColor(Color(0.0f, 2.0f, 0.0f));
    SkyLightEvaluator* fresh = skyInterface(sky)->CreateEvaluator(0, &node, identity);
    SkyLightEvaluator* foreign = skyInterface(other)->CreateEvaluator(0, &node, identity);
    // The count belongs to one light: the evaluator made from the other light is not in it.
    EXPECT_EQ(sky.GetNbLiveEvaluators(), 2);

    Color out;
    old->Radiance(Point3(), Point3(0, 0, 1), out);
    expectColor(out, Color(1, 1, 1), "before the update");
    // Update writes into its argument, not into the evaluator it is called on: fresh passes its
    // values to old, whose pointer stays in use. Null, the evaluator itself and one of another
    // light are refused with false.
    EXPECT_FALSE(fresh->Update(nullptr));
    EXPECT_FALSE(fresh->Update(fresh));
    EXPECT_FALSE(fresh->Update(foreign));
    EXPECT_TRUE(fresh->Update(old));
    old->Radiance(Point3(), Point3(0, 0, 1), out);
    expectColor(out, Color(0, 2, 0), "after the update");

    old->DeleteThis();
    fresh->DeleteThis();
    foreign->DeleteThis();
    EXPECT_EQ(sky.GetNbLiveEvaluators(), 0);
    EXPECT_EQ(other.GetNbLiveEvaluators(), 0);
}

} // namespace
