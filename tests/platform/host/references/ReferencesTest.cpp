// References between host objects, their messages and undo; parameter
// blocks made from descriptors; the radiosity services of the core.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/ClassDesc2.h"
#include "platform/host/DistanceDefaults.h"
#include "platform/host/Hold.h"
#include "platform/host/INode.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mtl.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/SpecialFX.h"

namespace {

// A maker with a few slots that records the messages it hears.
class Holder : public ReferenceTarget {
public:
    explicit Holder(int n = 3) : refs(std::size_t(n), nullptr) {}
    // Has to happen here, while refs and the overrides below still exist; a base class destructor
    // could no longer reach them.
    ~Holder() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return int(refs.size()); }
    ReferenceTarget* GetReference(int i) override { return i < int(refs.size()) ? refs[std::size_t(i)] : nullptr; }
    // Only stores the pointer, growing the slots if needed. Registering as a dependent of the
    // target is left to ReplaceReference, so the tests change references through that.
    void SetReference(int i, ReferenceTarget* t) override {
        if (i >= int(refs.size())) refs.resize(std::size_t(i) + 1, nullptr);
        refs[std::size_t(i)] = t;
    }
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget* t, PartID&, RefMessage m, bool) override {
        heard.push_back({t, m});
        return REF_SUCCEED;
    }
    std::vector<ReferenceTarget*> refs;
    // The targets are kept as raw pointers. After a target has been deleted its entry may no
    // longer be followed, and the tests then look at the message alone.
    std::vector<std::pair<ReferenceTarget*, RefMessage>> heard;
};

TEST(References, ReplaceDeleteNotifyAndTargetDeath) {
    Holder maker;
    auto node = std::make_unique<INode>("a");
    auto mtl = std::make_shared<StdMtl>("m");
    ASSERT_EQ(maker.ReplaceReference(0, node.get()), REF_SUCCEED);
    ASSERT_EQ(maker.ReplaceReference(1, mtl.get()), REF_SUCCEED);
    EXPECT_EQ(node->NumDependents(), 1);

    mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    ASSERT_EQ(maker.heard.size(), 1u);
    EXPECT_EQ(maker.heard[0].first, mtl.get());
    EXPECT_EQ(maker.heard[0].second, REFMSG_CHANGE);

    // A node that goes tells its dependents with message 32, while it is
    // still a node, and their references to it become null.
    SClass_ID seenClass = 0;
    struct Watch : Holder {
        SClass_ID* seen;
        explicit Watch(SClass_ID* s) : seen(s) {}
        RefResult NotifyRefChanged(const Interval& i, ReferenceTarget* t, PartID& p, RefMessage m, bool b) override {
            // Asked during the message on purpose: once INode's own destructor has finished, the
            // virtual call would no longer reach its override, so the right class proves that the
            // message is sent early enough.
            if (m == REFMSG_TARGET_DELETED) *seen = t->SuperClassID();
            return Holder::NotifyRefChanged(i, t, p, m, b);
        }
    } watch(&seenClass);
    watch.ReplaceReference(0, node.get());
    node.reset();
    EXPECT_EQ(seenClass, NODE_SUPERCLASS_ID);
    EXPECT_EQ(maker.GetReference(0), nullptr);
    EXPECT_EQ(maker.heard.back().second, REFMSG_TARGET_DELETED);

    EXPECT_EQ(maker.DeleteReference(1), REF_SUCCEED);
    EXPECT_EQ(maker.GetReference(1), nullptr);
    EXPECT_EQ(mtl->NumDependents(), 0);
    // The maker has three slots; deleting one beyond them fails instead of adding it.
    EXPECT_EQ(maker.DeleteReference(7), REF_FAIL);
}

TEST(References, LoopsAreRefused) {
    Holder a, b;
    ASSERT_EQ(a.ReplaceReference(0, &b), REF_SUCCEED);
    // With a already referring to b, this would close a circle. A reference to oneself, as below,
    // is the shortest such loop. The refused call leaves the slot as it was.
    EXPECT_EQ(b.ReplaceReference(0, &a), REF_FAIL);
    EXPECT_EQ(a.ReplaceReference(1, &a), REF_FAIL);
    EXPECT_EQ(b.GetReference(0), nullptr);
}

TEST(References, ChangesAreUndoneAndRedone) {
    Holder maker;
    INode x("x"), y("y");
    // All changes up to Accept form one undo step. The slot goes from null to x, to y and back to
    // null, so it reads null after both undo and redo.
    theHold.Begin();
    maker.ReplaceReference(0, &x);
    maker.ReplaceReference(0, &y);
    maker.DeleteReference(0);
    theHold.Accept("refs");
    EXPECT_EQ(maker.GetReference(0), nullptr);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(maker.GetReference(0), nullptr);
    // The slot alone would not show a fault in replaying the steps, so the dependents are checked
    // too: passing through x and y must leave no link behind.
    EXPECT_EQ(x.NumDependents(), 0);
    EXPECT_EQ(y.NumDependents(), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(maker.GetReference(0), nullptr);
    // theHold is shared by all tests, and its records concern objects local to this one, so they
    // are dropped before those objects go.
    theHold.Reset();
}

// Counts accessor calls; the statistics-like transient parameter 9 reads 42.
class CountingAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        // Copies both number fields whatever the parameter's type; the test reads the one that
        // fits.
        sets.push_back({id, v.i, v.f, owner});
    }
    void Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&) override {
        if (id == 9) v.i = 42;
    }
    struct Set_ {
        ParamID id;
        int i;
        float f;
        ReferenceMaker* owner;
    };
    std::vector<Set_> sets;
};

class OddRefuser : public PBValidator {
public:
    bool Validate(PB2Value& v) override { return v.i % 2 == 0; }
};

class TestClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(bool) override { return nullptr; }
    const char* ClassName() override { return "Test"; }
    SClass_ID SuperClassID() override { return 0x1170; }
    Class_ID ClassID() override { return Class_ID(1, 2); }
    const char* Category() override { return ""; }
};

TEST(DescribedBlocks, DefaultsRangesValidatorsTransientsAndNodeParameters) {
    TestClassDesc cd;
    CountingAccessor accessor;
    OddRefuser validator;
    // Block id 3 is kept in reference slot 2 of its owner. Passing cd registers the descriptor
    // with the class, which is how MakeAutoParamBlocks finds it.
    ParamBlockDesc2 desc(3, "params", 0, &cd, P_AUTO_CONSTRUCT | P_AUTO_UI, 2);
    desc.AddParam({.id = 1, .internalName = "quality", .type = TYPE_FLOAT, .hasDefault = true,
                   .defaultValue = {.f = 85.0f}, .hasRange = true, .rangeMin = 0, .rangeMax = 100,
                   .accessor = &accessor});
    desc.AddParam({.id = 2, .internalName = "size", .type = TYPE_WORLD, .flags = P_ANIMATABLE,
                   .hasRange = true, .rangeMin = 0.01f, .rangeMax = 10000});
    desc.AddParam({.id = 3, .internalName = "even", .type = TYPE_INT, .validator = &validator});
    desc.AddParam({.id = 9, .internalName = "stat", .type = TYPE_INT, .flags = P_TRANSIENT, .accessor = &accessor});
    desc.AddParam({.id = 5, .internalName = "node", .type = TYPE_INODE});
    ASSERT_EQ(cd.NumParamBlockDescs(), 1);
    EXPECT_EQ(desc.NameToID("stat"), 9);

    Holder owner(3);
    cd.MakeAutoParamBlocks(&owner);
    auto* pb = dynamic_cast<IParamBlock2*>(owner.GetReference(2));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->ID(), 3);
    EXPECT_EQ(pb->GetFloat(1), 85.0f);
    EXPECT_EQ(pb->GetFloat(2), 0.0f);  // no default

    // Clamped into the range, stored, then the accessor hears the stored value.
    EXPECT_TRUE(pb->SetValue(1, 0, 150.0f));
    EXPECT_EQ(pb->GetFloat(1), 100.0f);
    ASSERT_EQ(accessor.sets.size(), 1u);
    // 150 is cut to the upper limit of 100 before it is stored, and the accessor gets the 100.
    EXPECT_EQ(accessor.sets[0].f, 100.0f);
    EXPECT_EQ(accessor.sets[0].owner, &owner);
    // An int given to a float parameter is converted; one not animatable
    // keeps a single value for all times.
    EXPECT_TRUE(pb->SetValue(1, 500, 20));
    // Set at time 500 but read at 0: without keys, the one value 20 answers for both.
    EXPECT_EQ(pb->GetFloat(1, 0), 20.0f);
    // Animatable: keys per time; the range holds.
    EXPECT_TRUE(pb->SetValue(2, 0, 0.0f));
    EXPECT_TRUE(pb->SetValue(2, 100, 5.0f));
    // The 0 given is raised to the lower limit, for this key just as for an unkeyed value.
    EXPECT_EQ(pb->GetFloat(2, 0), 0.01f);
    EXPECT_EQ(pb->GetFloat(2, 100), 5.0f);
    // The validator refuses: nothing stored, no accessor call.
    EXPECT_TRUE(pb->SetValue(3, 0, 4));
    EXPECT_FALSE(pb->SetValue(3, 0, 5));
    EXPECT_EQ(pb->GetInt(3), 4);
    EXPECT_FALSE(pb->SetValue(77, 0, 1));
    // A transient parameter stores nothing; reads ask the accessor.
    EXPECT_EQ(pb->GetInt(9), 42);
    // Answers success although nothing is kept; the next read still gives the accessor's 42.
    EXPECT_TRUE(pb->SetValue(9, 0, 7));
    EXPECT_EQ(pb->GetInt(9), 42);
    // A node parameter is a reference of the block: it empties when the node goes.
    auto node = std::make_unique<INode>("n");
    EXPECT_TRUE(pb->SetValue(5, 0, node.get()));
    EXPECT_EQ(pb->GetReferenceTarget(5), node.get());
    node.reset();
    EXPECT_EQ(pb->GetReferenceTarget(5), nullptr);

    // Re-applying calls every accessor with the value held.
    accessor.sets.clear();
    pb->CallSets(0);
    // Parameters 1 and 9 have an accessor, so there are two calls, the transient one included. The
    // others have none and are passed over.
    ASSERT_EQ(accessor.sets.size(), 2u);
    EXPECT_EQ(accessor.sets[0].id, 1);
    EXPECT_EQ(accessor.sets[0].f, 20.0f);

    // The block goes with its owner's last reference.
    owner.DeleteReference(2);
    // pb points to a block that no longer exists from here on and must not be used.
    EXPECT_EQ(owner.GetReference(2), nullptr);
}

TEST(RadiosityServices, PreferencesCoreExposureAndDistanceDefaults) {
    RadiosityPreferences prefs;
    struct L : RadiosityPreferences::Listener {
        std::vector<int> heard;
        void PreferenceChanged(int p) override { heard.push_back(p); }
    } listener;
    prefs.AddListener(&listener);
    EXPECT_TRUE(prefs.GetPref(RADIOSITY_PREF_DISPLAY_IN_VIEWPORT));
    prefs.SetPref(4, true);
    prefs.SetPref(4, true);
    prefs.SetPref(99, true);
    // Three calls, one message: the first changes preference 4, the second repeats its value, and
    // 99 is not accepted as a preference.
    EXPECT_EQ(listener.heard, std::vector<int>{4});
    prefs.RemoveListener(&listener);
    prefs.SetPref(4, false);
    EXPECT_EQ(listener.heard.size(), 1u);

    ExposureControlManager manager;
    ExposureControl control;
    // Static because a lambda without captures, as the plain callback needs, can reach it. It is
    // cleared separately below since its value would survive a repeated run of the test.
    static ExposureControl* told;
    told = nullptr;
    manager.RegisterChangeCallback([](void*, ExposureControl* c) { told = c; }, nullptr);
    manager.SetExposureControl(&control);
    EXPECT_EQ(told, &control);

    RegisterDistanceDefault("S", "K", 36.0f, 1.0f);
    EXPECT_FLOAT_EQ(GetDistanceDefault("S", "K"), 36.0f);
    SetMetricDistanceDefaults(true);
    SetMasterScale(UNITS_METERS, 100.0);  // one system unit is 100 m
    // With metric defaults on, the second registered value counts, 1 instead of 36. It is divided
    // by the scale: 1 m at 100 m per unit is 0.01 units.
    EXPECT_FLOAT_EQ(GetDistanceDefault("S", "K"), 0.01f);
    // Scale and metric setting are global, so both are put back for the tests that run later.
    ResetMasterScale();
    SetMetricDistanceDefaults(false);
    EXPECT_EQ(GetDistanceDefault("S", "none"), 0.0f);
}

} // namespace
