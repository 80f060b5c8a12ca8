// The orvex programs run as an operator runs them, each on a throw-away drive C in its
// own temporary directory (the station's current directory too).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

std::string BuildDir();
// Runs a command line with /bin/sh; the exit status (128 + N when killed by signal N) and
// what it wrote on standard output and standard error, together.
int Shell(const std::string& command, std::string* output = nullptr);
std::vector<std::string> Lines(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
int CountContaining(const std::vector<std::string>& lines, const std::string& part);

class StationProgram : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override;
    void TearDown() override;

    // uno.inp from the station fixture with text replacements, converted to uno.pni.
    void Configure(const std::vector<std::pair<std::string, std::string>>& edits = {});
    // `seconds` of synthesized telemetry (an orvex-synth scenario) as in.wav.
    void WriteTelemetry(int seconds, const std::string& scenario = "quiet");
    // orvex headless with the signal clock, null playback and --message-log
    // messages.log, preceded by `prefix` (a ulimit, a tracer) and followed by `options`.
    int RunStation(const std::string& options, const std::string& prefix = "", std::string* output = nullptr);
    // Data files under c/rezu as host paths, sorted.
    std::vector<std::string> DataFiles() const;
    // Records of a data file as orvex-suds reads them; -1 when the file does not read
    // back whole (a torn record, trailing bytes).
    long Records(const std::string& file) const;
    std::vector<std::string> Log() const { return Lines(dir + "/messages.log"); }
};
