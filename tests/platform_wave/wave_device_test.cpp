#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "../audio/riff_fixture.h"
#include "platform/platform.h"

namespace {

const std::string Dir = ScratchDirectory("wave");

struct Finished {
    UINT Message;
    WAVEHDR* Header;
    DWORD Bytes;
};
std::vector<Finished> Returned;

LRESULT CallbackProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_WIM_DATA || msg == MM_WOM_DONE) {
        auto* h = reinterpret_cast<WAVEHDR*>(lParam);
        Returned.push_back({msg, h, h->dwBytesRecorded});
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND CallbackWindow() {
    static HWND window = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = CallbackProc;
        wc.lpszClassName = "WaveTestCallback";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "WaveTestCallback", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                               nullptr);
    }();
    return window;
}

void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

int EndCalls = 0;
void CountEnd() { ++EndCalls; }

const WAVEFORMATEX LineFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

struct Buffers {
    std::vector<std::vector<char>> Data;
    std::vector<WAVEHDR> Headers;
    explicit Buffers(int n, DWORD bytes = 8192) : Data(n, std::vector<char>(bytes)), Headers(n) {
        for (int i = 0; i < n; ++i) Headers[i] = WAVEHDR{Data[i].data(), bytes, 0, 0, 0, 1, nullptr, 0};
    }
};

class WaveDevices : public ::testing::Test {
protected:
    void SetUp() override {
        Returned.clear();
        EndCalls = 0;
        SetCaptureEndHandler(CountEnd);
        Drain();
    }
    void TearDown() override {
        ClearWaveFaults();
        UseSystemClock();
        Drain();
    }
};

}  // namespace

// A capture file must be what the line input delivers; anything else is refused with a
// sentence that says what the file holds.
TEST_F(WaveDevices, CaptureFileMustHoldLineFormat) {
    struct Case {
        Bytes File;
        const char* Says;
    } cases[] = {
        {RiffFile({FormatChunk(1, 2, 22050, 16), DataChunk(Pattern(64))}), "22050 Hz, 2 channels, 16-bit PCM"},
        {RiffFile({FormatChunk(1, 1, 44100, 16), DataChunk(Pattern(64))}), "44100 Hz, 1 channel, 16-bit PCM"},
        {RiffFile({FormatChunk(1, 2, 44100, 8), DataChunk(Pattern(64))}), "44100 Hz, 2 channels, 8-bit PCM"},
        {RiffFile({FormatChunk(3, 2, 44100, 32), DataChunk(Pattern(64))}), "format tag 0x0003"},
        {Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'}, "not a RIFF WAVE file"},
        {RiffFile({DataChunk(Pattern(64)), FormatChunk(1, 2, 44100, 16)}), "before its format chunk"},
    };
    for (const Case& c : cases) {
        const std::string path = Dir + "/refused.wav";
        WriteBytes(path, c.File);
        std::string error;
        EXPECT_FALSE(ConfigureWaveDevices(("wav:" + path).c_str(), nullptr, true, &error));
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(ConfigureWaveDevices("tape:x", nullptr, true, &error));
    EXPECT_FALSE(ConfigureWaveDevices(nullptr, "wav:", true, &error));
    WriteLineWav(Dir + "/good.wav", Pattern(64));
    EXPECT_TRUE(ConfigureWaveDevices(("wav:" + Dir + "/good.wav").c_str(), "null", true, &error)) << error;
}

// Fast mode: each round of idle work fills and posts the next buffer, in queue order,
// and moves the signal clock by the buffer's frames. When the file runs out the partly
// filled buffer stays queued, the end handler runs once, and the reset hands it back
// first with its byte count, then the empty one.
TEST_F(WaveDevices, FastCaptureDeliversInOrderAndResetReturnsThePartialBufferFirst) {
    const Bytes samples = Pattern(2 * 8192 + 4096);
    WriteLineWav(Dir + "/capture.wav", samples);
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(("wav:" + Dir + "/capture.wav").c_str(), "null", true, &error)) << error;
    UseSignalClock(0, 0);

    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &LineFormat, reinterpret_cast<DWORD_PTR>(CallbackWindow()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    Buffers b(4);
    for (WAVEHDR& h : b.Headers) {
        ASSERT_EQ(waveInPrepareHeader(in, &h, 32), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &h, 32), MMSYSERR_NOERROR);
    }
    EXPECT_FALSE(PumpWaveDevices()) << "nothing is captured before the start";
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);

    for (int i = 0; i < 3; ++i) {
        PumpWaveDevices();
        Drain();
    }
    ASSERT_EQ(Returned.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Returned[i].Message, MM_WIM_DATA);
        EXPECT_EQ(Returned[i].Header, &b.Headers[i]);
        EXPECT_EQ(Returned[i].Bytes, 8192u);
        EXPECT_EQ(std::memcmp(b.Data[i].data(), samples.data() + 8192 * i, 8192), 0);
        EXPECT_EQ(b.Headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_EQ(EndCalls, 1);
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wMilliseconds, 4096 * 1000 / 44100);
    EXPECT_FALSE(PumpWaveDevices());
    EXPECT_EQ(EndCalls, 1);

    EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING) << "buffers are still queued";
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    Drain();
    ASSERT_EQ(Returned.size(), 4u);
    EXPECT_EQ(Returned[2].Header, &b.Headers[2]);
    EXPECT_EQ(Returned[2].Bytes, 4096u);
    EXPECT_EQ(std::memcmp(b.Data[2].data(), samples.data() + 16384, 4096), 0);
    EXPECT_EQ(Returned[3].Header, &b.Headers[3]);
    EXPECT_EQ(Returned[3].Bytes, 0u);
    for (WAVEHDR& h : b.Headers) EXPECT_EQ(waveInUnprepareHeader(in, &h, 32), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// One capture device at a time, as a card that is in use; a format the line input does
// not deliver is refused; queueing rules of the headers.
TEST_F(WaveDevices, OpenRefusalsAndHeaderRules) {
    WriteLineWav(Dir + "/rules.wav", Pattern(8192));
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(("wav:" + Dir + "/rules.wav").c_str(), "null", true, &error)) << error;
    const DWORD_PTR cb = reinterpret_cast<DWORD_PTR>(CallbackWindow());

    WAVEFORMATEX mono = LineFormat;
    mono.nChannels = 1;
    HWAVEIN in = nullptr;
    EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &mono, cb, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
    EXPECT_EQ(in, nullptr);
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &LineFormat, cb, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    HWAVEIN second = nullptr;
    EXPECT_EQ(waveInOpen(&second, WAVE_MAPPER, &LineFormat, cb, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);

    Buffers b(1);
    EXPECT_EQ(waveInAddBuffer(in, &b.Headers[0], 32), WAVERR_UNPREPARED);
    ASSERT_EQ(waveInPrepareHeader(in, &b.Headers[0], 32), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &b.Headers[0], 32), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(in, &b.Headers[0], 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(in, &b.Headers[0], 32), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(in, &b.Headers[0], 32), MMSYSERR_INVALHANDLE);
    Drain();
}

// Real time: the device thread fills buffers at the line's rate (never faster), posts
// them in order, and a reset hands back the partly filled head before the empty ones.
TEST_F(WaveDevices, RealTimeCaptureIsPacedAndResetKeepsOrder) {
    WriteLineWav(Dir + "/realtime.wav", Pattern(20 * 8192));
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(("wav:" + Dir + "/realtime.wav").c_str(), "null", false, &error)) << error;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &LineFormat, reinterpret_cast<DWORD_PTR>(CallbackWindow()), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    Buffers b(6);
    for (WAVEHDR& h : b.Headers) {
        waveInPrepareHeader(in, &h, 32);
        waveInAddBuffer(in, &h, 32);
    }
    const auto start = std::chrono::steady_clock::now();
    waveInStart(in);
    MSG msg;
    while (Returned.size() < 2 && GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 2 * 2048 / 44100.0 - 0.005) << "two buffers cannot come faster than the line";

    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    Drain();
    ASSERT_EQ(Returned.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Returned[i].Header, &b.Headers[i]);
    EXPECT_LT(Returned[2].Bytes, 8192u);
    EXPECT_EQ(Returned[2].Bytes % 4, 0u);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(Returned[i].Bytes, 0u);
    EXPECT_EQ(std::memcmp(b.Data[1].data(), Pattern(2 * 8192).data() + 8192, 8192), 0);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// The wav: sink records exactly the bytes played, buffer lengths as given, in a WAV
// file of the played format; a reset hands back what was not yet played.
TEST_F(WaveDevices, WavSinkRecordsWhatIsPlayed) {
    const std::string sink = Dir + "/sink.wav";
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(nullptr, ("wav:" + sink).c_str(), true, &error)) << error;
    const WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &mono, reinterpret_cast<DWORD_PTR>(CallbackWindow()), 0,
                          CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    const Bytes played = Pattern(8192 + 3000);
    Buffers b(3);
    std::memcpy(b.Data[0].data(), played.data(), 8192);
    std::memcpy(b.Data[1].data(), played.data() + 8192, 3000);
    b.Headers[1].dwBufferLength = 3000;
    for (WAVEHDR& h : b.Headers) {
        ASSERT_EQ(waveOutPrepareHeader(out, &h, 32), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &h, 32), MMSYSERR_NOERROR);
    }
    PumpWaveDevices();
    PumpWaveDevices();
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    Drain();
    ASSERT_EQ(Returned.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Returned[i].Message, MM_WOM_DONE);
        EXPECT_EQ(Returned[i].Header, &b.Headers[i]);
        waveOutUnprepareHeader(out, &b.Headers[i], 32);
    }
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    Bytes expected = RiffFile({FormatChunk(1, 1, 22050, 16, false), DataChunk(played)});
    EXPECT_EQ(ReadBytes(sink), expected);
}

// The synthesizer as a line input: named scenarios only; it fills buffer after buffer
// with telemetry, the same on every open, and never runs out.
TEST_F(WaveDevices, SynthCaptureDeliversRepeatableTelemetry) {
    std::string error;
    EXPECT_FALSE(ConfigureWaveDevices("synth:nonsense", nullptr, true, &error));
    EXPECT_NE(error.find("nonsense"), std::string::npos) << error;
    ASSERT_TRUE(ConfigureWaveDevices("synth:tones", nullptr, true, &error)) << error;

    std::vector<std::vector<char>> runs;
    for (int run = 0; run < 2; ++run) {
        Returned.clear();
        HWAVEIN in = nullptr;
        ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &LineFormat, reinterpret_cast<DWORD_PTR>(CallbackWindow()), 0,
                             CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        Buffers b(3);
        for (WAVEHDR& h : b.Headers) {
            waveInPrepareHeader(in, &h, 32);
            waveInAddBuffer(in, &h, 32);
        }
        waveInStart(in);
        for (int i = 0; i < 3; ++i) PumpWaveDevices();
        Drain();
        ASSERT_EQ(Returned.size(), 3u);
        EXPECT_EQ(EndCalls, 0);
        int loud = 0;
        for (int i = 0; i < 8192; i += 2) loud += std::abs(*reinterpret_cast<int16_t*>(&b.Data[2][i])) > 100;
        EXPECT_GT(loud, 1000) << "subcarriers are on the line";
        runs.push_back(b.Data[2]);
        waveInReset(in);
        Drain();
        EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(runs[0], runs[1]);
}
