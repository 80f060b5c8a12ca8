#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "platform/platform.h"

namespace {

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(Paths, DriveCMapsCaseInsensitivelyUnderTheRoot) {
    std::string root = testing::TempDir() + "/orvex_paths_root";
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    mkdir(root.c_str(), 0777);
    SetDriveRoot(root);

    // Nothing is created by resolving or by opening for reading.
    EXPECT_EQ(ResolvePath("c:\\rezu\\pni\\uno.pni"), root + "/rezu/pni/uno.pni");
    EXPECT_EQ(OpenStationFile("c:\\rezu\\pni\\uno.pni", "r"), nullptr);
    EXPECT_FALSE(IsDir(root + "/rezu"));

    ASSERT_TRUE(CreateDirectoryTree("C:\\REZU\\PNI"));
    EXPECT_TRUE(IsDir(root + "/REZU/PNI"));
    FILE* f = OpenStationFile("c:\\rezu\\pni\\uno.pni", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // Both spellings reach the one file in the directory that exists.
    EXPECT_EQ(ResolvePath("c:\\rezu\\pni\\uno.pni"), root + "/REZU/PNI/uno.pni");
    EXPECT_EQ(ResolvePath("C:\\REZU\\PNI\\UNO.PNI"), root + "/REZU/PNI/uno.pni");
    // A new component is made as spelled, only when asked.
    EXPECT_TRUE(CreateDirectoryA("C:\\REZU\\261212", nullptr));
    EXPECT_TRUE(IsDir(root + "/REZU/261212"));
    EXPECT_FALSE(CreateDirectoryA("C:\\REZU\\missing\\deeper", nullptr));
    EXPECT_FALSE(IsDir(root + "/REZU/missing"));
    // Names without a drive stay relative to the current directory.
    EXPECT_EQ(ResolvePath("record.wav"), "record.wav");
}

TEST(SignalClock, AdvancesWithCapturedBuffers) {
    int64_t start;
    int ms;
    ASSERT_TRUE(ParseIsoTime("2026-12-31T23:59:58.500Z", &start, &ms));
    EXPECT_EQ(ms, 500);
    UseSignalClock(start, ms);
    // 33 buffers of 2048 frames = 1.532517 s: 23:59:58.500 + 1.532 = 00:00:00.032 next day.
    for (int i = 0; i < 33; ++i) AdvanceSignalClock(2048);
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2027);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 0);
    EXPECT_EQ(t.wSecond, 0);
    EXPECT_EQ(t.wMilliseconds, 32);
    EXPECT_EQ(ClockTime(nullptr), start + 2);
    EXPECT_FALSE(ParseIsoTime("yesterday", &start, &ms));
    UseSystemClock();
    EXPECT_GT(ClockTime(nullptr), 1700000000);
}
