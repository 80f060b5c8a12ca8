// The telemetry synthesizer and orvex-synth: the fixture source of the signal tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/demodulator_core.h"
#include "platform/backends/telemetry_synth.h"

namespace {

// Demodulates the first 8 buffers of a one-second orvex-synth WAV file on 4 slots of the
// given bands, at gain 1, into out[slot][sample].
void DemodulateSynthFile(const std::string& wav, const int (&bands)[4], int16_t (&out)[4][64]) {
    FILE* file = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    std::vector<uint8_t> bytes(44 + 4 * 44100);
    ASSERT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), file));
    EXPECT_EQ(EOF, std::fgetc(file)) << "exactly one second of frames";
    std::fclose(file);
    ASSERT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    ASSERT_EQ(0, std::memcmp(bytes.data() + 8, "WAVEfmt ", 8));
    ASSERT_EQ(0, std::memcmp(bytes.data() + 36, "data", 4));

    DemodulatorSetup setup{};
    setup.PairCount = 2;
    setup.RateFactor = 1;
    for (int i = 0; i < 4; ++i) {
        setup.Band[i] = bands[i];
        setup.Gain[i] = 1;
    }
    DemodulatorFilterState state{};
    static FilteredSignal filtered;
    int16_t* outputs[CHANNEL_SLOTS] = {out[0], out[1], out[2], out[3]};
    std::vector<int16_t> buffer(2 * FRAMES_PER_BUFFER);
    for (int b = 0; b < 8; ++b) {
        const uint8_t* p = bytes.data() + 44 + static_cast<size_t>(4 * FRAMES_PER_BUFFER * b);
        for (int i = 0; i < 2 * FRAMES_PER_BUFFER; ++i)
            buffer[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        DemodulateReference(buffer.data(), setup, state, filtered, outputs, 4 * b);
    }
}

TEST(TelemetrySynth, ParsesSlotFormsAndRejectsMalformedOnes) {
    struct Case { const char* text; int channel; double band; SynthKind kind; double arg0, arg1; };
    const Case valid[] = {
        {"1=680:const:12.5", 1, 680.0, SYNTH_CONST, 12.5, 0.0},
        {"16=3060:sine:50:2", 16, 3060.0, SYNTH_SINE, 50.0, 2.0},
        {"3=1020:noise:4", 3, 1020.0, SYNTH_NOISE, 4.0, 0.0},
        {"4=1020:step:-30:1.5", 4, 1020.0, SYNTH_STEP, -30.0, 1.5},
        {"5=1360:quake:20:100", 5, 1360.0, SYNTH_QUAKE, 20.0, 100.0},
    };
    for (const Case& c : valid) {
        SynthSlot slot{};
        ASSERT_TRUE(ParseSynthSlot(c.text, slot)) << c.text;
        EXPECT_EQ(c.channel, slot.Channel) << c.text;
        EXPECT_EQ(c.band, slot.BandHz) << c.text;
        EXPECT_EQ(c.kind, slot.Kind) << c.text;
        EXPECT_EQ(c.arg0, slot.Arg[0]) << c.text;
        EXPECT_EQ(c.arg1, slot.Arg[1]) << c.text;
    }
    const char* invalid[] = {"0=680:const:0", "17=680:const:0", "1=680", "1=680:const", "1=680:const:1:2",
                             "1=680:sine:50:0", "1=680:noise:-1", "1=680:hum:3", "x=680:const:0",
                             "1=abc:const:0", "1=680:const:nan", "1=680:constant:0"};
    for (const char* text : invalid) {
        SynthSlot slot{};
        EXPECT_FALSE(ParseSynthSlot(text, slot)) << text;
    }
}

TEST(TelemetrySynth, RefusesDuplicateChannelsAndImpossibleBands) {
    TelemetrySynth synth;
    const SynthSlot twice[2] = {{3, 680.0, SYNTH_CONST, {0, 0}}, {3, 1020.0, SYNTH_CONST, {0, 0}}};
    EXPECT_FALSE(TelemetrySynthInit(synth, twice, 2, 1, 0.0));
    const SynthSlot tooHigh[1] = {{3, 30000.0, SYNTH_CONST, {0, 0}}};
    EXPECT_FALSE(TelemetrySynthInit(synth, tooHigh, 1, 1, 0.0));
    EXPECT_FALSE(MakeSynthScenario("earthquake", 1, synth));
}

TEST(TelemetrySynth, StreamsContinuouslyAndReproducibly) {
    // Chunks of any size give the same signal as one call; the same seed the same
    // signal, another seed another one.
    auto generate = [](uint64_t seed, const std::vector<int>& chunks) {
        TelemetrySynth synth;
        EXPECT_TRUE(MakeSynthScenario("quake", seed, synth));
        std::vector<int16_t> out;
        for (int frames : chunks) {
            std::vector<int16_t> part(2 * frames);
            TelemetrySynthGenerate(synth, part.data(), frames);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const std::vector<int16_t> whole = generate(5, {6144});
    EXPECT_EQ(whole, generate(5, {2048, 2048, 2048}));
    EXPECT_EQ(whole, generate(5, {1, 1000, 3095, 2048}));
    EXPECT_NE(whole, generate(6, {6144}));
}

TEST(TelemetrySynth, FullLinesSumWithoutClippingOnTheirOwnSides) {
    // Eight carriers per side with line noise stay inside 16 bits with headroom;
    // with carriers on even channels only, the second sample of every frame is silent.
    TelemetrySynth synth;
    ASSERT_TRUE(MakeSynthScenario("quiet", 2, synth));
    std::vector<int16_t> frames(2 * 44100);
    TelemetrySynthGenerate(synth, frames.data(), 44100);
    int peak = 0;
    for (int16_t s : frames) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LT(peak, 32000);
    EXPECT_GT(peak, 20000);

    const SynthSlot evenOnly[2] = {{2, 680.0, SYNTH_CONST, {0, 0}}, {4, 1020.0, SYNTH_CONST, {0, 0}}};
    ASSERT_TRUE(TelemetrySynthInit(synth, evenOnly, 2, 1, 0.0));
    TelemetrySynthGenerate(synth, frames.data(), 44100);
    int firstPeak = 0, secondPeak = 0;
    for (int n = 0; n < 44100; ++n) {
        firstPeak = std::max(firstPeak, std::abs(static_cast<int>(frames[2 * n])));
        secondPeak = std::max(secondPeak, std::abs(static_cast<int>(frames[2 * n + 1])));
    }
    EXPECT_GT(firstPeak, 20000);
    EXPECT_EQ(0, secondPeak);
}

// orvex-synth end to end: the WAV it writes, demodulated, gives the deviations asked for.
TEST(OrvexSynth, WritesAWavTheDemodulatorReadsBack) {
    const std::string wav = testing::TempDir() + "orvex_synth_check.wav";
    const std::string command = std::string(ORVEX_BUILD_DIR) + "/orvex-synth --seconds 1 --seed 4 " +
                                "--slot 3=1020:const:100 --slot 4=1020:const:-60 " + wav;
    ASSERT_EQ(0, std::system(command.c_str()));
    int16_t out[4][64] = {};
    DemodulateSynthFile(wav, {1, 1, 1, 1}, out);
    for (int k = 8; k < 32; ++k) {
        EXPECT_NEAR(out[2][k], 2048 + 16.384 * 100, 4) << "channel 3 (side 0), sample " << k;
        EXPECT_NEAR(out[3][k], 2048 - 16.384 * 60, 4) << "channel 4 (side 1), sample " << k;
    }
}

// orvex-synth --pni: a carrier for every active channel of a parameter file, on the band
// and line the station reads it from; --slot still decides the channels it names.
TEST(OrvexSynth, LaysOutTheChannelsOfAParameterFile) {
    const std::string pni = testing::TempDir() + "orvex_synth_layout.pni";
    const std::string wav = testing::TempDir() + "orvex_synth_layout.wav";
    FILE* file = std::fopen(pni.c_str(), "w");
    ASSERT_NE(nullptr, file);
    // Channels 1-4, alternating L and R, on 680 Hz (pair 0) and 1360 Hz (pair 1).
    std::fputs("0\t64\n"
               "18\t93\n19\t100\n20\t65\n"
               "18\t92\n19\t100\n20\t65\n"
               "18\t93\n19\t102\n20\t65\n"
               "18\t92\n19\t102\n20\t65\n", file);
    std::fclose(file);
    const std::string command = std::string(ORVEX_BUILD_DIR) + "/orvex-synth --seconds 1 --pni " + pni +
                                " --kind const:50 --slot 2=680:const:-80 " + wav;
    ASSERT_EQ(0, std::system(command.c_str()));
    int16_t out[4][64] = {};
    DemodulateSynthFile(wav, {0, 0, 2, 2}, out);
    // Two carriers share each side here, so allow about 1 Hz; a wrong band or side would
    // be off by hundreds of counts.
    const double expected[4] = {50, -80, 50, 50};
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 8; k < 32; ++k)
            EXPECT_NEAR(out[ch][k], 2048 + 16.384 * expected[ch], 20) << "channel " << ch + 1 << ", sample " << k;

    const std::string missing = std::string(ORVEX_BUILD_DIR) + "/orvex-synth --pni " + pni + ".absent " + wav +
                                " 2>/dev/null";
    EXPECT_NE(0, std::system(missing.c_str()));
}

}  // namespace
