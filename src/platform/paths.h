// Station paths on Linux. Drive C maps to the root directory chosen by the host;
// "\" separates components; each existing component is found case-insensitively and
// new ones are created as spelled. Names without a drive are relative to the current
// directory. Every file the station or the converter library opens goes through here.
#pragma once
#include <cstdio>
#include <string>
#include "types.h"

// The root is process-wide and shared with the converter library's own copy of this
// code (through the environment variable ORVEX_DRIVE_ROOT, which children inherit).
void SetDriveRoot(const std::string& directory);
std::string DriveRoot();
// The default root: $XDG_DATA_HOME/orvex/c, else ~/.local/share/orvex/c (the root
// until SetDriveRoot runs, unless ORVEX_DRIVE_ROOT is already set).
std::string DefaultDriveRoot();
// The host path for a station path. Nothing is created.
std::string ResolvePath(const char* stationPath);
// Opens a station path with fopen modes.
FILE* OpenStationFile(const char* stationPath, const char* mode);
// Creates one directory (the parent must exist); an existing one is not an error.
BOOL CreateDirectoryA(LPCSTR stationPath, void* securityAttributes);
// Creates a directory and every missing directory above it.
bool CreateDirectoryTree(const char* stationPath);
