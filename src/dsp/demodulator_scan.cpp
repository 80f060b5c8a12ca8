// The crossing measurement driven by bit masks: the same steps as the reference scan,
// but the crossings a segment takes are found 64 pairs at a time with bit operations,
// so the scan costs a few operations per crossing rather than a test per pair, and a
// dead line (a crossing on every other pair) stays cheap.
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_steps.h"

namespace {

constexpr uint64_t EVEN_BITS = 0x5555555555555555ULL;
constexpr uint64_t ODD_BITS = 0xAAAAAAAAAAAAAAAAULL;

// Bits of word w (pairs 64 w ... 64 w + 63) that lie in [start, end).
inline uint64_t SegmentBits(int w, int start, int end) {
    const int lo = start - 64 * w, hi = end - 64 * w;
    const uint64_t fromLo = lo <= 0 ? ~0ULL : (lo >= 64 ? 0ULL : ~0ULL << lo);
    const uint64_t belowHi = hi >= 64 ? ~0ULL : (hi <= 0 ? 0ULL : (1ULL << hi) - 1);
    return fromLo & belowHi;
}

}  // namespace

// Which crossings the scan takes: a crossing with F[n + 1] = 0 makes the scan skip
// pair n + 1, which itself is a crossing (it begins at a zero). Along a run of such
// crossings the scan therefore takes the first, third, fifth ... counted from the
// run's start (or from the segment's start), and a plain crossing right after a
// taken one of them is skipped. Runs are told apart by the parity of their start:
// adding the even starts to the run bits carries through exactly the runs that
// begin on an even pair.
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
        int pos = start;                   // next pair the scan examines
        uint64_t zeroCarry = 0;            // last run bit of the word before
        uint64_t addCarry = 0;             // carry of the run addition into this word
        uint64_t takenZeroCarry = 0;       // a taken zero crossing at bit 63 before
        for (int w = start >> 6; w <= (end - 1) >> 6; ++w) {
            const uint64_t in = SegmentBits(w, start, end);
            const uint64_t zero = masks.ZeroNext[w] & in;
            const uint64_t crossing = masks.Crossing[w] & in;
            const uint64_t starts = zero & ~((zero << 1) | zeroCarry);
            zeroCarry = zero >> 63;
            unsigned long long added;
            const bool over1 = __builtin_uaddll_overflow(zero, starts & EVEN_BITS, &added);
            const bool over2 = __builtin_uaddll_overflow(added, addCarry, &added);
            addCarry = (over1 || over2) ? 1 : 0;
            // Run bits the addition cleared belong to runs that began on an even pair.
            const uint64_t takenZero = (zero & ~added & EVEN_BITS) | (zero & added & ODD_BITS);
            uint64_t taken = takenZero | (crossing & ~zero & ~((takenZero << 1) | takenZeroCarry));
            takenZeroCarry = takenZero >> 63;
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
