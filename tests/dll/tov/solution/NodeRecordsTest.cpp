// Node records, node events and their host undo records, including undo
// records made stale by later changes or rebuilds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SolutionFixtures.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Hold.h"
#include "platform/host/Mtl.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

class NodeRecords : public ::testing::Test {
protected:
    void SetUp() override {
        theHold.Reset();
        solution().SetSceneConversion(std::make_unique<RoomConversion>(room));
        solution().SetRefineStepLimit(1);
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
        ASSERT_TRUE(solution().HasComputedLighting());
        GetCOREInterface()->RemoveTempPrompt();
    }
    void TearDown() override {
        theHold.Reset();
        Xo::Win::dispatchPendingMessages();
    }
    RadiositySolution& solution() { return effect.solution; }
    const Xo::ObjectRecord* objectRecord(INode* node) {
        const auto it = solution().GetObjectRecords().find(node);
        return it == solution().GetObjectRecords().end() ? nullptr : &it->second;
    }
    // A change made while nothing records: older undo records go stale.
    void changeOutsideTheHold() { solution().OnNodeModified(&effect, room.geometry[2]); }

    HostRoom room;
    TestEffect effect;
};

TEST_F(NodeRecords, NodeAddedOnlyRecordedOnceLightingExists) {
    INode* added = room.root->CreateChild("added");
    added->SetObjectRef(std::make_shared<TriObject>(boxMesh(Point3(1, 1, 1), Point3(1.2f, 1.2f, 1.2f), false, 1)));
    theHold.Begin();
    solution().OnNodeAdded(&effect, added);
    EXPECT_EQ(theHold.NumPending(), 1u);
    theHold.Accept("add");
    ASSERT_NE(objectRecord(added), nullptr);
    EXPECT_EQ(objectRecord(added)->index, -1);
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidGeometry);
    EXPECT_EQ(GetCOREInterface()->GetPrompt(), "The Radiosity Solution has been Invalidated");
    EXPECT_EQ(GetCOREInterface()->GetTempPromptDuration(), 10000);
    theHold.Undo();
    EXPECT_EQ(objectRecord(added), nullptr);

    // Before any lighting: no record, no undo record.
    solution().Reset(&effect, false, false);
    INode* later = room.root->CreateChild("later");
    theHold.Begin();
    solution().OnNodeAdded(&effect, later);
    EXPECT_EQ(theHold.NumPending(), 0u);
    theHold.Cancel();
    EXPECT_EQ(objectRecord(later), nullptr);
}

// Deleting an object node and undoing it: with a current counter the record
// comes back whole (its scene object points at the node again); once a
// later change moved the counter on, it comes back emptied, so that the
// next build rebuilds it, and the solution stays invalid.
TEST_F(NodeRecords, UndoDeletedRestoresOrRebasesOnAStaleCounter) {
    INode* box = room.geometry[1];
    Xo::SdObject* sceneObject = objectRecord(box)->sceneObject;
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale);
        theHold.Begin();
        solution().OnNodeDeleted(&effect, box);
        theHold.Accept("delete");
        EXPECT_EQ(objectRecord(box), nullptr);
        EXPECT_EQ(sceneObject->_node, nullptr);
        EXPECT_TRUE(solution().GetInvalidFlags() & Xo::InvalidGeometry);
        if (stale) changeOutsideTheHold();
        ASSERT_TRUE(theHold.Undo());
        ASSERT_NE(objectRecord(box), nullptr);
        EXPECT_TRUE(solution().GetInvalidFlags() & Xo::InvalidGeometry);
        if (!stale) {
            EXPECT_EQ(objectRecord(box)->sceneObject, sceneObject);
            EXPECT_EQ(objectRecord(box)->index, 1);
            EXPECT_EQ(sceneObject->_node, box);
        } else {
            EXPECT_EQ(objectRecord(box)->sceneObject, nullptr);
            EXPECT_EQ(objectRecord(box)->index, -1);
            EXPECT_TRUE(objectRecord(box)->validity.Empty());
        }
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(objectRecord(box), nullptr);
        ASSERT_TRUE(theHold.Undo());
        ASSERT_NE(objectRecord(box), nullptr);
    }
}

// Deleting a light node drops its queued changes; undo brings the record
// back with the light flag kept.
TEST_F(NodeRecords, UndoDeletedLight) {
    solution().OnNodeModified(&effect, room.light);
    EXPECT_EQ(Xo::RadiosityLightQueue::Instance().GetNbEntries(), 1u);
    theHold.Begin();
    solution().OnNodeDeleted(&effect, room.light);
    theHold.Accept("delete light");
    EXPECT_EQ(Xo::RadiosityLightQueue::Instance().GetNbEntries(), 0u);
    EXPECT_TRUE(solution().GetLightRecords().empty());
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidLight);
    theHold.Undo();
    EXPECT_EQ(solution().GetLightRecords().size(), 1u);
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidLight);
}

// A material change: record flag 2 and its display bit, solution flag 2.
// Undo with a current counter makes both valid again; with a stale counter
// (a rebuild in between) the record and the solution stay at least as
// invalid as the rebuild left them.
TEST_F(NodeRecords, UndoChangedRestoresOrRebases) {
    INode* room0 = room.geometry[0];
    std::vector<std::shared_ptr<Mtl>> materials;
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale);
        solution().MarkValid(FOREVER);
        const_cast<Xo::ObjectRecord*>(objectRecord(room0))->invalidFlags = 0;
        materials.push_back(std::make_shared<StdMtl>("changed"));
        room0->SetMtl(materials.back());
        theHold.Begin();
        solution().OnNodeMaterialChanged(&effect, room0);
        theHold.Accept("material");
        EXPECT_EQ(objectRecord(room0)->invalidFlags, Xo::InvalidMaterial);
        EXPECT_TRUE(objectRecord(room0)->stateFlags & Xo::ObjectRecord::DisplayUpdate);
        EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidMaterial);
        if (stale) solution().InstallScene(solution().GetScene());  // a rebuild raises the counter
        theHold.Undo();
        if (!stale) {
            EXPECT_EQ(objectRecord(room0)->invalidFlags, 0);
            EXPECT_EQ(solution().GetInvalidFlags(), 0);
            theHold.Redo();
            EXPECT_EQ(objectRecord(room0)->invalidFlags, Xo::InvalidMaterial);
            EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidMaterial);
        } else {
            EXPECT_EQ(objectRecord(room0)->invalidFlags, Xo::InvalidMaterial | Xo::InvalidGeometry);
            EXPECT_EQ(solution().GetInvalidFlags() & Xo::InvalidMaterial, Xo::InvalidMaterial);
        }
    }
}

// The recorded material again, or a material cleared while the node still
// has one: nothing changes.
TEST_F(NodeRecords, MaterialEventsThatChangeNothing) {
    INode* room0 = room.geometry[0];
    ASSERT_EQ(objectRecord(room0)->material, nullptr);
    solution().OnNodeMaterialChanged(&effect, room0);
    room0->SetMtl(std::make_shared<StdMtl>("still there"));
    solution().OnNodeMaterialRemoved(&effect, room0);
    EXPECT_EQ(solution().GetInvalidFlags(), 0);
    room0->SetMtl(nullptr);
    solution().OnNodeMaterialRemoved(&effect, room0);
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidMaterial);
}

TEST_F(NodeRecords, UndoInvalidate) {
    theHold.Begin();
    solution().Invalidate(Xo::InvalidMaterial);
    theHold.Accept("invalidate");
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidMaterial);
    theHold.Undo();
    EXPECT_EQ(solution().GetInvalidFlags(), 0);
    theHold.Redo();
    EXPECT_EQ(solution().GetInvalidFlags(), Xo::InvalidMaterial);
    // Stale: undo cannot make the solution valid again.
    theHold.Undo();
    theHold.Redo();
    changeOutsideTheHold();
    theHold.Undo();
    EXPECT_EQ(solution().GetInvalidFlags() & Xo::InvalidMaterial, Xo::InvalidMaterial);
}

} // namespace
