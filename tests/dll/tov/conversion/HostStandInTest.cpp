// What scene conversion reads of the host beyond its scene: the render
// parameters with the node state they pair with.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/RendParams.h"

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
