// Both displays place their drawing on a 640 x 480 reference grid and turn grid units
// into pixels with the full screen size, read afresh at every paint, so a changed
// screen size shows at the next paint.
#pragma once

constexpr int GRID_WIDTH = 640;
constexpr int GRID_HEIGHT = 480;

struct ReferenceGrid {
    int ScreenWidth;    // pixels, SM_CXSCREEN
    int ScreenHeight;   // pixels, SM_CYSCREEN
};

// The screen size as it is now.
ReferenceGrid ReadReferenceGrid();

// Integer part of x * W / 640 and of y * H / 480, the products taken in floating point.
inline int GridToPixelX(const ReferenceGrid& grid, int x) {
    return static_cast<int>(static_cast<double>(x) * grid.ScreenWidth / GRID_WIDTH);
}
inline int GridToPixelY(const ReferenceGrid& grid, int y) {
    return static_cast<int>(static_cast<double>(y) * grid.ScreenHeight / GRID_HEIGHT);
}
