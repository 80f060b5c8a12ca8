// orvex-synth: writes telemetry test signals as 44100 Hz stereo 16-bit WAV files.
//   orvex-synth [--seconds S] [--seed N] [--line-noise RMS] [--scenario NAME]
//               [--pni FILE [--kind KIND[:ARG...]]] [--slot CH=BAND:KIND[:ARG...]]... OUT.wav
// Operators play the file into the line input to test an installation end to end.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "platform/backends/telemetry_synth.h"

namespace {

constexpr int CHUNK_FRAMES = 2048;

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: orvex-synth [options] OUT.wav\n"
                 "  --seconds S          length (default 60)\n"
                 "  --seed N             random seed (default 1)\n"
                 "  --line-noise RMS     white noise on both sides, in sample units (default 0)\n"
                 "  --scenario NAME      preset layout: quiet, quake, tones, dead\n"
                 "  --slot CH=BAND:KIND  one per channel, CH 1..16, BAND centre in Hz, KIND one of\n"
                 "                       const:HZ  sine:AMP_HZ:PERIOD_S  noise:RMS_HZ\n"
                 "                       step:HZ:AT_S  quake:AT_S:PEAK_HZ\n"
                 "  --pni FILE           a carrier for every active channel of a uno.pni, on the\n"
                 "                       band and line the station reads it from; --slot overrides\n"
                 "  --kind KIND          what those channels carry (default noise:2)\n"
                 "Channel CH is read from the first sample of a frame when CH is even (\"R\"),\n"
                 "from the second when it is odd (\"L\").\n");
}

void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool WriteHeader(FILE* file, uint32_t frames) {
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    PutLE(h, 36 + dataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(h, 16, 4);
    PutLE(h, 1, 2);                         // PCM
    PutLE(h, 2, 2);                         // stereo
    PutLE(h, SYNTH_SAMPLE_RATE, 4);
    PutLE(h, SYNTH_SAMPLE_RATE * 4, 4);     // bytes per second
    PutLE(h, 4, 2);                         // bytes per frame
    PutLE(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLE(h, dataBytes, 4);
    return std::fwrite(h.data(), 1, h.size(), file) == h.size();
}

bool ParseDouble(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0;
}

// One slot per active channel of a parameter file, on its band; channels already given
// with --slot keep theirs. False (with a message) when the file cannot be used.
bool AddSlotsFromParameterFile(const char* path, const char* kind, std::vector<SynthSlot>& slots) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "orvex-synth: cannot read %s: %s\n", path, std::strerror(errno));
        return false;
    }
    ResetConfigurationRecord();
    const int result = ApplyParameterLines(file);
    std::fclose(file);
    if (result != 0) {
        std::fprintf(stderr, "orvex-synth: %s is not a parameter file (wrong signature)\n", path);
        return false;
    }
    DeriveChannelCounts();
    for (int i = 0; i < Configuration.ChannelSlotCount && i < CHANNEL_SLOTS; ++i) {
        if (Configuration.ChannelActive[i] != i + 1) continue;
        bool given = false;
        for (const SynthSlot& s : slots) given = given || s.Channel == i + 1;
        if (given) continue;
        const int band = Configuration.VcoIndex[i % 2][i / 2];
        if (band < 0 || band > 7) {
            std::fprintf(stderr, "orvex-synth: channel %d of %s has no standard VCO band\n", i + 1, path);
            return false;
        }
        char text[128];
        std::snprintf(text, sizeof text, "%d=%d:%s", i + 1, 680 + 340 * band, kind);
        SynthSlot slot;
        if (!ParseSynthSlot(text, slot)) {
            std::fprintf(stderr, "orvex-synth: bad --kind '%s'\n", kind);
            return false;
        }
        slots.push_back(slot);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60.0;
    double lineNoise = 0.0;
    uint64_t seed = 1;
    const char* scenario = nullptr;
    const char* outPath = nullptr;
    const char* pniPath = nullptr;
    const char* kind = "noise:2";
    std::vector<SynthSlot> slots;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            Usage(stdout);
            return 0;
        } else if (std::strcmp(arg, "--seconds") == 0 && hasValue) {
            if (!ParseDouble(argv[++a], seconds) || !(seconds > 0.0) || seconds > 86400.0) {
                std::fprintf(stderr, "orvex-synth: --seconds wants a length from 0 to 86400 s\n");
                return 2;
            }
        } else if (std::strcmp(arg, "--seed") == 0 && hasValue) {
            char* end = nullptr;
            seed = std::strtoull(argv[++a], &end, 10);
            if (*end != '\0') {
                std::fprintf(stderr, "orvex-synth: --seed wants a whole number\n");
                return 2;
            }
        } else if (std::strcmp(arg, "--line-noise") == 0 && hasValue) {
            if (!ParseDouble(argv[++a], lineNoise) || lineNoise < 0.0) {
                std::fprintf(stderr, "orvex-synth: --line-noise wants a level of 0 or more\n");
                return 2;
            }
        } else if (std::strcmp(arg, "--pni") == 0 && hasValue) {
            pniPath = argv[++a];
        } else if (std::strcmp(arg, "--kind") == 0 && hasValue) {
            kind = argv[++a];
        } else if (std::strcmp(arg, "--scenario") == 0 && hasValue) {
            scenario = argv[++a];
        } else if (std::strcmp(arg, "--slot") == 0 && hasValue) {
            SynthSlot slot;
            if (!ParseSynthSlot(argv[++a], slot)) {
                std::fprintf(stderr, "orvex-synth: bad --slot '%s' (CH=BAND:KIND[:ARG...])\n", argv[a]);
                return 2;
            }
            slots.push_back(slot);
        } else if (arg[0] == '-' || outPath != nullptr) {
            std::fprintf(stderr, "orvex-synth: unexpected argument '%s'\n", arg);
            Usage(stderr);
            return 2;
        } else {
            outPath = arg;
        }
    }
    if (outPath == nullptr) {
        Usage(stderr);
        return 2;
    }
    if (pniPath != nullptr && !AddSlotsFromParameterFile(pniPath, kind, slots)) return 2;
    TelemetrySynth synth;
    if (scenario != nullptr) {
        if (!slots.empty()) {
            std::fprintf(stderr, "orvex-synth: --scenario and --slot do not mix\n");
            return 2;
        }
        if (!MakeSynthScenario(scenario, seed, synth)) {
            std::fprintf(stderr, "orvex-synth: unknown scenario '%s'\n", scenario);
            return 2;
        }
    } else if (!TelemetrySynthInit(synth, slots.data(), static_cast<int>(slots.size()), seed, lineNoise)) {
        std::fprintf(stderr, "orvex-synth: a channel is given twice or a band is not a frequency below 22050 Hz\n");
        return 2;
    }
    const auto frames = static_cast<uint32_t>(seconds * SYNTH_SAMPLE_RATE + 0.5);
    FILE* file = std::fopen(outPath, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvex-synth: cannot create %s: %s\n", outPath, std::strerror(errno));
        return 1;
    }
    bool ok = WriteHeader(file, frames);
    std::vector<int16_t> chunk(2 * CHUNK_FRAMES);
    std::vector<uint8_t> bytes(4 * CHUNK_FRAMES);
    for (uint32_t done = 0; ok && done < frames; done += CHUNK_FRAMES) {
        const int count = static_cast<int>(frames - done < CHUNK_FRAMES ? frames - done : CHUNK_FRAMES);
        TelemetrySynthGenerate(synth, chunk.data(), count);
        for (int i = 0; i < 2 * count; ++i) {  // little-endian whatever the host
            const auto v = static_cast<uint16_t>(chunk[i]);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        ok = std::fwrite(bytes.data(), 1, 4 * static_cast<size_t>(count), file) == 4 * static_cast<size_t>(count);
    }
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "orvex-synth: writing %s failed\n", outPath);
        std::remove(outPath);
        return 1;
    }
    return 0;
}
