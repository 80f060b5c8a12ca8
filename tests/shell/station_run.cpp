#include "station_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/engine.h"
#include "converter/orvexdll.h"
#include "dsp/block_driver.h"
#include "output/data_output.h"
#include "platform/backends/display_backend.h"
#include "platform/backends/telemetry_synth.h"
#include "platform/drawing_log.h"
#include "platform/message_log.h"
#include "platform/platform.h"
#include "platform/window_table.h"
#include "shell/commands.h"
#include "shell/display_gain.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

// Death tests run "fast" (gtest's default): the child is forked and shares nothing with
// the parent but the file system, so it sees the temporary directory the parent made.

struct ChildScript {
    const StationSetup* Setup;
    int Round;
    size_t Next;
    std::string FactsPath;
    std::vector<std::string> Facts;
} Child;

void NoteState(const std::string& prefix)
{
    auto note = [&](const char* key, long value) {
        Child.Facts.push_back(prefix + key + "=" + std::to_string(value));
    };
    HWND main = FindWindowA(MAIN_CLASS_NAME, nullptr);
    note("main_visible", IsWindowVisible(main));
    note("recorder1_visible", IsWindowVisible(Shell.Recorder1Window));
    note("recorder2_visible", IsWindowVisible(Shell.Recorder2Window));
    note("gain", DisplayGain);
    note("recording", Shell.IsRecording);
    note("playing", Shell.IsPlaying);
    note("data_file_open", DataOutput.DataFile != nullptr);
    note("close_request", CloseRequest);
    note("data_file_bytes", DataOutput.DataFile != nullptr ? ftell(DataOutput.DataFile) : -1);
    note("main_show_state", main != nullptr ? main->ShowState : -1);
}

void WriteFacts()
{
    std::ofstream out(Child.FactsPath);
    for (const std::string& fact : Child.Facts) out << fact << "\n";
}

bool ScriptIdle(void*)
{
    const auto& script = Child.Setup->Script;
    if (Child.Next >= script.size()) return false;
    HWND main = FindWindowA(MAIN_CLASS_NAME, nullptr);
    if (main == nullptr) return false;
    ++Child.Round;
    while (Child.Next < script.size() && script[Child.Next].Round <= Child.Round) {
        const ScriptStep& step = script[Child.Next++];
        if (step.Message == 0) {
            NoteState(std::string(step.Label) + ".");
            WriteFacts();
        } else {
            PostMessageA(main, step.Message, step.WParam, step.LParam);
        }
    }
    // Keep the rounds coming while the script waits, even with no device running.
    PostMessageA(main, WM_NULL, 0, 0);
    return true;
}

void EndOfInput()
{
    if (HWND main = FindWindowA(MAIN_CLASS_NAME, nullptr))
        PostMessageA(main, WM_COMMAND, IDM_STOP_AND_EXIT, 0);
}

void AtExit()
{
    int visible = 0;
    EnumWindows([](HWND w, LPARAM count) {
        if (IsWindowVisible(w)) ++*reinterpret_cast<int*>(count);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&visible));
    Child.Facts.push_back("visible_windows=" + std::to_string(visible));
    WriteFacts();
}

[[noreturn]] void RunChild(const StationSetup& setup, const std::string& root)
{
    alarm(60);  // a station that never quits fails the test instead of hanging it
    Child = ChildScript{&setup, 0, 0, root + "/facts.txt", {}};
    if (chdir(root.c_str()) != 0) _exit(90);
    SetDriveRoot(root);
    OpenMessageLog((root + "/messages.log").c_str());
    SetDisplayBackend(HeadlessDisplayBackend());
    SetVirtualScreenSize(640, 480);
    UseSignalClock(1796983200, 0);  // 2026-12-11 10:00:00 UTC
    std::string error;
    const std::string capture = setup.Capture.empty() ? TelemetryWav() : setup.Capture;
    if (!ConfigureWaveDevices(capture.c_str(), setup.Playback.c_str(), true, &error)) {
        Child.Facts.push_back("child_error=wave devices: " + error);
        WriteFacts();
        _exit(91);
    }
    SetCaptureEndHandler(EndOfInput);
    if (setup.EngineAlreadyStarted) Engine.Initialised = 1;
    AddIdleHandler(ScriptIdle, nullptr);
    atexit(AtExit);

    const int status = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWMINIMIZED);
    NoteState("end.");
    Child.Facts.push_back("status=" + std::to_string(status));
    exit(status);
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

ScriptStep Command(int round, int command, LPARAM lParam)
{
    return ScriptStep{round, WM_COMMAND, static_cast<WPARAM>(command), lParam};
}

ScriptStep Probe(int round, const char* label) { return ScriptStep{round, 0, 0, 0, label}; }

std::string StationResult::Fact(const std::string& key) const
{
    auto it = Facts.find(key);
    return it == Facts.end() ? "(missing " + key + ")" : it->second;
}

StationRun::StationRun()
{
    char pattern[] = "/tmp/orvex-shell-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ + "/rezu/pni");
}

StationRun::~StationRun() { fs::remove_all(root_); }

void StationRun::WriteWav(const std::string& name, uint32_t sampleRate, uint32_t dataBytes) const
{
    auto u32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i)); };
    auto u16 = [](std::string& s, uint16_t v) { s += static_cast<char>(v); s += static_cast<char>(v >> 8); };
    std::string wav = "RIFF";
    u32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    u32(wav, 16);
    u16(wav, 1);
    u16(wav, 2);
    u32(wav, sampleRate);
    u32(wav, sampleRate * 4);
    u16(wav, 4);
    u16(wav, 16);
    wav += "data";
    u32(wav, dataBytes);
    wav.append(dataBytes, '\0');
    std::ofstream(Host(name), std::ios::binary) << wav;
}

std::vector<std::string> StationRun::DataFiles() const
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root_)) {
        if (!entry.is_directory() || strcasecmp(entry.path().filename().c_str(), "rezu") != 0) continue;
        for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
            if (!file.is_regular_file()) continue;
            std::string ext = file.path().extension().string();
            if (strcasecmp(ext.c_str(), ".DEM") == 0) files.push_back(file.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> StationRun::LogLinesWithCaption(const StationResult& r,
                                                         const std::string& caption) const
{
    std::vector<std::string> lines;
    for (const std::string& line : r.Log)
        if (line.rfind("[" + caption + "]", 0) == 0) lines.push_back(line);
    return lines;
}

StationResult StationRun::Run(const StationSetup& setup)
{
    SetDriveRoot(root_);
    std::ifstream fixture(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp");
    std::stringstream inp;
    inp << fixture.rdbuf();
    std::string text = inp.str();
    for (const auto& [from, to] : setup.InpEdits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    std::ofstream(root_ + "/rezu/pni/uno.inp", std::ios::binary) << text;
    if (setup.ParameterFile) Pni(0.0, 0.0);
    else fs::remove(root_ + "/rezu/pni/uno.pni");

    StationResult result;
    int waitStatus = -1;
    EXPECT_EXIT(RunChild(setup, root_),
                [&waitStatus](int status) {
                    waitStatus = status;
                    return true;
                },
                "");
    if (WIFEXITED(waitStatus)) result.Status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus)) result.Status = -WTERMSIG(waitStatus);
    result.Log = ReadLines(root_ + "/messages.log");
    for (const std::string& line : ReadLines(root_ + "/facts.txt")) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) result.Facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (result.Facts.count("child_error")) ADD_FAILURE() << result.Facts["child_error"];
    return result;
}

std::string TelemetryWav(int buffers)
{
    static std::map<int, std::string> made;
    if (auto it = made.find(buffers); it != made.end()) return it->second;
    const std::string path = "/tmp/orvex-shell-telemetry-" + std::to_string(getpid()) + "-" +
                             std::to_string(buffers) + ".wav";
    TelemetrySynth synth;
    MakeSynthScenario("quiet", 7, synth);
    constexpr int FRAMES = 2048;
    std::vector<int16_t> frames(FRAMES * 2);
    const uint32_t dataBytes = static_cast<uint32_t>(buffers) * FRAMES * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&out](uint16_t v) { out.put(static_cast<char>(v)); out.put(static_cast<char>(v >> 8)); };
    out << "RIFF";
    u32(36 + dataBytes);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    out << "data";
    u32(dataBytes);
    for (int b = 0; b < buffers; ++b) {
        TelemetrySynthGenerate(synth, frames.data(), FRAMES);
        out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 2));
    }
    out.close();
    // Removed when the test process ends; the forked station children leave it alone.
    static const pid_t owner = getpid();
    static const bool cleanup = [] {
        atexit([] {
            if (getpid() != owner) return;
            for (const auto& entry : made) std::filesystem::remove(entry.second.substr(4));
        });
        return true;
    }();
    (void)cleanup;
    made[buffers] = "wav:" + path;
    return made[buffers];
}

int CountLines(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
