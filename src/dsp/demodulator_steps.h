// Arithmetic steps of the crossing measurement that every implementation shares
// exactly: the interval of a crossing, and a segment's rate and output sample.
#pragma once
#include <cstdint>
#include "dsp/coefficients.h"

// A segment examines at most 511 pairs, so at most 511 crossings.
constexpr int MAX_SEGMENT_CROSSINGS = SEGMENT_SPAN;

// Distance from the previous crossing, formed in double and stored once as a float.
inline float CrossingInterval(int16_t run, float frac, float prevFrac) {
    return static_cast<float>(static_cast<double>(run) + static_cast<double>(frac) + 1.0 -
                              static_cast<double>(prevFrac));
}

// Where between F[n] and F[n + 1] (F[n + 1] != 0) the zero lies.
inline float CrossingFraction(int16_t a, int16_t b) {
    const int absA = a < 0 ? -a : a;
    const int absB = b < 0 ? -b : b;
    return static_cast<float>(static_cast<double>(absA) / static_cast<double>(absA + absB));
}

// Mean crossing rate of a segment with crossings 0 .. c, short intervals replaced by
// their predecessor; intervals 0, 1 and c are never summed.
inline float SegmentRate(const float* interval, int16_t c) {
    float sum = 0.0f;
    for (int j = 2; j <= c - 1; ++j) {
        const float term = interval[j] > SHORT_INTERVAL ? interval[j] : interval[j - 1];
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(term));
    }
    if (sum == 0.0f) sum = 1.0f;
    return static_cast<float>(static_cast<double>(c - 2) / static_cast<double>(sum));
}

// One step of a segment's interval sum. The sum of two floats formed in double and
// rounded to float equals the float sum rounded once (double has more than twice
// float's precision plus two bits, so the double rounding is harmless), and a float
// addition is one short instruction instead of two conversions around a double one.
inline float AddIntervalSum(float sum, float term) { return sum + term; }

// The rate of a segment from its interval sum and its last crossing index c.
inline float RateFromSum(float sum, int16_t c) {
    if (sum == 0.0f) sum = 1.0f;
    return static_cast<float>(static_cast<double>(c - 2) / static_cast<double>(sum));
}

// Deviation from the band centre in counts around 2048, wrapping at 16 bits. The
// product stays far inside 64 bits: every summed interval is at least 1/32769 sample.
inline int16_t RateToSample(float rate, int band, int gain) {
    const double v = (static_cast<double>(rate) - static_cast<double>(CentreCrossingRate[band])) *
                     static_cast<double>(COUNT_SCALE) * static_cast<double>(gain);
    const int16_t low = static_cast<int16_t>(static_cast<int64_t>(v));
    return static_cast<int16_t>(low + OUTPUT_OFFSET);
}

// The first pair of segment k and the pairs per segment.
inline int SegmentStart(int k, int rateFactor) { return k * SEGMENT_SPAN / rateFactor; }
inline int SegmentPairs(int rateFactor) { return SEGMENT_SPAN / rateFactor; }

// The output samples of a slot's segments from their interval terms (short intervals
// already replaced), four segments at a time: one float addition per term each, in the
// order of the scan. A segment that has run out of terms adds +0, which leaves a sum of
// positive terms unchanged; rows are padded with zeros to the longest of the four.
template <int ROW>
inline void SegmentOutputsFromTerms(float (*term)[ROW], const int* terms, const int16_t* last, int segments,
                                    int band, int gain, int16_t* output) {
    for (int g = 0; g < segments; g += 4) {
        int longest = 0;
        for (int s = g; s < g + 4; ++s) longest = terms[s] > longest ? terms[s] : longest;
        for (int s = g; s < g + 4; ++s)
            for (int j = terms[s]; j < longest; ++j) term[s][j] = 0.0f;
        float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f, sum3 = 0.0f;
        for (int j = 0; j < longest; ++j) {
            sum0 = AddIntervalSum(sum0, term[g][j]);
            sum1 = AddIntervalSum(sum1, term[g + 1][j]);
            sum2 = AddIntervalSum(sum2, term[g + 2][j]);
            sum3 = AddIntervalSum(sum3, term[g + 3][j]);
        }
        const float sums[4] = {sum0, sum1, sum2, sum3};
        for (int s = 0; s < 4; ++s) output[g + s] = RateToSample(RateFromSum(sums[s], last[g + s]), band, gain);
    }
}
