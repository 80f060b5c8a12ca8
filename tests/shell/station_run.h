// Runs the whole station in a forked child: WinMain on a throw-away drive C, headless,
// with fast virtual wave devices, the signal clock and a script of messages posted to
// the main window at chosen idle rounds (in fast mode one idle round is one captured
// buffer while capture runs). The parent gets the exit status, the message log and the
// facts the child wrote down.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

// Message 0 is a probe: the child notes its state under `Label` at that round.
struct ScriptStep {
    int Round;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    const char* Label = "";
};

ScriptStep Command(int round, int command, LPARAM lParam = 0);
ScriptStep Probe(int round, const char* label);

struct StationSetup {
    std::string Capture;                 // empty: TelemetryWav()
    std::string Playback = "null";
    bool ParameterFile = true;
    bool EngineAlreadyStarted = false;   // makes EngineStart refuse
    // Text replacements in uno.inp (first occurrence each) before it is converted.
    std::vector<std::pair<std::string, std::string>> InpEdits;
    std::vector<ScriptStep> Script;
};

struct StationResult {
    int Status = -1;                      // exit status, or minus the signal number
    std::vector<std::string> Log;         // message-log lines, "[Caption] Text"
    std::map<std::string, std::string> Facts;
    std::string Fact(const std::string& key) const;
};

class StationRun {
public:
    StationRun();
    ~StationRun();
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    const std::string& Root() const { return root_; }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    // A PCM WAV file of silence in the station's current directory (the drive root).
    void WriteWav(const std::string& name, uint32_t sampleRate, uint32_t dataBytes) const;
    // Data files written under C:\REZU, as host paths, sorted.
    std::vector<std::string> DataFiles() const;
    std::vector<std::string> LogLinesWithCaption(const StationResult& r, const std::string& caption) const;

    StationResult Run(const StationSetup& setup);

private:
    std::string root_;
};

// A WAV file of quiet synthesized telemetry, `buffers` capture buffers long, made once
// per test process; returns the "wav:FILE" argument for the capture device.
std::string TelemetryWav(int buffers = 400);

// Counts the lines equal to `line`.
int CountLines(const std::vector<std::string>& lines, const std::string& line);
