// Telemetry test signals as a field station's VCOs and a telephone line produce them:
// per channel slot an FM subcarrier on the side of the stereo line input the station
// reads that slot from, modulated with continuous phase. Pure computation, seeded and
// reproducible; used live by the synth: capture device and written to WAV by orvex-synth.
#pragma once
#include <cstdint>

constexpr int SYNTH_SAMPLE_RATE = 44100;
constexpr int SYNTH_MAX_SLOTS = 16;

enum SynthKind {
    SYNTH_CONST = 0,  // Arg[0]: deviation in Hz
    SYNTH_SINE,       // Arg[0]: amplitude in Hz, Arg[1]: period in s
    SYNTH_NOISE,      // Arg[0]: RMS deviation in Hz (band-limited, about 20 Hz wide)
    SYNTH_STEP,       // Arg[0]: deviation in Hz from Arg[1] s on, 0 before
    SYNTH_QUAKE,      // Arg[0]: onset in s, Arg[1]: peak deviation in Hz
};

struct SynthSlot {
    int Channel;      // 1 .. 16 as operators see it; slot Channel - 1
    double BandHz;    // carrier centre
    SynthKind Kind;
    double Arg[2];
};

struct TelemetrySynth {
    int SlotCount;
    SynthSlot Slots[SYNTH_MAX_SLOTS];
    double LineNoiseRms;             // white noise added to each side, in sample units
    double CarrierAmplitude[2];      // per side, so the carriers sum without clipping
    // Running state: carrier phase in cycles, band-limited noise states, random source.
    double Phase[SYNTH_MAX_SLOTS];
    double NoiseLevel[SYNTH_MAX_SLOTS];
    double QuakePhase[SYNTH_MAX_SLOTS][3];
    uint64_t Random;
    int64_t Frame;                   // frames generated so far
};

// Parses "CH=BAND:KIND[:ARG...]", KIND one of const:HZ, sine:AMP_HZ:PERIOD_S,
// noise:RMS_HZ, step:HZ:AT_S, quake:AT_S:PEAK_HZ. False on any malformed part.
bool ParseSynthSlot(const char* text, SynthSlot& slot);

// Sets up a generator; false when a channel is outside 1 .. 16 or given twice, or a
// band is not a positive frequency below half the sample rate.
bool TelemetrySynthInit(TelemetrySynth& synth, const SynthSlot* slots, int count, uint64_t seed,
                        double lineNoiseRms);

// Preset channel layouts for the live device ("quiet", "quake", "tones", "dead");
// an empty name is "quiet". False for an unknown name.
bool MakeSynthScenario(const char* name, uint64_t seed, TelemetrySynth& synth);

// Writes the next frameCount stereo frames (interleaved 16-bit, first sample is side 1
// "R", second side 0 "L"); phases and noise carry over from call to call.
void TelemetrySynthGenerate(TelemetrySynth& synth, int16_t* frames, int frameCount);
