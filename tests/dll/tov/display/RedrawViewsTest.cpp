// Viewport redraws from any thread: on the user-interface thread at once,
// from other threads through one posted message that the message hook on
// the user-interface thread turns into the redraw.
#include <gtest/gtest.h>

#include <thread>

#include "dll/tov/RadiosityMeshDisplay.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/NodeDisplay.h"
#include "platform/host/Notifications.h"
#include "platform/host/ViewportCore.h"
#include "platform/win/WindowMessages.h"

namespace {

class RedrawViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "RedrawViewsTestMain";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "RedrawViewsTestMain", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
        GetViewportCore()->Reset();
        GetViewportCore()->SetMAXHWnd(window);
        GetCOREInterface()->RegisterInterface(&registry);
        Xo::Win::dispatchPendingMessages();
        ASSERT_EQ(Xo::GetRedrawPending(), -1);
    }
    void TearDown() override
    {
        Xo::Win::dispatchPendingMessages();
        GetCOREInterface()->UnregisterInterface(NODE_DISPLAY_REGISTRY_INTERFACE);
        GetViewportCore()->Reset();
        GetViewportCore()->SetMAXHWnd(nullptr);
        DestroyWindow(window);
    }
    static void offThread(TimeValue t, std::uint32_t flags)
    {
        std::thread([=] { Xo::RequestRedrawViews(t, flags); }).join();
    }
    int pendingMessages() const
    {
        const UINT m = Xo::GetRedrawViewsMessage();
        return Xo::Win::countPendingMessages(window, m, m);
    }

    HWND window = nullptr;
    NodeDisplayRegistry registry;
    ViewportCore& viewports = *GetViewportCore();
};

TEST_F(RedrawViews, OffThreadRequestsShareOneMessageThatTheHookRedraws)
{
    ASSERT_TRUE(Xo::IsRedrawHookInstalled());
    ASSERT_NE(Xo::GetRedrawViewsMessage(), 0u);
    EXPECT_EQ(Xo::GetRedrawViewsMessage(), RegisterWindowMessageA("TOVRadisityObjectRedrawViews"));

    offThread(120, 8);
    offThread(480, 2);
    EXPECT_EQ(pendingMessages(), 1);
    EXPECT_EQ(Xo::GetRedrawPending(), 0);
    EXPECT_EQ(viewports.GetRedrawCount(), 0) << "no thread but the user-interface thread redraws";

    // On the user-interface thread a request redraws at once, even while a
    // message is pending, and leaves the pending count as it is.
    Xo::RequestRedrawViews(7, 1);
    EXPECT_EQ(viewports.GetRedrawCount(), 1);
    EXPECT_EQ(viewports.GetLastRedrawTime(), 7);
    EXPECT_EQ(Xo::GetRedrawPending(), 0);
    EXPECT_EQ(registry.GetInvalidationCount(), 1);

    // Taking the message redraws with the time and flags of the request that posted it.
    EXPECT_EQ(Xo::Win::dispatchPendingMessages(), 1);
    EXPECT_EQ(Xo::GetRedrawPending(), -1);
    EXPECT_EQ(viewports.GetRedrawCount(), 2);
    EXPECT_EQ(viewports.GetLastRedrawTime(), 120);
    EXPECT_EQ(viewports.GetLastRedrawFlags(), 8u);
    EXPECT_EQ(viewports.GetLastRedrawThread(), GetCurrentThreadId());
    EXPECT_EQ(registry.GetInvalidationCount(), 2);

    // The next request posts again.
    offThread(5, 3);
    EXPECT_EQ(pendingMessages(), 1);
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(viewports.GetLastRedrawTime(), 5);
    EXPECT_EQ(Xo::GetRedrawPending(), -1);
}

// Peeking without removing shows the message to the hook without a redraw.
TEST_F(RedrawViews, OnlyARemovedMessageRedraws)
{
    offThread(30, 8);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(viewports.GetRedrawCount(), 0);
    EXPECT_EQ(Xo::GetRedrawPending(), 0);
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(viewports.GetRedrawCount(), 1);
}

// A request that cannot be posted (no main window) is not left pending, or
// no later request would ever post.
TEST_F(RedrawViews, ARequestThatCannotBePostedIsNotLeftPending)
{
    viewports.SetMAXHWnd(nullptr);
    offThread(1, 8);
    EXPECT_EQ(Xo::GetRedrawPending(), -1);
    viewports.SetMAXHWnd(window);
    offThread(2, 8);
    EXPECT_EQ(pendingMessages(), 1);
}

} // namespace

namespace {

using Xo::RadiosityDisplayCallBack;

TEST_F(RedrawViews, EnablingRegistersTheCallbackAndRedrawsOnlyWhatItMust)
{
    RadiosityDisplayCallBack cb;
    EXPECT_EQ(cb.GetName(), "Stochastic Radiosity");
    cb.SetEnabled(false, true);
    EXPECT_EQ(viewports.GetCompleteRedrawCount(), 0) << "the state it has already: nothing";

    cb.SetEnabled(true, true);
    EXPECT_TRUE(cb.IsRegistered());
    EXPECT_EQ(registry.GetNodeCallback(), &cb);
    EXPECT_TRUE(cb.IsActive()) << "the registry marks its current callback active";
    EXPECT_EQ(viewports.GetCompleteRedrawCount(), 1);

    cb.SetEnabled(false, true);
    EXPECT_FALSE(cb.IsRegistered());
    EXPECT_EQ(registry.GetNodeCallback(), nullptr);
    EXPECT_FALSE(cb.IsActive());
    EXPECT_EQ(viewports.GetCompleteRedrawCount(), 2) << "disabling with redraw always redraws";

}

// Off the user-interface thread a redraw request only posts: the callback
// the host deactivated becomes current again when the hook takes the message.
TEST_F(RedrawViews, AnInactiveCallbackIsMadeCurrentOnTheUserInterfaceThread)
{
    RadiosityDisplayCallBack cb;
    cb.RequestRedraw();
    EXPECT_EQ(Xo::GetRedrawPending(), -1) << "an unregistered callback asks nothing";

    cb.SetEnabled(true, false);
    registry.SetNodeCallback(nullptr);
    ASSERT_FALSE(cb.IsActive());
    GetCOREInterface()->SetTime(640);
    std::thread([&] { cb.RequestRedraw(); }).join();
    EXPECT_FALSE(cb.IsActive());
    EXPECT_EQ(registry.GetNodeCallback(), nullptr);
    EXPECT_EQ(pendingMessages(), 1);

    Xo::Win::dispatchPendingMessages();
    EXPECT_TRUE(cb.IsActive());
    EXPECT_EQ(registry.GetNodeCallback(), &cb);
    EXPECT_EQ(viewports.GetLastRedrawTime(), 640);
    EXPECT_EQ(viewports.GetLastRedrawFlags(), Xo::kRedrawFlags);

    // On the user-interface thread it redraws at once.
    GetCOREInterface()->SetTime(0);
    cb.RequestRedraw();
    EXPECT_EQ(viewports.GetRedrawCount(), 2);
    EXPECT_EQ(viewports.GetLastRedrawTime(), 0);
    cb.SetEnabled(false, false);
}

// After the host's final display notification the callback is unregistered.
TEST_F(RedrawViews, TheDisplayClosingUnregistersTheCallback)
{
    RadiosityDisplayCallBack cb;
    cb.SetEnabled(true, false);
    BroadcastNotification(Xo::NOTIFY_DISPLAY_CLOSED);
    EXPECT_FALSE(cb.IsRegistered());
    EXPECT_EQ(registry.GetNodeCallback(), nullptr);
    EXPECT_TRUE(Xo::IsDisplayClosed());
}

} // namespace
