// Four slots side by side in the lanes of 256-bit vectors: each lane performs exactly
// the double operations and float roundings of the scalar filter, so the results are
// identical. The crossing scan then runs per slot from a crossing bit mask.
#include <immintrin.h>
#include "dsp/demodulator_core.h"

#define ORVEX_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int LANES = 4;

struct alignas(32) GroupCoefficients {
    double G[LANES];
    double B[4][LANES];
    double A1[FILTER_SECTIONS][LANES];
    double A2[FILTER_SECTIONS][LANES];
};

ORVEX_AVX2 inline __m256d RoundToFloat(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// Filters slots first .. first + lanes - 1. `inputs` holds per frame the second
// sample then the first as doubles, which is the side-0 / side-1 lane pattern.
ORVEX_AVX2 void FilterGroup(const double* inputs, const DemodulatorSetup& setup, int first,
                            int lanes, DemodulatorFilterState& state, FilteredSignal& filtered) {
    GroupCoefficients co{};
    alignas(32) double w1Init[FILTER_SECTIONS][LANES] = {};
    alignas(32) double w2Init[FILTER_SECTIONS][LANES] = {};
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
    __m256d w1[FILTER_SECTIONS], w2[FILTER_SECTIONS];
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        w1[k] = _mm256_load_pd(w1Init[k]);
        w2[k] = _mm256_load_pd(w2Init[k]);
    }
    const __m256d g = _mm256_load_pd(co.G);
    alignas(16) int32_t out[LANES];
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        const __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(inputs + 2 * n));
        __m256d u = _mm256_mul_pd(g, x);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256d a1 = _mm256_load_pd(co.A1[k]);
            const __m256d a2 = _mm256_load_pd(co.A2[k]);
            const __m256d b = _mm256_load_pd(co.B[k]);
            const __m256d w = RoundToFloat(
                _mm256_sub_pd(_mm256_sub_pd(u, _mm256_mul_pd(a1, w1[k])), _mm256_mul_pd(a2, w2[k])));
            const __m256d y = RoundToFloat(
                _mm256_add_pd(_mm256_add_pd(w, _mm256_mul_pd(b, w1[k])), w2[k]));
            w2[k] = w1[k];
            w1[k] = w;
            u = y;
        }
        const __m256d a1 = _mm256_load_pd(co.A1[4]);
        const __m256d a2 = _mm256_load_pd(co.A2[4]);
        const __m256d w = RoundToFloat(
            _mm256_sub_pd(_mm256_sub_pd(u, _mm256_mul_pd(a1, w1[4])), _mm256_mul_pd(a2, w2[4])));
        const __m256d y = _mm256_sub_pd(w, w2[4]);
        w2[4] = w1[4];
        w1[4] = w;
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(y));
        for (int j = 0; j < lanes; ++j) filtered[first + j][n] = static_cast<int16_t>(out[j]);
    }
    alignas(32) double w1Out[LANES], w2Out[LANES];
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        _mm256_store_pd(w1Out, w1[k]);
        _mm256_store_pd(w2Out, w2[k]);
        for (int j = 0; j < lanes; ++j) {
            state.W1[first + j][k] = static_cast<float>(w1Out[j]);
            state.W2[first + j][k] = static_cast<float>(w2Out[j]);
        }
    }
}

// Bit n: F[n] * F[n + 1] <= 0, that is a zero in the pair or a change of sign.
ORVEX_AVX2 void BuildCrossingMask(const int16_t* F, uint64_t* mask) {
    const __m256i zero = _mm256_setzero_si256();
    uint32_t* half = reinterpret_cast<uint32_t*>(mask);
    for (int n = 0; n < FRAMES_PER_BUFFER - 64; n += 32) {
        uint32_t bits[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(F + n + 16 * h));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(F + n + 16 * h + 1));
            const __m256i cross = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)),
                _mm256_cmpgt_epi16(zero, _mm256_xor_si256(a, b)));
            // One bit per 16-bit lane: pack to bytes keeping lane order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(cross, zero), 0xD8);
            bits[h] = static_cast<uint32_t>(_mm256_movemask_epi8(packed)) & 0xFFFFu;
        }
        half[n / 32] = bits[0] | (bits[1] << 16);
    }
    // The last word by plain tests; pair 2047 has no successor in this buffer.
    uint64_t last = 0;
    for (int n = FRAMES_PER_BUFFER - 64; n < FRAMES_PER_BUFFER - 1; ++n) {
        const int32_t p = static_cast<int32_t>(F[n]) * static_cast<int32_t>(F[n + 1]);
        if (p <= 0) last |= 1ULL << (n - (FRAMES_PER_BUFFER - 64));
    }
    mask[CROSSING_MASK_WORDS - 1] = last;
}

}  // namespace

ORVEX_AVX2 void DemodulateAvx2(const int16_t* frames, const DemodulatorSetup& setup,
                               DemodulatorFilterState& state, FilteredSignal& filtered,
                               int16_t* const* outputs, int offset) {
    alignas(32) static double inputs[2 * FRAMES_PER_BUFFER];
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
    alignas(32) uint64_t mask[CROSSING_MASK_WORDS];
    for (int i = 0; i < slots; ++i) {
        BuildCrossingMask(filtered[i], mask);
        MeasureSlotFromMask(filtered[i], mask, setup.RateFactor, setup.Band[i], setup.Gain[i],
                            prevFrac, outputs[i] + offset);
    }
}
