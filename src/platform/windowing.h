// Window classes, windows, the one message queue and its loop.
#pragma once
#include "types.h"

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;   // MAKEINTRESOURCEA(id) of a registered menu, or null
    LPCSTR lpszClassName;
};

ATOM RegisterClassA(const WNDCLASSA* wc);
// Sends WM_CREATE inside the call; a WM_CREATE result of -1 destroys the window and
// returns null.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
HWND FindWindowA(LPCSTR className, LPCSTR title);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Safe from any thread; wakes a GetMessageA that is waiting.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns 0 for WM_QUIT, 1 otherwise. The quit message comes only once nothing else is
// queued; windows that need painting get WM_PAINT when the queue is empty.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Non-blocking variant: TRUE with a message, FALSE when nothing is ready.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);

// The program's own module; GetModuleHandleA(nullptr) gives it.
HINSTANCE GetModuleHandleA(LPCSTR name);

// Idle work: GetMessageA calls every idle handler, in the order added, when nothing is
// queued and no window needs painting; a handler returns true when it posted something.
// Virtual audio devices with --fast pace themselves this way.
using IdleHandler = bool (*)(void* context);
void AddIdleHandler(IdleHandler handler, void* context);
void RemoveIdleHandler(IdleHandler handler, void* context);

// Messages posted to no window are handed to this handler by DispatchMessageA (the
// host uses them to reach the UI thread from signal and device threads).
void SetThreadMessageHandler(void (*handler)(const MSG* msg));

// Sees every message DispatchMessageA delivers, just before its window does (the wave
// services move the signal clock when a captured buffer reaches the station).
void SetDispatchObserver(void (*observer)(const MSG* msg));

// The station's process entry, called by the host once the backends are set up.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// Calls the callback for every top-level window in creation order until it returns FALSE.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
