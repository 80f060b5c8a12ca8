// The configuration as the station sees it after start-up, as one JSON object.
#pragma once
#include <cstdio>

// Loads uno.pni, derives the counts and writes one JSON object whose keys are the
// record's field names plus "Problems" (the reasons start-up would refuse it).
// Returns 0; a file that cannot be read ends the process as at start-up. A wrong
// signature is listed in "Problems" with the record as read up to that line.
int DumpConfiguration(FILE* out);
