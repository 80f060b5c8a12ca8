#include "display/reference_grid.h"
#include "platform/drawing.h"

ReferenceGrid ReadReferenceGrid() {
    ReferenceGrid grid;
    grid.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    grid.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    return grid;
}
