// What the station shows its operator, published by the UI thread for the web side: the
// status line's fields, the sound card's losses, and the events the trigger declared.
// Publishing copies a few fixed-size fields under a mutex that a reader holds only to
// copy them out, so the UI thread never waits on a client.
#pragma once
#include <cstdint>
#include <vector>

constexpr int STATE_PATH_BYTES = 260;
constexpr int STATE_EVENTS_KEPT = 128;

struct StationStatus {
    bool Published;                     // false until the first paint of the status line
    char DataFile[STATE_PATH_BYTES];    // the data file last opened (station path)
    double SampleRate;                  // per channel, Hz
    char TimeText[12];                  // "h:m:s:cc" of the latest clock step
    double RecordTime;                  // the same time, seconds since 1970
    bool FreeSpaceKnown;
    uint64_t FreeBytes;
    int64_t CaptureOverruns;            // since the program started
    int64_t CaptureLostFrames;
    uint64_t Paints;                    // how many status paints published so far
};

struct StationEvent {
    uint64_t Number;                    // counts from 1 for the life of the process
    int Subnet;                         // 0-based
    double StartTime;                   // seconds since 1970: first sample of the record that began it
    double EndTime;                     // end of the record that ended it; 0 while it goes on
    bool Alarm;                         // the subnet's alarm sounded
    char DataFile[STATE_PATH_BYTES];    // the data file that holds its start; empty when none was open
};

// UI thread: the status line has been painted with these figures.
void PublishStationStatus(bool freeSpaceKnown, uint64_t freeBytes);
// UI thread, from the trigger: a subnet's event began with the record just completed.
void PublishEventStart(int subnet, bool alarm);
// UI thread, from the trigger: the subnet's event is over with the record just completed
// (nothing when it has no event going on).
void PublishEventEnd(int subnet);
// UI thread: the data file closed and every subnet went back to idle, or the capture
// ended; events still going on end at the latest clock step.
void PublishEventsClosed();

// Any thread: copies of what was published. Events oldest first, at most the latest
// STATE_EVENTS_KEPT.
StationStatus ReadStationStatus();
std::vector<StationEvent> ReadStationEvents();
// Back to the start-of-process state (tests).
void ResetStationState();
