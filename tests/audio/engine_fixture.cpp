#include "engine_fixture.h"

#include <cstdio>

#include "platform/platform.h"

std::string EngineTest::Dir;
std::vector<PostedToMain> EngineTest::Posted;
HWND EngineTest::Main = nullptr;

namespace {

std::string BoxLogPath() { return EngineTest::Dir + "/boxes.log"; }

long FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MM_MCINOTIFY || msg == WM_COMMAND || msg == WM_PAINT || msg == 3037) {
        EngineTest::Posted.push_back({msg, wParam, lParam, Engine.CaptureOutstanding,
                                      static_cast<size_t>(FileSize(EngineTest::Dir + "/record.wav"))});
        if (msg != WM_PAINT) return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

void EngineTest::SetUpTestSuite() {
    if (Main != nullptr) return;
    Dir = ScratchDirectory("audio");
    OpenMessageLog(BoxLogPath().c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "AudioTestMain";
    RegisterClassA(&wc);
    Main = CreateWindowExA(0, "AudioTestMain", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_EQ(EngineStart(Main, GetModuleHandleA(nullptr)), ENGINE_OK);
}

void EngineTest::SetUp() {
    Drain();
    Posted.clear();
    Calls = StationCalls{};
    CloseRequest = 0;
    boxLogStart_ = FileSize(BoxLogPath());
}

void EngineTest::TearDown() {
    ClearWaveFaults();
    FailGlobalAllocAfter(0);
    CaptureClose();
    PlaybackClose();
    Drain();
    EXPECT_FALSE(Engine.CaptureDeviceOpen);
    EXPECT_FALSE(Engine.PlaybackDeviceOpen);
    Engine.PlaybackEndOfData = 0;
    Engine.Playing = 0;
    Engine.Capturing = 0;
    Engine.CaptureAborted = 0;
}

void EngineTest::UseCaptureFile(const Bytes& samples) {
    const std::string path = Dir + "/line.wav";
    WriteLineWav(path, samples);
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(("wav:" + path).c_str(), "null", true, &error)) << error;
}

void EngineTest::UsePlaybackSink() {
    std::string error;
    ASSERT_TRUE(ConfigureWaveDevices(nullptr, ("wav:" + SinkPath()).c_str(), true, &error)) << error;
}

void EngineTest::Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void EngineTest::Step() {
    PumpWaveDevices();
    Drain();
}

void EngineTest::RunOut() {
    Drain();
    while (PumpWaveDevices()) Drain();
}

std::vector<std::string> EngineTest::Boxes() const {
    std::vector<std::string> lines;
    FILE* f = std::fopen(BoxLogPath().c_str(), "rb");
    if (f == nullptr) return lines;
    std::fseek(f, boxLogStart_, SEEK_SET);
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    std::fclose(f);
    return lines;
}

std::vector<PostedToMain> EngineTest::PostedOf(UINT message) const {
    std::vector<PostedToMain> out;
    for (const auto& p : Posted)
        if (p.Message == message) out.push_back(p);
    return out;
}
