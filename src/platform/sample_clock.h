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
// exact: the start time plus the frames delivered before this buffer, over 44100. On a
// live card it is the sample-clock model's time of that frame.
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

// True when stamps come from the system clock and that clock is not synchronized: the
// station says so at start and marks its status line.
bool SampleClockUnsynchronized();
// At start: one line in the message log when the system clock is not synchronized.
void ReportSystemClockAtStart();
// Where the synchronization state comes from: the kernel (adjtimex), or a test's own.
using SynchronizationSource = bool (*)(double* estimatedErrorSeconds, double* maximumErrorSeconds);
void SetSynchronizationSource(SynchronizationSource source);  // null: the kernel

// ---- the live card: a model fitting frame number -> UTC from the card's time stamps ----
//
// Frames are numbered from the start of the capture stream, lost frames included. The
// stamps follow a line (an anchor and a period) that moves smoothly: each buffer it is
// steered a little toward the fit, and only when the fit and the line disagree by more
// than SAMPLE_CLOCK_BOUND_NS, after a loss of audio or after a step of the system clock
// is it re-anchored, which is logged with the size of the step.
constexpr int64_t SAMPLE_CLOCK_BOUND_NS = 1000000;

// A live capture stream starts (device thread or UI thread): frame 0 is its first frame.
void SampleClockStreamStarted();
// The capture device is closed: time is the system clock's again.
void SampleClockStreamEnded();
// The card's word that frame `frame` had been sampled by `monotonicNs` (CLOCK_MONOTONIC).
void SampleClockObserve(int64_t frame, int64_t monotonicNs);
// The card's time stamp of its start: frame `frame` was the first it sampled, at
// `monotonicNs`. A precise report, which the fit keeps even though it stands alone.
void SampleClockObserveStart(int64_t frame, int64_t monotonicNs);
// The stream lost audio: frame numbers after it rest on an estimate of the loss, so the
// time stamps seen before it no longer fit them.
void SampleClockDiscontinuity();
// The wave service hands a live capture buffer to the station (UI thread): `framesLost`
// frames were lost before it and it holds `frames` frames.
void SampleClockBufferDelivered(const WAVEHDR* header, int64_t framesLost, int64_t frames);
// The sample clock's "now" while a live stream runs: the time at which the last frame
// handed to the station was sampled. False when no live stream has stamped a buffer.
bool SampleClockNowNs(int64_t* utcNs);

// The model's clock source: the monotonic and the real-time clock read together. Tests
// put their own in to step the system clock; null restores the system's.
struct ClockPairReading {
    int64_t MonotonicNs;
    int64_t RealtimeNs;
};
using ClockPairSource = ClockPairReading (*)();
void SetSampleClockSource(ClockPairSource source);
ClockPairReading ReadClockPair();
