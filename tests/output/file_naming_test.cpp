#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "output/file_naming.h"
#include "output/station_time.h"

namespace {

TEST(FileNaming, DateTextPadsOnlyFiveDigitDates)
{
    struct Case {
        int year, month, day;
        int32_t number;
        const char* text;
    } cases[] = {
        {2000, 4, 10, 410, "410"},          // the year 2000 is not padded
        {2000, 12, 31, 1231, "1231"},
        {2009, 4, 10, 90410, "090410"},
        {2001, 1, 1, 10101, "010101"},
        {2010, 1, 5, 100105, "100105"},
        {2026, 4, 12, 260412, "260412"},
        {2100, 3, 1, 301, "301"},           // the year after 2000 is taken modulo 100
        {2109, 3, 1, 90301, "090301"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateNumber(c.year, c.month, c.day), c.number) << c.year;
        char text[12];
        DateText(c.number, text);
        EXPECT_STREQ(text, c.text) << c.year;
    }
}

TEST(FileNaming, SequenceTextIsTwoBase36Digits)
{
    struct Case {
        int16_t sequence;
        const char* text;
    } cases[] = {{0, "00"}, {9, "09"}, {10, "0a"}, {11, "0b"}, {35, "0z"},
                 {36, "10"}, {400, "b4"}, {1295, "zz"}};
    for (const Case& c : cases) {
        char text[8];
        SequenceText(c.sequence, text);
        EXPECT_STREQ(text, c.text) << c.sequence;
    }
}

TEST(StationTime, EpochSecondsAgreeWithTheCalendar)
{
    struct Case {
        int year, month, day, hour, minute, second;
    } cases[] = {{1970, 1, 1, 0, 0, 0},    {2000, 2, 29, 12, 0, 0}, {2009, 4, 10, 23, 59, 59},
                 {2026, 12, 31, 23, 59, 59}, {2100, 3, 1, 0, 0, 1},  {2038, 1, 19, 3, 14, 8}};
    for (const Case& c : cases) {
        tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(EpochSecondsOf(c.year, c.month, c.day, c.hour, c.minute, c.second),
                  static_cast<int64_t>(timegm(&t)))
            << c.year << "-" << c.month << "-" << c.day;
    }
}

}  // namespace
