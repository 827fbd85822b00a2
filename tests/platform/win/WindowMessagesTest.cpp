// Per-thread message queues: a message posted from any thread waits in the
// queue of the thread that created the window, peeked by range there.
#include <gtest/gtest.h>

#include <string>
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

// Registered messages: one number per name, whatever its case.
TEST(WindowMessages, RegisteredMessagesAndGetMessageHooks) {
    const UINT a = RegisterWindowMessageA("XoTestRedraw");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("xotestredraw"), a);
    EXPECT_NE(RegisterWindowMessageA("XoTestOther"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);

    // Hooks of this thread see each message taken, the last installed first,
    // the next through CallNextHookEx; another thread's hook sees nothing.
    static std::vector<std::string> seen;
    static HHOOK first = nullptr, second = nullptr;
    seen.clear();
    first = SetWindowsHookExA(
        WH_GETMESSAGE,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            seen.push_back("first " + std::to_string(reinterpret_cast<MSG*>(l)->message) + " " + std::to_string(w));
            return CallNextHookEx(first, code, w, l);
        },
        nullptr, GetCurrentThreadId());
    second = SetWindowsHookExA(
        WH_GETMESSAGE,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            seen.push_back("second");
            return CallNextHookEx(second, code, w, l);
        },
        nullptr, GetCurrentThreadId());
    HHOOK elsewhere = nullptr;
    std::thread([&] {
        elsewhere = SetWindowsHookExA(
            WH_GETMESSAGE, [](int, WPARAM, LPARAM) -> LRESULT { seen.push_back("elsewhere"); return 0; }, nullptr,
            GetCurrentThreadId());
    }).join();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SetWindowsHookExA(WH_GETMESSAGE + 1, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr,
                                GetCurrentThreadId()),
              nullptr);

    WNDCLASSA windowClass;
    windowClass.lpfnWndProc = &recordProc;
    windowClass.lpszClassName = "TEST_HOOK_CLASS";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "TEST_HOOK_CLASS", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(window, a, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    const std::string m = std::to_string(a);
    EXPECT_EQ(seen, (std::vector<std::string>{"second", "first " + m + " 0", "second", "first " + m + " 1"}));

    EXPECT_TRUE(UnhookWindowsHookEx(second));
    EXPECT_FALSE(UnhookWindowsHookEx(second));
    seen.clear();
    PostMessageA(window, a, 0, 0);
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"first " + m + " 1"}));
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    EXPECT_TRUE(UnhookWindowsHookEx(elsewhere));
    DestroyWindow(window);
}

} // namespace
