// Constant tables of the channel demodulator: the band-pass filter of each subcarrier
// band and the crossing rate of a carrier at the band centre. All values hold for
// 44100 frames per second only.
#pragma once
#include <cstdint>

constexpr int SUBCARRIER_BANDS = 8;
constexpr int FILTER_SECTIONS = 5;
constexpr int COEFFICIENTS_PER_BAND = 15;
constexpr int FRAMES_PER_BUFFER = 2048;

// Row layout: g, then (b, a1, a2) for sections 1 to 4, then (a1, a2) for section 5.
constexpr int COEFF_GAIN = 0;
inline constexpr int CoeffB(int section) { return 1 + 3 * section; }
inline constexpr int CoeffA1(int section) { return section < 4 ? 2 + 3 * section : 13; }
inline constexpr int CoeffA2(int section) { return section < 4 ? 3 + 3 * section : 14; }

extern const float BandPassCoefficients[SUBCARRIER_BANDS][COEFFICIENTS_PER_BAND];
// Zero crossings per input sample of a carrier at the band centre (2 f / 44100).
extern const float CentreCrossingRate[SUBCARRIER_BANDS];

// One crossing per sample of deviation in counts; 1 Hz is 16.384 counts.
constexpr float COUNT_SCALE = 361267.1875f;
constexpr int OUTPUT_OFFSET = 2048;
// Intervals up to this many samples are taken as noise and replaced by their predecessor.
constexpr float SHORT_INTERVAL = 6.0f;
// Input samples spanned by the four segments of the R = 1 layout (not 512).
constexpr int SEGMENT_SPAN = 511;
