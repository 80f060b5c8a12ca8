// The text orvex-suds prints for a data file read back.
#pragma once
#include <cstdio>

#include "output/suds_reader.h"

// Channels, records, first and last record time, rate and gaps.
void PrintSudsInfo(FILE* out, const char* path, const SudsFileContents& file);
// One line per sample: time, channel, station, value.
void PrintSudsDump(FILE* out, const SudsFileContents& file);
// A record time as "2026-12-11T10:00:00.000Z (1796983200.000)", rounded to the nearest
// millisecond with the carry into the seconds; a time no calendar holds (not a number,
// beyond the years 0 to 9999) as "(not a time: VALUE)".
void PrintSudsTime(FILE* out, double seconds);
