// Durability and repair of the station's stdio data files.
#pragma once
#include <cstdio>

// Hands everything the stream holds to the operating system and has it written to the
// disk. False when either step fails (errno tells why).
bool SyncFile(FILE* file);
// Drops whatever the stream still buffers and cuts its file back to length bytes, so a
// write that failed part-way leaves nothing behind; the stream is left positioned at the
// new end. False on failure.
bool CutFileBack(FILE* file, long length);
// Has the directory holding a station path written to the disk, so a file created in
// it survives a power cut. False on failure.
bool SyncDirectoryOf(const char* stationPath);
// False when the open file no longer has a name in any directory (it was removed, or
// its directory was).
bool FileStillLinked(FILE* file);
