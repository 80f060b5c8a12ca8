// Stand-ins for what RECORD_BUFFER calls: they note every call, and the test decides
// whether the data files have failed.
#pragma once
#include <vector>

#include "platform/wave.h"

struct StationCalls {
    std::vector<const WAVEHDR*> Processed;  // every header given to block processing
    int Stamps = 0;
    int DataFilesClosed = 0;
    int TriggerResets = 0;
    int RecordsDiscarded = 0;
    bool DataFilesFailed = false;  // what the failure query answers
    int CloseResult = 0;           // what closing a data file returns
};
extern StationCalls Calls;
