// The crossing measurement driven by bit masks: the same steps as the reference scan,
// but the crossings a segment takes are found 64 pairs at a time with bit operations,
// so the scan costs a few operations per crossing rather than a test per pair, and a
// dead line (a crossing on every other pair) stays cheap.
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_steps.h"

void MeasureSlotFromMasks(const int16_t* F, const CrossingMasks& masks, int rateFactor, int band,
                          int gain, float& prevFrac, int16_t* output) {
    for (int k = 0; k < 4 * rateFactor; ++k) {
        const int start = SegmentStart(k, rateFactor);
        const int end = start + SegmentPairs(rateFactor);
        int16_t c = -1;
        // The sum is kept as the crossings come: when crossing c arrives, interval
        // c - 1 is known not to be the last and is summed (or its predecessor in
        // its place), so no interval list is stored and read again.
        float sum = 0.0f;
        float before = 0.0f, last = 0.0f;  // intervals c - 1 and c
        int pos = start;  // next pair the scan examines
        TakenCrossings walk(start, end);
        for (int w = walk.FirstWord(); w <= walk.LastWord(); ++w) {
            uint64_t taken = walk.Next(masks, w);
            while (taken != 0) {
                const int n = 64 * w + __builtin_ctzll(taken);
                taken &= taken - 1;
                ++c;
                // Every examined pair since the last crossing had a positive product.
                const int16_t run = static_cast<int16_t>(n - pos);
                const int16_t b = F[n + 1];
                float interval;
                if (b == 0) {
                    interval = CrossingInterval(run, 1.0f, prevFrac);
                    prevFrac = 0.0f;
                    pos = n + 2;  // the pair that begins at the zero sample is skipped
                } else {
                    const float frac = CrossingFraction(F[n], b);
                    interval = CrossingInterval(run, frac, prevFrac);
                    prevFrac = frac;
                    pos = n + 1;
                }
                if (c >= 3) sum = AddIntervalSum(sum, last > SHORT_INTERVAL ? last : before);
                before = last;
                last = interval;
            }
        }
        output[k] = RateToSample(RateFromSum(sum, c), band, gain);
    }
}

void BuildCrossingMasksPlain(const int16_t* F, CrossingMasks& masks) {
    for (int w = 0; w < CROSSING_MASK_WORDS; ++w) masks.Crossing[w] = masks.ZeroNext[w] = 0;
    for (int n = 0; n < FRAMES_PER_BUFFER - 1; ++n) {
        const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
        if (p <= 0) masks.Crossing[n >> 6] |= 1ULL << (n & 63);
        if (F[n + 1] == 0) masks.ZeroNext[n >> 6] |= 1ULL << (n & 63);
    }
}

void BuildCrossingMaskPlain(const int16_t* F, uint64_t* mask) {
    for (int w = 0; w < CROSSING_MASK_WORDS; ++w) mask[w] = 0;
    for (int n = 0; n < FRAMES_PER_BUFFER - 1; ++n) {
        const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
        if (p <= 0) mask[n >> 6] |= 1ULL << (n & 63);
    }
}

// The single-mask form: the zero companion is taken from the signal itself.
void MeasureSlotFromMask(const int16_t* F, const uint64_t* mask, int rateFactor, int band,
                         int gain, float& prevFrac, int16_t* output) {
    CrossingMasks masks;
    for (int w = 0; w < CROSSING_MASK_WORDS; ++w) {
        masks.Crossing[w] = mask[w];
        masks.ZeroNext[w] = 0;
    }
    for (int n = 0; n < FRAMES_PER_BUFFER - 1; ++n)
        if (F[n + 1] == 0) masks.ZeroNext[n >> 6] |= 1ULL << (n & 63);
    MeasureSlotFromMasks(F, masks, rateFactor, band, gain, prevFrac, output);
}
