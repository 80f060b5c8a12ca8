// One reading of the station clock, with the seconds since 1970 worked out from the same
// reading, so the whole seconds and the fraction of a time stamp can never straddle a
// second.
#pragma once
#include <cstdint>

struct ClockReading {
    int16_t Year;
    int16_t Month;
    int16_t Day;
    int16_t Hour;
    int16_t Minute;
    int16_t Second;
    int16_t Milliseconds;
    int64_t EpochSeconds;        // whole seconds since 1970-01-01 00:00 UTC
};

void ReadStationClock(ClockReading* out);
// Seconds since 1970 of a UTC calendar date and time (proleptic Gregorian).
int64_t EpochSecondsOf(int year, int month, int day, int hour, int minute, int second);

// The duration of one captured buffer: 2048 frames at 44100 frames per second.
constexpr double CAPTURE_BUFFER_SECONDS = 2048.0 / 44100.0;
