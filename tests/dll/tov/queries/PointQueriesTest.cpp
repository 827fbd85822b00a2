// Point queries, picks and light painting on solved panels under a lamp:
// the floor's illuminance below an isotropic lamp is I / h^2, its luminance
// rho E / pi, its mean the lamp's flux through the floor's solid angle over
// its area; painting adds light where it is aimed and its undo puts the
// values back exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "QueryFixtures.h"

namespace {

using namespace QueryTest;
using Xo::PointLighting;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// A 2 m x 2 m floor at z = 0 with the lamp 1 m above its centre vertex.
class FloorUnderLamp : public ::testing::Test {
protected:
    void SetUp() override {
        floor = scene.add({"floor", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 4});
        scene.solve(Xo::GePoint3<float>(1.0f, 1.0f, 1.0f));
        ASSERT_TRUE(scene.solution().DoesSolutionExist());
    }
    Xo::RadiositySolution& solution() { return scene.solution(); }
    float illuminanceAt(float x, float y) {
        PointLighting hit;
        EXPECT_TRUE(solution().QueryPoint(downAt(x, y), hit, false));
        return hit.illuminance;
    }

    LitPanels scene;
    INode* floor = nullptr;
};

TEST_F(FloorUnderLamp, QueryBelowTheLampGivesItsIlluminanceAndTheFloorsLuminance) {
    PointLighting hit;
    ASSERT_TRUE(solution().QueryPoint(downAt(1.0f, 1.0f), hit, false));
    EXPECT_NEAR(hit.illuminance / kIntensity, 1.0, 0.01);  // h = 1 m
    EXPECT_NEAR(hit.reflectance, kRho, 1e-3);
    EXPECT_NEAR(hit.luminance, hit.reflectance * hit.illuminance / kPi, 1e-3 * hit.luminance);
    EXPECT_EQ(hit.transmittance, 0.0f);
    EXPECT_EQ(hit.node, floor);
    EXPECT_NEAR(hit.point.x, 1.0f, 1e-5);
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-5);
    EXPECT_NEAR(hit.point.z, 0.0f, 1e-5);
    // Off-centre, at (1.5, 1): cos / d^2 with d^2 = 1.25.
    const double expected = kIntensity / std::pow(1.25, 1.5);
    EXPECT_NEAR(illuminanceAt(1.5f, 1.0f) / expected, 1.0, 0.03);
}

TEST_F(FloorUnderLamp, ObjectAndSceneStatisticsFollowTheLampsSolidAngle) {
    PointLighting hit;
    ASSERT_TRUE(solution().QueryPoint(downAt(0.3f, 1.7f), hit, false));
    // Half-sides 1 m at 1 m: solid angle 4 atan(1 / sqrt 3) = 2 pi / 3.
    const double mean = kIntensity * (2.0 * kPi / 3.0) / 4.0;
    EXPECT_NEAR(hit.objectAverageIlluminance / mean, 1.0, 0.05);
    EXPECT_NEAR(hit.objectAverageLuminance, kRho * hit.objectAverageIlluminance / kPi,
                0.01 * hit.objectAverageLuminance);
    EXPECT_NEAR(hit.objectPeakIlluminance / kIntensity, 1.0, 0.01);
    // The corner lit least sits at 45 deg below sqrt 3 m: I cos / d^2 = I / 3^1.5.
    EXPECT_NEAR(hit.objectMinIlluminance / (kIntensity / std::pow(3.0, 1.5)), 1.0, 0.03);
    EXPECT_EQ(hit.scenePeakIlluminance, hit.objectPeakIlluminance);
    EXPECT_EQ(hit.scenePeakLuminance, hit.objectPeakLuminance);
    EXPECT_NEAR(hit.objectArea, 4.0f, 1e-4);
}

TEST_F(FloorUnderLamp, MissesAndSelectedOnlyPicksAnswerFalse) {
    PointLighting hit;
    hit.illuminance = 7.0f;
    EXPECT_FALSE(solution().QueryPoint(downAt(5.0f, 5.0f), hit, false));
    EXPECT_EQ(hit.illuminance, 7.0f) << "a miss leaves the result alone";
    EXPECT_FALSE(solution().QueryPoint(downAt(1.0f, 1.0f), hit, true)) << "nothing selected";
    floor->SetSelected(true);
    EXPECT_TRUE(solution().QueryPoint(downAt(1.0f, 1.0f), hit, true));
    floor->SetSelected(false);
    floor->Hide(true);
    EXPECT_FALSE(solution().QueryPoint(downAt(1.0f, 1.0f), hit, false)) << "hidden nodes are passed through";
    floor->Hide(false);
    // From below, the one-sided floor shows its back: passed through.
    const Xo::PickRay up{Xo::GePoint3<float>(1.0f, 1.0f, -1.0f), Xo::GeVector3<float>(0, 0, 1)};
    EXPECT_FALSE(solution().QueryPoint(up, hit, false));
}

// While a job writes the values, queries and strokes wait for it to end.
TEST(RunningJob, NothingIsReadOrPaintedWhileItRuns) {
    LitPanels scene;
    scene.add({"floor", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 2});
    std::atomic<int> stages{0};
    std::atomic<bool> release{false};
    // Holds the reconstruction stage: the values exist and are being rebuilt.
    scene.solution().SetStageHook([&](int state) {
        if (state != Xo::RadiositySolution::Reconstructing) return;
        stages.fetch_add(1);
        while (!release.load() && !scene.solution().IsStopRequested()) std::this_thread::yield();
    });
    scene.start(Xo::GePoint3<float>(1.0f, 1.0f, 1.0f));
    while (stages.load() == 0) std::this_thread::yield();
    PointLighting hit;
    EXPECT_FALSE(scene.solution().QueryPoint(downAt(1.0f, 1.0f), hit, false));
    EXPECT_FALSE(scene.solution().PaintLight(downAt(1.0f, 1.0f), 10.0f, 0, false));
    release.store(true);
    scene.solution().WaitForIdle();
    scene.solution().SetStageHook(nullptr);
    EXPECT_TRUE(scene.solution().QueryPoint(downAt(1.0f, 1.0f), hit, false));
}

// The scripted query casts along the face normal from a hair above the
// point, t = (|p| + 4) 1e-6 on the dominant axis, and takes only a hit
// within 2t of the point.
TEST_F(FloorUnderLamp, QueryOnAFaceTakesHitsWithinTwiceItsOffset) {
    const Xo::GePoint3<float> corners[3] = {
        Xo::GePoint3<float>(0, 0, 0), Xo::GePoint3<float>(0.5f, 0, 0), Xo::GePoint3<float>(0.5f, 0.5f, 0)};
    const struct {
        float z;
        bool found;
    } cases[] = {{0.0f, true}, {6e-6f, true}, {1e-5f, false}, {0.01f, false}, {-2e-6f, true}, {-6e-6f, false}};
    for (const auto& c : cases) {
        PointLighting hit;
        EXPECT_EQ(solution().QueryPointOnFace(floor, Xo::GePoint3<float>(0.4f, 0.2f, c.z), corners, hit), c.found)
            << c.z;
        if (c.found) EXPECT_NEAR(hit.illuminance, illuminanceAt(0.4f, 0.2f), 1e-3f * hit.illuminance) << c.z;
    }
    // A triangle without area has no normal: no query.
    const Xo::GePoint3<float> flat[3] = {corners[0], corners[1], corners[1]};
    PointLighting hit;
    EXPECT_FALSE(solution().QueryPointOnFace(floor, Xo::GePoint3<float>(0.4f, 0.2f, 0), flat, hit));
    // A node without a record has no object to query.
    INode* stranger = scene.root->CreateChild("stranger");
    EXPECT_FALSE(solution().QueryPointOnFace(stranger, Xo::GePoint3<float>(0.4f, 0.2f, 0), corners, hit));
}

// Panels keep their squares' own vertices: a stroke and its query aim at
// the same point a hair from the corner below the lamp.
TEST_F(FloorUnderLamp, PaintingAddsTheAmountAtTheNearestCornerAndItsUndoRestoresTheValues) {
    const float x = 1.0002f, y = 1.0001f;
    const float before = illuminanceAt(x, y);
    const float neighbour = illuminanceAt(1.5f, 1.0f);
    Xo::PaintSnapshot snapshot;
    ASSERT_TRUE(solution().PaintLight(downAt(x, y), 100.0f, 0, false, &snapshot));
    // The amount is shared by the three channels: Y rises by a third of it.
    EXPECT_NEAR(illuminanceAt(x, y), before + 100.0f / 3.0f, 0.15f);
    EXPECT_EQ(illuminanceAt(1.5f, 1.0f), neighbour) << "spread 0 paints one corner";
    EXPECT_EQ(snapshot.size(), 1u);
    solution().RestorePaint(snapshot);
    EXPECT_EQ(illuminanceAt(x, y), before);

    // A subtraction past zero is clamped; its undo still restores the values.
    snapshot.clear();
    ASSERT_TRUE(solution().PaintLight(downAt(x, y), -1e6f, 0, false, &snapshot));
    EXPECT_LT(illuminanceAt(x, y), 0.01f * before);
    solution().RestorePaint(snapshot);
    EXPECT_EQ(illuminanceAt(x, y), before);

    EXPECT_FALSE(solution().PaintLight(downAt(x, y), 100.0f, 0, true)) << "selected only, none selected";
    EXPECT_FALSE(solution().PaintLight(downAt(9.0f, 9.0f), 100.0f, 1, false));
}

TEST_F(FloorUnderLamp, SpreadPaintingRaisesTheElementsCornersAndClearingForgetsThePaint) {
    INode* stranger = scene.root->CreateChild("stranger");
    EXPECT_FALSE(solution().ClearObjectLightPaint(stranger));
    EXPECT_FALSE(solution().ClearObjectLightPaint(floor)) << "nothing painted yet";
    // Inside an element every corner takes its share: the point rises by
    // less than the whole amount's third.
    const float before = illuminanceAt(1.06f, 1.02f);
    ASSERT_TRUE(solution().PaintLight(downAt(1.06f, 1.02f), 60.0f, 1, false));
    const float after = illuminanceAt(1.06f, 1.02f);
    EXPECT_GT(after, before + 1.0f);
    EXPECT_LT(after, before + 19.0f);
    EXPECT_FALSE(solution().GetObjectRecords().at(floor).stateFlags & Xo::ObjectRecord::DisplayUpdate)
        << "the display took the new colours";
    EXPECT_TRUE(solution().ClearObjectLightPaint(floor));
    EXPECT_FALSE(solution().ClearObjectLightPaint(floor));
}

// A spread stroke on a quadrilateral element raises all four of its
// corners (bilinear shares), and nothing else.
TEST_F(FloorUnderLamp, AQuadStrokeAddsLightAtAllFourCorners) {
    const Xo::PickRay ray = downAt(1.06f, 1.02f);
    Xo::PickHit hit;
    ASSERT_TRUE(solution().PickFace(ray, nullptr, hit, false));
    float u = hit.u, v = hit.v;
    Xo::SdShootingNode* leaf = Xo::SdShootingNode::locate(hit.face->_root, u, v);
    ASSERT_FALSE(leaf->isTriangle()) << "the panels' squares are paired into quadrilaterals";
    const std::vector<Spectrum> before = hit.face->_object->_values;
    Xo::PaintSnapshot snapshot;
    ASSERT_TRUE(solution().PaintLight(ray, 60.0f, 1, false, &snapshot));
    EXPECT_EQ(snapshot.size(), 4u);
    const std::vector<Spectrum>& after = hit.face->_object->_values;
    ASSERT_EQ(after.size(), before.size());
    int raised = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].g == before[i].g) continue;
        EXPECT_GT(after[i].g, before[i].g);
        ++raised;
    }
    // Value sets 0 and 1 of each of the four corners.
    EXPECT_EQ(raised, 8);
}

// A transparent panel answers its transmittance through its material.
TEST(TransparentPanel, QueryReportsTheTransmittance) {
    LitPanels scene;
    scene.add({"glass", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 2, true});
    scene.materials.back()->SetTransparency(0.6f);
    scene.solve(Xo::GePoint3<float>(1.0f, 1.0f, 1.0f));
    PointLighting hit;
    ASSERT_TRUE(scene.solution().QueryPoint(downAt(0.7f, 0.4f), hit, false));
    EXPECT_GT(hit.transmittance, 0.1f);
    EXPECT_LE(hit.transmittance + hit.reflectance, 1.0f + 1e-5f);
}

// How a stroke shares its amount: the query's weights; spread 0 gives it
// all to one corner, ties to the later corner.
TEST(PaintCornerShares, FollowTheInterpolationWeights) {
    const struct {
        bool triangle;
        float u, v;
        int spread;
        float expected[4];
    } cases[] = {
        {true, 1.0f / 3, 1.0f / 3, 0, {0, 0, 1, 0}},        // the centre: corner 2
        {true, 0.1f, 0.1f, 0, {1, 0, 0, 0}},
        {true, 0.5f, 0.2f, 0, {0, 1, 0, 0}},
        {true, 0.25f, 0.25f, 1, {0.5f, 0.25f, 0.25f, 0}},
        {true, 0.75f, 0.5f, 1, {0.25f, 0.25f, 0.5f, 0}},    // u + v > 1 folds, no negative share
        {false, 0.5f, 0.5f, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {false, 0.8f, 0.6f, 1, {0.08f, 0.32f, 0.48f, 0.12f}},  // all four corners, none negative
        {false, 0.8f, 0.6f, 0, {0, 0, 1, 0}},
        {false, 0.1f, 0.9f, 0, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        float share[4];
        Xo::PaintCornerShares(c.triangle, c.u, c.v, 1.0f, c.spread, share);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(share[k], c.expected[k], 1e-6) << c.u << " " << c.v << " " << k;
    }
}

// A two-sided panel lit from below reports its back side's light to a
// query from below, and nothing on its front.
TEST(TwoSidedPanel, QueryFromBehindReportsTheBackSide) {
    LitPanels scene;
    scene.add({"panel", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 4, true});
    scene.solve(Xo::GePoint3<float>(1.0f, 1.0f, -1.0f));
    PointLighting back, front;
    const Xo::PickRay up{Xo::GePoint3<float>(1.0f, 1.0f, -0.5f), Xo::GeVector3<float>(0, 0, 1)};
    ASSERT_TRUE(scene.solution().QueryPoint(up, back, false));
    ASSERT_TRUE(scene.solution().QueryPoint(downAt(1.0f, 1.0f), front, false));
    EXPECT_NEAR(back.illuminance / kIntensity, 1.0, 0.01);
    EXPECT_NEAR(back.luminance, kRho * back.illuminance / kPi, 0.01 * back.luminance);
    EXPECT_LT(front.illuminance, 1e-3f * back.illuminance);
}

// Two coincident hidden panels over the floor: a pick passes through both
// (each cast keeps the last two faces out) and finds the floor.
TEST(CoincidentPanels, PickPassesThroughHiddenTwins) {
    LitPanels scene;
    INode* floor = scene.add({"floor", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 2});
    INode* twinA = scene.add({"a", Point3(0, 0, 0.5f), Point3(2, 0, 0.5f), Point3(2, 2, 0.5f), Point3(0, 2, 0.5f), 1});
    INode* twinB = scene.add({"b", Point3(0, 0, 0.5f), Point3(2, 0, 0.5f), Point3(2, 2, 0.5f), Point3(0, 2, 0.5f), 1});
    scene.solve(Xo::GePoint3<float>(1.0f, 1.0f, 1.0f));
    twinA->Hide(true);
    twinB->Hide(true);
    PointLighting hit;
    ASSERT_TRUE(scene.solution().QueryPoint(downAt(0.7f, 0.6f), hit, false));
    EXPECT_EQ(hit.node, floor);
}

} // namespace
