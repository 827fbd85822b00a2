// What scene conversion reads of the host beyond its scene: the radiosity
// preferences and the render parameters with the node state they pair with.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/RadiosityPreferences.h"
#include "platform/host/RendParams.h"

namespace {

struct Recorder : RadiosityPreferences::BoolListener {
    std::vector<std::pair<int, bool>> told;
    void PreferenceChanged(int id, bool value) override
    {
        // A listener may read the preferences while it is told.
        EXPECT_EQ(RadiosityPreferences::GetPref(id), value);
        told.emplace_back(id, value);
    }
};

} // namespace

TEST(RadiosityPreferences, ListenersHearChangesOfTheirPreference)
{
    RadiosityPreferences::Reset();
    Recorder recorder;
    RadiosityPreferences::AddListener(4, &recorder);
    RadiosityPreferences::AddListener(4, &recorder);  // once only
    EXPECT_FALSE(RadiosityPreferences::GetPref(4));
    RadiosityPreferences::SetPref(4, true);
    RadiosityPreferences::SetPref(4, true);  // no change, nobody told
    RadiosityPreferences::SetPref(5, true);  // another preference
    EXPECT_TRUE(RadiosityPreferences::GetPref(4));
    EXPECT_TRUE(RadiosityPreferences::GetPref(5));
    RadiosityPreferences::RemoveListener(4, &recorder);
    RadiosityPreferences::SetPref(4, false);
    EXPECT_EQ(recorder.told, (std::vector<std::pair<int, bool>>{{4, true}}));
    RadiosityPreferences::Reset();
    EXPECT_FALSE(RadiosityPreferences::GetPref(5));
}

TEST(RenderParameters, CarryTheCoreFlagsAndTheFrozenState)
{
    CoreInterface* core = GetCOREInterface();
    RendParams params;
    core->SetupRendParams(params);
    EXPECT_EQ(params.flags & RENDER_FLAG_SKIP_FROZEN, 0u);
    core->SetRenderParamFlags(RENDER_FLAG_SKIP_FROZEN);
    core->SetupRendParams(params);
    EXPECT_EQ(params.flags, 8u);
    core->ResetScene();
    core->SetupRendParams(params);
    EXPECT_EQ(params.flags, 0u);

    INode node("box");
    EXPECT_FALSE(node.IsFrozen());
    node.Freeze(true);
    EXPECT_TRUE(node.IsFrozen());
    EXPECT_FALSE(node.IsHidden(0)) << "a state of its own";
}
