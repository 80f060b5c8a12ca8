// Painting on a window's backing surface, the size of the (real or virtual) screen.
#pragma once
#include "types.h"

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A null window means every window; a null rectangle the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
int GetSystemMetrics(int index);
HGDIOBJ GetStockObject(int object);
// Top-left anchored, opaque white background, fixed system-like font.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// 1-pixel black pen; the end point itself is not drawn.
BOOL LineTo(HDC hdc, int x, int y);
