// What the clock step, the opener and the record writer share about the open file.
#pragma once
#include <cstdio>

// Length of the current data file up to the end of its last complete record (or of its
// channel headers): where a failed write is cut back to.
extern long CompleteLength;
// Records a failed write: cuts the current file back to CompleteLength, syncs, closes and
// forgets it, and marks data output as failed.
void AbandonDataFile();
void MarkDataOutputFailed();
// True when the stream is the current data file (the only one records are written to).
bool IsCurrentDataFile(FILE* dataFile);
// Records that the current data file is gone (removed with its directory): the records
// written to it are lost; it is closed and forgotten and data output is marked as
// failed with `reason`.
void DataFileLost(const char* reason);
