// The effect's parameter blocks: defaults and the constructor's overrides,
// every edit reaching the solution, the render-method rule, the quality
// mapping and its inverse, the meshing cross-fix and the statistics.
#include <cmath>
#include <string>
#include <vector>

#include "EffectFixtures.h"
#include "platform/host/DistanceDefaults.h"
#include "platform/host/GenLight.h"
#include "platform/host/INode.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/RadiosityCore.h"

namespace {

using namespace EffectTest;
using namespace Xo;

// Everything here is read from the effect that SetUp has just made, before any edit, so the test
// pins down what the constructor alone leaves behind.
TEST_F(EffectFixture, BlocksTheirIdsReferencesAndDefaults) {
    EXPECT_EQ(effect->NumRefs(), 10);
    EXPECT_EQ(effect->GetReference(0), nullptr);
    EXPECT_EQ(effect->GetReference(10), nullptr);
    // Entry i of both tables describes one block: index 2, for example, is block id 6 at reference
    // 7. The pointer comparisons in the loop make the three ways of looking it up agree on the
    // same object.
    const BlockID order[] = {3, 4, 6, 7, 8};
    const int refs[] = {4, 5, 7, 8, 9};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(effect->GetParamBlock(i), nullptr);
        EXPECT_EQ(effect->GetParamBlock(i)->ID(), order[i]);
        EXPECT_EQ(effect->GetReference(refs[i]), effect->GetParamBlock(i));
        EXPECT_EQ(effect->GetParamBlockByID(order[i]), effect->GetParamBlock(i));
    }
    // Id 5 falls in the gap between 4 and 6, and index 5 is one past the last block. Both lookups
    // answer null, so a caller can probe without knowing the ids.
    EXPECT_EQ(effect->GetParamBlockByID(5), nullptr);
    EXPECT_EQ(effect->GetParamBlock(5), nullptr);

    EXPECT_EQ(block(3).GetFloat(RadParam::InitialQuality), 85.0f);
    // This 1 holds without registered preferences; the next test turns the preference off and gets
    // 0.
    EXPECT_EQ(block(3).GetInt(RadParam::ProcessObjectRefineSteps), 1);
    EXPECT_EQ(block(7).GetFloat(LightPaintParam::Intensity), 500.0f);
    EXPECT_EQ(block(8).GetInt(RenderParam::RaysPerSample), 64);
    EXPECT_EQ(block(6).GetFloat(MeshParam::ContrastThreshold), 0.75f);
    // The distance defaults replace the descriptor's (inches here).
    EXPECT_EQ(block(6).GetFloat(MeshParam::MeshingSize), 36.0f);
    EXPECT_EQ(block(6).GetFloat(MeshParam::MinimumMeshSize), 3.0f);
    EXPECT_EQ(block(6).GetFloat(MeshParam::InitialMeshSize), 12.0f);
    EXPECT_EQ(block(6).GetFloat(MeshParam::MinimumSelfEmittingSize), 6.0f);

    // The blocks re-applied their values when they were set as references.
    EXPECT_FLOAT_EQ(solution().GetQualityThreshold(), 1.0f - std::pow(0.85f, 0.25f));
    // Both render-method switches are off by default, which gives method 2.
    EXPECT_EQ(solution().GetRenderMethod(), 2);
    // The default 64 rays per sample give 64 / 10 = 6 adaptive rays in whole numbers.
    EXPECT_EQ(solution().GetRenderSettings().adaptiveRays, 6);

    // Comparing whole vectors checks the number and order of the names as well as their text: the
    // exposure control comes first, then the five blocks in the order of their ids.
    std::vector<std::string> names;
    for (int i = 0; i < effect->NumSubs(); ++i) names.push_back(effect->SubAnimName(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Exposure Control", "Radiosity Processing Parameters", "Statistics",
                                               "Radiosity Meshing Parameters", "Light Painting",
                                               "Rendering Parameters"}));
    // One past the last sub-animation gives an empty name.
    EXPECT_EQ(effect->SubAnimName(6), "");
    EXPECT_EQ(std::string(effect->GetClassName()), "Radiosity");
}

TEST_F(EffectFixture, PreferencesAndMetricDefaultsReachANewEffect) {
    RadiosityPreferences prefs;
    // The preference has to differ from the default of 1, or the check below would pass without it
    // being read.
    prefs.SetPref(RADIOSITY_PREF_PROCESS_OBJECT_REFINE, false);
    GetCOREInterface()->RegisterInterface(&prefs);
    // Both the preferences and the metric switch are consulted while the effect is made, so they
    // are set up before makeEffect. They are shared by the process and are put back right after
    // it, so that later tests see inches again; the values checked below are already stored in the
    // new blocks.
    SetMetricDistanceDefaults(true);
    auto other = makeEffect();
    SetMetricDistanceDefaults(false);
    GetCOREInterface()->UnregisterInterface(RADIOSITY_PREFERENCES_INTERFACE);
    IParamBlock2* rad = other->GetParamBlockByID(EffectBlock::RadiosityParams);
    IParamBlock2* mesh = other->GetParamBlockByID(EffectBlock::Meshing);
    EXPECT_EQ(rad->GetInt(RadParam::ProcessObjectRefineSteps), 0);
    // No preference was set for this switch, so it keeps its default.
    EXPECT_EQ(rad->GetInt(RadParam::DisplayInViewport), 1);
    EXPECT_FLOAT_EQ(mesh->GetFloat(MeshParam::MeshingSize), 1.0f);
    EXPECT_FLOAT_EQ(mesh->GetFloat(MeshParam::MinimumMeshSize), 0.1f);
}

TEST(EffectQuality, ThresholdAndItsInverse) {
    // The threshold is 1 - (q / 100)^(1/4). For q = 50 that is 1 - 0.8409 = 0.1591, and (1 -
    // 0.1591)^4 leads back to 0.5. The ends swap over: quality 0 is threshold 1 and quality 100 is
    // threshold 0.
    const struct {
        float q, threshold;
    } cases[] = {{85.0f, 1.0f - std::pow(0.85f, 0.25f)}, {0.0f, 1.0f}, {100.0f, 0.0f}, {50.0f, 1.0f - std::pow(0.5f, 0.25f)}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(QualityThresholdFromPercent(c.q), c.threshold) << c.q;
        // A solution refined down to the threshold of q shows q / 100.
        EXPECT_NEAR(SolutionQuality(QualityThresholdFromPercent(c.q)), c.q / 100.0f, 1e-5f) << c.q;
    }
    EXPECT_EQ(SolutionQuality(1.0f), 0.0f);  // nothing refined
    EXPECT_EQ(SolutionQuality(1.0f), 0.0f);  // the cached answer
    // A new argument straight after a cached one must be computed afresh and not get the cached 0.
    EXPECT_EQ(SolutionQuality(0.0f), 1.0f);
}

TEST_F(EffectFixture, EditsReachTheSolutionSetters) {
    IParamBlock2& rm = block(EffectBlock::RenderMethod);
    // The adaptive count is a tenth of the rays, rounded down and capped at 64: 1000 / 10 = 100
    // becomes 64, and 9 / 10 becomes 0.
    const struct {
        int rays, adaptive;
    } rays[] = {{64, 6}, {1000, 64}, {9, 0}, {20000, 64}};
    for (const auto& r : rays) {
        rm.SetValue(RenderParam::RaysPerSample, 0, r.rays);
        const auto s = solution().GetRenderSettings();
        // 20000 exceeds the parameter's range and arrives as 10000; the other counts pass
        // unchanged.
        EXPECT_EQ(s.raysPerSample, std::min(r.rays, 10000));
        EXPECT_EQ(s.adaptiveRays, r.adaptive) << r.rays;
    }
    rm.SetValue(RenderParam::FilterRadius, 0, 40.0f);  // clamped by the range
    rm.SetValue(RenderParam::ClampEnabled, 0, 1);
    rm.SetValue(RenderParam::ClampValue, 0, 250.0f);
    rm.SetValue(RenderParam::AdaptiveEnabled, 0, 1);
    rm.SetValue(RenderParam::SubdivisionContrast, 0, 7.5f);
    rm.SetValue(RenderParam::ShowSamples, 0, 1);
    // This is a copy of the settings, so it has to be fetched after the edits it is meant to show,
    // and again after each later one.
    auto s = solution().GetRenderSettings();
    EXPECT_EQ(s.filterRadius, 30.0f);
    EXPECT_TRUE(s.clampEnabled);
    EXPECT_EQ(s.clampValue, 250.0f);
    EXPECT_TRUE(s.adaptiveEnabled);
    EXPECT_EQ(s.subdivisionContrast, 7.5f);
    EXPECT_TRUE(s.showSamples);

    // Spacing levels have no range: the stored level stays, the solution gets
    // a cell of 1..5 (minimum 0..5) levels.
    const struct {
        // The columns are the value set, the value the block then returns and the value the
        // solution receives. A spacing of 0 stays 0 in the block but arrives as 1, while a minimum
        // spacing of -3 arrives as 0.
        ParamID id;
        int set, stored, passed;
    } spacing[] = {{RenderParam::SampleSpacing, 0, 0, 1},     {RenderParam::SampleSpacing, 40, 40, 5},
                   {RenderParam::SampleSpacing, 4, 4, 4},     {RenderParam::MinSampleSpacing, -3, -3, 0},
                   {RenderParam::MinSampleSpacing, 99, 99, 5}, {RenderParam::MinSampleSpacing, 2, 2, 2}};
    for (const auto& c : spacing) {
        rm.SetValue(c.id, 0, c.set);
        EXPECT_EQ(rm.GetInt(c.id), c.stored);
        s = solution().GetRenderSettings();
        EXPECT_EQ(c.id == RenderParam::SampleSpacing ? s.sampleSpacing : s.minSampleSpacing, c.passed) << c.set;
    }

    IParamBlock2& rad = block(EffectBlock::RadiosityParams);
    rad.SetValue(RadParam::InitialQuality, 0, 100.0f);
    // Full quality gives 1 - 1^(1/4), which is exactly 0, so no tolerance is needed.
    EXPECT_EQ(solution().GetQualityThreshold(), 0.0f);
    rad.SetValue(RadParam::GlobalRefineSteps, 0, 7);
    EXPECT_EQ(solution().GetGatherSteps(), 7);
    rad.SetValue(RadParam::Filtering, 0, 3);
    rad.SetValue(RadParam::DirectFiltering, 0, 5);
    // Index 0 takes the Filtering value and index 1 the DirectFiltering value. The two differ so
    // that a swap would show.
    EXPECT_EQ(solution().GetFilteringOption(0), 3);
    EXPECT_EQ(solution().GetFilteringOption(1), 5);
    rad.SetValue(RadParam::ProcessInRenderOnly, 0, 1);
    EXPECT_TRUE(solution().GetProcessInRenderOnly());

    // The render parameters interface sets through the block, so through the
    // accessor.
    auto* rp = static_cast<IRadiosityRenderParameters*>(effect->GetInterface(RADIOSITY_RENDER_PARAMETERS_INTERFACE));
    // Stop here on null, because the calls below go through this pointer.
    ASSERT_NE(rp, nullptr);
    rp->SetRaysPerSample(300, 0);
    // 300 / 10 = 30 stays below the cap of 64, which shows that the derived value was recomputed
    // and not just the ray count stored.
    EXPECT_EQ(solution().GetRenderSettings().adaptiveRays, 30);
    Interval valid;
    EXPECT_EQ(rp->GetRaysPerSample(0, &valid), 300);
    // The value has no keys, so it holds for all time.
    EXPECT_TRUE(valid.IsInfinite());
}

TEST_F(EffectFixture, RenderMethodFollowsOneRuleInEveryOrder) {
    IParamBlock2& rm = block(EffectBlock::RenderMethod);
    using Step = std::pair<ParamID, int>;
    // The rule behind the table: re-use on gives 4 whatever regather says, otherwise regather on
    // gives 5, and both off gives 2. The outcome depends on the final state of the switches and
    // not on the path to it.
    constexpr ParamID G = RenderParam::Regather, R = RenderParam::ReuseDirectIllumination;
    const struct {
        std::vector<Step> steps;
        int method;
    } cases[] = {
        {{}, 2},
        {{{G, 1}}, 5},
        {{{R, 1}}, 4},
        {{{G, 1}, {R, 1}}, 4},
        {{{R, 1}, {G, 1}}, 4},  // regather switched on last does not override re-use
        {{{G, 1}, {R, 1}, {R, 0}}, 5},
        {{{R, 1}, {G, 1}, {R, 0}}, 5},
        {{{R, 1}, {G, 1}, {G, 0}}, 4},
        {{{G, 1}, {G, 1}}, 5},  // setting a switch to its value recomputes the same
        {{{G, 1}, {G, 0}}, 2},
    };
    for (const auto& c : cases) {
        // Both switches go off first, since the block keeps its values from one case to the next.
        rm.SetValue(G, 0, 0);
        rm.SetValue(R, 0, 0);
        for (const auto& [id, v] : c.steps) rm.SetValue(id, 0, v);
        EXPECT_EQ(solution().GetRenderMethod(), c.method) << c.steps.size();
        // Re-applying the block, as a start or a render does, agrees.
        effect->ReapplyParams(0, -1);
        EXPECT_EQ(solution().GetRenderMethod(), c.method) << c.steps.size();
        // And the renderer lights a node itself exactly when the method does
        // not re-use the solution's direct light (no solution: always).
        INode light("l");
        // The second argument says that there is no solution, so the answer is true even in the
        // cases that end in method 4.
        EXPECT_TRUE(effect->RendererUsesLight(&light, false));
    }
    // The same rule as a plain function, with regather as the first argument and re-use as the
    // second.
    EXPECT_EQ(RenderMethodFor(false, false), 2);
    EXPECT_EQ(RenderMethodFor(true, false), 5);
    EXPECT_EQ(RenderMethodFor(true, true), 4);
}

// Whether the renderer lights a node itself: not when the solution shoots
// it, and lights without radiosity properties shoot by their kind.
TEST_F(EffectFixture, RendererLightsWhatTheSolutionDoesNotShoot) {
    INode root("root");
    // Turning the radiosity properties off makes the decision fall back on the kind of light. The
    // node named shooting is made without this helper because it needs its properties.
    auto addLight = [&](const char* name, std::shared_ptr<Object> light) {
        INode* node = root.CreateChild(name);
        node->SetObjectRef(std::move(light));
        node->SetOffersRadiosityProperties(false);
        return node;
    };
    auto panel = std::make_shared<PhotometricLight>();
    // Four corners make this an area light, which the solution shoots by default; the bulb's
    // single point below makes a point light, which it does not.
    panel->SetShape({Point3(-1, -1, 0), Point3(1, -1, 0), Point3(1, 1, 0), Point3(-1, 1, 0)});
    INode* area = addLight("panel", panel);
    auto bulb = std::make_shared<PhotometricLight>();
    bulb->SetShape({Point3(0, 0, 0)});
    INode* point = addLight("bulb", bulb);
    INode* omni = addLight("omni", std::make_shared<GenLight>(OMNI_LGT));
    INode* shooting = root.CreateChild("shooting");
    shooting->SetObjectRef(std::make_shared<GenLight>(OMNI_LGT));
    // An omni light is normally left to the renderer; this property hands it to the solution
    // instead.
    shooting->GetRadiosityProperties()->SetLightShooting(true);

    IParamBlock2& rm = block(EffectBlock::RenderMethod);
    rm.SetValue(RenderParam::Regather, 0, 0);
    rm.SetValue(RenderParam::ReuseDirectIllumination, 0, 0);
    // The four expectations that follow hold for method 2, so there is no use in going on with
    // another one.
    ASSERT_EQ(solution().GetRenderMethod(), 2);
    EXPECT_FALSE(effect->RendererUsesLight(area, true));
    EXPECT_TRUE(effect->RendererUsesLight(point, true));
    EXPECT_TRUE(effect->RendererUsesLight(omni, true));
    EXPECT_FALSE(effect->RendererUsesLight(shooting, true));
    // Re-using the solution's direct light: the renderer lights nothing.
    rm.SetValue(RenderParam::ReuseDirectIllumination, 0, 1);
    for (INode* n : {area, point, omni, shooting}) EXPECT_FALSE(effect->RendererUsesLight(n, true)) << n->GetName();
}

TEST_F(EffectFixture, MeshingSizesCrossFixEachOther) {
    IParamBlock2& m = block(EffectBlock::Meshing);
    // The value edited last wins and the other one follows. Here the minimum of 6 is pulled down
    // to 2 by the meshing size; further down, a minimum of 50 pushes the meshing size of 36 up to
    // 50.
    m.SetValue(MeshParam::MinimumMeshSize, 0, 6.0f);
    m.SetValue(MeshParam::MeshingSize, 0, 2.0f);
    EXPECT_EQ(m.GetFloat(MeshParam::MinimumMeshSize), 2.0f);
    m.SetValue(MeshParam::MeshingSize, 0, 36.0f);
    m.SetValue(MeshParam::MinimumMeshSize, 0, 50.0f);
    EXPECT_EQ(m.GetFloat(MeshParam::MeshingSize), 50.0f);
    // Animated: the fix happens at the time of the edit only.
    m.SetValue(MeshParam::MeshingSize, 100, 1.0f);
    EXPECT_EQ(m.GetFloat(MeshParam::MinimumMeshSize, 100), 1.0f);
    // Time 0 keeps the 50 from before, although the edit at time 100 lowered the minimum there to
    // 1.
    EXPECT_EQ(m.GetFloat(MeshParam::MinimumMeshSize, 0), 50.0f);
    // A world-unit rescale scales both and never cross-fixes meanwhile: the
    // meshing size is scaled first, below the minimum for a moment.
    m.SetValue(MeshParam::MeshingSize, 0, 10.0f);
    m.SetValue(MeshParam::MinimumMeshSize, 0, 6.0f);
    // With 10 and 6, halving the meshing size first gives 5, which is below 6. A cross-fix at that
    // moment would pull the minimum to 5 and the scaling would then make it 2.5 instead of 3.
    effect->RescaleWorldUnits(0.5f);
    EXPECT_FALSE(effect->IsRescaling());
    EXPECT_EQ(m.GetFloat(MeshParam::MeshingSize, 0), 5.0f);
    EXPECT_EQ(m.GetFloat(MeshParam::MinimumMeshSize, 0), 3.0f);
    // Every key scales, not only the first; only distances do.
    EXPECT_EQ(m.GetFloat(MeshParam::MeshingSize, 100), 0.5f);
    EXPECT_EQ(m.GetFloat(MeshParam::MinimumMeshSize, 100), 0.5f);
    EXPECT_EQ(m.GetFloat(MeshParam::InitialMeshSize, 0), 6.0f);  // the 12-inch default
    // The contrast threshold is not a distance, so the rescale must leave it alone.
    EXPECT_EQ(m.GetFloat(MeshParam::ContrastThreshold, 0), 0.75f);
}

TEST_F(EffectFixture, StatisticsAreComputedOnRead) {
    IParamBlock2& st = block(EffectBlock::Statistics);
    EXPECT_EQ(st.GetFloat(StatParam::SolutionQuality), 0.0f);
    // This is the Meshing block's default meshing size, read through the statistics; it drops to 0
    // at the end of the test when that block is deleted.
    EXPECT_EQ(st.GetFloat(StatParam::MeshSize), 36.0f);
    EXPECT_EQ(st.GetInt(StatParam::NumGeomObjects), 0);
    effect->SetElapsedSeconds(125);
    EXPECT_EQ(st.GetInt(StatParam::ElapsedTime), 125);
    // Nothing is stored.
    EXPECT_TRUE(st.SetValue(StatParam::ElapsedTime, 0, 3));
    // The write above reports success, yet reading still asks the effect, which holds 125.
    EXPECT_EQ(st.GetInt(StatParam::ElapsedTime), 125);
    // Without the Meshing block the mesh size reads 0.
    effect->DeleteReference(EffectRef::Meshing);
    EXPECT_EQ(effect->GetParamBlockByID(EffectBlock::Meshing), nullptr);
    EXPECT_EQ(st.GetFloat(StatParam::MeshSize), 0.0f);
}

TEST_F(EffectFixture, InterfacesAndTheExtension) {
    for (Interface_ID id : {TOV_RADIOSITY_MESH_INTERFACE, TOV_OPS_INTERFACE, RADIOSITY_EFFECT_EXTENSION_INTERFACE,
                            RADIOSITY_RENDER_PARAMETERS_INTERFACE}) {
        BaseInterface* i = effect->GetInterface(id);
        // The loop covers each interface the effect offers here, and the id check catches one
        // handed out under another's id.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->GetID(), id);
    }
    EXPECT_EQ(effect->GetInterface(Interface_ID(1, 2)), nullptr);
    auto* mixin = static_cast<FPMixinInterface*>(effect->GetInterface(TOV_OPS_INTERFACE));
    // An interface obtained from the effect leads on to its other interfaces, and to the same
    // object that the effect itself returns.
    EXPECT_EQ(mixin->GetInterface(TOV_RADIOSITY_MESH_INTERFACE), effect->GetInterface(TOV_RADIOSITY_MESH_INTERFACE));
    auto* ext = static_cast<IRadiosityEffectExtension*>(effect->GetInterface(RADIOSITY_EFFECT_EXTENSION_INTERFACE));
    EXPECT_TRUE(ext->IsInterestedInChannels(nullptr, false));
    EXPECT_FALSE(ext->IsInterestedInChannels(nullptr, true));
    // The two masks share no bit, so the answers show that the channel bits decide.
    EXPECT_FALSE(ext->LiesInChannels(0x2370));
    EXPECT_TRUE(ext->LiesInChannels(0x1));
    // Point queries wait for the rollouts: false.
    float r[3], p[3] = {0, 0, 0};
    EXPECT_FALSE(effect->GetPointIlluminance(r, nullptr, p, p, p, p));
    EXPECT_FALSE(effect->ShowLightingStatistics());
}

} // namespace
