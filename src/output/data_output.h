// Channel data files: clock step, file periods, day directories, SUDS headers.
#pragma once
#include <cstdint>
#include <cstdio>
#include "platform/wave.h"

struct DataOutputState {
    FILE* DataFile;              // current data file, or null
    int16_t LastPeriod = -1;     // -1 until the first StampTime: the first file starts in the current period
    int16_t LastDay;
    int16_t FileSequence;
    double RecordTime;           // seconds since 1970 of the latest StampTime
    char TimeText[12];           // "h:m:s:cc" of the latest StampTime
    char DataFileName[260];      // full station path of the data file last opened
    char DirectoryPath[260];     // its day directory, with a trailing backslash
    double RecordStartTime;      // seconds since 1970 of the first sample of the record in progress
};

extern DataOutputState DataOutput;

int32_t StampTime();
// Closes a data file that is still open, then creates the next free name of the day and
// writes its channel headers. When no file can be created, one message box says why and
// DataOutputFailed() turns true.
void OpenDataFile();
void WriteChannelHeader(FILE* dataFile, int16_t slot);
void WriteRecordHeader(FILE* dataFile);

// Record writing, as block processing drives it: NoteRecordStart with the first buffer of
// a record (the record is stamped with that buffer's first frame, to the nearest
// centisecond), then WriteRecordHeader, one WriteChannelBlock per active slot and FinishRecord.
// A write that fails cuts the file back to its last complete record, closes it and makes
// DataOutputFailed() true; the rest of that record is dropped.
void NoteRecordStart(const WAVEHDR* firstBuffer);
void WriteChannelBlock(FILE* dataFile, const int16_t* samples, int16_t count);
void FinishRecord(FILE* dataFile);

// A record completed while capture runs and no data file is open (a rotation's next
// file is still to be opened: buffers queued ahead of its open request) opens that file
// now, so that no record is lost. Returns the current data file, or null.
FILE* DataFileForCompletedRecord();
// The main window's answer to a rotation request: true when the current data file is to
// be closed by the next buffer. A file that holds no record yet is not closed: it carries
// on into the new period; on a new UTC day it is replaced at once by a file in the new
// day's directory (it held only channel headers).
bool RotationClosesDataFile();

// Syncs the current data file to the disk, closes and forgets it. 0 on success (or with
// no file open), 1 when the data could not be written.
int CloseDataFile();
// True once a data file could not be created or written; the capture must then be
// aborted. OpenDataFile starts each file with a clean slate.
bool DataOutputFailed();
// Back to the start-of-process state with no file open (tests).
void ResetDataOutput();
