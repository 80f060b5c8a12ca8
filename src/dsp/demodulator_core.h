// The demodulator's working interface below DemodulateBlock: the filter state, the
// per-call setup taken from the configuration, and the interchangeable implementations
// (the plain scalar reference and the vector variants that must match it bit for bit).
#pragma once
#include <cstdint>
#include "config/configuration_record.h"
#include "dsp/coefficients.h"

// Per slot and section: w1 (previous internal value) and w2 (the one before).
struct DemodulatorFilterState {
    float W1[CHANNEL_SLOTS][FILTER_SECTIONS];
    float W2[CHANNEL_SLOTS][FILTER_SECTIONS];
};

// What one call needs of the configuration.
struct DemodulatorSetup {
    int16_t PairCount;                // slots 0 .. 2 * PairCount - 1 are processed
    int16_t RateFactor;               // 1, 2 or 4
    int16_t Band[CHANNEL_SLOTS];      // subcarrier index 0 .. 7 per slot
    int16_t Gain[CHANNEL_SLOTS];
};

// The filtered signal of every slot of the last call (working storage; one row per
// slot so the vector variants can filter all slots side by side).
using FilteredSignal = int16_t[CHANNEL_SLOTS][FRAMES_PER_BUFFER];

// One call: filter every slot of `frames` (2048 interleaved stereo frames), measure
// 4 * R samples per slot and store them at outputs[i][offset ...].
using DemodulateFunction = void (*)(const int16_t* frames, const DemodulatorSetup& setup,
                                    DemodulatorFilterState& state, FilteredSignal& filtered,
                                    int16_t* const* outputs, int offset);

enum DemodulatorVariant { DEMOD_REFERENCE = 0, DEMOD_AVX2 = 1, DEMOD_AVX512 = 2, DEMOD_VARIANTS = 3 };

void DemodulateReference(const int16_t* frames, const DemodulatorSetup& setup,
                         DemodulatorFilterState& state, FilteredSignal& filtered,
                         int16_t* const* outputs, int offset);
void DemodulateAvx2(const int16_t* frames, const DemodulatorSetup& setup,
                    DemodulatorFilterState& state, FilteredSignal& filtered,
                    int16_t* const* outputs, int offset);
void DemodulateAvx512(const int16_t* frames, const DemodulatorSetup& setup,
                      DemodulatorFilterState& state, FilteredSignal& filtered,
                      int16_t* const* outputs, int offset);

bool DemodulatorVariantSupported(DemodulatorVariant variant);
DemodulateFunction DemodulatorFunction(DemodulatorVariant variant);
const char* DemodulatorVariantName(DemodulatorVariant variant);
// The fastest variant this CPU runs; DemodulateBlock uses it.
DemodulatorVariant BestDemodulatorVariant();

// The reference crossing scan of one slot: every examined pair in turn.
void MeasureSlotReference(const int16_t* filtered, int rateFactor, int band, int gain,
                          float& prevFrac, int16_t* output);

// Steps after filtering, shared by the vector variants. The crossing mask has bit n
// set when the pair (F[n], F[n + 1]) is a crossing (product <= 0), for n = 0 .. 2046.
constexpr int CROSSING_MASK_WORDS = FRAMES_PER_BUFFER / 64;
void BuildCrossingMaskPlain(const int16_t* filtered, uint64_t* crossingMask);
void MeasureSlotFromMask(const int16_t* filtered, const uint64_t* crossingMask, int rateFactor,
                         int band, int gain, float& prevFrac, int16_t* output);

// The crossing mask with its companion: ZeroNext has bit n set when F[n + 1] = 0, a
// crossing whose following pair the scan skips. From the two the scan finds every
// crossing it takes with bit operations, without walking from one to the next.
struct CrossingMasks {
    alignas(64) uint64_t Crossing[CROSSING_MASK_WORDS];
    alignas(64) uint64_t ZeroNext[CROSSING_MASK_WORDS];
};
void BuildCrossingMasksPlain(const int16_t* filtered, CrossingMasks& masks);

// Which crossings the scan takes: a crossing with F[n + 1] = 0 makes the scan skip
// pair n + 1, which itself is a crossing (it begins at a zero). Along a run of such
// crossings the scan therefore takes the first, third, fifth ... counted from the
// run's start (or from the segment's start), and a plain crossing right after a
// taken one of them is skipped. Runs are told apart by the parity of their start:
// adding the even starts to the run bits carries through exactly the runs that
// begin on an even pair. Words are visited in order, FirstWord() to LastWord().
class TakenCrossings {
public:
    TakenCrossings(int start, int end) : Start(start), End(end) {}
    int FirstWord() const { return Start >> 6; }
    int LastWord() const { return (End - 1) >> 6; }
    // The pairs of word w (bit b: pair 64 w + b) that the scan takes.
    uint64_t Next(const CrossingMasks& masks, int w) {
        constexpr uint64_t EVEN_BITS = 0x5555555555555555ULL;
        constexpr uint64_t ODD_BITS = 0xAAAAAAAAAAAAAAAAULL;
        const uint64_t in = SegmentBits(w);
        const uint64_t zero = masks.ZeroNext[w] & in;
        const uint64_t crossing = masks.Crossing[w] & in;
        const uint64_t starts = zero & ~((zero << 1) | ZeroCarry);
        ZeroCarry = zero >> 63;
        unsigned long long added;
        const bool over1 = __builtin_uaddll_overflow(zero, starts & EVEN_BITS, &added);
        const bool over2 = __builtin_uaddll_overflow(added, AddCarry, &added);
        AddCarry = (over1 || over2) ? 1 : 0;
        // Run bits the addition cleared belong to runs that began on an even pair.
        const uint64_t takenZero = (zero & ~added & EVEN_BITS) | (zero & added & ODD_BITS);
        const uint64_t taken = takenZero | (crossing & ~zero & ~((takenZero << 1) | TakenZeroCarry));
        TakenZeroCarry = takenZero >> 63;
        return taken;
    }

private:
    // Bits of word w that lie in [Start, End).
    uint64_t SegmentBits(int w) const {
        const int lo = Start - 64 * w, hi = End - 64 * w;
        const uint64_t fromLo = lo <= 0 ? ~0ULL : (lo >= 64 ? 0ULL : ~0ULL << lo);
        const uint64_t belowHi = hi >= 64 ? ~0ULL : (hi <= 0 ? 0ULL : (1ULL << hi) - 1);
        return fromLo & belowHi;
    }
    int Start, End;
    uint64_t ZeroCarry = 0;       // last run bit of the word before
    uint64_t AddCarry = 0;        // carry of the run addition into this word
    uint64_t TakenZeroCarry = 0;  // a taken zero crossing at bit 63 of the word before
};
void MeasureSlotFromMasks(const int16_t* filtered, const CrossingMasks& masks, int rateFactor,
                          int band, int gain, float& prevFrac, int16_t* output);
// The same two steps in 512-bit vectors (only where DEMOD_AVX512 is supported).
void BuildCrossingMasksAvx512(const int16_t* filtered, CrossingMasks& masks);
void MeasureSlotAvx512(const int16_t* filtered, const CrossingMasks& masks, int rateFactor, int band,
                       int gain, float& prevFrac, int16_t* output);

// The process-wide state DemodulateBlock works on.
extern DemodulatorFilterState DemodulatorState;
extern FilteredSignal DemodulatorFiltered;
void FillDemodulatorSetup(const ConfigurationRecord& config, DemodulatorSetup& setup);
// Rate factor 1, 2 or 4, at most 8 pairs, every processed slot's band 0 .. 7.
bool DemodulatorSetupValid(const DemodulatorSetup& setup);
