// The synthesizer is a line input with a field network on it; it runs out only when
// given a length (a simulated day replayed with --duration).
#include "platform/backends/wave_synth.h"

#include <cstdint>

#include "platform/backends/telemetry_synth.h"
#include "platform/backends/wave_pacer.h"

namespace {

constexpr uint64_t SYNTH_SEED = 1;
int64_t SynthLength = 0;

class SynthCapture : public WaveCaptureBackend {
public:
    SynthCapture(const TelemetrySynth& synth, int64_t length) : synth_(synth), left_(length), endless_(length <= 0) {}

    MMRESULT Open(const WAVEFORMATEX& f) override {
        return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == SYNTH_SAMPLE_RATE &&
                       f.wBitsPerSample == 16
                   ? MMSYSERR_NOERROR
                   : WAVERR_BADFORMAT;
    }
    void Start() override { pacer_.Start(SYNTH_SAMPLE_RATE * 4.0); }
    void Stop() override { pacer_.Stop(); }
    long Read(char* data, size_t bytes, bool paced) override {
        int frames = static_cast<int>(bytes / 4);
        if (!endless_ && frames > left_) frames = static_cast<int>(left_);
        if (frames <= 0) return 0;
        if (paced && !pacer_.WaitFor(static_cast<size_t>(frames) * 4)) return 0;
        TelemetrySynthGenerate(synth_, reinterpret_cast<int16_t*>(data), frames);
        if (!endless_) left_ -= frames;
        return frames * 4L;
    }
    bool Ended() const override { return !endless_ && left_ <= 0; }
    bool Virtual() const override { return true; }

private:
    TelemetrySynth synth_;
    int64_t left_;
    bool endless_;
    WavePacer pacer_;
};

}  // namespace

std::unique_ptr<WaveCaptureBackend> MakeSynthCapture(const std::string& scenario, std::string* error) {
    TelemetrySynth synth{};
    if (!MakeSynthScenario(scenario.c_str(), SYNTH_SEED, synth)) {
        *error = "unknown synth scenario \"" + scenario + "\" (known: quiet, quake, tones, dead)";
        return nullptr;
    }
    return std::make_unique<SynthCapture>(synth, SynthLength);
}

void SetSynthLength(int64_t frames) { SynthLength = frames > 0 ? frames : 0; }
