#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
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
#include "output/suds_layout.h"
#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/paths.h"
#include "platform/windowing.h"
#include "signal_chain_doubles.h"

namespace fs = std::filesystem;

namespace {

struct Sent {
    UINT Message;
    long FileLength;
    size_t TriggerVisitsBefore;
};
std::vector<Sent> SentToNotification;

LRESULT NotificationDouble(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == NW_REPAINT_STATUS || message == NW_REPAINT_RECORDERS) {
        SentToNotification.push_back(
            {message, DataOutput.DataFile ? ftell(DataOutput.DataFile) : -1, TriggerVisits.size()});
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr int64_t kStartSeconds = 1776000000;  // 2026-04-12T13:20:00Z

class BlockDriverTest : public ::testing::Test {
protected:
    fs::path Root;
    WAVEHDR Header{};
    char Audio[8192] = {};

    void SetUp() override
    {
        char pattern[] = "/tmp/orvex-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        SetDriveRoot(Root.string());
        OpenMessageLog((Root / "messages.log").c_str());

        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = NotificationDouble;
            wc.lpszClassName = "DriverTestNotification";
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        Engine.NotificationWindow = CreateWindowExA(0, "DriverTestNotification", "", 0, 0, 0, 0, 0,
                                                    nullptr, nullptr, nullptr, nullptr);
        Header.lpData = Audio;
        Header.dwBufferLength = sizeof Audio;
        Header.dwBytesRecorded = sizeof Audio;  // a full buffer, as the wave layer hands it over
        Configure(256, 1);
        UseSignalClock(kStartSeconds, 0);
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

    // Four slots, of which 0, 1 and 3 are recorded; slot 2 is demodulated only.
    void Configure(int16_t blockSize, int16_t rateFactor)
    {
        ResetConfigurationRecord();
        Configuration.ChannelBlocksize = blockSize;
        Configuration.RateFactor = rateFactor;
        Configuration.DigitizationRate = 44100.0 / (512 / rateFactor);
        strcpy(Configuration.NetworkName, "tst");
        Configuration.ChannelPairCount = 2;
        Configuration.ChannelSlotCount = 4;
        for (int slot : {0, 1, 3}) Configuration.ChannelActive[slot] = static_cast<int16_t>(slot + 1);
        Configuration.ActiveChannelCount = 3;
        AllocateChannelBuffers();
        ResetDataOutput();
        BlockCounter = 0;
        CloseRequest = 0;
        BuffersDemodulated = 0;
        TriggerVisits.clear();
        SentToNotification.clear();
    }

    int BuffersPerRecord() const { return Configuration.ChannelBlocksize / (4 * Configuration.RateFactor); }
    size_t RecordBytes() const { return 44 + 3 * 2 * static_cast<size_t>(Configuration.ChannelBlocksize); }

    // One buffer as the WAV writer hands it over: the clock has moved on by the buffer's
    // length, the clock step is taken unless the buffer closes the file, then processing.
    void HandOver(bool takesClockStep = true)
    {
        AdvanceSignalClock(2048);
        if (takesClockStep) StampTime();
        ProcessBlock(DataOutput.DataFile, &Header);
    }

    static std::vector<uint8_t> ReadBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(BlockDriverTest, BuffersStartAtTheCentreValueAndOnlyBelowTheSlotCount)
{
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_NE(ChannelBufferSet[slot], nullptr);
        EXPECT_EQ(ChannelBufferSet[slot][0], 2048);
        EXPECT_EQ(ChannelBufferSet[slot][2 * 256 - 1], 2048);
    }
    for (int slot = 4; slot < CHANNEL_SLOTS; ++slot) EXPECT_EQ(ChannelBufferSet[slot], nullptr);
}

TEST_F(BlockDriverTest, RecordsCompleteEveryNOverFourRBuffers)
{
    for (int16_t blockSize : {128, 256, 512, 1024}) {
        for (int16_t rateFactor : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "N " << blockSize << " R " << rateFactor);
            Configure(blockSize, rateFactor);
            OpenDataFile();
            const long headers = ftell(DataOutput.DataFile);
            const int perRecord = BuffersPerRecord();
            std::vector<int> completedAt;
            for (int buffer = 1; buffer <= 3 * perRecord; ++buffer) {
                const size_t before = TriggerVisits.size();
                HandOver();
                if (TriggerVisits.size() != before) completedAt.push_back(buffer);
                EXPECT_EQ(BlockCounter, buffer % perRecord);
            }
            EXPECT_EQ(completedAt, (std::vector<int>{perRecord, 2 * perRecord, 3 * perRecord}));
            EXPECT_EQ(ftell(DataOutput.DataFile), headers + 3 * static_cast<long>(RecordBytes()));
            ASSERT_EQ(CloseDataFile(), 0);
        }
    }
}

TEST_F(BlockDriverTest, HeaderBeforeTriggerAndActiveSlotsDataAfterIt)
{
    Configure(128, 2);  // 16 buffers of 8 samples per record
    OpenDataFile();
    const long headers = ftell(DataOutput.DataFile);
    for (int buffer = 0; buffer < 16; ++buffer) HandOver();
    ASSERT_EQ(CloseDataFile(), 0);

    // The trigger ran once, with the header written and no channel data yet, the counter
    // back at 0 and the whole record in the buffers.
    ASSERT_EQ(TriggerVisits.size(), 1u);
    EXPECT_EQ(TriggerVisits[0].FileLength, headers + 44);
    EXPECT_EQ(TriggerVisits[0].BlockCounter, 0);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(TriggerVisits[0].LastSample[slot], MarkOf(15, slot));

    // Status, then recorders, were asked to repaint after the header and before the trigger.
    ASSERT_EQ(SentToNotification.size(), 2u);
    EXPECT_EQ(SentToNotification[0].Message, NW_REPAINT_STATUS);
    EXPECT_EQ(SentToNotification[1].Message, NW_REPAINT_RECORDERS);
    for (const Sent& s : SentToNotification) {
        EXPECT_EQ(s.FileLength, headers + 44);
        EXPECT_EQ(s.TriggerVisitsBefore, 0u);
    }

    // The data: slots 0, 1 and 3, each block whole; slot 2 demodulated but not written.
    const std::vector<uint8_t> bytes = ReadBytes(ResolvePath(DataOutput.DataFileName));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(headers) + RecordBytes());
    const uint8_t* data = bytes.data() + headers + 44;
    const int written[] = {0, 1, 3};
    for (int block = 0; block < 3; ++block) {
        for (int j = 0; j < 128; ++j) {
            ASSERT_EQ(GetInt16(data + block * 256 + 2 * j), MarkOf(j / 8, written[block]))
                << "block " << block << " sample " << j;
        }
    }
    EXPECT_EQ(ChannelBufferSet[2][127], MarkOf(15, 2));
}

TEST_F(BlockDriverTest, RecordBegunBeforeARotationIsFinishedWholeInTheNextFile)
{
    Configure(128, 1);  // 32 buffers per record
    OpenDataFile();
    const std::string first = DataOutput.DataFileName;
    for (int buffer = 0; buffer < 20; ++buffer) HandOver();
    // The WAV writer's closing buffer, then the file closes.
    HandOver(false);
    ASSERT_EQ(CloseDataFile(), 0);
    EXPECT_EQ(BlockCounter, 21);

    OpenDataFile();
    for (int buffer = 21; buffer < 32; ++buffer) HandOver();
    EXPECT_EQ(BlockCounter, 0);
    ASSERT_EQ(CloseDataFile(), 0);

    EXPECT_EQ(ReadBytes(ResolvePath(first.c_str())).size(), 3u * 88u);
    const std::vector<uint8_t> second = ReadBytes(ResolvePath(DataOutput.DataFileName));
    ASSERT_EQ(second.size(), 3u * 88u + RecordBytes());
    const uint8_t* slot0 = second.data() + 3 * 88 + 44;
    for (int j = 0; j < 128; ++j) ASSERT_EQ(GetInt16(slot0 + 2 * j), MarkOf(j / 4, 0)) << j;
}

TEST_F(BlockDriverTest, RecordsWithoutAFileAreDiscardedAndProcessingGoesOn)
{
    Configure(128, 4);  // 8 buffers per record
    for (int buffer = 0; buffer < 16; ++buffer) HandOver();
    EXPECT_EQ(TriggerVisits.size(), 2u);
    EXPECT_EQ(TriggerVisits[1].FileLength, -1);
    EXPECT_EQ(BlockCounter, 0);
    EXPECT_FALSE(DataOutputFailed());
}

// While capture runs, a record completed after a rotation has closed one file and before
// the next is opened (buffers queued ahead of the open request) opens that next file
// itself; the open request then finds it open.
TEST_F(BlockDriverTest, RecordCompletedBetweenTwoFilesGoesToTheNextFile)
{
    Configure(128, 4);  // 8 buffers per record
    Engine.Capturing = 1;
    OpenDataFile();
    const std::string first = DataOutput.DataFileName;
    for (int buffer = 0; buffer < 11; ++buffer) HandOver();
    HandOver(false);  // the rotation's closing buffer
    ASSERT_EQ(CloseDataFile(), 0);
    for (int buffer = 12; buffer < 24; ++buffer) HandOver();

    ASSERT_NE(DataOutput.DataFile, nullptr);
    const std::string second = DataOutput.DataFileName;
    EXPECT_NE(second, first);
    ASSERT_EQ(CloseDataFile(), 0);
    EXPECT_EQ(ReadBytes(ResolvePath(first.c_str())).size(), 3u * 88u + RecordBytes());
    const std::vector<uint8_t> bytes = ReadBytes(ResolvePath(second.c_str()));
    ASSERT_EQ(bytes.size(), 3u * 88u + 2 * RecordBytes());
    const double recordSeconds = 128 / Configuration.DigitizationRate;
    EXPECT_DOUBLE_EQ(GetFloat64(bytes.data() + 3 * 88 + 16), kStartSeconds + std::round(100 * recordSeconds) / 100);
}

// Records are stamped with the time of their first sample, on the signal clock, to the
// nearest centisecond.
TEST_F(BlockDriverTest, RecordStartTimesFollowTheFirstSampleOfEachRecord)
{
    struct Case {
        int16_t blockSize, rateFactor;
    } cases[] = {{128, 1}, {512, 1}, {1024, 2}, {256, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.blockSize << " R " << c.rateFactor);
        Configure(c.blockSize, c.rateFactor);
        UseSignalClock(kStartSeconds, 0);
        OpenDataFile();
        const long headers = ftell(DataOutput.DataFile);
        const int perRecord = BuffersPerRecord();
        for (int buffer = 0; buffer < 4 * perRecord; ++buffer) {
            // The first buffer of the third record closes a file and takes no clock step.
            HandOver(buffer != 2 * perRecord);
        }
        EXPECT_NE(std::string(DataOutput.TimeText), "13:20:0:0") << "the time text follows the clock";
        ASSERT_EQ(CloseDataFile(), 0);

        const std::vector<uint8_t> bytes = ReadBytes(ResolvePath(DataOutput.DataFileName));
        ASSERT_EQ(bytes.size(), static_cast<size_t>(headers) + 4 * RecordBytes());
        const double recordSeconds = c.blockSize / Configuration.DigitizationRate;
        for (int r = 0; r < 4; ++r) {
            const double start = GetFloat64(bytes.data() + headers + r * RecordBytes() + 16);
            const double centiseconds = std::round(100 * r * recordSeconds);
            EXPECT_DOUBLE_EQ(start, kStartSeconds + std::floor(centiseconds / 100) +
                                        std::fmod(centiseconds, 100) / 100)
                << "record " << r;
        }
    }
}

// A write that fails while block processing writes a record leaves the file at its last
// complete record and touches the closed file no more.
TEST_F(BlockDriverTest, FailedWriteInARecordEndsInTheAbortPath)
{
    Configure(256, 4);  // 16 buffers per record of 44 + 1536 bytes
    OpenDataFile();
    const long headers = ftell(DataOutput.DataFile);
    const fs::path file = ResolvePath(DataOutput.DataFileName);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(headers) + RecordBytes() + 1000;
    setrlimit(RLIMIT_FSIZE, &limited);
    for (int buffer = 0; buffer < 48; ++buffer) HandOver();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(DataOutputFailed());
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_EQ(TriggerVisits.size(), 3u) << "processing itself goes on";
    EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(headers) + RecordBytes());
}

}  // namespace
