// Every demodulator implementation against the scalar reference, bit for bit: output
// samples, the filtered signal and the filter states after every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/demodulator_core.h"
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

void ExpectSameAsReference(DemodulatorVariant variant, SignalKind kind, const DemodulatorSetup& setup) {
    SCOPED_TRACE(std::string(DemodulatorVariantName(variant)) + " on " + SignalName(kind) +
                 ", R=" + std::to_string(setup.RateFactor) + ", pairs=" + std::to_string(setup.PairCount));
    const std::vector<int16_t> frames = MakeSignal(kind, BUFFERS, 7u + setup.RateFactor);
    auto reference = std::make_unique<Run>();
    auto candidate = std::make_unique<Run>();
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
                // All 16 slots in the standard layout, and a partial last lane group
                // with bands out of order.
                ExpectSameAsReference(variant, kind, MakeSetup(8, rateFactor, rateFactor, false));
                ExpectSameAsReference(variant, kind, MakeSetup(3, rateFactor, 5, true));
            }
        }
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
        }
    }
}

}  // namespace
