// The main window's content: a framed oscillogram of every shown channel's latest
// record, one horizontal strip per channel, and the status line below the frame.
#pragma once
#include <cstdint>
#include "platform/types.h"

// Grid height of display row k = 1 .. 16 (entry 0 is unused). Each paint sets entry k to
// the baseline of row k, then moves it along with the last point drawn of row k's trace.
extern int16_t TraceRowY[17];

// Draws everything, from scratch, with the device context's current pen and font; the
// caller has erased the client area.
void PaintStatus(HDC hdc);
