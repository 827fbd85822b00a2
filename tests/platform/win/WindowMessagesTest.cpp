// Per-thread message queues: a message posted from any thread waits in the
// queue of the thread that created the window, peeked by range there.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/WindowMessages.h"

namespace {

std::vector<UINT> gDispatched;

LRESULT recordProc(HWND, UINT message, WPARAM, LPARAM) {
    gDispatched.push_back(message);
    return 7;
}

TEST(WindowMessages, PostedMessagesWaitInTheOwnersQueue) {
    WNDCLASSA windowClass;
    windowClass.lpfnWndProc = &recordProc;
    windowClass.lpszClassName = "TEST_QUEUE_CLASS";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    HWND window = CreateWindowExA(0, "TEST_QUEUE_CLASS", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(UnregisterClassA("TEST_QUEUE_CLASS", nullptr), 0);  // a window of it exists

    int seenByOther = -1;
    std::thread other([&] {
        PostMessageA(window, WM_USER, 1, 2);
        PostMessageA(window, WM_USER + 1, 3, 4);
        PostMessageA(window, WM_USER, 5, 6);
        seenByOther = Xo::Win::countPendingMessages();
    });
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(Xo::Win::countPendingMessages(window), 3);

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    while (PeekMessageA(&msg, window, WM_USER, WM_USER, PM_REMOVE)) {
    }
    EXPECT_EQ(Xo::Win::countPendingMessages(window), 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    EXPECT_EQ(gDispatched, (std::vector<UINT>{WM_USER + 1}));

    PostMessageA(window, WM_USER, 0, 0);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(Xo::Win::countPendingMessages(), 0);
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_TRUE(UnregisterClassA("TEST_QUEUE_CLASS", nullptr));
}

} // namespace
