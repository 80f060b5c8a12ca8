// Reading data files back, in-process and through the orvex-suds program.
#include <sys/wait.h>

#include "output/suds_reader.h"
#include "output_fixture.h"

namespace {

constexpr size_t kHeaders = 3 * 88;
constexpr size_t kRecord = 12 + 32 + 3 * 512;
constexpr int64_t kRecordFrames = 256 * 512;  // one record of 256 samples at 86.13 Hz

struct ProgramRun {
    int Status;
    std::string Output;
};

ProgramRun RunSuds(const std::string& arguments)
{
    const std::string command =
        std::string(ORVEX_BUILD_DIR) + "/orvex-suds " + arguments + " 2>&1";
    ProgramRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.Output.append(chunk, got);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class SudsReaderTest : public OutputTest {
protected:
    fs::path File;

    // Three records: the second follows the first directly, the third after a 2-record gap.
    void SetUp() override
    {
        OutputTest::SetUp();
        StartClock("2026-04-12T10:03:00Z");
        OpenDataFile();
        AdvanceSignalClock(2048);
        WriteRecord(0);
        AdvanceSignalClock(kRecordFrames);
        WriteRecord(10);
        AdvanceSignalClock(3 * kRecordFrames);
        WriteRecord(20);
        ASSERT_EQ(CloseDataFile(), 0);
        File = HostPath(DataOutput.DataFileName);
    }

    void Append(const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(File, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(SudsReaderTest, ReadsHeadersRecordsAndSamples)
{
    SudsFileContents contents;
    ASSERT_EQ(ReadSudsFile(File.c_str(), &contents), 0) << contents.Error;
    EXPECT_EQ(contents.Stations, (std::vector<std::string>{"AB", "WXYZ", "Q1"}));
    ASSERT_EQ(contents.Records.size(), 3u);
    EXPECT_NEAR(contents.Records[0].StartTime, 1775988180.0, 0.01);
    EXPECT_EQ(RecordSample(contents, contents.Records[2], 1, 255), 20 + 1000 + 255);
}

TEST_F(SudsReaderTest, AFileThatDoesNotEndAtARecordBoundaryIsAnError)
{
    const std::vector<uint8_t> whole = ReadBytes(File);
    struct Case {
        const char* what;
        size_t keep;
        std::vector<uint8_t> extra;
        const char* error;
    } cases[] = {
        {"record cut in its data", whole.size() - 1, {}, "truncated last record"},
        {"record cut in its header", kHeaders + 2 * kRecord + 30, {}, "truncated last record"},
        {"channel header cut", 100, {}, "truncated channel header"},
        {"trailing bytes", whole.size(), {1, 2, 3}, "3 trailing bytes"},
        {"a lone tag start", whole.size(), {'s', 'p', 6}, "truncated structure tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::resize_file(File, c.keep);
        Append(c.extra);
        SudsFileContents contents;
        EXPECT_EQ(ReadSudsFile(File.c_str(), &contents), 1);
        EXPECT_NE(contents.Error.find(c.error), std::string::npos) << contents.Error;
        fs::resize_file(File, 0);
        Append(whole);
    }
}

TEST_F(SudsReaderTest, ProgramReportsGapsAndDumpsSamples)
{
    const ProgramRun info = RunSuds("info " + File.string());
    EXPECT_EQ(info.Status, 0) << info.Output;
    EXPECT_NE(info.Output.find("channels: 3\n  1 AB\n  2 WXYZ\n  3 Q1\n"), std::string::npos) << info.Output;
    EXPECT_NE(info.Output.find("records: 3\n"), std::string::npos);
    EXPECT_NE(info.Output.find("rate: 86.13281 Hz"), std::string::npos) << info.Output;
    // The first record begins with the first frame captured at 10:03:00.
    EXPECT_NE(info.Output.find("first record: 2026-04-12T10:03:00.00"), std::string::npos) << info.Output;
    EXPECT_NE(info.Output.find("gap: record 3 starts 8.920 s after record 2 (expected 2.972 s)"),
              std::string::npos)
        << info.Output;
    EXPECT_EQ(info.Output.find("gap: record 2"), std::string::npos);

    const ProgramRun dump = RunSuds("dump " + File.string());
    EXPECT_EQ(dump.Status, 0);
    EXPECT_EQ(std::count(dump.Output.begin(), dump.Output.end(), '\n'), 3 * 3 * 256);
    EXPECT_NE(dump.Output.find(" 2 WXYZ 1001\n"), std::string::npos);

    fs::resize_file(File, fs::file_size(File) - 2);
    const ProgramRun truncated = RunSuds("dump " + File.string());
    EXPECT_EQ(truncated.Status, 1);
    EXPECT_NE(truncated.Output.find("truncated last record"), std::string::npos);
}

}  // namespace
