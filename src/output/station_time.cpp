#include "output/station_time.h"

#include "platform/clock.h"

int64_t EpochSecondsOf(int year, int month, int day, int hour, int minute, int second)
{
    // Days since 1970 from the civil date, counting years from March so that the leap
    // day ends the year.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = (month + 9) % 12;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void ReadStationClock(ClockReading* out)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    out->Year = static_cast<int16_t>(now.wYear);
    out->Month = static_cast<int16_t>(now.wMonth);
    out->Day = static_cast<int16_t>(now.wDay);
    out->Hour = static_cast<int16_t>(now.wHour);
    out->Minute = static_cast<int16_t>(now.wMinute);
    out->Second = static_cast<int16_t>(now.wSecond);
    out->Milliseconds = static_cast<int16_t>(now.wMilliseconds);
    out->EpochSeconds = EpochSecondsOf(now.wYear, now.wMonth, now.wDay, now.wHour,
                                       now.wMinute, now.wSecond);
}
