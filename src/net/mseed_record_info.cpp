#include "net/mseed_record_info.h"

#include <cmath>

namespace {

uint16_t U16(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

int32_t I32(const uint8_t* p, bool big) {
    const uint32_t v = big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                           : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    return static_cast<int32_t>(v);
}

std::string Code(const uint8_t* p, int n) {
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool PlausibleTime(int year, int day) { return year >= 1900 && year <= 2100 && day >= 1 && day <= 366; }

int64_t DaysBeforeYear(int year) {
    int64_t days = 0;
    for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
    for (int y = year; y < 1970; ++y) days -= (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
    return days;
}

double SampleRate(int16_t factor, int16_t multiplier) {
    if (factor == 0 || multiplier == 0) return 0;
    double f = factor > 0 ? factor : -1.0 / factor;
    double m = multiplier > 0 ? multiplier : -1.0 / multiplier;
    return f * m;
}

}  // namespace

bool ReadMseedRecordInfo(const uint8_t* data, size_t size, MseedRecordInfo* info) {
    if (size < 48) return false;
    // Sequence number digits (or spaces) and a data quality indicator.
    for (int i = 0; i < 6; ++i)
        if (!((data[i] >= '0' && data[i] <= '9') || data[i] == ' ')) return false;
    if (data[6] != 'D' && data[6] != 'R' && data[6] != 'Q' && data[6] != 'M') return false;
    // The byte order is the one that gives a plausible start time.
    bool big = true;
    if (!PlausibleTime(U16(data + 20, true), U16(data + 22, true))) {
        big = false;
        if (!PlausibleTime(U16(data + 20, false), U16(data + 22, false))) return false;
    }
    info->Station = Code(data + 8, 5);
    info->Location = Code(data + 13, 2);
    info->Channel = Code(data + 15, 3);
    info->Network = Code(data + 18, 2);

    const int year = U16(data + 20, big);
    const int day = U16(data + 22, big);
    const int hour = data[24], minute = data[25], second = data[26];
    const int fract = U16(data + 28, big);  // ten-thousandths of a second
    if (hour > 23 || minute > 59 || second > 60 || fract > 9999) return false;
    info->SampleCount = U16(data + 30, big);
    info->SampleRate = SampleRate(static_cast<int16_t>(U16(data + 32, big)), static_cast<int16_t>(U16(data + 34, big)));
    const uint8_t activity = data[36];
    const int32_t correction = I32(data + 40, big);  // ten-thousandths of a second

    int64_t ns = ((DaysBeforeYear(year) + day - 1) * 86400 + hour * 3600 + minute * 60 + second) * int64_t(1000000000) +
                 int64_t(fract) * 100000;
    // A correction not yet applied to the start time (activity bit 1 clear) is added here.
    if (!(activity & 0x02)) ns += int64_t(correction) * 100000;

    // Blockette 1000 gives the record length; 1001 adds microseconds to the start.
    info->RecordLength = 512;
    int offset = U16(data + 46, big);
    for (int hops = 0; offset != 0 && hops < 8; ++hops) {
        if (offset < 48 || static_cast<size_t>(offset) + 8 > size) break;
        const int type = U16(data + offset, big);
        const int next = U16(data + offset + 2, big);
        if (type == 1000) {
            const int exponent = data[offset + 6];
            if (exponent < 7 || exponent > 16) return false;
            info->RecordLength = 1 << exponent;
        } else if (type == 1001) {
            ns += int64_t(static_cast<int8_t>(data[offset + 5])) * 1000;
        }
        if (next <= offset) break;
        offset = next;
    }
    info->StartNs = ns;
    info->EndNs = ns;
    info->LastSampleNs = ns;
    if (info->SampleRate > 0 && info->SampleCount > 0) {
        info->EndNs = ns + static_cast<int64_t>(std::llround(info->SampleCount * 1e9 / info->SampleRate));
        info->LastSampleNs = ns + static_cast<int64_t>(std::llround((info->SampleCount - 1) * 1e9 / info->SampleRate));
    }
    return true;
}
