// The whole capture chain without the shell: a telemetry recording played into the line
// input through wav: in fast mode with the signal clock, the real block processing, data
// files and trigger behind the engine, and a stand-in main window that does what the
// operator's Run and Stop do. The data file must hold the demodulated records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../riff_fixture.h"
#include "audio/engine.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "dsp/block_driver.h"
#include "output/data_output.h"
#include "output/suds_layout.h"
#include "platform/backends/telemetry_synth.h"
#include "platform/platform.h"
#include "shell/commands.h"

namespace fs = std::filesystem;

namespace {

constexpr int BLOCKSIZE = 256;
constexpr int FULL_BUFFERS = 3 * 64 + 10;  // three records and some
constexpr int TAIL_FRAMES = 100;           // a partly filled last buffer
constexpr double DEVIATION_HZ = 62.5;      // a quarter of full scale: 2048 +- 1024

int Notifications = 0;
WPARAM LastNotification = 0;

// What the shell's main window does with the engine's requests.
LRESULT StandInMain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == IDM_ROTATE_DATA_FILE) RequestClose();
    else if (msg == WM_COMMAND && wParam == IDM_OPEN_NEXT_DATA_FILE) OpenDataFile();
    else if (msg == WM_COMMAND && wParam == IDM_STOP_AND_EXIT) {
        RequestClose();
        CaptureStop();
    } else if (msg == MM_MCINOTIFY && lParam == 2) {
        ++Notifications;
        LastNotification = wParam;
        CaptureClose();
        PostQuitMessage(0);
    } else if (msg == WM_PAINT || msg == MSG_REPAINT_RECORDERS) {
        return DefWindowProcA(hwnd, WM_PAINT, 0, 0);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MainWindow = nullptr;
void SourceEnded() { PostMessageA(MainWindow, WM_COMMAND, IDM_STOP_AND_EXIT, 0); }

Bytes SynthesizedTelemetry() {
    SynthSlot slots[2] = {{1, 680.0, SYNTH_CONST, {DEVIATION_HZ, 0}}, {2, 680.0, SYNTH_CONST, {-DEVIATION_HZ, 0}}};
    TelemetrySynth synth{};
    EXPECT_TRUE(TelemetrySynthInit(synth, slots, 2, 7, 0.0));
    const int frames = FULL_BUFFERS * 2048 + TAIL_FRAMES;
    std::vector<int16_t> samples(frames * 2);
    TelemetrySynthGenerate(synth, samples.data(), frames);
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

void TwoChannelConfiguration() {
    ResetConfigurationRecord();
    Configuration.ChannelBlocksize = BLOCKSIZE;
    Configuration.DigitizationRate = 86.1328125;
    Configuration.RateFactor = 1;
    Configuration.PreEventTime = 10;
    std::strcpy(Configuration.NetworkName, "tst");
    std::strcpy(Configuration.StationNames[0], "AAA");
    std::strcpy(Configuration.StationNames[1], "BBB");
    Configuration.ChannelActive[0] = 1;
    Configuration.ChannelActive[1] = 2;
    Configuration.ChannelGain[0] = 1;
    Configuration.ChannelGain[1] = 1;
    Configuration.VcoIndex[0][0] = 0;  // 680 Hz on both lines
    Configuration.VcoIndex[1][0] = 0;
    DeriveChannelCounts();
    DeriveDisplayCounts();
}

double Mean(const uint8_t* samples, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += GetInt16(samples + 2 * i);
    return sum / count;
}

}  // namespace

TEST(CaptureChain, RecordingThroughTheEngineEndsInDataFilesOfDemodulatedRecords) {
    const fs::path root = ScratchDirectory("chain");
    SetDriveRoot(root.string());
    const std::string recording = (root / "line.wav").string();
    WriteLineWav(recording, SynthesizedTelemetry());
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(("wav:" + recording).c_str(), "null", true, &error)) << error;
    SetCaptureEndHandler(SourceEnded);
    int64_t startSeconds = 0;
    int startMilliseconds = 0;
    ASSERT_TRUE(ParseIsoTime("2026-04-12T10:03:00Z", &startSeconds, &startMilliseconds));
    UseSignalClock(startSeconds, startMilliseconds);

    TwoChannelConfiguration();
    ASSERT_EQ(AllocateChannelBuffers(), 0);
    WNDCLASSA wc{};
    wc.lpfnWndProc = StandInMain;
    wc.lpszClassName = "ChainTestMain";
    RegisterClassA(&wc);
    MainWindow = CreateWindowExA(0, "ChainTestMain", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_EQ(EngineStart(MainWindow, GetModuleHandleA(nullptr)), ENGINE_OK);

    // Run, as the menu command does it.
    StampTime();
    OpenDataFile();
    ASSERT_FALSE(DataOutputFailed());
    const FormatDesc recordFormat = {16, 2, 44100};
    SetCaptureFormat(&recordFormat);
    const std::string recordWav = (root / "record.wav").string();
    ASSERT_EQ(CaptureOpen(WAVE_MAPPER, recordWav.c_str()), ENGINE_OK);
    ASSERT_EQ(CaptureStart(), ENGINE_OK);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);

    EXPECT_EQ(Notifications, 1);
    EXPECT_EQ(LastNotification, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_FALSE(Engine.CaptureDeviceOpen);
    EXPECT_EQ(EngineShutdown(), ENGINE_OK);
    EXPECT_EQ(ReadBytes(recordWav).size(), 46u);

    std::vector<fs::path> dataFiles;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".tst") dataFiles.push_back(entry.path());
    ASSERT_EQ(dataFiles.size(), 1u);
    const Bytes data = ReadBytes(dataFiles[0].string());

    // The full buffers and the partly filled one processed before the stop closed the
    // file: whole records only, each of two channels.
    const int records = (FULL_BUFFERS + 1) * 4 / BLOCKSIZE;
    const size_t recordBytes = SUDS_RECORD_HEADER_BYTES + 2 * BLOCKSIZE * 2;
    ASSERT_EQ(data.size(), 2 * SUDS_CHANNEL_HEADER_BYTES + records * recordBytes);
    for (int r = 0; r < records; ++r) {
        const uint8_t* record = data.data() + 2 * SUDS_CHANNEL_HEADER_BYTES + r * recordBytes;
        const double start = GetFloat64(record + SUDS_TAG_BYTES + 4);
        EXPECT_NEAR(start - static_cast<double>(startSeconds), r * BLOCKSIZE / 86.1328125, 0.1) << r;
        EXPECT_EQ(GetInt16(record + SUDS_TAG_BYTES + 14), 2);
        if (r == 0) continue;  // the filters settle during the first record
        const uint8_t* samples = record + SUDS_RECORD_HEADER_BYTES;
        EXPECT_NEAR(Mean(samples, BLOCKSIZE), 2048 + 1024, 40) << "channel 1, record " << r;
        EXPECT_NEAR(Mean(samples + 2 * BLOCKSIZE, BLOCKSIZE), 2048 - 1024, 40) << "channel 2, record " << r;
    }
}
