// The sound card through ALSA: "alsa[:PCM]" for capture and playback (PCM "default"
// when none is named, which follows the desktop's sound server).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backends/wave_backend.h"

std::unique_ptr<WaveCaptureBackend> MakeAlsaCapture(const std::string& pcm, std::string* error);
std::unique_ptr<WavePlaybackBackend> MakeAlsaPlayback(const std::string& pcm, std::string* error);

// What the card lost since the program started, for the operator and for tests.
struct AlsaStreamStatistics {
    std::atomic<int64_t> Overruns{0};     // capture: the card had no room and dropped audio
    std::atomic<int64_t> LostFrames{0};   // capture: frames that never reached the station
    std::atomic<int64_t> Underruns{0};    // playback: the card ran dry before the next buffer
};
extern AlsaStreamStatistics AlsaStatistics;
