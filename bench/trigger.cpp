// What the event trigger costs per completed record: EvaluateTriggers over 16 subnets
// x 16 slots x 1024 samples of a noisy record (ProcessBlock has its own benchmark).
#include <benchmark/benchmark.h>

#include <random>

#include "dsp/block_driver.h"
#include "dsp/trigger.h"

namespace {

void ConfigureFullStation() {
    ResetConfigurationRecord();
    ConfigurationRecord& c = Configuration;
    c.ChannelBlocksize = 1024;
    c.DigitizationRate = 344.53125;
    c.RateFactor = 4;
    c.ChannelPairCount = 8;
    c.ChannelSlotCount = 16;
    c.ActiveChannelCount = 16;
    c.SubnetCount = 16;
    for (int i = 0; i < CHANNEL_SLOTS; ++i) {
        c.ChannelActive[i] = static_cast<int16_t>(i + 1);
        c.ChannelGain[i] = 1;
        c.VcoIndex[i % 2][i / 2] = static_cast<int16_t>(i / 2);
        for (int j = 0; j < SUBNETS; ++j) c.SubnetMembership[i][j] = 1;
    }
    for (int j = 0; j < SUBNETS; ++j) {
        c.CriticalNu[j] = 4;
        c.CriticalMu[j] = 2;
        c.CriticalAlpha[j] = 20;
        c.CriticalBeta[j] = 3.0f;
        c.CriticalGamma[j] = 2.0f;
        c.VariableUno[j] = 2.0f + 0.5f * j;
        c.VariableDos[j] = 300.0f + 10.0f * j;
        c.MaxEventTime[j] = 60;
        c.EventContinuationCount[j] = 20;
    }
    AllocateChannelBuffers();
}

void BM_EvaluateTriggers(benchmark::State& state) {
    ConfigureFullStation();
    std::mt19937 random(1);
    std::normal_distribution<double> noise(2048.0, 40.0);
    for (int i = 0; i < CHANNEL_SLOTS; ++i)
        for (int n = 0; n < 1024; ++n) ChannelBufferSet[i][n] = static_cast<int16_t>(noise(random));
    TriggerSamplesTaken = 1000000;  // past the warm-up: every ratio test runs
    for (auto _ : state) {
        EvaluateTriggers();
        ResetEventTrigger();
    }
    state.SetItemsProcessed(state.iterations() * 16 * 16 * 1024);
}
BENCHMARK(BM_EvaluateTriggers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
