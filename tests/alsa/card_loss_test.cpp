// A sound card that goes away while the station records (unplugged, a driver reset) and
// comes back: the orvex program on the test card, made to vanish and return.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/message_log.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output->append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST(CardLoss, StationWaitsForTheCardAndBeginsANewFileWhenItIsBack)
{
    char pattern[] = "/tmp/orvex-card-loss-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    fs::create_directories(dir + "/c/rezu/pni");
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp", dir + "/c/rezu/pni/uno.inp");
    std::ofstream(dir + "/asound.conf") << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n"
                                        << "pcm.vanishing { type paced gone_flag \"" << dir << "/card-gone\" }\n";
    const std::string build = ORVEX_BUILD_DIR;
    std::string output;
    ASSERT_EQ(Shell("cd " + dir + " && " + build + "/orvex-convert --root c >/dev/null", &output), 0) << output;

    // Two records' worth of audio, three seconds without the card, then two more records.
    const int status = Shell(
        "cd " + dir + " && { ALSA_CONFIG_PATH=" + dir + "/asound.conf " + build +
            "/orvex --root c --capture alsa:vanishing --playback null --headless --run --message-log messages.log"
            " 2>stderr.txt & pid=$!; sleep 3.5; touch card-gone; sleep 3;"
            " kill -0 $pid && echo still running without the card; rm card-gone;"
            " for i in $(seq 60); do grep -q 'is back after' messages.log && break; sleep 0.1; done;"
            " sleep 3.5; kill -TERM $pid; wait $pid; }",
        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("still running without the card"), std::string::npos) << output;

    std::vector<std::string> log;
    std::ifstream in(dir + "/messages.log");
    for (std::string line; std::getline(in, line);) log.push_back(line);
    std::string all;
    for (const auto& line : log) all += line + "\n";
    EXPECT_EQ(Count(log, "the capture device vanishing is gone (No such device); recording waits for it"), 1) << all;
    EXPECT_EQ(Count(log, "the capture device vanishing is back after "), 1) << all;
    EXPECT_EQ(Count(log, "; a new data file begins"), 1 + Count(log, "frames of captured audio")) << all;

    // A file up to the loss and one after it, each ending at a record boundary (a busy
    // machine may add an overrun, which begins a file of its own).
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/c/rezu"))
        if (entry.path().extension() == ".DEM") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    int withRecords = 0;
    for (const std::string& file : files) {
        std::string info;
        EXPECT_EQ(Shell(build + "/orvex-suds info " + file, &info), 0) << info;
        if (info.find("records: 0") == std::string::npos) ++withRecords;
    }
    EXPECT_GE(withRecords, 2) << all;
    fs::remove_all(dir);
}

std::vector<WAVEHDR*> Played;

LRESULT PlayedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == MM_WOM_DONE) {
        Played.push_back(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The line output goes away in the middle of a playback through the wave service and
// comes back: every queued buffer still comes back, and the log says so twice.
TEST(CardLoss, PlaybackWaitsForTheCardAndGoesOn)
{
    char pattern[] = "/tmp/orvex-card-loss-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/asound.conf") << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n"
                                        << "pcm.vanishing_out { type paced gone_flag \"" << dir << "/card-gone\" }\n";
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    OpenMessageLog((dir + "/messages.log").c_str());
    ASSERT_TRUE(ConfigureWaveDevices(nullptr, "alsa:vanishing_out", false, nullptr));
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlayedProc;
    wc.lpszClassName = "CardLossPlayed";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "CardLossPlayed", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    constexpr int kBuffers = 40;  // 1.9 s of sound
    std::vector<std::vector<char>> data(kBuffers, std::vector<char>(8192));
    std::vector<WAVEHDR> headers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        headers[i] = WAVEHDR{};
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = 8192;
        waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR));
        ASSERT_EQ(waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    auto pumpUntil = [](auto done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([] { return Played.size() >= 5; }, 5));
    std::ofstream(dir + "/card-gone") << "unplugged\n";
    pumpUntil([] { return false; }, 1.0);
    const size_t whileGone = Played.size();
    fs::remove(dir + "/card-gone");
    EXPECT_TRUE(pumpUntil([] { return Played.size() == kBuffers; }, 10)) << Played.size();
    EXPECT_LT(whileGone, static_cast<size_t>(kBuffers)) << "the card was gone before the sound ran out";
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    DestroyWindow(window);
    ASSERT_TRUE(ConfigureWaveDevices(nullptr, "null", false, nullptr));

    std::vector<std::string> log;
    std::ifstream in(dir + "/messages.log");
    for (std::string line; std::getline(in, line);) log.push_back(line);
    EXPECT_EQ(Count(log, "the playback device vanishing_out is gone (No such device); trying again every 2 s"), 1);
    EXPECT_EQ(Count(log, "the playback device vanishing_out is back after "), 1);
    fs::remove_all(dir);
}

}  // namespace
