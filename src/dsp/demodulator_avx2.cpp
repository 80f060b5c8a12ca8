// Four slots side by side in the lanes of 256-bit vectors: each lane performs exactly
// the double operations and float roundings of the scalar filter, so the results are
// identical. The crossing scan then runs per slot from crossing bit masks, forming
// eight crossings' intervals at a time.
#include <immintrin.h>
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_lanes.h"
#include "dsp/demodulator_avx2_scan.h"

#define ORVEX_AVX2 __attribute__((target("avx2,fma")))

namespace {

constexpr int LANES = 4;

using GroupCoefficients = LaneGroupCoefficients<LANES>;
using GroupState = LaneGroupState<LANES>;

ORVEX_AVX2 inline __m256d RoundToFloat(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// Widens four floats kept in memory. The register form of the widening needs the
// shuffle port, which the narrowing conversions already keep busy; the memory form
// takes a load instead. The asm keeps the compiler from forwarding the stored
// value in a register.
ORVEX_AVX2 inline __m256d LoadFromMemory(const double* d) {
    __m256d r;
    asm("vmovapd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const double(*)[LANES]>(d)));
    return r;
}

ORVEX_AVX2 inline __m256d WidenFromMemory(const float* f) {
    __m256d r;
    asm("vcvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const float(*)[LANES]>(f)));
    return r;
}

// Filter output of each lane group, sample by sample: [n][lane].
alignas(32) int16_t LaneOutput[4][FRAMES_PER_BUFFER][LANES];

// The five sections of one lane group run skewed by one sample each: in step t,
// section k filters sample t - k, taking the value section k - 1 produced in step
// t - 1. Within a step the five sections are then independent of each other, so
// the processor overlaps them instead of waiting for a sample to pass through the
// whole cascade; each section still sees its samples in order, with its own state.
struct SkewedLanes {
    __m256d W1[FILTER_SECTIONS];
};

// What a lane group keeps in memory between steps, apart from the registers above
// (an object of its own, so the compiler still keeps those in registers). W2 is
// needed only a step after it was W1; kept here it frees the registers that let two
// lane groups run in one loop. InF[k] is the sample waiting for section k (k >= 1),
// already rounded to float.
struct SkewedMemory {
    alignas(32) double W2[FILTER_SECTIONS][LANES];
    alignas(16) float InF[FILTER_SECTIONS][LANES];
};

// EDGE: the first and last four steps, where some sections have no sample.
template <bool EDGE>
ORVEX_AVX2 inline __attribute__((always_inline)) void SkewedStep(int t, const double* inputs, const GroupCoefficients& co,
                                                                 SkewedLanes& l, SkewedMemory& m,
                                                                 int16_t (*out)[LANES]) {
    // Low 16 bits of each 32-bit lane into the low 8 bytes.
    const __m128i lowHalves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    // Section 5 first: it consumes what section 4 left in the step before.
    if (!EDGE || (t >= 4 && t - 4 < FRAMES_PER_BUFFER)) {
        // A float times a float (or a 16-bit sample) is exact in double, so a fused
        // multiply-add rounds the same sum once, as the plain subtraction does: the
        // same bits, in fewer operations.
        const __m256d w2 = LoadFromMemory(m.W2[4]);
        const __m256d w = RoundToFloat(_mm256_fnmadd_pd(_mm256_load_pd(co.A2[4]), w2,
                                                        _mm256_fnmadd_pd(_mm256_load_pd(co.A1[4]), l.W1[4], WidenFromMemory(m.InF[4]))));
        const __m256d y = _mm256_sub_pd(w, w2);
        _mm256_store_pd(m.W2[4], l.W1[4]);
        l.W1[4] = w;
        // Truncated to 32 bits, then the low 16 bits of each lane.
        const __m128i f = _mm_shuffle_epi8(_mm256_cvttpd_epi32(y), lowHalves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[t - 4]), f);
    }
#pragma GCC unroll 4
    for (int k = 3; k >= 0; --k) {
        if (EDGE && !(t >= k && t - k < FRAMES_PER_BUFFER)) continue;
        const __m256d u =
            k == 0 ? _mm256_mul_pd(_mm256_load_pd(co.G), _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(inputs + 2 * t)))
                   : WidenFromMemory(m.InF[k]);
        const __m256d w2 = LoadFromMemory(m.W2[k]);
        const __m256d w = RoundToFloat(_mm256_fnmadd_pd(_mm256_load_pd(co.A2[k]), w2,
                                                        _mm256_fnmadd_pd(_mm256_load_pd(co.A1[k]), l.W1[k], u)));
        const __m128 y = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_fmadd_pd(_mm256_load_pd(co.B[k]), l.W1[k], w), w2));
        _mm256_store_pd(m.W2[k], l.W1[k]);
        l.W1[k] = w;
        _mm_store_ps(m.InF[k + 1], y);
    }
}

// `inputs` holds per frame the second sample then the first as doubles, which is
// the side-0 / side-1 lane pattern. GROUPS lane groups run in the same loop: each
// section's state recurrence is a long chain of dependent operations (two fused
// steps and a float rounding), and with two independent groups in every step the
// processor works on one group's chain while the other's waits.
template <int GROUPS>
ORVEX_AVX2 void FilterGroups(const double* inputs, GroupState* const* g, int16_t (*const* out)[LANES]) {
    SkewedLanes l[GROUPS];
    SkewedMemory m[GROUPS];
    for (int q = 0; q < GROUPS; ++q) {
        for (int k = 0; k < FILTER_SECTIONS; ++k) {
            l[q].W1[k] = _mm256_load_pd(g[q]->W1[k]);
            _mm256_store_pd(m[q].W2[k], _mm256_load_pd(g[q]->W2[k]));
            _mm_store_ps(m[q].InF[k], _mm_setzero_ps());
        }
    }
    for (int t = 0; t < 4; ++t)
        for (int q = 0; q < GROUPS; ++q) SkewedStep<true>(t, inputs, g[q]->Co, l[q], m[q], out[q]);
    for (int t = 4; t < FRAMES_PER_BUFFER; ++t) {
#pragma GCC unroll 2
        for (int q = 0; q < GROUPS; ++q) SkewedStep<false>(t, inputs, g[q]->Co, l[q], m[q], out[q]);
    }
    for (int t = FRAMES_PER_BUFFER; t < FRAMES_PER_BUFFER + 4; ++t)
        for (int q = 0; q < GROUPS; ++q) SkewedStep<true>(t, inputs, g[q]->Co, l[q], m[q], out[q]);
    for (int q = 0; q < GROUPS; ++q) {
        for (int k = 0; k < FILTER_SECTIONS; ++k) {
            _mm256_store_pd(g[q]->W1[k], l[q].W1[k]);
            _mm256_store_pd(g[q]->W2[k], _mm256_load_pd(m[q].W2[k]));
        }
    }
}

// LaneOutput of one group into the slots' rows, 8 samples at a time.
ORVEX_AVX2 void TransposeGroup(const int16_t (*lanesOut)[LANES], int first, int lanes, FilteredSignal& filtered) {
    for (int s = 0; s < FRAMES_PER_BUFFER; s += 8) {
        const __m128i* block = reinterpret_cast<const __m128i*>(lanesOut[s]);
        const __m128i x0 = _mm_load_si128(block), x1 = _mm_load_si128(block + 1);
        const __m128i x2 = _mm_load_si128(block + 2), x3 = _mm_load_si128(block + 3);
        const __m128i t0 = _mm_unpacklo_epi16(x0, x1), t1 = _mm_unpackhi_epi16(x0, x1);
        const __m128i t2 = _mm_unpacklo_epi16(x2, x3), t3 = _mm_unpackhi_epi16(x2, x3);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        const __m128i rows[LANES] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2),
                                     _mm_unpacklo_epi64(u1, u3), _mm_unpackhi_epi64(u1, u3)};
        for (int r = 0; r < lanes; ++r)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered[first + r] + s), rows[r]);
    }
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
    const int groupCount = (slots + LANES - 1) / LANES;
    GroupState groups[4];
    for (int q = 0; q < groupCount; ++q)
        LoadLaneGroup(setup, state, q * LANES, slots - q * LANES < LANES ? slots - q * LANES : LANES, groups[q]);
    int q = 0;
    for (; q + 1 < groupCount; q += 2) {
        GroupState* const pair[2] = {&groups[q], &groups[q + 1]};
        int16_t (*const pairOut[2])[LANES] = {LaneOutput[q], LaneOutput[q + 1]};
        FilterGroups<2>(inputs, pair, pairOut);
    }
    if (q < groupCount) {
        GroupState* const single[1] = {&groups[q]};
        int16_t (*const singleOut[1])[LANES] = {LaneOutput[q]};
        FilterGroups<1>(inputs, single, singleOut);
    }
    for (int q = 0; q < groupCount; ++q) {
        const int lanes = slots - q * LANES < LANES ? slots - q * LANES : LANES;
        TransposeGroup(LaneOutput[q], q * LANES, lanes, filtered);
        StoreLaneGroup(groups[q], q * LANES, lanes, state);
    }
    float prevFrac = 0.0f;
    CrossingMasks masks;
    for (int i = 0; i < slots; ++i) {
        BuildCrossingMasksAvx2(filtered[i], masks);
        MeasureSlotAvx2(filtered[i], masks, setup.RateFactor, setup.Band[i], setup.Gain[i], prevFrac,
                        outputs[i] + offset);
    }
}
