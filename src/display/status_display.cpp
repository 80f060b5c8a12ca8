#include "display/status_display.h"

#include <cstdio>
#include <cstring>

#include "config/configuration_record.h"
#include "display/reference_grid.h"
#include "dsp/block_driver.h"
#include "feed/station_state.h"
#include "output/data_output.h"
#include "platform/disk.h"
#include "platform/drawing.h"
#include "platform/sample_clock.h"
#include "shell/display_gain.h"

int16_t TraceRowY[17];

namespace {

// The frame spans 410 grid units; the traces run between the two inner lines.
constexpr int FRAME_BOTTOM = 410;
constexpr int TRACE_TOP = 1;
constexpr int TRACE_BOTTOM = 409;
constexpr int TRACE_LEFT = 40;
constexpr int16_t SAMPLE_CENTRE = 2048;

void TextAt(HDC hdc, const ReferenceGrid& grid, int x, int y, const char* text, size_t length) {
    TextOutA(hdc, GridToPixelX(grid, x), GridToPixelY(grid, y), text, static_cast<int>(length));
}

void TextAt(HDC hdc, const ReferenceGrid& grid, int x, int y, const char* text) {
    TextAt(hdc, grid, x, y, text, strlen(text));
}

void NumberAt(HDC hdc, const ReferenceGrid& grid, int x, int y, long long value) {
    char text[24];
    int length = snprintf(text, sizeof text, "%lld", value);
    TextAt(hdc, grid, x, y, text, static_cast<size_t>(length));
}

void MoveTo(HDC hdc, const ReferenceGrid& grid, int x, int y) {
    MoveToEx(hdc, GridToPixelX(grid, x), GridToPixelY(grid, y), nullptr);
}

void LineToGrid(HDC hdc, const ReferenceGrid& grid, int x, int y) {
    LineTo(hdc, GridToPixelX(grid, x), GridToPixelY(grid, y));
}

void DrawFreeSpace(HDC hdc, const ReferenceGrid& grid) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // A failed query leaves the figure out; the capture goes on.
    if (!GetDiskFreeSpaceA(nullptr, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        PublishStationStatus(false, 0);
        return;
    }
    uint64_t freeBytes = static_cast<uint64_t>(freeClusters) * sectorsPerCluster * bytesPerSector;
    PublishStationStatus(true, freeBytes);
    NumberAt(hdc, grid, 500, 426, static_cast<long long>(freeBytes / 1000000));
}

void DrawFrame(HDC hdc, const ReferenceGrid& grid) {
    MoveTo(hdc, grid, 0, 0);
    LineToGrid(hdc, grid, 639, 0);
    LineToGrid(hdc, grid, 639, FRAME_BOTTOM);
    LineToGrid(hdc, grid, 0, FRAME_BOTTOM);
    LineToGrid(hdc, grid, 0, 0);
    MoveTo(hdc, grid, 39, 1);
    LineToGrid(hdc, grid, 39, FRAME_BOTTOM);
    MoveTo(hdc, grid, 551, 0);
    LineToGrid(hdc, grid, 551, FRAME_BOTTOM);
    MoveTo(hdc, grid, 574, 1);
    LineToGrid(hdc, grid, 574, FRAME_BOTTOM);
}

const char* RateLabel(int16_t rateFactor) {
    switch (rateFactor) {
        case 1: return "FreMues=86.1328125Hz";
        case 2: return "FreMues=172.265625Hz";
        case 4: return "FreMues=344.53125 Hz";
        default: return nullptr;
    }
}

// Slots walked: never more than the table holds.
int WalkedSlots() {
    int slots = Configuration.DisplaySlotCount;
    if (slots > CHANNEL_SLOTS) slots = CHANNEL_SLOTS;
    return slots;
}

void DrawRowLabels(HDC hdc, const ReferenceGrid& grid, int shown) {
    int skip = 0;
    for (int r = 1; r <= WalkedSlots(); r++) {
        int channel = r - 1;
        int k = r - skip;
        TraceRowY[k] = static_cast<int16_t>(((2 * k - 1) * 205) / shown);
        if (Configuration.ChannelDisplay[channel] == 0) {
            skip++;
            continue;
        }
        int yl = TraceRowY[k] - 3;
        const char* name = Configuration.StationNames[channel];
        TextAt(hdc, grid, 2, yl, name, strnlen(name, sizeof Configuration.StationNames[channel]));
        TextAt(hdc, grid, 553, yl, "G:");
        TextAt(hdc, grid, 577, yl, "F:        Hz");
        int subcarrier = Configuration.VcoIndex[channel % 2][channel / 2];
        NumberAt(hdc, grid, 588, yl, 680 + 340 * subcarrier);
        NumberAt(hdc, grid, 566, yl, Configuration.ChannelGain[channel]);
        MoveTo(hdc, grid, 37, TraceRowY[k]);
        LineToGrid(hdc, grid, 40, TraceRowY[k]);
    }
}

void DrawTraces(HDC hdc, const ReferenceGrid& grid, int shown) {
    const int n = Configuration.ChannelBlocksize;
    const double pointSpacing = 512.0 / n;
    const double firstPoint = 20.0 * n / 256;
    const int gain = DisplayGain;
    int skip = 0;
    for (int r = 1; r <= WalkedSlots(); r++) {
        int channel = r - 1;
        if (Configuration.ChannelDisplay[channel] == 0) {
            skip++;
            continue;
        }
        int k = r - skip;
        int baseline = ((2 * k - 1) * 205) / shown;
        // Slots without a buffer draw flat on the baseline.
        const int16_t* samples =
            channel < Configuration.ChannelSlotCount ? ChannelBufferSet[channel] : nullptr;
        MoveTo(hdc, grid, TRACE_LEFT, TraceRowY[k]);
        for (int j = 1; j < n; j++) {
            int x = static_cast<int>(pointSpacing * (firstPoint + j));
            int s = samples ? samples[j] : SAMPLE_CENTRE;
            int y = ((-((s - SAMPLE_CENTRE) / 10)) * gain) / shown + baseline;
            if (y < TRACE_TOP) y = TRACE_TOP;
            if (y > TRACE_BOTTOM) y = TRACE_BOTTOM;
            // Each segment starts at the last point drawn, where the pen already is.
            LineToGrid(hdc, grid, x, y);
            TraceRowY[k] = static_cast<int16_t>(y);
        }
    }
}

}  // namespace

void PaintStatus(HDC hdc) {
    const ReferenceGrid grid = ReadReferenceGrid();

    char gainText[2] = {static_cast<char>('0' + DisplayGain), '\0'};
    TextAt(hdc, grid, 200, 426, gainText, 1);
    TextAt(hdc, grid, 350, 426, DataOutput.TimeText,
           strnlen(DataOutput.TimeText, sizeof DataOutput.TimeText));
    // Time from a system clock no time service keeps: marked in the gap before "Espacio=".
    if (SampleClockUnsynchronized()) TextAt(hdc, grid, 408, 426, "NOSINC");
    TextAt(hdc, grid, 167, 412, DataOutput.DataFileName,
           strnlen(DataOutput.DataFileName, sizeof DataOutput.DataFileName));
    DrawFreeSpace(hdc, grid);
    DrawFrame(hdc, grid);

    TextAt(hdc, grid, 10, 412, "Path de datos SUDS =>");
    TextAt(hdc, grid, 180, 426, "G=");
    TextAt(hdc, grid, 210, 426, "Veces");
    TextAt(hdc, grid, 440, 426, "Espacio=");
    TextAt(hdc, grid, 550, 426, "Mbytes");
    TextAt(hdc, grid, 260, 426, "Hora Exacta=");
    if (const char* rate = RateLabel(Configuration.RateFactor)) TextAt(hdc, grid, 10, 426, rate);

    // With no shown channel there are no strips, and the strip height is never divided.
    const int shown = Configuration.DisplayChannelCount;
    if (shown <= 0) return;
    DrawRowLabels(hdc, grid, shown);
    DrawTraces(hdc, grid, shown);
}
