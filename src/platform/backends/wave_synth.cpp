// The synthesizer never runs out: it is a line input with a field network on it.
#include "platform/backends/wave_synth.h"

#include <cstdint>

#include "platform/backends/telemetry_synth.h"
#include "platform/backends/wave_pacer.h"

namespace {

constexpr uint64_t SYNTH_SEED = 1;

class SynthCapture : public WaveCaptureBackend {
public:
    explicit SynthCapture(const TelemetrySynth& synth) : synth_(synth) {}

    MMRESULT Open(const WAVEFORMATEX& f) override {
        return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == SYNTH_SAMPLE_RATE &&
                       f.wBitsPerSample == 16
                   ? MMSYSERR_NOERROR
                   : WAVERR_BADFORMAT;
    }
    void Start() override { pacer_.Start(SYNTH_SAMPLE_RATE * 4.0); }
    void Stop() override { pacer_.Stop(); }
    long Read(char* data, size_t bytes, bool paced) override {
        const int frames = static_cast<int>(bytes / 4);
        if (paced && !pacer_.WaitFor(static_cast<size_t>(frames) * 4)) return 0;
        TelemetrySynthGenerate(synth_, reinterpret_cast<int16_t*>(data), frames);
        return frames * 4L;
    }
    bool Ended() const override { return false; }
    bool Virtual() const override { return true; }

private:
    TelemetrySynth synth_;
    WavePacer pacer_;
};

}  // namespace

std::unique_ptr<WaveCaptureBackend> MakeSynthCapture(const std::string& scenario, std::string* error) {
    TelemetrySynth synth{};
    if (!MakeSynthScenario(scenario.c_str(), SYNTH_SEED, synth)) {
        *error = "unknown synth scenario \"" + scenario + "\" (known: quiet, quake, tones, dead)";
        return nullptr;
    }
    return std::make_unique<SynthCapture>(synth);
}
