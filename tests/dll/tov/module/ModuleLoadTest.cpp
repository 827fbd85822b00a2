// The host's view of the module: load the shared object, discover its
// classes, create the effect, edit its blocks and start it. Only the host
// stand-in is linked here; everything else comes from the module.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "platform/host/ClassDesc2.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/FPMixinInterface.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityEffectInterfaces.h"
#include "platform/host/SpecialFX.h"

namespace {

struct Module {
    void* handle = nullptr;
    const char* (*description)() = nullptr;
    int (*numberClasses)() = nullptr;
    ClassDesc* (*classDesc)(int) = nullptr;
    unsigned long (*version)() = nullptr;
    int (*canAutoDefer)() = nullptr;

    Module() {
        handle = dlopen(XO_RADIOSITY_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        description = reinterpret_cast<const char* (*)()>(dlsym(handle, "LibDescription"));
        numberClasses = reinterpret_cast<int (*)()>(dlsym(handle, "LibNumberClasses"));
        classDesc = reinterpret_cast<ClassDesc* (*)(int)>(dlsym(handle, "LibClassDesc"));
        version = reinterpret_cast<unsigned long (*)()>(dlsym(handle, "LibVersion"));
        canAutoDefer = reinterpret_cast<int (*)()>(dlsym(handle, "CanAutoDefer"));
    }
};

Module& module() {
    static Module m;  // loaded once per process, as the host does
    return m;
}

TEST(ModuleLoad, DiscoveryFindsTheEffectClass) {
    Module& m = module();
    ASSERT_NE(m.handle, nullptr) << dlerror();
    ASSERT_TRUE(m.description && m.numberClasses && m.classDesc && m.version && m.canAutoDefer);
    EXPECT_STREQ(m.description(), "Radiosity Plug-in (Orvand)");
    EXPECT_EQ(m.numberClasses(), 2);
    EXPECT_EQ(m.version(), 0x23281500ul);
    EXPECT_EQ(m.canAutoDefer(), 0);
    for (int index : {2, -1}) EXPECT_EQ(m.classDesc(index), nullptr) << index;
    // Class 1: the override material.
    auto* material = dynamic_cast<ClassDesc2*>(m.classDesc(1));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->ClassName(), "Advanced Lighting Override");
    EXPECT_STREQ(material->InternalName(), "TavrinRadiosityMaterial");
    EXPECT_EQ(material->SuperClassID(), 0xC00u);
    EXPECT_EQ(material->ClassID(), Class_ID(0x2914493d, 0x6cff42f7));
    EXPECT_EQ(material->IsPublic(), 1);
    ASSERT_EQ(material->NumParamBlockDescs(), 1);
    EXPECT_EQ(material->GetParamBlockDesc(0)->NameToID("colorBleed"), 1);

    auto* cd = dynamic_cast<ClassDesc2*>(m.classDesc(0));
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->ClassName(), "Radiosity");
    EXPECT_STREQ(cd->InternalName(), "Tavrin_Radiosity");
    EXPECT_STREQ(cd->Category(), "");
    EXPECT_EQ(cd->SuperClassID(), 0x1170u);
    EXPECT_EQ(cd->ClassID(), Class_ID(0x795c4168, 0x669a1835));
    EXPECT_EQ(cd->IsPublic(), 1);
    EXPECT_NE(cd->HInstance(), nullptr);
    std::vector<int> blocks;
    for (int i = 0; i < cd->NumParamBlockDescs(); ++i) blocks.push_back(cd->GetParamBlockDesc(i)->ID());
    EXPECT_EQ(blocks, (std::vector<int>{3, 6, 7, 8, 4}));
    EXPECT_EQ(cd->GetParamBlockDescByID(8)->NameToID("rmRegather"), 0);
    // The tovOps descriptor is listed; the two core interfaces are on the
    // host core for every plug-in (its registry of core interfaces).
    ASSERT_NE(cd->GetInterface(Interface_ID(0x14be4fb9, 0x52d82439)), nullptr);
    EXPECT_EQ(cd->GetInterface(Interface_ID(0x14be4fb9, 0x52d82439))->GetName(), "tovOps");
    EXPECT_NE(GetFPStaticInterface(Interface_ID(0x3a4e3329, 0x290369ad)), nullptr);
    EXPECT_NE(GetFPStaticInterface(Interface_ID(0x6bd76cc2, 0x4d6a556b)), nullptr);
}

TEST(ModuleLoad, TheEffectTakesItsBlocksAndStarts) {
    Module& m = module();
    ASSERT_NE(m.handle, nullptr) << dlerror();
    auto* cd = dynamic_cast<ClassDesc2*>(m.classDesc(0));
    ASSERT_NE(cd, nullptr);
    auto* effect = static_cast<RadiosityEffect*>(cd->Create(false));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->SuperClassID(), 0x1170u);
    EXPECT_EQ(effect->NumRefs(), 10);
    auto* rm = dynamic_cast<IParamBlock2*>(effect->GetReference(9));
    ASSERT_NE(rm, nullptr);
    EXPECT_EQ(rm->ID(), 8);
    EXPECT_EQ(rm->GetOwner(), effect);

    // An edit through the block reaches the effect's accessor.
    EXPECT_TRUE(rm->SetValue(0, 0, 1));
    auto* rp = static_cast<IRadiosityRenderParameters*>(effect->GetInterface(RADIOSITY_RENDER_PARAMETERS_INTERFACE));
    ASSERT_NE(rp, nullptr);
    EXPECT_TRUE(rp->GetRegather(0));
    rp->SetRaysPerSample(0, 0);  // below the range
    EXPECT_EQ(rm->GetInt(2), 1);

    // The host scene holds no node: the start builds an empty scene and
    // its engine, and the job ends (88, 91). The solver thread clears its
    // running flag before it broadcasts 91, so the wait may return first.
    NotificationRecorder recorder({88, 89, 91});
    EXPECT_TRUE(effect->StartProcessing(0, nullptr, false));
    EXPECT_EQ(effect->WaitForProcessing(nullptr, WAIT_FOREVER_MS), PROCESSING_DONE);
    for (int i = 0; i < 1000 && recorder.codes().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    delete effect;
}

} // namespace
