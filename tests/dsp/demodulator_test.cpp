// The demodulator against physics (synthesized telemetry) and against hand-worked
// crossing timings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/block_driver.h"
#include "dsp/demodulator.h"
#include "dsp/demodulator_core.h"
#include "platform/backends/telemetry_synth.h"

namespace {

constexpr double COUNTS_PER_HZ = 16.384;

struct Station {
    DemodulatorSetup Setup{};
    DemodulatorFilterState State{};
    FilteredSignal Filtered{};
    std::vector<std::vector<int16_t>> Channels;
    int16_t* Outputs[CHANNEL_SLOTS];

    Station(int rateFactor, int gain) : Channels(CHANNEL_SLOTS, std::vector<int16_t>(2048, 0)) {
        Setup.PairCount = 8;
        Setup.RateFactor = static_cast<int16_t>(rateFactor);
        for (int i = 0; i < CHANNEL_SLOTS; ++i) {
            Setup.Band[i] = static_cast<int16_t>(i / 2);
            Setup.Gain[i] = static_cast<int16_t>(gain);
            Outputs[i] = Channels[i].data();
        }
    }

    // Demodulates `buffers` buffers of the synthesizer; the samples of each slot are
    // kept one after another from the start.
    void Run(TelemetrySynth& synth, int buffers) {
        std::vector<int16_t> frames(2 * FRAMES_PER_BUFFER);
        const DemodulateFunction fn = DemodulatorFunction(BestDemodulatorVariant());
        const int perBuffer = 4 * Setup.RateFactor;
        for (auto& c : Channels) c.assign(static_cast<size_t>(buffers * perBuffer), 0);
        for (int i = 0; i < CHANNEL_SLOTS; ++i) Outputs[i] = Channels[i].data();
        for (int b = 0; b < buffers; ++b) {
            TelemetrySynthGenerate(synth, frames.data(), FRAMES_PER_BUFFER);
            fn(frames.data(), Setup, State, Filtered, Outputs, b * perBuffer);
        }
    }
};

// The carriers of the given slots, all with the same constant deviation.
TelemetrySynth ConstantCarriers(const std::vector<int>& slotIndexes, double deviationHz, double lineNoise) {
    std::vector<SynthSlot> slots;
    for (int i : slotIndexes) slots.push_back(SynthSlot{i + 1, 680.0 + 340.0 * (i / 2), SYNTH_CONST, {deviationHz, 0.0}});
    TelemetrySynth synth;
    EXPECT_TRUE(TelemetrySynthInit(synth, slots.data(), static_cast<int>(slots.size()), 3, lineNoise));
    return synth;
}

double WorstError(const std::vector<int16_t>& samples, size_t from, double expected) {
    double worst = 0.0;
    for (size_t n = from; n < samples.size(); ++n) worst = std::max(worst, std::abs(samples[n] - expected));
    return worst;
}

TEST(Demodulator, ConstantCarrierGivesItsDeviationOnEveryBandAndSide) {
    for (double deviationHz : {0.0, 125.0, -125.0}) {
        for (int band = 0; band < 8; ++band) {
            // One carrier per side, both in this band.
            TelemetrySynth synth = ConstantCarriers({2 * band, 2 * band + 1}, deviationHz, 0.0);
            auto station = std::make_unique<Station>(1, 1);
            station->Run(synth, 8);
            const double expected = 2048.0 + COUNTS_PER_HZ * deviationHz;
            for (int i : {2 * band, 2 * band + 1}) {
                // The first two buffers hold the filters' start-up transient.
                EXPECT_LE(WorstError(station->Channels[i], 8, expected), 4.0)
                    << "band " << band << ", side " << i % 2 << ", deviation " << deviationHz << " Hz";
            }
        }
    }
}

TEST(Demodulator, FullyLoadedLinesStayWithinAFewHertz) {
    // Eight carriers on each side plus line noise: the neighbours' leakage through
    // the band-pass filters costs a few hertz at most, more with the shorter
    // segments of the higher rates.
    struct Case { double deviationHz; int rateFactor; double toleranceHz; };
    const Case cases[] = {{0.0, 1, 2.5}, {125.0, 1, 2.5}, {-125.0, 1, 3.0}, {-30.0, 2, 5.0}, {60.0, 4, 25.0}};
    for (const Case& c : cases) {
        std::vector<int> all;
        for (int i = 0; i < CHANNEL_SLOTS; ++i) all.push_back(i);
        TelemetrySynth synth = ConstantCarriers(all, c.deviationHz, 20.0);
        auto station = std::make_unique<Station>(c.rateFactor, 1);
        station->Run(synth, 10);
        for (int i = 0; i < CHANNEL_SLOTS; ++i) {
            EXPECT_LE(WorstError(station->Channels[i], 8 * c.rateFactor, 2048.0 + COUNTS_PER_HZ * c.deviationHz),
                      COUNTS_PER_HZ * c.toleranceHz)
                << "slot " << i << ", deviation " << c.deviationHz << " Hz, R=" << c.rateFactor;
        }
    }
}

TEST(Demodulator, SineModulationIsRecoveredWithItsAmplitudeAndPeriod) {
    SynthSlot slots[2] = {{5, 1360.0, SYNTH_SINE, {50.0, 2.0}}, {6, 1360.0, SYNTH_SINE, {50.0, 2.0}}};
    TelemetrySynth synth;
    ASSERT_TRUE(TelemetrySynthInit(synth, slots, 2, 9, 0.0));
    auto station = std::make_unique<Station>(1, 1);
    station->Run(synth, 200);  // 9.3 s at 86.13 samples per second
    for (int slot : {4, 5}) {
        const std::vector<int16_t>& v = station->Channels[slot];
        int lo = 4096, hi = 0;
        std::vector<double> upCrossings;
        for (size_t n = 8; n < v.size(); ++n) {
            lo = std::min<int>(lo, v[n]);
            hi = std::max<int>(hi, v[n]);
            if (v[n - 1] < 2048 && v[n] >= 2048) upCrossings.push_back(static_cast<double>(n));
        }
        EXPECT_NEAR((hi - lo) / 2.0, 50.0 * COUNTS_PER_HZ, 0.03 * 50.0 * COUNTS_PER_HZ) << "slot " << slot;
        EXPECT_NEAR((hi + lo) / 2.0, 2048.0, 10.0) << "slot " << slot;
        ASSERT_GE(upCrossings.size(), 4u);
        const double period = (upCrossings.back() - upCrossings.front()) / (upCrossings.size() - 1);
        EXPECT_NEAR(period, 2.0 * 44100.0 / 512.0, 1.0) << "slot " << slot;
    }
}

TEST(Demodulator, GainZeroStoresExactly2048) {
    TelemetrySynth synth;
    ASSERT_TRUE(MakeSynthScenario("quake", 4, synth));
    auto station = std::make_unique<Station>(2, 0);
    station->Run(synth, 4);
    for (const auto& channel : station->Channels)
        for (int16_t v : channel) ASSERT_EQ(2048, v);
}

TEST(Demodulator, SilenceMeasuresHalfACrossingPerSample) {
    TelemetrySynth synth;
    ASSERT_TRUE(MakeSynthScenario("dead", 1, synth));
    auto station = std::make_unique<Station>(1, 1);
    station->Run(synth, 2);
    // (0.5 - 0.030839) * 361267.1875 = 169492.47: low 16 bits -27116, plus 2048.
    for (int16_t v : station->Channels[0]) EXPECT_EQ(-25068, v);
    for (int16_t v : station->Channels[1]) EXPECT_EQ(-25068, v);
}

TEST(Demodulator, SidesReadTheirOwnSampleOfEachFrame) {
    // Only side 1 ("R", first sample of a frame) carries a +100 Hz carrier in band 3;
    // side 0 of the same pair is silent and must read silence.
    SynthSlot slots[1] = {{8, 1700.0, SYNTH_CONST, {100.0, 0.0}}};
    TelemetrySynth synth;
    ASSERT_TRUE(TelemetrySynthInit(synth, slots, 1, 2, 0.0));
    auto station = std::make_unique<Station>(1, 1);
    station->Run(synth, 6);
    for (size_t n = 8; n < station->Channels[7].size(); ++n) {
        EXPECT_NEAR(station->Channels[7][n], 2048 + 1638.4, 12.0);
        EXPECT_NE(station->Channels[7][n], station->Channels[6][n]);
    }
}

TEST(Demodulator, FilterStateCarriesTheSignalAcrossBuffers) {
    // A carrier with exactly 32 periods per buffer (689.06 Hz, band 0): once settled,
    // every buffer filters to the same signal, which is only so when each buffer
    // continues where the last one ended. A fresh state starts with a transient.
    std::vector<int16_t> frames(2 * FRAMES_PER_BUFFER);
    for (int n = 0; n < FRAMES_PER_BUFFER; ++n) {
        const auto v = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * 32.0 * n / FRAMES_PER_BUFFER)));
        frames[2 * n] = frames[2 * n + 1] = v;
    }
    DemodulatorSetup setup{};
    setup.PairCount = 1;
    setup.RateFactor = 1;
    setup.Gain[0] = setup.Gain[1] = 1;
    static FilteredSignal filtered;
    int16_t out[2][64] = {};
    int16_t* outputs[CHANNEL_SLOTS] = {out[0], out[1]};
    DemodulatorFilterState state{};
    std::vector<int16_t> previous;
    for (int b = 0; b < 12; ++b) {
        DemodulateReference(frames.data(), setup, state, filtered, outputs, 4 * b);
        std::vector<int16_t> current(filtered[0], filtered[0] + FRAMES_PER_BUFFER);
        if (b >= 10) {
            for (int n = 0; n < FRAMES_PER_BUFFER; ++n) ASSERT_NEAR(current[n], previous[n], 1) << "buffer " << b << " sample " << n;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[0][4 * b + k], 2048 + COUNTS_PER_HZ * (44100.0 * 32 / 2048 - 680.0), 12.0);
        }
        previous = current;
    }
    DemodulatorFilterState fresh{};
    DemodulateReference(frames.data(), setup, fresh, filtered, outputs, 0);
    EXPECT_GT(std::abs(previous[5] - filtered[0][5]), 100) << "a fresh filter starts with a transient";
}

}  // namespace

namespace {

// A filtered signal worked by hand for segment 0 of R = 4 (pairs 0 .. 126):
//   F[0..9] = 100, F[10..19] = -100, F[20] = 0, F[21..29] = 300, F[30] = -100,
//   F[31..40] = 100, F[41..] = -100.
// Crossings: pair 9 (frac 0.5, interval 10.5); pair 19 ends on the zero (frac 1,
// interval 10.5, pair 20 skipped); pair 29 (frac 0.75, run 8, interval 9.75); pair 30
// (frac 0.5, interval 0.75, short: replaced by 9.75); pair 40 (interval 10, last,
// not summed). c = 4, sum = 19.5, rate = 2 / 19.5. No later segment has a crossing.
std::vector<int16_t> HandWorkedSignal() {
    std::vector<int16_t> F(FRAMES_PER_BUFFER, -100);
    for (int n = 0; n <= 9; ++n) F[n] = 100;
    F[20] = 0;
    for (int n = 21; n <= 29; ++n) F[n] = 300;
    for (int n = 31; n <= 40; ++n) F[n] = 100;
    return F;
}

TEST(DemodulatorCrossings, HandWorkedSegmentGivesTheExactRate) {
    const std::vector<int16_t> F = HandWorkedSignal();
    // Band 4 (c_b 0.092517). Gain 1: (2/19.5 - 0.092517) * 361267.1875 = 3629.69 -> 5677.
    // Without crossings the rate is -3: -1117224.9 -> low 16 bits -3112 -> -1064.
    // Gain 1024: 3716800.24 -> low 16 bits -18752 -> -16704; -1144038318.2 -> 23634 -> 25682.
    struct Case { int gain; int16_t withCrossings; int16_t without; };
    for (const Case& c : {Case{1, 5677, -1064}, Case{1024, -16704, 25682}}) {
        int16_t reference[16], fast[16];
        float prevReference = 0.0f, prevFast = 0.0f;
        MeasureSlotReference(F.data(), 4, 4, c.gain, prevReference, reference);
        uint64_t mask[CROSSING_MASK_WORDS];
        BuildCrossingMaskPlain(F.data(), mask);
        MeasureSlotFromMask(F.data(), mask, 4, 4, c.gain, prevFast, fast);
        for (const int16_t* out : {reference, fast}) {
            EXPECT_EQ(c.withCrossings, out[0]) << "gain " << c.gain;
            for (int k = 1; k < 16; ++k) EXPECT_EQ(c.without, out[k]) << "gain " << c.gain << ", segment " << k;
        }
    }
}

TEST(DemodulatorCrossings, AllZeroSignalIsHalfACrossingPerSampleInEveryLayout) {
    // Every pair is a crossing on a zero: intervals are all 2 (short, replaced by 2).
    const std::vector<int16_t> F(FRAMES_PER_BUFFER, 0);
    for (int rateFactor : {1, 2, 4}) {
        int16_t out[16];
        float prevFrac = 0.6f;
        MeasureSlotReference(F.data(), rateFactor, 0, 1, prevFrac, out);
        for (int k = 0; k < 4 * rateFactor; ++k) EXPECT_EQ(-25068, out[k]) << "R=" << rateFactor;
        EXPECT_EQ(0.0f, prevFrac);
    }
}

}  // namespace

namespace {

// Start-up refuses such configurations; should one reach the demodulator all the same,
// it must not read past its tables or divide by a zero rate factor.
TEST(DemodulateBlock, ConfigurationItCannotRunLeavesTheBuffersAlone) {
    struct Case { const char* what; int16_t rateFactor; int16_t band; };
    const Case cases[] = {{"rate factor 0", 0, 2}, {"rate factor 3", 3, 2}, {"band 8", 1, 8}, {"band -1", 1, -1}};
    std::vector<int16_t> frames(2 * FRAMES_PER_BUFFER, 1000);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(frames.data());
    for (const Case& c : cases) {
        ResetConfigurationRecord();
        Configuration.ChannelPairCount = 1;
        Configuration.ChannelSlotCount = 2;
        Configuration.RateFactor = c.rateFactor;
        Configuration.VcoIndex[1][0] = c.band;
        Configuration.ChannelGain[0] = Configuration.ChannelGain[1] = 1;
        std::vector<int16_t> slot0(64, 777), slot1(64, 777);
        ChannelBufferSet[0] = slot0.data();
        ChannelBufferSet[1] = slot1.data();
        BlockCounter = 2;
        DemodulateBlock(&header);
        EXPECT_EQ(3, BlockCounter) << c.what;
        EXPECT_EQ(std::vector<int16_t>(64, 777), slot0) << c.what;
        EXPECT_EQ(std::vector<int16_t>(64, 777), slot1) << c.what;
    }
    // A sound configuration does write.
    ResetConfigurationRecord();
    Configuration.ChannelPairCount = 1;
    Configuration.ChannelSlotCount = 2;
    Configuration.RateFactor = 1;
    std::vector<int16_t> slot0(64, 777), slot1(64, 777);
    ChannelBufferSet[0] = slot0.data();
    ChannelBufferSet[1] = slot1.data();
    BlockCounter = 0;
    DemodulateBlock(&header);
    EXPECT_EQ(1, BlockCounter);
    EXPECT_EQ(2048, slot0[0]) << "gain 0 stores the centre";
    ChannelBufferSet[0] = ChannelBufferSet[1] = nullptr;
    BlockCounter = 0;
}

}  // namespace
