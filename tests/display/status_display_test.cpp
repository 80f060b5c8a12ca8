#include <cstring>

#include "display/status_display.h"
#include "display_fixture.h"
#include "output/data_output.h"
#include "platform/clock.h"
#include "platform/sample_clock.h"

namespace {

// Paints as the main window does: erase everything, draw the status display.
LRESULT StatusTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        InvalidateRect(hwnd, nullptr, TRUE);
        PAINTSTRUCT paint;
        HDC hdc = BeginPaint(hwnd, &paint);
        PaintStatus(hdc);
        ValidateRect(hwnd, nullptr);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class StatusDisplayTest : public DisplayTest {
protected:
    HWND Main = nullptr;

    void SetUp() override {
        DisplayTest::SetUp();
        strcpy(DataOutput.TimeText, "10:5:3:25");
        strcpy(DataOutput.DataFileName, "C:\\REZU\\20261212\\2026121200.ORV");
        Main = MakeWindow("StatusDisplayTestWindow", StatusTestProc);
        ASSERT_NE(Main, nullptr);
    }

    void Paint() {
        RecordDrawingOperations(Main, true);
        SendMessageA(Main, WM_PAINT, 0, 0);
    }

    // The segments of the one trace of a single-row display: every line after the
    // row's tick mark.
    std::vector<DrawingOperation> TraceOfOnlyRow() {
        std::vector<DrawingOperation> lines = OperationsOf(Main, DrawingOperation::LINE);
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].X0 == 37 && lines[i].X1 == 40)
                return std::vector<DrawingOperation>(lines.begin() + static_cast<long>(i) + 1,
                                                     lines.end());
        return {};
    }

    void ExpectTextAt(const std::string& text, int x, int y) {
        auto found = TextsAt(Main, text);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(found[0].X0, x) << text;
        EXPECT_EQ(found[0].Y0, y) << text;
    }
};

TEST_F(StatusDisplayTest, StatusLineScalesWithTheFullScreen) {
    SetVirtualScreenSize(1024, 768);
    DisplayGain = 8;
    Configuration.RateFactor = 1;
    ShowChannels({0}, 128);
    Paint();
    struct { const char* text; int x, y; } expected[] = {
        {"Espacio=", 704, 681},
        {"8", 320, 681},
        {"G=", 288, 681},
        {"Veces", 336, 681},
        {"Hora Exacta=", 416, 681},
        {"10:5:3:25", 560, 681},
        {"Mbytes", 880, 681},
        {"1024", 800, 681},
        {"Path de datos SUDS =>", 16, 659},
        {"C:\\REZU\\20261212\\2026121200.ORV", 267, 659},
        {"FreMues=86.1328125Hz", 16, 681},
    };
    for (const auto& e : expected) ExpectTextAt(e.text, e.x, e.y);

    // The frame's corners: 639 x 410 grid units are 1022 x 656 pixels.
    auto lines = OperationsOf(Main, DrawingOperation::LINE);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].X0, 0);
    EXPECT_EQ(lines[0].X1, 1022);
    EXPECT_EQ(lines[1].Y1, 656);
    EXPECT_EQ(WindowPixel(Main, 0, 0), 0x000000u);
    EXPECT_EQ(WindowPixel(Main, 1022, 300), 0x000000u);
    // A flat trace of the one row lies on its baseline, 205 units down.
    EXPECT_EQ(WindowPixel(Main, 160, 328), 0x000000u);
    EXPECT_EQ(WindowPixel(Main, 160, 330), 0xFFFFFFu);
}

TEST_F(StatusDisplayTest, RateLabelFollowsRateFactor) {
    struct { int16_t factor; const char* label; } cases[] = {
        {1, "FreMues=86.1328125Hz"},
        {2, "FreMues=172.265625Hz"},
        {4, "FreMues=344.53125 Hz"},
        {3, nullptr},
        {0, nullptr},
    };
    for (const auto& c : cases) {
        Configuration.RateFactor = c.factor;
        Paint();
        int labels = 0;
        for (const auto& op : OperationsOf(Main, DrawingOperation::TEXT))
            if (op.X0 == 10 && op.Y0 == 426) {
                labels++;
                if (c.label) {
                    EXPECT_EQ(op.Text, c.label);
                }
            }
        EXPECT_EQ(labels, c.label ? 1 : 0) << "RateFactor " << c.factor;
    }
}

TEST_F(StatusDisplayTest, ShownChannelsShareTheFrameInStrips) {
    ShowChannels({0, 1, 4}, 128);  // channels 1, 2 and 5: M = 3, six slots walked
    const char* names[] = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"};
    for (int i = 0; i < 6; i++) strcpy(Configuration.StationNames[i], names[i]);
    Configuration.VcoIndex[0][0] = 0;  // channel 1
    Configuration.VcoIndex[1][0] = 7;  // channel 2
    Configuration.VcoIndex[0][2] = 3;  // channel 5
    Configuration.ChannelGain[0] = 2;
    Configuration.ChannelGain[1] = 16;
    Configuration.ChannelGain[4] = 512;
    Paint();

    struct { const char* name; int baseline; const char* frequency; const char* gain; } rows[] = {
        {"AAA", 68, "680", "2"},
        {"BBB", 205, "3060", "16"},
        {"EEE", 341, "1700", "512"},
    };
    auto texts = OperationsOf(Main, DrawingOperation::TEXT);
    auto lines = OperationsOf(Main, DrawingOperation::LINE);
    for (size_t k = 0; k < 3; k++) {
        const auto& row = rows[k];
        int yl = row.baseline - 3;
        ExpectTextAt(row.name, 2, yl);
        ExpectTextAt(row.frequency, 588, yl);
        ExpectTextAt(row.gain, 566, yl);
        EXPECT_EQ(TextsAt(Main, "G:").at(k).Y0, yl);
        EXPECT_EQ(TextsAt(Main, "F:        Hz").at(k).Y0, yl);
        bool tick = false;
        for (const auto& op : lines)
            if (op.X0 == 37 && op.Y0 == row.baseline && op.X1 == 40 && op.Y1 == row.baseline) tick = true;
        EXPECT_TRUE(tick) << row.name;
        // A flat record leaves the row's last point on its baseline.
        EXPECT_EQ(TraceRowY[k + 1], row.baseline);
    }
    EXPECT_TRUE(TextsAt(Main, "CCC").empty());
    EXPECT_TRUE(TextsAt(Main, "DDD").empty());
    EXPECT_TRUE(TextsAt(Main, "FFF").empty());
    // Three traces of 127 segments after 7 frame lines and 3 ticks.
    EXPECT_EQ(lines.size(), 7u + 3u + 3u * 127u);
}

TEST_F(StatusDisplayTest, TraceRunsAcrossTheFrameForEveryBlocksize) {
    struct { int n; int firstX; int lastX; } cases[] = {
        {128, 44, 548},
        {256, 42, 550},
        {1024, 40, 551},
    };
    for (const auto& c : cases) {
        ShowChannels({0}, c.n);
        Paint();
        auto trace = TraceOfOnlyRow();
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.n - 1)) << "N " << c.n;
        EXPECT_EQ(trace.front().X0, 40);
        EXPECT_EQ(trace.front().Y0, 205);
        EXPECT_EQ(trace.front().X1, c.firstX) << "N " << c.n;
        EXPECT_EQ(trace.back().X1, c.lastX) << "N " << c.n;
        for (size_t i = 1; i < trace.size(); i++) {
            EXPECT_EQ(trace[i].X0, trace[i - 1].X1);
            EXPECT_GE(trace[i].X1, trace[i - 1].X1);
            EXPECT_EQ(trace[i].Y1, 205);
        }
    }
}

TEST_F(StatusDisplayTest, SampleValuesMoveTheTraceAndAreClampedToTheFrame) {
    struct { int16_t sample; int16_t gain; int y; } cases[] = {
        {2048, 1, 205},  {4095, 1, 1},    {0, 1, 409},     {2058, 1, 204},
        {2038, 1, 206},  {2057, 1, 205},  {2039, 1, 205},  {2148, 2, 185},
        {1948, 8, 285},  {32767, 8, 1},   {-32768, 8, 409}, {-32768, 1, 409},
    };
    for (const auto& c : cases) {
        ShowChannels({0}, 128);
        Fill(0, c.sample);
        DisplayGain = c.gain;
        Paint();
        auto trace = TraceOfOnlyRow();
        ASSERT_EQ(trace.size(), 127u);
        EXPECT_EQ(trace.front().Y1, c.y) << "sample " << c.sample << " gain " << c.gain;
        EXPECT_EQ(trace.back().Y1, c.y) << "sample " << c.sample << " gain " << c.gain;
    }
}

TEST_F(StatusDisplayTest, AmplitudeIsSharedAmongTheShownChannels) {
    // Three rows: 100 units of swing at gain 1 become 33 in a third of the frame.
    ShowChannels({0, 1, 4}, 128);
    Fill(4, 1048);
    Paint();
    EXPECT_EQ(TraceRowY[3], 341 + 33);
    Fill(4, 3048);
    Paint();
    EXPECT_EQ(TraceRowY[3], 341 - 33);
    EXPECT_EQ(TraceRowY[1], 68);
}

TEST_F(StatusDisplayTest, ChannelWithoutBufferDrawsFlat) {
    // Channel 3 is shown but its slot lies beyond the allocated buffers.
    ShowChannels({2}, 128, 2);
    ASSERT_EQ(ChannelBufferSet[2], nullptr);
    Paint();
    auto trace = TraceOfOnlyRow();
    ASSERT_EQ(trace.size(), 127u);
    for (const auto& op : trace) EXPECT_EQ(op.Y1, 205);
}

TEST_F(StatusDisplayTest, NoShownChannelDrawsFrameAndStatusOnly) {
    Configuration.ChannelBlocksize = 128;
    Paint();
    EXPECT_EQ(OperationsOf(Main, DrawingOperation::LINE).size(), 7u);
    EXPECT_EQ(TextsAt(Main, "Espacio=").size(), 1u);
    EXPECT_TRUE(TextsAt(Main, "G:").empty());

    // Slots to walk but no shown channel counted: still no strips, no division by zero.
    Configuration.DisplaySlotCount = 2;
    Configuration.ChannelDisplay[0] = 1;
    Paint();
    EXPECT_EQ(OperationsOf(Main, DrawingOperation::LINE).size(), 7u);
}

TEST_F(StatusDisplayTest, FreeSpaceFigure) {
    struct { FreeSpaceAnswer answer; const char* figure; } cases[] = {
        {{true, 8, 512, 250000}, "1024"},
        {{true, 1, 512, 1000}, "0"},
        // Beyond 32 bits: 131072000000000 bytes.
        {{true, 64, 512, 4000000000u}, "131072000"},
        // A failed query leaves the figure out and the rest of the display as it is.
        {{false, 0, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        TestFreeSpace = c.answer;
        Paint();
        std::vector<DrawingOperation> figures;
        for (const auto& op : OperationsOf(Main, DrawingOperation::TEXT))
            if (op.X0 == 500 && op.Y0 == 426) figures.push_back(op);
        if (c.figure) {
            ASSERT_EQ(figures.size(), 1u);
            EXPECT_EQ(figures[0].Text, c.figure);
        } else {
            EXPECT_TRUE(figures.empty());
            EXPECT_EQ(TextsAt(Main, "Mbytes").size(), 1u);
            EXPECT_EQ(OperationsOf(Main, DrawingOperation::LINE).size(), 7u);
        }
    }
}

}  // namespace

namespace {

bool Synchronized(double* estimated, double* maximum) {
    *estimated = 0.001;
    *maximum = 0.01;
    return true;
}
bool Unsynchronized(double* estimated, double* maximum) {
    *estimated = 16;
    *maximum = 16;
    return false;
}

// Stamps from a system clock that no time service keeps are marked on the status line,
// in the gap between the time and "Espacio="; replay on the signal clock is never marked.
TEST_F(StatusDisplayTest, UnsynchronizedSystemClockIsMarkedBesideTheTime) {
    SetVirtualScreenSize(1024, 768);
    struct {
        SynchronizationSource Source;
        bool SignalClock;
        bool Marked;
    } cases[] = {{Unsynchronized, false, true}, {Synchronized, false, false}, {Unsynchronized, true, false}};
    for (const auto& c : cases) {
        SetSynchronizationSource(c.Source);
        if (c.SignalClock) UseSignalClock(1797000000, 0);
        else UseSystemClock();
        Paint();
        if (c.Marked) {
            ExpectTextAt("NOSINC", 652, 681);
            ExpectTextAt("Espacio=", 704, 681);
        } else {
            EXPECT_TRUE(TextsAt(Main, "NOSINC").empty()) << c.SignalClock;
        }
    }
    SetSynchronizationSource(nullptr);
    UseSystemClock();
}

}  // namespace
