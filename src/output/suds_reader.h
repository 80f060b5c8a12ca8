// Reads a station data file back: its channel headers and records, checked against the
// layout the station writes. For operators' tools and tests, not for the capture path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SudsRecordInfo {
    long Offset;            // of the record's tag
    double StartTime;       // seconds since 1970 of the record's first sample
    float SampleRate;
    int16_t ChannelCount;
    int32_t BlockSize;
};

struct SudsFileContents {
    std::vector<std::string> Stations;   // one per channel header, in file order
    std::vector<SudsRecordInfo> Records; // complete records only
    std::vector<uint8_t> Bytes;
    std::string Error;                   // empty when the file ends at a record boundary
};

// 0 when the whole file reads as channel headers followed by complete records; 1 when it
// cannot be read or holds anything else (Error says what and where; what came before it
// is still listed).
int ReadSudsFile(const char* hostPath, SudsFileContents* out);
// The same for a file already in out->Bytes.
int ParseSudsBytes(SudsFileContents* out);
// Sample j of channel c (file order) of a record.
int16_t RecordSample(const SudsFileContents& file, const SudsRecordInfo& record, int channel,
                     int sample);
