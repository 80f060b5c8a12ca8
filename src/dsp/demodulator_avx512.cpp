// Eight slots side by side in the lanes of 512-bit vectors; the same lane arithmetic
// as the 256-bit variant, with the crossing mask taken from vector compares.
#include <immintrin.h>
#include "dsp/demodulator_core.h"

#define ORVEX_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

namespace {

constexpr int LANES = 8;

struct alignas(64) GroupCoefficients {
    double G[LANES];
    double B[4][LANES];
    double A1[FILTER_SECTIONS][LANES];
    double A2[FILTER_SECTIONS][LANES];
};

// The zero-masking forms with a full mask are the plain instructions; they avoid
// the undefined pass-through operand of the unmasked intrinsics.
constexpr __mmask8 ALL_LANES = 0xFF;

ORVEX_AVX512 inline __m512d RoundToFloat(__m512d v) {
    return _mm512_maskz_cvtps_pd(ALL_LANES, _mm512_maskz_cvtpd_ps(ALL_LANES, v));
}

ORVEX_AVX512 void FilterGroup(const double* inputs, const DemodulatorSetup& setup, int first,
                              int lanes, DemodulatorFilterState& state, FilteredSignal& filtered) {
    GroupCoefficients co{};
    alignas(64) double w1Init[FILTER_SECTIONS][LANES] = {};
    alignas(64) double w2Init[FILTER_SECTIONS][LANES] = {};
    for (int j = 0; j < lanes; ++j) {
        const float* row = BandPassCoefficients[setup.Band[first + j]];
        co.G[j] = row[COEFF_GAIN];
        for (int k = 0; k < FILTER_SECTIONS; ++k) {
            if (k < 4) co.B[k][j] = row[CoeffB(k)];
            co.A1[k][j] = row[CoeffA1(k)];
            co.A2[k][j] = row[CoeffA2(k)];
            w1Init[k][j] = state.W1[first + j][k];
            w2Init[k][j] = state.W2[first + j][k];
        }
    }
    __m512d w1[FILTER_SECTIONS], w2[FILTER_SECTIONS];
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        w1[k] = _mm512_load_pd(w1Init[k]);
        w2[k] = _mm512_load_pd(w2Init[k]);
    }
    const __m512d g = _mm512_load_pd(co.G);
    alignas(32) int32_t out[LANES];
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        const __m512d x = _mm512_maskz_broadcast_f64x2(ALL_LANES, _mm_load_pd(inputs + 2 * n));
        __m512d u = _mm512_mul_pd(g, x);
        for (int k = 0; k < 4; ++k) {
            const __m512d a1 = _mm512_load_pd(co.A1[k]);
            const __m512d a2 = _mm512_load_pd(co.A2[k]);
            const __m512d b = _mm512_load_pd(co.B[k]);
            const __m512d w = RoundToFloat(
                _mm512_sub_pd(_mm512_sub_pd(u, _mm512_mul_pd(a1, w1[k])), _mm512_mul_pd(a2, w2[k])));
            const __m512d y = RoundToFloat(
                _mm512_add_pd(_mm512_add_pd(w, _mm512_mul_pd(b, w1[k])), w2[k]));
            w2[k] = w1[k];
            w1[k] = w;
            u = y;
        }
        const __m512d a1 = _mm512_load_pd(co.A1[4]);
        const __m512d a2 = _mm512_load_pd(co.A2[4]);
        const __m512d w = RoundToFloat(
            _mm512_sub_pd(_mm512_sub_pd(u, _mm512_mul_pd(a1, w1[4])), _mm512_mul_pd(a2, w2[4])));
        const __m512d y = _mm512_sub_pd(w, w2[4]);
        w2[4] = w1[4];
        w1[4] = w;
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvttpd_epi32(ALL_LANES, y));
        for (int j = 0; j < lanes; ++j) filtered[first + j][n] = static_cast<int16_t>(out[j]);
    }
    alignas(64) double w1Out[LANES], w2Out[LANES];
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        _mm512_store_pd(w1Out, w1[k]);
        _mm512_store_pd(w2Out, w2[k]);
        for (int j = 0; j < lanes; ++j) {
            state.W1[first + j][k] = static_cast<float>(w1Out[j]);
            state.W2[first + j][k] = static_cast<float>(w2Out[j]);
        }
    }
}

// Bit n: F[n] * F[n + 1] <= 0, that is a zero in the pair or a change of sign.
ORVEX_AVX512 void BuildCrossingMask(const int16_t* F, uint64_t* mask) {
    const __m512i zero = _mm512_setzero_si512();
    uint32_t* half = reinterpret_cast<uint32_t*>(mask);
    for (int n = 0; n < FRAMES_PER_BUFFER - 64; n += 32) {
        const __m512i a = _mm512_loadu_si512(F + n);
        const __m512i b = _mm512_loadu_si512(F + n + 1);
        const __mmask32 cross = _mm512_cmpeq_epi16_mask(a, zero) | _mm512_cmpeq_epi16_mask(b, zero) |
                                _mm512_cmplt_epi16_mask(_mm512_xor_si512(a, b), zero);
        half[n / 32] = static_cast<uint32_t>(cross);
    }
    uint64_t last = 0;
    for (int n = FRAMES_PER_BUFFER - 64; n < FRAMES_PER_BUFFER - 1; ++n) {
        const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
        if (p <= 0) last |= 1ULL << (n - (FRAMES_PER_BUFFER - 64));
    }
    mask[CROSSING_MASK_WORDS - 1] = last;
}

}  // namespace

ORVEX_AVX512 void DemodulateAvx512(const int16_t* frames, const DemodulatorSetup& setup,
                                   DemodulatorFilterState& state, FilteredSignal& filtered,
                                   int16_t* const* outputs, int offset) {
    alignas(64) static double inputs[2 * FRAMES_PER_BUFFER];
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        inputs[2 * n] = frames[2 * n + 1];
        inputs[2 * n + 1] = frames[2 * n];
    }
    const int slots = 2 * setup.PairCount;
    for (int first = 0; first < slots; first += LANES) {
        const int lanes = slots - first < LANES ? slots - first : LANES;
        FilterGroup(inputs, setup, first, lanes, state, filtered);
    }
    float prevFrac = 0.0f;
    alignas(64) uint64_t mask[CROSSING_MASK_WORDS];
    for (int i = 0; i < slots; ++i) {
        BuildCrossingMask(filtered[i], mask);
        MeasureSlotFromMask(filtered[i], mask, setup.RateFactor, setup.Band[i], setup.Gain[i],
                            prevFrac, outputs[i] + offset);
    }
}
