// The virtual wave devices: a WAV file played into the line input, and the playback
// sinks that discard or record what is played.
#pragma once
#include <memory>
#include <string>

#include "platform/backends/wave_backend.h"

std::unique_ptr<WaveCaptureBackend> MakeWavFileCapture(const std::string& path, std::string* error);
std::unique_ptr<WavePlaybackBackend> MakeNullPlayback(const std::string& argument, std::string* error);
std::unique_ptr<WavePlaybackBackend> MakeWavFilePlayback(const std::string& path, std::string* error);
