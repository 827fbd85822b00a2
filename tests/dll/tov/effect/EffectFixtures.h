// An effect object as the host makes it, on the module's descriptors, with
// the strings readable (the instance handle set).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/RadiosityClassDesc.h"
#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/support/ModuleInstance.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Hold.h"
#include "platform/win/WindowMessages.h"

namespace EffectTest {

inline std::unique_ptr<Xo::TOVObjectImp> makeEffect(bool loading = false) {
    // Its address serves as the instance handle, so it is static to stay valid after this call.
    static int instance;
    if (!GetModuleInstance()) SetModuleInstance(&instance);
    // Repeating this for each effect is harmless: the steps run once until the module is
    // terminated.
    Xo::InitialiseModule();
    auto* fx = static_cast<RadiosityEffect*>(Xo::GetRadiosityClassDesc()->Create(loading));
    // Gives null for an object of another type, which SetUp turns into a failure.
    return std::unique_ptr<Xo::TOVObjectImp>(dynamic_cast<Xo::TOVObjectImp*>(fx));
}

class EffectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        theHold.Reset();
        effect = makeEffect();
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override {
        // The effect goes first, then the message queue is emptied, so that nothing left pending
        // is delivered during the next test.
        effect.reset();
        Xo::Win::dispatchPendingMessages();
        theHold.Reset();
    }
    IParamBlock2& block(BlockID id) { return *effect->GetParamBlockByID(id); }
    Xo::RadiositySolution& solution() { return effect->GetSolution(); }

    std::unique_ptr<Xo::TOVObjectImp> effect;
};

} // namespace EffectTest
