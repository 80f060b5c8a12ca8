// What the windowing services ask of the screen: the headless backend draws only into
// the windows' surfaces; the desktop backend shows them in real windows.
#pragma once
#include "platform/types.h"

struct DisplayBackend {
    const char* Name;
    void (*ScreenSize)(int* width, int* height);
    void (*WindowCreated)(HWND hwnd);
    void (*WindowDestroyed)(HWND hwnd);
    void (*WindowShown)(HWND hwnd, int showState);
    // The window's surface has new content to show.
    void (*WindowPainted)(HWND hwnd);
    int (*MessageBox)(HWND owner, const char* text, const char* caption, UINT type);
    // Runs a modal dialog whose procedure has had WM_INITDIALOG; returns once it ended.
    void (*RunDialog)(HWND dialog, int templateId);
    // Blocks until a message may have been posted (Wake) or the backend has input.
    void (*WaitForMessages)();
    // Any thread: a message was posted.
    void (*Wake)();
    // Shows a box that needs no answer and closes by itself; returns at once.
    void (*ShowNotice)(HWND owner, const char* text, const char* caption);
    // Answers every box and ends every dialog that is open now, as OK or the close box.
    void (*DismissOpenBoxes)();
};

void SetDisplayBackend(const DisplayBackend* backend);
const DisplayBackend* CurrentDisplayBackend();
const DisplayBackend* HeadlessDisplayBackend();
// Null when there is no desktop to open.
const DisplayBackend* DesktopDisplayBackend();
