// Demodulator speed: the scalar reference and every lane variant on the same buffers,
// 16 slots, on telemetry and on a dead line. After the runs it prints the speed-ups
// over the reference, the dead/telemetry ratio and the real-time factor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp/demodulator_core.h"
#include "platform/backends/telemetry_synth.h"

namespace {

constexpr int SIGNAL_BUFFERS = 16;
constexpr double BUFFER_SECONDS = 2048.0 / 44100.0;

struct Fixture {
    std::vector<int16_t> Frames;
    DemodulatorSetup Setup{};
    DemodulatorFilterState State{};
    FilteredSignal Filtered{};
    std::vector<std::vector<int16_t>> Channels;
    int16_t* Outputs[CHANNEL_SLOTS];
};

Fixture* MakeFixture(const char* scenario, int rateFactor) {
    auto* f = new Fixture();
    f->Frames.resize(2 * FRAMES_PER_BUFFER * SIGNAL_BUFFERS);
    TelemetrySynth synth;
    MakeSynthScenario(scenario, 1, synth);
    TelemetrySynthGenerate(synth, f->Frames.data(), FRAMES_PER_BUFFER * SIGNAL_BUFFERS);
    f->Setup.PairCount = 8;
    f->Setup.RateFactor = static_cast<int16_t>(rateFactor);
    f->Channels.assign(CHANNEL_SLOTS, std::vector<int16_t>(2048));
    for (int i = 0; i < CHANNEL_SLOTS; ++i) {
        f->Setup.Band[i] = static_cast<int16_t>(i / 2);
        f->Setup.Gain[i] = 1;
        f->Outputs[i] = f->Channels[i].data();
    }
    return f;
}

void BM_Demodulate(benchmark::State& state, DemodulatorVariant variant, const char* scenario) {
    if (!DemodulatorVariantSupported(variant)) {
        state.SkipWithError("not supported on this CPU");
        return;
    }
    Fixture* f = MakeFixture(scenario, 1);
    const DemodulateFunction fn = DemodulatorFunction(variant);
    int b = 0;
    for (auto _ : state) {
        fn(f->Frames.data() + 2 * FRAMES_PER_BUFFER * (b % SIGNAL_BUFFERS), f->Setup, f->State,
           f->Filtered, f->Outputs, 4 * (b % 256));
        ++b;
        benchmark::ClobberMemory();
    }
    delete f;
}

// The crossing scan alone, 16 slots, on the filtered signal the reference leaves.
void BM_Scan(benchmark::State& state, bool vector, const char* scenario) {
    if (vector && !DemodulatorVariantSupported(DEMOD_AVX512)) {
        state.SkipWithError("not supported on this CPU");
        return;
    }
    Fixture* f = MakeFixture(scenario, 1);
    for (int b = 0; b < 4; ++b)
        DemodulateReference(f->Frames.data() + 2 * FRAMES_PER_BUFFER * b, f->Setup, f->State, f->Filtered, f->Outputs, 4 * b);
    CrossingMasks masks;
    for (auto _ : state) {
        float prevFrac = 0.0f;
        for (int i = 0; i < CHANNEL_SLOTS; ++i) {
            if (vector) {
                BuildCrossingMasksAvx512(f->Filtered[i], masks);
                MeasureSlotAvx512(f->Filtered[i], masks, 1, f->Setup.Band[i], 1, prevFrac, f->Outputs[i]);
            } else {
                BuildCrossingMasksPlain(f->Filtered[i], masks);
                MeasureSlotFromMasks(f->Filtered[i], masks, 1, f->Setup.Band[i], 1, prevFrac, f->Outputs[i]);
            }
        }
        benchmark::ClobberMemory();
    }
    delete f;
}

// CPU time of this thread: on a shared machine, time spent descheduled is not counted.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Side by side: every configuration in turn within each round, so a busy machine
// slows all of them alike; the medians over the rounds are compared.
double MedianSecondsPerBuffer(DemodulatorVariant variant, const char* scenario, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    (void)variant;
    (void)scenario;
    return samples[samples.size() / 2];
}

void SideBySide(int rounds, int buffersPerRound) {
    struct Config { DemodulatorVariant variant; const char* scenario; Fixture* fixture; std::vector<double> times; };
    std::vector<Config> configs;
    for (int v = 0; v < DEMOD_VARIANTS; ++v) {
        const auto variant = static_cast<DemodulatorVariant>(v);
        if (!DemodulatorVariantSupported(variant)) continue;
        for (const char* scenario : {"quiet", "dead"}) configs.push_back({variant, scenario, MakeFixture(scenario, 1), {}});
    }
    for (int round = 0; round < rounds; ++round) {
        for (Config& c : configs) {
            const DemodulateFunction fn = DemodulatorFunction(c.variant);
            const double start = ThreadSeconds();
            for (int b = 0; b < buffersPerRound; ++b) {
                fn(c.fixture->Frames.data() + 2 * FRAMES_PER_BUFFER * (b % SIGNAL_BUFFERS), c.fixture->Setup,
                   c.fixture->State, c.fixture->Filtered, c.fixture->Outputs, 4 * (b % 256));
                benchmark::ClobberMemory();
            }
            c.times.push_back((ThreadSeconds() - start) / buffersPerRound);
        }
    }
    std::printf("\nSide by side, 16 slots, R = 1, thread CPU time, median of %d rounds of %d buffers (shipped: %s)\n", rounds,
                buffersPerRound, DemodulatorVariantName(BestDemodulatorVariant()));
    double reference = 0.0;
    for (size_t i = 0; i + 1 < configs.size(); i += 2) {
        const double tele = MedianSecondsPerBuffer(configs[i].variant, "quiet", configs[i].times);
        const double dead = MedianSecondsPerBuffer(configs[i].variant, "dead", configs[i + 1].times);
        if (configs[i].variant == DEMOD_REFERENCE) reference = tele;
        std::printf("%-9s telemetry %7.1f us/buffer  speed-up %5.2fx  real-time %5.0fx | dead %7.1f us/buffer  dead/telemetry %4.2f\n",
                    DemodulatorVariantName(configs[i].variant), tele * 1e6, reference / tele, BUFFER_SECONDS / tele,
                    dead * 1e6, dead / tele);
    }
    for (Config& c : configs) delete c.fixture;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Demodulate, reference_telemetry, DEMOD_REFERENCE, "quiet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Demodulate, reference_dead, DEMOD_REFERENCE, "dead")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Demodulate, avx2_telemetry, DEMOD_AVX2, "quiet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Demodulate, avx2_dead, DEMOD_AVX2, "dead")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Demodulate, avx512_telemetry, DEMOD_AVX512, "quiet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Demodulate, avx512_dead, DEMOD_AVX512, "dead")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_Scan, masks_telemetry, false, "quiet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Scan, masks_dead, false, "dead")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Scan, avx512_telemetry, true, "quiet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Scan, avx512_dead, true, "dead")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // --no-side-by-side: only the Google Benchmark runs (for profiling one of them).
    bool sideBySide = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-side-by-side") != 0) continue;
        sideBySide = false;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (sideBySide) SideBySide(21, 40);
    benchmark::Shutdown();
    return 0;
}
