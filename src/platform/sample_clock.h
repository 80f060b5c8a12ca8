// The sample clock: when a captured buffer's first frame was sampled, in UTC. Every time
// stamp the station writes (data files, the data feed, the display) comes from here.
#pragma once
#include <cstdint>
#include "wave.h"

constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;
constexpr int64_t CAPTURE_FRAMES_PER_SECOND = 44100;

// Nanoseconds of a number of frames at the nominal rate, without overflow for any frame
// count a station will ever see (centuries of audio).
int64_t FramesToNanoseconds(int64_t frames);

// UTC, in nanoseconds since 1970, of the first frame of a captured buffer the station is
// handling now (the buffer the last MM_WIM_DATA delivered). On the signal clock this is
// exact: the start time plus the frames delivered before this buffer, over 44100.
int64_t CapturedBufferStartNs(const WAVEHDR* header);

// How far the stamps can be trusted, for the status display, the web side and the
// miniSEED timing quality.
struct SampleClockQuality {
    bool SignalClock;                 // replay: exact by construction
    bool SystemClockSynchronized;     // the system clock is kept by a time service
    double EstimatedErrorSeconds;     // the system clock's own estimate of its error
    double MaximumErrorSeconds;
    double RateErrorPpm;              // the card's frame rate against 44100 Hz
    double FitResidualSeconds;        // spread of the card's time stamps about the fit
    int64_t Reanchors;                // times the model was re-anchored
};
SampleClockQuality CurrentSampleClockQuality();
