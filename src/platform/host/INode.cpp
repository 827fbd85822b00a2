/*
 * Maintains a tree in which a parent owns its children through unique_ptr and a child points back
 * with a raw pointer, so attaching and detaching must change both sides together. Moving a node is
 * a Detach followed by the owning AttachChild. Around the tree, a node answers queries for its
 * object state, transforms, visibility and interfaces; those taking a validity interval narrow the
 * caller's interval rather than replace it.
 */
#include "platform/host/INode.h"

#include <algorithm>
#include <atomic>

#include "platform/host/Mtl.h"

namespace {

std::uint32_t nextHandle() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t h = ++counter;
    // The counter wraps from 0xffffffff to 0, and 0 is skipped by counting once more.
    return h == 0 ? ++counter : h;
}

constexpr ParamID kVisibility = 0;

} // namespace

INode::INode(std::string name) : _name(std::move(name)), _handle(nextHandle()) {}

// The body runs before the members are destroyed, so the children and the object still exist
// during the notification.
INode::~INode() { NotifyTargetDeleted(); }

std::unique_ptr<INode> INode::CreateRootNode() {
    auto root = std::make_unique<INode>("Scene Root");
    root->_isRoot = true;
    return root;
}

INode* INode::GetChildNode(int i) const {
    return i >= 0 && i < int(_children.size()) ? _children[std::size_t(i)].get() : nullptr;
}

INode* INode::CreateChild(const std::string& name) { return AttachChild(std::make_unique<INode>(name)); }

INode* INode::AttachChild(std::unique_ptr<INode> child) {
    // A refused node is destroyed with the argument, as its ownership has already passed in.
    if (!child || child->_isRoot || child->_parent)
        return nullptr;
    child->_parent = this;
    _children.push_back(std::move(child));
    return _children.back().get();
}

// Counts a node as its own ancestor, which is what lets AttachChild refuse the node itself.
bool INode::isAncestorOf(const INode* node) const {
    for (const INode* p = node; p; p = p->_parent)
        if (p == this)
            return true;
    return false;
}

bool INode::AttachChild(INode* child) {
    // Prevents loops: in A > B > C, attaching A under C walks C, B, A, finds A and refuses.
    if (!child || !child->_parent || child->isAncestorOf(this))
        return false;
    // Already a child here, so its place in the list is kept.
    if (child->_parent == this)
        return true;
    std::unique_ptr<INode> owned = child->Detach();
    return AttachChild(std::move(owned)) != nullptr;
}

std::unique_ptr<INode> INode::Detach() {
    if (!_parent)
        return nullptr;
    auto& siblings = _parent->_children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const std::unique_ptr<INode>& c) { return c.get() == this; });
    // Ownership must leave the slot before the erase, which would otherwise delete this node while
    // it is still running.
    std::unique_ptr<INode> self = std::move(*it);
    siblings.erase(it);
    _parent = nullptr;
    return self;
}

INode* INode::FindNodeByHandle(std::uint32_t handle) {
    if (_handle == handle)
        return this;
    for (const auto& c : _children)
        if (INode* n = c->FindNodeByHandle(handle))
            return n;
    return nullptr;
}

// Names may repeat; the first match wins, a parent before its children and earlier siblings first.
INode* INode::FindNodeByName(const std::string& name) {
    if (_name == name)
        return this;
    for (const auto& c : _children)
        if (INode* n = c->FindNodeByName(name))
            return n;
    return nullptr;
}

ObjectState INode::EvalWorldState(TimeValue t, bool evalHidden) {
    if (!_object || (_hidden && !evalHidden))
        return ObjectState();
    return _object->Eval(t);
}

Matrix3 INode::GetNodeTM(TimeValue, Interval* valid) const {
    if (valid)
        *valid &= _tmValidity;
    return _nodeTM;
}

void INode::SetNodeTM(TimeValue, const Matrix3& tm) { _nodeTM = tm; }

Matrix3 INode::GetObjectTM(TimeValue, Interval* valid) const {
    if (valid)
        *valid &= _tmValidity;
    return _offsetTM * _nodeTM;
}

void INode::SetVertexColorsShaded(bool on) {
    _vertexColorsShaded = on;
    ++_displayChanges;
}

bool INode::IsHidden(std::uint32_t, bool) const { return _hidden; }

float INode::GetVisibility(TimeValue t, Interval* valid) const {
    float v = 1.0f;
    Interval iv = FOREVER;
    _visibility.GetValue(kVisibility, t, v, iv);
    if (valid)
        *valid &= iv;
    return v;
}

void INode::SetVisibility(TimeValue t, float v) { _visibility.SetValue(kVisibility, t, v); }

BaseInterface* INode::GetInterface(Interface_ID id) {
    // The two built-in ids return at once, even with null when not offered, so an added interface
    // with one of these ids is never reached.
    if (id == NODE_RADIOSITY_PROPERTIES_INTERFACE)
        return GetRadiosityProperties();
    if (id == NODE_ADAPTIVE_SUBDIVISION_INTERFACE)
        return GetAdaptiveSubdivision();
    for (const auto& i : _interfaces)
        if (i->GetID() == id)
            return i.get();
    return nullptr;
}

// Switching the offer off only hides the settings; they keep their values for when it is switched
// on again.
NodeRadiosityProperties* INode::GetRadiosityProperties() { return _offersRadiosity ? &_radiosity : nullptr; }

NodeAdaptiveSubdivision* INode::GetAdaptiveSubdivision() { return _offersAdaptive ? &_adaptive : nullptr; }

void INode::AddInterface(std::unique_ptr<BaseInterface> iface) {
    if (!iface)
        return;
    Interface_ID id = iface->GetID();
    auto it = std::find_if(_interfaces.begin(), _interfaces.end(),
                           [&](const std::unique_ptr<BaseInterface>& i) { return i->GetID() == id; });
    if (it != _interfaces.end())
        *it = std::move(iface);
    else
        _interfaces.push_back(std::move(iface));
}
