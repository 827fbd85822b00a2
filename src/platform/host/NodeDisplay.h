#pragma once
// Node display in the viewports: a viewport (ViewExp) hands its graphics
// window to the draw; a node display callback may draw nodes itself in
// place of the host's own drawing of them. The node-display registry (core
// interface 0x1000) keeps the registered callbacks and the current one, the
// callback every display pass asks first.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/GraphicsWindow.h"
#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"
#include "platform/host/ViewExp.h"

class INode;
class Object;

// The registry answers the core's look-up of numeric interface 0x1000.
inline constexpr Interface_ID NODE_DISPLAY_REGISTRY_INTERFACE(0x1000, 0);

class NodeDisplayCallback {
public:
    virtual ~NodeDisplayCallback() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
    // A display pass starts and ends.
    virtual void OnDisplayStart(TimeValue t, ViewExp* vpt, int flags) = 0;
    virtual void OnDisplayEnd(TimeValue, ViewExp*, int) {}
    // Draws the node; true when it did.
    virtual bool Display(TimeValue t, ViewExp* vpt, int flags, INode* node, Object* object) = 0;
    // True when the callback draws the node, so the host leaves its own draw out.
    virtual bool DrawsNode(TimeValue t, INode* node) = 0;
    virtual void AddNodeCallbackBox(TimeValue, INode*, ViewExp*) {}
    virtual bool HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                         Object* object) = 0;
    // The host starts and stops using the callback as its node callback.
    virtual void MarkActive() = 0;
    virtual void MarkInactive() = 0;
    virtual std::string GetName() const = 0;
};

class NodeDisplayRegistry : public BaseInterface {
public:
    Interface_ID GetID() const override { return NODE_DISPLAY_REGISTRY_INTERFACE; }

    void RegisterNodeDisplayCallback(NodeDisplayCallback* cb);
    // Unregistering the current callback first makes none current.
    void UnRegisterNodeDisplayCallback(NodeDisplayCallback* cb);
    // Makes cb (a registered callback, or none) current: the previous one is
    // marked inactive, the new one active. An unregistered cb is refused.
    bool SetNodeCallback(NodeDisplayCallback* cb);
    NodeDisplayCallback* GetNodeCallback() const;
    bool IsRegistered(const NodeDisplayCallback* cb) const;
    // The host's node display is out of date (called before a redraw).
    void InvalidateNodeCallback() { ++_invalidations; }
    int GetInvalidationCount() const { return _invalidations.load(); }

private:
    mutable std::recursive_mutex _mutex;
    std::vector<NodeDisplayCallback*> _callbacks;
    NodeDisplayCallback* _current = nullptr;
    std::atomic<int> _invalidations{0};
};

// The registry the core answers for 0x1000; null when none is registered.
NodeDisplayRegistry* GetNodeDisplayRegistry();
