// The sample clock on a live card: the paced test card runs off its nominal rate, hands
// its periods over late by a random 0 to 20 ms, and logs when its frame 0 was sampled and
// its true rate, so the true time of every frame is known. The station's stamps are
// checked against those true times, not against the wall clock, so a busy machine does
// not change the verdict.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/suds_reader.h"
#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/platform.h"
#include "platform/sample_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD BUFFER_BYTES = 8192;
constexpr int BUFFER_FRAMES = 2048;
constexpr int QUEUED = 64;  // as the station queues them: about 3 s of audio

std::string Dir;

// A PCM "card_NAME" per scenario, each logging to DIR/NAME.log.
void WriteAlsaConfiguration() {
    if (!Dir.empty()) return;
    char dir[] = "/tmp/orvex-clock-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    Dir = dir;
    struct Card {
        const char* Name;
        int Ppm;
        int JitterMs;
    } cards[] = {{"fast", 150, 20}, {"slow", -300, 20}, {"steady", 0, 0}};
    std::ostringstream conf;
    conf << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n";
    for (const Card& c : cards)
        conf << "pcm.card_" << c.Name << " { type paced rate_ppm " << c.Ppm << " jitter_ms " << c.JitterMs
             << " seed 7 log \"" << Dir << "/" << c.Name << ".log\" }\n";
    std::ofstream(Dir + "/asound.conf") << conf.str();
    setenv("ALSA_CONFIG_PATH", (Dir + "/asound.conf").c_str(), 1);
}

// The card's log: when the frame 0 of each start was sampled (real time), its true rate,
// and at an overrun how many frames the reader had taken of that start's stream.
struct TrueClock {
    int64_t StartRealNs = 0;
    double Rate = 0;
    int64_t ReadBeforeOverrun = -1;
    double FrameNs(int64_t frame) const { return static_cast<double>(StartRealNs) + frame * 1e9 / Rate; }
};

std::vector<TrueClock> ReadCardLog(const std::string& name) {
    std::ifstream in(Dir + "/" + name + ".log");
    std::vector<TrueClock> starts;
    std::string word;
    long long a, b;
    double rate;
    while (in >> word >> a >> b >> rate) {
        if (word == "start") starts.push_back(TrueClock{b, rate, -1});
        if (word == "overrun" && !starts.empty()) starts.back().ReadBeforeOverrun = a;
    }
    return starts;
}

// What the station saw of each buffer while it handled it.
struct Seen {
    int64_t FirstFrame;   // frames of the stream before this buffer, lost ones included
    int64_t StampNs;      // CapturedBufferStartNs
    int64_t NowMs;        // GetSystemTime, as the status line and the file names read it
};

struct Run {
    std::vector<Seen> Buffers;
    int64_t Frames = 0;
    double StallAtSeconds = -1;   // stall the UI thread this long after the start ...
    double StallSeconds = 0;      // ... for this long
    bool StopProcess = false;     // stop the whole process instead (SIGSTOP)
    HWAVEIN In = nullptr;
    Clock::time_point Started;
    bool Stalled = false;
    bool Requeue = true;
    std::vector<std::vector<char>> Data;
    std::vector<WAVEHDR> Headers;
} Current;

int64_t SystemTimeMs() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    tm c{};
    c.tm_year = t.wYear - 1900;
    c.tm_mon = t.wMonth - 1;
    c.tm_mday = t.wDay;
    c.tm_hour = t.wHour;
    c.tm_min = t.wMinute;
    c.tm_sec = t.wSecond;
    return static_cast<int64_t>(timegm(&c)) * 1000 + t.wMilliseconds;
}

void StopThisProcessFor(double seconds) {
    pid_t self = getpid();
    pid_t waker = fork();
    if (waker == 0) {
        usleep(static_cast<useconds_t>(seconds * 1e6));
        kill(self, SIGCONT);
        _exit(0);
    }
    kill(self, SIGSTOP);
    waitpid(waker, nullptr, 0);
}

LRESULT SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != MM_WIM_DATA) return DefWindowProcA(hwnd, msg, wParam, lParam);
    auto* h = reinterpret_cast<WAVEHDR*>(lParam);
    Run& r = Current;
    r.Frames += CapturedFramesLost(h);
    const int64_t frames = h->dwBytesRecorded / 4;
    if (frames == BUFFER_FRAMES) {
        r.Buffers.push_back({r.Frames, CapturedBufferStartNs(h), SystemTimeMs()});
        if (r.Requeue) waveInAddBuffer(r.In, h, sizeof *h);
    }
    r.Frames += frames;
    const double elapsed = std::chrono::duration<double>(Clock::now() - r.Started).count();
    if (!r.Stalled && r.StallAtSeconds >= 0 && elapsed >= r.StallAtSeconds) {
        r.Stalled = true;
        if (r.StopProcess) StopThisProcessFor(r.StallSeconds);
        else std::this_thread::sleep_for(std::chrono::duration<double>(r.StallSeconds));  // a slow disk
    }
    return 0;
}

class SampleClockAlsaTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAlsaConfiguration();
        ASSERT_TRUE(OpenMessageLog((Dir + "/messages.log").c_str()));
        UseSystemClock();
        WNDCLASSA wc{};
        wc.lpfnWndProc = SinkProc;
        wc.lpszClassName = "ClockTestSink";
        RegisterClassA(&wc);
        Sink = CreateWindowExA(0, "ClockTestSink", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        SetSampleClockSource(nullptr);
        DestroyWindow(Sink);
    }

    // Captures from card_NAME for `seconds` as the station does, with 64 buffers queued.
    void Capture(const std::string& name, double seconds, void (*during)(double elapsed) = nullptr) {
        Current.Buffers.clear();
        Current.Frames = 0;
        Current.Stalled = false;
        Current.Requeue = true;
        Current.Data.assign(QUEUED, std::vector<char>(BUFFER_BYTES));
        Current.Headers.assign(QUEUED, WAVEHDR{});
        std::string error;
        ASSERT_TRUE(ConfigureWaveDevices(("alsa:card_" + name).c_str(), nullptr, false, &error)) << error;
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        ASSERT_EQ(waveInOpen(&Current.In, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(Sink), 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        for (int i = 0; i < QUEUED; ++i) {
            WAVEHDR& h = Current.Headers[i];
            h.lpData = Current.Data[i].data();
            h.dwBufferLength = BUFFER_BYTES;
            waveInPrepareHeader(Current.In, &h, sizeof h);
            waveInAddBuffer(Current.In, &h, sizeof h);
        }
        Current.Started = Clock::now();
        waveInStart(Current.In);
        for (;;) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - Current.Started).count();
            if (elapsed > seconds) break;
            if (during) during(elapsed);
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Current.Requeue = false;
        waveInReset(Current.In);
        for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            else if (waveInClose(Current.In) == MMSYSERR_NOERROR) break;
        }
    }

    std::string MessageLog() {
        std::ifstream in(Dir + "/messages.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    HWND Sink = nullptr;
};

// Every stamp against the card's true time, and the stamps as a sequence: each buffer's
// stamp follows the one before by 2048 frames at nearly the card's true rate, so the
// stamps are continuous and never go back, also across a stall.
void ExpectStampsFollowTheCard(const TrueClock& truth, int64_t shiftNs, size_t from, size_t to,
                               const char* what) {
    const auto& b = Current.Buffers;
    ASSERT_LE(to, b.size());
    double worst = 0;
    size_t worstAt = from;
    for (size_t i = from; i < to; ++i) {
        const double error = static_cast<double>(b[i].StampNs - shiftNs) - truth.FrameNs(b[i].FirstFrame);
        if (std::fabs(error) > worst) worstAt = i;
        worst = std::max(worst, std::fabs(error));
        EXPECT_LT(std::fabs(error), 1e6) << what << ": buffer " << i << " is " << error / 1e6 << " ms off";
        // The status line's time: when the buffer's last frame was sampled, to the millisecond.
        const double nowError = static_cast<double>(b[i].NowMs) * 1e6 - shiftNs - truth.FrameNs(b[i].FirstFrame + BUFFER_FRAMES);
        EXPECT_LT(std::fabs(nowError), 2e6) << what << ": the station's time at buffer " << i;
        if (i > from && b[i].FirstFrame == b[i - 1].FirstFrame + BUFFER_FRAMES) {
            const double step = static_cast<double>(b[i].StampNs - b[i - 1].StampNs);
            EXPECT_NEAR(step, BUFFER_FRAMES * 1e9 / truth.Rate, 50000) << what << ": buffer " << i;
        }
        if (i > from) {
            EXPECT_GT(b[i].StampNs, b[i - 1].StampNs) << what << ": buffer " << i;
        }
    }
    printf("%s: %zu buffers, worst stamp error %.3f ms at buffer %zu\n", what, to - from, worst / 1e6, worstAt);
}

TEST_F(SampleClockAlsaTest, StampsFollowACardThatRunsFastWithJitter) {
    Capture("fast", 6);
    const TrueClock truth = ReadCardLog("fast").back();
    ASSERT_GT(truth.Rate, 0);
    ASSERT_GT(Current.Buffers.size(), 100u);
    ExpectStampsFollowTheCard(truth, 0, 0, Current.Buffers.size(), "+150 ppm");
    EXPECT_NEAR(CurrentSampleClockQuality().RateErrorPpm, 150, 40);
}

// The UI thread stalls 2 s (a slow disk) with 3 s of buffers queued: the buffers arrive
// late and in a burst, and their stamps do not move.
TEST_F(SampleClockAlsaTest, StampsOfASlowCardDoNotMoveWhenTheStationStalls) {
    Current.StallAtSeconds = 3;
    Current.StallSeconds = 2;
    Current.StopProcess = false;
    Capture("slow", 7);
    const TrueClock truth = ReadCardLog("slow").back();
    ASSERT_GT(Current.Buffers.size(), 100u);
    ExpectStampsFollowTheCard(truth, 0, 0, Current.Buffers.size(), "-300 ppm, stalled");
    EXPECT_NEAR(CurrentSampleClockQuality().RateErrorPpm, -300, 40);
    Current.StallAtSeconds = -1;
}

// The whole process stops for 2 s: the card overruns, the loss is reported, and the
// stamps re-anchor on the card's new stream; they are right on both sides of the gap.
TEST_F(SampleClockAlsaTest, AStoppedProcessLosesAudioAndTheStampsReanchor) {
    Current.StallAtSeconds = 2;
    Current.StallSeconds = 2;
    Current.StopProcess = true;
    const int64_t reanchorsBefore = CurrentSampleClockQuality().Reanchors;
    Capture("slow", 6);
    Current.StallAtSeconds = -1;
    // The card's log: the stream before the overrun, then its restart.
    const std::vector<TrueClock> starts = ReadCardLog("slow");
    ASSERT_GE(starts.size(), 2u);
    const TrueClock before = starts[starts.size() - 2], restart = starts.back();
    ASSERT_GT(before.ReadBeforeOverrun, 0);
    const auto& b = Current.Buffers;
    ASSERT_GT(b.size(), 60u);
    size_t gap = 0;
    for (size_t i = 1; i < b.size(); ++i)
        if (b[i].FirstFrame != b[i - 1].FirstFrame + BUFFER_FRAMES) gap = i;
    ASSERT_GT(gap, 0u) << "no loss";
    EXPECT_GT(b[gap].StampNs, b[gap - 1].StampNs);
    EXPECT_GE(CurrentSampleClockQuality().Reanchors, reanchorsBefore + 1);
    EXPECT_NE(MessageLog().find("(audio was lost)"), std::string::npos) << MessageLog();
    ExpectStampsFollowTheCard(before, 0, 0, gap - 1, "before the loss");
    // After the loss the station numbers frames on from the estimated loss: the restarted
    // stream's frame 0 is the frame after those read before the overrun and those lost.
    const int64_t lost = b[gap].FirstFrame - b[gap - 1].FirstFrame - BUFFER_FRAMES;
    TrueClock after = restart;
    after.StartRealNs -= static_cast<int64_t>((before.ReadBeforeOverrun + lost) * 1e9 / restart.Rate);
    ExpectStampsFollowTheCard(after, 0, gap + 1, b.size(), "after the loss");
}

// The system clock steps forward by 5 s in the middle of a run (through the model's
// clock source): the step is detected, logged with its size, and followed; no stamp
// goes back.
std::atomic<int64_t> StepNs{0};
ClockPairReading SteppedClock() {
    timespec mono, real;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    clock_gettime(CLOCK_REALTIME, &real);
    return {mono.tv_sec * 1000000000LL + mono.tv_nsec, real.tv_sec * 1000000000LL + real.tv_nsec + StepNs.load()};
}

TEST_F(SampleClockAlsaTest, AStepOfTheSystemClockIsLoggedAndFollowed) {
    StepNs = 0;
    SetSampleClockSource(SteppedClock);
    Capture("steady", 4, [](double elapsed) {
        if (elapsed > 2) StepNs = 5000000000LL;
    });
    const TrueClock truth = ReadCardLog("steady").back();
    const auto& b = Current.Buffers;
    ASSERT_GT(b.size(), 60u);
    size_t step = 0;
    for (size_t i = 1; i < b.size(); ++i)
        if (b[i].StampNs - b[i - 1].StampNs > 1000000000LL) step = i;
    ASSERT_GT(step, 10u) << "the stamps did not follow the step";
    EXPECT_NE(MessageLog().find("the system clock stepped by +5.000"), std::string::npos) << MessageLog();
    ExpectStampsFollowTheCard(truth, 0, 0, step, "before the step");
    ExpectStampsFollowTheCard(truth, 5000000000LL, step, b.size(), "after the step");
}

// The station itself on the card that runs 150 ppm fast: every SUDS record's start time,
// a centisecond, is the true time of a captured buffer's first frame rounded to the
// centisecond (within 5 ms, plus the stamp's own error), and consecutive records lie
// exactly their length of audio apart at the card's rate.
TEST_F(SampleClockAlsaTest, StationRecordsCarryTheCardsTimeToTheCentisecond) {
    namespace fs = std::filesystem;
    const std::string root = Dir + "/station";
    fs::create_directories(root + "/c/rezu/pni");
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp", root + "/c/rezu/pni/uno.inp",
                  fs::copy_options::overwrite_existing);
    const std::string bin = ORVEX_BUILD_DIR;
    ASSERT_EQ(system(("cd " + root + " && " + bin + "/orvex-convert --root c >/dev/null 2>&1").c_str()), 0);
    const pid_t station = fork();
    if (station == 0) {
        chdir(root.c_str());
        execl((bin + "/orvex").c_str(), "orvex", "--root", "c", "--capture", "alsa:card_fast", "--playback", "null",
              "--headless", "--run", "--message-log", "messages.log", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(7));
    kill(station, SIGTERM);
    int status = 0;
    waitpid(station, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const TrueClock truth = ReadCardLog("fast").back();
    const double buffer = 2048 * 1e9 / truth.Rate;
    std::vector<double> starts;
    for (const auto& entry : fs::recursive_directory_iterator(root + "/c")) {
        if (entry.path().extension() != ".DEM") continue;
        SudsFileContents file;
        EXPECT_EQ(ReadSudsFile(entry.path().c_str(), &file), 0) << file.Error;
        for (const SudsRecordInfo& r : file.Records) starts.push_back(r.StartTime);
    }
    std::sort(starts.begin(), starts.end());
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 0; i < starts.size(); ++i) {
        // Where the stamp falls among the card's buffers: on one's start, to the centisecond.
        const double sinceStart = starts[i] * 1e9 - static_cast<double>(truth.StartRealNs);
        const double off = sinceStart - std::round(sinceStart / buffer) * buffer;
        EXPECT_LT(std::fabs(off), 6e6) << "record " << i << " is " << off / 1e6 << " ms off a buffer's start";
        if (i > 0) {
            // A record of 128 samples at 86 Hz is 32 buffers of audio.
            EXPECT_NEAR((starts[i] - starts[i - 1]) * 1e9, 32 * buffer, 10.5e6) << "record " << i;
        }
    }
}

}  // namespace
