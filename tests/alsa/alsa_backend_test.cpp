// The ALSA device backend through the wave service, on PCMs of a test-only ALSA
// configuration: ALSA's file plugin with an infile of synthesized telemetry (over the
// null plugin, or over a card that paces itself in real time and overruns like one),
// and the file plugin writing what is played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/telemetry_synth.h"
#include "platform/backends/wave_alsa.h"
#include "platform/backends/wave_file.h"
#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;
constexpr int SIGNAL_FRAMES = 40 * 2048;
constexpr DWORD BUFFER_BYTES = 8192;

struct Scratch {
    std::string Dir;
    Bytes Signal;  // interleaved 16-bit stereo telemetry, as the line input hears it
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

WAVEFORMATEX Format(WORD channels, DWORD rate, WORD bits, WORD tag = WAVE_FORMAT_PCM) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// Writes the signal, a WAV file of it and the ALSA configuration, once per process.
const Scratch& TestFiles() {
    static Scratch s = [] {
        Scratch s;
        char dir[] = "/tmp/orvex-alsa-XXXXXX";
        if (mkdtemp(dir) == nullptr) abort();
        s.Dir = dir;
        TelemetrySynth synth;
        if (!MakeSynthScenario("tones", 7, synth)) abort();
        std::vector<int16_t> frames(2 * SIGNAL_FRAMES);
        TelemetrySynthGenerate(synth, frames.data(), SIGNAL_FRAMES);
        s.Signal.assign(reinterpret_cast<const char*>(frames.data()),
                        reinterpret_cast<const char*>(frames.data() + frames.size()));
        WriteFile(s.Dir + "/telemetry.raw", s.Signal);
        FILE* wav = fopen((s.Dir + "/telemetry.wav").c_str(), "wb");
        WriteWavHeader(wav, Format(2, 44100, 16), static_cast<uint32_t>(s.Signal.size()));
        fwrite(s.Signal.data(), 1, s.Signal.size(), wav);
        fclose(wav);

        std::ostringstream conf;
        conf << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n"
             << "pcm.null { type null }\n"
             << "pcm.paced { type paced }\n"
             << "pcm.telemetry { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << s.Dir
             << "/telemetry.raw\" format \"raw\" }\n"
             << "pcm.telemetry_paced { type file slave.pcm \"paced\" file \"/dev/null\" infile \"" << s.Dir
             << "/telemetry.raw\" format \"raw\" }\n"
             << "pcm.recorder { type file slave.pcm \"null\" file \"" << s.Dir << "/played.raw\" format \"raw\" }\n";
        std::ofstream(s.Dir + "/asound.conf") << conf.str();
        // No "default" PCM: this is a machine without a sound card.
        setenv("ALSA_CONFIG_PATH", (s.Dir + "/asound.conf").c_str(), 1);
        return s;
    }();
    return s;
}

// The window that receives finished buffers, and a stand-in for the station's main
// window that notes the commands posted to it.
struct Received {
    std::vector<WAVEHDR*> Buffers;
    std::vector<WPARAM> MainCommands;
} Got;

LRESULT SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_WIM_DATA || msg == MM_WOM_DONE) {
        Got.Buffers.push_back(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        Got.MainCommands.push_back(wParam);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* className, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);  // a second registration in the same process is refused, harmlessly
    return CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Dispatches posted messages until `done` or the time is up.
template <typename Done>
bool PumpUntil(Done done, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct BufferSet {
    std::vector<Bytes> Data;
    std::vector<WAVEHDR> Headers;
    explicit BufferSet(int count) : Data(count, Bytes(BUFFER_BYTES)), Headers(count) {
        for (int i = 0; i < count; ++i) {
            Headers[i] = WAVEHDR{};
            Headers[i].lpData = Data[i].data();
            Headers[i].dwBufferLength = BUFFER_BYTES;
        }
    }
};

class AlsaTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestFiles();
        Got = Received{};
        Sink = MakeWindow("AlsaTestSink", SinkProc);
    }
    void TearDown() override {
        DestroyWindow(Sink);
    }

    // Captures `count` buffers through the device `device`, re-queueing each as the
    // station does, then resets and closes the device.
    Bytes Capture(const std::string& device, int count, bool fast) {
        std::string error;
        EXPECT_TRUE(ConfigureWaveDevices(device.c_str(), nullptr, fast, &error)) << error;
        HWAVEIN in = nullptr;
        WAVEFORMATEX f = Format(2, 44100, 16);
        EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        if (in == nullptr) return {};
        BufferSet set(8);
        for (auto& h : set.Headers) {
            waveInPrepareHeader(in, &h, sizeof h);
            waveInAddBuffer(in, &h, sizeof h);
        }
        waveInStart(in);
        Bytes captured;
        int seen = 0;
        PumpUntil(
            [&] {
                if (fast) PumpWaveDevices();
                for (WAVEHDR* h : Got.Buffers) {
                    if (seen++ < count) {
                        captured.insert(captured.end(), h->lpData, h->lpData + h->dwBytesRecorded);
                        waveInAddBuffer(in, h, sizeof *h);
                    }
                }
                Got.Buffers.clear();
                return seen >= count;
            },
            10);
        Got.Buffers.clear();
        waveInReset(in);
        EXPECT_TRUE(PumpUntil([] { return Got.Buffers.size() == 8; }, 1));
        Got.Buffers.clear();
        EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        return captured;
    }

    HWND Sink = nullptr;
};

// The same signal gives the same buffers through the file plugin as through the WAV
// file source, and both are the signal itself.
TEST_F(AlsaTest, FilePluginCaptureMatchesTheWavSource) {
    const Scratch& s = TestFiles();
    const int count = 24;
    Bytes alsa = Capture("alsa:telemetry", count, false);
    Bytes wav = Capture("wav:" + s.Dir + "/telemetry.wav", count, true);
    ASSERT_EQ(alsa.size(), static_cast<size_t>(count) * BUFFER_BYTES);
    ASSERT_EQ(wav.size(), alsa.size());
    EXPECT_TRUE(alsa == wav);
    EXPECT_TRUE(std::equal(alsa.begin(), alsa.end(), s.Signal.begin()));
    EXPECT_EQ(AlsaStatistics.Overruns.load(), 0);
}

// What the device cannot take is refused at open, as a busy or missing card is, so
// the station shows its device dialog.
TEST_F(AlsaTest, OpenRefusesWhatTheDeviceCannotTake) {
    struct Case {
        const char* Pcm;
        WAVEFORMATEX Format;
        MMRESULT Expected;
    } cases[] = {
        {"telemetry_paced", Format(2, 48000, 16), WAVERR_BADFORMAT},      // the card runs at 44100 only
        {"telemetry_paced", Format(1, 44100, 16), WAVERR_BADFORMAT},      // stereo only
        {"telemetry", Format(2, 44100, 32, 3), WAVERR_BADFORMAT},         // float samples
        {"no_such_pcm", Format(2, 44100, 16), MMSYSERR_NODRIVER},
        {"", Format(2, 44100, 16), MMSYSERR_NODRIVER},                    // "default" without a card
    };
    for (const Case& c : cases) {
        std::string error;
        auto capture = MakeAlsaCapture(c.Pcm, &error);
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->Open(c.Format), c.Expected) << c.Pcm << " " << c.Format.nSamplesPerSec;
    }
    // Through the wave service the refusal is an error result and no open device.
    ASSERT_TRUE(ConfigureWaveDevices("alsa", nullptr, false, nullptr));
    HWAVEIN in = nullptr;
    WAVEFORMATEX f = Format(2, 44100, 16);
    EXPECT_NE(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    EXPECT_EQ(in, nullptr);
}

// Playback in the file's own format: what the file plugin writes is what was queued,
// all of it, once the device is closed.
TEST_F(AlsaTest, PlaybackThroughTheFilePluginWritesThePlayedSamples) {
    const Scratch& s = TestFiles();
    for (WAVEFORMATEX f : {Format(1, 22050, 16), Format(2, 44100, 8)}) {
        remove((s.Dir + "/played.raw").c_str());
        ASSERT_TRUE(ConfigureWaveDevices(nullptr, "alsa:recorder", false, nullptr));
        HWAVEOUT out = nullptr;
        ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        BufferSet set(3);
        Bytes expected;
        for (int i = 0; i < 3; ++i) {
            std::copy(s.Signal.begin() + i * BUFFER_BYTES, s.Signal.begin() + (i + 1) * BUFFER_BYTES,
                      set.Data[i].begin());
            if (i == 2) set.Headers[i].dwBufferLength = 1000;  // a short last block
            expected.insert(expected.end(), set.Data[i].begin(), set.Data[i].begin() + set.Headers[i].dwBufferLength);
            waveOutPrepareHeader(out, &set.Headers[i], sizeof(WAVEHDR));
            ASSERT_EQ(waveOutWrite(out, &set.Headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        ASSERT_TRUE(PumpUntil([] { return Got.Buffers.size() == 3; }, 5));
        Got.Buffers.clear();
        ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
        Bytes played = ReadFile(s.Dir + "/played.raw");
        EXPECT_EQ(played.size(), expected.size()) << f.nSamplesPerSec;
        EXPECT_TRUE(played == expected) << f.nSamplesPerSec;
    }
    ASSERT_TRUE(ConfigureWaveDevices(nullptr, "null", false, nullptr));
}

// A reset while the device thread waits for the card hands every queued buffer back at
// once, the partly filled one first.
TEST_F(AlsaTest, ResetReturnsEveryQueuedBufferAtOnce) {
    ASSERT_TRUE(ConfigureWaveDevices("alsa:telemetry_paced", nullptr, false, nullptr));
    HWAVEIN in = nullptr;
    WAVEFORMATEX f = Format(2, 44100, 16);
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    BufferSet set(6);
    for (auto& h : set.Headers) {
        waveInPrepareHeader(in, &h, sizeof h);
        waveInAddBuffer(in, &h, sizeof h);
    }
    waveInStart(in);
    ASSERT_TRUE(PumpUntil([] { return Got.Buffers.size() == 1; }, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the second is partly filled
    auto before = Clock::now();
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([] { return Got.Buffers.size() == 6; }, 1));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 0.3);
    EXPECT_EQ(Got.Buffers[0]->dwBytesRecorded, BUFFER_BYTES);
    EXPECT_GT(Got.Buffers[1]->dwBytesRecorded, 0u);
    EXPECT_LT(Got.Buffers[1]->dwBytesRecorded, BUFFER_BYTES);
    EXPECT_EQ(Got.Buffers[1]->dwBytesRecorded % 4, 0u);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(Got.Buffers[i]->dwBytesRecorded, 0u);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// The UI thread stalls longer than the queued buffers and the card's ring can hold: the
// card overruns. The stream recovers and goes on delivering; the loss is counted, shown
// with its size, added to the signal clock, and marked on the buffer where it happened.
TEST_F(AlsaTest, OverrunFromAStalledUiThreadIsCountedReportedAndRecovered) {
    const Scratch& s = TestFiles();
    HWND main = MakeWindow("ProgName", MainProc);
    ASSERT_TRUE(OpenMessageLog((s.Dir + "/messages.log").c_str()));
    UseSignalClock(0, 0);
    const int64_t overrunsBefore = AlsaStatistics.Overruns, lostBefore = AlsaStatistics.LostFrames;

    ASSERT_TRUE(ConfigureWaveDevices("alsa:telemetry_paced", nullptr, false, nullptr));
    HWAVEIN in = nullptr;
    WAVEFORMATEX f = Format(2, 44100, 16);
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    BufferSet set(4);  // 186 ms of audio
    for (auto& h : set.Headers) {
        waveInPrepareHeader(in, &h, sizeof h);
        waveInAddBuffer(in, &h, sizeof h);
    }
    waveInStart(in);
    const double stall = 1.5;
    std::this_thread::sleep_for(std::chrono::duration<double>(stall));

    int64_t delivered = 0, markedLost = 0;
    int afterRecovery = 0, marked = 0;
    bool recovered = PumpUntil(
        [&] {
            for (WAVEHDR* h : Got.Buffers) {
                delivered += h->dwBytesRecorded / 4;  // full buffers only, here
                if (CapturedFramesLost(h) > 0) {
                    ++marked;
                    markedLost += CapturedFramesLost(h);
                }
                if (AlsaStatistics.Overruns > overrunsBefore) ++afterRecovery;
                waveInAddBuffer(in, h, sizeof *h);
            }
            Got.Buffers.clear();
            return afterRecovery >= 8;
        },
        5);
    waveInReset(in);
    PumpUntil([&] { return Got.Buffers.size() == 4; }, 1);
    // The clock counts whole buffers; the partly filled one a reset hands back is not.
    for (WAVEHDR* h : Got.Buffers)
        if (h->dwBytesRecorded == BUFFER_BYTES) delivered += BUFFER_BYTES / 4;
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(recovered);

    EXPECT_EQ(AlsaStatistics.Overruns - overrunsBefore, 1);
    const int64_t lost = AlsaStatistics.LostFrames - lostBefore;
    const double expectedLost = (stall - 4 * 2048 / 44100.0) * 44100;  // the stall beyond the queued buffers
    EXPECT_GT(lost, expectedLost * 0.9);
    EXPECT_LT(lost, expectedLost * 1.25);

    // Time follows the audio: delivered and lost frames both moved the signal clock.
    SYSTEMTIME t;
    GetSystemTime(&t);
    const int64_t clockMs = ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    EXPECT_NEAR(static_cast<double>(clockMs), static_cast<double>(delivered + lost) * 1000 / 44100, 2.0);
    UseSystemClock();

    // One returned buffer carries the loss, so the station starts a new data file there.
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(markedLost, lost);
    EXPECT_TRUE(Got.MainCommands.empty()) << "the device itself asks the station for nothing";
    Bytes log = ReadFile(s.Dir + "/messages.log");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("lost " + std::to_string(lost) + " frames"), std::string::npos) << text;
    DestroyWindow(main);
}

}  // namespace
