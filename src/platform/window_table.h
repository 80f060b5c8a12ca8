// The platform's own records of window classes and windows (internal to src/platform).
#pragma once
#include <string>
#include <vector>
#include "drawing_log.h"
#include "windowing.h"

typedef struct _cairo_surface cairo_surface_t;

struct WindowClassRecord {
    std::string Name;
    WNDCLASSA Class;
    int MenuId;          // registered menu resource number, 0 when none
};

struct PlatformWindow {
    const WindowClassRecord* Class;
    WNDPROC Proc;
    std::string Title;
    DWORD Style;
    HWND Parent;
    bool Visible;
    int ShowState;                  // last SW_ value applied
    bool Invalid;                   // needs WM_PAINT
    bool ErasePending;              // erase at the next BeginPaint
    bool Destroying;
    cairo_surface_t* Surface;       // screen-sized backing surface, made on first use
    bool Recording;                 // drawing operations are logged
    std::vector<DrawingOperation> Log;
    void* BackendData;              // the display backend's own window record
    bool IsDialog;
    INT_PTR DialogResult;
    bool DialogEnded;
};

// Every live window in creation order.
const std::vector<HWND>& AllWindows();
bool IsLiveWindow(HWND hwnd);
// The surface of a window, made on first use at the screen size.
cairo_surface_t* WindowSurface(HWND hwnd);
void ReleaseWindowSurface(HWND hwnd);
// Creates a window record for a modal dialog (no class; the dialog procedure).
HWND CreateDialogWindow(const char* caption, DLGPROC proc, HWND owner);
