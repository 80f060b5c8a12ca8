// Every demodulator implementation against the scalar reference, bit for bit: output
// samples, the filtered signal and the filter states after every buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/demodulator_core.h"
#include "dsp/demodulator_steps.h"
#include "dsp/demodulator_avx2_scan.h"
#include "platform/backends/telemetry_synth.h"

namespace {

constexpr int BUFFERS = 5;

enum SignalKind { TELEMETRY, SILENCE, WEAK_NOISE, FULL_SCALE_NOISE, TELEMETRY_THEN_SILENCE };

const char* SignalName(SignalKind kind) {
    switch (kind) {
    case TELEMETRY: return "telemetry";
    case SILENCE: return "silence";
    case WEAK_NOISE: return "weak noise";
    case FULL_SCALE_NOISE: return "full-scale noise";
    default: return "telemetry then silence";
    }
}

std::vector<int16_t> MakeSignal(SignalKind kind, int buffers, unsigned seed) {
    std::vector<int16_t> frames(2 * FRAMES_PER_BUFFER * buffers, 0);
    std::mt19937 random(seed);
    switch (kind) {
    case TELEMETRY:
    case TELEMETRY_THEN_SILENCE: {
        TelemetrySynth synth;
        EXPECT_TRUE(MakeSynthScenario("quake", seed, synth));
        synth.Slots[3].Arg[0] = 0.0;  // an event from the start on one slot
        TelemetrySynthGenerate(synth, frames.data(), FRAMES_PER_BUFFER * buffers);
        if (kind == TELEMETRY_THEN_SILENCE)
            std::fill(frames.begin() + frames.size() / 2, frames.end(), 0);
        break;
    }
    case SILENCE:
        break;
    case WEAK_NOISE: {
        // Small enough that most filter outputs truncate to 0.
        std::uniform_int_distribution<int> d(-3, 3);
        for (int16_t& s : frames) s = static_cast<int16_t>(d(random));
        break;
    }
    case FULL_SCALE_NOISE: {
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (int16_t& s : frames) s = static_cast<int16_t>(d(random));
        break;
    }
    }
    return frames;
}

struct Run {
    DemodulatorFilterState State{};
    FilteredSignal Filtered{};
    std::vector<std::vector<int16_t>> Channels;
    int16_t* Outputs[CHANNEL_SLOTS];

    Run() : Channels(CHANNEL_SLOTS, std::vector<int16_t>(2 * 1024, 0x5A5A)) {
        for (int i = 0; i < CHANNEL_SLOTS; ++i) Outputs[i] = Channels[i].data();
    }
};

DemodulatorSetup MakeSetup(int pairs, int rateFactor, int gainShift, bool shuffledBands) {
    static const int16_t gains[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
    DemodulatorSetup setup{};
    setup.PairCount = static_cast<int16_t>(pairs);
    setup.RateFactor = static_cast<int16_t>(rateFactor);
    for (int i = 0; i < CHANNEL_SLOTS; ++i) {
        setup.Band[i] = static_cast<int16_t>(shuffledBands ? (3 * i + 1) % 8 : i / 2);
        setup.Gain[i] = gains[(i + gainShift) % 12];
    }
    return setup;
}

// Filter states of every magnitude a float holds: subnormals, both zeros, tiny and
// large values, as a long silence or a violent signal leaves them.
void ScatterStates(DemodulatorFilterState& state, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> exponent(-150, 12);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    float* values[] = {&state.W1[0][0], &state.W2[0][0]};
    for (float* v : values) {
        for (int i = 0; i < CHANNEL_SLOTS * FILTER_SECTIONS; ++i) {
            const int e = exponent(random);
            float x = e == -150 ? 0.0f : std::ldexp(mantissa(random), e);  // below -126: subnormal
            if (random() & 1) x = -x;                                        // -0.0f included
            v[i] = x;
        }
    }
}

void ExpectSameAsReference(DemodulatorVariant variant, SignalKind kind, const DemodulatorSetup& setup,
                           bool scatteredStart = false) {
    SCOPED_TRACE(std::string(DemodulatorVariantName(variant)) + " on " + SignalName(kind) +
                 ", R=" + std::to_string(setup.RateFactor) + ", pairs=" + std::to_string(setup.PairCount) +
                 (scatteredStart ? ", scattered filter states" : ""));
    const std::vector<int16_t> frames = MakeSignal(kind, BUFFERS, 7u + setup.RateFactor);
    auto reference = std::make_unique<Run>();
    auto candidate = std::make_unique<Run>();
    if (scatteredStart) {
        ScatterStates(reference->State, 3u + setup.RateFactor);
        candidate->State = reference->State;
    }
    const DemodulateFunction fn = DemodulatorFunction(variant);
    const int slots = 2 * setup.PairCount;
    const int perBuffer = 4 * setup.RateFactor;
    for (int b = 0; b < BUFFERS; ++b) {
        const int16_t* buffer = frames.data() + 2 * FRAMES_PER_BUFFER * b;
        DemodulateReference(buffer, setup, reference->State, reference->Filtered, reference->Outputs, b * perBuffer);
        fn(buffer, setup, candidate->State, candidate->Filtered, candidate->Outputs, b * perBuffer);
        ASSERT_EQ(0, std::memcmp(&reference->State, &candidate->State, sizeof(DemodulatorFilterState)))
            << "filter states differ after buffer " << b;
        for (int i = 0; i < slots; ++i) {
            ASSERT_EQ(0, std::memcmp(reference->Filtered[i], candidate->Filtered[i], sizeof(reference->Filtered[i])))
                << "filtered signal of slot " << i << " differs in buffer " << b;
        }
    }
    for (int i = 0; i < CHANNEL_SLOTS; ++i)
        ASSERT_EQ(reference->Channels[i], candidate->Channels[i]) << "outputs of slot " << i;
}

TEST(DemodulatorExactness, EveryVariantMatchesTheReference) {
    int checked = 0;
    for (int v = DEMOD_REFERENCE + 1; v < DEMOD_VARIANTS; ++v) {
        const auto variant = static_cast<DemodulatorVariant>(v);
        if (!DemodulatorVariantSupported(variant)) continue;
        ++checked;
        for (SignalKind kind : {TELEMETRY, SILENCE, WEAK_NOISE, FULL_SCALE_NOISE, TELEMETRY_THEN_SILENCE}) {
            for (int rateFactor : {1, 2, 4}) {
                // All 16 slots in the standard layout, a partial last lane group with
                // bands out of order, and an odd number of 4-slot groups (the 256-bit
                // filter runs groups in pairs and a last one alone).
                ExpectSameAsReference(variant, kind, MakeSetup(8, rateFactor, rateFactor, false));
                ExpectSameAsReference(variant, kind, MakeSetup(3, rateFactor, 5, true));
                ExpectSameAsReference(variant, kind, MakeSetup(5, rateFactor, 9, true));
            }
        }
        // States left by anything earlier, subnormal ones included: the vector
        // filters' fused and converted steps must round them exactly as the reference.
        for (SignalKind kind : {SILENCE, WEAK_NOISE, FULL_SCALE_NOISE})
            ExpectSameAsReference(variant, kind, MakeSetup(8, 1, 0, false), true);
    }
    if (checked == 0) GTEST_SKIP() << "this CPU runs only the reference";
}

// The mask-driven crossing scan against the reference scan, on filtered signals made
// of runs of zeros, lone zeros between opposite signs, and sign changes at the
// segment edges: the patterns where skipping the pair after a zero matters.
TEST(DemodulatorExactness, MaskScanMatchesReferenceScan) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> magnitude(1, 32767);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<int16_t> F(FRAMES_PER_BUFFER);
        for (int16_t& f : F) {
            const int choice = pick(random);
            f = choice < 3 ? 0 : static_cast<int16_t>(choice < 6 ? magnitude(random) : -magnitude(random));
            if (trial % 3 == 0 && choice == 9) f = -32768;
        }
        for (int rateFactor : {1, 2, 4}) {
            int16_t expected[16], actual[16];
            float prevExpected = 0.25f * (trial % 4), prevActual = prevExpected;
            MeasureSlotReference(F.data(), rateFactor, trial % 8, 1 << (trial % 11), prevExpected, expected);
            uint64_t mask[CROSSING_MASK_WORDS];
            BuildCrossingMaskPlain(F.data(), mask);
            MeasureSlotFromMask(F.data(), mask, rateFactor, trial % 8, 1 << (trial % 11), prevActual, actual);
            ASSERT_EQ(0, std::memcmp(expected, actual, sizeof(int16_t) * 4 * rateFactor))
                << "trial " << trial << " R=" << rateFactor;
            ASSERT_EQ(prevExpected, prevActual);
            CrossingMasks plain;
            BuildCrossingMasksPlain(F.data(), plain);
            if (DemodulatorVariantSupported(DEMOD_AVX2)) {
                CrossingMasks masks256;
                BuildCrossingMasksAvx2(F.data(), masks256);
                ASSERT_EQ(0, std::memcmp(&plain, &masks256, sizeof plain)) << "256-bit masks, trial " << trial;
                float prev256 = 0.25f * (trial % 4);
                int16_t out256[16];
                MeasureSlotAvx2(F.data(), masks256, rateFactor, trial % 8, 1 << (trial % 11), prev256, out256);
                ASSERT_EQ(0, std::memcmp(expected, out256, sizeof(int16_t) * 4 * rateFactor))
                    << "256-bit scan, trial " << trial << " R=" << rateFactor;
                ASSERT_EQ(prevExpected, prev256);
            }
            if (!DemodulatorVariantSupported(DEMOD_AVX512)) continue;
            CrossingMasks vector;
            BuildCrossingMasksAvx512(F.data(), vector);
            ASSERT_EQ(0, std::memcmp(&plain, &vector, sizeof plain)) << "trial " << trial;
            float prevVector = 0.25f * (trial % 4);
            int16_t vectorOut[16];
            MeasureSlotAvx512(F.data(), vector, rateFactor, trial % 8, 1 << (trial % 11), prevVector, vectorOut);
            ASSERT_EQ(0, std::memcmp(expected, vectorOut, sizeof(int16_t) * 4 * rateFactor))
                << "512-bit scan, trial " << trial << " R=" << rateFactor;
            ASSERT_EQ(prevExpected, prevVector);
        }
    }
}

// The interval sums add in float where the definition adds in double and rounds to
// float: the same bits for any two floats, which holds because double carries more
// than twice float's precision. Checked on random pairs of every magnitude, on pairs
// whose exact sum lies halfway between two floats, and on sums that cancel.
TEST(DemodulatorExactness, FloatSumEqualsDoubleSumRounded) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> exponent(-149, 127);
    std::uniform_int_distribution<uint32_t> bits(0, 0x7FFFFF);
    auto randomFloat = [&](int e) {
        uint32_t u = static_cast<uint32_t>(e + 127 > 0 ? e + 127 : 0) << 23 | bits(random);
        if (random() & 1) u |= 0x80000000u;
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    auto expectSame = [](float a, float b) {
        const float viaDouble = static_cast<float>(static_cast<double>(a) + static_cast<double>(b));
        const float sum = AddIntervalSum(a, b);
        ASSERT_EQ(0, std::memcmp(&viaDouble, &sum, sizeof sum)) << a << " + " << b;
    };
    for (int i = 0; i < 200000; ++i) {
        const int e = exponent(random);
        const float a = randomFloat(e);
        expectSame(a, randomFloat(e - (i % 40)));                   // near magnitudes
        expectSame(a, std::ldexp(a, -24) * (i % 3 == 0 ? 1 : -1));  // exactly half an ulp away
        expectSame(a, -a);
    }
    // Interval-like values: whole samples plus fractions.
    for (int i = 0; i < 100000; ++i) {
        const float a = static_cast<float>(i % 512) + std::ldexp(static_cast<float>(bits(random)), -23);
        const float b = 2.0f + std::ldexp(static_cast<float>(bits(random)), -23);
        expectSame(a, b);
    }
}

// The 256-bit scan divides the crossing fraction in float where the definition
// divides in double and rounds to float. Every numerator a sample's magnitude can
// take, against denominators near the ends of the range and at powers of two, then
// random pairs.
TEST(DemodulatorExactness, FloatFractionEqualsDoubleFractionRounded) {
    auto expectSame = [](int a, int b) {
        const float viaDouble = CrossingFraction(static_cast<int16_t>(-a), static_cast<int16_t>(b));
        const float single = static_cast<float>(a) / static_cast<float>(a + b);
        ASSERT_EQ(0, std::memcmp(&viaDouble, &single, sizeof single)) << a << " / (" << a << " + " << b << ")";
    };
    // 32768 is the magnitude of -32768.
    for (int a = 0; a <= 32768; ++a)
        for (int b : {1, 2, 3, 7, 255, 256, 4095, 4097, 32767, 32768}) expectSame(a, b);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> magnitude(1, 32767);
    for (int i = 0; i < 300000; ++i) expectSame(magnitude(random), magnitude(random));
}

}  // namespace
