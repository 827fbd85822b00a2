// The solution in the host's viewports, and viewport redraws from any thread.
//
// RadiosityDisplayCallBack draws every solved node with its vertex-coloured
// solution mesh in place of the host's own drawing; one lives in each
// solution. RequestRedrawViews is the one way to ask for a viewport redraw:
// on the user-interface thread it redraws at once, elsewhere it posts one
// registered message to the host's main window (at most one pending), which
// a message hook on the user-interface thread turns into the redraw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/host/Interval.h"
#include "platform/host/NodeDisplay.h"
#include "platform/win/WindowMessages.h"

struct NotifyInfo;

namespace Xo {

class RadiositySolution;

// Host notification after which no display callback registers again.
inline constexpr int NOTIFY_DISPLAY_CLOSED = 73;
// The redraw flags of RequestRedraw.
inline constexpr std::uint32_t kRedrawFlags = 8;

class RadiosityDisplayCallBack : public NodeDisplayCallback {
public:
    RadiosityDisplayCallBack();
    ~RadiosityDisplayCallBack() override;
    RadiosityDisplayCallBack(const RadiosityDisplayCallBack&) = delete;
    RadiosityDisplayCallBack& operator=(const RadiosityDisplayCallBack&) = delete;

    // A second binding is ignored; clearing another solution changes nothing.
    void SetSolution(RadiositySolution* solution);
    void ClearSolution(RadiositySolution* solution);
    RadiositySolution* GetSolution() const { return _solution; }

    // Registers (and makes current) or unregisters the callback.
    void SetEnabled(bool enable, bool redraw);
    // SetEnabled(enable and this callback's effect is the scene's current
    // radiosity, redraw); nothing once the display closed.
    void EnableIfCurrent(bool enable, bool redraw);
    // A redraw of the viewports at the host's current time. Off the
    // user-interface thread it only posts: making the callback current and
    // reading the time happen when the user-interface thread takes the message.
    void RequestRedraw();

    bool IsRegistered() const { return _registered.load(); }
    bool IsActive() const { return _active.load(); }

    // ---- the host's node display callback
    void OnDisplayStart(TimeValue t, ViewExp* vpt, int flags) override;
    bool Display(TimeValue t, ViewExp* vpt, int flags, INode* node, Object* object) override;
    bool DrawsNode(TimeValue t, INode* node) override;
    bool HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                 Object* object) override;
    void MarkActive() override { _active.store(true); }
    void MarkInactive() override { _active.store(false); }
    std::string GetName() const override { return "Stochastic Radiosity"; }

    // Called on the user-interface thread when it takes a redraw message:
    // the callback becomes current again when a request off that thread asked.
    void ServeReactivation();

private:
    static void OnFinalNotify(void* param, NotifyInfo* info);
    // Steps 3 to 6 of the drawable test (record, flags, validity, sub-object editing).
    bool drawable(TimeValue t, INode* node);
    void unregister();

    RadiositySolution* _solution = nullptr;
    // Read by redraw requests on solver threads.
    std::atomic<bool> _active{false};
    const bool _reactivateOnRedraw = true;
    std::atomic<bool> _registered{false};
    std::atomic<bool> _reactivatePending{false};
};

// Any thread. See the file comment.
void RequestRedrawViews(TimeValue t, std::uint32_t flags);

// What cross-thread redraws look like (tests): the message number, the
// pending count (-1 none, 0 one), whether the hook is installed and whether
// the display closed.
UINT GetRedrawViewsMessage();
long GetRedrawPending();
bool IsRedrawHookInstalled();
bool IsDisplayClosed();

} // namespace Xo
