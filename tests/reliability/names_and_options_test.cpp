// A day whose file names run out, and host options an unattended station must refuse or
// report: impossible clock starts, a capture device that cannot be opened.
#include <filesystem>
#include <fstream>

#include "station_program.h"

namespace fs = std::filesystem;

namespace {

// Takes the names 00 .. `last` (base 36) of 2026-12-11 with empty files.
void TakeNames(const std::string& drive, int last)
{
    const std::string day = drive + "/c/rezu/261211/";
    fs::create_directories(day);
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int sequence = 0; sequence <= last; ++sequence)
        std::ofstream(day + "261211" + digits[sequence / 36] + digits[sequence % 36] + ".DEM");
}

class FileNames : public StationProgram {
protected:
    // Records of the data files of one day directory (empty placeholders aside).
    long TotalRecords(const std::string& dayDir)
    {
        long records = 0;
        for (const std::string& file : DataFiles())
            if (file.find("/" + dayDir + "/") != std::string::npos && fs::file_size(file) > 0) {
                const long r = Records(file);
                EXPECT_GE(r, 0) << file;
                records += r;
            }
        return records;
    }
};

// With one-minute files the day's 1296 names last until 21:36; here all but the last are
// taken before a start at 23:58:30. The rotation at 23:59 finds no name: the file goes on
// (said once), and midnight begins the new day at 00. Nothing is lost.
TEST_F(FileNames, RotationWithNoFreeNameContinuesTheFileUntilTheNextDay)
{
    Configure({{"PreEventTime=10;", "PreEventTime=1;"}});
    TakeNames(dir, 1294);
    std::string output;
    EXPECT_EQ(RunStation("--capture synth:tones --duration 120 --fast --run --clock-start 2026-12-11T23:58:30Z", "",
                         &output),
              0)
        << output;
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "[Error Message] Every file name of the day in C:\\REZU\\261211\\ is taken"), 1)
        << output;
    EXPECT_EQ(CountContaining(log, "Disk Full"), 0) << output;

    const long before = TotalRecords("261211");
    const long after = TotalRecords("261212");
    EXPECT_TRUE(fs::exists(dir + "/c/rezu/261212/26121200.DEM"));
    // 120 s at 86.1328125 Hz in records of 128: 80 whole records, one more may be in
    // progress at the end.
    EXPECT_GE(before + after, 79);
    EXPECT_LE(before + after, 81);
    EXPECT_GE(before, 58);  // 90 s in zz
    EXPECT_GE(after, 18);
}

TEST_F(FileNames, EveryNameTakenAtRunSaysSoAndExitsWithAReason)
{
    Configure();
    WriteTelemetry(5);
    TakeNames(dir, 1295);
    std::string output;
    EXPECT_EQ(RunStation("--capture wav:in.wav --fast --run --clock-start 2026-12-11T10:00:00Z", "", &output), 1);
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "every name of the day from 00 to zz is taken"), 2) << output;  // box and reason
    EXPECT_EQ(CountContaining(log, "Disk Full"), 0) << output;
    EXPECT_NE(output.find("orvex: exiting with status 1: Cannot create data file in C:\\REZU\\261211\\"),
              std::string::npos)
        << output;
}

TEST_F(StationProgram, ImpossibleClockStartsAreRefusedWithTheReason)
{
    struct Case {
        const char* Start;
        const char* Reason;
    } cases[] = {
        {"1999-12-31T23:59:59Z", "is before 2000-01-01"},
        {"1970-01-01T00:00:00Z", "is before 2000-01-01"},
        {"2100-02-29T10:00:00Z", "2100-02 has 28 days, there is no day 29"},
        {"2026-04-31T10:00:00Z", "2026-04 has 30 days, there is no day 31"},
    };
    Configure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Start);
        std::string output;
        EXPECT_EQ(RunStation(std::string("--capture synth --fast --run --clock-start ") + c.Start, "", &output), 2);
        EXPECT_NE(output.find(c.Reason), std::string::npos) << output;
        EXPECT_TRUE(DataFiles().empty());
    }
    // A leap day is a day.
    EXPECT_EQ(RunStation("--capture synth --duration 3 --fast --run --clock-start 2028-02-29T10:00:00Z"), 0);
    EXPECT_TRUE(fs::exists(dir + "/c/rezu/280229"));
}

TEST_F(StationProgram, DurationIsForTheSynthesizerOnly)
{
    Configure();
    WriteTelemetry(1);
    std::string output;
    EXPECT_EQ(RunStation("--capture wav:in.wav --duration 10 --fast --run", "", &output), 2);
    EXPECT_NE(output.find("--duration is for --capture synth"), std::string::npos) << output;
    EXPECT_EQ(RunStation("--capture synth --duration -1 --fast --run", "", &output), 2);
    EXPECT_NE(output.find("--duration takes a number of seconds above 0"), std::string::npos) << output;
}

// An unattended start on a machine whose sound card cannot be opened: the WAVE IN dialog,
// a one-line reason, status 1, and no data file of headers only left behind.
TEST_F(StationProgram, CaptureDeviceThatCannotBeOpenedEndsARunWithStatusOne)
{
    Configure();
    const std::string alsaConfig = dir + "/asound.conf";
    std::ofstream(alsaConfig) << "pcm.!default { type null }\n";
    std::string output;
    EXPECT_EQ(RunStation("--capture alsa:orvex_no_such_card --run --clock-start 2026-12-11T10:00:00Z",
                         "ALSA_CONFIG_PATH=" + alsaConfig, &output),
              1)
        << output;
    EXPECT_EQ(CountContaining(Log(), "[ORVEX] not recording: the capture device could not be opened; stopping"), 1)
        << output;
    EXPECT_NE(output.find("orvex: exiting with status 1: the capture device could not be opened"), std::string::npos)
        << output;
    EXPECT_TRUE(DataFiles().empty());
}

}  // namespace
