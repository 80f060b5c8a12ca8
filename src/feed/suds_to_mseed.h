// Turns station data files (SUDS: channel headers, then multiplexed records) into the
// same miniSEED streams the live feed writes, in an SDS tree.
#pragma once
#include <string>
#include <vector>

struct SudsConversion {
    std::string Network = "XX";
    std::string StreamMapPath;  // CHANNEL counts a file's channels from 1
    std::string OutDirectory;
};

struct SudsConversionResult {
    int Files = 0;
    int FilesWithErrors = 0;
    long long Records = 0;      // miniSEED records written
    long long Samples = 0;
    int Segments = 0;           // continuous runs (a new one after a gap in the stamps)
    std::vector<std::string> Streams;
};

// The files are taken in the order of their first record's time. A file with a fault
// is converted up to the fault and reported. False (with a message) when nothing can be
// done at all: a bad network code or map, an unusable output directory, a code that
// cannot be made from a station name.
bool ConvertSudsFiles(const std::vector<std::string>& files, const SudsConversion& how,
                      SudsConversionResult* result, std::string* error);
