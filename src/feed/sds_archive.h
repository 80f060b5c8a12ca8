// The SDS archive: YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DOY under one directory,
// each file a sequence of 512-byte records appended as they complete. A file always
// ends on a record boundary: a write the disk cut short is taken back, and a file found
// torn at a restart is cut back to its last whole record.
#pragma once
#include <cstdint>
#include <string>

#include "feed/stream_ids.h"

bool SdsOpen(const char* directory, std::string* error);
void SdsClose();
bool SdsIsOpen();
// Appends one record to the day file of its start time. False when it could not be
// written whole (the file is left as it was).
bool SdsAppend(const StreamCode& stream, int64_t startNs, const uint8_t* record);
// Where a stream's records of a day go, relative to the archive directory.
std::string SdsRelativePath(const StreamCode& stream, int64_t timeNs);
// Records written, and records refused by the disk, since SdsOpen.
int64_t SdsRecordsWritten();
int64_t SdsRecordsFailed();
