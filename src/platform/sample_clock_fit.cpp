// Lower-hull line through a card's time stamps (see sample_clock_fit.h). Fixed arrays
// only: the fit runs for every captured buffer and allocates nothing.
#include "platform/sample_clock_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Two seconds of history at least before the card's rate is measured rather than assumed:
// over a shorter span the lateness of the reports outweighs any real rate error.
constexpr int64_t MIN_RATE_SPAN_FRAMES = 2 * 44100;
// With the stream's start in the history, the line from it is the better one for longer.
constexpr int64_t MIN_RATE_SPAN_WITH_START_FRAMES = 10 * 44100;
// Sound cards run within 500 ppm of their nominal rate; a slope beyond this is
// the noise of a short history, not the card.
constexpr double MAX_RATE_ERROR = 500e-6;
// A rate from this much history is kept across a loss, and a short history afterwards may
// only refine it.
constexpr int64_t TRUSTED_PRIOR_SPAN_FRAMES = 3 * 44100 / 2;
constexpr double MAX_PRIOR_CORRECTION = 50e-6;
// A segment's earliest report further below its second than this many times the lower
// quartile of those gaps (and a millisecond at least) is a glitch.
constexpr double GLITCH_GAPS = 10.0;
constexpr double MIN_GLITCH_NS = 1000000;
// The line is laid onto the earliest report of this much of the newest history at least.
constexpr int64_t RECENT_FRAMES = 2 * 44100;
// Before that, the rate is taken from the start to reports at least this much later.
constexpr int64_t MIN_START_SPAN_FRAMES = 44100 / 2;

double Earliness(const FrameTimeFit& fit, const FrameTimeFit::Point& p) {
    return static_cast<double>(p.MonotonicNs) - static_cast<double>(p.Frame) * fit.PriorPeriodNs;
}

// A segment's earliest report, unless it stands further below the second than reports
// ever do: then it is a glitch and the second stands for the segment.
const FrameTimeFit::Point& Representative(const FrameTimeFit& fit, const FrameTimeFit::Kept& k, double glitchNs) {
    if (k.Reports >= 2 && Earliness(fit, k.Second) - Earliness(fit, k.Earliest) > glitchNs) return k.Second;
    return k.Earliest;
}

}  // namespace

void FitClear(FrameTimeFit& fit) {
    FrameTimeLine line;
    if (FitSolve(fit, &line) && line.SpanFrames >= TRUSTED_PRIOR_SPAN_FRAMES) {
        fit.PriorPeriodNs = line.PeriodNs;
        fit.PriorMeasured = true;
    }
    fit.Count = 0;
    fit.Next = 0;
}

void FitAdd(FrameTimeFit& fit, int64_t frame, int64_t monotonicNs) {
    const int64_t segment = frame / FIT_SEGMENT_FRAMES;
    const FrameTimeFit::Point p{frame, monotonicNs};
    if (fit.Count > 0) {
        FrameTimeFit::Kept& last = fit.Segments[(fit.Next + FIT_SEGMENTS - 1) % FIT_SEGMENTS];
        if (segment < last.Segment) return;  // out of order: ignore
        if (segment == last.Segment) {
            const double e = Earliness(fit, p);
            if (e < Earliness(fit, last.Earliest)) {
                last.Second = last.Earliest;
                last.Earliest = p;
            } else if (last.Reports < 2 || e < Earliness(fit, last.Second)) {
                last.Second = p;
            }
            ++last.Reports;
            return;
        }
    }
    fit.Segments[fit.Next] = {segment, p, p, 1, false};
    fit.Next = (fit.Next + 1) % FIT_SEGMENTS;
    if (fit.Count < FIT_SEGMENTS) ++fit.Count;
}

void FitAddStart(FrameTimeFit& fit, int64_t frame, int64_t monotonicNs) {
    FitAdd(fit, frame, monotonicNs);
    FitAdd(fit, frame, monotonicNs);
    fit.Segments[(fit.Next + FIT_SEGMENTS - 1) % FIT_SEGMENTS].Start = true;
}

bool FitSolve(const FrameTimeFit& fit, FrameTimeLine* line) {
    if (fit.Count == 0) return false;
    // The points, relative to the newest, as lateness against the prior period.
    const int first = (fit.Next + FIT_SEGMENTS - fit.Count) % FIT_SEGMENTS;
    // How far apart a segment's two earliest reports usually are sets what counts as a glitch.
    double gaps[FIT_SEGMENTS];
    int g = 0;
    for (int i = 0; i < fit.Count; ++i) {
        const FrameTimeFit::Kept& k = fit.Segments[(first + i) % FIT_SEGMENTS];
        if (k.Reports >= 2 && !k.Start) gaps[g++] = Earliness(fit, k.Second) - Earliness(fit, k.Earliest);
    }
    double glitchNs = MIN_GLITCH_NS;
    if (g > 0) {
        // The lower quartile: glitches in a good share of the segments do not raise it.
        std::nth_element(gaps, gaps + g / 4, gaps + g);
        glitchNs = std::max(MIN_GLITCH_NS, GLITCH_GAPS * gaps[g / 4]);
    }
    const FrameTimeFit::Point base =
        Representative(fit, fit.Segments[(fit.Next + FIT_SEGMENTS - 1) % FIT_SEGMENTS], glitchNs);
    double x[FIT_SEGMENTS], y[FIT_SEGMENTS];
    int n = 0;
    int64_t oldest = INT64_MAX, newest = INT64_MIN;
    bool start = false;
    for (int i = 0; i < fit.Count; ++i) {
        const FrameTimeFit::Kept& k = fit.Segments[(first + i) % FIT_SEGMENTS];
        oldest = std::min(oldest, k.Earliest.Frame);
        newest = std::max(newest, k.Earliest.Frame);
        start = start || k.Start;
    }
    const bool measured =
        fit.Count >= 4 && newest - oldest >= (start ? MIN_RATE_SPAN_WITH_START_FRAMES : MIN_RATE_SPAN_FRAMES);
    for (int i = 0; i < fit.Count; ++i) {
        const FrameTimeFit::Kept& k = fit.Segments[(first + i) % FIT_SEGMENTS];
        if (measured && k.Start) continue;
        // A segment still with a single report (the newest) counts only when it is all there is.
        if (k.Reports < 2 && fit.Count > 1) continue;
        const FrameTimeFit::Point& p = Representative(fit, k, glitchNs);
        x[n] = static_cast<double>(p.Frame - base.Frame);
        y[n] = static_cast<double>(p.MonotonicNs - base.MonotonicNs) - x[n] * fit.PriorPeriodNs;
        ++n;
    }
    if (n == 0) return false;

    double slope = 0, at = y[0], xa = x[0];  // relative slope, and the line's y at x = xa
    if (n >= 2) {
        // Lower hull, left to right (the points are in frame order).
        int hull[FIT_SEGMENTS];
        int h = 0;
        for (int i = 0; i < n; ++i) {
            while (h >= 2) {
                const int a = hull[h - 2], b = hull[h - 1];
                const double cross = (x[b] - x[a]) * (y[i] - y[a]) - (y[b] - y[a]) * (x[i] - x[a]);
                if (cross > 0) break;
                --h;
            }
            hull[h++] = i;
        }
        // Over a long history, the hull edge over its middle: the line that lies under every
        // point and closest to them on average. Over a short one, the line from its first
        // point, the card's start, whose time stamp is the most precise of all, under every
        // point of the later half of the history (half a second on at least): it meets the
        // newest reports where they are earliest, whatever the card's rate.
        if (measured) {
            double mean = 0;
            for (int i = 0; i < n; ++i) mean += x[i];
            mean /= n;
            int e = 0;
            while (e + 2 < h && x[hull[e + 1]] < mean) ++e;
            const int a = hull[e], b = hull[std::min(e + 1, h - 1)];
            slope = x[b] > x[a] ? (y[b] - y[a]) / (x[b] - x[a]) : 0;
            // That edge rests on two points only; the slope is taken from the lower half of
            // all points about it, which many reports share, and the line is laid back onto
            // the lowest point.
            double r[FIT_SEGMENTS], sorted[FIT_SEGMENTS];
            for (int i = 0; i < n; ++i) sorted[i] = r[i] = y[i] - (y[a] + slope * (x[i] - x[a]));
            std::nth_element(sorted, sorted + n / 2, sorted + n);
            const double half = sorted[n / 2];
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            int m = 0;
            for (int i = 0; i < n; ++i) {
                if (r[i] > half) continue;
                sx += x[i];
                sy += y[i];
                sxx += x[i] * x[i];
                sxy += x[i] * y[i];
                ++m;
            }
            const double d = m * sxx - sx * sx;
            if (m >= 3 && d > 0) slope = (m * sxy - sx * sy) / d;
            // Laid onto the newest reports, where the stamps are asked for: an error of the
            // slope then moves them little.
            const double recent = x[n - 1] - std::max(static_cast<double>(RECENT_FRAMES), (x[n - 1] - x[0]) / 4);
            int low = n - 1;
            for (int i = 0; i < n; ++i)
                if (x[i] >= recent && y[i] - slope * x[i] < y[low] - slope * x[low]) low = i;
            xa = x[low];
            at = y[low];
        } else {
            // Only reports in the later half of the history: a line pinned to an early one
            // would carry that report's lateness, magnified, to the newest frames.
            const double from = std::max(static_cast<double>(MIN_START_SPAN_FRAMES), (x[n - 1] - x[0]) / 2);
            bool any = false;
            for (int i = 1; i < n; ++i) {
                if (x[i] - x[0] < from) continue;
                const double s = (y[i] - y[0]) / (x[i] - x[0]);
                if (!any || s < slope) slope = s;
                any = true;
            }
            if (!any) {
                slope = 0;
                at = *std::min_element(y, y + n);
            }
        }
        const double most =
            (measured || !fit.PriorMeasured ? MAX_RATE_ERROR : MAX_PRIOR_CORRECTION) * fit.PriorPeriodNs;
        slope = std::clamp(slope, -most, most);
    }
    // How late the reports typically are above the line.
    double late[FIT_SEGMENTS];
    for (int i = 0; i < n; ++i) late[i] = y[i] - (at + slope * (x[i] - xa));
    std::nth_element(late, late + n / 2, late + n);

    line->Frame = base.Frame;
    line->MonotonicNs = base.MonotonicNs + static_cast<int64_t>(std::llround(at - slope * xa));
    line->PeriodNs = fit.PriorPeriodNs + slope;
    line->SpreadNs = late[n / 2];
    line->RateMeasured = measured;
    line->SpanFrames = static_cast<int64_t>(x[n - 1] - x[0]);
    return true;
}

double LineMonotonicNs(const FrameTimeLine& line, int64_t frame) {
    return static_cast<double>(line.MonotonicNs) + line.PeriodNs * static_cast<double>(frame - line.Frame);
}
