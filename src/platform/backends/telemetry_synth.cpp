#include "platform/backends/telemetry_synth.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Room left for line noise: carriers on one side sum to at most this.
constexpr double CARRIER_HEADROOM = 28000.0;
// Width of the band-limited deviation noise.
constexpr double NOISE_CORNER_HZ = 20.0;
// The quake's oscillation: three tones of equal weight with seeded phases.
constexpr double QUAKE_TONES_HZ[3] = {1.3, 2.9, 4.7};
constexpr double QUAKE_RISE_S = 0.8;
constexpr double QUAKE_DECAY_S = 12.0;
constexpr double MICROSEISM_HZ = 0.2;
constexpr double MICROSEISM_SHARE = 0.02;

uint64_t NextRandom(uint64_t& state) {
    // splitmix64: small, fast and the same everywhere.
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double Uniform(uint64_t& state) {
    return (static_cast<double>(NextRandom(state) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

double Gaussian(uint64_t& state) {
    const double u1 = Uniform(state);
    const double u2 = Uniform(state);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(TWO_PI * u2);
}

// Peak of the rise-and-decay envelope, so the quake reaches its peak deviation.
double QuakeEnvelope(double tau) {
    if (tau < 0.0) return 0.0;
    const double peakAt = QUAKE_RISE_S * std::log(1.0 + QUAKE_DECAY_S / QUAKE_RISE_S);
    const double peak = (1.0 - std::exp(-peakAt / QUAKE_RISE_S)) * std::exp(-peakAt / QUAKE_DECAY_S);
    return (1.0 - std::exp(-tau / QUAKE_RISE_S)) * std::exp(-tau / QUAKE_DECAY_S) / peak;
}

bool ParseNumber(const char*& p, double& value) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    if (end == p || !std::isfinite(value)) return false;
    p = end;
    return true;
}

bool ParseArgs(const char*& p, double* args, int count) {
    for (int a = 0; a < count; ++a) {
        if (*p != ':') return false;
        ++p;
        if (!ParseNumber(p, args[a])) return false;
    }
    return true;
}

}  // namespace

bool ParseSynthSlot(const char* text, SynthSlot& slot) {
    if (text == nullptr) return false;
    SynthSlot parsed{};
    const char* p = text;
    char* end = nullptr;
    const long channel = std::strtol(p, &end, 10);
    if (end == p || *end != '=') return false;
    parsed.Channel = static_cast<int>(channel);
    if (channel < 1 || channel > SYNTH_MAX_SLOTS) return false;
    p = end + 1;
    if (!ParseNumber(p, parsed.BandHz) || *p != ':') return false;
    ++p;
    struct KindName { const char* name; SynthKind kind; int args; };
    static const KindName kinds[] = {{"const", SYNTH_CONST, 1}, {"sine", SYNTH_SINE, 2},
                                     {"noise", SYNTH_NOISE, 1}, {"step", SYNTH_STEP, 2},
                                     {"quake", SYNTH_QUAKE, 2}};
    for (const KindName& k : kinds) {
        const size_t len = std::strlen(k.name);
        if (std::strncmp(p, k.name, len) != 0 || (p[len] != ':' && p[len] != '\0')) continue;
        p += len;
        parsed.Kind = k.kind;
        if (!ParseArgs(p, parsed.Arg, k.args) || *p != '\0') return false;
        if (k.kind == SYNTH_SINE && parsed.Arg[1] <= 0.0) return false;
        if (k.kind == SYNTH_NOISE && parsed.Arg[0] < 0.0) return false;
        slot = parsed;
        return true;
    }
    return false;
}

bool TelemetrySynthInit(TelemetrySynth& synth, const SynthSlot* slots, int count, uint64_t seed,
                        double lineNoiseRms) {
    if (count < 0 || count > SYNTH_MAX_SLOTS || !(lineNoiseRms >= 0.0)) return false;
    TelemetrySynth s{};
    bool used[SYNTH_MAX_SLOTS] = {};
    int perSide[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        const SynthSlot& slot = slots[i];
        if (slot.Channel < 1 || slot.Channel > SYNTH_MAX_SLOTS || used[slot.Channel - 1]) return false;
        if (!(slot.BandHz > 0.0 && slot.BandHz < SYNTH_SAMPLE_RATE / 2.0)) return false;
        used[slot.Channel - 1] = true;
        ++perSide[(slot.Channel - 1) % 2];
        s.Slots[i] = slot;
    }
    s.SlotCount = count;
    s.LineNoiseRms = lineNoiseRms;
    const double room = CARRIER_HEADROOM - 4.0 * lineNoiseRms;
    for (int side = 0; side < 2; ++side)
        s.CarrierAmplitude[side] = perSide[side] > 0 && room > 0.0 ? room / perSide[side] : 0.0;
    s.Random = seed;
    for (int i = 0; i < count; ++i) {
        s.Phase[i] = Uniform(s.Random);
        for (double& phase : s.QuakePhase[i]) phase = Uniform(s.Random);
    }
    synth = s;
    return true;
}

void TelemetrySynthGenerate(TelemetrySynth& s, int16_t* frames, int frameCount) {
    const double noiseKeep = std::exp(-TWO_PI * NOISE_CORNER_HZ / SYNTH_SAMPLE_RATE);
    const double noiseFresh = std::sqrt(1.0 - noiseKeep * noiseKeep);
    for (int f = 0; f < frameCount; ++f) {
        const double t = static_cast<double>(s.Frame) / SYNTH_SAMPLE_RATE;
        double side[2] = {0.0, 0.0};
        for (int i = 0; i < s.SlotCount; ++i) {
            const SynthSlot& slot = s.Slots[i];
            double deviation = 0.0;
            switch (slot.Kind) {
            case SYNTH_CONST:
                deviation = slot.Arg[0];
                break;
            case SYNTH_SINE:
                deviation = slot.Arg[0] * std::sin(TWO_PI * t / slot.Arg[1]);
                break;
            case SYNTH_NOISE:
                s.NoiseLevel[i] = noiseKeep * s.NoiseLevel[i] + noiseFresh * slot.Arg[0] * Gaussian(s.Random);
                deviation = s.NoiseLevel[i];
                break;
            case SYNTH_STEP:
                deviation = t >= slot.Arg[1] ? slot.Arg[0] : 0.0;
                break;
            case SYNTH_QUAKE: {
                const double peak = slot.Arg[1];
                double shake = 0.0;
                for (int k = 0; k < 3; ++k)
                    shake += std::sin(TWO_PI * (QUAKE_TONES_HZ[k] * t + s.QuakePhase[i][k])) / 3.0;
                deviation = MICROSEISM_SHARE * peak * std::sin(TWO_PI * MICROSEISM_HZ * t) +
                            peak * QuakeEnvelope(t - slot.Arg[0]) * shake;
                break;
            }
            }
            const int sideIndex = (slot.Channel - 1) % 2;
            side[sideIndex] += s.CarrierAmplitude[sideIndex] * std::sin(TWO_PI * s.Phase[i]);
            s.Phase[i] += (slot.BandHz + deviation) / SYNTH_SAMPLE_RATE;
            s.Phase[i] -= std::floor(s.Phase[i]);
        }
        for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
            double v = side[sideIndex];
            if (s.LineNoiseRms > 0.0) v += s.LineNoiseRms * Gaussian(s.Random);
            v = std::nearbyint(v);
            if (v > 32767.0) v = 32767.0;
            if (v < -32768.0) v = -32768.0;
            // Side 1 ("R") is the first sample of a frame, side 0 ("L") the second.
            frames[2 * f + (1 - sideIndex)] = static_cast<int16_t>(v);
        }
        ++s.Frame;
    }
}

bool MakeSynthScenario(const char* name, uint64_t seed, TelemetrySynth& synth) {
    if (name == nullptr || *name == '\0') name = "quiet";
    SynthSlot slots[SYNTH_MAX_SLOTS];
    double lineNoise = 30.0;
    for (int i = 0; i < SYNTH_MAX_SLOTS; ++i) {
        slots[i] = SynthSlot{i + 1, 680.0 + 340.0 * (i / 2), SYNTH_NOISE, {2.0, 0.0}};
    }
    if (std::strcmp(name, "quiet") == 0) {
        // Microseismic background only.
    } else if (std::strcmp(name, "quake") == 0) {
        // Background, then an event from 30 s on seen by every station, a little later
        // the farther down the list.
        for (int i = 0; i < SYNTH_MAX_SLOTS; ++i)
            slots[i] = SynthSlot{i + 1, 680.0 + 340.0 * (i / 2), SYNTH_QUAKE, {30.0 + 0.25 * i, 100.0}};
    } else if (std::strcmp(name, "tones") == 0) {
        // Constant deviations from -105 to +120 Hz in 15 Hz steps, slot by slot.
        for (int i = 0; i < SYNTH_MAX_SLOTS; ++i)
            slots[i] = SynthSlot{i + 1, 680.0 + 340.0 * (i / 2), SYNTH_CONST, {-105.0 + 15.0 * i, 0.0}};
        lineNoise = 0.0;
    } else if (std::strcmp(name, "dead") == 0) {
        // A line with no carriers at all: silence.
        return TelemetrySynthInit(synth, slots, 0, seed, 0.0);
    } else {
        return false;
    }
    return TelemetrySynthInit(synth, slots, SYNTH_MAX_SLOTS, seed, lineNoise);
}
