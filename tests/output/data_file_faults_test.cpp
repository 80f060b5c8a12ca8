// Storage failures end in the abort path (DataOutputFailed) with every record written
// before them intact and the file ending at a record boundary.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "output_fixture.h"

namespace {

constexpr size_t kHeaders = 3 * 88;
constexpr size_t kRecord = 12 + 32 + 3 * 512;

// A file-size limit for this process, as a full disk would set one; restored on exit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &Saved);
        OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = Saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Saved);
        signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Saved{};
    void (*OldHandler)(int) = nullptr;
};

// Acts as an unprivileged user while alive, so that permissions bite even for root.
class Unprivileged {
public:
    Unprivileged()
    {
        if (geteuid() == 0) Switched = seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        if (Switched) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

private:
    bool Switched = false;
};

TEST_F(OutputTest, FullDiskCutsTheFileBackToItsLastCompleteRecord)
{
    struct Case {
        const char* what;
        rlim_t limit;
        size_t survivingRecords;
    } cases[] = {
        {"fails in the third record's data", kHeaders + 2 * kRecord + 700, 2},
        {"fails in the third record's header", kHeaders + 2 * kRecord + 20, 2},
        {"fails in the first record", kHeaders + 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDataOutput();
        OpenDataFile();
        ASSERT_NE(DataOutput.DataFile, nullptr);
        const fs::path file = HostPath(DataOutput.DataFileName);
        {
            FileSizeLimit limit(c.limit);
            for (int16_t r = 0; r < 4; ++r) WriteRecord(static_cast<int16_t>(10 * r));
        }
        EXPECT_TRUE(DataOutputFailed());
        EXPECT_EQ(DataOutput.DataFile, nullptr) << "the broken file is closed";
        EXPECT_EQ(CloseDataFile(), 0) << "nothing left to close";

        const std::vector<uint8_t> bytes = ReadBytes(file);
        ASSERT_EQ(bytes.size(), kHeaders + c.survivingRecords * kRecord);
        for (size_t r = 0; r < c.survivingRecords; ++r) {
            const uint8_t* record = bytes.data() + kHeaders + r * kRecord;
            EXPECT_EQ(record[0], 's');
            for (int ch = 0; ch < 3; ++ch) {
                for (int j : {0, 255}) {
                    const uint8_t* sample = record + 44 + ch * 512 + 2 * j;
                    EXPECT_EQ(static_cast<int16_t>(sample[0] | sample[1] << 8),
                              static_cast<int16_t>(10 * r + 1000 * ch + j));
                }
            }
        }
    }
}

TEST_F(OutputTest, FullDiskWhileWritingTheChannelHeadersLeavesAnEmptyFile)
{
    FileSizeLimit limit(100);
    OpenDataFile();
    EXPECT_TRUE(DataOutputFailed());
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_EQ(fs::file_size(HostPath(DataOutput.DataFileName)), 0u);
}

TEST_F(OutputTest, ReadOnlyDayDirectoryAbortsAtTheNextFile)
{
    OpenDataFile();
    WriteRecord(5);
    WriteRecord(6);
    const fs::path day = HostPath("C:\\REZU\\260412");
    fs::permissions(day, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // A rotation: the current file closes cleanly, the next cannot be created.
    EXPECT_EQ(CloseDataFile(), 0);
    {
        Unprivileged user;
        OpenDataFile();
    }
    fs::permissions(day, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(DataOutput.DataFile, nullptr);
    EXPECT_TRUE(DataOutputFailed());
    EXPECT_NE(Messages().find("[Error Message] Cannot create data file C:\\REZU\\260412\\26041201.abc ("),
              std::string::npos)
        << Messages();
    EXPECT_NE(Messages().find(": Permission denied"), std::string::npos) << Messages();
    EXPECT_EQ(fs::file_size(day / "26041200.abc"), kHeaders + 2 * kRecord);
}

}  // namespace
