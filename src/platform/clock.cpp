// The clock source: the system clock, or the signal clock, which starts at a given UTC
// instant and advances by the audio captured (2048 frames at 44100 Hz per buffer), so a
// recording replayed at any speed gets the time stamps of when it was recorded.
#include "clock.h"
#include "sample_clock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <time.h>

namespace {

std::atomic<bool> SignalClock{false};
std::atomic<int64_t> StartMilliseconds{0};
std::atomic<int64_t> FramesCaptured{0};
constexpr int64_t FRAMES_PER_SECOND = 44100;

int64_t NowMilliseconds() {
    if (SignalClock) return StartMilliseconds + FramesCaptured * 1000 / FRAMES_PER_SECOND;
    // While a live card runs, the station's time is when the audio it handles was sampled.
    int64_t sampled;
    if (SampleClockNowNs(&sampled)) return sampled / 1000000;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void GetSystemTime(SYSTEMTIME* out) {
    int64_t ms = NowMilliseconds();
    time_t seconds = static_cast<time_t>(ms / 1000);
    tm t;
    gmtime_r(&seconds, &t);
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms % 1000);
}

time_t ClockTime(time_t* out) {
    time_t t = static_cast<time_t>(NowMilliseconds() / 1000);
    if (out) *out = t;
    return t;
}

int64_t ClockNanosecondsAtFrameOffset(int64_t frames) {
    if (SignalClock) return StartMilliseconds * 1000000 + FramesToNanoseconds(FramesCaptured + frames);
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NANOSECONDS_PER_SECOND + ts.tv_nsec + FramesToNanoseconds(frames);
}

void UseSystemClock() { SignalClock = false; }

void UseSignalClock(int64_t startSeconds, int startMilliseconds) {
    StartMilliseconds = startSeconds * 1000 + startMilliseconds;
    FramesCaptured = 0;
    SignalClock = true;
}

bool SignalClockInUse() { return SignalClock; }

void AdvanceSignalClock(int64_t frames) { FramesCaptured += frames; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

int64_t DaysSinceEpoch(int year, int month, int day) {
    // Counting years from March, so that the leap day ends the year.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = (month + 9) % 12;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool ParseIsoTime(const char* text, int64_t* seconds, int* milliseconds, std::string* why) {
    if (text == nullptr) return false;
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    if (sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3) return false;
    const char* p = text + used;
    if (*p == 'T' || *p == ' ') {
        int n = 0;
        if (sscanf(p + 1, "%2d:%2d:%2d%n", &hour, &minute, &second, &n) != 3) return false;
        p += 1 + n;
    }
    int ms = 0;
    if (*p == '.') {
        int scale = 100;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            ms += (*p - '0') * scale;
            scale /= 10;
        }
    }
    if (*p == 'Z') ++p;
    if (*p != '\0') return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    if (day > DaysInMonth(year, month)) {
        if (why) {
            char text[80];
            snprintf(text, sizeof text, "%04d-%02d has %d days, there is no day %d", year, month,
                     DaysInMonth(year, month), day);
            *why = text;
        }
        return false;
    }
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    *seconds = static_cast<int64_t>(timegm(&t));
    *milliseconds = ms;
    return true;
}
