// Scene nodes: tree ownership and re-parenting, lookup, transforms,
// visibility, world-state evaluation and interfaces by id.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Object.h"

namespace {

// Only root owns anything: the other pointers are plain views into the tree and stay valid as long
// as their node is held by a parent or by the pointer that Detach returns. Tests may rearrange the
// tree freely, since each one gets a new one.
class NodeTreeTest : public ::testing::Test {
protected:
    // root -> a -> (a1, a2), root -> b
    void SetUp() override {
        root = INode::CreateRootNode();
        a = root->CreateChild("a");
        b = root->CreateChild("b");
        a1 = a->CreateChild("a1");
        a2 = a->CreateChild("a2");
    }
    std::unique_ptr<INode> root;
    INode *a = nullptr, *b = nullptr, *a1 = nullptr, *a2 = nullptr;
};

TEST_F(NodeTreeTest, ChildrenAreOrderedAndBoundsChecked) {
    ASSERT_EQ(root->NumberOfChildren(), 2);
    EXPECT_EQ(root->GetChildNode(0), a);
    EXPECT_EQ(root->GetChildNode(1), b);
    EXPECT_EQ(root->GetChildNode(2), nullptr);
    EXPECT_EQ(root->GetChildNode(-1), nullptr);
    EXPECT_EQ(a2->GetParentNode(), a);
    EXPECT_TRUE(root->IsRootNode());
    EXPECT_FALSE(a->IsRootNode());
    EXPECT_STREQ(root->GetName(), "Scene Root");
}

TEST_F(NodeTreeTest, HandlesAreUniqueAndFindTheirNode) {
    std::set<std::uint32_t> handles;
    // Collecting the handles in a set proves them distinct, as a duplicate would leave fewer than
    // five. Zero is excluded, and the search from the root must also find the root itself.
    for (INode* n : {root.get(), a, b, a1, a2}) {
        EXPECT_NE(n->GetHandle(), 0u);
        handles.insert(n->GetHandle());
        EXPECT_EQ(root->FindNodeByHandle(n->GetHandle()), n);
    }
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_EQ(root->FindNodeByName("a2"), a2);
    EXPECT_EQ(root->FindNodeByName("missing"), nullptr);
    EXPECT_EQ(b->FindNodeByHandle(a->GetHandle()), nullptr);  // only its own subtree
}

TEST_F(NodeTreeTest, ReparentingMovesTheSubtree) {
    // The raw-pointer overload moves a node that is already in a tree. Root gives up its claim on
    // a, so b slides from index 1 to 0, while a1 and a2 travel along under a.
    ASSERT_TRUE(b->AttachChild(a));
    EXPECT_EQ(root->NumberOfChildren(), 1);
    EXPECT_EQ(root->GetChildNode(0), b);
    EXPECT_EQ(a->GetParentNode(), b);
    EXPECT_EQ(a->NumberOfChildren(), 2);
    EXPECT_EQ(root->FindNodeByHandle(a1->GetHandle()), a1);
}

TEST_F(NodeTreeTest, AttachRefusesCyclesAndOrphans) {
    EXPECT_FALSE(a1->AttachChild(a));           // a node under its own descendant
    EXPECT_FALSE(a->AttachChild(a));            // under itself
    EXPECT_FALSE(a->AttachChild(root.get()));   // the root has no parent to leave
    // AttachChild also has an overload that takes a unique_ptr; the cast spells out that the
    // raw-pointer one is meant.
    EXPECT_FALSE(a->AttachChild(static_cast<INode*>(nullptr)));
    EXPECT_EQ(a->GetParentNode(), root.get());  // nothing moved
    EXPECT_EQ(a->NumberOfChildren(), 2);

    // The owning overload returns the attached node, or null when it refuses, where the
    // raw-pointer overload returns a bool.
    auto root2 = INode::CreateRootNode();
    EXPECT_EQ(a->AttachChild(std::move(root2)), nullptr);  // a root is never a child
}

TEST_F(NodeTreeTest, DetachHandsOverOwnership) {
    // From here on this local pointer keeps a and its children alive. If the result were dropped,
    // the whole branch would be destroyed and a would dangle.
    std::unique_ptr<INode> owned = a->Detach();
    ASSERT_EQ(owned.get(), a);
    EXPECT_EQ(a->GetParentNode(), nullptr);
    EXPECT_EQ(root->NumberOfChildren(), 1);
    EXPECT_EQ(root->FindNodeByName("a1"), nullptr);
    // The root has no parent that could hand it over, so there is nothing to return.
    EXPECT_EQ(root->Detach(), nullptr);
    EXPECT_EQ(b->AttachChild(std::move(owned)), a);
    EXPECT_EQ(a->GetParentNode(), b);
}

TEST(NodeTransformTest, ObjectTransformAppliesTheOffsetBeforeTheNode) {
    INode n("n");
    // Points are row vectors multiplied from the left, so the leftmost matrix acts first: a
    // quarter turn about z, then the move by 10 along x.
    Matrix3 node = RotateZMatrix(1.5707964f) * TransMatrix(Point3(10, 0, 0));
    Matrix3 offset = TransMatrix(Point3(1, 0, 0));
    n.SetNodeTM(0, node);
    n.SetObjOffsetTM(offset);
    // (0,0,0) -> offset (1,0,0) -> rotated to (0,1,0) -> moved to (10,1,0)
    Point3 p = Point3(0, 0, 0) * n.GetObjectTM(0);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);

    n.SetTMValidity(Interval(0, 100));
    // The optional interval is narrowed to the time range in which the returned matrix holds.
    Interval valid = FOREVER;
    n.GetObjectTM(5, &valid);
    EXPECT_EQ(valid, Interval(0, 100));
}

TEST(NodeVisibilityTest, KeysGiveValueAndValidity) {
    INode n("n");
    Interval valid = FOREVER;
    // Without keys a node is fully visible at all times.
    EXPECT_EQ(n.GetVisibility(0, &valid), 1.0f);
    EXPECT_TRUE(valid.IsInfinite());

    n.SetVisibility(0, 1.0f);
    n.SetVisibility(100, 0.5f);
    // Keys are steps, not a ramp: at 99 the value is still 1.0, and it becomes 0.5 at 100.
    // Intervals include both ends, so the first stretch stops at 99. Times before the first key
    // take that key's value, which opens the interval to negative infinity.
    struct Case { TimeValue t; float v; Interval valid; };
    for (const Case& c : {Case{-50, 1.0f, Interval(TIME_NegInfinity, 99)}, Case{0, 1.0f, Interval(TIME_NegInfinity, 99)},
                          Case{99, 1.0f, Interval(TIME_NegInfinity, 99)}, Case{100, 0.5f, Interval(100, TIME_PosInfinity)},
                          Case{5000, 0.5f, Interval(100, TIME_PosInfinity)}}) {
        // A new FOREVER for each case keeps one case's interval from influencing the next.
        Interval iv = FOREVER;
        EXPECT_EQ(n.GetVisibility(c.t, &iv), c.v) << c.t;
        EXPECT_EQ(iv, c.valid) << c.t;
    }
}

TEST(NodeWorldStateTest, EvaluatesThroughTheObject) {
    INode n("n");
    EXPECT_EQ(n.EvalWorldState(0).obj, nullptr);
    auto tri = std::make_shared<TriObject>();
    n.SetObjectRef(tri);
    ObjectState os = n.EvalWorldState(0);
    // ASSERT ends the test here if the object is null, since the next lines dereference it.
    ASSERT_EQ(os.obj, tri.get());
    EXPECT_EQ(os.obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
    EXPECT_EQ(os.obj->ClassID(), TRIOBJ_CLASS_ID);

    // Hiding does not remove the object. The second argument of EvalWorldState decides whether a
    // hidden node still yields it: true gives the object, false gives null.
    n.Hide(true);
    EXPECT_TRUE(n.IsHidden());
    EXPECT_EQ(n.EvalWorldState(0, true).obj, tri.get());
    EXPECT_EQ(n.EvalWorldState(0, false).obj, nullptr);

    // Starts as true so that a false afterwards proves the call wrote it. The returned mesh is the
    // object's own member, and a caller that deleted it would corrupt the object.
    bool needDelete = true;
    EXPECT_EQ(tri->GetRenderMesh(0, &n, nullptr, needDelete), &tri->mesh);
    EXPECT_FALSE(needDelete);
    // Converting to the class it already has returns the same object, not a copy, so the caller
    // gets nothing new to free. An unsupported class gives null.
    EXPECT_EQ(tri->ConvertToType(0, TRIOBJ_CLASS_ID), tri.get());
    EXPECT_EQ(tri->ConvertToType(0, Class_ID(1, 2)), nullptr);
}

// The tag tells apart two interfaces that share an id, which the tests on replacement need.
struct TagInterface : BaseInterface {
    explicit TagInterface(Interface_ID i, int t = 0) : id(i), tag(t) {}
    Interface_ID GetID() const override { return id; }
    Interface_ID id;
    int tag;
};

TEST(NodeInterfaceTest, RadiosityInterfacesAreFoundByIdWhileOffered) {
    INode n("n");
    // GetInterface returns the base type and static_cast checks nothing at run time, so the id
    // asked for must match the type cast to.
    auto* props = static_cast<NodeRadiosityProperties*>(n.GetInterface(NODE_RADIOSITY_PROPERTIES_INTERFACE));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props, n.GetRadiosityProperties());
    EXPECT_EQ(props->GetID(), NODE_RADIOSITY_PROPERTIES_INTERFACE);
    auto* adaptive = static_cast<NodeAdaptiveSubdivision*>(n.GetInterface(NODE_ADAPTIVE_SUBDIVISION_INTERFACE));
    ASSERT_NE(adaptive, nullptr);
    EXPECT_EQ(adaptive->GetID(), NODE_ADAPTIVE_SUBDIVISION_INTERFACE);

    // Settings stay with the node between look-ups.
    props->SetExcluded(true);
    props->SetSpecular(false);
    props->SetMeshingSize(2.5f);
    props->SetRefineIterationsDone(65535);
    adaptive->SetContrastThreshold(0.5f);
    // Fetched anew, so the values must come from the node. CastShadows was never set here and
    // shows that the other setters leave its default of true alone.
    const NodeRadiosityProperties* again = n.GetRadiosityProperties();
    EXPECT_TRUE(again->IsExcluded());
    EXPECT_FALSE(again->IsSpecular());
    EXPECT_TRUE(again->CastShadows());
    EXPECT_EQ(again->GetMeshingSize(), 2.5f);
    EXPECT_EQ(again->GetRefineIterationsDone(), 65535);
    EXPECT_EQ(n.GetAdaptiveSubdivision()->GetContrastThreshold(), 0.5f);

    // The two offers are independent: withdrawing one hides it from the lookup while the other is
    // still found. The second, once withdrawn, is also gone from its direct getter.
    n.SetOffersRadiosityProperties(false);
    EXPECT_EQ(n.GetInterface(NODE_RADIOSITY_PROPERTIES_INTERFACE), nullptr);
    EXPECT_NE(n.GetInterface(NODE_ADAPTIVE_SUBDIVISION_INTERFACE), nullptr);
    n.SetOffersAdaptiveSubdivision(false);
    EXPECT_EQ(n.GetAdaptiveSubdivision(), nullptr);
}

TEST(NodeInterfaceTest, AddedInterfacesAreFoundAndReplacedById) {
    const Interface_ID attrId(0x46aa0b9f, 0x64866ff3);
    INode n("n");
    EXPECT_EQ(n.GetInterface(attrId), nullptr);
    n.AddInterface(std::make_unique<TagInterface>(attrId, 1));
    // Adding a second interface with the same id replaces the first, and adding null changes
    // nothing. The node takes ownership, so the test has to look the interface up again to read
    // its tag.
    n.AddInterface(std::make_unique<TagInterface>(attrId, 2));
    n.AddInterface(nullptr);
    auto* found = static_cast<TagInterface*>(n.GetInterface(attrId));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, 2);
    EXPECT_EQ(n.GetInterface(Interface_ID(1, 1)), nullptr);

    // Objects answer interfaces the same way.
    Object sky(Class_ID(0x4B241B11, 0x64E8527D), LIGHT_CLASS_ID);
    sky.AddInterface(std::make_unique<TagInterface>(Interface_ID(0x47056297, 0x7F8B06E3), 7));
    auto* skyIf = static_cast<TagInterface*>(sky.GetInterface(Interface_ID(0x47056297, 0x7F8B06E3)));
    ASSERT_NE(skyIf, nullptr);
    EXPECT_EQ(skyIf->tag, 7);
}

TEST(CoreInterfaceTest, TimeRootAndNodeLookup) {
    CoreInterface* core = GetCOREInterface();
    // The core is shared by the whole program, so nodes from earlier tests are cleared before
    // children are counted.
    core->ResetScene();
    ASSERT_NE(core->GetRootNode(), nullptr);
    EXPECT_EQ(core->GetRootNode()->NumberOfChildren(), 0);
    INode* box = core->GetRootNode()->CreateChild("box");
    EXPECT_EQ(core->GetINodeByHandle(box->GetHandle()), box);
    EXPECT_EQ(core->GetINodeByName("box"), box);

    core->SetTime(4800);
    EXPECT_EQ(core->GetTime(), 4800);

    auto other = INode::CreateRootNode();
    // The core is given a plain pointer, and the test keeps ownership of this root. Lookups follow
    // the current root, so box is not found for now. Passing null returns to the core's own root,
    // whose children are still there.
    core->SetRootNode(other.get());
    EXPECT_EQ(core->GetRootNode(), other.get());
    EXPECT_EQ(core->GetINodeByHandle(box->GetHandle()), nullptr);
    core->SetRootNode(nullptr);
    EXPECT_EQ(core->GetINodeByName("box"), box);

    core->ResetScene();
    EXPECT_EQ(core->GetTime(), 0);
    EXPECT_EQ(core->GetRootNode()->NumberOfChildren(), 0);
}

TEST(CoreInterfaceTest, RegisteredInterfacesAndPrompt) {
    CoreInterface* core = GetCOREInterface();
    core->ResetScene();
    const Interface_ID radiosityCore(0x6711e7a, 0x5b504baa);
    // These interfaces live on the stack and are registered by address, so they must be
    // unregistered before the test ends; the core outlives them. The second takes the place of the
    // first, and unregistering does not bring the first back.
    TagInterface first(radiosityCore, 1), second(radiosityCore, 2);
    core->RegisterInterface(&first);
    core->RegisterInterface(&second);
    EXPECT_EQ(core->GetInterface(radiosityCore), &second);
    core->UnregisterInterface(radiosityCore);
    EXPECT_EQ(core->GetInterface(radiosityCore), nullptr);

    core->PushPrompt("one");
    core->PushPrompt("two");
    // The temporary prompt covers the stack without changing it, so removing it shows "two" again.
    core->DisplayTempPrompt("temp", 500);
    EXPECT_EQ(core->GetPrompt(), "temp");
    EXPECT_EQ(core->GetTempPromptDuration(), 500);
    core->RemoveTempPrompt();
    EXPECT_EQ(core->GetPrompt(), "two");
    core->PopPrompt();
    // After the pop, "one" is on top and is overwritten in place. It stays on the stack, which
    // leaves the reset below something to clear.
    core->ReplacePrompt("three");
    EXPECT_EQ(core->GetPrompt(), "three");
    core->ResetScene();
    EXPECT_EQ(core->GetPrompt(), "");
}

} // namespace
