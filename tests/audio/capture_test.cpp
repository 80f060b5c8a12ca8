#include <algorithm>

#include "audio/buffer_pool.h"
#include "output/data_output.h"
#include "engine_fixture.h"

namespace {

const Bytes FortySixByteRecording = [] {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, 38);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<unsigned char>(c));
    Put32(b, 18);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 44100);
    Put32(b, 176400);
    Put16(b, 4);
    Put16(b, 16);
    Put16(b, 0);
    for (char c : std::string("data")) b.push_back(static_cast<unsigned char>(c));
    Put32(b, 0);
    return b;
}();

class Capture : public EngineTest {
protected:
    void OpenAndStart(size_t buffersInFile = 200) {
        UseCaptureFile(Pattern(buffersInFile * 8192));
        const FormatDesc record = {16, 2, 44100};
        SetCaptureFormat(&record);
        ASSERT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
        ASSERT_EQ(CaptureStart(), ENGINE_OK);
        ASSERT_EQ(Engine.CaptureOutstanding, 64);
    }
};

}  // namespace

// A stop while capturing: the first buffer back closes the data file, and one 953 (1, 2)
// follows once everything is back and the recording file is complete. The buffers the
// reset hands back hold no new audio past their recorded bytes (the rest is what they held
// before), so none of them is processed: old audio would reach the trigger.
TEST_F(Capture, StopDrainsEveryBufferAndPostsOneNotification) {
    OpenAndStart();
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_EQ(Calls.Processed.size(), 3u);
    EXPECT_EQ(Calls.Stamps, 3);
    EXPECT_EQ(Calls.Processed[0], Engine.CapturePool.Header[0]);
    EXPECT_EQ(Calls.Processed[2], Engine.CapturePool.Header[2]);
    EXPECT_EQ(Engine.CaptureOutstanding, 64) << "each buffer went back to the device";

    CloseRequest = 1;  // as the main window's Stop does before stopping the device
    ASSERT_EQ(CaptureStop(), ENGINE_OK);
    EXPECT_FALSE(Engine.Capturing);
    EXPECT_EQ(EngineShutdown(), ENGINE_FAILED) << "the device is still open";
    Drain();

    EXPECT_EQ(Calls.Processed.size(), 3u) << "part-filled and empty buffers are not processed";
    EXPECT_EQ(Calls.Stamps, 3);
    EXPECT_EQ(Calls.DataFilesClosed, 1);
    EXPECT_EQ(Calls.TriggerResets, 1);
    EXPECT_EQ(CloseRequest, 0);
    EXPECT_TRUE(PostedOf(WM_COMMAND).empty()) << "no next data file during a stop";
    auto notes = PostedOf(MM_MCINOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].WParam, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(notes[0].LParam, 2);
    EXPECT_EQ(notes[0].CaptureOutstanding, 0);
    EXPECT_EQ(notes[0].RecordFileBytes, 46u);
    EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording);

    EXPECT_EQ(EngineShutdown(), ENGINE_FAILED) << "drained but not yet closed";
    EXPECT_EQ(CaptureClose(), ENGINE_OK);
    EXPECT_FALSE(Engine.CapturePool.Allocated);
    EXPECT_TRUE(IsWindow(Engine.NotificationWindow));
}

// A rotation while capture runs: the buffer after the request is processed into the old
// file, closes it, and the main window is asked for the next one.
TEST_F(Capture, RotationClosesWithTheNextBufferAndAsksForTheNextFile) {
    OpenAndStart();
    Step();
    CloseRequest = 1;
    Step();
    EXPECT_EQ(Calls.Processed.size(), 2u);
    EXPECT_EQ(Calls.Stamps, 1);
    EXPECT_EQ(Calls.DataFilesClosed, 1);
    auto commands = PostedOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].WParam, 1020u);
    Step();
    EXPECT_EQ(Calls.Stamps, 2);
}

// Audio the card lost: the data file ends with its records from before the loss, the
// record being gathered and the buffer holding the jump are dropped, and the next file
// is asked for. Between a close and the next open nothing more is asked for.
TEST_F(Capture, LostAudioEndsTheFileAndDropsTheRecordInProgress) {
    OpenAndStart();
    Step();
    FILE* open = tmpfile();
    ASSERT_NE(open, nullptr);
    DataOutput.DataFile = open;
    CloseRequest = 1;  // a rotation already asked for is served by the same close
    std::vector<char> data(8192);
    WAVEHDR jump{};
    jump.lpData = data.data();
    jump.dwBufferLength = jump.dwBytesRecorded = 8192;
    jump.reserved = 5000;  // what the wave service marks for lost frames
    EXPECT_EQ(RecordFile(RECORD_BUFFER, nullptr, &jump), ENGINE_OK);
    Drain();
    EXPECT_EQ(Calls.Processed.size(), 1u);
    EXPECT_EQ(Calls.DataFilesClosed, 1);
    EXPECT_EQ(Calls.TriggerResets, 1);
    EXPECT_EQ(Calls.RecordsDiscarded, 1);
    EXPECT_EQ(CloseRequest, 0);
    auto commands = PostedOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].WParam, 1020u);

    DataOutput.DataFile = nullptr;
    EXPECT_EQ(RecordFile(RECORD_BUFFER, nullptr, &jump), ENGINE_OK);
    Drain();
    EXPECT_EQ(Calls.DataFilesClosed, 1);
    EXPECT_EQ(Calls.RecordsDiscarded, 2);
    EXPECT_EQ(PostedOf(WM_COMMAND).size(), 1u);
    // A failed close still ends the capture.
    DataOutput.DataFile = open;
    Calls.CloseResult = 1;
    EXPECT_EQ(RecordFile(RECORD_BUFFER, nullptr, &jump), ENGINE_ABORT);
    DataOutput.DataFile = nullptr;
    fclose(open);
}

// A data-file failure ends the capture: that buffer is not queued again, the rest come
// back and are dropped, and one 953 (4, 2) follows with the recording file complete.
TEST_F(Capture, AbortDropsTheRestAndPostsOneAbortedNotification) {
    OpenAndStart();
    Step();
    Step();
    Calls.DataFilesFailed = true;
    Step();
    EXPECT_FALSE(Engine.Capturing);
    EXPECT_TRUE(Engine.CaptureAborted);
    Drain();
    EXPECT_EQ(Calls.Processed.size(), 3u) << "nothing after the failing buffer is processed";
    auto notes = PostedOf(MM_MCINOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].WParam, MCI_NOTIFY_ABORTED);
    EXPECT_EQ(notes[0].LParam, 2);
    EXPECT_EQ(notes[0].CaptureOutstanding, 0);
    EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording);
    EXPECT_EQ(CaptureClose(), ENGINE_OK);
}

// A data file that cannot be closed (its last write failed) also ends the capture, here
// during a stop's drain: the remaining buffers are dropped and the end is the aborted one.
TEST_F(Capture, FailedCloseDuringStopEndsAsAborted) {
    OpenAndStart();
    Step();
    CloseRequest = 1;
    Calls.CloseResult = 1;
    ASSERT_EQ(CaptureStop(), ENGINE_OK);
    Drain();
    EXPECT_EQ(Calls.Processed.size(), 1u);
    EXPECT_EQ(Calls.DataFilesClosed, 1);
    auto notes = PostedOf(MM_MCINOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].WParam, MCI_NOTIFY_ABORTED);
}

// The abort comes on the only buffer still out: no other buffer will return to end the
// drain, so it ends at once, closing the recording file and posting 953 (4, 2).
TEST_F(Capture, AbortWithNothingElseOutstandingEndsTheDrainAtOnce) {
    OpenAndStart();
    Engine.CaptureOutstanding = 1;  // as if every other buffer had been lost to the device
    Calls.DataFilesFailed = true;
    Step();
    EXPECT_EQ(Calls.Processed.size(), 1u);
    auto notes = PostedOf(MM_MCINOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].WParam, MCI_NOTIFY_ABORTED);
    EXPECT_EQ(notes[0].LParam, 2);
    EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording);
    Drain();
    EXPECT_EQ(PostedOf(MM_MCINOTIFY).size(), 1u) << "the 63 handed back by the reset add nothing";
}

TEST_F(Capture, WrongStateCallsAreRefusedAndChangeNothing) {
    UseCaptureFile(Pattern(8 * 8192));
    EXPECT_EQ(CaptureStart(), ENGINE_FAILED) << "not open";
    EXPECT_EQ(CaptureStop(), ENGINE_FAILED);
    ASSERT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
    HWAVEIN device = Engine.CaptureDevice;
    WAVEHDR* first = Engine.CapturePool.Header[0];
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_FAILED);
    EXPECT_EQ(Engine.CaptureDevice, device);
    EXPECT_EQ(Engine.CapturePool.Header[0], first);
    EXPECT_EQ(CaptureStop(), ENGINE_FAILED) << "open but not started";
    EXPECT_EQ(EngineShutdown(), ENGINE_FAILED);
    EXPECT_TRUE(Boxes().empty());

    // The format as opened: PCM with the alignment and rate worked out.
    EXPECT_EQ(Engine.CaptureFormat.wFormatTag, 1);
    EXPECT_EQ(Engine.CaptureFormat.nBlockAlign, 4);
    EXPECT_EQ(Engine.CaptureFormat.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(Engine.CaptureFormat.cbSize, 0);

    // Closed without ever starting: the recording file is finished, not left open.
    EXPECT_EQ(CaptureClose(), ENGINE_OK);
    EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording);
}

// The device cannot be had (a format it refuses): busy, with no message, and nothing
// left open or allocated, so a later open works.
TEST_F(Capture, BusyDeviceLeavesNothingBehind) {
    UseCaptureFile(Pattern(8 * 8192));
    const FormatDesc odd = {16, 2, 22050};
    SetCaptureFormat(&odd);
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_DEVICE_BUSY);
    EXPECT_FALSE(Engine.CaptureDeviceOpen);
    EXPECT_FALSE(Engine.CapturePool.Allocated);
    EXPECT_TRUE(Boxes().empty());
    const FormatDesc record = {16, 2, 44100};
    SetCaptureFormat(&record);
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
}

// The recording file cannot be created: its message, the device closed again and the
// pool freed.
TEST_F(Capture, RecordingFileThatCannotBeCreatedClosesTheDevice) {
    UseCaptureFile(Pattern(8 * 8192));
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, (Dir + "/no/such/dir/record.wav").c_str()), ENGINE_FAILED);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error Messages] Cannot create input file!"});
    EXPECT_FALSE(Engine.CaptureDeviceOpen);
    EXPECT_FALSE(Engine.CapturePool.Allocated);
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
}

// Memory for the pool cannot be had, at the first or the last piece: the open fails with
// a message, no header is touched, and nothing stays allocated or open.
TEST_F(Capture, PoolWithoutMemoryFailsTheOpen) {
    UseCaptureFile(Pattern(8 * 8192));
    for (int granted : {1, 2 * POOL_BUFFERS - 1}) {
        FailGlobalAllocAfter(granted);
        EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_FAILED);
        FailGlobalAllocAfter(0);
        EXPECT_FALSE(Engine.CaptureDeviceOpen);
        EXPECT_FALSE(Engine.CapturePool.Allocated);
        for (int i = 0; i < POOL_BUFFERS; ++i) EXPECT_EQ(Engine.CapturePool.Header[i], nullptr);
    }
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK) << "the device was never left open";
}

// A start that fails part-way hands the buffers already queued back before the caller
// closes and frees the pool; their completions then reach nothing: no processing, no
// notification, and the next Run works.
TEST_F(Capture, FailedStartHandsBuffersBackBeforeThePoolIsFreed) {
    struct Case {
        WaveCall Fails;
        const char* Box;
    } cases[] = {{WAVE_CALL_IN_ADD, "[Error Messages] WaveInAddBuffer Error"},
                 {WAVE_CALL_IN_PREPARE, "[Error Messages] WaveInPrepareHeader Error"}};
    UseCaptureFile(Pattern(8 * 8192));
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
        FailWaveCallAfter(c.Fails, 10);
        EXPECT_EQ(CaptureStart(), ENGINE_FAILED);
        ClearWaveFaults();
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.Box});
        EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording) << "the recording file was closed";
        EXPECT_FALSE(Engine.Capturing);
        EXPECT_EQ(CaptureClose(), ENGINE_OK);  // as the main window does
        Drain();
        for (int i = 0; i < 5; ++i) Step();
        EXPECT_TRUE(Calls.Processed.empty());
        EXPECT_TRUE(PostedOf(MM_MCINOTIFY).empty());
    }
    ASSERT_EQ(CaptureOpen(WAVE_MAPPER, RecordPath().c_str()), ENGINE_OK);
    ASSERT_EQ(CaptureStart(), ENGINE_OK);
    Step();
    EXPECT_EQ(Calls.Processed.size(), 1u);
}

// A failed reset: the recording file is closed, the message shown, and capture goes on.
TEST_F(Capture, FailedResetKeepsCapturing) {
    OpenAndStart();
    FailWaveCallAfter(WAVE_CALL_IN_RESET, 0);
    EXPECT_EQ(CaptureStop(), ENGINE_FAILED);
    ClearWaveFaults();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error Messages] Cannot Reset Wave Device!"});
    EXPECT_TRUE(Engine.Capturing);
    EXPECT_EQ(ReadBytes(RecordPath()), FortySixByteRecording);
    ASSERT_EQ(CaptureStop(), ENGINE_OK);
    Drain();
    EXPECT_EQ(PostedOf(MM_MCINOTIFY).size(), 1u);
}

// The five relays reach the main window as posts, in the order they were sent.
TEST_F(Capture, RelaysArePostedInTheOrderSent) {
    const UINT sent[] = {NW_REPAINT_STATUS, NW_REPAINT_RECORDERS, NW_ROTATE_DATA_FILE, NW_EVENT_ALARM,
                         NW_OPEN_NEXT_DATA_FILE, NW_REPAINT_STATUS};
    for (UINT m : sent) EXPECT_EQ(SendMessageA(Engine.NotificationWindow, m, 0, 0), 1);
    EXPECT_TRUE(Posted.empty()) << "relays are posted, not sent";
    Drain();
    struct Expected {
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
    } expected[] = {{WM_PAINT, 0, 0},         {3037, 0, 0},           {WM_COMMAND, 1019, 0},
                    {WM_COMMAND, 3039, 1},    {WM_COMMAND, 1020, 0},  {WM_PAINT, 0, 0}};
    ASSERT_EQ(Posted.size(), std::size(expected));
    for (size_t i = 0; i < Posted.size(); ++i) {
        EXPECT_EQ(Posted[i].Message, expected[i].Message) << i;
        EXPECT_EQ(Posted[i].WParam, expected[i].WParam) << i;
        EXPECT_EQ(Posted[i].LParam, expected[i].LParam) << i;
    }
}

TEST_F(Capture, SecondEngineStartChangesNothing) {
    HWND window = Engine.NotificationWindow;
    EXPECT_EQ(EngineStart(nullptr, nullptr), ENGINE_FAILED);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error Messages] VAZEVI have been initialised!"});
    EXPECT_EQ(Engine.NotificationWindow, window);
    EXPECT_EQ(Engine.MainWindow, Main);
}
