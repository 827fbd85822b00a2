// Scene builder: numbering of lights and objects, material names, take-over
// from an old scene, and what finish() derives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SceneFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"

using namespace Xo;
using namespace SceneFixtures;

namespace {

// Only isSource has no default, so makeHostLight(1) is a white source light that is not preshot
// and has light group 0. The constructor takes its last arguments in the order preshoot, a float,
// isSource, a flag, lightGroup, point source and sample count; several of them are plain integers,
// so a swapped pair would still compile.
std::unique_ptr<SdLight> makeHostLight(std::uint8_t isSource, std::uint8_t preshoot = 0, std::uint8_t lightGroup = 0,
                                       const CoSpectrumT<float>& intensity = CoSpectrumT<float>(1.0f, 1.0f, 1.0f))
{
    std::unique_ptr<DiDdf> ddf = std::make_unique<DiLambertianDdf>();
    return std::make_unique<SdLight>(LiString("light"), GePoint3<float>(0, 0, 1), GeQuaternion3<float>(), ddf,
                                     intensity, preshoot, 0.0f, isSource, 1, lightGroup, 0, 32);
}

// Builds a scene material directly, with no host node. It shares its name with the fixture
// function that makes a host material; the number of arguments tells the two apart.
std::unique_ptr<SdMaterial> makeMaterial(const char* name)
{
    std::unique_ptr<DiBrdf> brdf = std::make_unique<DiLambertianBrdf>(
        std::make_unique<DiConstantSurfProp<CoSpectrumT<float>>>(CoSpectrumT<float>(0.5f)));
    // The transmission and limit holders stay empty: only the reflection part is filled, which is
    // enough for tests that look at names and ownership.
    std::unique_ptr<DiBtdf> btdf;
    std::unique_ptr<SdMaterial::LimitProp> limit;
    return std::make_unique<SdMaterial>(LiString(name), brdf, btdf, 0, limit, nullptr);
}

// Gives finish() a fixed answer about the sky and reports its own destruction through a flag. The
// flag belongs to the test and must outlive the stub, because the destructor writes to it.
class EnvironmentStub : public SdEnvironment {
public:
    explicit EnvironmentStub(bool noFlagged, bool* destroyed = nullptr) : _noFlagged(noFlagged), _destroyed(destroyed) {}
    ~EnvironmentStub() override {
        if (_destroyed) *_destroyed = true;
    }
    // The sense is negative: true means that there is no flagged record, so a stub built with
    // false is the one that asks for a second direct set.
    bool hasNoFlaggedRecord() const override { return _noFlagged; }

private:
    bool _noFlagged;
    bool* _destroyed;
};

} // namespace

// Each light takes a place in the list, but only source lights advance the id counter. Index and
// id therefore drift apart: the light at index 2 has id 1, and the one at index 4 has id 2.
TEST(SceneBuilderLights, SourceLightsAreNumberedInOrderOthersGetNoId)
{
    SdSceneBuilder builder(true);
    const std::uint8_t sources[] = {1, 0, 1, 0, 1};
    for (std::uint8_t s : sources) {
        auto light = makeHostLight(s);
        builder.addLight(light);
        // addLight takes the light out of the caller's holder, so the scene is the owner from here
        // on.
        EXPECT_FALSE(light);
    }
    std::unique_ptr<SdLight> none;
    builder.addLight(none);  // an empty holder adds nothing

    const SdScene& scene = builder.getScene();
    ASSERT_EQ(scene.getNbLights(), 5u);
    const std::uint32_t expected[] = {0, SdLight::NoId, 1, SdLight::NoId, 2};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(scene.getLight(i)->_id, expected[i]) << i;
}

// The count is area / lengthScale^2, cut to a whole number and held between 2 and 1024. Area 100
// at scale 2 gives 100 / 4 = 25, at scale 0.5 it gives 100 / 0.25 = 400, and 2.9 is cut to 2. A
// scale of 0 gives the same count as a scale of 1, and a NaN area ends at the lower limit.
TEST(SceneBuilderLights, FaceLightSampleCounts)
{
    struct Case {
        float area, lengthScale;
        std::uint16_t samples;
    } cases[] = {
        {0.5f, 1.0f, 2},       {100.0f, 1.0f, 100},   {5000.0f, 1.0f, 1024}, {1024.0f, 1.0f, 1024},
        {100.0f, 0.0f, 100},   {100.0f, 2.0f, 25},    {100.0f, 0.5f, 400},   {2.9f, 1.0f, 2},
        {0.0f, 1.0f, 2},       {NAN, 1.0f, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdSceneBuilder::faceLightSampleCount(c.area, c.lengthScale), c.samples)
            << c.area << " / " << c.lengthScale;
}

// Reserving 4 moves the counter from 0 to 4, so the first light gets 4 and leaves the counter at
// 5. Reserving 2 is then refused without moving the counter back, which would hand out ids twice;
// the next light gets 5.
TEST(SceneBuilderLights, ReserveLightIdMovesTheCounterUpOnly)
{
    SdSceneBuilder builder(true);
    EXPECT_TRUE(builder.reserveLightId(4));
    auto a = makeHostLight(1);
    builder.addLight(a);
    EXPECT_FALSE(builder.reserveLightId(2));
    auto b = makeHostLight(1);
    builder.addLight(b);
    EXPECT_EQ(builder.getScene().getLight(0)->_id, 4u);
    EXPECT_EQ(builder.getScene().getLight(1)->_id, 5u);
}

// A refused material must change nothing: the scene still has one material, the first one, and the
// caller still owns the second.
TEST(SceneBuilderMaterials, DuplicateNameThrowsAndKeepsTheFirst)
{
    SdSceneBuilder builder(true);
    auto first = makeMaterial("wall");
    SdMaterial* firstPtr = first.get();
    builder.addMaterial(first);
    EXPECT_EQ(builder.findMaterial("wall"), firstPtr);
    EXPECT_EQ(builder.findMaterial("floor"), nullptr);

    auto second = makeMaterial("wall");
    try {
        builder.addMaterial(second);
        // FAIL records a fatal failure and returns from the test, so the checks below run only
        // after the exception was caught.
        FAIL() << "no exception";
    } catch (const SdEx::ExDuplicateMaterial& e) {
        EXPECT_STREQ(e.what(), "Material wall already exists");
        EXPECT_EQ(e.getReason(), "Material wall already exists");
        // Code that catches only std::runtime_error must see the same message, so the text is read
        // through the base class too.
        const std::runtime_error& asRuntime = e;
        EXPECT_STREQ(asRuntime.what(), "Material wall already exists");
        // The copy is held as a plain SdEx, so the cast shows that clone() keeps the derived type
        // and does not slice it to the base.
        std::unique_ptr<SdEx> copy(e.clone());
        EXPECT_NE(dynamic_cast<SdEx::ExDuplicateMaterial*>(copy.get()), nullptr);
        EXPECT_STREQ(copy->what(), "Material wall already exists");
    }
    ASSERT_TRUE(second);  // the holder keeps the refused material
    EXPECT_EQ(builder.getScene().getNbMaterials(), 1u);
    EXPECT_EQ(builder.getScene().getMaterial(0), firstPtr);
}

// The message is a fixed text that does not contain the file name; a handler has to ask getFile()
// for it.
TEST(SceneBuilderMaterials, XmlErrorReason)
{
    SdEx::ExXmlError e("tovengine", 12);
    EXPECT_STREQ(e.what(), "Error encountered in XML scene description");
    EXPECT_STREQ(e.getFile(), "tovengine");
    std::unique_ptr<SdEx> copy(e.clone());
    EXPECT_NE(dynamic_cast<SdEx::ExXmlError*>(copy.get()), nullptr);
}

TEST(SceneBuilderObjects, IdsAreConsecutiveAndReservable)
{
    INode root("root");
    INode* node = addNode(root, "plane", makePlaneMesh(1, 1.0f), SceneFixtures::makeMaterial("grey", Color(0.5f, 0.5f, 0.5f)));
    SdSceneBuilder builder(true);

    // Builds and adds one more object from the same node. The raw pointer is taken before
    // assignObjectId empties the holder, and stays usable because the scene now owns the object.
    auto add = [&]() {
        auto object = buildObject(builder, node);
        SdObject* raw = object.get();
        builder.assignObjectId(object);
        EXPECT_FALSE(object);
        return raw;
    };
    EXPECT_EQ(add()->_id, 0u);
    EXPECT_EQ(add()->_id, 1u);
    EXPECT_EQ(add()->_id, 2u);
    // The counter stands at 3 here, so 5 is accepted and ids 3 and 4 are skipped. The next object
    // gets 5 and moves the counter to 6, which is why 2 is refused afterwards.
    EXPECT_TRUE(builder.reserveObjectId(5));
    EXPECT_EQ(add()->_id, 5u);
    EXPECT_FALSE(builder.reserveObjectId(2));
    EXPECT_TRUE(builder.reserveObjectId(6));  // equal to the counter: no change
    EXPECT_EQ(add()->_id, 6u);

    std::uint32_t id = 0;
    ASSERT_TRUE(builder.findObjectId("plane", id));
    EXPECT_EQ(id, 6u);  // the last object of a name wins
    // Five objects were added, with ids 0, 1, 2, 5 and 6. Skipped ids do not count.
    EXPECT_EQ(builder.getScene().getNbShootingMeshObjects(), 5);

    // After finish the builder starts over with an empty scene.
    RCShdPtr<SdScene> scene = builder.finish(0, 0, 1.0f);
    EXPECT_EQ(scene->getNbObjects(), 5u);
    EXPECT_EQ(builder.getScene().getNbObjects(), 0u);
    // The names are forgotten together with the scene, and the id counter returns to 0 for the
    // next object.
    EXPECT_FALSE(builder.findObjectId("plane", id));
    EXPECT_EQ(add()->_id, 0u);
}

// The three take-over calls assert the same two things: that there is an old scene, and that the
// index or name is found in it. The expected texts repeat the asserted conditions with their
// spacing, so a change to a condition must be made here as well.
TEST(SceneBuilderTakeOver, AssertionsWithoutOldSceneOrBadIndex)
{
    SdSceneBuilder noOld(true);
    auto expectAssert = [](auto&& call, const char* condition) {
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const Assertions::ExAssertionFailed& e) {
            EXPECT_EQ(e.getCondition(), condition);
        }
    };
    const char* objectCond = "!_imp->_oldScenePtr.isNull() && index < _imp->_oldScenePtr->_objects.size( )";
    const char* lightCond = "!_imp->_oldScenePtr.isNull() && index < _imp->_oldScenePtr->_lights.size( )";
    const char* materialCond = "!_imp->_oldScenePtr.isNull() && it != _imp->_oldMaterialMap.end( ) && "
                               "it->second < _imp->_oldScenePtr->_materials.size( )";
    // With no old scene the first half of each condition already fails, whatever index or name is
    // given.
    expectAssert([&] { noOld.takeOldObject(0); }, objectCond);
    expectAssert([&] { noOld.takeOldLight(0); }, lightCond);
    expectAssert([&] { noOld.takeOldMaterial("wall"); }, materialCond);

    SdSceneBuilder first(true);
    auto light = makeHostLight(1);
    first.addLight(light);
    auto material = makeMaterial("wall");
    first.addMaterial(material);
    RCShdPtr<SdScene> old = first.finish(0, 0, 1.0f);

    SdSceneBuilder second(true, old);
    // Now the old scene exists, so the second half has to fail: it holds no objects, one light
    // (index 0 only) and one material, "wall".
    expectAssert([&] { second.takeOldObject(0); }, objectCond);
    expectAssert([&] { second.takeOldLight(1); }, lightCond);
    expectAssert([&] { second.takeOldMaterial("floor"); }, materialCond);
}

TEST(SceneBuilderTakeOver, LightsAndMaterialsMoveAndLeaveNulls)
{
    SdSceneBuilder first(true);
    auto a = makeMaterial("wall");
    auto b = makeMaterial("floor");
    SdMaterial* wall = a.get();
    first.addMaterial(a);
    first.addMaterial(b);
    auto hostLight = makeHostLight(1);
    SdLight* lightPtr = hostLight.get();
    first.addLight(hostLight);
    // Declared before the scenes, so that it is still alive when the stub's destructor sets it.
    bool environmentGone = false;
    std::unique_ptr<SdEnvironment> env = std::make_unique<EnvironmentStub>(true, &environmentGone);
    first.setEnvironment(env);
    // The builder hands the finished scene over and indexes it as the next old one.
    RCShdPtr<SdScene> old = first.finish(0, 0, 1.0f);
    // Declared outside the block to keep the new scene alive after its builder is gone.
    RCShdPtr<SdScene> placeholder;
    {
        SdSceneBuilder second(true, old);
        auto taken = second.takeOldMaterial("wall");
        EXPECT_EQ(taken.get(), wall);
        // Taking a material moves the pointer out and leaves a null in its slot. The list is not
        // shortened, so the indices of the other materials stay valid.
        EXPECT_EQ(old->getMaterial(0), nullptr);
        second.addMaterial(taken);
        EXPECT_EQ(second.findMaterial("wall"), wall);

        auto light = second.takeOldLight(0);
        EXPECT_EQ(light.get(), lightPtr);
        EXPECT_EQ(old->getLight(0), nullptr);
        second.addLight(light);

        // Drops the old lights, including the null slot, but not the material slots, of which one
        // is null by now. The environment also survives this call.
        second.clearOldScene();
        EXPECT_EQ(old->getNbLights(), 0u);
        EXPECT_EQ(old->getNbMaterials(), 2u);  // materials stay with the old scene
        EXPECT_FALSE(environmentGone);
        // Gives up only the builder's reference; the test still holds the old scene through its
        // own pointer.
        second.releaseOldScene();
        EXPECT_TRUE(second.getOldScene().isNull());
        placeholder = second.finish(0, 0, 1.0f);
        EXPECT_EQ(placeholder->getLight(0), lightPtr);
        EXPECT_EQ(placeholder->getMaterial(0), wall);
    }
    old.reset();  // the last reference: materials and environment go with it
    EXPECT_TRUE(environmentGone);
}

TEST(SceneBuilderTakeOver, NextOldSceneGivenToFinishCanBeTakenOver)
{
    SdSceneBuilder builder(true);
    auto m = makeMaterial("wall");
    SdMaterial* wall = m.get();
    builder.addMaterial(m);
    RCShdPtr<SdScene> first = builder.finish(0, 0, 1.0f);
    // Restarted with a reference to the finished scene as the old scene: its
    // materials must be reachable by name.
    RCShdPtr<SdScene> scene2;
    {
        SdSceneBuilder reuse(true);
        // The scene returned here is empty and dropped at once. The call matters for its last
        // argument, which becomes the old scene of the restarted builder.
        reuse.finish(0, 0, 1.0f, first);
        EXPECT_EQ(reuse.getOldScene().getPtr(), first.getPtr());
        auto taken = reuse.takeOldMaterial("wall");
        EXPECT_EQ(taken.get(), wall);
        reuse.addMaterial(taken);
        scene2 = reuse.finish(0, 0, 1.0f);
    }
    // Checked after the builder is destroyed: the material now belongs to the new scene alone.
    EXPECT_EQ(scene2->getMaterial(0), wall);
}

// A light asks for the second set only if it is a source, preshot, not black and in group 0; a sky
// asks for it only with a flagged record. The rows change one condition at a time, so a wrong
// result points to the condition that broke.
TEST(SceneBuilderFinish, SecondDirectSet)
{
    struct Case {
        const char* what;
        int environment;  // -1 none, 0 no flagged record, 1 flagged record
        std::uint8_t isSource, preshoot, lightGroup;
        CoSpectrumT<float> intensity;
        bool expected;
    } cases[] = {
        {"nothing", -1, 0, 0, 0, CoSpectrumT<float>(1.0f), false},
        {"preshot light, group clear", -1, 1, 1, 0, CoSpectrumT<float>(1.0f), true},
        {"preshot light, group set", -1, 1, 1, 1, CoSpectrumT<float>(1.0f), false},
        {"light not preshot", -1, 1, 0, 0, CoSpectrumT<float>(1.0f), false},
        {"black light never preshot", -1, 1, 1, 0, CoSpectrumT<float>(0.0f), false},
        {"non-source never preshot", -1, 0, 1, 0, CoSpectrumT<float>(1.0f), false},
        {"sky without flagged record", 0, 0, 0, 0, CoSpectrumT<float>(1.0f), false},
        {"sky with flagged record", 1, 0, 0, 0, CoSpectrumT<float>(1.0f), true},
    };
    for (const Case& c : cases) {
        SdSceneBuilder builder(true);
        auto light = makeHostLight(c.isSource, c.preshoot, c.lightGroup, c.intensity);
        builder.addLight(light);
        if (c.environment >= 0) {
            // The stub takes the negated answer: case value 0 (no flagged record) becomes true,
            // and 1 becomes false.
            std::unique_ptr<SdEnvironment> env = std::make_unique<EnvironmentStub>(c.environment == 0);
            builder.setEnvironment(env);
        }
        RCShdPtr<SdScene> scene = builder.finish(7, 0, 1.0f);
        EXPECT_EQ(scene->hasSecondDirectSet(), c.expected) << c.what;
        EXPECT_EQ(scene->getTime(), 7);
    }
}

// With no objects there is no box to measure, yet both epsilons must be finite and the scene
// epsilon above zero. Scaling must keep this true and must not turn the empty box into a real one.
TEST(SceneBuilderFinish, EmptySceneHasFiniteEpsilons)
{
    SdSceneBuilder builder(false);
    RCShdPtr<SdScene> scene = builder.finish(0, 0, 1.0f);
    EXPECT_TRUE(std::isfinite(scene->getEpsilon()));
    EXPECT_TRUE(std::isfinite(scene->getRayEpsilon()));
    EXPECT_GT(scene->getEpsilon(), 0.0f);
    EXPECT_EQ(scene->getTotalArea(), 0.0f);
    EXPECT_TRUE(scene->getBounds().isEmpty());
    EXPECT_FALSE(scene->usesShootingMeshes());
    EXPECT_FALSE(builder.usesShootingMesh());  // the fresh scene keeps the flag

    scene->scale(2.0f);
    EXPECT_TRUE(scene->getBounds().isEmpty());
    EXPECT_TRUE(std::isfinite(scene->getEpsilon()));
    EXPECT_TRUE(std::isfinite(scene->getRayEpsilon()));
}
