#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/drawing_log.h"
#include "platform/platform.h"
#include "platform/text_encoding.h"

namespace {

std::map<HWND, int> Paints;

LRESULT PaintCounter(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        ++Paints[hwnd];
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* cls) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintCounter;
    wc.lpszClassName = cls;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    return CreateWindowExA(0, cls, " Drawing test -", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// Handles everything that is ready, paints included.
void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool IsBlack(HWND w, int x, int y) { return WindowPixel(w, x, y) == 0x000000; }

}  // namespace

TEST(Painting, InvalidateAllRepaintsEveryVisibleWindowAndPostedPaintReachesHidden) {
    SetVirtualScreenSize(320, 240);
    HWND shown1 = MakeWindow("PaintA"), shown2 = MakeWindow("PaintB"), hidden = MakeWindow("PaintC");
    ShowWindow(shown1, SW_SHOWMAXIMIZED);
    ShowWindow(shown2, SW_SHOW);
    Drain();  // first paints after showing
    Paints.clear();

    InvalidateRect(nullptr, nullptr, TRUE);
    Drain();
    EXPECT_EQ(Paints[shown1], 1);
    EXPECT_EQ(Paints[shown2], 1);
    EXPECT_EQ(Paints[hidden], 0);  // invalid but hidden: no paint of its own

    PostMessageA(hidden, WM_PAINT, 0, 0);
    Drain();
    EXPECT_EQ(Paints[hidden], 1);
    for (HWND w : {shown1, shown2, hidden}) DestroyWindow(w);
}

TEST(Painting, LineEndPointNotDrawnAndTextAnchoredTopLeft) {
    SetVirtualScreenSize(200, 100);
    HWND w = MakeWindow("PixelTest");
    RecordDrawingOperations(w, true);
    PAINTSTRUCT ps;
    InvalidateRect(w, nullptr, TRUE);
    HDC dc = BeginPaint(w, &ps);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 10, 0);
    MoveToEx(dc, 20, 20, nullptr);
    LineTo(dc, 20, 30);  // vertical: rows 20..29
    TextOutA(dc, 50, 40, "ORVEX", 5);
    EndPaint(w, &ps);

    for (int x = 0; x < 10; ++x) EXPECT_TRUE(IsBlack(w, x, 0)) << x;
    EXPECT_FALSE(IsBlack(w, 10, 0));
    EXPECT_TRUE(IsBlack(w, 20, 29));
    EXPECT_FALSE(IsBlack(w, 20, 30));

    // Ink lies right of and below the anchor, never above or left of it.
    int inkTop = 1000, inkLeft = 1000, ink = 0;
    for (int y = 30; y < 70; ++y)
        for (int x = 40; x < 120; ++x)
            if ((WindowPixel(w, x, y) & 0xFF) < 0x80) {
                ++ink;
                inkTop = std::min(inkTop, y);
                inkLeft = std::min(inkLeft, x);
            }
    EXPECT_GT(ink, 20);
    EXPECT_GE(inkTop, 40);
    EXPECT_LE(inkTop, 46);
    EXPECT_GE(inkLeft, 50);
    EXPECT_LE(inkLeft, 53);

    const auto& ops = DrawnOperations(w);
    ASSERT_EQ(ops.size(), 4u);  // erase, two lines, one text
    EXPECT_EQ(ops[1].Kind, DrawingOperation::LINE);
    EXPECT_EQ(ops[3].Text, "ORVEX");
    EXPECT_EQ(ops[3].X0, 50);

    // The PNG holds exactly the surface's pixels.
    std::string png = testing::TempDir() + "/pixel_test.png";
    ASSERT_TRUE(WriteWindowPng(w, png.c_str()));
    cairo_surface_t* back = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(back), 200);
    auto* data = cairo_image_surface_get_data(back);
    int stride = cairo_image_surface_get_stride(back);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t p = reinterpret_cast<uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
            ASSERT_EQ(p, WindowPixel(w, x, y)) << x << "," << y;
        }
    cairo_surface_destroy(back);
    DestroyWindow(w);
}

TEST(Painting, BeginPaintErasesOnlyWhenAsked) {
    SetVirtualScreenSize(100, 100);
    HWND w = MakeWindow("EraseTest");
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    MoveToEx(dc, 5, 5, nullptr);
    LineTo(dc, 6, 5);
    EndPaint(w, &ps);
    InvalidateRect(w, nullptr, FALSE);
    BeginPaint(w, &ps);
    EndPaint(w, &ps);
    EXPECT_TRUE(IsBlack(w, 5, 5));
    InvalidateRect(w, nullptr, TRUE);
    BeginPaint(w, &ps);
    EndPaint(w, &ps);
    EXPECT_FALSE(IsBlack(w, 5, 5));
    DestroyWindow(w);
}

// A station name written in Latin-1 ("PEÑA" from an older uno.inp) is drawn as those
// letters, pixel for pixel as the same name in UTF-8; a UTF-8 text beside it is kept.
TEST(Painting, LatinOneTextIsDrawnAsItsLetters) {
    SetVirtualScreenSize(200, 100);
    HWND latin = MakeWindow("LatinText");
    HWND utf8 = MakeWindow("Utf8Text");
    const struct { HWND Window; const char* Text; } drawn[] = {
        {latin, "PE\xD1" "A Estaci\xC3\xB3n"},
        {utf8, "PE\xC3\x91" "A Estaci\xC3\xB3n"},
    };
    for (const auto& d : drawn) {
        PAINTSTRUCT ps;
        InvalidateRect(d.Window, nullptr, TRUE);
        HDC dc = BeginPaint(d.Window, &ps);
        TextOutA(dc, 10, 10, d.Text, static_cast<int>(strlen(d.Text)));
        EndPaint(d.Window, &ps);
    }
    int ink = 0, differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            ink += IsBlack(latin, x, y);
            differing += WindowPixel(latin, x, y) != WindowPixel(utf8, x, y);
        }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(differing, 0);
    DestroyWindow(latin);
    DestroyWindow(utf8);
}

TEST(TextEncoding, BytesThatAreNotUtf8AreLatinOne) {
    const struct { std::string In, Out; } cases[] = {
        {"PE\xD1" "A", "PE\xC3\x91" "A"},
        {"PE\xC3\x91" "A", "PE\xC3\x91" "A"},                      // already UTF-8
        {"Estaci\xC3\xB3n PE\xD1" "A", "Estaci\xC3\xB3n PE\xC3\x91" "A"},  // mixed
        {"\xE9\xE8", "\xC3\xA9\xC3\xA8"},
        {"\xC3", "\xC3\x83"},                                       // cut sequence
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate is no UTF-8
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextAsUtf8(c.In), c.Out) << c.In;
}
