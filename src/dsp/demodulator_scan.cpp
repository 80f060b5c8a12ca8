// The crossing measurement driven by a bit mask of crossing pairs: the same steps as
// the reference scan, but it jumps from crossing to crossing instead of testing every
// pair, so a carrier costs a branch per crossing rather than per sample.
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_steps.h"

namespace {

// First crossing at or after pos, or `end` when there is none before end.
inline int NextCrossing(const uint64_t* mask, int pos, int end) {
    int word = pos >> 6;
    uint64_t bits = mask[word] & (~0ULL << (pos & 63));
    while (bits == 0) {
        ++word;
        if (word * 64 >= end) return end;
        bits = mask[word];
    }
    const int n = word * 64 + __builtin_ctzll(bits);
    return n < end ? n : end;
}

}  // namespace

void MeasureSlotFromMask(const int16_t* F, const uint64_t* mask, int rateFactor, int band,
                         int gain, float& prevFrac, int16_t* output) {
    float interval[MAX_SEGMENT_CROSSINGS];
    for (int k = 0; k < 4 * rateFactor; ++k) {
        const int start = SegmentStart(k, rateFactor);
        const int end = start + SegmentPairs(rateFactor);
        int16_t c = -1;
        int pos = start;  // next pair the scan examines
        while (pos < end) {
            const int n = NextCrossing(mask, pos, end);
            if (n == end) break;
            ++c;
            // Every examined pair since the last crossing had a positive product.
            const int16_t run = static_cast<int16_t>(n - pos);
            const int16_t b = F[n + 1];
            if (b == 0) {
                interval[c] = CrossingInterval(run, 1.0f, prevFrac);
                prevFrac = 0.0f;
                pos = n + 2;  // the pair that begins at the zero sample is skipped
            } else {
                const float frac = CrossingFraction(F[n], b);
                interval[c] = CrossingInterval(run, frac, prevFrac);
                prevFrac = frac;
                pos = n + 1;
            }
        }
        output[k] = RateToSample(SegmentRate(interval, c), band, gain);
    }
}

void BuildCrossingMaskPlain(const int16_t* F, uint64_t* mask) {
    for (int w = 0; w < CROSSING_MASK_WORDS; ++w) mask[w] = 0;
    for (int n = 0; n < FRAMES_PER_BUFFER - 1; ++n) {
        const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
        if (p <= 0) mask[n >> 6] |= 1ULL << (n & 63);
    }
}
