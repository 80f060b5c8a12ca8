// Stamp errors on the paced test card, before and after the sample clock: each scenario
// captures a few seconds through the wave service as the station does (64 buffers of
// 2048 frames queued), and for every buffer compares with the card's true time of its
// first frame (from the card's log)
//   - the stamp the station used before: the system clock read when the buffer is
//     handled, less one buffer;
//   - the sample clock's stamp (CapturedBufferStartNs).
// Prints median, 99th percentile and maximum of the absolute errors, side by side.
// Real time: about 30 s in all. Run by hand (see bench/README.md).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/sample_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAMES = 2048;
constexpr int QUEUED = 64;

struct Scenario {
    const char* Name;
    int Ppm;
    int JitterMs;
    double StallAt;      // a 2 s stall of the UI thread (a slow disk) this long after the start
    double Seconds;
};

struct Buffer {
    int64_t FirstFrame;
    int64_t OldNs;
    int64_t NewNs;
};

std::vector<Buffer> Seen;
int64_t Frames = 0;
HWAVEIN In = nullptr;
bool Requeue = true;
double StallAt = -1;
bool Stalled = false;
Clock::time_point Started;

int64_t RealtimeNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

LRESULT Sink(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != MM_WIM_DATA) return DefWindowProcA(hwnd, msg, wParam, lParam);
    auto* h = reinterpret_cast<WAVEHDR*>(lParam);
    Frames += CapturedFramesLost(h);
    const int64_t frames = h->dwBytesRecorded / 4;
    if (frames == FRAMES) {
        Seen.push_back({Frames, RealtimeNs() - FramesToNanoseconds(FRAMES), CapturedBufferStartNs(h)});
        if (Requeue) waveInAddBuffer(In, h, sizeof *h);
    }
    Frames += frames;
    if (!Stalled && StallAt >= 0 && std::chrono::duration<double>(Clock::now() - Started).count() >= StallAt) {
        Stalled = true;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return 0;
}

struct Spread {
    double Median, P99, Max;
};

Spread Of(std::vector<double> e) {
    std::sort(e.begin(), e.end());
    auto at = [&](double q) { return e[std::min(e.size() - 1, static_cast<size_t>(q * (e.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.99), e.back()};
}

}  // namespace

int main() {
    char dir[] = "/tmp/orvex-stamps-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const Scenario scenarios[] = {
        {"steady card", 0, 0, -1, 8},
        {"+150 ppm, jitter 0-20 ms", 150, 20, -1, 10},
        {"-300 ppm, jitter 0-20 ms, 2 s stall", -300, 20, 4, 10},
    };
    std::ostringstream conf;
    conf << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n";
    for (size_t i = 0; i < sizeof scenarios / sizeof scenarios[0]; ++i)
        conf << "pcm.card" << i << " { type paced rate_ppm " << scenarios[i].Ppm << " jitter_ms "
             << scenarios[i].JitterMs << " seed 3 log \"" << dir << "/card" << i << ".log\" }\n";
    std::ofstream(std::string(dir) + "/asound.conf") << conf.str();
    setenv("ALSA_CONFIG_PATH", (std::string(dir) + "/asound.conf").c_str(), 1);
    UseSystemClock();

    WNDCLASSA wc{};
    wc.lpfnWndProc = Sink;
    wc.lpszClassName = "StampBench";
    RegisterClassA(&wc);
    HWND sink = CreateWindowExA(0, "StampBench", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    printf("%-38s %8s | %27s | %27s\n", "scenario (per buffer, |error| in ms)", "buffers",
           "before: median  p99    max", "sample clock: median p99 max");
    for (size_t i = 0; i < sizeof scenarios / sizeof scenarios[0]; ++i) {
        const Scenario& s = scenarios[i];
        Seen.clear();
        Frames = 0;
        Requeue = true;
        Stalled = false;
        StallAt = s.StallAt;
        std::string device = "alsa:card" + std::to_string(i);
        std::string error;
        if (!ConfigureWaveDevices(device.c_str(), nullptr, false, &error)) return 1;
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        if (waveInOpen(&In, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(sink), 0, CALLBACK_WINDOW) != 0) return 1;
        std::vector<std::vector<char>> data(QUEUED, std::vector<char>(FRAMES * 4));
        std::vector<WAVEHDR> headers(QUEUED, WAVEHDR{});
        for (int k = 0; k < QUEUED; ++k) {
            headers[k].lpData = data[k].data();
            headers[k].dwBufferLength = FRAMES * 4;
            waveInPrepareHeader(In, &headers[k], sizeof(WAVEHDR));
            waveInAddBuffer(In, &headers[k], sizeof(WAVEHDR));
        }
        Started = Clock::now();
        waveInStart(In);
        while (std::chrono::duration<double>(Clock::now() - Started).count() < s.Seconds) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Requeue = false;
        waveInReset(In);
        for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            else if (waveInClose(In) == 0) break;
        }
        // The card's true time of frame f: its start plus f over its true rate.
        std::ifstream log(std::string(dir) + "/card" + std::to_string(i) + ".log");
        std::string word;
        long long mono = 0, real = 0;
        double rate = 0;
        while (log >> word >> mono >> real >> rate) {
        }
        std::vector<double> before, after;
        for (const Buffer& b : Seen) {
            const double truth = real + b.FirstFrame * 1e9 / rate;
            before.push_back(std::fabs(b.OldNs - truth) / 1e6);
            after.push_back(std::fabs(b.NewNs - truth) / 1e6);
        }
        const Spread o = Of(before), n = Of(after);
        printf("%-38s %8zu | %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f\n", s.Name, Seen.size(), o.Median, o.P99, o.Max,
               n.Median, n.P99, n.Max);
        fflush(stdout);
    }
    DestroyWindow(sink);
    return 0;
}
