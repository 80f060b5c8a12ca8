// The line through a sound card's time stamps: frame number -> monotonic time. A card
// reports a frame as captured only after it was sampled (its position is read late by its
// transfer granularity, a busy bus, a late interrupt), never before, so the truth is the
// lower edge of the reports. The fit keeps, for every short segment of frames, its second
// earliest report (one early glitch per segment cannot pull the line down), and lays the
// line along the lower hull of those points over the last minute.
#pragma once
#include <cstdint>

constexpr int FIT_SEGMENT_FRAMES = 8192;   // about 0.19 s of frames per segment
constexpr int FIT_SEGMENTS = 330;          // about a minute of history

struct FrameTimeFit {
    struct Point {
        int64_t Frame;
        int64_t MonotonicNs;
    };
    struct Kept {
        int64_t Segment;
        Point Earliest;
        Point Second;
        int Reports;
        bool Start;   // holds the stream's start, a report of its own kind
    };
    Kept Segments[FIT_SEGMENTS];   // a ring, oldest first from Next - Count
    int Count = 0;
    int Next = 0;
    double PriorPeriodNs = 1e9 / 44100;  // ns per frame when the history is too short to tell
    bool PriorMeasured = false;          // ... taken from a second and a half of reports at least
};

struct FrameTimeLine {
    int64_t Frame;         // a frame in the history ...
    int64_t MonotonicNs;   // ... and when it was sampled
    double PeriodNs;       // ns per frame
    double SpreadNs;       // median lateness of the kept reports above the line
    bool RateMeasured;     // the period comes from the reports, not the prior
    int64_t SpanFrames;    // frames between the oldest and the newest report used
};

// Forgets every report (the frame numbers no longer match them after a loss) but keeps
// the card's rate: a loss does not change the card's clock.
void FitClear(FrameTimeFit& fit);
void FitAdd(FrameTimeFit& fit, int64_t frame, int64_t monotonicNs);
// The stream's start: a precise report, kept as its segment's earliest and second
// earliest. It sets where a short history's line begins; a long history's slope is fitted
// without it, as it is not late like the others.
void FitAddStart(FrameTimeFit& fit, int64_t frame, int64_t monotonicNs);
// False while there is no report at all.
bool FitSolve(const FrameTimeFit& fit, FrameTimeLine* line);
// Monotonic time of a frame on a solved line.
double LineMonotonicNs(const FrameTimeLine& line, int64_t frame);
