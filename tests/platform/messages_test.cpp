#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::pair<UINT, WPARAM>> Seen;
HWND Self;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1 || msg == WM_USER + 2 || msg == WM_USER + 3) {
        Seen.push_back({msg, wParam});
        // A send inside a handler runs at once, nested; a post waits its turn.
        if (msg == WM_USER + 1 && wParam == 1) {
            SendMessageA(hwnd, WM_USER + 2, 10, 0);
            PostMessageA(hwnd, WM_USER + 3, 20, 0);
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* cls) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = cls;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    return CreateWindowExA(0, cls, " test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// Dispatches until the quit message; returns its code.
int RunLoop() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    return static_cast<int>(msg.wParam);
}

}  // namespace

TEST(MessageQueue, PostedInOrderSentNestedQuitLast) {
    Seen.clear();
    Self = MakeWindow("OrderTest");
    ASSERT_NE(Self, nullptr);
    PostMessageA(Self, WM_USER + 1, 1, 0);
    PostQuitMessage(7);  // posted early, delivered only once the queue is empty
    PostMessageA(Self, WM_USER + 1, 2, 0);
    EXPECT_EQ(RunLoop(), 7);
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_USER + 1, 1}, {WM_USER + 2, 10}, {WM_USER + 1, 2}, {WM_USER + 3, 20}};
    EXPECT_EQ(Seen, expected);
    DestroyWindow(Self);
}

TEST(MessageQueue, PostFromAnotherThreadWakesTheLoop) {
    Seen.clear();
    Self = MakeWindow("ThreadTest");
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageA(Self, WM_USER + 2, 5, 0);
        PostQuitMessage(0);
    });
    EXPECT_EQ(RunLoop(), 0);
    poster.join();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].second, 5u);
    DestroyWindow(Self);
}

TEST(MessageQueue, IdleHandlerRunsOnlyWhenNothingIsQueued) {
    Seen.clear();
    Self = MakeWindow("IdleTest");
    static int idleCalls;
    idleCalls = 0;
    auto idle = [](void*) -> bool {
        EXPECT_EQ(Seen.size(), 1u + idleCalls);  // the posted message came first
        if (++idleCalls == 3) {
            PostQuitMessage(0);
            return true;
        }
        PostMessageA(Self, WM_USER + 2, 100 + idleCalls, 0);
        return true;
    };
    AddIdleHandler(idle, nullptr);
    PostMessageA(Self, WM_USER + 2, 1, 0);
    RunLoop();
    RemoveIdleHandler(idle, nullptr);
    EXPECT_EQ(idleCalls, 3);
    DestroyWindow(Self);
}

TEST(MessageQueue, DefaultCloseDestroysAndDestroyedWindowGetsNothing) {
    HWND w = MakeWindow("CloseTest");
    PostMessageA(w, WM_USER + 2, 1, 0);
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    Seen.clear();
    PostQuitMessage(0);
    RunLoop();
    EXPECT_TRUE(Seen.empty());
}

// More messages than the queue first holds, taken out part way so the ring wraps before
// it grows: they still arrive in order, and a destroyed window's are dropped.
TEST(MessageQueue, ManyPostsKeepTheirOrderAcrossGrowth) {
    Seen.clear();
    Self = MakeWindow("GrowthTest");
    HWND other = MakeWindow("GrowthOther");
    MSG msg;
    for (WPARAM i = 0; i < 100; ++i) PostMessageA(Self, WM_USER + 2, i, 0);
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
        DispatchMessageA(&msg);
    }
    for (WPARAM i = 100; i < 700; ++i) {
        PostMessageA(Self, WM_USER + 2, i, 0);
        PostMessageA(other, WM_USER + 2, 100000 + i, 0);
    }
    DestroyWindow(other);
    PostQuitMessage(0);
    RunLoop();
    ASSERT_EQ(Seen.size(), 700u);
    for (WPARAM i = 0; i < 700; ++i) EXPECT_EQ(Seen[i].second, i);
    DestroyWindow(Self);
}
