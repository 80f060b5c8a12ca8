// The station's state for the web side. Every publish runs on the UI thread and copies
// fixed-size fields: nothing is allocated there.
#include "feed/station_state.h"

#include <cstring>
#include <mutex>

#include "config/configuration_record.h"
#include "output/data_output.h"
#include "platform/backends/wave_alsa.h"

namespace {

std::mutex StateLock;
StationStatus Status;
StationEvent Events[STATE_EVENTS_KEPT];
uint64_t EventsDeclared;            // Events[(n - 1) % kept] holds event number n
int OpenEvent[SUBNETS];             // 1 + index into Events of the subnet's open event, or 0

void CopyText(char* to, const char* from, size_t size) {
    const size_t length = strnlen(from, size - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// The end of the record the trigger has just evaluated.
double CompletedRecordEnd() {
    const double rate = Configuration.DigitizationRate;
    const double duration = rate > 0 ? Configuration.ChannelBlocksize / rate : 0;
    return DataOutput.RecordStartTime + duration;
}

}  // namespace

void PublishStationStatus(bool freeSpaceKnown, uint64_t freeBytes) {
    std::lock_guard<std::mutex> hold(StateLock);
    Status.Published = true;
    CopyText(Status.DataFile, DataOutput.DataFileName, sizeof Status.DataFile);
    Status.SampleRate = Configuration.DigitizationRate;
    CopyText(Status.TimeText, DataOutput.TimeText, sizeof Status.TimeText);
    Status.RecordTime = DataOutput.RecordTime;
    Status.FreeSpaceKnown = freeSpaceKnown;
    Status.FreeBytes = freeBytes;
    Status.CaptureOverruns = AlsaStatistics.Overruns.load(std::memory_order_relaxed);
    Status.CaptureLostFrames = AlsaStatistics.LostFrames.load(std::memory_order_relaxed);
    Status.Paints++;
}

void PublishEventStart(int subnet, bool alarm) {
    if (subnet < 0 || subnet >= SUBNETS) return;
    std::lock_guard<std::mutex> hold(StateLock);
    const int index = static_cast<int>(EventsDeclared % STATE_EVENTS_KEPT);
    // A slot about to be reused may still be some subnet's open event: forget it there.
    for (int& e : OpenEvent)
        if (e == index + 1) e = 0;
    StationEvent& event = Events[index];
    event.Number = ++EventsDeclared;
    event.Subnet = subnet;
    event.StartTime = DataOutput.RecordStartTime;
    event.EndTime = 0;
    event.Alarm = alarm;
    // A record completed while no data file is open (a rotation's gap, the buffers a
    // stop drains) is in no file.
    CopyText(event.DataFile, DataOutput.DataFile != nullptr ? DataOutput.DataFileName : "", sizeof event.DataFile);
    OpenEvent[subnet] = index + 1;
}

void PublishEventEnd(int subnet) {
    if (subnet < 0 || subnet >= SUBNETS) return;
    std::lock_guard<std::mutex> hold(StateLock);
    if (OpenEvent[subnet] == 0) return;
    Events[OpenEvent[subnet] - 1].EndTime = CompletedRecordEnd();
    OpenEvent[subnet] = 0;
}

void PublishEventsClosed() {
    std::lock_guard<std::mutex> hold(StateLock);
    for (int& e : OpenEvent) {
        if (e == 0) continue;
        // The file closed with the buffer of the latest clock step.
        Events[e - 1].EndTime = DataOutput.RecordTime;
        e = 0;
    }
}

StationStatus ReadStationStatus() {
    std::lock_guard<std::mutex> hold(StateLock);
    return Status;
}

std::vector<StationEvent> ReadStationEvents() {
    std::vector<StationEvent> out;
    out.reserve(STATE_EVENTS_KEPT);
    std::lock_guard<std::mutex> hold(StateLock);
    const uint64_t kept = EventsDeclared < STATE_EVENTS_KEPT ? EventsDeclared : STATE_EVENTS_KEPT;
    for (uint64_t n = EventsDeclared - kept + 1; n <= EventsDeclared; ++n)
        out.push_back(Events[(n - 1) % STATE_EVENTS_KEPT]);
    return out;
}

void ResetStationState() {
    std::lock_guard<std::mutex> hold(StateLock);
    Status = StationStatus{};
    EventsDeclared = 0;
    for (int& e : OpenEvent) e = 0;
}
