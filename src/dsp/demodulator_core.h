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
void MeasureSlotFromMasks(const int16_t* filtered, const CrossingMasks& masks, int rateFactor,
                          int band, int gain, float& prevFrac, int16_t* output);

// The process-wide state DemodulateBlock works on.
extern DemodulatorFilterState DemodulatorState;
extern FilteredSignal DemodulatorFiltered;
void FillDemodulatorSetup(const ConfigurationRecord& config, DemodulatorSetup& setup);
// Rate factor 1, 2 or 4, at most 8 pairs, every processed slot's band 0 .. 7.
bool DemodulatorSetupValid(const DemodulatorSetup& setup);
