// Wall-clock services from the configured clock source: the system clock, or the
// signal clock, which starts at a given instant and advances with the captured audio.
#pragma once
#include <ctime>
#include <string>
#include "types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetSystemTime(SYSTEMTIME* out);
// The standard time call of the station: whole seconds since 1970 from the clock source.
time_t ClockTime(time_t* out);

// Clock source control (host and audio backends).
void UseSystemClock();
// Starts the signal clock at the given instant (seconds and milliseconds since 1970, UTC).
void UseSignalClock(int64_t startSeconds, int startMilliseconds);
bool SignalClockInUse();
// Advances the signal clock by a number of audio frames at 44100 frames per second.
void AdvanceSignalClock(int64_t frames);
// Nanoseconds since 1970 by the clock source, moved by a number of frames at 44100 Hz
// (negative: earlier). On the signal clock the result is exact to the nanosecond.
int64_t ClockNanosecondsAtFrameOffset(int64_t frames);
// The calendar (proleptic Gregorian, UTC).
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Days since 1970-01-01 of a civil date (negative before it).
int64_t DaysSinceEpoch(int year, int month, int day);
// Parses ISO 8601 UTC ("2026-12-12T10:00:00Z", fractional seconds allowed, "Z" optional).
// Impossible dates (2100-02-29) are refused; *why, when given, then says what is wrong.
bool ParseIsoTime(const char* text, int64_t* seconds, int* milliseconds, std::string* why = nullptr);
