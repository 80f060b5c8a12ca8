// Painting on per-window cairo image surfaces of the screen's size. Lines are set pixel
// by pixel so that every backend draws exactly the same pixels.
#include "drawing.h"
#include "text_encoding.h"

#include <cairo.h>
#include <cstdlib>
#include <cstring>

#include "backends/display_backend.h"
#include "drawing_log.h"
#include "window_table.h"

struct PlatformDC {
    HWND Window;
    int X, Y;  // current position
};

namespace {

int VirtualWidth = 1024;
int VirtualHeight = 768;
// A fixed-pitch font, like the classic system font, so labels padded with blanks line up.
const char* FontFamily = "DejaVu Sans Mono";
constexpr double FontPixels = 12.0;
constexpr int TextCellHeight = 16;
int StockObjects[16];

void (*AfterPaintHook)(HWND) = nullptr;

void FillWhite(cairo_surface_t* s) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
}

inline void SetPixel(cairo_surface_t* s, int x, int y, uint32_t argb) {
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    row[x] = argb;
}

void Log(HWND hwnd, DrawingOperation op) {
    if (hwnd->Recording) hwnd->Log.push_back(std::move(op));
}

}  // namespace

void SetVirtualScreenSize(int width, int height) {
    VirtualWidth = width;
    VirtualHeight = height;
    // Surfaces are remade at the new size on their next use.
    for (HWND w : AllWindows()) ReleaseWindowSurface(w);
}

void SetAfterPaintHook(void (*hook)(HWND)) { AfterPaintHook = hook; }

cairo_surface_t* WindowSurface(HWND hwnd) {
    if (hwnd->Surface == nullptr) {
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        hwnd->Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        FillWhite(hwnd->Surface);
    }
    return hwnd->Surface;
}

void ReleaseWindowSurface(HWND hwnd) {
    if (hwnd->Surface) cairo_surface_destroy(hwnd->Surface);
    hwnd->Surface = nullptr;
}

int GetSystemMetrics(int index) {
    int w = VirtualWidth, h = VirtualHeight;
    const DisplayBackend* b = CurrentDisplayBackend();
    if (b && b->ScreenSize) b->ScreenSize(&w, &h);
    if (index == SM_CXSCREEN) return w;
    if (index == SM_CYSCREEN) return h;
    return 0;
}

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= 16) return nullptr;
    return &StockObjects[object];
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!IsLiveWindow(hwnd)) return nullptr;
    cairo_surface_t* s = WindowSurface(hwnd);
    bool erase = hwnd->ErasePending;
    // A class without a background brush is never erased.
    bool hasBackground = hwnd->IsDialog || (hwnd->Class && hwnd->Class->Class.hbrBackground != nullptr);
    if (erase && hasBackground) {
        cairo_surface_flush(s);
        FillWhite(s);
        cairo_surface_mark_dirty(s);
        Log(hwnd, {DrawingOperation::ERASE, 0, 0, 0, 0, {}});
    }
    hwnd->ErasePending = false;
    hwnd->Invalid = false;  // BeginPaint validates the window
    auto* dc = new PlatformDC{hwnd, 0, 0};
    if (ps) {
        memset(ps, 0, sizeof *ps);
        ps->hdc = dc;
        ps->fErase = erase ? TRUE : FALSE;
        ps->rcPaint = RECT{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps) delete ps->hdc;
    if (!IsLiveWindow(hwnd)) return FALSE;
    if (hwnd->Surface) cairo_surface_flush(hwnd->Surface);
    if (const DisplayBackend* b = CurrentDisplayBackend(); b && b->WindowPainted) b->WindowPainted(hwnd);
    if (AfterPaintHook) AfterPaintHook(hwnd);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    auto mark = [erase](HWND w) {
        w->Invalid = true;
        if (erase) w->ErasePending = true;
    };
    if (hwnd == nullptr) {
        for (HWND w : AllWindows())
            if (!w->IsDialog) mark(w);
        return TRUE;
    }
    if (!IsLiveWindow(hwnd)) return FALSE;
    mark(hwnd);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    if (hwnd == nullptr) {
        for (HWND w : AllWindows()) w->Invalid = false;
        return TRUE;
    }
    if (!IsLiveWindow(hwnd)) return FALSE;
    hwnd->Invalid = false;
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    if (hdc == nullptr || !IsLiveWindow(hdc->Window) || text == nullptr || length < 0) return FALSE;
    std::string bytes(text, static_cast<size_t>(length));
    HWND hwnd = hdc->Window;
    Log(hwnd, {DrawingOperation::TEXT, x, y, x, y, bytes});
    if (bytes.empty()) return TRUE;
    // cairo draws nothing of a text that is not UTF-8 (a Latin-1 station name).
    const std::string s = TextAsUtf8(bytes);
    cairo_surface_t* surface = WindowSurface(hwnd);
    cairo_surface_flush(surface);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, FontPixels);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_text_extents_t te;
    cairo_text_extents(cr, s.c_str(), &te);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Opaque background: a white cell as wide as the text advances.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, static_cast<int>(te.x_advance + 0.999), TextCellHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, y + static_cast<int>(fe.ascent + 0.5));
    cairo_show_text(cr, s.c_str());
    cairo_destroy(cr);
    cairo_surface_mark_dirty(surface);
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    if (hdc == nullptr) return FALSE;
    if (previous) *previous = POINT{hdc->X, hdc->Y};
    hdc->X = x;
    hdc->Y = y;
    return TRUE;
}

BOOL LineTo(HDC hdc, int x1, int y1) {
    if (hdc == nullptr || !IsLiveWindow(hdc->Window)) return FALSE;
    HWND hwnd = hdc->Window;
    int x0 = hdc->X, y0 = hdc->Y;
    Log(hwnd, {DrawingOperation::LINE, x0, y0, x1, y1, {}});
    cairo_surface_t* s = WindowSurface(hwnd);
    cairo_surface_flush(s);
    // Bresenham from (x0, y0) towards (x1, y1); the end point itself is not drawn.
    int dx = abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    while (x != x1 || y != y1) {
        SetPixel(s, x, y, 0xFF000000u);
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
    cairo_surface_mark_dirty(s);
    hdc->X = x1;
    hdc->Y = y1;
    return TRUE;
}

void RecordDrawingOperations(HWND hwnd, bool on) {
    if (!IsLiveWindow(hwnd)) return;
    hwnd->Recording = on;
    if (on) hwnd->Log.clear();
}

const std::vector<DrawingOperation>& DrawnOperations(HWND hwnd) {
    static const std::vector<DrawingOperation> none;
    return IsLiveWindow(hwnd) ? hwnd->Log : none;
}

uint32_t WindowPixel(HWND hwnd, int x, int y) {
    if (!IsLiveWindow(hwnd)) return 0;
    cairo_surface_t* s = WindowSurface(hwnd);
    cairo_surface_flush(s);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    return row[x] & 0xFFFFFFu;
}

bool WriteWindowPng(HWND hwnd, const char* path) {
    if (!IsLiveWindow(hwnd)) return false;
    cairo_surface_t* s = WindowSurface(hwnd);
    cairo_surface_flush(s);
    return cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
}
