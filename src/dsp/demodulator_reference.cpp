// The plain scalar demodulator: one slot after another, every step as the arithmetic
// is defined. The vector variants are checked against this one.
#include <cstdint>
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_steps.h"

namespace {

// Four sections whose output is w + b·w1 + w2, then a fifth whose output is w − w2. Each new
// internal value is rounded to float before it is stored, so the state stays float between calls
// and across variants.
void FilterSlot(const int16_t* frames, int side, const float* row, float* w1, float* w2,
                int16_t* out) {
    const double g = row[COEFF_GAIN];
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        // Side 1 is the first sample of a frame, side 0 the second.
        double u = g * static_cast<double>(frames[2 * n + 1 - side]);
        for (int k = 0; k < 4; ++k) {
            const double a1 = row[CoeffA1(k)], a2 = row[CoeffA2(k)], b = row[CoeffB(k)];
            const float w = static_cast<float>(u - a1 * static_cast<double>(w1[k]) -
                                               a2 * static_cast<double>(w2[k]));
            const float y = static_cast<float>(static_cast<double>(w) +
                                               b * static_cast<double>(w1[k]) +
                                               static_cast<double>(w2[k]));
            w2[k] = w1[k];
            w1[k] = w;
            u = y;
        }
        const double a1 = row[CoeffA1(4)], a2 = row[CoeffA2(4)];
        const float w = static_cast<float>(u - a1 * static_cast<double>(w1[4]) -
                                           a2 * static_cast<double>(w2[4]));
        const double y = static_cast<double>(w) - static_cast<double>(w2[4]);
        w2[4] = w1[4];
        w1[4] = w;
        // The filter's gain keeps |y| far below 2^31 for any 16-bit input.
        out[n] = static_cast<int16_t>(static_cast<int32_t>(y));
    }
}

}  // namespace

void MeasureSlotReference(const int16_t* F, int rateFactor, int band, int gain, float& prevFrac,
                          int16_t* output) {
    float interval[MAX_SEGMENT_CROSSINGS];
    // There are 4 · rateFactor segments of SEGMENT_PAIRS pairs each. For example, rateFactor 2
    // gives 8 segments, and segment k starts at k · SEGMENT_SPAN / 2.
    for (int k = 0; k < 4 * rateFactor; ++k) {
        const int start = SegmentStart(k, rateFactor);
        const int end = start + SegmentPairs(rateFactor);
        // c ends as the index of the last crossing, so a segment with no crossing leaves c = −1.
        int16_t c = -1;
        int16_t run = 0;
        for (int n = start; n < end; ++n) {
            // Two 16-bit samples multiply to at most 2^30 in magnitude, so the int32 product
            // cannot overflow.
            const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
            if (p > 0) {
                ++run;
                continue;
            }
            ++c;
            // A crossing that lands exactly on a zero sample counts as fraction 1 and resets
            // prevFrac to 0. Without the skip, the next pair, whose product is 0, would count as a
            // second crossing.
            if (F[n + 1] == 0) {
                const float frac = 1.0f;
                interval[c] = CrossingInterval(run, frac, prevFrac);
                prevFrac = 0.0f;
                run = 0;
                ++n;  // the pair that begins at the zero sample is skipped
            } else {
                const float frac = CrossingFraction(F[n], F[n + 1]);
                interval[c] = CrossingInterval(run, frac, prevFrac);
                prevFrac = frac;
                run = 0;
            }
        }
        // With c = 5, intervals 2..4 are summed and the rate is 3 / sum. With c = −1 the sum stays
        // at 1 and the rate is −3.
        output[k] = RateToSample(SegmentRate(interval, c), band, gain);
    }
}

void DemodulateReference(const int16_t* frames, const DemodulatorSetup& setup,
                         DemodulatorFilterState& state, FilteredSignal& filtered,
                         int16_t* const* outputs, int offset) {
    // prevFrac is carried from each slot into the first crossing of the next slot.
    float prevFrac = 0.0f;
    for (int r = 0; r < setup.PairCount; ++r) {
        for (int s = 0; s < 2; ++s) {
            const int i = 2 * r + s;
            const int band = setup.Band[i];
            FilterSlot(frames, s, BandPassCoefficients[band], state.W1[i], state.W2[i], filtered[i]);
            MeasureSlotReference(filtered[i], setup.RateFactor, band, setup.Gain[i], prevFrac,
                        outputs[i] + offset);
        }
    }
}
