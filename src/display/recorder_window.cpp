#include "display/recorder_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/configuration_record.h"
#include "display/reference_grid.h"
#include "dsp/block_driver.h"
#include "platform/dialogs.h"
#include "platform/drawing.h"
#include "platform/windowing.h"
#include "shell/display_gain.h"

int16_t RecorderChannel[4] = {1, 1, 1, 1};
int16_t RecorderColumn[RECORDER_WINDOWS] = {0, 0};

namespace {

constexpr int COLUMN_STEP = 5;
constexpr int16_t SAMPLE_CENTRE = 2048;

// Set by a page wrap, taken by the paint handler (see RecorderWindowProc).
bool PageWrapped[RECORDER_WINDOWS];

bool ValidWindow(int window) { return window >= 0 && window < RECORDER_WINDOWS; }
bool ValidChannel(int channel) { return channel >= 0 && channel < CHANNEL_SLOTS; }

bool ChannelShown(int channel) {
    return ValidChannel(channel) && Configuration.ChannelDisplay[channel] != 0;
}

// Both recorder pages and the main window are cleared and drawn again.
void EraseAndRepaintEveryWindow() { InvalidateRect(nullptr, nullptr, TRUE); }

// Advances the window's column, or starts a fresh page at the left once the column is
// no longer left of 635/640 of the screen width.
int16_t NextColumn(int16_t window, int screenWidth) {
    int16_t column = RecorderColumn[window];
    if (635.0 * screenWidth / 640.0 > column) {
        RecorderColumn[window] = static_cast<int16_t>(column + COLUMN_STEP);
    } else {
        RecorderColumn[window] = COLUMN_STEP;
        PageWrapped[window] = true;
        EraseAndRepaintEveryWindow();
    }
    return RecorderColumn[window];
}

void DrawLabels(HDC hdc, const ReferenceGrid& grid, int channel) {
    const int y = GridToPixelY(grid, 420);
    const char* name = Configuration.StationNames[channel];
    char gain[16];
    int gainLength = snprintf(gain, sizeof gain, "%d", Configuration.ChannelGain[channel]);
    static const char stationLabel[] = "Estación=>";
    TextOutA(hdc, 10, y, stationLabel, static_cast<int>(sizeof stationLabel - 1));
    TextOutA(hdc, 85, y, name,
             static_cast<int>(strnlen(name, sizeof Configuration.StationNames[channel])));
    TextOutA(hdc, 140, y, "Ganancia=>", 10);
    TextOutA(hdc, 215, y, gain, gainLength);
}

void DrawTrace(HDC hdc, const ReferenceGrid& grid, int channel, int column) {
    const int n = Configuration.ChannelBlocksize;
    const int width = grid.ScreenWidth;
    // Slots without a buffer (from ChannelSlotCount on) draw a flat trace.
    const int16_t* samples = (ValidChannel(channel) && channel < Configuration.ChannelSlotCount)
                                 ? ChannelBufferSet[channel]
                                 : nullptr;
    const int gain = DisplayGain;
    const double pointSpacing = 512.0 / n;
    const double firstPoint = 2.0 * n / 256;
    // The time axis runs down the page, scaled by the screen width, which on a 4:3 screen
    // is the height's scale too. On a wider screen the width's scale would run the trace
    // over the rule, the labels and the window's bottom, so the smaller scale holds the
    // trace in its strip; and no point goes below the label line whatever the size.
    const double scale = std::min(width / 640.0, grid.ScreenHeight / 480.0);
    const int stripBottom = GridToPixelY(grid, 420) - 1;
    MoveToEx(hdc, column, 0, nullptr);
    for (int i = 0; i < n; i++) {
        int y = static_cast<int>(pointSpacing * (firstPoint + i) * 410.0 * scale / 512.0);
        if (y > stripBottom) y = stripBottom;
        int s = samples ? samples[i] : SAMPLE_CENTRE;
        int x = (-((s - SAMPLE_CENTRE) / 10)) * gain + column;
        if (x > width) x = width;
        if (x < 1) x = 1;
        LineTo(hdc, x, y);
    }
}

// Labels, rules and the record at the window's current column.
void DrawRecord(HDC hdc, const ReferenceGrid& grid, int16_t window) {
    const int column = RecorderColumn[window];
    const int channel = RecorderChannel[window];
    if (ChannelShown(channel)) DrawLabels(hdc, grid, channel);

    const int ruleY = GridToPixelY(grid, 411);
    MoveToEx(hdc, 0, ruleY, nullptr);
    LineTo(hdc, grid.ScreenWidth, ruleY);
    MoveToEx(hdc, 0, 0, nullptr);
    LineTo(hdc, grid.ScreenWidth, 0);

    DrawTrace(hdc, grid, channel, column);
}

}  // namespace

int RecorderChannelForCommand(int command) {
    switch (command) {
        case IDM_CHANNEL_0: return 0;
        case IDM_CHANNEL_1: return 1;
        case IDM_CHANNEL_2: return 2;
        case IDM_CHANNEL_3: return 3;
        default:
            if (command >= IDM_CHANNEL_4 && command <= IDM_CHANNEL_15) return command - 214;
            return -1;
    }
}

void SelectRecorderChannel(int16_t channel, int16_t window) {
    if (ChannelShown(channel)) {
        if (ValidWindow(window)) RecorderChannel[window] = channel;
    } else {
        MessageBoxA(nullptr, "Canal no usado!", "Error de Canal de registrador", MB_OK);
    }
    // The column stays where it is: the next record goes on at the next column of an
    // empty page.
    EraseAndRepaintEveryWindow();
}

void PaintRecorder(HDC hdc, int16_t window) {
    if (!ValidWindow(window)) return;
    const ReferenceGrid grid = ReadReferenceGrid();
    NextColumn(window, grid.ScreenWidth);
    DrawRecord(hdc, grid, window);
}

LRESULT RecorderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                           int16_t window) {
    switch (message) {
        case WM_CREATE:
            return 1;
        case WM_PAINT: {
            // No erase: each paint adds one record to what the page already shows.
            InvalidateRect(hwnd, nullptr, FALSE);
            PAINTSTRUCT paint;
            HDC hdc = BeginPaint(hwnd, &paint);
            PaintRecorder(hdc, window);
            ValidateRect(hwnd, nullptr);
            EndPaint(hwnd, &paint);
            if (ValidWindow(window) && PageWrapped[window]) {
                // The wrap asked for every window to be erased while this page was being
                // drawn; the new page must not keep the old one's records, so this page
                // is erased now and its first record drawn again at the left.
                PageWrapped[window] = false;
                hdc = BeginPaint(hwnd, &paint);
                DrawRecord(hdc, ReadReferenceGrid(), window);
                ValidateRect(hwnd, nullptr);
                EndPaint(hwnd, &paint);
            }
            return 0;
        }
        case WM_CLOSE:
            ShowWindow(hwnd, SW_HIDE);
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 1;
        case WM_RBUTTONDOWN:
            return 1;
        case WM_COMMAND: {
            int channel = RecorderChannelForCommand(LOWORD(wParam));
            if (channel >= 0) SelectRecorderChannel(static_cast<int16_t>(channel), window);
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT Recorder1WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return RecorderWindowProc(hwnd, message, wParam, lParam, 0);
}

LRESULT Recorder2WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return RecorderWindowProc(hwnd, message, wParam, lParam, 1);
}
