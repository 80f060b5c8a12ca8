// The sample clock. On the signal clock every frame's time follows from the frames
// delivered. On a live card the card's own time stamps of its stream position feed a
// fit (sample_clock_fit.*), and the stamps follow a smooth line steered toward it. With
// a virtual source on the system clock the buffer's first frame is taken as sampled one
// buffer duration before the buffer reached the station.
#include "sample_clock.h"

#include <sys/timex.h>
#include <time.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "clock.h"
#include "message_log.h"
#include "sample_clock_fit.h"

namespace {

constexpr double NOMINAL_PERIOD_NS = 1e9 / CAPTURE_FRAMES_PER_SECOND;
// The line closes a gap to the fit over about two seconds of frames ...
constexpr double STEER_FRAMES = 2.0 * CAPTURE_FRAMES_PER_SECOND;
// ... but never runs more than 200 ppm off the fitted rate to do it.
constexpr double MAX_STEER = 200e-6;
// A time service slews the system clock by at most 500 ppm; more than that, and more
// than a millisecond, between two readings is a step.
constexpr double MAX_SLEW = 500e-6;
constexpr int64_t STEP_FLOOR_NS = 1000000;

std::mutex Lock;
ClockPairSource Source = nullptr;
FrameTimeFit Fit;
bool Live = false;

// The UI thread's side: where the stream stands and the buffer being handled.
int64_t DeliveredFrames = 0;
bool HaveCurrent = false;
int64_t CurrentStartNs = 0;

// The stamp line: frame AnchorFrame at AnchorNs, PeriodNs per frame.
bool Anchored = false;
int64_t AnchorFrame = 0;
int64_t AnchorNs = 0;
double PeriodNs = NOMINAL_PERIOD_NS;
int64_t LastStampNs = 0;
const char* ReanchorReason = nullptr;

// The system clock against the monotonic one, to see steps.
bool HaveOffset = false;
int64_t OffsetNs = 0;
int64_t OffsetReadAtNs = 0;

double RateErrorPpm = 0;
double FitSpreadNs = 0;
int64_t Reanchors = 0;

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * NANOSECONDS_PER_SECOND + t.tv_nsec; }

ClockPairReading SystemClockPair() {
    timespec mono, real;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    clock_gettime(CLOCK_REALTIME, &real);
    return {Nanoseconds(mono), Nanoseconds(real)};
}

// Lines noted while the lock is held, written once it is released.
char Notes[2][240];
int NoteCount = 0;

void Note(const char* format, double a, double b = 0) {
    if (NoteCount < 2) snprintf(Notes[NoteCount++], sizeof Notes[0], format, a, b);
}

// Takes the noted lines out under the lock; the caller logs them after releasing it.
struct NotesOut {
    char Lines[2][240];
    int Count = 0;
    void Take() {
        for (int i = 0; i < NoteCount; ++i) snprintf(Lines[i], sizeof Lines[i], "%s", Notes[i]);
        Count = NoteCount;
        NoteCount = 0;
    }
    void Write() const {
        for (int i = 0; i < Count; ++i) LogHostLine(Lines[i]);
    }
};

// Reads the system clock's offset from the monotonic clock and notes a step of it.
int64_t CurrentOffsetLocked() {
    const ClockPairReading now = Source ? Source() : SystemClockPair();
    const int64_t offset = now.RealtimeNs - now.MonotonicNs;
    if (HaveOffset) {
        const double allowed = STEP_FLOOR_NS + MAX_SLEW * static_cast<double>(now.MonotonicNs - OffsetReadAtNs);
        const int64_t step = offset - OffsetNs;
        if (std::fabs(static_cast<double>(step)) > allowed) {
            Note("the system clock stepped by %+.6f s; the time stamps follow it", step / 1e9);
            ReanchorReason = "the system clock stepped";
        }
    }
    HaveOffset = true;
    OffsetNs = offset;
    OffsetReadAtNs = now.MonotonicNs;
    return offset;
}

void AnchorLocked(int64_t frame, int64_t utcNs, double period) {
    Anchored = true;
    AnchorFrame = frame;
    AnchorNs = utcNs;
    PeriodNs = period;
    ReanchorReason = nullptr;
}

int64_t LineNs(int64_t frame) { return AnchorNs + std::llround(PeriodNs * static_cast<double>(frame - AnchorFrame)); }

// The stamp of frame n (the first frame of the buffer being delivered), moving the line.
int64_t StampLocked(int64_t n, int64_t frames) {
    const int64_t offset = CurrentOffsetLocked();
    FrameTimeLine fit;
    if (!FitSolve(Fit, &fit)) {
        // No word from the card yet: the buffer ended about now.
        return (Source ? Source() : SystemClockPair()).RealtimeNs - FramesToNanoseconds(frames);
    }
    RateErrorPpm = (NOMINAL_PERIOD_NS / fit.PeriodNs - 1) * 1e6;
    FitSpreadNs = fit.SpreadNs;
    const int64_t target = std::llround(LineMonotonicNs(fit, n)) + offset;

    if (!Anchored) {
        AnchorLocked(n, target, fit.PeriodNs);
        return target;
    }
    const int64_t onLine = LineNs(n);
    const int64_t gap = onLine - target;
    if (ReanchorReason != nullptr || std::llabs(gap) > SAMPLE_CLOCK_BOUND_NS) {
        if (NoteCount < 2)
            snprintf(Notes[NoteCount++], sizeof Notes[0], "time stamps re-anchored at frame %" PRId64 " by %+.3f ms (%s)%s",
                     n, -gap / 1e6, ReanchorReason ? ReanchorReason : "the card's time stamps moved",
                     target < LastStampNs ? "; this stamp is earlier than the one before" : "");
        ++Reanchors;
        AnchorLocked(n, target, fit.PeriodNs);
        return target;
    }
    // Stay on the line, and steer it toward the fit from here on.
    double steer = static_cast<double>(gap) / STEER_FRAMES;
    const double most = MAX_STEER * fit.PeriodNs;
    if (steer > most) steer = most;
    if (steer < -most) steer = -most;
    AnchorLocked(n, onLine, fit.PeriodNs - steer);
    return onLine;
}

}  // namespace

int64_t FramesToNanoseconds(int64_t frames)
{
    const int64_t whole = frames / CAPTURE_FRAMES_PER_SECOND;
    const int64_t rest = frames % CAPTURE_FRAMES_PER_SECOND;
    return whole * NANOSECONDS_PER_SECOND + rest * NANOSECONDS_PER_SECOND / CAPTURE_FRAMES_PER_SECOND;
}

int64_t CapturedBufferStartNs(const WAVEHDR* header)
{
    if (!SignalClockInUse()) {
        std::lock_guard<std::mutex> held(Lock);
        if (Live && HaveCurrent) return CurrentStartNs;
    }
    // 16-bit stereo: four bytes a frame.
    const int64_t frames = header != nullptr ? header->dwBytesRecorded / 4 : 0;
    return ClockNanosecondsAtFrameOffset(-frames);
}

void SampleClockStreamStarted() {
    std::lock_guard<std::mutex> held(Lock);
    // A new stream may come from another card: its rate is measured afresh.
    Fit = FrameTimeFit{};
    Live = true;
    DeliveredFrames = 0;
    HaveCurrent = false;
    Anchored = false;
    ReanchorReason = nullptr;
}

void SampleClockStreamEnded() {
    std::lock_guard<std::mutex> held(Lock);
    Live = false;
    HaveCurrent = false;
    Anchored = false;
}

void SampleClockObserve(int64_t frame, int64_t monotonicNs) {
    std::lock_guard<std::mutex> held(Lock);
    if (Live) FitAdd(Fit, frame, monotonicNs);
}

void SampleClockObserveStart(int64_t frame, int64_t monotonicNs) {
    std::lock_guard<std::mutex> held(Lock);
    if (!Live) return;
    FitAddStart(Fit, frame, monotonicNs);
}

void SampleClockDiscontinuity() {
    std::lock_guard<std::mutex> held(Lock);
    FitClear(Fit);
}

void SampleClockBufferDelivered(const WAVEHDR*, int64_t framesLost, int64_t frames) {
    NotesOut notes;
    {
        std::lock_guard<std::mutex> held(Lock);
        if (!Live) return;
        if (framesLost > 0) {
            DeliveredFrames += framesLost;
            ReanchorReason = "audio was lost";
        }
        const int64_t first = DeliveredFrames;
        DeliveredFrames += frames;
        const int64_t stamp = StampLocked(first, frames);
        CurrentStartNs = stamp;
        LastStampNs = stamp;
        HaveCurrent = true;
        notes.Take();
    }
    notes.Write();
}

bool SampleClockNowNs(int64_t* utcNs) {
    std::lock_guard<std::mutex> held(Lock);
    if (!Live || !HaveCurrent || !Anchored) return false;
    *utcNs = LineNs(DeliveredFrames);
    return true;
}

void SetSampleClockSource(ClockPairSource source) {
    std::lock_guard<std::mutex> held(Lock);
    Source = source;
    HaveOffset = false;
}

ClockPairReading ReadClockPair() {
    std::lock_guard<std::mutex> held(Lock);
    return Source ? Source() : SystemClockPair();
}

namespace {

// The kernel's word on the system clock: is a time service keeping it, and how well.
bool KernelClockSynchronized(double* estimatedSeconds, double* maximumSeconds) {
    timex tx{};
    const int state = adjtimex(&tx);
    *estimatedSeconds = tx.esterror / 1e6;
    *maximumSeconds = tx.maxerror / 1e6;
    return state >= 0 && state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
}

SynchronizationSource Synchronization = KernelClockSynchronized;

}  // namespace

void SetSynchronizationSource(SynchronizationSource source) {
    Synchronization = source ? source : KernelClockSynchronized;
}

SampleClockQuality CurrentSampleClockQuality()
{
    SampleClockQuality quality{};
    quality.SignalClock = SignalClockInUse();
    quality.SystemClockSynchronized =
        Synchronization(&quality.EstimatedErrorSeconds, &quality.MaximumErrorSeconds);
    std::lock_guard<std::mutex> held(Lock);
    quality.RateErrorPpm = RateErrorPpm;
    quality.FitResidualSeconds = FitSpreadNs / 1e9;
    quality.Reanchors = Reanchors;
    return quality;
}

bool SampleClockUnsynchronized() {
    const SampleClockQuality q = CurrentSampleClockQuality();
    return !q.SignalClock && !q.SystemClockSynchronized;
}

void ReportSystemClockAtStart() {
    const SampleClockQuality q = CurrentSampleClockQuality();
    if (q.SignalClock || q.SystemClockSynchronized) return;
    char text[240];
    snprintf(text, sizeof text, "the system clock is not synchronized (estimated error %.6f s, maximum error %.6f s): "
        "every time stamp of this run comes from an unchecked clock",
        q.EstimatedErrorSeconds, q.MaximumErrorSeconds);
    LogHostLine(text);
}
