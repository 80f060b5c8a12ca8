// For tests and snapshots: what was drawn on a window, operation by operation, and the
// window's backing surface as a PNG file.
#pragma once
#include <string>
#include <vector>
#include "types.h"

struct DrawingOperation {
    enum Kind { TEXT, LINE, ERASE } Kind;
    int X0, Y0, X1, Y1;   // text: top-left in X0, Y0; line: from (X0, Y0) to (X1, Y1)
    std::string Text;
};

// Starts (or stops) recording the operations drawn on a window; starting clears the log.
void RecordDrawingOperations(HWND hwnd, bool on);
const std::vector<DrawingOperation>& DrawnOperations(HWND hwnd);
// The colour of one pixel of a window's surface, 0xRRGGBB.
uint32_t WindowPixel(HWND hwnd, int x, int y);
// Writes a window's surface as a PNG file; true on success.
bool WriteWindowPng(HWND hwnd, const char* path);
// The headless screen's size (default 1024 x 768); surfaces are remade at the new size.
void SetVirtualScreenSize(int width, int height);
// Called after every EndPaint (snapshots).
void SetAfterPaintHook(void (*hook)(HWND));
