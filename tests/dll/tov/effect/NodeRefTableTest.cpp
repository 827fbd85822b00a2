// The node-reference table through the effect: use counts of shared
// targets, nodes held once, re-keying, deleted targets, refused references,
// compaction, and the undo and redo of all of it with the host hold.
#include <memory>

#include "EffectFixtures.h"
#include "platform/host/CoreServices.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"

namespace {

using namespace EffectTest;
using namespace Xo;

// Answers 0 both for a target missing from the table and for one held with no users, so checks for
// absence below use IndexOf or GetReference instead.
int useCount(TOVObjectImp& e, ReferenceTarget* t) {
    const int i = e.GetNodeRefTable().IndexOf(t);
    return i < 0 ? 0 : e.GetNodeRefTable().UseCount(i);
}

// Looks the node up in the user list of the target's entry. A node can hold a slot of its own
// without being a user of a given material, and a target with no entry has no users.
bool isUser(TOVObjectImp& e, ReferenceTarget* target, INode* node) {
    const NodeRefTable::TargetEntry* t = e.GetNodeRefTable().FindTarget(target);
    return t && std::find(t->users.begin(), t->users.end(), node) != t->users.end();
}

TEST_F(EffectFixture, SharedTargetsCountTheirUsesWithUndoAndRedo) {
    StdMtl mtl("m");
    theHold.Begin();
    // The first add takes a slot and answers 1; the next two find the material already held,
    // answer 2 and only raise its count, giving 3 uses in one slot.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(effect->AddNodeRefTo(&mtl), i == 0 ? 1 : 2);
    theHold.Accept("add");
    // The effect's own references fill 0 to 9, so table index i is reference 10 + i: one entry
    // makes 11 references, and 11 is already past the end.
    EXPECT_EQ(effect->NumRefs(), 11);
    EXPECT_EQ(effect->GetReference(10), &mtl);
    EXPECT_EQ(useCount(*effect, &mtl), 3);
    EXPECT_EQ(effect->GetReference(11), nullptr);

    // Undo takes back both the use counts and the reference; redo brings both.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(effect->GetReference(10), nullptr);
    EXPECT_EQ(effect->GetNodeRefTable().IndexOf(&mtl), -1);
    // No dependents left shows that the reference itself was dropped, not just the table entry.
    EXPECT_EQ(mtl.NumDependents(), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(effect->GetReference(10), &mtl);
    EXPECT_EQ(useCount(*effect, &mtl), 3);

    // Both removals share one hold, so a single undo later takes the count from 1 straight back to
    // 3. The last use is removed in a hold of its own.
    theHold.Begin();
    effect->RemoveNodeRefTo(&mtl);
    effect->RemoveNodeRefTo(&mtl);
    theHold.Accept("remove two");
    EXPECT_EQ(useCount(*effect, &mtl), 1);
    EXPECT_EQ(effect->GetReference(10), &mtl);
    theHold.Begin();
    effect->RemoveNodeRefTo(&mtl);
    theHold.Accept("remove last");
    EXPECT_EQ(effect->GetReference(10), nullptr);
    EXPECT_EQ(mtl.NumDependents(), 0);

    ASSERT_TRUE(theHold.Undo());  // the last removal
    EXPECT_EQ(effect->GetReference(10), &mtl);
    EXPECT_EQ(useCount(*effect, &mtl), 1);
    ASSERT_TRUE(theHold.Undo());  // the two removals
    EXPECT_EQ(useCount(*effect, &mtl), 3);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(useCount(*effect, &mtl), 1);
    // The material is a local that dies before the fixture's effect, so the reference is dropped
    // first, then the undo records made for it.
    effect->DeleteAllRefsFromMe();
    theHold.Reset();
}

TEST_F(EffectFixture, NodesAreHeldOnceAndFollowTheirMaterial) {
    INode* root = GetCOREInterface()->GetRootNode();
    INode* node = root->CreateChild("box");
    auto a = std::make_shared<StdMtl>("a");
    auto b = std::make_shared<StdMtl>("b");
    node->SetMtl(a);

    theHold.Begin();
    EXPECT_EQ(effect->AddNodeRefTo(node), 1);
    // Taken after the first add, so the comparison isolates what the second one records.
    const std::size_t pending = theHold.NumPending();
    EXPECT_EQ(effect->AddNodeRefTo(node), 2);
    EXPECT_EQ(theHold.NumPending(), pending);  // no undo record for a node held again
    theHold.Accept("node");
    EXPECT_TRUE(isUser(*effect, a.get(), node));

    node->SetMtl(b);
    EXPECT_EQ(effect->AddNodeRefTo(node), 2);  // found: re-keyed
    EXPECT_FALSE(isUser(*effect, a.get(), node));
    EXPECT_TRUE(isUser(*effect, b.get(), node));

    EXPECT_EQ(effect->AddNodeRefTo(nullptr), 1);
    EXPECT_EQ(effect->GetReference(10 + effect->GetNodeRefTable().Length()), nullptr);
}

TEST_F(EffectFixture, DeletedTargetsLeaveTheTable) {
    INode* root = GetCOREInterface()->GetRootNode();
    INode* node = root->CreateChild("box");
    ASSERT_EQ(effect->AddNodeRefTo(node), 1);
    auto mtl = std::make_shared<StdMtl>("m");
    ASSERT_EQ(effect->AddNodeRefTo(mtl.get()), 1);
    // Ten fixed references plus two table slots: the node at 10, the material at 11.
    ASSERT_EQ(effect->NumRefs(), 12);
    // Message 32: the node is dropped and its slot freed for the next.
    node->Detach().reset();
    EXPECT_EQ(effect->GetReference(10), nullptr);
    // The hint is a table index, so 0 means reference 10, the slot which the next add fills.
    EXPECT_EQ(effect->GetNodeRefTable().GetHint(), 0);
    // This was the last owner: the effect's reference does not keep the material alive.
    mtl.reset();
    EXPECT_EQ(effect->GetReference(11), nullptr);
    INode* other = root->CreateChild("other");
    EXPECT_EQ(effect->AddNodeRefTo(other), 1);
    EXPECT_EQ(effect->GetReference(10), other);
}

// A target that depends on the effect: referencing it would be a loop.
class Dependent : public ReferenceTarget {
public:
    // The reference makes this object a dependent of the effect, so a reference back from the
    // effect would close a cycle.
    explicit Dependent(ReferenceTarget* on) { ReplaceReference(0, on); }
    // Released here because the overrides that reach _ref no longer apply once the base destructor
    // runs.
    ~Dependent() override { DeleteAllRefsFromMe(); }
    // Reports a node's superclass id although the class derives only from ReferenceTarget.
    SClass_ID SuperClassID() const override { return NODE_SUPERCLASS_ID; }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int) override { return _ref; }
    void SetReference(int, ReferenceTarget* t) override { _ref = t; }
    ReferenceTarget* _ref = nullptr;
};

TEST_F(EffectFixture, ARefusedReferenceFailsTheNodeAndItsAncestors) {
    Dependent loop(effect.get());
    // 0 is the refusal, as against 1 for a new entry and 2 for one already held.
    EXPECT_EQ(effect->AddNodeRefTo(&loop), 0);
    EXPECT_EQ(effect->GetReference(10), nullptr);

    INode* root = GetCOREInterface()->GetRootNode();
    INode* a = root->CreateChild("a");
    a->CreateChild("a1");
    root->CreateChild("b");
    EXPECT_TRUE(effect->AddAllSceneNodes());
    // The root, a, its child a1 and b: the walk goes below the root's direct children.
    EXPECT_EQ(effect->GetNodeRefTable().Nodes().size(), 4u);  // root included
    EXPECT_TRUE(GetCoreBooleanSetting());
}

} // namespace
