// Lower-hull line through a card's time stamps (see sample_clock_fit.h). Fixed arrays
// only: the fit runs for every captured buffer and allocates nothing.
#include "platform/sample_clock_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// Two seconds of history at least before the card's rate is measured rather than assumed:
// over a shorter span the lateness of the reports outweighs any real rate error.
constexpr int64_t MIN_RATE_SPAN_FRAMES = 2 * 44100;
// Sound cards run within 500 ppm of their nominal rate; a slope beyond this is
// the noise of a short history, not the card.
constexpr double MAX_RATE_ERROR = 500e-6;
// A rate from this much history is kept across a loss, and a short history afterwards may
// only refine it.
constexpr int64_t TRUSTED_PRIOR_SPAN_FRAMES = 3 * 44100 / 2;
constexpr double MAX_PRIOR_CORRECTION = 50e-6;
// Before that, the rate is taken from the start to reports at least this much later.
constexpr int64_t MIN_START_SPAN_FRAMES = 44100 / 2;

double Earliness(const FrameTimeFit& fit, const FrameTimeFit::Point& p) {
    return static_cast<double>(p.MonotonicNs) - static_cast<double>(p.Frame) * fit.PriorPeriodNs;
}

const FrameTimeFit::Point& Representative(const FrameTimeFit::Kept& k) {
    return k.Reports >= 2 ? k.Second : k.Earliest;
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
    fit.Segments[fit.Next] = {segment, p, p, 1};
    fit.Next = (fit.Next + 1) % FIT_SEGMENTS;
    if (fit.Count < FIT_SEGMENTS) ++fit.Count;
}

bool FitSolve(const FrameTimeFit& fit, FrameTimeLine* line) {
    if (fit.Count == 0) return false;
    // The points, relative to the newest, as lateness against the prior period.
    const int first = (fit.Next + FIT_SEGMENTS - fit.Count) % FIT_SEGMENTS;
    const FrameTimeFit::Point base = Representative(fit.Segments[(fit.Next + FIT_SEGMENTS - 1) % FIT_SEGMENTS]);
    double x[FIT_SEGMENTS], y[FIT_SEGMENTS], xe[FIT_SEGMENTS], ye[FIT_SEGMENTS];
    int n = 0;
    for (int i = 0; i < fit.Count; ++i) {
        const FrameTimeFit::Kept& k = fit.Segments[(first + i) % FIT_SEGMENTS];
        // A segment still with a single report (the newest) counts only when it is all there is.
        if (k.Reports < 2 && fit.Count > 1) continue;
        const FrameTimeFit::Point& p = Representative(k);
        x[n] = static_cast<double>(p.Frame - base.Frame);
        y[n] = static_cast<double>(p.MonotonicNs - base.MonotonicNs) - x[n] * fit.PriorPeriodNs;
        xe[n] = static_cast<double>(k.Earliest.Frame - base.Frame);
        ye[n] = static_cast<double>(k.Earliest.MonotonicNs - base.MonotonicNs) - xe[n] * fit.PriorPeriodNs;
        ++n;
    }
    if (n == 0) return false;

    double slope = 0, at = y[0], xa = x[0];  // relative slope, and the line's y at x = xa
    const bool measured = n >= 3 && x[n - 1] - x[0] >= MIN_RATE_SPAN_FRAMES;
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
        // newest reports where they are earliest, whatever the card's rate. Few reports are in yet, so every earliest counts.
        if (measured) {
            double mean = 0;
            for (int i = 0; i < n; ++i) mean += x[i];
            mean /= n;
            int e = 0;
            while (e + 2 < h && x[hull[e + 1]] < mean) ++e;
            const int a = hull[e], b = hull[std::min(e + 1, h - 1)];
            slope = x[b] > x[a] ? (y[b] - y[a]) / (x[b] - x[a]) : 0;
            xa = x[a];
            at = y[a];
        } else {
            // Only reports in the later half of the history: a line pinned to an early one
            // would carry that report's lateness, magnified, to the newest frames.
            const double from = std::max(static_cast<double>(MIN_START_SPAN_FRAMES), (xe[n - 1] - x[0]) / 2);
            bool any = false;
            for (int i = 1; i < n; ++i) {
                if (xe[i] - x[0] < from) continue;
                const double s = (ye[i] - y[0]) / (xe[i] - x[0]);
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
