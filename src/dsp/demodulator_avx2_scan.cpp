// The crossing measurement of one slot in 256-bit vectors. The crossings a segment
// takes are listed eight pairs at a time without branches (a table gives, for each
// byte of the taken mask, where its set bits lie); then each lane forms one
// crossing's fraction and interval with exactly the scalar operations, taking what
// the scan carries from crossing to crossing (where the examined pairs resume,
// prevFrac) from the lane before it. Only the interval sums, whose float roundings
// depend on their order, stay one addition after another.
#include "dsp/demodulator_avx2_scan.h"

#include <immintrin.h>
#include "dsp/demodulator_steps.h"

#define ORVEX_AVX2 __attribute__((target("avx2,fma")))

namespace {

// For each byte value: the positions of its set bits, three bits each, lowest first.
struct BitPositions {
    uint32_t Packed[256];
    constexpr BitPositions() : Packed() {
        for (int v = 0; v < 256; ++v) {
            uint32_t packed = 0;
            int count = 0;
            for (int b = 0; b < 8; ++b)
                if (v & (1 << b)) packed |= static_cast<uint32_t>(b) << (3 * count++);
            Packed[v] = packed;
        }
    }
};
constexpr BitPositions BIT_POSITIONS;

// Up to 511 crossings, rounded up to whole vectors, and a vector of room beyond.
constexpr int LIST_ROOM = MAX_SEGMENT_CROSSINGS + 1 + 16;

}  // namespace

// Bit n of Crossing: F[n] * F[n + 1] <= 0, that is a zero in the pair or a change of
// sign; bit n of ZeroNext: F[n + 1] = 0.
ORVEX_AVX2 void BuildCrossingMasksAvx2(const int16_t* F, CrossingMasks& masks) {
    const __m256i zero = _mm256_setzero_si256();
    uint32_t* cross = reinterpret_cast<uint32_t*>(masks.Crossing);
    uint32_t* zeroNext = reinterpret_cast<uint32_t*>(masks.ZeroNext);
    // One bit per 16-bit lane: pack to bytes keeping lane order.
    auto bits16 = [&](__m256i m) ORVEX_AVX2 {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(m, zero), 0xD8);
        return static_cast<uint32_t>(_mm256_movemask_epi8(packed)) & 0xFFFFu;
    };
    // The last block reads its successors from a copy with a zero after the buffer's
    // end; pair 2047 has no successor in this buffer and is cleared below.
    alignas(32) int16_t tail[64] = {};
    for (int i = 0; i < 32; ++i) tail[i] = F[FRAMES_PER_BUFFER - 32 + i];
    for (int n = 0; n < FRAMES_PER_BUFFER; n += 32) {
        const int16_t* src = n + 32 < FRAMES_PER_BUFFER ? F + n : tail;
        uint32_t c[2], z[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * h));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * h + 1));
            const __m256i bZero = _mm256_cmpeq_epi16(b, zero);
            const __m256i crossing = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, zero), bZero),
                                                     _mm256_cmpgt_epi16(zero, _mm256_xor_si256(a, b)));
            c[h] = bits16(crossing);
            z[h] = bits16(bZero);
        }
        cross[n / 32] = c[0] | (c[1] << 16);
        zeroNext[n / 32] = z[0] | (z[1] << 16);
    }
    cross[FRAMES_PER_BUFFER / 32 - 1] &= 0x7FFFFFFFu;
    zeroNext[FRAMES_PER_BUFFER / 32 - 1] &= 0x7FFFFFFFu;
}

ORVEX_AVX2 void MeasureSlotAvx2(const int16_t* F, const CrossingMasks& masks, int rateFactor, int band, int gain,
                                float& prevFrac, int16_t* output) {
    alignas(32) int32_t pairs[LIST_ROOM];
    alignas(32) float interval[LIST_ROOM];
    // The terms of every segment, summed after the last segment: the segments' sums
    // are independent chains of float additions, and run side by side.
    constexpr int MAX_SEGMENTS = 16, TERM_ROW = 520;  // 511 terms and a vector of room
    alignas(32) static float term[MAX_SEGMENTS][TERM_ROW];
    int terms[MAX_SEGMENTS];
    int16_t last[MAX_SEGMENTS];
    const __m256i shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i laneBefore = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256d oneD = _mm256_set1_pd(1.0);
    const __m256 oneF = _mm256_set1_ps(1.0f);
    const __m256 shortLimit = _mm256_set1_ps(SHORT_INTERVAL);
    for (int k = 0; k < 4 * rateFactor; ++k) {
        const int start = SegmentStart(k, rateFactor);
        const int end = start + SegmentPairs(rateFactor);
        int count = 0;
        TakenCrossings walk(start, end);
        for (int w = walk.FirstWord(); w <= walk.LastWord(); ++w) {
            const uint64_t taken = walk.Next(masks, w);
            // No test for an empty byte: on telemetry that branch is a coin toss.
            for (int q = 0; q < 8; ++q) {
                const unsigned bits = static_cast<unsigned>(taken >> (8 * q)) & 0xFFu;
                const __m256i at = _mm256_and_si256(
                    _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(BIT_POSITIONS.Packed[bits])), shifts), seven);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + count),
                                    _mm256_add_epi32(at, _mm256_set1_epi32(64 * w + 8 * q)));
                count += __builtin_popcount(bits);
            }
        }
        // Padding lanes repeat the segment's start; what they compute is never read.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + count), _mm256_set1_epi32(start));
        __m256i posBefore = _mm256_set1_epi32(start);  // lane 0: where the scan resumes
        __m256 prevBefore = _mm256_set1_ps(prevFrac);  // lane 0: prevFrac so far
        float lastPrev = prevFrac;
        for (int j = 0; j < count; j += 8) {
            const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs + j));
            // F[n] in the low half of each lane, F[n + 1] in the high half; a taken
            // pair is at most 2046, so both samples lie in the buffer.
            const __m256i fb = _mm256_i32gather_epi32(reinterpret_cast<const int*>(F), n, 2);
            const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(fb, 16), 16);
            const __m256i b = _mm256_srai_epi32(fb, 16);
            const __m256i bZero = _mm256_cmpeq_epi32(b, zero);
            const __m256i absA = _mm256_abs_epi32(a);
            // A pair of two zeros has bZero set; its quotient is never used.
            const __m256i den = _mm256_max_epi32(_mm256_add_epi32(absA, _mm256_abs_epi32(b)), one);
            // |F[n]| and |F[n]| + |F[n + 1]| are at most 65536, exact in float, and a
            // quotient rounded to double and then to float equals the quotient rounded
            // to float once (double has more than twice float's precision plus two
            // bits): one float division of eight lanes gives the scalar fraction.
            const __m256 ratio = _mm256_div_ps(_mm256_cvtepi32_ps(absA), _mm256_cvtepi32_ps(den));
            const __m256 frac = _mm256_blendv_ps(ratio, oneF, _mm256_castsi256_ps(bZero));
            const __m256 nextPrev = _mm256_andnot_ps(_mm256_castsi256_ps(bZero), frac);
            const __m256i resume = _mm256_sub_epi32(_mm256_add_epi32(n, one), bZero);
            // Each lane takes what the lane before it left (lane 0: the vector before).
            const __m256i resumeShifted = _mm256_permutevar8x32_epi32(resume, laneBefore);
            const __m256 prevShifted = _mm256_permutevar8x32_ps(nextPrev, laneBefore);
            const __m256i pos = _mm256_blend_epi32(resumeShifted, posBefore, 0x01);
            const __m256 prev = _mm256_blend_ps(prevShifted, prevBefore, 0x01);
            const __m256i run = _mm256_sub_epi32(n, pos);
            __m128 half[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i runH = h == 0 ? _mm256_castsi256_si128(run) : _mm256_extracti128_si256(run, 1);
                const __m128 fracH = h == 0 ? _mm256_castps256_ps128(frac) : _mm256_extractf128_ps(frac, 1);
                const __m128 prevH = h == 0 ? _mm256_castps256_ps128(prev) : _mm256_extractf128_ps(prev, 1);
                const __m256d sum = _mm256_sub_pd(
                    _mm256_add_pd(_mm256_add_pd(_mm256_cvtepi32_pd(runH), _mm256_cvtps_pd(fracH)), oneD),
                    _mm256_cvtps_pd(prevH));
                half[h] = _mm256_cvtpd_ps(sum);
            }
            _mm256_store_ps(interval + j, _mm256_set_m128(half[1], half[0]));
            posBefore = resumeShifted;
            prevBefore = prevShifted;
            if (j + 8 >= count) {
                alignas(32) float lanes[8];
                _mm256_store_ps(lanes, nextPrev);
                lastPrev = lanes[count - 1 - j];
            }
        }
        // The term loop below reads up to a vector past the intervals formed.
        _mm256_storeu_ps(interval + ((count + 7) & ~7), _mm256_setzero_ps());
        prevFrac = lastPrev;
        last[k] = static_cast<int16_t>(count - 1);
        // Intervals 2 .. c - 1, each short one replaced by the one before it.
        const int n = count - 3;
        for (int j = 0; j < n; j += 8) {
            const __m256 here = _mm256_loadu_ps(interval + 2 + j);
            const __m256 before = _mm256_loadu_ps(interval + 1 + j);
            _mm256_store_ps(term[k] + j, _mm256_blendv_ps(before, here, _mm256_cmp_ps(here, shortLimit, _CMP_GT_OQ)));
        }
        terms[k] = n > 0 ? n : 0;
    }
    SegmentOutputsFromTerms(term, terms, last, 4 * rateFactor, band, gain, output);
}
