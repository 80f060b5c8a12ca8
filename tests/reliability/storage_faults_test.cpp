// Storage faults as an unattended station meets them: a file-size limit, a kill in the
// middle of a write, the restart after it, and a day directory that goes away.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "station_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kReplay = "--capture wav:in.wav --fast --run --clock-start 2026-12-11T10:00:00Z";

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(StationProgram, FileSizeLimitEndsInTheAbortPathWithWholeRecords)
{
    Configure();
    WriteTelemetry(60);
    std::string output;
    // 40 KiB: about fifteen records of ten channels.
    const int status = RunStation(kReplay, "ulimit -f 40;", &output);

    EXPECT_EQ(status, 1) << output;
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "[Error Message] Disk Full ! Recording Operation Aborted"), 1) << output;
    EXPECT_EQ(CountContaining(log, "[ORVEX] not recording: cannot write data file C:\\REZU\\261211\\26121100.DEM: File too large"), 1)
        << output;
    long records = 0;
    for (const std::string& file : DataFiles()) {
        const long r = Records(file);
        EXPECT_GE(r, 0) << file << " does not end at a record boundary";
        records += r;
    }
    EXPECT_GT(records, 5);
}

// A kill between the write calls of one record used to leave a torn record; each write of
// the station is killed in turn. record.wav is whole and consistent at any moment too.
TEST_F(StationProgram, KillAtAnyWriteLeavesEveryDataFileAtARecordBoundary)
{
    if (Shell("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
    // Records of 10 channels x 512 samples: 10 KiB each, more than a stream buffer page.
    Configure({{"ChannelBlocksize=128;", "ChannelBlocksize=512;"}});
    WriteTelemetry(60);  // ten records
    // Which of the station's writes carry records depends on what else it writes first
    // (log lines, a sanitizer's own output): a traced run tells, and the kills fall on
    // the first record writes and the writes around them.
    const std::string trace = dir + "/writes.trace";
    // The leak checker cannot run under a tracer; a sanitized build is traced without it.
    const std::string traced = "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq ";
    ASSERT_EQ(RunStation(kReplay, traced + "-o " + trace + " -e trace=write"), 0);
    std::vector<int> kills;
    {
        std::ifstream in(trace);
        std::string line;
        int index = 0;
        while (std::getline(in, line)) {
            if (line.find("write(") == std::string::npos) continue;
            ++index;
            // 44-byte record header and 10 channels x 512 samples.
            if (line.find(", 10284) = ") != std::string::npos && kills.size() < 12) {
                for (int w : {index - 1, index, index + 1})
                    if (kills.empty() || kills.back() < w) kills.push_back(w);
            }
        }
    }
    ASSERT_GE(kills.size(), 6u) << "the traced run wrote no records";
    long recordsSeen = 0;
    for (int when : kills) {
        SCOPED_TRACE("killed at write " + std::to_string(when));
        fs::remove_all(dir + "/c/rezu/261211");
        fs::remove(dir + "/record.wav");
        std::string output;
        const int status = RunStation(kReplay, traced + "-o /dev/null -e trace=write -e inject=write:signal=KILL:when=" +
                                                   std::to_string(when),
                                      &output);
        EXPECT_EQ(status, 128 + 9) << output;
        for (const std::string& file : DataFiles()) {
            const long r = Records(file);
            EXPECT_GE(r, 0) << file << " ends in a torn record";
            recordsSeen += r > 0 ? r : 0;
        }
        const auto wav = ReadBytes(dir + "/record.wav");
        if (wav.size() == 46) {
            EXPECT_EQ(Le32(wav, 4), 38u) << "RIFF size";
            EXPECT_EQ(Le32(wav, 42), 0u) << "data size";
        }
    }
    EXPECT_GT(recordsSeen, 10) << "the kills must fall among the records";
}

TEST_F(StationProgram, RestartCutsATornRecordOffItsOwnFilesOnly)
{
    Configure();
    WriteTelemetry(20);
    ASSERT_EQ(RunStation(kReplay), 0);
    const auto files = DataFiles();
    ASSERT_FALSE(files.empty());
    const std::string own = files.back();
    const std::vector<uint8_t> whole = ReadBytes(own);
    constexpr size_t kRecord = 44 + 10 * 128 * 2;
    ASSERT_GT(whole.size(), 10 * 88 + kRecord);

    // A power cut in the middle of the next record: 700 of its bytes reached the disk.
    std::vector<uint8_t> torn = whole;
    torn.insert(torn.end(), whole.end() - kRecord, whole.end() - kRecord + 700);
    WriteBytes(own, torn);
    // Files the station did not write: a name of its own with other contents, and its
    // contents under another name.
    const std::string day = dir + "/c/rezu/261211/";
    const std::vector<uint8_t> alien = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's', '\n', 's', 'p'};
    WriteBytes(day + "261211zz.DEM", alien);
    WriteBytes(day + "copy of 26121100.DEM", torn);

    std::string output;
    EXPECT_EQ(RunStation("--capture wav:in.wav --fast --run --clock-start 2026-12-11T10:05:00Z", "", &output), 0);
    const std::string station = "C:\\REZU\\261211\\" + fs::path(own).filename().string();
    const std::string said = "[ORVEX] data file " + station + " (";
    EXPECT_EQ(CountContaining(Log(), said), 1) << output;
    EXPECT_EQ(CountContaining(Log(), "ended in a torn record: 700 bytes removed"), 1) << output;
    EXPECT_NE(output.find(said), std::string::npos) << "said on standard error too";
    EXPECT_EQ(ReadBytes(own), whole);
    EXPECT_EQ(ReadBytes(day + "261211zz.DEM"), alien);
    EXPECT_EQ(ReadBytes(day + "copy of 26121100.DEM"), torn);
}

// The day directory goes while the station records (in real time, so the trouble comes
// between two records): the abort path names the path and the reason, nothing is
// written elsewhere, and the next start records again once the directory is back.
TEST_F(StationProgram, DayDirectoryTroubleWhileRecordingAborts)
{
    struct Case {
        const char* What;
        const char* Trouble;
        const char* Said;
        const char* Repair;
        size_t FilesLeft;  // data files anywhere under the drive afterwards
    } cases[] = {
        {"removed", "rm -rf D", "lost: the file or its day directory was removed", "", 0},
        {"replaced by a file", "mv D D.away && echo x > D", "): Not a directory", "rm D", 1},
        {"made read-only", "chmod 555 D", "): Permission denied", "chmod 755 D", 1},
    };
    Configure();
    // Permissions bind an unprivileged station only.
    const std::string user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Shell("rm -rf " + dir + "/c/rezu/261211*; rm -f " + dir + "/messages.log; chmod -R a+rwX " + dir);
        auto trouble = [](std::string s) {
            for (size_t at; (at = s.find('D')) != std::string::npos;) s.replace(at, 1, "c/rezu/261211");
            return s;
        };
        // The first file begins three seconds before a period turns: a record, then a rotation.
        std::string output;
        const int status = Shell("cd " + dir + " && (" + user + " " + BuildDir() +
                                     "/orvex --root c --playback null --headless --message-log messages.log"
                                     " --capture synth:tones --duration 8 --run --clock-start 2026-12-11T10:09:57Z"
                                     " & pid=$!; until ls c/rezu/261211/*.DEM >/dev/null 2>&1; do sleep 0.01; done; " +
                                     trouble(c.Trouble) + "; wait $pid)",
                                 &output);
        EXPECT_EQ(status, 1) << output;
        const auto log = Log();
        EXPECT_GE(CountContaining(log, c.Said), 1) << output;
        EXPECT_EQ(CountContaining(log, "[Error Message] Cannot create data file C:\\REZU\\261211\\") +
                      CountContaining(log, "[Error Message] Data file C:\\REZU\\261211\\"),
                  1)
            << output;
        EXPECT_EQ(CountContaining(log, "Disk Full"), 0) << output;
        // Nothing elsewhere: no day directory made anew, no second file.
        EXPECT_EQ(DataFiles().size(), c.FilesLeft);

        if (*c.Repair != '\0') {
            ASSERT_EQ(Shell("cd " + dir + " && " + trouble(c.Repair)), 0);
            EXPECT_EQ(Shell("cd " + dir + " && " + user + " " + BuildDir() +
                            "/orvex --root c --playback null --headless --capture synth:tones --duration 20 --fast"
                            " --run --clock-start 2026-12-11T10:20:00Z"),
                      0);
            long records = 0;
            for (const std::string& file : DataFiles())
                if (file.find("/261211/") != std::string::npos) records += std::max(0L, Records(file));
            EXPECT_GE(records, 12);
        }
    }
}

}  // namespace
