// Opening, naming, periods and closing of data files, on the signal clock.
#include <dirent.h>

#include <algorithm>

#include "output/file_naming.h"
#include "output/suds_layout.h"
#include "output_fixture.h"

namespace {

constexpr size_t kHeaders = 3 * 88;
constexpr size_t kRecord = 12 + 32 + 3 * 512;

int OpenDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

TEST_F(OutputTest, FirstFileHoldsTheActiveChannelsHeadersInSlotOrder)
{
    OpenDataFile();
    ASSERT_NE(DataOutput.DataFile, nullptr);
    EXPECT_STREQ(DataOutput.DirectoryPath, "C:\\REZU\\260412\\");
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260412\\26041200.abc");
    EXPECT_EQ(CloseDataFile(), 0);
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_FALSE(DataOutputFailed());

    std::vector<uint8_t> expected;
    for (const char* name : {"AB", "WXYZ", "Q1"}) {  // slot 2 is off
        uint8_t header[SUDS_CHANNEL_HEADER_BYTES];
        EncodeChannelHeader(name, header);
        expected.insert(expected.end(), header, header + sizeof header);
    }
    EXPECT_EQ(ReadBytes(HostPath("C:\\REZU\\260412\\26041200.abc")), expected);
}

TEST_F(OutputTest, RecordsFollowTheHeadersWholeAndInOrder)
{
    OpenDataFile();
    WriteRecord(100);
    WriteRecord(-300);
    ASSERT_EQ(CloseDataFile(), 0);
    const std::vector<uint8_t> bytes = ReadBytes(HostPath(DataOutput.DataFileName));
    ASSERT_EQ(bytes.size(), kHeaders + 2 * kRecord);
    for (int r = 0; r < 2; ++r) {
        const uint8_t* record = bytes.data() + kHeaders + r * kRecord;
        EXPECT_EQ(GetInt16(record + 2), SUDS_MULTIPLEXED_DATA_ID);
        EXPECT_EQ(GetInt32(record + 8), 1536);
        const int16_t first = r == 0 ? 100 : -300;
        for (int c = 0; c < 3; ++c) {
            const uint8_t* block = record + 44 + c * 512;
            EXPECT_EQ(GetInt16(block), first + 1000 * c);
            EXPECT_EQ(GetInt16(block + 510), first + 1000 * c + 255);
        }
    }
}

TEST_F(OutputTest, NamesAlreadyTakenAreSkippedAndNeverOverwritten)
{
    fs::path day = HostPath("C:\\REZU\\260412");
    fs::create_directories(day);
    for (const char* taken : {"26041200.abc", "26041201.abc", "26041202.abc", "26041203.abc"})
        std::ofstream(day / taken) << "earlier";
    OpenDataFile();
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260412\\26041204.abc");
    ASSERT_EQ(CloseDataFile(), 0);
    EXPECT_EQ(ReadBytes(day / "26041203.abc").size(), 7u);

    // The next file of the day probes past the one just closed.
    OpenDataFile();
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260412\\26041205.abc");
}

TEST_F(OutputTest, SequenceFourHundredIsAnOrdinaryNumber)
{
    fs::path day = HostPath("C:\\REZU\\260412");
    fs::create_directories(day);
    std::ofstream(day / "260412b3.abc") << "earlier";
    DataOutput.LastDay = 12;
    DataOutput.FileSequence = 399;
    OpenDataFile();
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260412\\260412b4.abc");
}

TEST_F(OutputTest, DayWithEveryNameTakenFailsWithOneMessage)
{
    fs::path day = HostPath("C:\\REZU\\260412");
    fs::create_directories(day);
    std::ofstream(day / "260412zy.abc") << "x";
    std::ofstream(day / "260412zz.abc") << "x";
    DataOutput.FileSequence = 1294;
    OpenDataFile();
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_TRUE(DataOutputFailed());
    EXPECT_NE(Messages().find("[Error Message] Cannot create data file in C:\\REZU\\260412\\ ("),
              std::string::npos)
        << Messages();
    EXPECT_NE(Messages().find("from 00 to zz is taken"), std::string::npos);

    // Nothing is written anywhere while no file is open.
    WriteRecord(1);
    EXPECT_EQ(ReadBytes(day / "260412zz.abc").size(), 1u);
}

TEST_F(OutputTest, FileThatCannotBeCreatedIsReportedWithPathAndReason)
{
    fs::create_directories(HostPath("C:\\REZU"));
    std::ofstream(HostPath("C:\\REZU") / "260412") << "a file where the day directory goes";
    OpenDataFile();
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_TRUE(DataOutputFailed());
    const std::string messages = Messages();
    EXPECT_NE(messages.find("[Error Message] Cannot create data file C:\\REZU\\260412\\26041200.abc ("),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find(": Not a directory"), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);

    // The next capture starts with a clean slate.
    fs::remove(HostPath("C:\\REZU") / "260412");
    OpenDataFile();
    EXPECT_NE(DataOutput.DataFile, nullptr);
    EXPECT_FALSE(DataOutputFailed());
}

TEST_F(OutputTest, OpeningWhileAFileIsOpenClosesItFirst)
{
    OpenDataFile();
    WriteRecord(7);
    const int descriptors = OpenDescriptors();
    OpenDataFile();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260412\\26041201.abc");
    EXPECT_EQ(ReadBytes(HostPath("C:\\REZU\\260412\\26041200.abc")).size(), kHeaders + kRecord);
}

// Minute by minute through two hours: which minutes ask for a new file.
TEST_F(OutputTest, FilePeriodsRotateAtTheRightMinutes)
{
    struct Case {
        int16_t minutes;
        std::vector<int> rotations;
    } cases[] = {
        {10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
        {7, {7, 14, 21, 28, 35, 42, 49, 56, 60, 67, 74, 81, 88, 95, 102, 109, 116}},
        {60, {}},
        {1, {}},  // filled below: every minute
    };
    for (int m = 1; m < 120; ++m) cases[3].rotations.push_back(m);

    for (const Case& c : cases) {
        Configuration.PreEventTime = c.minutes;
        ResetDataOutput();
        std::vector<int> rotations;
        for (int minute = 0; minute < 120; ++minute) {
            char iso[32];
            snprintf(iso, sizeof iso, "2026-04-12T%02d:%02d:30Z", 10 + minute / 60, minute % 60);
            StartClock(iso);
            RotationsSent = 0;
            CloseRequest = 1;
            StampTime();
            if (RotationsSent == 1) {
                rotations.push_back(minute);
                EXPECT_EQ(CloseRequest, 1);
            } else {
                EXPECT_EQ(RotationsSent, 0);
                EXPECT_EQ(CloseRequest, 0) << "an unchanged period clears the close request";
            }
        }
        EXPECT_EQ(rotations, c.rotations) << "PreEventTime " << c.minutes;
    }
}

TEST_F(OutputTest, LastCentisecondOfTheDayAndTheNewDay)
{
    DataOutput.LastDay = 12;
    DataOutput.LastPeriod = 5;
    DataOutput.FileSequence = 17;
    StartClock("2026-04-12T23:59:59.990Z");
    EXPECT_EQ(StampTime(), 260412);
    EXPECT_STREQ(DataOutput.TimeText, "23:59:59:99");
    const double whole = static_cast<double>(EpochSecondsOf(2026, 4, 12, 23, 59, 59));
    EXPECT_NEAR(DataOutput.RecordTime - whole, 0.99, 1e-6);
    EXPECT_EQ(DataOutput.FileSequence, 17);

    // Midnight changes the period and the day: the first file of the day is 00.
    StartClock("2026-04-13T00:00:00.046Z");
    EXPECT_EQ(StampTime(), 260413);
    EXPECT_EQ(RotationsSent, 1);
    EXPECT_EQ(DataOutput.FileSequence, 0);
    EXPECT_STREQ(DataOutput.TimeText, "0:0:0:4");
    OpenDataFile();
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260413\\26041300.abc");
}

// A new UTC day is a new period even when its index is the old one: the first file of
// the day is 00 in the day's own directory.
TEST_F(OutputTest, HourLongPeriodsStartANewFileAtMidnight)
{
    Configuration.PreEventTime = 60;
    DataOutput.LastDay = 12;
    DataOutput.LastPeriod = 0;
    DataOutput.FileSequence = 17;
    StartClock("2026-04-13T00:00:01Z");
    StampTime();
    EXPECT_EQ(RotationsSent, 1);
    EXPECT_EQ(DataOutput.FileSequence, 0);
    OpenDataFile();
    EXPECT_STREQ(DataOutput.DataFileName, "C:\\REZU\\260413\\26041300.abc");

    // Later in the same day and period nothing changes.
    RotationsSent = 0;
    StartClock("2026-04-13T00:40:00Z");
    StampTime();
    EXPECT_EQ(RotationsSent, 0);
}

// The first clock step of the process starts in the current period, whatever its index.
TEST_F(OutputTest, FirstStampStartsInTheCurrentPeriod)
{
    StartClock("2026-04-12T10:15:00Z");
    CloseRequest = 1;
    StampTime();
    EXPECT_EQ(RotationsSent, 0);
    EXPECT_EQ(CloseRequest, 0);
    StartClock("2026-04-12T10:20:00Z");
    StampTime();
    EXPECT_EQ(RotationsSent, 1);
}

// What a rotation request does to the current file while capture runs: a file with a
// record is closed by the next buffer; one without is kept into the new period, or on a
// new day replaced at once by a file in the new day's directory.
TEST_F(OutputTest, RotationNeverLeavesAFileWithHeadersOnly)
{
    struct Case {
        const char* Name;
        bool Record;
        const char* RotationTime;
        bool Closes;
        const char* FileAfter;   // current file after the request; "" for none
        bool FirstFileKept;
    } cases[] = {
        {"record", true, "2026-04-12T10:10:00Z", true, "C:\\REZU\\260412\\26041200.abc", true},
        {"no record", false, "2026-04-12T10:10:00Z", false, "C:\\REZU\\260412\\26041200.abc", true},
        {"no record, new day", false, "2026-04-13T00:00:00Z", false, "C:\\REZU\\260413\\26041300.abc", false},
    };
    Engine.Capturing = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDataOutput();
        fs::remove_all(HostPath("C:\\REZU"));
        StartClock("2026-04-12T10:09:58Z");
        OpenDataFile();
        if (c.Record) WriteRecord(5);
        StartClock(c.RotationTime);
        StampTime();
        EXPECT_EQ(RotationClosesDataFile(), c.Closes);
        ASSERT_NE(DataOutput.DataFile, nullptr);
        EXPECT_STREQ(DataOutput.DataFileName, c.FileAfter);
        EXPECT_EQ(fs::exists(HostPath("C:\\REZU\\260412\\26041200.abc")), c.FirstFileKept);
    }
    ResetDataOutput();
    EXPECT_FALSE(RotationClosesDataFile()) << "no file: the next one starts in the new period";
}

}  // namespace
