// What the web side needs to know of a miniSEED 2 record without decoding its samples:
// its codes, when it starts and ends, and its length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct MseedRecordInfo {
    std::string Network, Station, Location, Channel;
    int64_t StartNs;        // first sample, time correction applied
    int64_t EndNs;          // just after the last sample (start + samples / rate)
    int64_t LastSampleNs;   // the last sample (the start for records without samples)
    double SampleRate;      // Hz; 0 for records without samples
    int SampleCount;
    int RecordLength;       // bytes, from blockette 1000 (512 when it has none)
};

// Reads the fixed header (either byte order) and blockette 1000 of the record at data;
// false when the bytes are not a miniSEED 2 data record.
bool ReadMseedRecordInfo(const uint8_t* data, size_t size, MseedRecordInfo* info);
