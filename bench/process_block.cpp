// ProcessBlock as the capture path runs it: 16 channel slots, N = 1024, every subnet
// holding every slot, the shipped demodulator and trigger, records written to a real
// data file. Reports the time per captured buffer and the real-time factor (audio
// seconds handled per wall-clock second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "output/data_output.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/wave.h"

namespace {

constexpr double kBufferSeconds = 2048.0 / 44100.0;

void ConfigureSixteenSlots(int16_t rateFactor)
{
    ResetConfigurationRecord();
    Configuration.ChannelBlocksize = 1024;
    Configuration.RateFactor = rateFactor;
    Configuration.DigitizationRate = 44100.0 / (512 / rateFactor);
    Configuration.PreEventTime = 60;
    strcpy(Configuration.NetworkName, "bch");
    Configuration.ChannelPairCount = 8;
    Configuration.ChannelSlotCount = 16;
    Configuration.ActiveChannelCount = 16;
    Configuration.SubnetCount = SUBNETS;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        Configuration.ChannelActive[slot] = static_cast<int16_t>(slot + 1);
        Configuration.ChannelDisplay[slot] = static_cast<int16_t>(slot + 1);
        Configuration.ChannelGain[slot] = 1;
        for (int subnet = 0; subnet < SUBNETS; ++subnet) Configuration.SubnetMembership[slot][subnet] = 1;
    }
    for (int line = 0; line < 2; ++line)
        for (int pair = 0; pair < 8; ++pair) Configuration.VcoIndex[line][pair] = static_cast<int16_t>(pair);
    for (int subnet = 0; subnet < SUBNETS; ++subnet) {
        Configuration.CriticalNu[subnet] = 3;
        Configuration.CriticalMu[subnet] = 2;
        Configuration.MaxEventTime[subnet] = 60;
        Configuration.CriticalAlpha[subnet] = 100;
        Configuration.CriticalBeta[subnet] = 3.0f;
        Configuration.CriticalGamma[subnet] = 1.5f;
        Configuration.EventContinuationCount[subnet] = 2;
        Configuration.VariableUno[subnet] = 0.5f;
        Configuration.VariableDos[subnet] = 300.0f;
    }
    AllocateChannelBuffers();
    BlockCounter = 0;
}

// Eight carriers on each side, 40 Hz off centre, well inside 16 bits.
void FillTelemetry(int16_t* frames)
{
    for (int n = 0; n < 2048; ++n) {
        for (int side = 0; side < 2; ++side) {
            double sum = 0.0;
            for (int band = 0; band < 8; ++band) {
                const double hz = 680.0 + 340.0 * band + (side ? 40.0 : -40.0);
                sum += std::sin(2.0 * M_PI * hz * n / 44100.0);
            }
            frames[2 * n + side] = static_cast<int16_t>(3500.0 * sum);
        }
    }
}

void BM_ProcessBlock(benchmark::State& state)
{
    char pattern[] = "/tmp/orvex-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    SetDriveRoot(pattern);
    UseSignalClock(1776000000, 0);
    ConfigureSixteenSlots(static_cast<int16_t>(state.range(0)));
    const bool withFile = state.range(1) != 0;
    ResetDataOutput();
    if (withFile) OpenDataFile();

    static int16_t frames[2 * 2048];
    FillTelemetry(frames);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(frames);
    header.dwBufferLength = sizeof frames;
    for (auto _ : state) {
        AdvanceSignalClock(2048);
        ProcessBlock(DataOutput.DataFile, &header);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(kBufferSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    CloseDataFile();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

}  // namespace

// Arguments: rate factor R, data file open (1) or not (0).
BENCHMARK(BM_ProcessBlock)->ArgsProduct({{1, 2, 4}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
