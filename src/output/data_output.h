// Channel data files: clock step, file periods, day directories, SUDS headers.
#pragma once
#include <cstdint>
#include <cstdio>

struct DataOutputState {
    FILE* DataFile;              // current data file, or null
    int16_t LastPeriod;
    int16_t LastDay;
    int16_t FileSequence;
    double RecordTime;           // seconds since 1970 of the latest StampTime
    char TimeText[12];           // "h:m:s:cc" of the latest StampTime
    char DataFileName[260];      // full station path of the data file last opened
    char DirectoryPath[260];     // its day directory, with a trailing backslash
};

extern DataOutputState DataOutput;

int32_t StampTime();
void OpenDataFile();
void WriteChannelHeader(FILE* dataFile, int16_t slot);
void WriteRecordHeader(FILE* dataFile);
