#include <cstdio>
#include <fstream>
#include <sstream>

#include "display/recorder_window.h"
#include "display_fixture.h"
#include "platform/message_log.h"

namespace {

// The class procedures, except that destroying a test window does not end a loop.
LRESULT TestRecorder1Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) return 1;
    return Recorder1WindowProc(hwnd, message, wParam, lParam);
}
LRESULT TestRecorder2Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) return 1;
    return Recorder2WindowProc(hwnd, message, wParam, lParam);
}
LRESULT OtherWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool Erased(HWND w) {
    for (const auto& op : DrawnOperations(w))
        if (op.Kind == DrawingOperation::ERASE) return true;
    return false;
}

class RecorderWindowTest : public DisplayTest {
protected:
    HWND Recorder1 = nullptr;
    HWND Recorder2 = nullptr;
    HWND Other = nullptr;
    std::string LogPath;

    void SetUp() override {
        DisplayTest::SetUp();
        Recorder1 = MakeWindow("RecorderTest1", TestRecorder1Proc);
        Recorder2 = MakeWindow("RecorderTest2", TestRecorder2Proc);
        Other = MakeWindow("RecorderTestOther", OtherWindowProc);
        ASSERT_TRUE(Recorder1 && Recorder2 && Other);
        ShowWindow(Other, SW_SHOW);
        ShowWindow(Recorder2, SW_SHOW);
        DrainMessages();
        RecorderColumn[0] = RecorderColumn[1] = 0;
        for (auto& c : RecorderChannel) c = 1;
        LogPath = testing::TempDir() + "recorder_messages.log";
        ASSERT_TRUE(OpenMessageLog(LogPath.c_str()));
    }

    void Paint(HWND w) {
        RecordDrawingOperations(w, true);
        SendMessageA(w, WM_PAINT, 0, 0);
    }

    // The trace of the latest paint: every line after the move to the top of the column
    // (the two rules run from pixel column 0).
    std::vector<DrawingOperation> Trace(HWND w) {
        auto lines = OperationsOf(w, DrawingOperation::LINE);
        size_t rules = 0, i = 0;
        for (; i < lines.size() && rules < 2; i++)
            if (lines[i].X0 == 0) rules++;
        // After an erase the record is drawn once more: take the last drawing.
        for (size_t j = i; j < lines.size(); j++)
            if (lines[j].X0 == 0 && lines[j].Y0 == lines[j].Y1) i = j + 2;
        return std::vector<DrawingOperation>(lines.begin() + static_cast<long>(i), lines.end());
    }

    std::string MessageLog() {
        std::ifstream in(LogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(RecorderWindowTest, ColumnWalksAcrossThePageAndWraps) {
    SetVirtualScreenSize(640, 480);
    ShowChannels({1}, 128);
    for (int paint = 1; paint <= 127; paint++) {
        Paint(Recorder1);
        ASSERT_EQ(RecorderColumn[0], 5 * paint);
        auto trace = Trace(Recorder1);
        ASSERT_EQ(trace.size(), 128u);
        EXPECT_EQ(trace.front().X0, 5 * paint);
        EXPECT_EQ(trace.front().Y0, 0);
        EXPECT_EQ(trace.back().X1, 5 * paint);
        ASSERT_FALSE(Erased(Recorder1)) << "paint " << paint;
    }
    EXPECT_EQ(RecorderColumn[1], 0);  // the other recorder keeps its own column
    EXPECT_EQ(WindowPixel(Recorder1, 635, 200), 0x000000u);

    RecordDrawingOperations(Other, true);
    RecordDrawingOperations(Recorder2, true);
    Paint(Recorder1);
    EXPECT_EQ(RecorderColumn[0], 5);
    EXPECT_TRUE(Erased(Recorder1));
    EXPECT_EQ(Trace(Recorder1).back().X1, 5);
    // The new page holds only the new record.
    EXPECT_EQ(WindowPixel(Recorder1, 635, 200), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(Recorder1, 320, 200), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(Recorder1, 5, 200), 0x000000u);

    // Every other window is erased and repainted too.
    DrainMessages();
    EXPECT_TRUE(Erased(Other));
    EXPECT_TRUE(Erased(Recorder2));
    EXPECT_EQ(RecorderColumn[1], 5);
    EXPECT_EQ(RecorderColumn[0], 5);

    Paint(Recorder1);
    EXPECT_EQ(RecorderColumn[0], 10);
    EXPECT_FALSE(Erased(Recorder1));
}

TEST_F(RecorderWindowTest, FlatRecordIsAVerticalLineDownThePage) {
    struct { int screenWidth, screenHeight, n, firstY, lastY, labelY; } cases[] = {
        {640, 480, 128, 3, 410, 420},
        {640, 480, 1024, 3, 412, 420},
        // The time axis follows the screen width, the label line the height.
        {1280, 1024, 128, 6, 820, 896},
        // On a screen wider than 4:3 the width would run the trace past the rule (924)
        // and the labels (945) down to row 1230: the height's scale holds it in its strip.
        {1920, 1080, 128, 7, 922, 945},
        {1920, 1080, 1024, 7, 928, 945},
    };
    for (const auto& c : cases) {
        SetVirtualScreenSize(c.screenWidth, c.screenHeight);
        RecorderColumn[0] = 0;
        ShowChannels({1}, c.n);
        Paint(Recorder1);
        auto trace = Trace(Recorder1);
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.n)) << "N " << c.n;
        EXPECT_EQ(trace.front().Y1, c.firstY) << "N " << c.n;
        EXPECT_EQ(trace.back().Y1, c.lastY) << "N " << c.n;
        for (const auto& op : trace) EXPECT_EQ(op.X1, 5);
        EXPECT_EQ(WindowPixel(Recorder1, 5, 0), 0x000000u);
        EXPECT_EQ(WindowPixel(Recorder1, 5, c.lastY - 1), 0x000000u);
        EXPECT_EQ(WindowPixel(Recorder1, 6, c.lastY / 2), 0xFFFFFFu);
        auto label = TextsAt(Recorder1, "Ganancia=>");
        ASSERT_EQ(label.size(), 1u);
        EXPECT_EQ(label[0].Y0, c.labelY);
    }
}

TEST_F(RecorderWindowTest, SampleValuesMoveTheTraceSidewaysWithinTheScreen) {
    struct { int16_t sample; int16_t gain; int x; } cases[] = {
        {2048, 1, 300}, {0, 1, 504},   {4095, 1, 96},  {2049, 1, 300}, {2039, 1, 300},
        {2148, 2, 280}, {0, 8, 640},   {4095, 8, 1},   {-32768, 1, 640}, {32767, 1, 1},
    };
    for (const auto& c : cases) {
        ShowChannels({1}, 128);
        Fill(1, c.sample);
        DisplayGain = c.gain;
        RecorderColumn[0] = 295;
        Paint(Recorder1);
        auto trace = Trace(Recorder1);
        ASSERT_EQ(trace.size(), 128u);
        EXPECT_EQ(trace.front().X0, 300);
        EXPECT_EQ(trace.back().X1, c.x) << "sample " << c.sample << " gain " << c.gain;
    }
}

TEST_F(RecorderWindowTest, LabelsOnlyForAShownChannel) {
    ShowChannels({0, 1}, 128, 4);
    strcpy(Configuration.StationNames[0], "ABC");
    strcpy(Configuration.StationNames[1], "XYZ");
    Configuration.ChannelGain[1] = 64;
    Paint(Recorder1);
    struct { const char* text; int x; } labels[] = {
        {"Estación=>", 10}, {"XYZ", 85}, {"Ganancia=>", 140}, {"64", 215}};
    for (const auto& l : labels) {
        auto found = TextsAt(Recorder1, l.text);
        ASSERT_EQ(found.size(), 1u) << l.text;
        EXPECT_EQ(found[0].X0, l.x);
        EXPECT_EQ(found[0].Y0, 420);
    }
    // The two rules: at the top edge and at 411 grid units, across the whole width.
    auto lines = OperationsOf(Recorder1, DrawingOperation::LINE);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].Y0, 411);
    EXPECT_EQ(lines[0].X1, 640);
    EXPECT_EQ(lines[1].Y0, 0);
    EXPECT_EQ(lines[1].X1, 640);

    // A channel that is not shown: no labels, the trace is still drawn.
    RecorderChannel[0] = 3;
    Fill(3, 0);
    Paint(Recorder1);
    EXPECT_TRUE(OperationsOf(Recorder1, DrawingOperation::TEXT).empty());
    EXPECT_EQ(Trace(Recorder1).back().X1, 10 + 204);
}

TEST_F(RecorderWindowTest, ChannelWithoutBufferDrawsFlat) {
    ShowChannels({1}, 128);  // buffers for slots 0 and 1 only
    RecorderChannel[0] = 9;
    ASSERT_EQ(ChannelBufferSet[9], nullptr);
    Paint(Recorder1);
    auto trace = Trace(Recorder1);
    ASSERT_EQ(trace.size(), 128u);
    for (const auto& op : trace) EXPECT_EQ(op.X1, 5);
}

TEST_F(RecorderWindowTest, ChannelMenuCommands) {
    struct { int command; int channel; } cases[] = {
        {230, 0}, {214, 1}, {215, 2}, {231, 3}, {218, 4}, {224, 10}, {229, 15},
        {216, -1}, {217, -1}, {213, -1}, {232, -1}, {1000, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderChannelForCommand(c.command), c.channel) << c.command;
    EXPECT_EQ(IDM_CHANNEL_0, 230);
    EXPECT_EQ(IDM_CHANNEL_15, 229);
}

TEST_F(RecorderWindowTest, SelectingAChannelFromTheMenu) {
    ShowChannels({0, 4}, 128);
    struct {
        HWND* window;
        int command;
        int16_t expected0, expected1;
        bool refused;
    } cases[] = {
        {&Recorder1, IDM_CHANNEL_0, 0, 1, false},
        {&Recorder2, IDM_CHANNEL_4, 0, 4, false},
        {&Recorder1, IDM_CHANNEL_3, 0, 4, true},   // not shown: keeps channel 0
        {&Recorder2, IDM_CHANNEL_1, 0, 4, true},
    };
    for (const auto& c : cases) {
        RecorderColumn[0] = 40;
        RecordDrawingOperations(Other, true);
        RecordDrawingOperations(Recorder1, true);
        RecordDrawingOperations(Recorder2, true);
        ASSERT_TRUE(OpenMessageLog(LogPath.c_str()));
        SendMessageA(*c.window, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
        EXPECT_EQ(RecorderChannel[0], c.expected0) << c.command;
        EXPECT_EQ(RecorderChannel[1], c.expected1) << c.command;
        EXPECT_EQ(MessageLog(),
                  c.refused ? "[Error de Canal de registrador] Canal no usado!\n" : "");
        // Every shown window is cleared and drawn again; the column goes on.
        DrainMessages();
        EXPECT_TRUE(Erased(Other));
        EXPECT_TRUE(Erased(Recorder2));
        EXPECT_EQ(RecorderColumn[0], 40);
    }
    // Recorder 1 now shows the first channel, with its label.
    strcpy(Configuration.StationNames[0], "UNO");
    Paint(Recorder1);
    EXPECT_EQ(RecorderColumn[0], 45);
    EXPECT_EQ(TextsAt(Recorder1, "UNO").size(), 1u);
    EXPECT_EQ(TextsAt(Recorder1, "Estación=>").size(), 1u);
}

TEST_F(RecorderWindowTest, WindowMessages) {
    ShowChannels({1}, 128);
    // The close box hides the window; it lives on.
    EXPECT_EQ(SendMessageA(Recorder2, WM_CLOSE, 0, 0), 1);
    EXPECT_TRUE(IsWindow(Recorder2));
    EXPECT_FALSE(IsWindowVisible(Recorder2));

    // A posted paint still draws on a hidden window, so its column goes on.
    RecordDrawingOperations(Recorder2, true);
    PostMessageA(Recorder2, WM_PAINT, 0, 0);
    DrainMessages();
    EXPECT_EQ(RecorderColumn[1], 5);
    EXPECT_EQ(Trace(Recorder2).size(), 128u);

    // The right button does nothing.
    RecordDrawingOperations(Recorder1, true);
    EXPECT_EQ(SendMessageA(Recorder1, WM_RBUTTONDOWN, 0, 0), 1);
    DrainMessages();
    EXPECT_TRUE(DrawnOperations(Recorder1).empty());
    EXPECT_EQ(RecorderColumn[0], 0);

    // Destroying a recorder ends the message loop.
    EXPECT_EQ(Recorder1WindowProc(Recorder1, WM_DESTROY, 0, 0), 1);
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 0u);
        } else {
            DispatchMessageA(&msg);
        }
    }
    EXPECT_TRUE(quit);
}

}  // namespace
