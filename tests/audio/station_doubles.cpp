#include "station_doubles.h"

#include "dsp/block_driver.h"
#include "dsp/trigger.h"
#include "feed/feed_station.h"
#include "feed/station_state.h"
#include "output/data_output.h"

StationCalls Calls;
DataOutputState DataOutput;
uint16_t CloseRequest;

int ProcessBlock(FILE*, const WAVEHDR* capturedBuffer) {
    Calls.Processed.push_back(capturedBuffer);
    return 0;
}
int32_t StampTime() { return ++Calls.Stamps; }
int CloseDataFile() {
    ++Calls.DataFilesClosed;
    return Calls.CloseResult;
}
bool DataOutputFailed() { return Calls.DataFilesFailed; }
void ResetEventTrigger() { ++Calls.TriggerResets; }
void DiscardRecordInProgress() { ++Calls.RecordsDiscarded; }
void FeedEndSegment() {}
void PublishEventsClosed() {}
