// Data-output tests: a drive C of their own under /tmp, a small three-channel
// configuration, the signal clock, a notification window that counts what it is sent,
// and the message log.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "output/data_output.h"
#include "output/station_time.h"
#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/paths.h"
#include "platform/windowing.h"

namespace fs = std::filesystem;

inline int RotationsSent = 0;

inline LRESULT CountingNotificationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == NW_ROTATE_DATA_FILE) ++RotationsSent;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class OutputTest : public ::testing::Test {
protected:
    fs::path Root;
    fs::path MessageLogPath;

    void SetUp() override
    {
        char pattern[] = "/tmp/orvex-output-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        // Wide open, so a test may act as an unprivileged user inside it.
        fs::permissions(Root, fs::perms::all);
        SetDriveRoot(Root.string());
        MessageLogPath = Root / "messages.log";
        ASSERT_TRUE(OpenMessageLog(MessageLogPath.c_str()));

        ResetConfigurationRecord();
        Configuration.ChannelBlocksize = 256;
        Configuration.DigitizationRate = 86.1328125;
        Configuration.RateFactor = 1;
        Configuration.PreEventTime = 10;
        strcpy(Configuration.NetworkName, "abc");
        Configuration.ChannelPairCount = 2;
        Configuration.ChannelSlotCount = 4;
        for (int slot : {0, 1, 3}) Configuration.ChannelActive[slot] = static_cast<int16_t>(slot + 1);
        Configuration.ActiveChannelCount = 3;
        strcpy(Configuration.StationNames[0], "AB");
        strcpy(Configuration.StationNames[1], "WXYZ");
        strcpy(Configuration.StationNames[3], "Q1");

        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = CountingNotificationProc;
            wc.lpszClassName = "OutputTestNotification";
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        Engine.NotificationWindow = CreateWindowExA(0, "OutputTestNotification", "", 0, 0, 0, 0, 0,
                                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(Engine.NotificationWindow, nullptr);
        RotationsSent = 0;

        ResetDataOutput();
        CloseRequest = 0;
        BlockCounter = 0;
        StartClock("2026-04-12T10:03:00Z");
    }

    void TearDown() override
    {
        Engine.Capturing = 0;
        ResetDataOutput();
        DestroyWindow(Engine.NotificationWindow);
        Engine.NotificationWindow = nullptr;
        OpenMessageLog("/dev/null");
        UseSystemClock();
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }

    static void StartClock(const char* iso)
    {
        int64_t seconds = 0;
        int milliseconds = 0;
        ASSERT_TRUE(ParseIsoTime(iso, &seconds, &milliseconds)) << iso;
        UseSignalClock(seconds, milliseconds);
    }

    // The host file behind a station path.
    static fs::path HostPath(const char* stationPath) { return ResolvePath(stationPath); }

    static std::vector<uint8_t> ReadBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string Messages() const
    {
        std::ifstream in(MessageLogPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // One record as block processing writes it: header, one block per active slot. The
    // record begins with the full buffer the signal clock has just moved past.
    static void WriteRecord(int16_t firstSample)
    {
        static int16_t samples[1024];
        WAVEHDR firstBuffer{};
        firstBuffer.dwBufferLength = 8192;
        firstBuffer.dwBytesRecorded = 8192;
        NoteRecordStart(&firstBuffer);
        WriteRecordHeader(DataOutput.DataFile);
        for (int c = 0; c < Configuration.ActiveChannelCount; ++c) {
            for (int j = 0; j < Configuration.ChannelBlocksize; ++j)
                samples[j] = static_cast<int16_t>(firstSample + 1000 * c + j);
            WriteChannelBlock(DataOutput.DataFile, samples, Configuration.ChannelBlocksize);
        }
        FinishRecord(DataOutput.DataFile);
    }
};
