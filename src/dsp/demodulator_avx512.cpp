// Eight slots side by side in the lanes of 512-bit vectors; the same lane arithmetic
// as the 256-bit variant, with the crossing mask taken from vector compares.
#include <immintrin.h>
#include "dsp/demodulator_core.h"
#include "dsp/demodulator_lanes.h"
#include "dsp/demodulator_steps.h"

#define ORVEX_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,fma")))

namespace {

constexpr int LANES = 8;

using GroupCoefficients = LaneGroupCoefficients<LANES>;
using GroupState = LaneGroupState<LANES>;

// The zero-masking forms with a full mask are the plain instructions; they avoid
// the undefined pass-through operand of the unmasked intrinsics.
constexpr __mmask8 ALL_LANES = 0xFF;

ORVEX_AVX512 inline __m512d RoundToFloat(__m512d v) {
    return _mm512_maskz_cvtps_pd(ALL_LANES, _mm512_maskz_cvtpd_ps(ALL_LANES, v));
}

// Filter output of each lane group, sample by sample: [n][lane].
alignas(64) int16_t LaneOutput[2][FRAMES_PER_BUFFER][LANES];

// The five sections of one lane group run skewed by one sample each: in step t,
// section k filters sample t - k, taking the value section k - 1 produced in step
// t - 1. Within a step the five sections are then independent of each other, so
// the processor overlaps them instead of waiting for a sample to pass through the
// whole cascade; each section still sees its samples in order, with its own state.
struct SkewedLanes {
    __m512d G, B[4], A1[FILTER_SECTIONS], A2[FILTER_SECTIONS];
    __m512d W1[FILTER_SECTIONS], W2[FILTER_SECTIONS];
    __m512d In[FILTER_SECTIONS];  // In[k]: the sample waiting for section k (k >= 1)
};

// EDGE: the first and last four steps, where some sections have no sample.
template <bool EDGE>
ORVEX_AVX512 inline __attribute__((always_inline)) void SkewedStep(int t, const double* inputs, SkewedLanes& l,
                                                                   int16_t (*out)[LANES]) {
    // Section 5 first: it consumes what section 4 left in the step before.
    if (!EDGE || (t >= 4 && t - 4 < FRAMES_PER_BUFFER)) {
        // A float times a float (or a 16-bit sample) is exact in double, so a fused
        // multiply-add rounds the same sum once, as the plain subtraction does: the
        // same bits, in fewer operations.
        const __m512d w = RoundToFloat(_mm512_fnmadd_pd(l.A2[4], l.W2[4], _mm512_fnmadd_pd(l.A1[4], l.W1[4], l.In[4])));
        const __m512d y = _mm512_sub_pd(w, l.W2[4]);
        l.W2[4] = l.W1[4];
        l.W1[4] = w;
        // Truncated to 32 bits, then the low 16 bits of each lane.
        const __m256i f = _mm512_maskz_cvttpd_epi32(ALL_LANES, y);
        _mm_store_si128(reinterpret_cast<__m128i*>(out[t - 4]), _mm256_cvtepi32_epi16(f));
    }
#pragma GCC unroll 4
    for (int k = 3; k >= 0; --k) {
        if (EDGE && !(t >= k && t - k < FRAMES_PER_BUFFER)) continue;
        const __m512d u =
            k == 0 ? _mm512_mul_pd(l.G, _mm512_maskz_broadcast_f64x2(ALL_LANES, _mm_load_pd(inputs + 2 * t))) : l.In[k];
        const __m512d w = RoundToFloat(_mm512_fnmadd_pd(l.A2[k], l.W2[k], _mm512_fnmadd_pd(l.A1[k], l.W1[k], u)));
        const __m512d y = RoundToFloat(_mm512_add_pd(_mm512_fmadd_pd(l.B[k], l.W1[k], w), l.W2[k]));
        l.W2[k] = l.W1[k];
        l.W1[k] = w;
        l.In[k + 1] = y;
    }
}

ORVEX_AVX512 void FilterGroup(const double* inputs, GroupState& g, int16_t (*out)[LANES]) {
    SkewedLanes l;
    l.G = _mm512_load_pd(g.Co.G);
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        if (k < 4) l.B[k] = _mm512_load_pd(g.Co.B[k]);
        l.A1[k] = _mm512_load_pd(g.Co.A1[k]);
        l.A2[k] = _mm512_load_pd(g.Co.A2[k]);
        l.W1[k] = _mm512_load_pd(g.W1[k]);
        l.W2[k] = _mm512_load_pd(g.W2[k]);
        l.In[k] = _mm512_setzero_pd();
    }
    for (int t = 0; t < 4; ++t) SkewedStep<true>(t, inputs, l, out);
    // Two steps per round, so the states' shift from w1 to w2 needs no register moves.
#pragma GCC unroll 2
    for (int t = 4; t < FRAMES_PER_BUFFER; ++t) SkewedStep<false>(t, inputs, l, out);
    for (int t = FRAMES_PER_BUFFER; t < FRAMES_PER_BUFFER + 4; ++t) SkewedStep<true>(t, inputs, l, out);
    for (int k = 0; k < FILTER_SECTIONS; ++k) {
        _mm512_store_pd(g.W1[k], l.W1[k]);
        _mm512_store_pd(g.W2[k], l.W2[k]);
    }
}

// LaneOutput of one group into the slots' rows, 16 samples at a time: four vectors
// of 4 samples x 8 lanes become eight rows of 16 samples.
ORVEX_AVX512 void TransposeGroup(int q, int first, int lanes, FilteredSignal& filtered) {
    alignas(64) int16_t pickLow[32], pickHigh[32];
    for (int p = 0; p < 32; ++p) {
        pickLow[p] = static_cast<int16_t>((p % 8) * 8 + p / 8);       // rows 0..3, samples 0..7
        pickHigh[p] = static_cast<int16_t>((p % 8) * 8 + 4 + p / 8);  // rows 4..7
    }
    const __m512i idxLow = _mm512_load_si512(pickLow);
    const __m512i idxHigh = _mm512_load_si512(pickHigh);
    const __m512i rows01 = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i rows23 = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    for (int s = 0; s < FRAMES_PER_BUFFER; s += 16) {
        const int16_t* block = LaneOutput[q][s];
        const __m512i in0 = _mm512_load_si512(block);
        const __m512i in1 = _mm512_load_si512(block + 32);
        const __m512i in2 = _mm512_load_si512(block + 64);
        const __m512i in3 = _mm512_load_si512(block + 96);
        __m512i rows[4];
        for (int h = 0; h < 2; ++h) {
            const __m512i idx = h == 0 ? idxLow : idxHigh;
            const __m512i early = _mm512_permutex2var_epi16(in0, idx, in1);  // samples 0..7
            const __m512i late = _mm512_permutex2var_epi16(in2, idx, in3);   // samples 8..15
            rows[2 * h] = _mm512_permutex2var_epi64(early, rows01, late);
            rows[2 * h + 1] = _mm512_permutex2var_epi64(early, rows23, late);
        }
        for (int r = 0; r < lanes; ++r) {
            const __m512i pair = rows[r / 2];
            const __m256i row = (r % 2) == 0 ? _mm512_maskz_extracti64x4_epi64(0xF, pair, 0)
                                              : _mm512_maskz_extracti64x4_epi64(0xF, pair, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(filtered[first + r] + s), row);
        }
    }
}

// Bit n of Crossing: F[n] * F[n + 1] <= 0, that is a zero in the pair or a change of
// sign; bit n of ZeroNext: F[n + 1] = 0.
}  // namespace

ORVEX_AVX512 void BuildCrossingMasksAvx512(const int16_t* F, CrossingMasks& masks) {
    const __m512i zero = _mm512_setzero_si512();
    uint32_t* cross = reinterpret_cast<uint32_t*>(masks.Crossing);
    uint32_t* zeroNext = reinterpret_cast<uint32_t*>(masks.ZeroNext);
    for (int n = 0; n < FRAMES_PER_BUFFER; n += 32) {
        const __m512i a = _mm512_loadu_si512(F + n);
        // The last block has no F[2048]: its pair 2047 is never a crossing.
        const __mmask32 inside = n + 32 < FRAMES_PER_BUFFER ? 0xFFFFFFFFu : 0x7FFFFFFFu;
        const __m512i b = _mm512_maskz_loadu_epi16(inside, F + n + 1);
        const __mmask32 bZero = _mm512_mask_cmpeq_epi16_mask(inside, b, zero);
        const __mmask32 c = _mm512_cmpeq_epi16_mask(a, zero) | bZero | _mm512_cmplt_epi16_mask(_mm512_xor_si512(a, b), zero);
        cross[n / 32] = static_cast<uint32_t>(c & inside);
        zeroNext[n / 32] = static_cast<uint32_t>(bZero);
    }
}

// The summed terms of a segment: intervals 2 .. c - 1, each short one replaced by
// the one before it; returns how many.
namespace {

ORVEX_AVX512 int SegmentTerms(const float* interval, int16_t c, float* term) {
    const int first = 2, terms = c - 2;
    const __m512 shortLimit = _mm512_set1_ps(SHORT_INTERVAL);
    for (int j = 0; j < terms; j += 16) {
        const int left = terms - j;
        const __mmask16 valid = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
        const __m512 here = _mm512_maskz_loadu_ps(valid, interval + first + j);
        const __m512 before = _mm512_maskz_loadu_ps(valid, interval + first + j - 1);
        _mm512_store_ps(term + j, _mm512_mask_blend_ps(_mm512_cmp_ps_mask(here, shortLimit, _CMP_GT_OQ), before, here));
    }
    return terms > 0 ? terms : 0;
}

// The crossing measurement of one slot with the intervals formed eight at a time.
// The crossings a segment takes are listed first (their pairs n); then each lane
// forms one crossing's fraction and interval with exactly the scalar operations,
// taking what the scan carries from crossing to crossing (where the examined pairs
// resume, prevFrac) from the lane before it. Only the interval sum, whose float
// roundings depend on its order, stays one addition after another.
}  // namespace

ORVEX_AVX512 void MeasureSlotAvx512(const int16_t* F, const CrossingMasks& masks, int rateFactor, int band,
                                    int gain, float& prevFrac, int16_t* output) {
    constexpr int PAD = 8;
    alignas(64) int32_t pairs[MAX_SEGMENT_CROSSINGS + PAD + 16];
    alignas(64) int32_t both[MAX_SEGMENT_CROSSINGS + PAD + 16];  // F[n] low, F[n + 1] high
    alignas(64) float interval[MAX_SEGMENT_CROSSINGS + PAD];
    // The terms of every segment, summed after the last segment: the segments' sums
    // are independent chains of float additions, and run side by side.
    constexpr int MAX_SEGMENTS = 16, TERM_ROW = 528;  // 511 terms and a vector of room, in whole vectors
    alignas(64) static float term[MAX_SEGMENTS][TERM_ROW];
    int terms[MAX_SEGMENTS];
    int16_t last[MAX_SEGMENTS];
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // 16-bit words i, i + 1 into 32-bit lane i.
    alignas(64) int16_t pairPick[32];
    for (int i = 0; i < 32; ++i) pairPick[i] = static_cast<int16_t>(i / 2 + i % 2);
    const __m512i pairIndex = _mm512_load_si512(pairPick);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < 4 * rateFactor; ++k) {
        const int start = SegmentStart(k, rateFactor);
        const int end = start + SegmentPairs(rateFactor);
        int count = 0;
        TakenCrossings walk(start, end);
        for (int w = walk.FirstWord(); w <= walk.LastWord(); ++w) {
            const uint64_t taken = walk.Next(masks, w);
            for (int q = 0; q < 4; ++q) {
                // No test for an empty chunk: on telemetry that branch is a coin toss.
                const __mmask16 bits = static_cast<__mmask16>(taken >> (16 * q));
                // The chunk's pairs, and both samples of each as one 32-bit value.
                const int base = 64 * w + 16 * q;
                const __m512i n = _mm512_add_epi32(iota, _mm512_set1_epi32(base));
                const int words = FRAMES_PER_BUFFER - base < 32 ? FRAMES_PER_BUFFER - base : 32;
                const __m512i f = _mm512_maskz_loadu_epi16(static_cast<__mmask32>((1ULL << words) - 1), F + base);
                const __m512i pairWords = _mm512_permutexvar_epi16(pairIndex, f);
                _mm512_storeu_si512(pairs + count, _mm512_maskz_compress_epi32(bits, n));
                _mm512_storeu_si512(both + count, _mm512_maskz_compress_epi32(bits, pairWords));
                count += __builtin_popcount(bits);
            }
        }
        // Padding lanes repeat the segment's start; what they compute is never read.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + count), _mm256_set1_epi32(start));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(both + count), one);
        __m256i posCarry = _mm256_set1_epi32(start);  // lane 7: where the scan resumes
        __m256 prevCarry = _mm256_set1_ps(prevFrac);  // lane 7: prevFrac so far
        float lastPrev = prevFrac;
        for (int j = 0; j < count; j += 8) {
            const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + j));
            const __m256i fb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(both + j));
            const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(fb, 16), 16);
            const __m256i b = _mm256_srai_epi32(fb, 16);
            const __mmask8 bZero = _mm256_cmpeq_epi32_mask(b, zero);
            const __m256i absA = _mm256_abs_epi32(a);
            const __m256i absB = _mm256_abs_epi32(b);
            const __m512d ratio = _mm512_maskz_div_pd(static_cast<__mmask8>(~bZero), _mm512_maskz_cvtepi32_pd(ALL_LANES, absA),
                                                      _mm512_maskz_cvtepi32_pd(ALL_LANES, _mm256_add_epi32(absA, absB)));
            const __m256 frac = _mm256_mask_blend_ps(bZero, _mm512_maskz_cvtpd_ps(ALL_LANES, ratio), _mm256_set1_ps(1.0f));
            const __m256 nextPrev = _mm256_maskz_mov_ps(static_cast<__mmask8>(~bZero), frac);
            const __m256i resume = _mm256_add_epi32(_mm256_add_epi32(n, one), _mm256_maskz_mov_epi32(bZero, one));
            // Each lane takes what the lane before it left (lane 0: the vector before).
            const __m256i pos = _mm256_alignr_epi32(resume, posCarry, 7);
            const __m256 prev = _mm256_castsi256_ps(
                _mm256_alignr_epi32(_mm256_castps_si256(nextPrev), _mm256_castps_si256(prevCarry), 7));
            const __m512d sumD = _mm512_sub_pd(
                _mm512_add_pd(_mm512_add_pd(_mm512_maskz_cvtepi32_pd(ALL_LANES, _mm256_sub_epi32(n, pos)), _mm512_maskz_cvtps_pd(ALL_LANES, frac)),
                              _mm512_set1_pd(1.0)),
                _mm512_maskz_cvtps_pd(ALL_LANES, prev));
            _mm256_store_ps(interval + j, _mm512_maskz_cvtpd_ps(ALL_LANES, sumD));
            posCarry = resume;
            prevCarry = nextPrev;
            if (j + 8 >= count) {
                alignas(32) float lanes[8];
                _mm256_store_ps(lanes, nextPrev);
                lastPrev = lanes[count - 1 - j];
            }
        }
        prevFrac = lastPrev;
        last[k] = static_cast<int16_t>(count - 1);
        terms[k] = SegmentTerms(interval, last[k], term[k]);
    }
    SegmentOutputsFromTerms(term, terms, last, 4 * rateFactor, band, gain, output);
}


ORVEX_AVX512 void DemodulateAvx512(const int16_t* frames, const DemodulatorSetup& setup,
                                   DemodulatorFilterState& state, FilteredSignal& filtered,
                                   int16_t* const* outputs, int offset) {
    alignas(64) static double inputs[2 * FRAMES_PER_BUFFER];
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        inputs[2 * n] = frames[2 * n + 1];
        inputs[2 * n + 1] = frames[2 * n];
    }
    const int slots = 2 * setup.PairCount;
    GroupState groups[2];
    const int groupCount = (slots + LANES - 1) / LANES;
    for (int q = 0; q < groupCount; ++q)
        LoadLaneGroup(setup, state, q * LANES, slots - q * LANES < LANES ? slots - q * LANES : LANES, groups[q]);
    for (int q = 0; q < groupCount; ++q) FilterGroup(inputs, groups[q], LaneOutput[q]);
    for (int q = 0; q < groupCount; ++q) {
        const int lanes = slots - q * LANES < LANES ? slots - q * LANES : LANES;
        TransposeGroup(q, q * LANES, lanes, filtered);
        StoreLaneGroup(groups[q], q * LANES, lanes, state);
    }
    float prevFrac = 0.0f;
    CrossingMasks masks;
    for (int i = 0; i < slots; ++i) {
        BuildCrossingMasksAvx512(filtered[i], masks);
        MeasureSlotAvx512(filtered[i], masks, setup.RateFactor, setup.Band[i], setup.Gain[i], prevFrac,
                          outputs[i] + offset);
    }
}
