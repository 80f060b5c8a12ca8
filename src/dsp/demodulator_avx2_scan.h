// The crossing measurement in 256-bit vectors (only where DEMOD_AVX2 is supported):
// the same results as MeasureSlotFromMasks, bit for bit.
#pragma once
#include <cstdint>
#include "dsp/demodulator_core.h"

void BuildCrossingMasksAvx2(const int16_t* filtered, CrossingMasks& masks);
void MeasureSlotAvx2(const int16_t* filtered, const CrossingMasks& masks, int rateFactor, int band, int gain,
                     float& prevFrac, int16_t* output);
