// The device kinds the host may name with --capture and --playback.
#include "platform/backends/wave_alsa.h"
#include "platform/backends/wave_backend.h"
#include "platform/backends/wave_synth.h"
#include "platform/backends/wave_virtual.h"

const WaveCaptureKind WaveCaptureKinds[] = {
    {"alsa", MakeAlsaCapture},
    {"wav", MakeWavFileCapture},
    {"synth", MakeSynthCapture},
};
const int WaveCaptureKindCount = sizeof WaveCaptureKinds / sizeof WaveCaptureKinds[0];

const WavePlaybackKind WavePlaybackKinds[] = {
    {"alsa", MakeAlsaPlayback},
    {"null", MakeNullPlayback},
    {"wav", MakeWavFilePlayback},
};
const int WavePlaybackKindCount = sizeof WavePlaybackKinds / sizeof WavePlaybackKinds[0];

namespace {

template <typename Kind, typename Backend>
Backend MakeFrom(const Kind* kinds, int count, const std::string& device, const char* direction,
                 std::string* error) {
    const size_t colon = device.find(':');
    const std::string name = device.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : device.substr(colon + 1);
    for (int i = 0; i < count; ++i)
        if (name == kinds[i].Name) return kinds[i].Make(argument, error);
    std::string known;
    for (int i = 0; i < count; ++i) known += std::string(i ? ", " : "") + kinds[i].Name;
    *error = "unknown " + std::string(direction) + " device \"" + device + "\" (known: " + known + ")";
    return nullptr;
}

}  // namespace

std::unique_ptr<WaveCaptureBackend> MakeCaptureBackend(const std::string& device, std::string* error) {
    return MakeFrom<WaveCaptureKind, std::unique_ptr<WaveCaptureBackend>>(WaveCaptureKinds, WaveCaptureKindCount,
                                                                          device, "capture", error);
}

std::unique_ptr<WavePlaybackBackend> MakePlaybackBackend(const std::string& device, std::string* error) {
    return MakeFrom<WavePlaybackKind, std::unique_ptr<WavePlaybackBackend>>(
        WavePlaybackKinds, WavePlaybackKindCount, device, "playback", error);
}
