// Shared set-up of the display tests: a configuration with chosen channels shown, sample
// records owned by the test, and headless windows whose drawing is logged.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "platform/drawing.h"
#include "platform/drawing_log.h"
#include "platform/windowing.h"
#include "shell/display_gain.h"

// The free-space figure the platform reports to the display tests (see disk_double.cpp).
struct FreeSpaceAnswer {
    bool Succeeds;
    DWORD SectorsPerCluster, BytesPerSector, FreeClusters;
};
extern FreeSpaceAnswer TestFreeSpace;

class DisplayTest : public ::testing::Test {
protected:
    static constexpr int MAX_SAMPLES = 2048;
    int16_t Records[CHANNEL_SLOTS][MAX_SAMPLES];
    std::vector<HWND> Windows;

    void SetUp() override {
        ResetConfigurationRecord();
        for (auto& buffer : ChannelBufferSet) buffer = nullptr;
        DisplayGain = 1;
        TestFreeSpace = {true, 8, 512, 250000};  // 1024000000 bytes: "1024"
        SetVirtualScreenSize(640, 480);
    }

    void TearDown() override {
        for (auto& buffer : ChannelBufferSet) buffer = nullptr;
        for (HWND w : Windows) DestroyWindow(w);
        DrainMessages();
    }

    // Shows the given 0-based channels, with buffers for the first `slots` slots
    // (default: every slot up to the highest shown channel's pair), each record
    // filled with 2048.
    void ShowChannels(std::initializer_list<int> channels, int blocksize, int slots = -1) {
        int highest = 0, shown = 0;
        for (int c : channels) {
            Configuration.ChannelActive[c] = static_cast<int16_t>(c + 1);
            Configuration.ChannelDisplay[c] = static_cast<int16_t>(c + 1);
            shown++;
            if (c + 1 > highest) highest = c + 1;
        }
        Configuration.ChannelBlocksize = static_cast<int16_t>(blocksize);
        Configuration.DisplayChannelCount = static_cast<int16_t>(shown);
        Configuration.DisplaySlotCount = static_cast<int16_t>((highest + 1) / 2 * 2);
        Configuration.ChannelSlotCount =
            static_cast<int16_t>(slots >= 0 ? slots : Configuration.DisplaySlotCount);
        for (int i = 0; i < Configuration.ChannelSlotCount; i++) {
            ChannelBufferSet[i] = Records[i];
            Fill(i, 2048);
        }
    }

    void Fill(int channel, int16_t value) {
        for (auto& s : Records[channel]) s = value;
    }

    HWND MakeWindow(const char* className, WNDPROC proc) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = className;
        RegisterClassA(&wc);  // once per process; later calls find it registered
        HWND w = CreateWindowExA(0, className, " test -", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 nullptr, nullptr);
        if (w) {
            Windows.push_back(w);
            RecordDrawingOperations(w, true);
        }
        return w;
    }

    // Handles everything queued and every pending repaint, as the message loop would.
    static void DrainMessages() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            DispatchMessageA(&msg);
        }
    }

    static std::vector<DrawingOperation> OperationsOf(HWND w, decltype(DrawingOperation::Kind) kind) {
        std::vector<DrawingOperation> found;
        for (const auto& op : DrawnOperations(w))
            if (op.Kind == kind) found.push_back(op);
        return found;
    }

    static std::vector<DrawingOperation> TextsAt(HWND w, const std::string& text) {
        std::vector<DrawingOperation> found;
        for (const auto& op : OperationsOf(w, DrawingOperation::TEXT))
            if (op.Text == text) found.push_back(op);
        return found;
    }
};
