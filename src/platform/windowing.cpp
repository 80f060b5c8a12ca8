// Window classes, windows and the one message queue of the UI thread.
#include "windowing.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>

#include "backends/display_backend.h"
#include "dialogs.h"
#include "drawing.h"
#include "window_table.h"

namespace {

std::map<std::string, std::unique_ptr<WindowClassRecord>>& Classes() {
    static std::map<std::string, std::unique_ptr<WindowClassRecord>> classes;
    return classes;
}

std::vector<HWND>& Windows() {
    static std::vector<HWND> windows;
    return windows;
}

// The posted-message queue: the only state other threads touch.
std::mutex QueueLock;
std::condition_variable QueueSignal;
// A ring that only grows (to the most messages ever waiting at once): posting and
// taking messages allocates nothing, so the per-buffer path stays allocation-free.
struct MessageRing {
    std::vector<MSG> Slots = std::vector<MSG>(256);
    size_t Head = 0, Count = 0;

    bool empty() const { return Count == 0; }
    const MSG& front() const { return Slots[Head]; }
    void pop_front() {
        Head = (Head + 1) % Slots.size();
        --Count;
    }
    void push_back(const MSG& m) {
        if (Count == Slots.size()) {
            std::vector<MSG> bigger(2 * Slots.size());
            for (size_t i = 0; i < Count; ++i) bigger[i] = Slots[(Head + i) % Slots.size()];
            Slots.swap(bigger);
            Head = 0;
        }
        Slots[(Head + Count) % Slots.size()] = m;
        ++Count;
    }
    // Drops every message for one window, keeping the order of the others.
    void remove_window(HWND hwnd) {
        size_t kept = 0;
        for (size_t i = 0; i < Count; ++i) {
            const MSG m = Slots[(Head + i) % Slots.size()];
            if (m.hwnd != hwnd) Slots[(Head + kept++) % Slots.size()] = m;
        }
        Count = kept;
    }
};
MessageRing Queue;
bool QuitPosted = false;
int QuitCode = 0;

struct IdleEntry {
    IdleHandler Handler;
    void* Context;
};
std::vector<IdleEntry>& IdleHandlers() {
    static std::vector<IdleEntry> handlers;
    return handlers;
}

std::string LowerCase(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

const WindowClassRecord* FindClass(LPCSTR name) {
    if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
    auto it = Classes().find(LowerCase(name));
    return it == Classes().end() ? nullptr : it->second.get();
}

HWND NextInvalidWindow() {
    for (HWND w : Windows())
        if (w->Invalid && w->Visible && !w->Destroying) return w;
    return nullptr;
}

bool PopPosted(MSG* msg) {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Queue.empty()) return false;
    *msg = Queue.front();
    Queue.pop_front();
    return true;
}

bool TakeQuit(MSG* msg) {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (!QuitPosted || !Queue.empty()) return false;
    QuitPosted = false;
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(QuitCode), 0, 0, {0, 0}};
    return true;
}

bool RunIdleHandlers() {
    bool posted = false;
    auto& handlers = IdleHandlers();
    // A handler may remove itself while we walk (by index, so nothing is copied).
    for (size_t i = 0; i < handlers.size();) {
        const IdleEntry h = handlers[i];
        posted = h.Handler(h.Context) || posted;
        if (i < handlers.size() && handlers[i].Handler == h.Handler && handlers[i].Context == h.Context) ++i;
    }
    return posted;
}

void WaitForPost() {
    const DisplayBackend* backend = CurrentDisplayBackend();
    if (backend && backend->WaitForMessages) {
        backend->WaitForMessages();
        return;
    }
    std::unique_lock<std::mutex> lock(QueueLock);
    QueueSignal.wait(lock, [] { return !Queue.empty() || QuitPosted; });
}

// One attempt to find the next message without waiting.
bool NextMessage(MSG* msg) {
    if (PopPosted(msg)) return true;
    if (TakeQuit(msg)) return true;
    if (HWND w = NextInvalidWindow()) {
        *msg = MSG{w, WM_PAINT, 0, 0, 0, {0, 0}};
        return true;
    }
    return false;
}

}  // namespace

const std::vector<HWND>& AllWindows() { return Windows(); }

bool IsLiveWindow(HWND hwnd) {
    if (hwnd == nullptr) return false;
    const auto& w = Windows();
    return std::find(w.begin(), w.end(), hwnd) != w.end();
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
    std::string key = LowerCase(wc->lpszClassName);
    if (Classes().count(key)) return 0;  // already registered
    auto record = std::make_unique<WindowClassRecord>();
    record->Name = wc->lpszClassName;
    record->Class = *wc;
    record->Class.lpszClassName = record->Name.c_str();
    record->MenuId = 0;
    if (wc->lpszMenuName != nullptr && IS_INTRESOURCE(wc->lpszMenuName))
        record->MenuId = static_cast<int>(reinterpret_cast<uintptr_t>(wc->lpszMenuName));
    Classes()[key] = std::move(record);
    return static_cast<ATOM>(Classes().size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int, int, int, int,
                     HWND parent, HMENU, HINSTANCE, LPVOID) {
    const WindowClassRecord* cls = FindClass(className);
    if (cls == nullptr) return nullptr;
    auto* w = new PlatformWindow{};
    w->Class = cls;
    w->Proc = cls->Class.lpfnWndProc;
    w->Title = title ? title : "";
    w->Style = style;
    w->Parent = parent;
    w->ShowState = SW_HIDE;
    Windows().push_back(w);
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->WindowCreated) b->WindowCreated(w);
    if (SendMessageA(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

HWND CreateDialogWindow(const char* caption, DLGPROC proc, HWND owner) {
    auto* w = new PlatformWindow{};
    w->Class = nullptr;
    w->Proc = reinterpret_cast<WNDPROC>(proc);
    w->Title = caption ? caption : "";
    w->Parent = owner;
    w->IsDialog = true;
    Windows().push_back(w);
    return w;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    if (!IsLiveWindow(hwnd)) return FALSE;
    BOOL wasVisible = hwnd->Visible ? TRUE : FALSE;
    bool show = cmdShow != SW_HIDE;
    hwnd->ShowState = cmdShow;
    if (show && !hwnd->Visible) {
        hwnd->Invalid = true;
        hwnd->ErasePending = true;
    }
    hwnd->Visible = show;
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->WindowShown) b->WindowShown(hwnd, cmdShow);
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsLiveWindow(hwnd)) return FALSE;
    if (hwnd->Invalid && hwnd->Visible) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return IsLiveWindow(hwnd) ? TRUE : FALSE; }
BOOL IsWindowVisible(HWND hwnd) { return IsLiveWindow(hwnd) && hwnd->Visible ? TRUE : FALSE; }

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    for (HWND w : Windows()) {
        if (w->Destroying || w->IsDialog) continue;
        if (className && strcasecmp(w->Class->Name.c_str(), className) != 0) continue;
        if (title && w->Title != title) continue;
        return w;
    }
    return nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!IsLiveWindow(hwnd) || hwnd->Destroying) return FALSE;
    hwnd->Destroying = true;
    // Children first, as the classic desktop does.
    std::vector<HWND> children;
    for (HWND w : Windows())
        if (w->Parent == hwnd && !w->Destroying) children.push_back(w);
    for (HWND c : children) DestroyWindow(c);
    if (hwnd->Proc) hwnd->Proc(hwnd, WM_DESTROY, 0, 0);
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->WindowDestroyed) b->WindowDestroyed(hwnd);
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        Queue.remove_window(hwnd);
    }
    ReleaseWindowSurface(hwnd);
    auto& w = Windows();
    w.erase(std::remove(w.begin(), w.end(), hwnd), w.end());
    delete hwnd;
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsLiveWindow(hwnd) || hwnd->Proc == nullptr) return 0;
    return hwnd->Proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        Queue.push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
    }
    QueueSignal.notify_one();
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->Wake) b->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        QuitPosted = true;
        QuitCode = exitCode;
    }
    QueueSignal.notify_one();
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->Wake) b->Wake();
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (NextMessage(msg)) return msg->message == WM_QUIT ? FALSE : TRUE;
        if (RunIdleHandlers()) continue;
        // Idle handlers may also have invalidated windows or posted the quit.
        if (NextMessage(msg)) return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitForPost();
    }
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMsg) {
    if (removeMsg == PM_REMOVE) return NextMessage(msg) ? TRUE : FALSE;
    std::lock_guard<std::mutex> lock(QueueLock);
    if (!Queue.empty()) {
        *msg = Queue.front();
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

namespace {
void (*ThreadMessageHandler)(const MSG*) = nullptr;
void (*DispatchObserver)(const MSG*) = nullptr;
}

void SetDispatchObserver(void (*observer)(const MSG* msg)) { DispatchObserver = observer; }

void SetThreadMessageHandler(void (*handler)(const MSG* msg)) { ThreadMessageHandler = handler; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (DispatchObserver) DispatchObserver(msg);
    if (msg->hwnd == nullptr) {
        if (ThreadMessageHandler) ThreadMessageHandler(msg);
        return 0;
    }
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

HINSTANCE GetModuleHandleA(LPCSTR) {
    static int module;
    return reinterpret_cast<HINSTANCE>(&module);
}

void AddIdleHandler(IdleHandler handler, void* context) { IdleHandlers().push_back({handler, context}); }

void RemoveIdleHandler(IdleHandler handler, void* context) {
    auto& h = IdleHandlers();
    h.erase(std::remove_if(h.begin(), h.end(),
                           [&](const IdleEntry& e) { return e.Handler == handler && e.Context == context; }),
            h.end());
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!IsLiveWindow(hwnd) || text == nullptr || maxCount <= 0) return 0;
    size_t n = std::min(hwnd->Title.size(), static_cast<size_t>(maxCount - 1));
    memcpy(text, hwnd->Title.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    std::vector<HWND> top;
    for (HWND w : Windows())
        if (w->Parent == nullptr && !w->IsDialog && !w->Destroying) top.push_back(w);
    for (HWND w : top)
        if (IsLiveWindow(w) && !callback(w, lParam)) return FALSE;
    return TRUE;
}
