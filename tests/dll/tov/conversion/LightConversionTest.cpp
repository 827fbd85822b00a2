// Light conversion: kind codes, flux and emission of every light kind,
// orientation, shapes, directional emitters, custom attributes and the
// update test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dll/tov/MeshingParameters.h"
#include "dll/tov/RadiosityLightConversion.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/builder/SceneFixtures.h"
#include "platform/host/CustAttrib.h"
#include "platform/host/GenLight.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/SkyLight.h"

using namespace Xo;
using namespace SceneFixtures;
using Vector = GeVector3<float>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hangs the light on a new child of root and places it at time 0, identity by default. The same
// shared pointer comes back with its concrete type, so a test can go on changing the light that
// the node already refers to.
template <typename L> std::shared_ptr<L> addLight(INode& root, const char* name, std::shared_ptr<L> light,
                                                   const Matrix3& tm = Matrix3())
{
    INode* node = root.CreateChild(name);
    node->SetObjectRef(light);
    node->SetNodeTM(0, tm);
    return light;
}

// Pairs with addLight: the light added last sits at the highest child index. Root needs at least
// one child, as an empty one would give index -1, and adding another node changes what this
// returns.
INode* lastChild(INode& root) { return root.GetChildNode(root.NumberOfChildren() - 1); }

// The solution's record of a converted light, as the update test reads it.
LightRecordState recordOf(const ConvertedLight& c)
{
    // The sample count travels in secondKind, so a changed count can show up as a mismatch just as
    // a changed kind does. The record's sceneLight is a plain pointer; c keeps ownership of the
    // light.
    LightRecord r;
    r.sceneLight = c.light.get();
    r.kind = c.kind;
    r.secondKind = c.sampleCount;
    r.validity = c.validity;
    return lightRecordState(r);
}

void expectNear(const Vector& got, const Vector& want, float tol, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Strips a matrix row of its scale so that it can be compared with a rotated unit vector. The
// length is divided by unchecked, so p must not be the zero vector.
Vector unit(const Point3& p)
{
    const float l = p.Length();
    return Vector(p.x / l, p.y / l, p.z / l);
}

} // namespace

// The converted flux over the normalised distribution gives back the host
// intensity times the exposure scale on the light's axis: an omni of I cd
// has 4 pi I, a spot 2 pi I / (e + 1) (1 - cos^(e + 1) a).
TEST(LightConversion, StandardLightsKeepTheirIntensityOnAxis)
{
    // The expected exponent follows from the intensity falling to one half at half the hotspot
    // angle: cos^e(h/2) = 0.5, so e = ln 0.5 / ln cos(h/2). A hotspot of 60 gives ln 0.5 / ln cos
    // 30 = 0.6931 / 0.1438, about 4.82; the clamped 0.5 degrees gives about 72,800. At 180 degrees
    // the rounded factor 0.008726646 keeps the half angle just below pi/2, so the cosine stays
    // positive and the logarithm finite.
    struct Case {
        const char* what;
        LightStateType type;
        float hotspot, falloff;
        float exponent;  // expected, 0: not a spot
        std::uint16_t kind;
        float tolerance;  // relative, of the on-axis intensity
    } cases[] = {
        {"omni", OMNI_LGT, 0, 0, 0.0f, 0x105, 1e-5f},
        {"spot 60", SPOT_LGT, 60.0f, 90.0f, float(std::log(0.5) / std::log(std::cos(kPi / 6))), 0x205, 1e-5f},
        // Clamped to 0.5 degrees: a finite, very narrow lobe (not infinite);
        // the lobe's single-precision normalisation is good to 0.2 % there.
        {"spot 0", SPOT_LGT, 0.0f, 0.0f, float(std::log(0.5) / std::log(std::cos(0.25 * kPi / 180))), 0x205,
         2e-3f},
        // Clamped to 180 degrees: the widest lobe (not NaN).
        {"spot 200", SPOT_LGT, 200.0f, 250.0f, float(std::log(0.5) / std::log(std::cos(180 * 0.008726646))),
         0x205, 1e-5f},
    };
    for (const Case& c : cases) {
        auto root = INode::CreateRootNode();
        auto light = addLight(*root, c.what, std::make_shared<GenLight>(c.type));
        light->SetIntensity(1.0f);
        // Three different channel values give 1500, 750 and 375 after the exposure scale, so
        // swapped channels or a colour applied to only one of them would fail below.
        light->SetRGBColor(Color(1.0f, 0.5f, 0.25f));
        light->SetHotspot(c.hotspot);
        light->SetFallsize(c.falloff);
        LightConversionContext ctx;
        ctx.exposureScale = 1500.0f;
        ConvertedLight converted = ConvertLight(lastChild(*root), ctx);
        ASSERT_TRUE(converted.light) << c.what;
        EXPECT_EQ(converted.kind, c.kind) << c.what;
        EXPECT_TRUE(converted.exposureDependent) << c.what;
        // Both l and the distribution pointer taken from it borrow from converted, which has to
        // stay alive until the end of the loop body.
        const SdLight& l = *converted.light;
        const DiDdf* ddf = l.getDistribution();
        // An exponent of 0 in the table marks the omni. Its flux is 1500 x 4 pi, about 18,850, and
        // the isotropic distribution spreads that over the whole sphere, which brings the on-axis
        // value back to 1500.
        if (c.exponent == 0.0f) {
            ASSERT_TRUE(dynamic_cast<const DiIsotropicDdf*>(ddf));
            EXPECT_NEAR(l._intensity.r, 1500.0 * 4.0 * kPi, 0.01);
        } else {
            auto* spot = dynamic_cast<const DiSpotDdf*>(ddf);
            ASSERT_TRUE(spot) << c.what;
            EXPECT_NEAR(spot->getExponent(), c.exponent, 1e-3f * c.exponent) << c.what;
            EXPECT_TRUE(std::isfinite(spot->getExponent())) << c.what;
            EXPECT_GT(spot->getMaximumAngle(), 0.0f) << c.what;
            // The angle is measured from the axis, so it is half the falloff: 90 degrees gives
            // pi/4. Half of the 250-degree falloff would be 125 degrees, behind the light, so it
            // has to be held at pi/2. The small margin covers float rounding.
            EXPECT_LE(spot->getMaximumAngle(), float(kPi / 2) + 1e-6f) << c.what;
        }
        // Intensity on the axis, per channel.
        const float onAxis = ddf->evaluateLocal(Vector(0, 0, 1));
        // Flux times the normalised distribution is intensity again. For the 60/90 spot the flux
        // is about 0.936 times the intensity, so the distribution's value on the axis must be
        // about 1/0.936; an error in either factor alone shows here.
        EXPECT_NEAR(l._intensity.r * onAxis, 1500.0f, 1500.0f * c.tolerance) << c.what;
        EXPECT_NEAR(l._intensity.g * onAxis, 750.0f, 750.0f * c.tolerance) << c.what;
        EXPECT_NEAR(l._intensity.b * onAxis, 375.0f, 375.0f * c.tolerance) << c.what;
    }
    // Checks the exponent formula apart from any light: 60 degrees must give 4.8188, which lies
    // within the 0.005 allowed around 4.82.
    EXPECT_NEAR(spotExponent(60.0f), 4.82f, 0.005f);
}

// The distribution's +z points along the node's -z axis and its +x along
// the node's x axis; the position is the node's, in system units.
TEST(LightConversion, OrientationFollowsTheNode)
{
    struct Case {
        const char* what;
        Matrix3 tm;
    } cases[] = {
        {"identity", Matrix3()},
        {"about x", RotateXMatrix(0.7f)},
        {"about y and z", RotateYMatrix(1.2f) * RotateZMatrix(-2.5f)},
        {"pointing up", RotateXMatrix(float(kPi))},
        {"scaled", ScaleMatrix(Point3(2, 3, 4)) * RotateZMatrix(0.3f)},
    };
    for (Case& c : cases) {
        // The translation is set after the rotations and scales are multiplied, so it is exactly
        // (1, 2, 3) in each case and the position checks need no matrix arithmetic.
        c.tm.SetTrans(Point3(1, 2, 3));
        auto root = INode::CreateRootNode();
        INode* node = root->CreateChild("spot");
        node->SetObjectRef(std::make_shared<GenLight>(SPOT_LGT));
        node->SetNodeTM(0, c.tm);
        Interval valid = FOREVER;
        // The third argument is the unit scale: 0.5 turns the node's x of 1 into 0.5 and its z of
        // 3 into 1.5. It acts on the position only; the orientation must stay a pure rotation.
        const LightFrame frame = computeLightFrame(node, 0, 0.5f, valid);
        // The rows of the node matrix are its axes in world space. Light leaves along -z, hence
        // the negated row 2. With an identity matrix the frame is therefore not the identity but a
        // half turn about x, which sends +z to -z and keeps x.
        expectNear(frame.orientation.rotate(Vector(0, 0, 1)), unit(-c.tm.GetRow(2)), 1e-5f, c.what);
        expectNear(frame.orientation.rotate(Vector(1, 0, 0)), unit(c.tm.GetRow(0)), 1e-5f, c.what);
        // The scaled case has rows of length 2 and 4. Building the quaternion from them without
        // normalising would spoil its unit length, and with it any direction rotated by it.
        EXPECT_NEAR(frame.orientation.norm(), 1.0f, 1e-6f) << c.what;
        EXPECT_NEAR(frame.position.x, 0.5f, 1e-6f) << c.what;
        EXPECT_NEAR(frame.position.z, 1.5f, 1e-6f) << c.what;
    }
}

// Up to four shape points give the emitter; more are ignored. The points
// are placed by the node and scaled to system units.
TEST(LightConversion, PhotometricShapes)
{
    // The first four points make a unit square; the fifth lies outside it, so an emitter that took
    // it in would no longer have the square's area.
    const std::vector<Point3> all = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}};
    struct Case {
        int nbPoints;
        std::uint16_t shape;
        std::uint32_t type;
    } cases[] = {{0, 1, SdLight::TypePoint},       {1, 1, SdLight::TypePoint}, {2, 2, SdLight::TypeLine},
                 {3, 3, SdLight::TypeArea},        {4, 4, SdLight::TypeArea},  {5, 4, SdLight::TypeArea}};
    for (const Case& c : cases) {
        auto root = INode::CreateRootNode();
        auto light = addLight(*root, "panel", std::make_shared<PhotometricLight>(), TransMatrix(Point3(0, 0, 10)));
        // Takes the first nbPoints of the list. For 0 the shape is empty, and the light must then
        // convert to a point, as it does for a single point.
        light->SetShape(std::vector<Point3>(all.begin(), all.begin() + c.nbPoints));
        light->SetDistribution(PhotometricLight::DIFFUSE_DIST);
        // A photometric light is given its flux directly, and the filter colour scales it per
        // channel: 1000 x 0.5 leaves 500 in green. Had the exposure scale of 1500 been applied as
        // well, red would be 1,500,000.
        light->SetFlux(1000.0f);
        light->SetRGBFilter(Color(1.0f, 0.5f, 1.0f));
        LightConversionContext ctx;
        ctx.unitScale = 2.0f;
        ctx.exposureScale = 1500.0f;  // not applied to photometric lights
        ConvertedLight converted = ConvertLight(lastChild(*root), ctx);
        ASSERT_TRUE(converted.light) << c.nbPoints;
        // The low digit of the kind is the shape code, so a line gives 0x302, and four or five
        // points both give 0x304.
        EXPECT_EQ(converted.kind, 0x300 + c.shape) << c.nbPoints;
        EXPECT_FALSE(converted.exposureDependent);
        EXPECT_EQ(converted.light->getType(), c.type) << c.nbPoints;
        EXPECT_NEAR(converted.light->_intensity.r, 1000.0f, 1e-3f);
        EXPECT_NEAR(converted.light->_intensity.g, 500.0f, 1e-3f);
        if (c.shape == 4) {
            EXPECT_NEAR(converted.light->getGeometry()->getArea(), 4.0f, 1e-5f) << "unit square x 2^2";
            // The node's height of 10 is scaled along with the shape: 10 x 2 = 20. The panel is
            // flat, so any corner would show the same z.
            EXPECT_NEAR(converted.light->getPosition(1.0f, 1.0f).z, 20.0f, 1e-5f);
        }
    }
}

// Sky lights join the sky environment with their shooting flag and make no
// scene light; the mode query picks code 8 or 9.
TEST(LightConversion, SkyLightsGoToTheEnvironment)
{
    for (bool mode : {false, true}) {
        auto root = INode::CreateRootNode();
        auto sky = addLight(*root, "sky", std::make_shared<SkyLightObject>());
        sky->SetMode(mode);
        // A fresh environment for each mode keeps the record count at exactly one. The context
        // only points at it, so it must outlive the ConvertLight call.
        SkyEnvironment environment(0, 1.0f, nullptr, 0);
        LightConversionContext ctx;
        ctx.sky = &environment;
        ctx.shooting = false;
        ConvertedLight converted = ConvertLight(lastChild(*root), ctx);
        EXPECT_FALSE(converted.light);
        // The kind is set even though no scene light is made. It is the trace of the mode that a
        // later update test can compare: 8 with the mode on, 9 with it off.
        EXPECT_EQ(converted.kind, mode ? 8 : 9);
        EXPECT_TRUE(converted.addedSkyLight);
        ASSERT_EQ(environment.getNbRecords(), 1u);
        EXPECT_EQ(environment.getRecord(0)._kind, 0);
    }
}

// The radiosity attribute can leave a light out (code 0x1000) and sets its
// sample count; lights that are off convert to nothing.
TEST(LightConversion, CustomAttributeAndSwitchedOffLights)
{
    auto root = INode::CreateRootNode();
    auto omni = addLight(*root, "omni", std::make_shared<GenLight>(OMNI_LGT));
    LightConversionContext ctx;
    // The same node is converted again and again while its light changes. This first result, with
    // no attribute attached, fixes the defaults: 32 samples and _pointSource 0.
    ConvertedLight plain = ConvertLight(lastChild(*root), ctx);
    EXPECT_EQ(plain.sampleCount, 32);
    EXPECT_EQ(plain.light->_pointSource, 0);

    omni->AllocCustAttribContainer().AppendCustAttrib(std::make_unique<LightRadiosityAttribute>(false, 200));
    ConvertedLight off = ConvertLight(lastChild(*root), ctx);
    ASSERT_TRUE(off.light);
    // 0x1105 is the omni's own kind 0x105 with 0x1000 added. The light is still built and carries
    // its settings, unlike a switched-off light, which gives kind 0 and no object.
    EXPECT_EQ(off.kind, 0x1105);
    EXPECT_EQ(off.sampleCount, 200);
    EXPECT_EQ(off.light->_nbSamples, 200);
    EXPECT_EQ(off.light->_pointSource, 1);
    EXPECT_EQ(off.light->_lightGroup, 0) << "a shooting node";

    // The attribute is still attached here, so this also shows that the light's own switch wins:
    // the result is plain 0 and not 0x1000 with something added.
    omni->SetUseLight(false);
    EXPECT_EQ(ConvertLight(lastChild(*root), ctx).kind, 0);
    EXPECT_FALSE(ConvertLight(lastChild(*root), ctx).light);
}

// A directional light's emitter covers the geometry seen along the light,
// one unit behind its nearest point when the light may move; the light
// keeps its own position.
TEST(LightConversion, DirectionalEmitter)
{
    auto root = INode::CreateRootNode();
    SdSceneBuilder builder(false);
    INode* floor = addNode(*root, "floor", makePlaneMesh(1, 4.0f), nullptr);
    INode* box = addNode(*root, "box", makeCubeMesh(Point3(1, 1, 0), 1.0f), nullptr);
    // The vector below holds plain pointers, so floorObject and boxObject must live as long as the
    // conversions that read it.
    auto floorObject = buildObject(builder, floor, false);
    auto boxObject = buildObject(builder, box, false);
    const std::vector<const SdObject*> objects = {floorObject.get(), boxObject.get()};

    // Aimed straight down from z = 0.5: the box reaches above the light.
    auto light = addLight(*root, "sun", std::make_shared<GenLight>(DIRECT_LGT), TransMatrix(Point3(0, 0, 0.5f)));
    light->SetIntensity(2.0f);
    LightConversionContext ctx;
    ctx.objects = objects;
    ctx.exposureScale = 10.0f;

    // The first argument allows the emitter to move, the second applies the exposure scale. The
    // box top is at z = 1 and the light at 0.5, shining down, so part of the geometry lies behind
    // it and without leave to move there is no emitter.
    light->SetPlacement(false, true);
    EXPECT_FALSE(ConvertLight(lastChild(*root), ctx).light) << "geometry behind a light that may not move";

    light->SetPlacement(true, false);
    ConvertedLight sun = ConvertLight(lastChild(*root), ctx);
    ASSERT_TRUE(sun.light);
    EXPECT_EQ(sun.kind, 0x507);
    EXPECT_TRUE(dynamic_cast<const DirectionalDdf*>(sun.light->getDistribution()));
    EXPECT_NEAR(sun.light->_position.z, 0.5f, 1e-6f);
    const SdSourceGeometry* emitter = sun.light->getGeometry();
    ASSERT_TRUE(emitter);
    // Seen from above, the 4 x 4 floor already contains the box, so the covered extent is 4 x 4 =
    // 16.
    EXPECT_NEAR(emitter->getArea(), 16.0f, 1e-4f);
    // The four corners must share one height: box top 1 plus the distance of 1 gives 2. A tilted
    // emitter could have the right area and still fail here.
    for (float u : {0.0f, 1.0f})
        for (float v : {0.0f, 1.0f}) EXPECT_NEAR(emitter->getPoint(u, v).z, 2.0f, 1e-5f) << "1 above the box top";
    // Area times intensity is the flux, 16 x 2 = 32. With the exposure scale of 10 switched on
    // below, it becomes 320 and the kind changes from 0x507 to 0x506.
    EXPECT_NEAR(sun.light->_intensity.r, 16.0f * 2.0f, 1e-3f) << "unscaled: area x intensity";

    light->SetPlacement(true, true);
    ConvertedLight scaled = ConvertLight(lastChild(*root), ctx);
    EXPECT_EQ(scaled.kind, 0x506);
    EXPECT_NEAR(scaled.light->_intensity.r, 16.0f * 2.0f * 10.0f, 1e-2f);

    // Nothing to light, or nothing with an extent across the light.
    GePoint3<float> position(0, 0, 10);
    const GeQuaternion3<float> down(1, 0, 0, 0);  // +z onto -z
    // With no objects there is no extent to cover, so the result is null; callers must test for it
    // before using the emitter.
    EXPECT_FALSE(BuildDirectionalEmitter({}, position, down, true));
    GeQuaternion3<float> sideways;
    // Turns the light to shine along +x. From there the flat floor shrinks to a line with no area,
    // while the box still shows a 1 x 1 side. The box starts at x = 1, ahead of the light at -10,
    // so the position may stay although moving is allowed.
    sideways.aim(Vector(0, 0, 1), Vector(1, 0, 0));
    GePoint3<float> west(-10, 2, 0);
    EXPECT_FALSE(BuildDirectionalEmitter({floorObject.get()}, west, sideways, true)) << "the floor seen edge-on";
    EXPECT_TRUE(BuildDirectionalEmitter({boxObject.get()}, west, sideways, true));
    EXPECT_EQ(west.x, -10.0f) << "in front of the light: not moved";
}

// A web whose file cannot be read becomes a diffuse emitter turned as the
// web would be; the update test sees it as unchanged.
TEST(LightConversion, UnreadableWebIsDiffuse)
{
    auto root = INode::CreateRootNode();
    auto light = addLight(*root, "web", std::make_shared<PhotometricLight>());
    light->SetDistribution(PhotometricLight::WEB_DIST);
    light->SetWebFileName("no such file.ies");
    // The rotation has to survive the fallback. A quarter turn takes the local x axis to local y,
    // and the half turn about x that aims the light down takes local y to world -y, hence the (0,
    // -1, 0) expected below.
    light->SetWebRotation(0.0f, 0.0f, 90.0f);
    LightConversionContext ctx;
    ConvertedLight converted = ConvertLight(lastChild(*root), ctx);
    ASSERT_TRUE(converted.light);
    // No shape was set, so the fallback keeps the photometric point kind, 0x300 + 1.
    EXPECT_EQ(converted.kind, 0x301);
    EXPECT_TRUE(dynamic_cast<const DiLambertianDdf*>(converted.light->getDistribution()));
    // Aimed down, the light's x axis turned a quarter about its own axis.
    expectNear(converted.light->_orientation.rotate(Vector(0, 0, 1)), Vector(0, 0, -1), 1e-5f, "axis");
    expectNear(converted.light->_orientation.rotate(Vector(1, 0, 0)), Vector(0, -1, 0), 1e-5f, "turned x");
    LightRecordState record = recordOf(converted);
    EXPECT_TRUE(LightStillMatches(lastChild(*root), &record, LightUpdateContext{}));
}

// Floats are compared relative to their size: 0.5 on a million is a difference of 5e-7 and passes,
// 0.001 on 1 does not. There is no absolute margin, so 0 against 1e-30 counts as a change. The
// equal negative pairs matter because a tolerance taken from the signed value would be negative
// and report them as different.
TEST(LightChangeTests, FloatsPointsAndQuaternions)
{
    struct FloatCase {
        float a, b;
        bool differ;
    } floats[] = {
        {1.0f, 1.0f, false},        {-3.0f, -3.0f, false},       {0.0f, 0.0f, false},
        {1e6f, 1e6f + 0.5f, false}, {-1e6f, -1e6f - 0.5f, false}, {1.0f, 1.001f, true},
        {-1.0f, 1.0f, true},        {-2.0f, -2.001f, true},      {0.0f, 1e-30f, true},
    };
    for (const FloatCase& c : floats) EXPECT_EQ(floatsDiffer(c.a, c.b), c.differ) << c.a << " " << c.b;

    // The margin for a point comes from the whole point, not from the single coordinate: y goes
    // from 0 to 0.0005, which as a lone float would differ, but against 1000 it is only 5e-7. A
    // step of 0.002, or 2e-6, is reported.
    EXPECT_FALSE(pointsDiffer(GePoint3<float>(1000, 0, 0), GePoint3<float>(1000, 0.0005f, 0)));
    EXPECT_TRUE(pointsDiffer(GePoint3<float>(1000, 0, 0), GePoint3<float>(1000, 0.002f, 0)));
    EXPECT_FALSE(pointsDiffer(GePoint3<float>(-5, -5, -5), GePoint3<float>(-5, -5, -5)));
    // Unit quaternions need no scaling, so the same bounds show directly: 5e-7 in a component
    // passes, 2e-6 does not.
    EXPECT_FALSE(quaternionsDiffer(GeQuaternion3<float>(0, 0, 0, 1), GeQuaternion3<float>(5e-7f, 0, 0, 1)));
    EXPECT_TRUE(quaternionsDiffer(GeQuaternion3<float>(0, 0, 0, 1), GeQuaternion3<float>(0, 2e-6f, 0, 1)));
}

// An unchanged light stays valid; a change of what its conversion reads
// asks for a rebuild.
TEST(LightUpdate, ChangesThatAskForARebuild)
{
    auto root = INode::CreateRootNode();
    SdSceneBuilder builder(false);
    INode* floor = addNode(*root, "floor", makePlaneMesh(1, 4.0f), nullptr);
    std::unique_ptr<SdObject> floorObject = buildObject(builder, floor, false);
    // The floor has to be in the finished scene, because the sun's emitter is fitted to the
    // scene's objects at conversion, and the update test is given that same scene to compare
    // against.
    builder.assignObjectId(floorObject);
    const RCShdPtr<SdScene> scene = builder.finish(0, 0, 1.0f);

    Matrix3 above = TransMatrix(Point3(1, 1, 3));
    // The order of these calls fixes the child indices used in the table: floor 0, omni 1, spot 2,
    // sun 3, panel 4. A node inserted earlier would shift them.
    auto omni = addLight(*root, "omni", std::make_shared<GenLight>(OMNI_LGT), above);
    auto spot = addLight(*root, "spot", std::make_shared<GenLight>(SPOT_LGT), above);
    auto sun = addLight(*root, "sun", std::make_shared<GenLight>(DIRECT_LGT), above);
    auto panel = addLight(*root, "panel", std::make_shared<PhotometricLight>(), above);
    panel->SetShape({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    panel->SetDistribution(PhotometricLight::SPOTLIGHT_DIST);
    // The panel is left out because a braced list needs one element type. The value 3.7, like the
    // scales below, has no exact binary form, so an unchanged light matches only if the check's
    // arithmetic agrees with the conversion's within the tolerance.
    for (auto& l : {omni, spot, sun}) l->SetIntensity(3.7f);

    LightConversionContext ctx;
    ctx.exposureScale = 1234.5f;
    ctx.unitScale = 0.0254f;
    ctx.objects = sceneObjects(scene.getPtr());
    LightUpdateContext update;
    // The scales must repeat those of the conversion. With other values, an untouched light would
    // already look changed.
    update.exposureScale = ctx.exposureScale;
    update.unitScale = ctx.unitScale;
    update.scene = scene.getPtr();

    // An undo must restore exactly what the record was made from; the hotspot goes back to 43, the
    // value the light starts with, since nothing here sets it earlier. Cases without an undo leave
    // their change in place and so come last for their node: after the omni is switched off,
    // converting it again would give no light.
    struct Case {
        const char* what;
        int node;  // child index
        std::function<void()> change;
        std::function<void()> undo;
    } cases[] = {
        {"omni colour", 1, [&] { omni->SetRGBColor(Color(1, 0, 0)); }, [&] { omni->SetRGBColor(Color(1, 1, 1)); }},
        {"omni moved", 1, [&] { root->GetChildNode(1)->SetNodeTM(0, TransMatrix(Point3(1, 1, 4))); },
         [&] { root->GetChildNode(1)->SetNodeTM(0, above); }},
        {"spot moved", 2, [&] { root->GetChildNode(2)->SetNodeTM(0, TransMatrix(Point3(1, 2, 3))); },
         [&] { root->GetChildNode(2)->SetNodeTM(0, above); }},
        {"spot turned", 2, [&] { root->GetChildNode(2)->SetNodeTM(0, RotateXMatrix(0.1f) * above); },
         [&] { root->GetChildNode(2)->SetNodeTM(0, above); }},
        {"spot hotspot", 2, [&] { spot->SetHotspot(20.0f); }, [&] { spot->SetHotspot(43.0f); }},
        {"sun intensity", 3, [&] { sun->SetIntensity(1.0f); }, [&] { sun->SetIntensity(3.7f); }},
        {"sun turned", 3, [&] { root->GetChildNode(3)->SetNodeTM(0, RotateYMatrix(0.2f) * above); },
         [&] { root->GetChildNode(3)->SetNodeTM(0, above); }},
        {"panel shape", 4, [&] { panel->SetShape({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}); },
         [&] { panel->SetShape({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}); }},
        {"panel samples", 4,
         [&] {
             // The attribute keeps the light included, so the kind is unaffected and only the
             // sample count changes, from the default 32 to 64. The mismatch must come from that
             // count alone.
             panel->AllocCustAttribContainer().AppendCustAttrib(std::make_unique<LightRadiosityAttribute>(true, 64));
         },
         nullptr},
        {"omni switched off", 1, [&] { omni->SetUseLight(false); }, nullptr},
    };
    for (const Case& c : cases) {
        INode* node = root->GetChildNode(c.node);
        ConvertedLight converted = ConvertLight(node, ctx);
        ASSERT_TRUE(converted.light) << c.what;
        const LightRecordState record = recordOf(converted);
        // Without this check first, the mismatch expected after the change could come from
        // something that never matched at all.
        EXPECT_TRUE(LightStillMatches(node, &record, update)) << c.what << ": unchanged";
        c.change();
        EXPECT_FALSE(LightStillMatches(node, &record, update)) << c.what;
        LightUpdateContext ignoring = update;
        ignoring.ignoreLightChanges = true;
        EXPECT_TRUE(LightStillMatches(node, &record, ignoring)) << c.what;
        // A record that already carries an invalid flag has nothing more to report, so the test
        // answers true although the light did change. True therefore means that no new rebuild is
        // needed, not that the light is the same.
        LightRecordState marked = record;
        marked.invalidFlags = 4;
        EXPECT_TRUE(LightStillMatches(node, &marked, update)) << c.what << ": already marked";
        // Calling an empty std::function throws, so cases without an undo stop here. For the
        // others, the same record matches again after the undo, which shows that values are
        // compared and not a count of edits.
        if (c.undo) {
            c.undo();
            EXPECT_TRUE(LightStillMatches(node, &record, update)) << c.what << ": changed back";
        }
    }
    // A light without a record is new; a node without a light has nothing to do.
    EXPECT_FALSE(LightStillMatches(root->GetChildNode(2), nullptr, update));
    EXPECT_TRUE(LightStillMatches(floor, nullptr, update));
}

TEST(LightShooting, FlagFollowsTheLightTypeAndTheSwitches)
{
    auto root = INode::CreateRootNode();
    auto omni = addLight(*root, "omni", std::make_shared<GenLight>(OMNI_LGT));
    // Has to run before the tube is added, because lastChild would then return the tube's node.
    ConvertedLight point = ConvertLight(lastChild(*root), LightConversionContext{});
    auto line = addLight(*root, "tube", std::make_shared<PhotometricLight>());
    line->SetShape({{0, 0, 0}, {1, 0, 0}});
    ConvertedLight tube = ConvertLight(lastChild(*root), LightConversionContext{});

    // Default parameters include both types of light. The switches are then cleared one after the
    // other, and the flag is written again by each call, so a light that was in the preshoot can
    // be taken out. The tube keeps its flag while only point lights are excluded, since its
    // two-point shape makes it a line.
    MeshingParameters p;
    SetLightShootingFlag(*point.light, p);
    SetLightShootingFlag(*tube.light, p);
    EXPECT_EQ(point.light->_inPreshoot, 1);
    EXPECT_EQ(tube.light->_inPreshoot, 1);
    p.includePointLights = 0;
    SetLightShootingFlag(*point.light, p);
    SetLightShootingFlag(*tube.light, p);
    EXPECT_EQ(point.light->_inPreshoot, 0);
    EXPECT_EQ(tube.light->_inPreshoot, 1);
    p.includeLinearLights = 0;
    SetLightShootingFlag(*tube.light, p);
    EXPECT_EQ(tube.light->_inPreshoot, 0);
}

// A sky light matches while the built scene's sky accepts its update in
// place; a change of its mode is a change of kind.
TEST(LightUpdate, SkyLightsAskTheSkyEnvironment)
{
    auto root = INode::CreateRootNode();
    auto sky = addLight(*root, "sky", std::make_shared<SkyLightObject>());
    INode* node = lastChild(*root);
    // Ownership moves on to the builder below, but the object itself stays where it is. The light
    // must be converted before that, while ctx.sky still has an environment to add its record to.
    auto environment = std::make_unique<SkyEnvironment>(0, 1.0f, nullptr, 0);
    LightConversionContext ctx;
    ctx.sky = environment.get();
    const ConvertedLight converted = ConvertLight(node, ctx);
    const LightRecordState record = recordOf(converted);

    SdSceneBuilder builder(true);
    // setEnvironment takes the pointer by its base type, so the derived one is first moved into a
    // variable of that type.
    std::unique_ptr<SdEnvironment> held = std::move(environment);
    builder.setEnvironment(held);
    const RCShdPtr<SdScene> scene = builder.finish(0, 0, 1.0f);
    // The sky is evaluated once the solver asks it for radiance.
    scene->getEnvironment()->evalRadiance(GePoint3<float>(0, 0, 0), Vector(0, 0, 1), 1);

    LightUpdateContext update;
    update.scene = scene.getPtr();
    EXPECT_TRUE(LightStillMatches(node, &record, update));
    // A sky light has no scene light of its own to compare; only the built scene's environment can
    // accept the update. With no scene there is no one to accept it, and the answer is a rebuild.
    EXPECT_FALSE(LightStillMatches(node, &record, LightUpdateContext{})) << "no scene to ask";
    sky->SetMode(true);
    EXPECT_FALSE(LightStillMatches(node, &record, update)) << "code 8 against 9";
}
