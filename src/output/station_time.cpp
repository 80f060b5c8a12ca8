#include "output/station_time.h"

#include "platform/clock.h"

int64_t EpochSecondsOf(int year, int month, int day, int hour, int minute, int second)
{
    return DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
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
