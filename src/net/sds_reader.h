// Reading the station's SDS archive (YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DOY) for
// the web services. File names are only ever taken from the archive's own directory
// listings, never built from a request, and links are not followed: nothing outside the
// archive can be read, whatever a client asks for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SdsSelection {
    std::vector<std::string> Network, Station, Location, Channel;  // patterns; empty = all
};

struct SdsStream {
    std::string Network, Station, Location, Channel;
    int FirstYear = 0, FirstDay = 0;     // the earliest day file held
    std::string FirstFile;               // its path
};

// Streams of the archive that match the selection, sorted by their codes.
std::vector<SdsStream> ListSdsStreams(const std::string& root, const SdsSelection& selection);

enum SdsReadResult { SDS_READ_OK, SDS_READ_TOO_MUCH };

// Appends every record of the matching streams that holds a sample in [startNs, endNs),
// whole and as archived, stream by stream in time order. SDS_READ_TOO_MUCH as soon as the
// answer would pass maxBytes (out is then incomplete).
SdsReadResult ReadSdsWindow(const std::string& root, const SdsSelection& selection, int64_t startNs,
                            int64_t endNs, size_t maxBytes, std::string* out);

// The first record of a day file: its sample rate and start, for the station service.
bool ReadFirstRecordOfFile(const std::string& path, double* sampleRate, int64_t* startNs);
